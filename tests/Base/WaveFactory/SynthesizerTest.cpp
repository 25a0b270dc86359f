/*
 * Checks the synthesizer on waves built in memory: generators by measured frequency and peak,
 * envelopes and effects by samples at computed frames, refusals by the exact text they log. A
 * Synthesizer works in place on the wave it is given, or on a region of its frames, so a test runs
 * an operation and then reads that same wave. Refusals go through onlyMessage(), which captures
 * the log around one call and hands back both text and result. The later recipes chain operations
 * into complete sounds, whose length, silences and full-scale peak are checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Base/WaveFactory/Synthesizer.hpp"
#include "Support/CapturedLog.hpp"
#include "WaveTesting.hpp"

using namespace Ovl::Base::WaveFactory;
using Ovl::Base::Severity;
using Ovl::Tests::CapturedLog;
using Ovl::Tests::WaveTesting::dominantFrequency;
using Ovl::Tests::WaveTesting::peak;

namespace
{
	constexpr uint32_t Rate{48000};

	Wave< int16_t >
	silentWave (size_t frames, uint8_t channels = 1, uint32_t frequency = Rate)
	{
		Wave< int16_t > wave;
		// An EXPECT macro, because googletest's fatal ASSERT macros return without a value and do
		// not compile in a function that returns one.
		EXPECT_TRUE(wave.initialize(frames, channels, frequency));
		return wave;
	}

	/** @brief A float wave of constant value, to read envelopes exactly. */
	Wave< float >
	constantWave (size_t frames, float value)
	{
		Wave< float > wave;
		EXPECT_TRUE(wave.initialize(std::vector< float >(frames, value), 1, Rate));
		return wave;
	}

	/** @brief The one message an operation logs, or an empty text when it is not exactly one. */
	std::string
	onlyMessage (const std::function< bool () > & operation, bool & result)
	{
		CapturedLog log;
		result = operation();
		const auto entries = log.entries();
		// The count is tested first, so entries[0] is read only when it exists. No entry, several
		// entries, or one with another tag or severity all give an empty text, so callers check
		// the result as well.
		return entries.size() == 1 && entries[0].tag == "WaveFactory::Synthesizer" && entries[0].severity == Severity::Error ? entries[0].message : std::string{};
	}

	/** @brief Whether the maximum absolute sample of the wave is exactly full scale. */
	bool
	isNormalized (const Wave< int16_t > & wave)
	{
		int maximum = 0;
		for ( const auto sample : wave.data() )
		{
			// As an int, -32768 counts as 32768 and so fails the test for exactly 32767.
			maximum = std::max(maximum, std::abs(static_cast< int >(sample)));
		}
		return maximum == 32767;
	}
}

TEST(SynthesizerTest, PeriodicGeneratorsPeakAtTheirFrequency)
{
	struct Case
	{
		const char * name;
		float frequency;
		std::function< bool (Synthesizer< int16_t > &, float) > generate;
	};

	const Case cases[] = {
		{"sine 1 kHz", 1000.0F, [] (auto & synthesizer, float frequency) { return synthesizer.sineWave(frequency, 0.5F); }},
		{"sine 15 kHz", 15000.0F, [] (auto & synthesizer, float frequency) { return synthesizer.sineWave(frequency, 0.5F); }},
		{"triangle", 440.0F, [] (auto & synthesizer, float frequency) { return synthesizer.triangleWave(frequency, 0.5F); }},
		{"square", 440.0F, [] (auto & synthesizer, float frequency) { return synthesizer.squareWave(frequency, 0.5F); }},
		{"sawtooth", 440.0F, [] (auto & synthesizer, float frequency) { return synthesizer.sawtoothWave(frequency, 0.5F); }},
	};

	// A power of two, as the radix-2 FFT in dominantFrequency() needs.
	constexpr size_t Size{16384};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);
		auto wave = silentWave(Size);
		Synthesizer synthesizer{wave};
		ASSERT_TRUE(testCase.generate(synthesizer, testCase.frequency));

		// The estimate is always a bin centre, so one bin width, 48000 / 16384 = 2.93 Hz, is the
		// tolerance: 440 Hz lies at 150.19 bins and is read as bin 150, or 439.45 Hz.
		EXPECT_NEAR(dominantFrequency(wave, 0, Size), testCase.frequency, static_cast< double >(Rate) / Size);
		EXPECT_NEAR(peak(wave, 0, Size), 0.5F, 0.06F);
	}
}

TEST(SynthesizerTest, FrequenciesAboveHalfTheSampleRateAreRefused)
{
	struct Case
	{
		float frequency;
		bool accepted;
		const char * message;
	};

	const Case cases[] = {
		{24000.0F, true, ""},
		{24000.5F, false, "Synthesizer::sineWave(), the frequency 24000.5 lies outside (0, 24000] Hz !"},
		{30000.0F, false, "Synthesizer::sineWave(), the frequency 30000 lies outside (0, 24000] Hz !"},
		{0.0F, false, "Synthesizer::sineWave(), the frequency 0 lies outside (0, 24000] Hz !"},
		{-5.0F, false, "Synthesizer::sineWave(), the frequency -5 lies outside (0, 24000] Hz !"},
		{std::nanf(""), false, "Synthesizer::sineWave(), the frequency nan lies outside (0, 24000] Hz !"},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.frequency);
		auto wave = silentWave(64);
		// A mark in the silent wave, which shows whether a refused call wrote or cleared samples.
		wave.data()[1] = 1234;
		bool result = false;
		const auto message = onlyMessage([&] { return Synthesizer{wave}.sineWave(testCase.frequency, 0.5F); }, result);

		EXPECT_EQ(result, testCase.accepted);
		EXPECT_EQ(message, testCase.message);

		if ( !testCase.accepted )
		{
			EXPECT_EQ(wave.data()[1], 1234) << "a refused operation changes nothing";
		}
	}

	/* The sweep checks both of its ends. */
	auto wave = silentWave(64);
	bool result = true;
	EXPECT_EQ(onlyMessage([&] { return Synthesizer{wave}.pitchSweep(440.0F, 25000.0F, 0.5F); }, result), "Synthesizer::pitchSweep(), the frequency 25000 lies outside (0, 24000] Hz !");
	EXPECT_FALSE(result);
}

TEST(SynthesizerTest, AnEmptyWaveOrARegionOutsideTheWaveIsRefused)
{
	struct Case
	{
		// Also the method name in the expected log text, so it must match the spelling the
		// synthesizer logs.
		const char * name;
		std::function< bool (Synthesizer< int16_t > &) > operation;
	};

	// Mono at the same rate as the waves below, so mix() has no mismatch to report and the refusal
	// comes from the wave or its region.
	const Wave< int16_t > other = silentWave(8);
	const Case cases[] = {
		{"sineWave", [] (auto & synthesizer) { return synthesizer.sineWave(440.0F, 0.5F); }},
		{"triangleWave", [] (auto & synthesizer) { return synthesizer.triangleWave(440.0F, 0.5F); }},
		{"pitchSweep", [] (auto & synthesizer) { return synthesizer.pitchSweep(440.0F, 880.0F, 0.5F); }},
		{"applyADSR", [] (auto & synthesizer) { return synthesizer.applyADSR(0.1F, 0.1F, 0.5F, 0.1F); }},
		{"applyFadeIn", [] (auto & synthesizer) { return synthesizer.applyFadeIn(0.1F); }},
		{"applyFadeOut", [] (auto & synthesizer) { return synthesizer.applyFadeOut(0.1F); }},
		{"applyBitCrush", [] (auto & synthesizer) { return synthesizer.applyBitCrush(8); }},
		{"applyChorus", [] (auto & synthesizer) { return synthesizer.applyChorus(1.0F, 2.0F, 0.5F); }},
		{"applyReverb", [] (auto & synthesizer) { return synthesizer.applyReverb(0.5F, 0.5F, 0.3F); }},
		{"mix", [&other] (auto & synthesizer) { return synthesizer.mix(other, 0.5F); }},
		{"normalize", [] (auto & synthesizer) { return synthesizer.normalize(); }},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);
		bool result = true;

		// An empty wave has no valid region either, yet the expected text is about initialization:
		// that check comes first.
		Wave< int16_t > empty;
		Synthesizer onEmpty{empty};
		EXPECT_EQ(onlyMessage([&] { return testCase.operation(onEmpty); }, result), std::string{"Synthesizer::"} + testCase.name + "(), wave is not initialized !");
		EXPECT_FALSE(result);

		auto wave = silentWave(100);
		// Frame 100 is one past the last. The count defaults to 0, meaning up to the end, which
		// leaves 0 frames; an empty region is an error, not a no-op.
		Synthesizer pastTheEnd{wave, 100};
		EXPECT_EQ(onlyMessage([&] { return testCase.operation(pastTheEnd); }, result), std::string{"Synthesizer::"} + testCase.name + "(), the region of 0 frames from frame 100 lies outside the wave of 100 frames !");
		EXPECT_FALSE(result);

		Synthesizer overlapping{wave, 50, 51};
		EXPECT_FALSE(onlyMessage([&] { return testCase.operation(overlapping); }, result).empty());
		EXPECT_FALSE(result);
	}
}

TEST(SynthesizerTest, ARegionIsWrittenAndTheRestIsLeftAlone)
{
	auto wave = silentWave(300, Channels::Stereo);
	// The doubled parentheses keep the commas inside the braces from separating macro arguments.
	ASSERT_TRUE((Synthesizer{wave, 100, 100}.sineWave(1000.0F, 1.0F)));

	EXPECT_EQ(peak(wave, 0, 100), 0.0F);
	// A period at 1000 Hz is 48 frames, so 100 frames are enough to reach the peak. The channels
	// are measured apart because a joint peak would hide a silent one.
	EXPECT_GT(peak(wave, 100, 200, 0), 0.9F);
	EXPECT_GT(peak(wave, 100, 200, 1), 0.9F);
	EXPECT_EQ(peak(wave, 200, 300), 0.0F);

	/* Frame count 0 runs to the end of the wave. */
	ASSERT_TRUE((Synthesizer{wave, 250}.sineWave(1000.0F, 1.0F)));
	EXPECT_GT(peak(wave, 250, 300), 0.9F);
	EXPECT_EQ(peak(wave, 200, 250), 0.0F);
}

TEST(SynthesizerTest, EnvelopesFollowTheirPhases)
{
	/* 1 s of 1.0; attack 0.1 s, decay 0.2 s to 0.5, release 0.3 s. */
	auto wave = constantWave(Rate, 1.0F);
	ASSERT_TRUE(Synthesizer{wave}.applyADSR(0.1F, 0.2F, 0.5F, 0.3F));
	const auto & samples = wave.data();

	// In frames, the attack ends at 4800, the decay at 4800 + 9600 = 14400, and the release starts
	// at 48000 - 14400 = 33600. Frame 9600 is halfway down from 1.0 to 0.5, hence 0.75, and 40800
	// is halfway through the release, hence 0.25.
	EXPECT_FLOAT_EQ(samples[0], 0.0F);
	EXPECT_NEAR(samples[2400], 0.5F, 1e-3F);
	EXPECT_NEAR(samples[4800], 1.0F, 1e-3F);
	EXPECT_NEAR(samples[9600], 0.75F, 1e-3F);
	EXPECT_NEAR(samples[14400], 0.5F, 1e-3F);
	EXPECT_NEAR(samples[33000], 0.5F, 1e-3F);
	EXPECT_NEAR(samples[40800], 0.25F, 1e-3F);
	EXPECT_LT(samples[Rate - 1], 1e-3F);

	/* A release longer than the region starts from the level reached at the region's start. */
	auto shortWave = constantWave(100, 1.0F);
	// At its nominal speed, a 10 s release would fall by just 0.8 * 100 / 480000 over 100 frames.
	// The check on frame 99 requires it to be squeezed into the region, in steps of about 0.8 /
	// 100 = 0.008.
	ASSERT_TRUE(Synthesizer{shortWave}.applyADSR(0.0F, 0.0F, 0.8F, 10.0F));
	EXPECT_NEAR(shortWave.data()[0], 0.8F, 0.01F);
	EXPECT_LT(shortWave.data()[99], 0.01F);

	auto fades = constantWave(1000, 1.0F);
	// 0.005 s is 240 frames, so the fades cover frames 0 to 239 and 760 to 999 and leave the
	// middle at 1.0. Frame 120 gives 120 / 240 = 0.5.
	ASSERT_TRUE(Synthesizer{fades}.applyFadeIn(0.005F));
	ASSERT_TRUE(Synthesizer{fades}.applyFadeOut(0.005F));
	EXPECT_FLOAT_EQ(fades.data()[0], 0.0F);
	EXPECT_NEAR(fades.data()[120], 0.5F, 1e-6F);
	EXPECT_FLOAT_EQ(fades.data()[500], 1.0F);
	EXPECT_FLOAT_EQ(fades.data()[999], 0.0F);

	bool result = true;
	EXPECT_EQ(onlyMessage([&] { return Synthesizer{fades}.applyADSR(0.1F, 0.1F, 1.5F, 0.1F); }, result), "Synthesizer::applyADSR(), the sustain level 1.5 lies outside [0, 1] !");
	EXPECT_EQ(onlyMessage([&] { return Synthesizer{fades}.applyFadeIn(-1.0F); }, result), "Synthesizer::applyFadeIn(), the time -1 lies outside [0, +inf) !");
}

TEST(SynthesizerTest, EffectsShapeTheSound)
{
	/* Bit crushing to 3 bits leaves multiples of a quarter of full scale. */
	auto crushed = silentWave(4800);
	ASSERT_TRUE(Synthesizer{crushed}.sineWave(440.0F, 0.9F));
	ASSERT_TRUE(Synthesizer{crushed}.applyBitCrush(3));
	for ( const auto sample : crushed.data() )
	{
		// 3 bits give 2^(3 - 1) = 4 steps on each side of zero, so four times the sample must be a
		// whole number. The tolerance absorbs the rounding to int16_t: 0.25 * 32767 = 8191.75 is
		// stored as 8192.
		const auto quarters = static_cast< float >(sample) / 32767.0F * 4.0F;
		ASSERT_NEAR(quarters, std::round(quarters), 1e-3F);
	}
	bool result = true;
	EXPECT_EQ(onlyMessage([&] { return Synthesizer{crushed}.applyBitCrush(17); }, result), "Synthesizer::applyBitCrush(), the bit depth 17 lies outside [1, 16] !");

	/* The filters keep their pass band and cut the other. */
	auto high = silentWave(9600);
	ASSERT_TRUE(Synthesizer{high}.sineWave(10000.0F, 0.8F));
	auto highPassed = high;
	ASSERT_TRUE(Synthesizer{high}.applyLowPass(500.0F));
	ASSERT_TRUE(Synthesizer{highPassed}.applyHighPass(500.0F));
	// Starting at frame 4800 skips the filters' settling. The tone is at twenty times the cutoff,
	// and the bound asks the low pass for a cut of at least 0.8 / 0.01 = 80 times.
	EXPECT_LT(peak(high, 4800, 9600), 0.01F);
	EXPECT_GT(peak(highPassed, 4800, 9600), 0.75F);

	/* An impulse gains an echo one delay later, and a reverberated tail. */
	auto impulse = constantWave(Rate, 0.0F);
	// With a single non-zero sample in the wave, later samples show directly what an effect adds.
	impulse.data()[0] = 1.0F;
	auto reverberated = impulse;
	ASSERT_TRUE(Synthesizer{impulse}.applyEcho(0.25F, 0.5F, 1.0F));
	// 0.25 s is 12000 frames. The second repeat is half the first, so the echo feeds on its own
	// output.
	EXPECT_FLOAT_EQ(impulse.data()[12000], 0.5F);
	EXPECT_FLOAT_EQ(impulse.data()[24000], 0.25F);
	EXPECT_FLOAT_EQ(impulse.data()[6000], 0.0F);
	ASSERT_TRUE(Synthesizer{reverberated}.applyReverb(0.8F, 0.2F, 1.0F));
	float tail = 0.0F;
	for ( size_t frame = 4800; frame < 24000; ++frame )
	{
		tail = std::max(tail, std::abs(reverberated.data()[frame]));
	}
	EXPECT_GT(tail, 0.001F);

	/* The chorus adds a copy delayed by at least 15 ms. */
	auto chorused = constantWave(4800, 0.0F);
	chorused.data()[0] = 1.0F;
	ASSERT_TRUE(Synthesizer{chorused}.applyChorus(1.0F, 5.0F, 0.5F));
	EXPECT_FLOAT_EQ(chorused.data()[0], 0.5F);
	float delayed = 0.0F;
	for ( size_t frame = 1; frame < 4800; ++frame )
	{
		// A sum, unlike a peak, counts the copy in full even when it is spread over neighbouring
		// frames. 15 ms at 48 kHz is 720 frames.
		delayed += std::abs(chorused.data()[frame]);
		if ( frame < 720 )
		{
			ASSERT_EQ(chorused.data()[frame], 0.0F) << frame;
		}
	}
	EXPECT_NEAR(delayed, 0.5F, 0.01F);

	/* Noise is repeatable by its seed. */
	auto noiseA = silentWave(256);
	auto noiseB = silentWave(256);
	auto noiseC = silentWave(256);
	ASSERT_TRUE(Synthesizer{noiseA}.whiteNoise(0.5F, 7));
	ASSERT_TRUE(Synthesizer{noiseB}.whiteNoise(0.5F, 7));
	ASSERT_TRUE(Synthesizer{noiseC}.whiteNoise(0.5F, 8));
	EXPECT_EQ(noiseA.data(), noiseB.data());
	EXPECT_NE(noiseA.data(), noiseC.data());
	EXPECT_LE(peak(noiseA, 0, 256), 0.5F);
}

TEST(SynthesizerTest, MixingAddsMatchingWavesOnly)
{
	auto stereo = silentWave(100, Channels::Stereo);
	auto mono = silentWave(50);
	std::fill(mono.data().begin(), mono.data().end(), int16_t{1000});

	// The region runs to frame 99 but mono has 50 frames, so frames 10 to 59 are written. A mono
	// source goes to both channels, 1000 * 0.5 = 500 in each.
	ASSERT_TRUE((Synthesizer{stereo, 10}.mix(mono, 0.5F)));
	EXPECT_EQ(stereo.data()[2 * 9], 0);
	EXPECT_EQ(stereo.data()[2 * 10], 500);
	EXPECT_EQ(stereo.data()[2 * 10 + 1], 500);
	EXPECT_EQ(stereo.data()[2 * 59 + 1], 500);
	EXPECT_EQ(stereo.data()[2 * 60], 0) << "only as many frames as the other wave has";

	/* A wave mixed into itself doubles. */
	ASSERT_TRUE(Synthesizer{mono}.mix(mono, 1.0F));
	EXPECT_EQ(mono.data()[49], 2000);

	/* Sums are clamped to full scale. */
	ASSERT_TRUE(Synthesizer{mono}.mix(mono, 16.0F));
	// 2000 + 2000 * 16 = 34000 does not fit an int16_t.
	EXPECT_EQ(mono.data()[0], 32767);

	bool result = true;
	// A mono source fits a stereo wave, as shown above, so the rate is what causes this refusal.
	const auto other = silentWave(50, 1, 44100);
	EXPECT_EQ(onlyMessage([&] { return Synthesizer{stereo}.mix(other, 1.0F); }, result), "Synthesizer::mix(), the other wave (1 channels at 44100 Hz) does not fit a wave of 2 channels at 48000 Hz !");
	EXPECT_FALSE(result);
}

TEST(SynthesizerTest, NormalizationReachesFullScaleUnlessNearlySilent)
{
	auto wave = silentWave(480);
	ASSERT_TRUE(Synthesizer{wave}.sineWave(1000.0F, 0.25F));
	ASSERT_TRUE(Synthesizer{wave}.normalize());
	EXPECT_TRUE(isNormalized(wave));

	/* A peak of 3 / 32767 is below 0.0001 of full scale: left as it is. */
	auto quiet = silentWave(16);
	quiet.data()[3] = 3;
	quiet.data()[4] = -2;
	ASSERT_TRUE(Synthesizer{quiet}.normalize());
	EXPECT_EQ(quiet.data()[3], 3);
	EXPECT_EQ(quiet.data()[4], -2);

	/* Just above: scaled. */
	quiet.data()[3] = 4;
	// 4 / 32767 = 0.000122 passes the threshold. The gain is 32767 / 4, so -2 becomes -16383.5 and
	// rounds away from zero to -16384.
	ASSERT_TRUE(Synthesizer{quiet}.normalize());
	EXPECT_EQ(quiet.data()[3], 32767);
	EXPECT_EQ(quiet.data()[4], -16384);
}

/* The recipes of the engine's generated sounds, run as their callers do: exact frame counts at 48 kHz, full-scale peaks. */
namespace
{
	struct Envelope
	{
		float attack;
		float decay;
		float sustain;
		float release;
	};

	bool
	tone (Wave< int16_t > & wave, size_t start, size_t count, float frequency, float amplitude, const Envelope & envelope, bool triangle = false)
	{
		// One object serves both calls, so the envelope spans exactly the frames of the tone. A
		// count of 0 extends the region to the end of the wave.
		Synthesizer synthesizer{wave, start, count};
		const auto written = triangle ? synthesizer.triangleWave(frequency, amplitude) : synthesizer.sineWave(frequency, amplitude);
		return written && synthesizer.applyADSR(envelope.attack, envelope.decay, envelope.sustain, envelope.release);
	}

	Wave< int16_t >
	builtinInfo (uint32_t f)
	{
		Wave< int16_t > wave;
		const Envelope envelope{0.01F, 0.05F, 0.6F, 0.1F};
		// Dividing before doubling makes the wave exactly two tones long at any rate. At 44103 Hz
		// this gives 17640 frames, while 2 * f / 5 would give 17641 and leave a stray one.
		EXPECT_TRUE(wave.initialize(2 * (f / 5), 1, f));
		EXPECT_TRUE(tone(wave, 0, f / 5, 523.25F, 0.6F, envelope));
		EXPECT_TRUE(tone(wave, f / 5, f / 5, 783.99F, 0.6F, envelope));
		EXPECT_TRUE(Synthesizer{wave}.normalize());
		return wave;
	}

	Wave< int16_t >
	builtinError (uint32_t f)
	{
		Wave< int16_t > wave;
		EXPECT_TRUE(wave.initialize(f / 4, 1, f));
		Synthesizer synthesizer{wave};
		EXPECT_TRUE(synthesizer.pitchSweep(880.0F, 220.0F, 0.7F));
		// Crushing before the envelope lets the fades scale the crushed steps smoothly; the other
		// order would quantize the fades too.
		EXPECT_TRUE(synthesizer.applyBitCrush(10));
		EXPECT_TRUE(synthesizer.applyADSR(0.005F, 0.1F, 0.4F, 0.1F));

		Wave< int16_t > rumble;
		EXPECT_TRUE(rumble.initialize(f / 4, 1, f));
		Synthesizer second{rumble};
		EXPECT_TRUE(second.pitchSweep(150.0F, 80.0F, 0.5F));
		EXPECT_TRUE(second.applyADSR(0.01F, 0.1F, 0.3F, 0.1F));
		EXPECT_TRUE(synthesizer.mix(rumble, 0.6F));
		EXPECT_TRUE(synthesizer.normalize());
		return wave;
	}

	Wave< int16_t >
	builtinWarning (uint32_t f)
	{
		Wave< int16_t > wave;
		const Envelope envelope{0.005F, 0.02F, 0.8F, 0.02F};
		// At 48 kHz, two tones of 4000 frames around a gap of 2400 make 10400. The gap keeps the
		// zeros from initialize().
		EXPECT_TRUE(wave.initialize(2 * (f / 12) + f / 20, 1, f));
		EXPECT_TRUE(tone(wave, 0, f / 12, 440.0F, 0.7F, envelope, true));
		EXPECT_TRUE(tone(wave, f / 12 + f / 20, f / 12, 440.0F, 0.7F, envelope, true));
		EXPECT_TRUE(Synthesizer{wave}.normalize());
		return wave;
	}

	Wave< int16_t >
	builtinSuccess (uint32_t f)
	{
		Wave< int16_t > wave;
		const Envelope envelope{0.01F, 0.03F, 0.7F, 0.05F};
		EXPECT_TRUE(wave.initialize(3 * (f / 8), 1, f));
		EXPECT_TRUE(tone(wave, 0, f / 8, 523.25F, 0.5F, envelope));
		EXPECT_TRUE(tone(wave, f / 8, f / 8, 659.25F, 0.5F, envelope));
		EXPECT_TRUE(tone(wave, 2 * (f / 8), f / 8, 783.99F, 0.5F, envelope));

		Wave< int16_t > shimmer;
		EXPECT_TRUE(shimmer.initialize(3 * (f / 8), 1, f));
		EXPECT_TRUE(tone(shimmer, 0, 0, 1046.5F, 0.2F, {0.05F, 0.1F, 0.3F, 0.2F}));
		EXPECT_TRUE(Synthesizer{wave}.mix(shimmer, 0.3F));
		EXPECT_TRUE(Synthesizer{wave}.normalize());
		return wave;
	}

	/* The default sound of the sound container: two crushed chirps around a silence. */
	Wave< int16_t >
	defaultSound (uint32_t f)
	{
		Wave< int16_t > wave;
		EXPECT_TRUE(wave.initialize(2 * (f / 10) + f / 20, 1, f));

		// The explicit tuples give both entries one type, which the braced list needs to be
		// deduced. At 48 kHz the chirps start at frames 0 and 7200 and last 4800 each.
		for ( const auto & [start, from, to] : {std::tuple{size_t{0}, 880.0F, 440.0F}, std::tuple{size_t{f / 10 + f / 20}, 440.0F, 660.0F}} )
		{
			Synthesizer synthesizer{wave, start, f / 10};
			EXPECT_TRUE(synthesizer.pitchSweep(from, to, 0.6F));
			EXPECT_TRUE(synthesizer.applyADSR(0.01F, 0.02F, 0.7F, 0.05F));
			EXPECT_TRUE(synthesizer.applyBitCrush(12));
		}

		EXPECT_TRUE(Synthesizer{wave}.normalize());
		return wave;
	}

	/* The default music: a 47-note melody five times, with its seams, chorus and reverb, on two channels. */
	Wave< int16_t >
	defaultMusic (uint32_t f)
	{
		/* Single-precision products, as the recipe's beat of 40000 frames at 48 kHz requires. */
		const auto beat = static_cast< size_t >(static_cast< float >(f) * 0.8333333F);
		// At 48 kHz a pattern is 764000 frames and the total 3820000, the length expected below.
		// In double precision, 48000 * 0.8333333 is 39999.9984 and would truncate to a beat of
		// 39999.
		const auto pattern = static_cast< size_t >(static_cast< float >(beat) * 19.1F);
		const auto total = 5 * pattern;

		Wave< int16_t > mono;
		EXPECT_TRUE(mono.initialize(total, 1, f));

		const float frequencies[] = {523.25F, 783.99F, 739.99F, 783.99F, 880.0F, 329.63F, 659.25F, 587.33F};

		for ( size_t repetition = 0; repetition < 5; ++repetition )
		{
			for ( size_t note = 0; note < 47; ++note )
			{
				// At 48 kHz, notes start about 16296 frames apart and the longest lasts about
				// 14000, so no note overwrites its neighbour.
				const auto start = static_cast< size_t >(static_cast< double >(note) * 18.74 / 46.0 * static_cast< double >(beat)) + repetition * pattern;
				const auto length = std::min(static_cast< size_t >((note % 2 == 0 ? 0.29 : 0.35) * static_cast< double >(beat)), total - start);
				Synthesizer synthesizer{mono, start, length};
				EXPECT_TRUE(synthesizer.sineWave(frequencies[note % 8] / 2.0F, 0.55F));
				EXPECT_TRUE(synthesizer.applyADSR(0.01F, 0.03F, 0.6F, 0.01F));
				EXPECT_TRUE(synthesizer.applyFadeIn(0.005F));
				EXPECT_TRUE(synthesizer.applyFadeOut(0.005F));
			}
		}

		const auto seam = static_cast< size_t >(static_cast< float >(f) * 0.03F);
		// Five repetitions meet at four seams. Starting at 1 also keeps k * pattern - seam from
		// going below zero, which would wrap in a size_t.
		for ( size_t k = 1; k <= 4; ++k )
		{
			EXPECT_TRUE((Synthesizer{mono, k * pattern - seam, seam}.applyFadeOut(0.03F)));
			EXPECT_TRUE((Synthesizer{mono, k * pattern, seam}.applyFadeIn(0.03F)));
		}

		Synthesizer whole{mono};
		// The effects follow the seam fades, so their tails carry across the joins. Normalizing
		// comes last because both effects change the peak.
		EXPECT_TRUE(whole.applyChorus(0.35F, 4.5F, 0.22F));
		EXPECT_TRUE(whole.applyReverb(0.55F, 0.35F, 0.3F));
		EXPECT_TRUE(whole.normalize());

		std::vector< int16_t > stereo(total * 2);
		for ( size_t frame = 0; frame < total; ++frame )
		{
			stereo[2 * frame] = mono.data()[frame];
			stereo[2 * frame + 1] = mono.data()[frame];
		}

		Wave< int16_t > music;
		EXPECT_TRUE(music.initialize(std::move(stereo), 2, f));
		return music;
	}
}

TEST(SynthesizerTest, GeneratedSoundsHaveTheirExactLengthsAtFullScale)
{
	struct Case
	{
		const char * name;
		std::function< Wave< int16_t > (uint32_t) > make;
		size_t frames;
		uint8_t channels;
	};

	const Case cases[] = {
		{"builtin.info", builtinInfo, 19200, 1},
		{"builtin.error", builtinError, 12000, 1},
		{"builtin.warning", builtinWarning, 10400, 1},
		{"builtin.success", builtinSuccess, 18000, 1},
		{"default sound", defaultSound, 12000, 1},
		{"default music", defaultMusic, 3820000, 2},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);
		// Opened before the sound is made, so a message logged by a step of the recipe fails the
		// size check below.
		CapturedLog log;
		const auto wave = testCase.make(Rate);

		EXPECT_EQ(wave.frameCount(), testCase.frames);
		EXPECT_EQ(wave.channelCount(), testCase.channels);
		EXPECT_EQ(wave.frequency(), Rate);
		EXPECT_TRUE(isNormalized(wave));
		EXPECT_EQ(log.size(), 0U);
	}

	/* The silences between the tones stay silent. */
	const auto warning = builtinWarning(Rate);
	// Normalizing multiplies, so zeros stay zero and an exact comparison works.
	EXPECT_EQ(peak(warning, Rate / 12, Rate / 12 + Rate / 20), 0.0F);
	const auto chirps = defaultSound(Rate);
	EXPECT_EQ(peak(chirps, 4800, 7200), 0.0F);
	EXPECT_GT(peak(chirps, 0, 4800), 0.5F);
	EXPECT_GT(peak(chirps, 7200, 12000), 0.5F);
}
