/*
 * Builds cubemaps from painted faces, uploads them and samples them along chosen directions to see
 * which face, side and level answers. Probes pair a direction with the colour expected there; the
 * fixture's sample() turns them into one shader expression and returns four bytes per probe, in
 * probe order. The tests cover separate files against a single cross image, half-float faces, the
 * full mip chain in both colour spaces, and a texture finished by another thread while this one
 * polls it. Where a test asks for sRGB, it does so before the texture's load().
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/PixelFactory/FileIO.hpp"
#include "Graphics/CubemapResource.hpp"
#include "Graphics/RenderTarget/View.hpp"
#include "Graphics/TextureResource/TextureCubemap.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/RenderTargetTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/Sampler.hpp"

namespace Ovl::Graphics::TextureResource
{
	namespace
	{
		using Pixmap8 = Base::PixelFactory::Pixmap< uint8_t >;

		/* Each face is split: its left half (columns 0 to 3) one colour, its right half another; its top row a third. */
		struct FacePaint
		{
			const char * left;
			const char * right;
			const char * top;
		};

		// Indexed by face in Vulkan layer order: +X, -X, +Y, -Y, +Z, -Z. The left colours use only
		// 00 and FF, which the sRGB curve leaves unchanged.
		constexpr std::array< FacePaint, 6 > Paints{{
			{"#FF0000", "#800000", "#FF8080"},
			{"#00FF00", "#008000", "#80FF80"},
			{"#0000FF", "#000080", "#8080FF"},
			{"#FFFF00", "#808000", "#FFFF80"},
			{"#FF00FF", "#800080", "#FF80FF"},
			{"#00FFFF", "#008080", "#80FFFF"},
		}};

		/* A hex colour as RGBA bytes. */
		std::array< uint8_t, 4 >
		bytesOf (const char * hex)
		{
			// Skips the leading '#' and parses the rest as one number; text that is not
			// hexadecimal makes std::stoul throw. "#FF8080" gives 0xFF8080, and the shifts with
			// their narrowing casts yield 255, 128, 128.
			const auto value = std::stoul(std::string{hex + 1}, nullptr, 16);

			return {static_cast< uint8_t >(value >> 16), static_cast< uint8_t >(value >> 8), static_cast< uint8_t >(value), 255};
		}

		/* Where a direction must land: the face's colour at that side. */
		struct Probe
		{
			const char * what;
			std::array< float, 3 > direction;
			const char * expected;
		};

		class TextureCubemapTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					// On failure the test body is skipped, so the painter is only used with a
					// renderer that started.
					ASSERT_TRUE(m_harness.start());

					m_painter = std::make_unique< Tests::TargetPainter >(m_harness.renderer());
				}

				void
				TearDown () override
				{
					// Releases the painter while the harness that owns its renderer is still
					// alive.
					m_painter.reset();
				}

				/* Samples the cube at a level along each direction: one pixel per probe. */
				std::vector< uint8_t >
				sample (const TextureCubemap & texture, const std::vector< Probe > & probes, uint32_t level = 0)
				{
					// Collects the probes as a GLSL array. The list must not be empty, because
					// both the target's width and the array's length are the number of probes.
					std::string directions;

					for ( const auto & probe : probes )
					{
						// The separator is left out before the first entry. std::to_string writes
						// floats with six decimals, so 1.0F becomes 1.000000, a valid GLSL float
						// literal.
						directions += (directions.empty() ? "" : ", ") + std::string{"vec3("} + std::to_string(probe.direction[0]) + ", " + std::to_string(probe.direction[1]) + ", " + std::to_string(probe.direction[2]) + ")";
					}

					const auto count = static_cast< uint32_t >(probes.size());
					const auto reader = std::make_shared< RenderTarget::View2D >("Reader", count, 1, FramebufferPrecisions{8, 8, 8, 8, 0, 0, 1}, 100.0F, false);
					EXPECT_TRUE(reader->createRenderTarget(m_harness.renderer()));

					const auto set = Tests::makeSamplerSet(m_harness.renderer());
					EXPECT_TRUE(set->writeCombinedImageSampler(0, texture));

					// Pixel centres lie at 0.5, 1.5 and so on, so the cast to int gives the
					// probe's index. The appended ".0" makes the level a float, which textureLod
					// expects; naming the level keeps the GPU from choosing one.
					const auto expression = "textureLod(uTexture, vec3[" + std::to_string(count) + "](" + directions + ")[int(gl_FragCoord.x)], " + std::to_string(level) + ".0)";
					EXPECT_TRUE(m_painter->renderFullScreen(*reader, "samplerCube", expression, *set));
					reader->markRendered();

					RenderTarget::Abstract::CapturePixmaps pixmaps;
					EXPECT_TRUE(reader->capture(m_harness.renderer().transferManager(), 0, true, false, false, pixmaps));

					return pixmaps[0].data();
				}

				Tests::RendererHarness m_harness{{"--window-less"}};
				std::unique_ptr< Tests::TargetPainter > m_painter;
		};
	}

	TEST_F(TextureCubemapTest, SixFilesAndOneCrossLandInTheRightFacesTheVulkanWayUp)
	{
		OVALIS_REQUIRE_TOOL("convert");

		const Tests::ScratchDirectory scratch;
		CubemapPixmaps faces;
		// The cross is three columns by two rows of 8 × 8 faces, hence 24 × 16.
		std::vector< std::string > crossArguments{"convert", "-size", "24x16", "xc:black"};

		for ( uint32_t face = 0; face < 6; ++face )
		{
			const auto & paint = Paints[face];
			const auto file = scratch / ("face" + std::to_string(face) + ".png");
			// Painting order matters: the right colour fills the face, the left one covers columns
			// 0 to 3 (both corners are included), and the top colour then replaces the whole of
			// row 0.
			ASSERT_EQ(Tests::runTool({"convert", "-size", "8x8", std::string{"xc:"} + paint.right, "-fill", paint.left, "-draw", "rectangle 0,0 3,7", "-fill", paint.top, "-draw", "rectangle 0,0 7,0", file.string()}), 0);
			ASSERT_TRUE(Base::PixelFactory::FileIO::read(file, faces[face]));

			/* The same face in the cross: column face / 2, row face % 2. */
			const auto x = (face / 2) * 8;
			const auto y = (face % 2) * 8;
			const auto rectangle = [x, y] (uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
				return "rectangle " + std::to_string(x + left) + "," + std::to_string(y + top) + " " + std::to_string(x + right) + "," + std::to_string(y + bottom);
			};

			crossArguments.insert(crossArguments.end(), {"-fill", paint.right, "-draw", rectangle(0, 0, 7, 7), "-fill", paint.left, "-draw", rectangle(0, 0, 3, 7), "-fill", paint.top, "-draw", rectangle(0, 0, 7, 0)});
		}

		crossArguments.push_back((scratch / "cross.png").string());
		ASSERT_EQ(Tests::runTool(crossArguments), 0);

		/* Vulkan cube addressing: on +X, s grows towards -Z; on +Y, t grows towards +Z; on +Z, s grows towards +X. */
		const std::vector< Probe > probes{
			{"+X left", {1.0F, 0.0F, 0.5F}, Paints[0].left},
			{"+X right", {1.0F, 0.0F, -0.5F}, Paints[0].right},
			{"+X top", {1.0F, 0.99F, -0.5F}, Paints[0].top},
			{"-X left", {-1.0F, 0.0F, -0.5F}, Paints[1].left},
			{"-X right", {-1.0F, 0.0F, 0.5F}, Paints[1].right},
			{"+Y left", {-0.5F, 1.0F, 0.2F}, Paints[2].left},
			{"+Y right", {0.5F, 1.0F, 0.2F}, Paints[2].right},
			{"+Y top", {0.5F, 1.0F, -0.99F}, Paints[2].top},
			{"-Y top", {0.5F, -1.0F, 0.99F}, Paints[3].top},
			{"-Y left", {-0.5F, -1.0F, 0.0F}, Paints[3].left},
			{"+Z left", {-0.5F, 0.0F, 1.0F}, Paints[4].left},
			{"+Z right", {0.5F, 0.0F, 1.0F}, Paints[4].right},
			{"-Z left", {0.5F, 0.0F, -1.0F}, Paints[5].left},
			{"-Z top", {-0.5F, 0.99F, -1.0F}, Paints[5].top},
		};

		auto separate = std::make_shared< CubemapResource >(m_harness.resources(), "Separate");
		ASSERT_TRUE(separate->load(faces));
		auto cross = std::make_shared< CubemapResource >(m_harness.resources(), "Cross");
		ASSERT_TRUE(cross->load(scratch / "cross.png"));

		// Both sources carry the same paint, so one set of probes and expectations serves the two
		// ways of loading.
		for ( const auto & cubemap : {separate, cross} )
		{
			SCOPED_TRACE(cubemap->name());

			const auto texture = std::make_shared< TextureCubemap >(m_harness.resources(), cubemap->name());
			ASSERT_TRUE(texture->load(cubemap));
			ASSERT_EQ(texture->status(), Resources::Status::Loaded);
			ASSERT_TRUE(texture->isCreated());

			const auto image = texture->image();
			EXPECT_EQ(image->arrayLayers(), 6U);
			EXPECT_EQ(image->mipLevels(), 4U) << "the full chain of an 8-texel face";
			EXPECT_EQ(image->format(), VK_FORMAT_R8G8B8A8_UNORM);
			EXPECT_EQ(texture->sampler()->createInfo().maxLod, 1000.0F);
			EXPECT_GT(texture->hemisphereIlluminanceFactor(), 0.0F);

			const auto pixels = this->sample(*texture, probes);
			// The loop below indexes four bytes per probe, so a size mismatch has to stop the test
			// first.
			ASSERT_EQ(pixels.size(), probes.size() * 4);

			for ( size_t index = 0; index < probes.size(); ++index )
			{
				const auto expected = bytesOf(probes[index].expected);

				for ( size_t channel = 0; channel < 4; ++channel )
				{
					EXPECT_EQ(pixels[index * 4 + channel], expected[channel]) << probes[index].what << ", channel " << channel;
				}
			}
		}
	}

	TEST_F(TextureCubemapTest, AnHDRCubemapIsHalfFloatWhateverItsColourSpace)
	{
		std::array< std::vector< uint16_t >, 6 > faces;
		// 4 × 4 texels of four half-float channels, all holding 0x3C00, which is 1.0 in IEEE half
		// precision.
		faces.fill(std::vector< uint16_t >(4 * 4 * 4, 0x3C00));

		auto cubemap = std::make_shared< CubemapResource >(m_harness.resources(), "HDR");
		ASSERT_TRUE(cubemap->loadHDR(4, faces));

		const auto texture = std::make_shared< TextureCubemap >(m_harness.resources(), "HDR");
		// The request is accepted, yet the format checked below stays half float, which stores
		// linear values and has no sRGB variant.
		ASSERT_TRUE(texture->enableSRGB(true));
		ASSERT_TRUE(texture->load(cubemap));
		ASSERT_TRUE(texture->isCreated());
		EXPECT_EQ(texture->image()->format(), VK_FORMAT_R16G16B16A16_SFLOAT);
		// A 4-texel face has levels of 4, 2 and 1 texels.
		EXPECT_EQ(texture->image()->mipLevels(), 3U);
		// A uniform radiance of 1 weighted by the cosine over a hemisphere integrates to pi.
		EXPECT_FLOAT_EQ(texture->hemisphereIlluminanceFactor(), 3.1415927F);
	}

	TEST_F(TextureCubemapTest, ACubemapCompletedOnAnotherThreadIsCreatedForOthersOnlyOnceLoaded)
	{
		/* The texture waits for its faces; their load completes it on a second thread, as a loading thread of the
		 * pool does, while this one polls as a scene does for its environment. Objects seen before the Loaded status
		 * would be read without anything ordering them after their making (ThreadSanitizer names it). */
		CubemapPixmaps faces;

		for ( auto & face : faces )
		{
			// Only the size and layout matter for this test, so the faces get no paint.
			ASSERT_TRUE(face.initialize(8, 8, Base::PixelFactory::ChannelMode::RGBA));
		}

		const auto cubemap = std::make_shared< CubemapResource >(m_harness.resources(), "Late faces");
		const auto texture = std::make_shared< TextureCubemap >(m_harness.resources(), cubemap->name());
		ASSERT_TRUE(texture->load(cubemap));
		// The cubemap has no faces yet: load() accepts the request and the texture stays in
		// Loading until its dependency completes.
		ASSERT_EQ(texture->status(), Resources::Status::Loading);
		EXPECT_FALSE(texture->isCreated());

		// The thread borrows `cubemap` and `faces` by reference, so both must outlive it. No
		// ASSERT may return between here and join(), because destroying a joinable std::thread
		// terminates the program.
		std::thread loader{[&cubemap, &faces] { EXPECT_TRUE(cubemap->load(faces)); }};

		bool seenCreated = false;
		bool loadedWhenSeen = false;
		uint32_t layersWhenSeen = 0;

		// Checking for Failed ends the loop when the load goes wrong; waiting for creation alone
		// would then spin forever.
		while ( texture->status() != Resources::Status::Failed )
		{
			if ( texture->isCreated() )
			{
				seenCreated = true;
				// Sampled at the first sight of a created texture. Read after join(), the status
				// would be Loaded in any case and would hide a texture shown too early.
				loadedWhenSeen = texture->isLoaded();
				layersWhenSeen = texture->image()->arrayLayers();

				break;
			}

			std::this_thread::yield();
		}

		loader.join();

		// Placed after join() because a fatal assertion returns from the test.
		ASSERT_TRUE(seenCreated) << "the load failed";
		EXPECT_TRUE(loadedWhenSeen) << "created before it was published";
		EXPECT_EQ(layersWhenSeen, 6U);
		EXPECT_TRUE(texture->isCreated());
	}

	TEST_F(TextureCubemapTest, EveryLevelOfEveryFaceHoldsItsFaceInBothColourSpaces)
	{
		/* Plain faces: any reduction keeps a face's colour, so a level read from another face, another level or nowhere shows. */
		constexpr uint32_t FaceSize{16};
		// 16, 8, 4, 2 and 1 texels: five levels.
		constexpr uint32_t LevelCount{5};

		// The component of magnitude 1 selects the face; the small ones move the point off its
		// centre without reaching an edge. The order follows the face index, so probes[face] and
		// expected[face] belong together.
		const std::vector< Probe > probes{
			{"+X", {1.0F, 0.1F, 0.2F}, Paints[0].left},
			{"-X", {-1.0F, -0.2F, 0.1F}, Paints[1].left},
			{"+Y", {0.1F, 1.0F, -0.2F}, Paints[2].left},
			{"-Y", {-0.2F, -1.0F, 0.1F}, Paints[3].left},
			{"+Z", {0.2F, -0.1F, 1.0F}, Paints[4].left},
			{"-Z", {-0.1F, 0.2F, -1.0F}, Paints[5].left},
		};

		// Both cases share the same expected bytes: the plain colours hold only 0 and 255, which
		// sRGB decoding maps to themselves. A value such as 128 would come back as about 55.
		struct Case
		{
			const char * what;
			bool sRGB;
			VkFormat format;
		};

		const std::array< Case, 2 > cases{{
			{"linear", false, VK_FORMAT_R8G8B8A8_UNORM},
			{"sRGB", true, VK_FORMAT_R8G8B8A8_SRGB},
		}};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.what);

			CubemapPixmaps faces;
			std::vector< std::array< uint8_t, 4 > > expected;

			for ( uint32_t face = 0; face < 6; ++face )
			{
				const auto colour = bytesOf(probes[face].expected);

				ASSERT_TRUE(faces[face].initialize(FaceSize, FaceSize, Base::PixelFactory::ChannelMode::RGBA));

				auto & data = faces[face].data();

				for ( size_t index = 0; index < data.size(); ++index )
				{
					// The remainder selects the channel: byte 5 is the second texel's green.
					data[index] = colour[index % 4];
				}

				expected.push_back(colour);
			}

			auto cubemap = std::make_shared< CubemapResource >(m_harness.resources(), std::string{"Plain "} + testCase.what);
			ASSERT_TRUE(cubemap->load(faces));

			const auto texture = std::make_shared< TextureCubemap >(m_harness.resources(), cubemap->name());
			ASSERT_TRUE(texture->enableSRGB(testCase.sRGB));
			ASSERT_TRUE(texture->load(cubemap));
			ASSERT_TRUE(texture->isCreated());
			// The loop below samples by level number, so a shorter chain has to stop the test
			// here.
			ASSERT_EQ(texture->image()->mipLevels(), LevelCount);
			EXPECT_EQ(texture->image()->format(), testCase.format);

			for ( uint32_t level = 0; level < LevelCount; ++level )
			{
				const auto pixels = this->sample(*texture, probes, level);
				ASSERT_EQ(pixels.size(), probes.size() * 4);

				for ( size_t index = 0; index < probes.size(); ++index )
				{
					for ( size_t channel = 0; channel < 4; ++channel )
					{
						/* One step for the sRGB round trip of the reader's conversion. */
						EXPECT_NEAR(pixels[index * 4 + channel], expected[index][channel], 1) << probes[index].what << " at level " << level << ", channel " << channel;
					}
				}
			}
		}
	}
}
