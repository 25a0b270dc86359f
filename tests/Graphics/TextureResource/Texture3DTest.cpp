/*
 * Checks the built-in colour cube on the CPU, then uploads it as a 3D texture and reads chosen
 * texels back. The first test needs only a stand-alone provider and also covers the loads that
 * must fail and leave no data. The second starts a renderer, loads the volume before the texture
 * that uses it, and draws three pixels that fetch one texel each for comparison with expected
 * bytes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Graphics/RenderTarget/View.hpp"
#include "Graphics/TextureResource/Texture3D.hpp"
#include "Graphics/VolumetricImageResource.hpp"
#include "Settings.hpp"
#include "Support/RenderTargetTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ResourceProviderDouble.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Image.hpp"

namespace Ovl::Graphics::TextureResource
{
	TEST(VolumetricImageTest, OnlyTheDefaultColourCubeCanBeMade)
	{
		Tests::ResourceProviderDouble provider;
		Tests::TraceCapture traces;

		VolumetricImageResource volume{provider, "Default"};
		ASSERT_TRUE(volume.load());
		EXPECT_EQ(volume.width(), 32U);
		EXPECT_EQ(volume.depth(), 32U);
		// 32 * 32 * 32 texels of 4 bytes make 131072.
		EXPECT_EQ(volume.data().size(), 131072U);

		// x varies fastest in memory, so bytes 124 to 127 are the texel at the end of the first
		// row, where only red has reached its maximum.
		const std::vector< uint8_t > last(volume.data().begin() + 31 * 4, volume.data().begin() + 32 * 4);
		EXPECT_EQ(last, (std::vector< uint8_t >{255, 0, 0, 255})) << "texel (31, 0, 0)";
		EXPECT_NEAR(volume.averageColor().red(), 0.5F, 0.01F);
		EXPECT_NEAR(volume.averageColor().blue(), 0.5F, 0.01F);
		EXPECT_FALSE(volume.isGrayScale());

		VolumetricImageResource file{provider, "file"};
		EXPECT_FALSE(file.load(std::filesystem::path{"cloud.vol"}));
		EXPECT_TRUE(traces.anyContains("Loading volumetric data from file '\"cloud.vol\"' is not yet implemented !"));
		EXPECT_EQ(file.status(), Resources::Status::Failed);
		EXPECT_TRUE(file.data().empty());
		EXPECT_EQ(file.width(), 0U);

		VolumetricImageResource inline_{provider, "inline"};
		EXPECT_FALSE(inline_.load(Json::Value{Json::objectValue}));
		EXPECT_EQ(traces.count(Base::Severity::Error, VolumetricImageResource::ClassId, "This method can't be used !"), 1U);
		EXPECT_TRUE(inline_.data().empty());
		// An empty volume must still answer its queries: not grey, and an average of opaque black.
		EXPECT_FALSE(inline_.isGrayScale()) << "four channels and no data";
		EXPECT_EQ(inline_.averageColor().alpha(), 1.0F);
		EXPECT_EQ(inline_.averageColor().red(), 0.0F);

		/* The texels are the resource's memory, and they are never released. */
		EXPECT_EQ(volume.memoryOccupied(), sizeof(VolumetricImageResource) + 131072U);
		EXPECT_FALSE(volume.releasesLocalData());
		EXPECT_EQ(volume.classUID(), Resources::ResourceTrait::getClassUID("VolumetricImageResource"));
	}

	TEST(Texture3DTest, TheVolumeIsSampledAtItsTexelsWithAChainFromItsWidthAndHeight)
	{
		Tests::RendererHarness harness{{"--window-less"}};
		ASSERT_TRUE(harness.start());
		harness.platform().settings().set("Core/Graphics/Texture/MipMappingLevels", 10U);

		auto volume = std::make_shared< VolumetricImageResource >(harness.resources(), "Default");
		ASSERT_TRUE(volume->load());

		const auto texture = std::make_shared< Texture3D >(harness.resources(), "cube");
		ASSERT_TRUE(texture->load(volume));
		ASSERT_TRUE(texture->isCreated());
		// A width of 32 halves through 32, 16, 8, 4, 2 and 1, six levels, so the request for 10 is
		// cut to 6.
		EXPECT_EQ(texture->image()->mipLevels(), 6U) << "min(10, full chain of 32)";
		EXPECT_EQ(texture->image()->depth(), 32U);
		EXPECT_EQ(texture->image()->format(), VK_FORMAT_R8G8B8A8_UNORM);

		{
			// This inner scope releases the painter, the target and the descriptor set before the
			// texture they read and the harness.
			const Tests::TargetPainter painter{harness.renderer()};
			const auto reader = std::make_shared< RenderTarget::View2D >("Reader", 3, 1, FramebufferPrecisions{8, 8, 8, 8, 0, 0, 1}, 100.0F, false);
			ASSERT_TRUE(reader->createRenderTarget(harness.renderer()));

			const auto set = Tests::makeSamplerSet(harness.renderer());
			ASSERT_TRUE(set->writeCombinedImageSampler(0, *texture));
			// gl_FragCoord.x is 0.5, 1.5 and 2.5 at the pixel centres, so the cast picks entries
			// 0, 1 and 2. texelFetch takes integer coordinates and an explicit level, so no
			// filtering blends neighbours.
			ASSERT_TRUE(painter.renderFullScreen(*reader, "sampler3D", "texelFetch(uTexture, ivec3[3](ivec3(31, 0, 0), ivec3(0, 31, 5), ivec3(10, 20, 30))[int(gl_FragCoord.x)], 0)", *set));
			reader->markRendered();

			RenderTarget::Abstract::CapturePixmaps pixmaps;
			ASSERT_TRUE(reader->capture(harness.renderer().transferManager(), 0, true, false, false, pixmaps));
			// A coordinate c is stored as c * 255 / 31 with the fraction dropped: 5 gives 41, 10
			// gives 82, 20 gives 164 and 30 gives 246 (from 246.77).
			EXPECT_EQ(pixmaps[0].data(), (std::vector< uint8_t >{255, 0, 0, 255, 0, 255, 41, 255, 82, 164, 246, 255}));
		}
	}
}
