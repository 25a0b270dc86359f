/*
 * Checks how a wave takes its size or samples, how it converts between float and int16_t, and how
 * render sizes are limited. The refusal tests start from a wave that is already valid, so they
 * also show that a failed initialize() empties it. A CapturedLog opened after that setup counts
 * the messages of the refusals alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Base/WaveFactory/Wave.hpp"
#include "Support/CapturedLog.hpp"

using namespace Ovl::Base::WaveFactory;
using Ovl::Base::Severity;
using Ovl::Tests::CapturedLog;

TEST(WaveTest, InitializeSizesAndZeroFills)
{
	Wave< int16_t > wave;
	ASSERT_TRUE(wave.initialize(1000, Channels::Stereo, 44100));

	EXPECT_EQ(wave.sampleCount(), 2000U);
	EXPECT_EQ(wave.frameCount(), 1000U);
	EXPECT_EQ(wave.channelCount(), 2);
	EXPECT_EQ(wave.frequency(), 44100U);
	EXPECT_NEAR(wave.duration(), 1000.0 / 44100.0, 1e-12);
	EXPECT_TRUE(std::all_of(wave.data().begin(), wave.data().end(), [] (int16_t sample) { return sample == 0; }));
}

TEST(WaveTest, RefusedSizesLeaveTheWaveEmptyWithAMessage)
{
	struct Case
	{
		const char * name;
		size_t frames;
		uint8_t channels;
		uint32_t frequency;
		// A null message means that the text is not compared; the single error entry is still
		// required.
		const char * message;
	};

	const Case cases[] = {
		{"no frame", 0, 1, 48000, "Wave::initialize(), trying to allocate a zero-length audio buffer !"},
		{"no channel", 10, 0, 48000, "Wave::initialize(), trying to allocate a zero-length audio buffer !"},
		{"no frequency", 10, 1, 0, "Wave::initialize(), the frequency must be above 0 Hz !"},
		/* frames × channels would wrap a 64-bit size: refused before any multiplication. */
		{"wrapping product", std::numeric_limits< size_t >::max() / 2 + 2, 2, 48000, nullptr},
		{"past the hard limit", Wave< int16_t >::MaxSampleCount / 6 + 1, 6, 48000, nullptr},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);
		Wave< int16_t > wave;
		ASSERT_TRUE(wave.initialize(4, 1, 8000));

		CapturedLog log;
		EXPECT_FALSE(wave.initialize(testCase.frames, testCase.channels, testCase.frequency));
		EXPECT_FALSE(wave.isValid());
		EXPECT_EQ(wave.sampleCount(), 0U);
		EXPECT_EQ(wave.channelCount(), 0);

		const auto entries = log.entries();
		// Fatal on purpose: the lines below read entries[0].
		ASSERT_EQ(entries.size(), 1U);
		EXPECT_EQ(entries[0].severity, Severity::Error);
		EXPECT_EQ(entries[0].tag, "WaveFactory::Wave");

		if ( testCase.message != nullptr )
		{
			EXPECT_EQ(entries[0].message, testCase.message);
		}
	}
}

TEST(WaveTest, TakingSamplesNeedsWholeFrames)
{
	Wave< int16_t > wave;
	EXPECT_TRUE(wave.initialize(std::vector< int16_t >{1, 2, 3, 4}, 2, 8000));
	EXPECT_EQ(wave.frameCount(), 2U);

	CapturedLog log;
	EXPECT_FALSE(wave.initialize(std::vector< int16_t >{1, 2, 3}, 2, 8000));
	EXPECT_FALSE(wave.isValid());
	EXPECT_EQ(log.size(), 1U);
}

TEST(WaveTest, ConversionClampsToFullScaleAndKeepsTheLayout)
{
	Wave< float > floats;
	ASSERT_TRUE(floats.initialize(std::vector< float >{0.0F, 1.0F, -1.0F, 2.0F, -2.0F, 0.5F, std::nanf(""), -0.25F}, 2, 22050));

	Wave< int16_t > samples;
	ASSERT_TRUE(dataConversion(floats, samples));
	EXPECT_EQ(samples.channelCount(), 2);
	EXPECT_EQ(samples.frequency(), 22050U);
	// Scaling is by 32767: 0.5 gives 16383.5, rounded to 16384, and -0.25 gives -8191.75, rounded
	// to -8192. Only the clamp reaches -32768, since -1.0 maps to -32767, and NaN becomes 0.
	EXPECT_EQ(samples.data(), (std::vector< int16_t >{0, 32767, -32767, 32767, -32768, 16384, 0, -8192}));

	Wave< float > back;
	ASSERT_TRUE(dataConversion(samples, back));
	EXPECT_FLOAT_EQ(back.data()[1], 1.0F);
	EXPECT_NEAR(back.data()[5], 0.5F, 1.0F / 32767.0F);

	Wave< int16_t > empty;
	EXPECT_FALSE(dataConversion(Wave< float >{}, empty));
}

TEST(WaveTest, RenderSizeChecksTheLimitsWithoutOverflow)
{
	const RenderLimits limits{10.0, 1000};
	CapturedLog log;

	// 500 frames of 2 channels are exactly the 1000 samples allowed, so the limit is inclusive;
	// 501 frames make 1002 and are refused.
	EXPECT_TRUE(checkRenderSize("Test", "operation()", 5.0, 500, 2, limits));
	EXPECT_FALSE(checkRenderSize("Test", "operation()", 10.5, 100, 1, limits));
	// NaN compares false with any limit, so a plain greater-than test would let it through.
	EXPECT_FALSE(checkRenderSize("Test", "operation()", std::nan(""), 100, 1, limits));
	EXPECT_FALSE(checkRenderSize("Test", "operation()", 1.0, 501, 2, limits));
	EXPECT_FALSE(checkRenderSize("Test", "operation()", 1.0, std::numeric_limits< size_t >::max(), 255, limits));
	EXPECT_EQ(log.size(), 4U);
}
