/*
 * Exercises ImposterAtlas on a running Vulkan renderer: its clamping, its creation, its baking and
 * its export to a file. The fixture starts a windowless renderer and a command pool for each test;
 * bake() uploads two generated renders, records the atlas's commands and waits for the queue, so
 * the read-back helpers that follow see finished texels. The levels read back are compared with a
 * reference computed on the CPU by the halving functions in the anonymous namespace. A trace
 * capture shared through the fixture lets tests count what the atlas reported. An atlas has to be
 * created before it is baked, and one test covers what happens when it is not.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/CubemapResource.hpp"
#include "Graphics/ImposterAtlas.hpp"
#include "Graphics/Renderer.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ImageReadback.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/* The sRGB curves, written here so that the reference does not lean on the engine's. */
		float
		decodeSRGB (uint8_t byte)
		{
			// The curve has two parts: bytes up to 10 (10 / 255 = 0.0392) take the straight
			// segment, bytes from 11 (0.0431) take the power curve.
			const auto value = static_cast< float >(byte) / 255.0F;

			return value <= 0.04045F ? value / 12.92F : std::pow((value + 0.055F) / 1.055F, 2.4F);
		}

		// Returns a value on the 0 to 255 scale without rounding it to a whole byte, so
		// comparisons need a tolerance that leaves room for the rounding of the stored texel. The
		// clamp keeps the result in the range a byte can hold.
		float
		encodeSRGB (float linear)
		{
			const auto value = linear <= 0.0031308F ? linear * 12.92F : 1.055F * std::pow(linear, 1.0F / 2.4F) - 0.055F;

			return std::clamp(value, 0.0F, 1.0F) * 255.0F;
		}

		/* What a 2 × 2 linear downsampling gives, per texel and channel: sRGB colour averaged in linear light, alpha and half floats averaged as they are. */
		std::vector< float >
		halveSRGB (const std::vector< float > & level, uint32_t side)
		{
			// Each result texel covers two source columns and two source rows, so the side is
			// expected to be even; an odd last row or column would be left out.
			const auto half = side / 2;
			std::vector< float > result(static_cast< size_t >(half) * half * 4);

			for ( uint32_t y = 0; y < half; ++y )
			{
				for ( uint32_t x = 0; x < half; ++x )
				{
					for ( uint32_t channel = 0; channel < 4; ++channel )
					{
						float sum = 0.0F;

						for ( const auto [dx, dy] : {std::array< uint32_t, 2 >{0, 0}, {1, 0}, {0, 1}, {1, 1}} )
						{
							// Four floats per texel, rows one after the other. With side 16,
							// result texel (3, 1) and the offset (1, 0) read source column 7 of
							// row 2, which starts at index (2 * 16 + 7) * 4 = 156.
							const auto value = level[((static_cast< size_t >(y) * 2 + dy) * side + x * 2 + dx) * 4 + channel];
							// Colours arrive as floats but must hold whole bytes from 0 to 255,
							// since the cast drops any fraction. Alpha is not gamma encoded, so it
							// is summed undecoded.
							sum += channel == 3 ? value : decodeSRGB(static_cast< uint8_t >(value));
						}

						// Two texels at 0 and two at 255 average to 0.5 in linear light, which
						// encodes to about 187.5. Averaging the bytes directly would give 127.5,
						// so the test can tell the two kinds of filtering apart.
						result[(static_cast< size_t >(y) * half + x) * 4 + channel] = channel == 3 ? sum / 4.0F : encodeSRGB(sum / 4.0F);
					}
				}
			}

			return result;
		}

		// The same 2 × 2 walk as halveSRGB, without any curve: the normals are stored in a float
		// format, so all four channels are averaged as they stand.
		std::vector< float >
		halveLinear (const std::vector< float > & level, uint32_t side)
		{
			const auto half = side / 2;
			std::vector< float > result(static_cast< size_t >(half) * half * 4);

			for ( uint32_t y = 0; y < half; ++y )
			{
				for ( uint32_t x = 0; x < half; ++x )
				{
					for ( uint32_t channel = 0; channel < 4; ++channel )
					{
						float sum = 0.0F;

						for ( const auto [dx, dy] : {std::array< uint32_t, 2 >{0, 0}, {1, 0}, {0, 1}, {1, 1}} )
						{
							sum += level[((static_cast< size_t >(y) * 2 + dy) * side + x * 2 + dx) * 4 + channel];
						}

						result[(static_cast< size_t >(y) * half + x) * 4 + channel] = sum / 4.0F;
					}
				}
			}

			return result;
		}

		// The ASSERT macros return from this helper alone: the first wrong texel ends the
		// comparison instead of reporting thousands, and the calling test goes on to its next
		// statement.
		void
		expectNear (const std::vector< float > & actual, const std::vector< float > & expected, float tolerance, const char * what, uint32_t level)
		{
			// Must come before the loop, which indexes both vectors with the size of the first.
			ASSERT_EQ(actual.size(), expected.size()) << what << " level " << level;

			for ( size_t index = 0; index < actual.size(); ++index )
			{
				ASSERT_NEAR(actual[index], expected[index], tolerance) << what << " level " << level << ", texel " << index / 4 << ", channel " << index % 4;
			}
		}

		std::vector< float >
		asFloats (const std::vector< uint8_t > & bytes)
		{
			// The iterators do not convert to float, so the braces select the range constructor.
			// Each byte becomes a float of the same value, from 0 to 255, not scaled to [0, 1].
			return {bytes.begin(), bytes.end()};
		}

		/* A bake's pair of renders: RGBA8 sRGB albedo and RGBA16F normals, square, one level, with the texels given. */
		struct BakeSource
		{
			// Both vectors hold side * side * 4 values, row by row, with the four channels of a
			// texel side by side.
			std::vector< uint8_t > albedo;
			std::vector< float > normal;
		};

		/* Texels that differ in every channel and from each neighbour, seeded so that two bakes differ. */
		BakeSource
		patternedSource (uint32_t side, uint32_t seed)
		{
			BakeSource source;
			source.albedo.resize(static_cast< size_t >(side) * side * 4);
			source.normal.resize(source.albedo.size());

			for ( uint32_t y = 0; y < side; ++y )
			{
				for ( uint32_t x = 0; x < side; ++x )
				{
					const auto texel = (static_cast< size_t >(y) * side + x) * 4;

					for ( uint32_t channel = 0; channel < 4; ++channel )
					{
						// The result depends on the arguments alone, so a failure can be
						// reproduced. For x = 1, y = 0, channel 0 and seed 1: 37 + 17 = 54, giving
						// an albedo byte of 54 and a normal of (54 - 64) / 64 = -0.15625. The next
						// seed moves every byte by 17, modulo 256.
						const auto mixed = (x * 37U + y * 91U + channel * 53U + seed * 17U) % 256U;
						source.albedo[texel + channel] = static_cast< uint8_t >(mixed);
						/* Values a half float holds exactly: multiples of 1/64 in [-1, 1). */
						source.normal[texel + channel] = static_cast< float >(static_cast< int >(mixed % 128U) - 64) / 64.0F;
					}
				}
			}

			return source;
		}

		// Owns what each test needs to reach the GPU. GoogleTest builds a new fixture for each
		// test, so no image, trace or command pool is carried from one test to the next.
		class ImposterAtlasTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_harness.start());

					const auto & device = m_harness.renderer().device();
					// The pool takes the graphics family because submit() sends its command
					// buffers to a graphics queue, and Vulkan requires both to be of the same
					// family.
					m_pool = std::make_shared< Vulkan::CommandPool >(device, device->graphicsQueues().familyIndex(), true, true);
					ASSERT_TRUE(m_pool->createOnHardware());
				}

				void
				TearDown () override
				{
					// TearDown also runs after a fatal failure in SetUp, when there may be no
					// device to wait for.
					if ( m_harness.renderer().device() != nullptr )
					{
						m_harness.renderer().device()->waitIdle("ImposterAtlasTest");
					}

					// Comes after the wait, since Vulkan forbids destroying a pool while one of
					// its command buffers is still pending.
					m_pool.reset();
				}

				/* A one-level image holding the bytes, left in the shader-read layout by its upload. */
				std::shared_ptr< Vulkan::Image >
				uploaded (VkFormat format, uint32_t side, const void * bytes, uint32_t size)
				{
					// The size passed must match the format: 4 bytes per texel for RGBA8 and 8 for
					// RGBA16F, so 1024 and 2048 bytes for a side of 16. The transfer-source usage
					// is what lets the atlas copy from the image.
					auto image = std::make_shared< Vulkan::Image >(m_harness.renderer().device(), VK_IMAGE_TYPE_2D, format, VkExtent3D{side, side, 1},
						VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
					const std::array< Vulkan::Image::MipLevelData, 1 > level{{{bytes, size, side, side}}};
					// A failed upload is reported without stopping, because a function that
					// returns a value cannot use the ASSERT macros.
					EXPECT_TRUE(image->createFromMipChain(m_harness.renderer().transferManager(), level, 1));

					return image;
				}

				/* What the bake target does: its two renders moved to the transfer-source layout, then the atlas's commands, in one submission. */
				void
				bake (ImposterAtlas & atlas, const BakeSource & source)
				{
					// The source must have been generated for this same side, as the uploads take
					// their extent from the atlas and their byte counts from the source.
					const auto side = atlas.side();
					std::vector< uint16_t > halves;
					halves.reserve(source.normal.size());

					for ( const float value : source.normal )
					{
						halves.push_back(CubemapResource::toHalf(value));
					}

					// Both images are locals captured by reference. They outlive the GPU work
					// because submit() waits for the queue before it returns.
					const auto albedo = this->uploaded(VK_FORMAT_R8G8B8A8_SRGB, side, source.albedo.data(), static_cast< uint32_t >(source.albedo.size()));
					const auto normal = this->uploaded(VK_FORMAT_R16G16B16A16_SFLOAT, side, halves.data(), static_cast< uint32_t >(halves.size() * 2));

					this->submit([&] (const Vulkan::CommandBuffer & commands) {
						for ( const auto * image : {albedo.get(), normal.get()} )
						{
							// The old layout must be the one the upload left, and the transition
							// must precede recordBake in the same command buffer. The range covers
							// the one level and one layer these images have.
							commands.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image->handle(), VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_READ_BIT,
								VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}},
								VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
						}

						EXPECT_TRUE(atlas.recordBake(commands, *albedo, *normal));
					});
				}

				// Records, submits and waits in one call. A failed step returns from here only, so
				// the caller continues; if there is no queue or begin() fails, the callback is not
				// run.
				void
				submit (const std::function< void (const Vulkan::CommandBuffer &) > & record)
				{
					auto * queue = m_harness.renderer().device()->graphicsQueues().queue(Vulkan::QueuePriority::High);
					ASSERT_NE(queue, nullptr);

					const Vulkan::CommandBuffer commands{m_pool};
					ASSERT_TRUE(commands.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
					record(commands);
					ASSERT_TRUE(commands.end());
					ASSERT_TRUE(queue->submit(commands.handle()));
					// Blocks until the GPU is done, so the command buffer can be released at the
					// end of the scope and callers can read results at once.
					ASSERT_TRUE(queue->waitIdle());
				}

				std::vector< uint8_t >
				readAlbedo (const ImposterAtlas & atlas, uint32_t level)
				{
					return Tests::readImageLevel(m_pool, *atlas.albedoTexture()->image(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, level, 0);
				}

				std::vector< float >
				readNormal (const ImposterAtlas & atlas, uint32_t level)
				{
					// The raw half floats are widened to floats, four per texel, which makes them
					// comparable with BakeSource::normal.
					return Tests::halfTexels(Tests::readImageLevel(m_pool, *atlas.normalTexture()->image(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, level, 0));
				}

				/* The messages traced under the atlas's tag. */
				size_t
				atlasTraces () const
				{
					// Counts by tag alone, whatever the severity, so an expected count of 0 also
					// rules out warnings and information messages.
					return static_cast< size_t >(std::ranges::count_if(m_traces.entries(), [] (const auto & entry) { return entry.tag == ImposterAtlas::TracerTag; }));
				}

				// Members are destroyed in reverse order, so the harness outlives both the capture
				// and the pool.
				Tests::RendererHarness m_harness{{"--window-less"}};
				Tests::TraceCapture m_traces;
				std::shared_ptr< Vulkan::CommandPool > m_pool;
		};
	}

	TEST_F(ImposterAtlasTest, TheConstructorClampsTheGridTheCellAndTheLevels)
	{
		struct Case
		{
			uint32_t grid, cell, levels;
			uint32_t expectedGrid, expectedCell, expectedLevels;
		};

		// The limit on levels follows the cell, not the whole side: 8 × 128 px is 1024 px wide and
		// could hold 11 levels, but after 8 a cell would be smaller than one texel (128 >> 7 = 1).
		for ( const auto & test : std::vector< Case >{
			{0, 128, 5, 2, 128, 5},
			{1, 128, 5, 2, 128, 5},
			{2, 128, 5, 2, 128, 5},
			{8, 128, 5, 8, 128, 5},
			/* floor(log2(128)) + 1 = 8 levels at most; 0 asks for one. */
			{8, 128, 12, 8, 128, 8},
			{8, 128, 0, 8, 128, 1},
			/* A cell of 0 pixels is one pixel, so one level. */
			{8, 0, 5, 8, 1, 1},
			/* A side that is not a power of two: floor(log2(96)) + 1 = 7. */
			{3, 96, 9, 3, 96, 7},
			{4, 2, 9, 4, 2, 2}} )
		{
			SCOPED_TRACE(testing::Message{} << test.grid << " x " << test.cell << " px, " << test.levels << " levels");

			// Nothing is created on the device here: the sizes are settled by the constructor,
			// while the textures stay null until create().
			const ImposterAtlas atlas{"Tree", test.grid, test.cell, test.levels};
			EXPECT_EQ(atlas.gridSize(), test.expectedGrid);
			EXPECT_EQ(atlas.cellSize(), test.expectedCell);
			EXPECT_EQ(atlas.mipLevels(), test.expectedLevels);
			EXPECT_EQ(atlas.side(), test.expectedGrid * test.expectedCell);
			EXPECT_EQ(atlas.name(), "Tree");
			EXPECT_FALSE(atlas.baked());
			EXPECT_FALSE(atlas.isCreated());
			EXPECT_EQ(atlas.albedoTexture(), nullptr);
			EXPECT_EQ(atlas.normalTexture(), nullptr);
		}
	}

	TEST_F(ImposterAtlasTest, TheSamplerIsNamedAfterTheLevelsUnlessThereAreFive)
	{
		EXPECT_EQ(ImposterAtlas::samplerName(5), "ImposterAtlas");
		EXPECT_EQ(ImposterAtlas::samplerName(4), "ImposterAtlas4");
		EXPECT_EQ(ImposterAtlas::samplerName(1), "ImposterAtlas1");
		// The name follows the number given, even one that a particular cell size could not reach.
		EXPECT_EQ(ImposterAtlas::samplerName(12), "ImposterAtlas12");
	}

	TEST_F(ImposterAtlasTest, CreationMakesTwoClearedImagesSharingASamplerOverTheirLevels)
	{
		struct Case
		{
			uint32_t grid, cell, levels;
		};

		// The second case has a side that is not a power of two, 24 px, giving levels of 24, 12, 6
		// and 3 px. The last is the smallest atlas possible, 2 px wide with one level.
		for ( const auto & [grid, cell, levels] : {Case{2, 16, 5}, Case{3, 8, 4}, Case{2, 1, 1}} )
		{
			SCOPED_TRACE(testing::Message{} << grid << " x " << cell << " px, " << levels << " levels");

			ImposterAtlas atlas{"Bush", grid, cell, levels};
			ASSERT_TRUE(atlas.create(m_harness.renderer()));
			ASSERT_TRUE(atlas.isCreated());
			EXPECT_FALSE(atlas.baked());

			const auto side = grid * cell;
			const auto albedo = atlas.albedoTexture();
			const auto normal = atlas.normalTexture();
			ASSERT_NE(albedo, nullptr);
			ASSERT_NE(normal, nullptr);

			for ( const auto & [texture, format] : {std::pair{albedo, VK_FORMAT_R8G8B8A8_SRGB}, std::pair{normal, VK_FORMAT_R16G16B16A16_SFLOAT}} )
			{
				const auto & image = *texture->image();
				EXPECT_EQ(image.format(), format);
				EXPECT_EQ(image.width(), side);
				EXPECT_EQ(image.height(), side);
				EXPECT_EQ(image.mipLevels(), levels);
				EXPECT_EQ(image.arrayLayers(), 1U);
				EXPECT_EQ(image.createInfo().usage, VkImageUsageFlags{VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT});
				EXPECT_EQ(image.currentLayout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

				const auto & view = texture->imageView()->createInfo();
				EXPECT_EQ(view.viewType, VK_IMAGE_VIEW_TYPE_2D);
				EXPECT_EQ(view.subresourceRange.baseMipLevel, 0U);
				EXPECT_EQ(view.subresourceRange.levelCount, levels);

				EXPECT_EQ(texture->type(), VK_IMAGE_VIEW_TYPE_2D);
				EXPECT_EQ(texture->dimensions(), 2U);
				EXPECT_FALSE(texture->isCubemapTexture());
				EXPECT_FALSE(texture->request3DTextureCoordinates());
				EXPECT_EQ(texture->frameCount(), 1U);
				EXPECT_EQ(texture->duration(), 0U);
			}

			EXPECT_NE(albedo->image(), normal->image());
			// Fatal on purpose, as the settings checked next are read from the albedo's sampler
			// and stand for both textures.
			ASSERT_EQ(albedo->sampler(), normal->sampler());

			const auto & sampler = albedo->sampler()->createInfo();
			EXPECT_EQ(sampler.magFilter, VK_FILTER_LINEAR);
			EXPECT_EQ(sampler.minFilter, VK_FILTER_LINEAR);
			EXPECT_EQ(sampler.mipmapMode, VK_SAMPLER_MIPMAP_MODE_LINEAR);
			EXPECT_EQ(sampler.addressModeU, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
			EXPECT_EQ(sampler.addressModeV, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
			EXPECT_EQ(sampler.addressModeW, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
			EXPECT_EQ(sampler.anisotropyEnable, VK_FALSE);
			EXPECT_EQ(sampler.minLod, 0.0F);
			// Levels count from 0, so five levels give a highest level of detail of 4.
			EXPECT_EQ(sampler.maxLod, static_cast< float >(levels - 1));

			/* Sampled before a bake, every level shows transparent black. */
			for ( uint32_t level = 0; level < levels; ++level )
			{
				const auto albedoTexels = this->readAlbedo(atlas, level);
				const auto normalTexels = this->readNormal(atlas, level);
				EXPECT_EQ(albedoTexels.size(), static_cast< size_t >(std::max(side >> level, 1U)) * std::max(side >> level, 1U) * 4) << level;
				EXPECT_TRUE(std::ranges::all_of(albedoTexels, [] (uint8_t value) { return value == 0; })) << level;
				EXPECT_TRUE(std::ranges::all_of(normalTexels, [] (float value) { return value == 0.0F; })) << level;
			}

			/* A second create keeps what was made. */
			const auto kept = albedo->image();
			EXPECT_TRUE(atlas.create(m_harness.renderer()));
			EXPECT_EQ(atlas.albedoTexture()->image(), kept);
		}

		/* Atlases of the same levels share their sampler; other levels get another, over their own range. */
		ImposterAtlas first{"First", 8, 16, 5};
		ImposterAtlas second{"Second", 4, 32, 5};
		ImposterAtlas third{"Third", 4, 32, 4};
		ASSERT_TRUE(first.create(m_harness.renderer()));
		ASSERT_TRUE(second.create(m_harness.renderer()));
		ASSERT_TRUE(third.create(m_harness.renderer()));
		EXPECT_EQ(first.albedoTexture()->sampler(), second.albedoTexture()->sampler());
		EXPECT_NE(first.albedoTexture()->sampler(), third.albedoTexture()->sampler());
		EXPECT_EQ(this->atlasTraces(), 0U);
	}

	TEST_F(ImposterAtlasTest, ABakeCopiesLevelZeroAndFiltersEachLevelFromTheOneAbove)
	{
		/* 2 × 8 px = 16 px, 4 levels: 16, 8, 4, 2. */
		ImposterAtlas atlas{"Shrub", 2, 8, 4};
		ASSERT_TRUE(atlas.create(m_harness.renderer()));

		// The atlas is created once and baked twice. Texels left over from the first bake would
		// fail the exact comparison at level 0.
		for ( const uint32_t seed : {1U, 2U} )
		{
			SCOPED_TRACE(testing::Message{} << "bake " << seed);

			/* A second bake overwrites the first. */
			const auto source = patternedSource(atlas.side(), seed);
			this->bake(atlas, source);
			EXPECT_TRUE(atlas.baked());
			EXPECT_EQ(atlas.albedoTexture()->image()->currentLayout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

			/* Level 0 texel for texel (the nearest blit of equal sizes), then each level a 2 × 2 average of the one above. */
			auto expectedAlbedo = asFloats(source.albedo);
			auto expectedNormal = source.normal;

			for ( uint32_t level = 0; level < atlas.mipLevels(); ++level )
			{
				const auto side = atlas.side() >> level;

				if ( level > 0 )
				{
					// The helpers take the side of the level being read, twice the current one: at
					// level 1 the side is 8 and the source is 16 px wide.
					expectedAlbedo = halveSRGB(expectedAlbedo, side * 2);
					expectedNormal = halveLinear(expectedNormal, side * 2);
				}

				// Level 0 must match exactly. The filtered levels get 1.5 byte steps for colour
				// and 0.002 for normals, which absorb the rounding to the stored format and small
				// differences in the device's filtering.
				expectNear(asFloats(this->readAlbedo(atlas, level)), expectedAlbedo, level == 0 ? 0.0F : 1.5F, "albedo", level);
				expectNear(this->readNormal(atlas, level), expectedNormal, level == 0 ? 0.0F : 2.0e-3F, "normal", level);

				/* The next level is filtered from what this one really holds. */
				expectedAlbedo = asFloats(this->readAlbedo(atlas, level));
				expectedNormal = this->readNormal(atlas, level);
			}
		}

		EXPECT_EQ(this->atlasTraces(), 0U);
	}

	TEST_F(ImposterAtlasTest, ASingleLevelAtlasTakesTheCopyAlone)
	{
		// Asking for 0 levels yields one, so there is no smaller level to filter and both images
		// must equal their sources exactly.
		ImposterAtlas atlas{"Flat", 2, 4, 0};
		ASSERT_EQ(atlas.mipLevels(), 1U);
		ASSERT_TRUE(atlas.create(m_harness.renderer()));

		const auto source = patternedSource(atlas.side(), 3);
		this->bake(atlas, source);

		EXPECT_TRUE(atlas.baked());
		EXPECT_EQ(this->readAlbedo(atlas, 0), source.albedo);
		expectNear(this->readNormal(atlas, 0), source.normal, 0.0F, "normal", 0);
	}

	TEST_F(ImposterAtlasTest, TheTreeAtlasKeepsEachCellApartDownToItsSmallestLevel)
	{
		/* The scene toolkit's trees: 8 × 128 px, 5 levels, so 1024, 512, 256, 128 and 64 px. */
		ImposterAtlas atlas{"Oak", 8, 128, 5};
		ASSERT_TRUE(atlas.create(m_harness.renderer()));
		ASSERT_EQ(atlas.side(), 1024U);

		/* Each cell one colour of its own (its column in red, its row in green), alpha opaque; normals the same in floats. */
		const auto cellColour = [] (uint32_t i, uint32_t j, uint32_t channel) -> uint32_t {
			// Columns and rows run from 0 to 7, so values go from 20 to 230 and fit a byte.
			// Neighbouring cells differ by 30, far more than the tolerance of 1 used below, so
			// colour leaking across a border shows.
			return channel == 0 ? 20U + i * 30U : channel == 1 ? 20U + j * 30U : channel == 2 ? 128U : 255U;
		};

		BakeSource source;
		source.albedo.resize(static_cast< size_t >(1024) * 1024 * 4);
		source.normal.resize(source.albedo.size());

		for ( uint32_t y = 0; y < 1024; ++y )
		{
			for ( uint32_t x = 0; x < 1024; ++x )
			{
				for ( uint32_t channel = 0; channel < 4; ++channel )
				{
					const auto texel = (static_cast< size_t >(y) * 1024 + x) * 4 + channel;
					const auto value = cellColour(x / 128, y / 128, channel);
					source.albedo[texel] = static_cast< uint8_t >(value);
					// Dividing by 256 gives values a half float holds exactly, up to 255 / 256.
					source.normal[texel] = static_cast< float >(value) / 256.0F;
				}
			}
		}

		this->bake(atlas, source);

		for ( uint32_t level = 0; level < 5; ++level )
		{
			const auto side = 1024U >> level;
			// The cell shrinks with the level, from 128 texels to 8 at level 4. It is even before
			// each halving, so no 2 × 2 block straddles a border: at level 1, x = 63 reads columns
			// 126 and 127, and x = 64 reads 128 and 129.
			const auto cell = side / 8;
			const auto albedo = this->readAlbedo(atlas, level);
			const auto normal = this->readNormal(atlas, level);
			ASSERT_EQ(albedo.size(), static_cast< size_t >(side) * side * 4) << level;

			for ( uint32_t y = 0; y < side; ++y )
			{
				for ( uint32_t x = 0; x < side; ++x )
				{
					for ( uint32_t channel = 0; channel < 4; ++channel )
					{
						const auto texel = (static_cast< size_t >(y) * side + x) * 4 + channel;
						const auto expected = cellColour(x / cell, y / cell, channel);
						// Stops the test at the first wrong value, as level 0 alone has over four
						// million of them.
						ASSERT_NEAR(albedo[texel], expected, level == 0 ? 0U : 1U) << "level " << level << " (" << x << ", " << y << ") channel " << channel;
						ASSERT_NEAR(normal[texel], static_cast< float >(expected) / 256.0F, 1.0e-3F) << "level " << level << " (" << x << ", " << y << ") channel " << channel;
					}
				}
			}
		}
	}

	TEST_F(ImposterAtlasTest, AnAtlasNotCreatedDropsTheBakeAndWritesNothing)
	{
		ImposterAtlas atlas{"Missing", 2, 4, 3};
		// The sources are 8 px wide, the atlas's own side of 2 × 4, so a size mismatch cannot
		// explain the refusal.
		const auto source = patternedSource(8, 1);
		// Zeros are enough here, since no test reads these normals back.
		std::vector< uint16_t > halves(source.normal.size(), 0);
		const auto albedo = this->uploaded(VK_FORMAT_R8G8B8A8_SRGB, 8, source.albedo.data(), static_cast< uint32_t >(source.albedo.size()));
		const auto normal = this->uploaded(VK_FORMAT_R16G16B16A16_SFLOAT, 8, halves.data(), static_cast< uint32_t >(halves.size() * 2));

		/* The sources stay in their upload layout: a command recorded on them would be caught by the validation layer. */
		this->submit([&] (const Vulkan::CommandBuffer & commands) { EXPECT_FALSE(atlas.recordBake(commands, *albedo, *normal)); });

		EXPECT_FALSE(atlas.baked());
		EXPECT_EQ(m_traces.count(Base::Severity::Error, ImposterAtlas::TracerTag, "The imposter atlas 'Missing' is not created, the bake is dropped !"), 1U);

		/* Without an albedo image there is nothing to write, and nothing is said. */
		const Tests::ScratchDirectory scratch;
		// Removes the error counted just above, so that the final count covers writeAlbedo alone.
		m_traces.clear();
		EXPECT_FALSE(atlas.writeAlbedo(m_harness.renderer().transferManager(), scratch / "missing.png"));
		EXPECT_FALSE(std::filesystem::exists(scratch / "missing.png"));
		EXPECT_EQ(this->atlasTraces(), 0U);
	}

	TEST_F(ImposterAtlasTest, TheAlbedoIsWrittenAsAFileOtherProgramsRead)
	{
		OVALIS_REQUIRE_TOOL("convert");

		ImposterAtlas atlas{"Pine", 2, 8, 2};
		ASSERT_TRUE(atlas.create(m_harness.renderer()));

		const auto source = patternedSource(atlas.side(), 5);
		this->bake(atlas, source);

		/* An existing file is replaced. */
		const Tests::ScratchDirectory scratch;
		// The file starts out holding text, so a write that left it in place would fail the
		// decoding below.
		const auto png = scratch.write("albedo.png", "not a picture");
		ASSERT_TRUE(atlas.writeAlbedo(m_harness.renderer().transferManager(), png));

		/* ImageMagick's own decoding of the file gives the bytes baked into level 0. */
		const auto raw = scratch / "albedo.rgba";
		// The rgba: output is raw, with no header: four bytes per pixel, row by row, in the
		// channel order of the source.
		ASSERT_EQ(Tests::runTool({"convert", png.string(), "-depth", "8", "rgba:" + raw.string()}), 0);
		const auto bytes = Tests::ScratchDirectory::read(raw);
		// The atlas has two levels, yet the file must decode to the 16 * 16 * 4 = 1024 bytes of
		// level 0. The check also has to precede std::equal, which takes no end for its second
		// range.
		ASSERT_EQ(bytes.size(), source.albedo.size());
		// A char may be signed, in which case a byte of 200 reads as -56; the cast brings it back
		// to 200 before the comparison.
		EXPECT_TRUE(std::equal(source.albedo.begin(), source.albedo.end(), bytes.begin(), [] (uint8_t expected, char actual) { return expected == static_cast< uint8_t >(actual); }));
	}
}
