#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <stop_token>
#include <vector>

#include "Base/ThreadPool.hpp"
#include "Base/WaveFactory/Processor.hpp"
#include "Base/WaveFactory/Synthesizer.hpp"
#include "Support/CapturedLog.hpp"
#include "WaveTesting.hpp"

using namespace Ovl::Base::WaveFactory;
using Ovl::Tests::CapturedLog;
using Ovl::Tests::WaveTesting::dominantFrequency;
using Ovl::Tests::WaveTesting::peak;

namespace
{
	Wave< int16_t >
	toneWave (size_t frames, uint8_t channels, uint32_t frequency, float tone)
	{
		Wave< int16_t > wave;
		EXPECT_TRUE(wave.initialize(frames, channels, frequency));
		EXPECT_TRUE(Synthesizer{wave}.sineWave(tone, 0.5F));
		return wave;
	}
}

TEST(ProcessorTest, WithoutAWaveEveryOperationSaysSo)
{
	Processor processor;
	Wave< int16_t > output;
	CapturedLog log;

	EXPECT_FALSE(processor.mixDown());
	EXPECT_FALSE(processor.resample(48000));
	EXPECT_EQ(processor.processedWave(), nullptr);
	EXPECT_FALSE(processor.toWave(output));
	EXPECT_EQ(log.count(Ovl::Base::Severity::Error, "WaveFactory::Processor", "Processor::requires(), no processed wave available !"), 4U);

	EXPECT_FALSE(processor.fromWave(Wave< int16_t >{}));
}

TEST(ProcessorTest, MixingDownAveragesTheChannels)
{
	Wave< int16_t > stereo;
	ASSERT_TRUE(stereo.initialize(std::vector< int16_t >{1000, 3000, -2000, 2000, 32767, 32767}, 2, 22050));

	Processor processor;
	ASSERT_TRUE(processor.fromWave(stereo));
	ASSERT_TRUE(processor.mixDown());

	Wave< int16_t > mono;
	ASSERT_TRUE(processor.toWave(mono));
	EXPECT_EQ(mono.channelCount(), 1);
	EXPECT_EQ(mono.frequency(), 22050U);
	EXPECT_EQ(mono.data(), (std::vector< int16_t >{2000, 0, 32767}));
}

TEST(ProcessorTest, ResamplingKeepsTheDurationAndThePitch)
{
	struct Case
	{
		uint32_t from;
		uint32_t to;
		size_t frames;
		uint8_t channels;
	};

	const Case cases[] = {
		{44100, 48000, 44100 * 3 + 7, 2},
		{48000, 44100, 48000, 1},
		{22050, 48000, 10000, 1},
		{48000, 8000, 48001, 1},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(std::to_string(testCase.from) + " -> " + std::to_string(testCase.to));
		const auto source = toneWave(testCase.frames, testCase.channels, testCase.from, 1000.0F);

		Processor processor;
		ASSERT_TRUE(processor.fromWave(source));
		ASSERT_TRUE(processor.resample(testCase.to));

		Wave< int16_t > result;
		ASSERT_TRUE(processor.toWave(result));
		const auto expected = static_cast< double >(testCase.frames) * testCase.to / testCase.from;

		EXPECT_EQ(result.frequency(), testCase.to);
		EXPECT_EQ(result.channelCount(), testCase.channels);
		EXPECT_NEAR(static_cast< double >(result.frameCount()), expected, 0.5 + 1e-9);
		EXPECT_NEAR(dominantFrequency(result, 0, 4096), 1000.0, static_cast< double >(testCase.to) / 4096.0);
		EXPECT_NEAR(peak(result, 500, result.frameCount() - 500), 0.5F, 0.02F);
	}
}

TEST(ProcessorTest, ResamplingRefusalsLeaveTheWave)
{
	const auto source = toneWave(4800, 1, 48000, 440.0F);
	Processor processor;
	ASSERT_TRUE(processor.fromWave(source));
	CapturedLog log;

	EXPECT_FALSE(processor.resample(999));
	EXPECT_FALSE(processor.resample(384001));
	EXPECT_FALSE(processor.resample(96000, {}, RenderLimits{1800.0, 9000}));

	std::stop_source stop;
	stop.request_stop();
	EXPECT_FALSE(processor.resample(44100, stop.get_token()));
	EXPECT_EQ(log.size(), 4U);

	ASSERT_NE(processor.processedWave(), nullptr);
	EXPECT_EQ(processor.processedWave()->frequency(), 48000U);
	EXPECT_EQ(processor.processedWave()->frameCount(), 4800U);

	/* The same frequency is a no-op. */
	EXPECT_TRUE(processor.resample(48000));
}

TEST(ProcessorTest, ResamplingOnAPoolGivesTheFramesOfOnePass)
{
	/* Noise under a tone: every frame of a segment's edges depends on its neighbours across the cut. */
	const auto noisyWave = [] (size_t frames, uint8_t channels, uint32_t frequency) {
		Wave< int16_t > wave;
		EXPECT_TRUE(wave.initialize(frames, channels, frequency));
		EXPECT_TRUE(Synthesizer{wave}.sineWave(523.25F, 0.4F));
		std::mt19937 random{frequency + channels};
		std::uniform_int_distribution< int > noise{-6000, 6000};

		for ( auto & sample : wave.data() )
		{
			sample = static_cast< int16_t >(std::clamp(sample + noise(random), -32768, 32767));
		}

		return wave;
	};

	struct Case
	{
		uint32_t from;
		uint32_t to;
		size_t frames;
		uint8_t channels;
		ResamplingQuality quality;
	};

	const Case cases[] = {
		{44100, 48000, 44100 * 12 + 13, 1, ResamplingQuality::Medium},
		{44100, 48000, 44100 * 6 + 1, 2, ResamplingQuality::Medium},
		{48000, 22050, 48000 * 8, 1, ResamplingQuality::Best},
		{96000, 8000, 96000 * 6 + 5, 1, ResamplingQuality::Fastest},
	};

	Ovl::Base::ThreadPool pool{4};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(std::to_string(testCase.from) + " -> " + std::to_string(testCase.to) + ", " + std::to_string(testCase.channels) + " channel(s)");
		const auto source = noisyWave(testCase.frames, testCase.channels, testCase.from);

		Processor onePass{testCase.quality};
		ASSERT_TRUE(onePass.fromWave(source));
		ASSERT_TRUE(onePass.resample(testCase.to));

		Processor segmented{testCase.quality};
		ASSERT_TRUE(segmented.fromWave(source));
		ASSERT_TRUE(segmented.resample(testCase.to, {}, {}, &pool));

		const auto & expected = onePass.processedWave()->data();
		const auto & actual = segmented.processedWave()->data();
		ASSERT_EQ(actual.size(), expected.size());
		EXPECT_EQ(segmented.processedWave()->frequency(), testCase.to);

		float largest = 0.0F;
		size_t worst = 0;

		for ( size_t index = 0; index < expected.size(); ++index )
		{
			if ( const auto difference = std::abs(actual[index] - expected[index]); difference > largest )
			{
				largest = difference;
				worst = index;
			}
		}

		/* The two differ only by the rounding of the converter's position over a segment: far below one 16-bit step. */
		EXPECT_LT(largest, 1e-5F) << "at sample " << worst << " of " << expected.size();
	}
}

TEST(ProcessorTest, AStopDuringASegmentedResampleLeavesTheWave)
{
	const auto source = toneWave(48000 * 10, 1, 48000, 440.0F);
	Ovl::Base::ThreadPool pool{4};
	Processor processor;
	ASSERT_TRUE(processor.fromWave(source));
	CapturedLog log;

	std::stop_source stop;
	stop.request_stop();
	EXPECT_FALSE(processor.resample(44100, stop.get_token(), {}, &pool));
	EXPECT_GE(log.count(Ovl::Base::Severity::Warning, "WaveFactory::Processor", "Processor::resample(), stopped before the end, the wave is left as it was."), 1U);

	ASSERT_NE(processor.processedWave(), nullptr);
	EXPECT_EQ(processor.processedWave()->frequency(), 48000U);
	EXPECT_EQ(processor.processedWave()->frameCount(), 48000U * 10);
}
