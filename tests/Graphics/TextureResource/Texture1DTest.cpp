/*
 * Checks 1D textures on a window-less renderer by drawing their texels into a one-row target and
 * reading that target back. The fixture's texture() turns a pixmap into a loaded texture, and
 * sampled() returns its level 0 as RGBA bytes. The test then compares formats, level counts and
 * texels for a coloured and a grey ramp.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Graphics/ImageResource.hpp"
#include "Graphics/RenderTarget/View.hpp"
#include "Graphics/TextureResource/Texture1D.hpp"
#include "Settings.hpp"
#include "Support/RenderTargetTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/Sampler.hpp"

namespace Ovl::Graphics::TextureResource
{
	namespace
	{
		using Base::PixelFactory::ChannelMode;
		using Pixmap8 = Base::PixelFactory::Pixmap< uint8_t >;

		class Texture1DTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_harness.start());

					m_painter = std::make_unique< Tests::TargetPainter >(m_harness.renderer());
				}

				void
				TearDown () override
				{
					// Released while the harness, whose renderer it was built on, is still
					// running.
					m_painter.reset();
				}

				std::shared_ptr< Texture1D >
				texture (const std::string & name, Pixmap8 pixmap)
				{
					auto image = std::make_shared< ImageResource >(m_harness.resources(), name);
					EXPECT_TRUE(image->load(std::move(pixmap)));

					auto result = std::make_shared< Texture1D >(m_harness.resources(), name);
					EXPECT_TRUE(result->load(image));
					EXPECT_TRUE(result->isCreated()) << name;

					return result;
				}

				/* Level 0 as a shader fetches it, texel by texel. */
				std::vector< uint8_t >
				sampled (const Texture1D & texture)
				{
					const auto width = texture.image()->width();
					// One pixel per texel and eight bits per colour channel, so the captured bytes
					// can equal the stored ones exactly.
					const auto reader = std::make_shared< RenderTarget::View2D >("Reader", width, 1, FramebufferPrecisions{8, 8, 8, 8, 0, 0, 1}, 100.0F, false);
					EXPECT_TRUE(reader->createRenderTarget(m_harness.renderer()));

					const auto set = Tests::makeSamplerSet(m_harness.renderer());
					EXPECT_TRUE(set->writeCombinedImageSampler(0, texture));
					EXPECT_TRUE(m_painter->renderFullScreen(*reader, "sampler1D", "texelFetch(uTexture, int(gl_FragCoord.x), 0)", *set));
					// The target is marked as rendered between the draw and the capture that reads
					// it; keep this order.
					reader->markRendered();

					RenderTarget::Abstract::CapturePixmaps pixmaps;
					EXPECT_TRUE(reader->capture(m_harness.renderer().transferManager(), 0, true, false, false, pixmaps));

					return pixmaps[0].data();
				}

				Tests::RendererHarness m_harness{{"--window-less"}};
				std::unique_ptr< Tests::TargetPainter > m_painter;
		};
	}

	TEST_F(Texture1DTest, ARampIsTheFirstRowWithItsChain)
	{
		// Set before the texture is created, because both its chain and its sampler follow this
		// value.
		m_harness.platform().settings().set("Core/Graphics/Texture/MipMappingLevels", 9U);

		Pixmap8 ramp{256, 4, ChannelMode::RGBA};

		for ( uint32_t y = 0; y < 4; ++y )
		{
			for ( uint32_t x = 0; x < 256; ++x )
			{
				auto * texel = ramp.row(y) + static_cast< size_t >(x) * 4;
				texel[0] = static_cast< uint8_t >(x);
				texel[1] = static_cast< uint8_t >(255 - x);
				// Blue is 0, 60, 120 or 180 depending on the row, so a texture built from any row
				// but the first would fail the comparison below.
				texel[2] = static_cast< uint8_t >(y * 60);
				texel[3] = 255;
			}
		}

		const auto colour = this->texture("colour", ramp);
		EXPECT_EQ(colour->image()->mipLevels(), 9U) << "256 down to 1";
		EXPECT_EQ(colour->image()->height(), 1U);
		EXPECT_EQ(colour->image()->format(), VK_FORMAT_R8G8B8A8_UNORM);
		EXPECT_EQ(colour->sampler()->createInfo().maxLod, 9.0F);

		// Cuts the first 256 × 4 bytes out of the pixmap, the only row a 1D image can keep.
		const std::vector< uint8_t > firstRow(ramp.row(0), ramp.row(0) + 256 * 4);
		EXPECT_EQ(this->sampled(*colour), firstRow);

		/* A grey ramp stays one channel and samples as grey. */
		Pixmap8 grey{64, 1, ChannelMode::Grayscale};

		for ( uint32_t x = 0; x < 64; ++x )
		{
			// The last texel is 63 × 4 = 252, so no value wraps.
			grey.data()[x] = static_cast< uint8_t >(x * 4);
		}

		const auto greyRamp = this->texture("grey", grey);
		EXPECT_EQ(greyRamp->image()->format(), VK_FORMAT_R8_UNORM);
		EXPECT_TRUE(greyRamp->isGrayScale());

		const auto pixels = this->sampled(*greyRamp);
		// Four bytes come back per texel although one is stored; the loop relies on that size for
		// its indices.
		ASSERT_EQ(pixels.size(), 64U * 4U);

		for ( uint32_t x = 0; x < 64; ++x )
		{
			EXPECT_EQ(pixels[x * 4], x * 4);
			EXPECT_EQ(pixels[x * 4 + 1], x * 4);
			EXPECT_EQ(pixels[x * 4 + 3], 255);
		}
	}
}
