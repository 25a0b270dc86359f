#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Graphics/Effects/Lighting/ReflectionPyramid.hpp"
#include "Graphics/SharedPassTesting.hpp"
#include "Support/EffectDrawing.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/ImageReadback.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/Image.hpp"

/*
 * The reflections' pyramid, which needs no ray query, on lavapipe: its level arithmetic, each level of a rebuild
 * against a CPU 2 × 2 box of the level below (the source as uploaded, then each level as stored), and its two base
 * sets, written once per source while two alternate and rewritten, with the warning, for each unseen third source.
 */

namespace Ovl::Graphics::Effects::Lighting
{
	namespace
	{
		using Tests::Offscreen::EffectInputImages;
		using Tests::Offscreen::FloatImage;
		using Tests::SharedPassTesting::RGBA;

		/* A trace of 128 × 96: a 64 × 48 base of 3 levels. */
		constexpr uint32_t TraceWidth{128};
		constexpr uint32_t TraceHeight{96};

		class ReflectionPyramidTest : public Tests::Offscreen::EffectTest
		{
			protected:

				ReflectionPyramidTest () noexcept : EffectTest{TraceWidth, TraceHeight} { }

				void
				SetUp () override
				{
					EffectTest::SetUp();

					ASSERT_NO_FATAL_FAILURE(this->setInputs(EffectInputImages{
						.color = Tests::SharedPassTesting::imageOf(TraceWidth, TraceHeight, [] (uint32_t x, uint32_t y) {
							return RGBA{static_cast< float >((x * 13 + y * 7) % 17) / 4.0F, static_cast< float >(y) / 96.0F, static_cast< float >(x % 5) * 0.3F,
								static_cast< float >((x + y) % 3) / 2.0F};
						}),
						.depth = std::vector< float >(static_cast< size_t >(TraceWidth) * TraceHeight, 0.5F),
						.normals = FloatImage{TraceWidth, TraceHeight, Base::PixelFactory::ChannelMode::RGBA}}));
				}

				void
				TearDown () override
				{
					if ( m_device != nullptr )
					{
						m_device->waitIdle("ReflectionPyramidTest");
					}

					m_pyramid.destroy();
					EffectTest::TearDown();
				}

				/** @brief One level of the pyramid read back as floats (RGBA16F texels). */
				std::vector< float >
				level (uint32_t mip)
				{
					const auto bytes = Tests::readImageLevel(m_pool, m_offscreen->queue(), *m_pyramid.image(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, mip, 0);
					std::vector< float > values(bytes.size() / 2);

					for ( size_t index = 0; index < values.size(); ++index )
					{
						uint16_t half = 0;
						std::memcpy(&half, bytes.data() + index * 2, 2);
						values[index] = Tests::halfToFloat(half);
					}

					return values;
				}

				ReflectionPyramid m_pyramid;
		};
	}

	TEST(ReflectionPyramidLevels, BaseIsHalfTheTraceAndLevelsFollowItsShortSide)
	{
		struct Case
		{
			uint32_t traceWidth;
			uint32_t traceHeight;
			uint32_t baseWidth;
			uint32_t baseHeight;
			uint32_t levels;
		};

		for ( const auto & test : {Case{960, 540, 480, 270, 6}, Case{1920, 1080, 960, 540, 7}, Case{14, 30, 7, 15, 1}, Case{1, 1, 1, 1, 1}, Case{4096, 4096, 2048, 2048, 8}} )
		{
			const auto base = ReflectionPyramid::baseExtent(test.traceWidth, test.traceHeight);
			EXPECT_EQ(base.width, test.baseWidth) << test.traceWidth;
			EXPECT_EQ(base.height, test.baseHeight) << test.traceHeight;
			EXPECT_EQ(ReflectionPyramid::levelCount(base), test.levels) << test.traceWidth << " x " << test.traceHeight;
		}

		std::string log;
		const auto words = Tests::compileGLSL(Tests::ShaderStage::Compute, ReflectionPyramid::downsampleShaderSource(), &log);
		ASSERT_TRUE(words.has_value()) << log;
		EXPECT_TRUE(Tests::validateSPIRV(*words, false, &log)) << log;
	}

	TEST_F(ReflectionPyramidTest, ASmallBaseHasOneLevelAndNoLevelSets)
	{
		ASSERT_TRUE(m_pyramid.create(this->renderer(), {14, 14}));
		EXPECT_EQ(m_pyramid.levels(), 1U);
		EXPECT_EQ(m_pyramid.levelSetCount(), 0U);
		EXPECT_EQ(m_pyramid.image()->mipLevels(), 1U);
	}

	TEST_F(ReflectionPyramidTest, EveryLevelIsTheBoxOfTheLevelBelow)
	{
		ASSERT_TRUE(m_pyramid.create(this->renderer(), {TraceWidth, TraceHeight}));
		ASSERT_EQ(m_pyramid.levels(), 3U);
		EXPECT_EQ(m_pyramid.levelSetCount(), 2U);

		ASSERT_TRUE(Tests::Offscreen::submitAndWait(m_pool, m_offscreen->queue(), [&] (const Vulkan::CommandBuffer & commandBuffer) {
			m_pyramid.record(commandBuffer, m_inputs->color(), 0);
		}));

		std::vector< float > below = m_inputs->values().color.data();
		uint32_t belowWidth = TraceWidth;

		for ( uint32_t mip = 0; mip < m_pyramid.levels(); ++mip )
		{
			const uint32_t width = m_pyramid.extent().width >> mip;
			const uint32_t height = m_pyramid.extent().height >> mip;
			const auto stored = this->level(mip);
			ASSERT_EQ(stored.size(), static_cast< size_t >(width) * height * 4) << mip;

			for ( uint32_t y = 0; y < height; ++y )
			{
				for ( uint32_t x = 0; x < width; ++x )
				{
					for ( uint32_t channel = 0; channel < 4; ++channel )
					{
						const auto at = [&] (uint32_t sx, uint32_t sy) { return below[(static_cast< size_t >(sy) * belowWidth + sx) * 4 + channel]; };
						const double box = 0.25 * (double(at(2 * x, 2 * y)) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1));

						EXPECT_NEAR(stored[(static_cast< size_t >(y) * width + x) * 4 + channel], box, 1e-3 * std::max(1.0, std::abs(box)))
							<< "level " << mip << " (" << x << ", " << y << ") channel " << channel;
					}
				}
			}

			below = stored;
			belowWidth = width;
		}
	}

	TEST_F(ReflectionPyramidTest, AlternatingSourcesKeepTheirBaseSetsAndEachUnseenThirdWarnsOnce)
	{
		ASSERT_TRUE(m_pyramid.create(this->renderer(), {TraceWidth, TraceHeight}));

		const Tests::TraceCapture capture;
		const auto & a = m_inputs->color();
		const auto & b = m_inputs->normals();
		const auto & c = m_inputs->depth();
		const auto warnings = [&capture] (uint32_t slot) {
			return capture.count(Base::Severity::Warning, "RTREffect", std::string{ReflectionPyramid::ThirdSourceWarning} + std::to_string(slot) + " in flight !");
		};

		/* Two sources alternating over frame slots 0, 1, 2, 0, 1: each keeps the set it was first written into. */
		const std::array< std::pair< const Vulkan::TextureInterface *, uint32_t >, 5 > alternating{{{&a, 0}, {&b, 1}, {&a, 2}, {&b, 0}, {&a, 1}}};

		for ( const auto & [source, frame] : alternating )
		{
			EXPECT_EQ(m_pyramid.baseSlot(*source, frame), source == &a ? 0U : 1U);
		}

		EXPECT_EQ(m_pyramid.baseSource(0), &a);
		EXPECT_EQ(m_pyramid.baseSource(1), &b);
		EXPECT_EQ(warnings(0) + warnings(1), 0U);

		/* A third source at frame slot 2 takes set 0 (the slot's parity) with the warning, once; then it is at home. */
		EXPECT_EQ(m_pyramid.baseSlot(c, 2), 0U);
		EXPECT_EQ(m_pyramid.baseSlot(c, 3), 0U);
		EXPECT_EQ(warnings(0), 1U);
		EXPECT_EQ(m_pyramid.baseSource(0), &c);

		/* a is now unseen: at frame slot 3 it rewrites set 1, warned once more. */
		EXPECT_EQ(m_pyramid.baseSlot(a, 3), 1U);
		EXPECT_EQ(warnings(1), 1U);
		EXPECT_EQ(m_pyramid.baseSource(1), &a);
	}
}
