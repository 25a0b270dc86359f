/*
 * Checks the image pyramids that an SSR effect builds, comparing sizes and texels with values
 * worked out on the CPU. The size functions are tested directly; the texel tests share a fixture
 * that uploads one random depth and colour, creates an effect, records its passes once and reads
 * mip levels back as floats. In those tests setRandomInputs() has to run before rebuild(), because
 * rebuild() dereferences the inputs it stores, and rebuild() has to run before a level is read.
 * Pixel doubling reaches the effect through the renderer's settings, so it is written before
 * create() and put back to false in TearDown().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "Graphics/Effects/Camera/CameraEffectTesting.hpp"
#include "Graphics/Effects/Lighting/SSR.hpp"
#include "Graphics/Effects/Lighting/SSRPyramids.hpp"
#include "Settings.hpp"
#include "Support/ImageReadback.hpp"
#include "Vulkan/Image.hpp"

/*
 * The reflections' two pyramids on lavapipe: their sizes for a frame, the Hi-Z levels of a random depth with sky
 * patches against the CPU minimum of each texel's block (exactly, with and without pixel doubling, odd sides
 * included), and the colour levels against a CPU box of four bilinear taps of the level below.
 */

namespace Ovl::Graphics::Effects::Lighting
{
	namespace
	{
		using namespace Camera::Testing;

		/* Odd on both sides: the copy under pixel doubling takes blocks of 2 and 3 texels, the reductions clamp. */
		constexpr uint32_t Width{131};
		constexpr uint32_t Height{97};

		/** @brief What the pyramids should be for a frame size. */
		struct SizeCase
		{
			uint32_t width;
			uint32_t height;
			bool pixelDoubling;
			// Expected size of the trace, which is also the size of Hi-Z level 0.
			VkExtent2D hiZ;
			// A full chain down to 1 × 1, set by the longer side: 1920 halves ten times before
			// reaching 1, which gives 11 levels.
			uint32_t hiZLevels;
			VkExtent2D color;
			// Shorter than a full chain, and the shorter side counts: 540 gives 7 levels, the last
			// 8 texels high, and 15 gives only one. The 4096 × 2048 case stops at 8 levels
			// although its last one is still 16 high.
			uint32_t colorLevels;
		};

		TEST(SSRPyramidSizes, FollowTheFrameAndPixelDoubling)
		{
			// The colour extent is half the frame whether or not pixels are doubled, while the
			// Hi-Z halves only when they are. The 1 × 1 row checks that halving never reaches
			// zero.
			const std::vector< SizeCase > cases{
				{1920, 1080, false, {1920, 1080}, 11, {960, 540}, 7},
				{1920, 1080, true, {960, 540}, 10, {960, 540}, 7},
				{2048, 2048, false, {2048, 2048}, 12, {1024, 1024}, 8},
				{8192, 4096, true, {4096, 2048}, 13, {4096, 2048}, 8},
				{30, 30, false, {30, 30}, 5, {15, 15}, 1},
				{1, 1, true, {1, 1}, 1, {1, 1}, 1},
			};

			for ( const auto & test : cases )
			{
				SCOPED_TRACE(::testing::Message{} << test.width << " x " << test.height << (test.pixelDoubling ? " doubled" : ""));

				const auto trace = SSR::traceSize(test.width, test.height, test.pixelDoubling);
				const auto color = SSRPyramids::colorExtent(test.width, test.height);

				EXPECT_EQ(trace.width, test.hiZ.width);
				EXPECT_EQ(trace.height, test.hiZ.height);
				EXPECT_EQ(SSRPyramids::hiZLevelCount(trace.width, trace.height), test.hiZLevels);
				EXPECT_EQ(color.width, test.color.width);
				EXPECT_EQ(color.height, test.color.height);
				EXPECT_EQ(SSRPyramids::colorLevelCount(color.width, color.height), test.colorLevels);
			}
		}

		class SSRPyramidsTest : public CameraEffectTest
		{
			protected:

				SSRPyramidsTest () noexcept : CameraEffectTest{Width, Height} { }

				void
				TearDown () override
				{
					// The loops over {false, true} end with doubling on, so the setting is put
					// back here to keep it from carrying over to later users of the same settings.
					this->renderer().primaryServices().settings().set< bool >(SSR::PixelDoublingKey, false);

					CameraEffectTest::TearDown();
				}

				void
				releaseEffects () override
				{
					// Without this reset the effect would live until the fixture object is
					// destroyed, which is after TearDown() has run.
					m_effect.reset();
				}

				/** @brief A random depth (a tenth of it sky) and a smooth colour with noise in [0, 1], no normals. */
				void
				setRandomInputs ()
				{
					// The fixed seed repeats the same engine sequence on each run, so a mismatch
					// can be reproduced.
					std::mt19937 engine{79};
					std::uniform_real_distribution< float > unit{0.0F, 1.0F};
					std::vector< float > depth(static_cast< size_t >(Width) * Height);
					auto color = uniformImage(Width, Height, {0.0F, 0.0F, 0.0F, 1.0F});

					for ( uint32_t y = 0; y < Height; ++y )
					{
						for ( uint32_t x = 0; x < Width; ++x )
						{
							// The first draw decides whether the texel is sky, the second gives
							// its depth. The 0.999 factor keeps drawn depths below the 1.0 that
							// marks sky.
							depth[static_cast< size_t >(y) * Width + x] = unit(engine) < 0.1F ? 1.0F : unit(engine) * 0.999F;
							// The noise is added to red and subtracted from green so that both
							// stay in range: red spans about 0.1 to 1.0, green about 0.0 to 0.9.
							setTexel(color, x, y, {
								0.5F + 0.4F * std::sin(0.21F * static_cast< float >(x)) + 0.1F * unit(engine),
								0.5F + 0.4F * std::cos(0.17F * static_cast< float >(y)) - 0.1F * unit(engine),
								unit(engine), 1.0F});
						}
					}

					this->setInputs(EffectInputImages{.color = color, .depth = depth, .normals = FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA}});
				}

				/** @brief The effect made at that frame size (the fixture's by default), then its passes recorded over the inputs once. */
				void
				rebuild (bool pixelDoubling, uint32_t width = Width, uint32_t height = Height)
				{
					// Has to precede create(), which sizes the images according to this setting.
					this->renderer().primaryServices().settings().set< bool >(SSR::PixelDoublingKey, pixelDoubling);
					m_effect = std::make_unique< SSR >(this->renderer());
					// A failed ASSERT only leaves this helper, so callers wrap rebuild() in
					// ASSERT_NO_FATAL_FAILURE to stop as well.
					ASSERT_TRUE(m_effect->create(width, height));

					auto context = this->frameContext(true);
					// The inputs keep the fixture's size even when the effect is created smaller,
					// so a tiny effect still reads the 131 × 97 depth.
					context.depth = &m_inputs->depth();
					context.normals = &m_inputs->normals();
					/* Any texture: the resolve reads it only where a normal exists. */
					context.albedo = &m_inputs->color();
					context.viewReconstruction = this->viewReconstruction();

					ASSERT_NE(this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
						m_effect->recordPreDenoisePasses(commandBuffer, m_inputs->color(), context);

						return m_effect->resolveTarget();
					}), nullptr);
				}

				/** @brief One level of a pyramid image read back as floats (one a channel). */
				[[nodiscard]]
				std::vector< float >
				readLevel (const Vulkan::Image & image, uint32_t level)
				{
					const auto bytes = Tests::readImageLevel(m_pool, m_offscreen->queue(), image, image.currentLayout(), level, 0);

					if ( image.format() == VK_FORMAT_R16G16B16A16_SFLOAT )
					{
						return Tests::halfTexels(bytes);
					}

					// Other formats are taken as raw 32-bit floats, which suits the R32 Hi-Z. A
					// pyramid in another format would need its own branch above.
					std::vector< float > values(bytes.size() / sizeof(float));
					std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));

					return values;
				}

				std::unique_ptr< SSR > m_effect;
		};

		/** @brief The CPU Hi-Z level 0: each texel the minimum over its block of the depth (at most 4 × 4, from 1.0). */
		[[nodiscard]]
		std::vector< float >
		hiZBase (const std::vector< float > & depth, uint32_t width, uint32_t height, uint32_t destWidth, uint32_t destHeight)
		{
			std::vector< float > level(static_cast< size_t >(destWidth) * destHeight);

			for ( uint32_t y = 0; y < destHeight; ++y )
			{
				for ( uint32_t x = 0; x < destWidth; ++x )
				{
					const uint32_t baseX = x * width / destWidth;
					const uint32_t baseY = y * height / destHeight;
					// The block ends just before the next texel's block starts. From 131 to 65
					// texels, x = 0 covers columns 0 to 1 and x = 64 covers 128 to 130. The clamp
					// caps a block at four columns: from 131 to 1, only 0 to 3 are read. The
					// destination must not be larger than the source, or the subtraction could
					// wrap below zero.
					const uint32_t lastX = std::clamp(std::min((x + 1) * width / destWidth - 1, width - 1), baseX, baseX + 3);
					const uint32_t lastY = std::clamp(std::min((y + 1) * height / destHeight - 1, height - 1), baseY, baseY + 3);
					float nearest = 1.0F;

					for ( uint32_t sy = baseY; sy <= lastY; ++sy )
					{
						for ( uint32_t sx = baseX; sx <= lastX; ++sx )
						{
							nearest = std::min(nearest, depth[static_cast< size_t >(sy) * width + sx]);
						}
					}

					level[static_cast< size_t >(y) * destWidth + x] = nearest;
				}
			}

			return level;
		}

		TEST_F(SSRPyramidsTest, HiZTexelsAreTheMinimumOfTheirBlocks)
		{
			ASSERT_NO_FATAL_FAILURE(this->setRandomInputs());

			for ( const bool pixelDoubling : {false, true} )
			{
				SCOPED_TRACE(pixelDoubling ? "pixel doubling" : "full size");
				ASSERT_NO_FATAL_FAILURE(this->rebuild(pixelDoubling));

				const auto & image = *m_effect->pyramids().hiZImage();
				const auto trace = SSR::traceSize(Width, Height, pixelDoubling);

				ASSERT_EQ(image.width(), trace.width);
				ASSERT_EQ(image.height(), trace.height);
				ASSERT_EQ(image.mipLevels(), SSRPyramids::hiZLevelCount(trace.width, trace.height));

				// Later levels are reduced from this CPU copy, not from what was read back, so an
				// error in one GPU level is not absorbed into the expectation for the next.
				auto expected = hiZBase(m_inputs->values().depth, Width, Height, trace.width, trace.height);
				uint32_t width = trace.width;
				uint32_t height = trace.height;

				for ( uint32_t level = 0; level < image.mipLevels(); ++level )
				{
					if ( level > 0 )
					{
						/* The minimum of the 2 × 2 block of the level below, clamped to it. */
						const uint32_t destWidth = std::max(trace.width >> level, 1U);
						const uint32_t destHeight = std::max(trace.height >> level, 1U);
						std::vector< float > reduced(static_cast< size_t >(destWidth) * destHeight);

						for ( uint32_t y = 0; y < destHeight; ++y )
						{
							for ( uint32_t x = 0; x < destWidth; ++x )
							{
								// Clamping matters once one side has reached 1 before the other:
								// 97 rows shrink to 1 at level 6, so level 7 asks for row 1 and
								// gets row 0 again.
								const auto at = [&] (uint32_t sx, uint32_t sy) { return expected[static_cast< size_t >(std::min(sy, height - 1)) * width + std::min(sx, width - 1)]; };

								reduced[static_cast< size_t >(y) * destWidth + x] = std::min({at(2 * x, 2 * y), at(2 * x + 1, 2 * y), at(2 * x, 2 * y + 1), at(2 * x + 1, 2 * y + 1)});
							}
						}

						expected = std::move(reduced);
						// These describe the size of `expected` and must change together with it,
						// since the lookup above uses them as stride and limits.
						width = destWidth;
						height = destHeight;
					}

					const auto got = this->readLevel(image, level);
					ASSERT_EQ(got.size(), expected.size()) << "level " << level;

					size_t mismatches = 0;

					for ( size_t index = 0; index < got.size(); ++index )
					{
						// Exact comparison works because a minimum returns one of its inputs
						// unrounded. Counting gives one failure per level instead of one per
						// texel.
						mismatches += got[index] != expected[index] ? 1 : 0;
					}

					EXPECT_EQ(mismatches, 0U) << "level " << level << " (" << width << " x " << height << ")";
				}
			}
		}

		TEST_F(SSRPyramidsTest, ColorLevelsAreBilinearBoxesOfTheLevelBelow)
		{
			ASSERT_NO_FATAL_FAILURE(this->setRandomInputs());
			ASSERT_NO_FATAL_FAILURE(this->rebuild(false));

			const auto & image = *m_effect->pyramids().colorImage();
			const auto base = SSRPyramids::colorExtent(Width, Height);

			ASSERT_EQ(image.width(), base.width);
			ASSERT_EQ(image.height(), base.height);
			ASSERT_EQ(image.mipLevels(), 3U);

			/* Each level from the one below as it was stored: level 0 from the chain colour as uploaded. */
			auto source = Texels::fromImage(m_inputs->values().color);

			for ( uint32_t level = 0; level < image.mipLevels(); ++level )
			{
				const uint32_t width = std::max(base.width >> level, 1U);
				const uint32_t height = std::max(base.height >> level, 1U);
				const auto got = this->readLevel(image, level);
				ASSERT_EQ(got.size(), static_cast< size_t >(width) * height * 4) << "level " << level;

				Texels stored = Texels::filled(width, height, glm::dvec4{0.0});
				double largest = 0.0;

				for ( uint32_t y = 0; y < height; ++y )
				{
					for ( uint32_t x = 0; x < width; ++x )
					{
						const double invX = 1.0 / source.width;
						const double invY = 1.0 / source.height;
						// This is the corner shared by the four source texels. For x = 0 and a
						// width of 131 it lies at 1.0 texel, so taps half a texel to either side
						// land on the centres at 0.5 and 1.5, and the box is the plain mean of a 2
						// × 2 block.
						const double u = (2.0 * x + 1.0) * invX;
						const double v = (2.0 * y + 1.0) * invY;
						const glm::dvec4 box = 0.25 * (source.sample(u - 0.5 * invX, v - 0.5 * invY) + source.sample(u + 0.5 * invX, v - 0.5 * invY)
							+ source.sample(u - 0.5 * invX, v + 0.5 * invY) + source.sample(u + 0.5 * invX, v + 0.5 * invY));
						const size_t texel = (static_cast< size_t >(y) * width + x) * 4;

						for ( glm::length_t channel = 0; channel < 3; ++channel )
						{
							largest = std::max(largest, std::abs(got[texel + static_cast< size_t >(channel)] - box[channel]));
						}

						// The input alpha is 1.0 everywhere, and a mean of ones is exact, so no
						// tolerance is needed.
						EXPECT_EQ(got[texel + 3], 1.0F);
						stored.at(x, y) = {got[texel], got[texel + 1], got[texel + 2], got[texel + 3]};
					}
				}

				// Half floats between 0.5 and 1 are about 0.0005 apart, so the limit allows
				// roughly two steps.
				EXPECT_LE(largest, 1e-3) << "level " << level << " (" << width << " x " << height << ")";
				// Continuing from the texels read back keeps rounding from adding up over the
				// levels.
				source = std::move(stored);
			}
		}

		TEST_F(SSRPyramidsTest, FullHDFrameImages)
		{
			for ( const bool pixelDoubling : {false, true} )
			{
				SCOPED_TRACE(pixelDoubling ? "pixel doubling" : "full size");
				this->renderer().primaryServices().settings().set< bool >(SSR::PixelDoublingKey, pixelDoubling);

				SSR effect{this->renderer()};
				ASSERT_TRUE(effect.create(1920, 1080));

				const auto & hiZ = *effect.pyramids().hiZImage();
				const auto & color = *effect.pyramids().colorImage();

				// No passes are recorded here; the sizes are already settled by create().
				EXPECT_EQ(hiZ.width(), pixelDoubling ? 960U : 1920U);
				EXPECT_EQ(hiZ.height(), pixelDoubling ? 540U : 1080U);
				EXPECT_EQ(hiZ.mipLevels(), pixelDoubling ? 10U : 11U);
				EXPECT_EQ(hiZ.format(), VK_FORMAT_R32_SFLOAT);
				EXPECT_EQ(color.width(), 960U);
				EXPECT_EQ(color.height(), 540U);
				EXPECT_EQ(color.mipLevels(), 7U);
				EXPECT_EQ(color.format(), VK_FORMAT_R16G16B16A16_SFLOAT);
				EXPECT_EQ(effect.traceTarget().width(), hiZ.width());
				EXPECT_EQ(effect.resolveTarget().height(), hiZ.height());

				// The effect is destroyed at the end of each iteration, so the device must have
				// finished with its images first.
				this->renderer().device()->waitIdle("SSRPyramidsTest");
			}
		}

		TEST_F(SSRPyramidsTest, FramesOfAFewPixelsTakeAtMostFourByFourDepthTexels)
		{
			ASSERT_NO_FATAL_FAILURE(this->setRandomInputs());

			// At 2 × 1, the second texel stands for depth columns 65 to 130 but reads only 65 to
			// 68.
			for ( const auto & [width, height] : std::vector< std::pair< uint32_t, uint32_t > >{{1, 1}, {2, 1}, {1, 3}, {3, 2}} )
			{
				SCOPED_TRACE(::testing::Message{} << width << " x " << height);
				ASSERT_NO_FATAL_FAILURE(this->rebuild(false, width, height));

				const auto & hiZ = *m_effect->pyramids().hiZImage();
				const auto & color = *m_effect->pyramids().colorImage();

				EXPECT_EQ(hiZ.mipLevels(), SSRPyramids::hiZLevelCount(width, height));
				EXPECT_EQ(color.width(), std::max(width / 2, 1U));
				EXPECT_EQ(color.mipLevels(), 1U);
				/* Each level-0 texel covers far more depth than its block of at most 4 × 4 texels reads. */
				EXPECT_EQ(this->readLevel(hiZ, 0), hiZBase(m_inputs->values().depth, Width, Height, width, height));
			}
		}
	}
}
