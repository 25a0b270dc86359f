/*
 * Checks that the numeric setters of the audio effects accept both ends of their range and refuse
 * what lies beyond, without OpenAL recording an error. Each parameter is one row of a table: a
 * setter, a getter, two limits and the expected warning, which small factory templates turn into
 * callables on the base class. A templated check then takes one row, creates a new effect from it,
 * sets the two limits and goes on to the refused values. The order matters there: the upper limit
 * is set last, so it is the value a refused call has to leave in place.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Audio/AudioTesting.hpp"
#include "Audio/Effects/AutoWah.hpp"
#include "Audio/Effects/Chorus.hpp"
#include "Audio/Effects/Compressor.hpp"
#include "Audio/Effects/Distortion.hpp"
#include "Audio/Effects/EAXReverb.hpp"
#include "Audio/Effects/Echo.hpp"
#include "Audio/Effects/Equalizer.hpp"
#include "Audio/Effects/Flanger.hpp"
#include "Audio/Effects/FrequencyShifter.hpp"
#include "Audio/Effects/PitchShifter.hpp"
#include "Audio/Effects/Reverb.hpp"
#include "Audio/Effects/RingModulator.hpp"
#include "Audio/Effects/VocalMorpher.hpp"
#include "Audio/Utility.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Tests
{
	namespace
	{
		using Base::Severity;
		using Pan = Base::Math::Vector< 3, float >;
		using namespace AudioTesting;
		namespace Effects = Audio::Effects;

		/* One bounded parameter: a fresh effect of its class, its setter and getter, its bounds and the exact Warning
		 * a value outside them gives. */
		template< typename value_t >
		struct Bound
		{
			// Name the warning must be traced under. Rows of different classes can share a text,
			// such as "Density must be between 0 and 1." for EAXReverb and Reverb, so the text
			// alone would not tell them apart.
			const char * className;
			// Builds a new effect at each call: a row holds no OpenAL object itself, and no
			// parameter value passes from one row to the next.
			std::function< std::shared_ptr< Effects::Abstract > () > make;
			// Takes the base class, so that rows of different effects fit in one array. The effect
			// passed must come from the make of the same row, as the callable casts it down
			// without a check.
			std::function< void (Effects::Abstract &, value_t) > set;
			std::function< value_t (const Effects::Abstract &) > get;
			// Both limits belong to the accepted range. They are compared with == after a round
			// trip through setter and getter, so they must be the very values the setter lets
			// through.
			value_t lower;
			value_t upper;
			// Full text, numbers included: 0.0001F appears as "0.0001" and 3e-05F as "3e-05". Only
			// the pointer is kept, which suits the string literals passed by the tables.
			const char * warning;
		};

		// Turns two member function pointers into a row. effect_t is deduced from both, so pairing
		// a setter with the getter of another class does not compile. As noexcept is part of a
		// function's type since C++17, a setter or getter that is not noexcept does not match
		// these parameters either.
		template< typename effect_t, typename value_t >
		Bound< value_t >
		bound (void (effect_t::*setter)(value_t) noexcept, value_t (effect_t::*getter)() const noexcept, value_t lower, value_t upper, const char * warning)
		{
			// The lambdas capture the member pointers by value, because the parameters are gone by
			// the time the row is used. The downcasts hold because make creates exactly an
			// effect_t: a row for Echo casts back to Echo what it built as Echo.
			return {
				effect_t::ClassId,
				[] { return std::make_shared< effect_t >(); },
				[setter] (Effects::Abstract & effect, value_t value) { (static_cast< effect_t & >(effect).*setter)(value); },
				[getter] (const Effects::Abstract & effect) { return (static_cast< const effect_t & >(effect).*getter)(); },
				lower, upper, warning
			};
		}

		// Fixes the value type to float and leaves only effect_t to deduce, so a setter that takes
		// an int fails to compile here instead of being fed converted values.
		template< typename effect_t >
		Bound< float >
		floatBound (void (effect_t::*setter)(float) noexcept, float (effect_t::*getter)() const noexcept, float lower, float upper, const char * warning)
		{
			return bound< effect_t, float >(setter, getter, lower, upper, warning);
		}

		// Integer counterpart. Its rows need an array of their own, as Bound< int > and Bound<
		// float > are unrelated types.
		template< typename effect_t >
		Bound< int >
		intBound (void (effect_t::*setter)(int) noexcept, int (effect_t::*getter)() const noexcept, int lower, int upper, const char * warning)
		{
			return bound< effect_t, int >(setter, getter, lower, upper, warning);
		}

		/* Each bound is accepted and reads back from OpenAL; the next value outside, either way, warns and keeps the
		 * last value; OpenAL itself records no error, so its own ranges agree. */
		template< typename value_t >
		void
		checkBounds (const Bound< value_t > & row, const std::vector< value_t > & outside)
		{
			// Attached to each failure reported until this function returns; without it, a failure
			// would point at a line that all rows share.
			SCOPED_TRACE(row.warning);
			const auto effect = row.make();
			// A fatal assertion leaves only this function, so the caller's loop still goes on to
			// the next row.
			ASSERT_TRUE(effect->isCreated());
			// Drops the errors recorded up to here, creation included, so that the last check
			// speaks only of the setter and getter calls below.
			Audio::alFlushErrors();

			{
				// This capture covers the accepted values alone: one trace entry of whatever
				// severity fails the check that closes the block.
				TraceCapture capture;
				row.set(*effect, row.lower);
				EXPECT_EQ(row.get(*effect), row.lower);
				// The upper limit must come second, since the refused values below are expected to
				// leave it in place. For Echo's damping, 0 is set and read back, then 0.99, and
				// 0.99 is what each later read must give.
				row.set(*effect, row.upper);
				EXPECT_EQ(row.get(*effect), row.upper);
				EXPECT_TRUE(capture.entries().empty());
			}

			for ( const auto value : outside )
			{
				// A new capture for each value keeps the expected count at 1; a shared one would
				// add up over the loop.
				TraceCapture capture;
				row.set(*effect, value);

				EXPECT_EQ(capture.count(Severity::Warning, row.className, row.warning), 1U) << "value " << value;
				// With the line above, this says that the expected warning came once and that
				// nothing else was traced beside it.
				EXPECT_EQ(capture.entries().size(), 1U);
				// This also catches a stored NaN, which compares unequal to everything, the upper
				// limit included.
				EXPECT_EQ(row.get(*effect), row.upper);
			}

			// Covers both phases at once: OpenAL must have taken the two limits, and the refused
			// values must not have made it record an error.
			EXPECT_FALSE(Audio::alGetErrors("bounds", __FILE__, __LINE__));
		}

		// gtest builds a new fixture for each test, so each runs on its own loopback device. The
		// effects are local to the test bodies and are therefore gone before the fixture destroys
		// the device.
		class EffectBoundsTest : public testing::Test
		{
			protected:

				// A fatal failure in SetUp makes gtest skip the test body, so no effect is created
				// on a device that is not ready.
				void SetUp () override { ASSERT_TRUE(m_loopback.ready()); }

				LoopbackDevice m_loopback;
		};

		TEST_F(EffectBoundsTest, FloatSettersAcceptTheirBoundsAndRefuseWhatLiesOutsideOrIsNaN)
		{
			// The array takes its size from the list, so a new parameter needs just one more row.
			// The text has to be the one of that very class: EAXReverb spells "Room Roll-off
			// factor" where Reverb has "Room roll-off factor". Building the table creates no
			// effect, since a row only holds the function that makes one.
			const Bound< float > rows[]{
				floatBound(&Effects::AutoWah::setAttackTime, &Effects::AutoWah::attackTime, 0.0001F, 1.0F, "Attack time must be between 0.0001 and 1."),
				floatBound(&Effects::AutoWah::setReleaseTime, &Effects::AutoWah::releaseTime, 0.0001F, 1.0F, "Release time must be between 0.0001 and 1."),
				floatBound(&Effects::AutoWah::setResonance, &Effects::AutoWah::resonance, 2.0F, 1000.0F, "Resonance must be between 2 and 1000."),
				floatBound(&Effects::AutoWah::setPeakGain, &Effects::AutoWah::peakGain, 3e-05F, 31621.0F, "Peak gain must be between 3e-05 and 31621."),
				floatBound(&Effects::Chorus::setRate, &Effects::Chorus::rate, 0.0F, 10.0F, "Rate must be between 0 and 10."),
				floatBound(&Effects::Chorus::setDepth, &Effects::Chorus::depth, 0.0F, 1.0F, "Depth must be between 0 and 1."),
				floatBound(&Effects::Chorus::setFeedBack, &Effects::Chorus::feedBack, -1.0F, 1.0F, "Feedback must be between -1 and 1."),
				floatBound(&Effects::Chorus::setDelay, &Effects::Chorus::delay, 0.0F, 0.016F, "Delay must be between 0 and 0.016."),
				floatBound(&Effects::Distortion::setEdge, &Effects::Distortion::edge, 0.0F, 1.0F, "ShapeEdge must be between 0 and 1."),
				floatBound(&Effects::Distortion::setGain, &Effects::Distortion::gain, 0.01F, 1.0F, "Gain must be between 0.01 and 1."),
				floatBound(&Effects::Distortion::setLowPassCutOff, &Effects::Distortion::lowPassCutOff, 80.0F, 24000.0F, "Low-pass cut-off must be between 80 and 24000."),
				floatBound(&Effects::Distortion::setEQCenter, &Effects::Distortion::EQCenter, 80.0F, 24000.0F, "EQ center must be between 80 and 24000."),
				floatBound(&Effects::Distortion::setEQBandWidth, &Effects::Distortion::EQBandWidth, 80.0F, 24000.0F, "EQ bandwidth must be between 80 and 24000."),
				floatBound(&Effects::EAXReverb::setDensity, &Effects::EAXReverb::density, 0.0F, 1.0F, "Density must be between 0 and 1."),
				floatBound(&Effects::EAXReverb::setDiffusion, &Effects::EAXReverb::diffusion, 0.0F, 1.0F, "Diffusion must be between 0 and 1."),
				floatBound(&Effects::EAXReverb::setGain, &Effects::EAXReverb::gain, 0.0F, 1.0F, "Gain must be between 0 and 1."),
				floatBound(&Effects::EAXReverb::setGainHF, &Effects::EAXReverb::gainHF, 0.0F, 1.0F, "Gain HF must be between 0 and 1."),
				floatBound(&Effects::EAXReverb::setGainLF, &Effects::EAXReverb::gainLF, 0.0F, 1.0F, "Gain LF must be between 0 and 1."),
				floatBound(&Effects::EAXReverb::setDecayTime, &Effects::EAXReverb::decayTime, 0.1F, 20.0F, "Decay time must be between 0.1 and 20."),
				floatBound(&Effects::EAXReverb::setDecayHFRatio, &Effects::EAXReverb::decayHFRatio, 0.1F, 2.0F, "Decay HF ratio must be between 0.1 and 2."),
				floatBound(&Effects::EAXReverb::setDecayLFRatio, &Effects::EAXReverb::decayLFRatio, 0.1F, 2.0F, "Decay LF ratio must be between 0.1 and 2."),
				floatBound(&Effects::EAXReverb::setReflectionsGain, &Effects::EAXReverb::reflectionsGain, 0.0F, 3.16F, "Reflections gain must be between 0 and 3.16."),
				floatBound(&Effects::EAXReverb::setReflectionsDelay, &Effects::EAXReverb::reflectionsDelay, 0.0F, 0.3F, "Reflections delay must be between 0 and 0.3."),
				floatBound(&Effects::EAXReverb::setLateGain, &Effects::EAXReverb::lateGain, 0.0F, 10.0F, "Late reverb gain must be between 0 and 10."),
				floatBound(&Effects::EAXReverb::setLateDelay, &Effects::EAXReverb::lateDelay, 0.0F, 0.1F, "Late reverb delay must be between 0 and 0.1."),
				floatBound(&Effects::EAXReverb::setEchoTime, &Effects::EAXReverb::echoTime, 0.075F, 0.25F, "Echo time must be between 0.075 and 0.25."),
				floatBound(&Effects::EAXReverb::setEchoDepth, &Effects::EAXReverb::echoDepth, 0.0F, 1.0F, "Echo depth must be between 0 and 1."),
				floatBound(&Effects::EAXReverb::setModulationTime, &Effects::EAXReverb::modulationTime, 0.04F, 4.0F, "Modulation time must be between 0.04 and 4."),
				floatBound(&Effects::EAXReverb::setModulationDepth, &Effects::EAXReverb::modulationDepth, 0.0F, 1.0F, "Modulation depth must be between 0 and 1."),
				floatBound(&Effects::EAXReverb::setAirAbsorptionGainHF, &Effects::EAXReverb::airAbsorptionGainHF, 0.892F, 1.0F, "Air absorption gain HF must be between 0.892 and 1."),
				floatBound(&Effects::EAXReverb::setHFReference, &Effects::EAXReverb::HFReference, 1000.0F, 20000.0F, "HF reference must be between 1000 and 20000."),
				floatBound(&Effects::EAXReverb::setLFReference, &Effects::EAXReverb::LFReference, 20.0F, 1000.0F, "LF reference must be between 20 and 1000."),
				floatBound(&Effects::EAXReverb::setRoomRollOffFactor, &Effects::EAXReverb::roomRollOffFactor, 0.0F, 10.0F, "Room Roll-off factor must be between 0 and 10."),
				floatBound(&Effects::Echo::setDelay, &Effects::Echo::delay, 0.0F, 0.207F, "Delay must be between 0 and 0.207."),
				floatBound(&Effects::Echo::setLRDelay, &Effects::Echo::LRDelay, 0.0F, 0.404F, "LR Delay must be between 0 and 0.404."),
				floatBound(&Effects::Echo::setDamping, &Effects::Echo::damping, 0.0F, 0.99F, "Damping must be between 0 and 0.99."),
				floatBound(&Effects::Echo::setFeedBack, &Effects::Echo::feedBack, 0.0F, 1.0F, "Feedback must be between 0 and 1."),
				floatBound(&Effects::Echo::setSpread, &Effects::Echo::spread, -1.0F, 1.0F, "Spread must be between -1 and 1."),
				floatBound(&Effects::Equalizer::setLowGain, &Effects::Equalizer::lowGain, 0.126F, 7.943F, "Low gain must be between 0.126 and 7.943."),
				floatBound(&Effects::Equalizer::setLowCutOff, &Effects::Equalizer::lowCutOff, 50.0F, 800.0F, "Low cut-off must be between 50 and 800."),
				floatBound(&Effects::Equalizer::setMid1Gain, &Effects::Equalizer::mid1Gain, 0.126F, 7.943F, "Mid1 gain must be between 0.126 and 7.943."),
				floatBound(&Effects::Equalizer::setMid1Center, &Effects::Equalizer::mid1Center, 200.0F, 3000.0F, "Mid1 center must be between 200 and 3000."),
				floatBound(&Effects::Equalizer::setMid1Width, &Effects::Equalizer::mid1Width, 0.01F, 1.0F, "Mid1 width must be between 0.01 and 1."),
				floatBound(&Effects::Equalizer::setMid2Gain, &Effects::Equalizer::mid2Gain, 0.126F, 7.943F, "Mid2 gain must be between 0.126 and 7.943."),
				floatBound(&Effects::Equalizer::setMid2Center, &Effects::Equalizer::mid2Center, 1000.0F, 8000.0F, "Mid2 center must be between 1000 and 8000."),
				floatBound(&Effects::Equalizer::setMid2Width, &Effects::Equalizer::mid2Width, 0.01F, 1.0F, "Mid2 width must be between 0.01 and 1."),
				floatBound(&Effects::Equalizer::setHighGain, &Effects::Equalizer::highGain, 0.126F, 7.943F, "High gain must be between 0.126 and 7.943."),
				floatBound(&Effects::Equalizer::setHighCutOff, &Effects::Equalizer::highCutOff, 4000.0F, 16000.0F, "High cut-off must be between 4000 and 16000."),
				floatBound(&Effects::Flanger::setRate, &Effects::Flanger::rate, 0.0F, 10.0F, "Rate must be between 0 and 10."),
				floatBound(&Effects::Flanger::setDepth, &Effects::Flanger::depth, 0.0F, 1.0F, "Depth must be between 0 and 1."),
				floatBound(&Effects::Flanger::setFeedBack, &Effects::Flanger::feedBack, -1.0F, 1.0F, "Feedback must be between -1 and 1."),
				floatBound(&Effects::Flanger::setDelay, &Effects::Flanger::delay, 0.0F, 0.004F, "Delay must be between 0 and 0.004."),
				floatBound(&Effects::FrequencyShifter::setFrequency, &Effects::FrequencyShifter::frequency, 0.0F, 24000.0F, "Frequency must be between 0 and 24000."),
				floatBound(&Effects::Reverb::setDensity, &Effects::Reverb::density, 0.0F, 1.0F, "Density must be between 0 and 1."),
				floatBound(&Effects::Reverb::setDiffusion, &Effects::Reverb::diffusion, 0.0F, 1.0F, "Diffusion must be between 0 and 1."),
				floatBound(&Effects::Reverb::setGain, &Effects::Reverb::gain, 0.0F, 1.0F, "Gain must be between 0 and 1."),
				floatBound(&Effects::Reverb::setGainHF, &Effects::Reverb::gainHF, 0.0F, 1.0F, "Gain HF must be between 0 and 1."),
				floatBound(&Effects::Reverb::setDecayTime, &Effects::Reverb::decayTime, 0.1F, 20.0F, "Decay time must be between 0.1 and 20."),
				floatBound(&Effects::Reverb::setDecayHFRatio, &Effects::Reverb::decayHFRatio, 0.1F, 2.0F, "Decay HF ratio must be between 0.1 and 2."),
				floatBound(&Effects::Reverb::setReflectionsGain, &Effects::Reverb::reflectionsGain, 0.0F, 3.16F, "Reflections gain must be between 0 and 3.16."),
				floatBound(&Effects::Reverb::setReflectionsDelay, &Effects::Reverb::reflectionsDelay, 0.0F, 0.3F, "Reflections delay must be between 0 and 0.3."),
				floatBound(&Effects::Reverb::setLateGain, &Effects::Reverb::lateGain, 0.0F, 10.0F, "Late reverb gain must be between 0 and 10."),
				floatBound(&Effects::Reverb::setLateDelay, &Effects::Reverb::lateDelay, 0.0F, 0.1F, "Late reverb delay must be between 0 and 0.1."),
				floatBound(&Effects::Reverb::setAirAbsorptionGainHF, &Effects::Reverb::airAbsorptionGainHF, 0.892F, 1.0F, "Air absorption gain HF must be between 0.892 and 1."),
				floatBound(&Effects::Reverb::setRoomRollOffFactor, &Effects::Reverb::roomRollOffFactor, 0.0F, 10.0F, "Room roll-off factor must be between 0 and 10."),
				floatBound(&Effects::RingModulator::setFrequency, &Effects::RingModulator::frequency, 0.0F, 8000.0F, "Frequency must be between 0 and 8000."),
				floatBound(&Effects::RingModulator::setHighPassCutOff, &Effects::RingModulator::highPassCutOff, 0.0F, 24000.0F, "HighPass CutOff must be between 0 and 24000."),
			};

			for ( const auto & row : rows )
			{
				// nextafter gives the closest float on the far side of a limit, so even the
				// smallest overshoot must be refused: above 1 that is about 1.00000012, and below
				// 0 the smallest negative subnormal. NaN needs its own entry because both value <
				// lower and value > upper are false for it, so a check written that way would let
				// it through. The braced list becomes the vector, whose element type is already
				// known from the row.
				checkBounds(row, {std::nextafter(row.lower, -std::numeric_limits< float >::infinity()), std::nextafter(row.upper, std::numeric_limits< float >::infinity()), std::numeric_limits< float >::quiet_NaN()});
			}
		}

		TEST_F(EffectBoundsTest, IntSettersAcceptTheirBoundsAndRefuseTheNextValueOutside)
		{
			// Negative and positive limits are symmetric in these rows, but each is still tested
			// by itself, as a check on one side says nothing about the other.
			const Bound< int > rows[]{
				intBound(&Effects::Chorus::setPhase, &Effects::Chorus::phase, -180, 180, "Phase must be between -180 and 180."),
				intBound(&Effects::Flanger::setPhase, &Effects::Flanger::phase, -180, 180, "Phase must be between -180 and 180."),
				intBound(&Effects::PitchShifter::setShifterCoarseTune, &Effects::PitchShifter::shifterCoarseTune, -12, 12, "Coarse tune must be between -12 and 12."),
				intBound(&Effects::PitchShifter::setShifterFineTune, &Effects::PitchShifter::shifterFineTune, -50, 50, "Fine tune must be between -50 and 50."),
			};

			for ( const auto & row : rows )
			{
				// For integers the next value outside is one step away: a phase of -180 to 180 is
				// tried with -181 and 181. There is no NaN to try.
				checkBounds(row, {row.lower - 1, row.upper + 1});
			}
		}
	}
}
