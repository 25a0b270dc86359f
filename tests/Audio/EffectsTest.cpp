/*
 * Covers what range checks on single numbers do not: enumerations, pan vectors, resets, a refused
 * effect type, and effects used without EFX or without audio. Values go in through the setters and
 * are read back through the getters, while a trace capture shows what was reported meanwhile.
 * Tests that use the device share a fixture that starts them with no pending OpenAL error, so the
 * error check closing several of them covers only their own calls. The EFX flag is global, so the
 * test that clears it has to set it again.
 */
#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "Audio/AudioTesting.hpp"
#include "Audio/Effects/Chorus.hpp"
#include "Audio/Effects/Compressor.hpp"
#include "Audio/Effects/EAXReverb.hpp"
#include "Audio/Effects/Echo.hpp"
#include "Audio/Effects/FrequencyShifter.hpp"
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

		// Shared by the reflections pan and the late pan, so setting both to a bad vector gives
		// this text twice.
		constexpr auto PanWarning{"The pan must be a finite vector of length 1 at most."};

		class EffectsTest : public testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_loopback.ready());
					Audio::alFlushErrors();
				}

				LoopbackDevice m_loopback;
		};

		TEST_F(EffectsTest, EnumerationsMapUnknownValuesToTheFirstWaveFormOrDirection)
		{
			Effects::Chorus chorus;
			chorus.setWaveForm(Effects::Chorus::WaveForm::Sinusoid);
			EXPECT_EQ(chorus.waveForm(), Effects::Chorus::WaveForm::Sinusoid);
			chorus.setWaveForm(Effects::Chorus::WaveForm::Triangle);
			EXPECT_EQ(chorus.waveForm(), Effects::Chorus::WaveForm::Triangle);
			// 7 is no enumerator. Triangle was set just before, so reading Sinusoid shows a
			// fallback and not the old value kept, unlike numbers out of range, which leave the
			// last value.
			chorus.setWaveForm(static_cast< Effects::Chorus::WaveForm >(7));
			EXPECT_EQ(chorus.waveForm(), Effects::Chorus::WaveForm::Sinusoid);

			Effects::RingModulator ring;
			ring.setWaveForm(Effects::RingModulator::WaveForm::Square);
			EXPECT_EQ(ring.waveForm(), Effects::RingModulator::WaveForm::Square);
			ring.setWaveForm(static_cast< Effects::RingModulator::WaveForm >(9));
			EXPECT_EQ(ring.waveForm(), Effects::RingModulator::WaveForm::Sinusoid);

			Effects::FrequencyShifter shifter;
			shifter.setLeftDirection(Effects::FrequencyShifter::Direction::Off);
			shifter.setRightDirection(Effects::FrequencyShifter::Direction::Up);
			EXPECT_EQ(shifter.leftDirection(), Effects::FrequencyShifter::Direction::Off);
			EXPECT_EQ(shifter.rightDirection(), Effects::FrequencyShifter::Direction::Up);
			// The same proof with directions: the left one was Off, and an unknown 200 turns it
			// into Down.
			shifter.setLeftDirection(static_cast< Effects::FrequencyShifter::Direction >(200));
			EXPECT_EQ(shifter.leftDirection(), Effects::FrequencyShifter::Direction::Down);

			Effects::Compressor compressor;
			// Both states are written and read, since either one alone could be the value already
			// there.
			compressor.enable(false);
			EXPECT_FALSE(compressor.isEnabled());
			compressor.enable(true);
			EXPECT_TRUE(compressor.isEnabled());

			EXPECT_FALSE(Audio::alGetErrors("enumerations", __FILE__, __LINE__));
		}

		TEST_F(EffectsTest, PansOfLengthOneAtMostAreWrittenOthersRefused)
		{
			Effects::EAXReverb reverb;
			const Pan unit{0.0F, 1.0F, 0.0F};

			reverb.setReflectionsPan(unit);
			reverb.setLatePan({0.0F, 0.0F, -0.5F});
			EXPECT_EQ(reverb.reflectionsPan()[1], 1.0F);
			EXPECT_EQ(reverb.latePan()[2], -0.5F);

			// The first vector has components within 1 but a length of about 1.414, so a check of
			// each component would not be enough. The other two hold an infinity and a NaN.
			const Pan refused[]{
				{1.0F, 1.0F, 0.0F},
				{std::numeric_limits< float >::infinity(), 0.0F, 0.0F},
				{0.0F, std::numeric_limits< float >::quiet_NaN(), 0.0F},
			};

			for ( const auto & pan : refused )
			{
				TraceCapture capture;
				reverb.setReflectionsPan(pan);
				reverb.setLatePan(pan);

				EXPECT_EQ(capture.count(Severity::Warning, "EAXReverb", PanWarning), 2U);
				// The accepted pans from above must survive each refused pair.
				EXPECT_EQ(reverb.reflectionsPan()[1], 1.0F);
				EXPECT_EQ(reverb.latePan()[2], -0.5F);
			}

			EXPECT_FALSE(Audio::alGetErrors("pans", __FILE__, __LINE__));
		}

		TEST_F(EffectsTest, ResetWritesTheTableValuesAndLeavesTheUnlistedOnes)
		{
			Effects::Echo echo;
			// Each value differs from what the reset is expected to write, so that a reset doing
			// nothing would be noticed.
			echo.setDelay(0.2F);
			echo.setFeedBack(0.9F);
			echo.setSpread(0.5F);
			echo.resetProperties();
			EXPECT_FLOAT_EQ(echo.delay(), 0.1F);
			EXPECT_FLOAT_EQ(echo.spread(), -1.0F);
			// Feedback is not among the values that the reset writes, so 0.9 stays while delay
			// goes from 0.2 to 0.1 and spread from 0.5 to -1.
			EXPECT_FLOAT_EQ(echo.feedBack(), 0.9F);

			Effects::Chorus chorus;
			chorus.setWaveForm(Effects::Chorus::WaveForm::Sinusoid);
			chorus.setPhase(-45);
			chorus.resetProperties();
			EXPECT_EQ(chorus.waveForm(), Effects::Chorus::WaveForm::Triangle);
			EXPECT_EQ(chorus.phase(), 90);

			Effects::EAXReverb reverb;
			reverb.setReflectionsPan({0.6F, 0.0F, 0.0F});
			reverb.setLatePan({0.0F, 0.6F, 0.0F});
			reverb.setDecayHFLimit(false);
			reverb.setRoomRollOffFactor(3.0F);
			reverb.resetProperties();
			EXPECT_EQ(reverb.reflectionsPan()[0], 0.0F);
			EXPECT_EQ(reverb.latePan()[1], 0.0F);
			EXPECT_TRUE(reverb.decayHFLimit());
			EXPECT_EQ(reverb.roomRollOffFactor(), 0.0F);
			EXPECT_FLOAT_EQ(reverb.decayTime(), 1.49F);

			EXPECT_FALSE(Audio::alGetErrors("reset", __FILE__, __LINE__));
		}

		/* OpenAL Soft 1.19 has no vocal morpher: the type is refused, the name stays, and the effect stays null. */
		TEST_F(EffectsTest, AnEffectTypeOpenALRefusesIsReportedAndKeepsItsName)
		{
			// Placed before the effect because the constructor itself reports the refusal.
			TraceCapture capture;

			Effects::VocalMorpher morpher;

			EXPECT_EQ(capture.count(Severity::Error, "VocalMorpher", "Unable to generate OpenAL Vocal Morpher effect !"), 1U);
			EXPECT_TRUE(capture.anyContains("[alEffecti():"));
			EXPECT_NE(morpher.identifier(), 0U);

			// Starts at a value that is no effect type, so AL_EFFECT_NULL, which is 0, can only
			// come from the call.
			ALint type = -1;
			Audio::OpenAL::alGetEffecti(morpher.identifier(), AL_EFFECT_TYPE, &type);
			EXPECT_EQ(type, AL_EFFECT_NULL);
		}

		TEST_F(EffectsTest, WithoutEFXSettersAreSilentAndGettersNeutral)
		{
			Effects::Chorus chorus;
			Effects::EAXReverb reverb;
			Effects::FrequencyShifter shifter;
			Effects::VocalMorpher morpher;
			chorus.setWaveForm(Effects::Chorus::WaveForm::Sinusoid);
			shifter.setLeftDirection(Effects::FrequencyShifter::Direction::Up);
			// Creating the morpher leaves an OpenAL error behind, as its type is refused; without
			// this flush it would fail the last check.
			Audio::alFlushErrors();

			// The effects already exist at this point: only their use without EFX is tested, not
			// their creation.
			Audio::OpenAL::g_isEFXAvailable = false;
			TraceCapture capture;

			// The phase, the rate and the pan are all unacceptable and would warn with EFX on, so
			// an empty capture shows that the setters stop before their range checks.
			chorus.setPhase(1000);
			chorus.setRate(std::numeric_limits< float >::quiet_NaN());
			reverb.setLatePan({5.0F, 0.0F, 0.0F});
			reverb.resetProperties();

			EXPECT_TRUE(capture.entries().empty());
			EXPECT_FALSE(chorus.isCreated());
			EXPECT_EQ(chorus.phase(), 0);
			EXPECT_EQ(chorus.rate(), 0.0F);
			// A neutral answer, not the stored one: the chorus still holds Sinusoid, as the read
			// after the flag is set again shows.
			EXPECT_EQ(chorus.waveForm(), Effects::Chorus::WaveForm::Triangle);
			EXPECT_FALSE(reverb.decayHFLimit());
			EXPECT_EQ(reverb.latePan()[0], 0.0F);
			EXPECT_EQ(shifter.leftDirection(), Effects::FrequencyShifter::Direction::Down);
			EXPECT_EQ(morpher.phonemeB(), Effects::VocalMorpher::Phoneme::A);

			Audio::OpenAL::g_isEFXAvailable = true;
			EXPECT_EQ(chorus.waveForm(), Effects::Chorus::WaveForm::Sinusoid);
			EXPECT_FALSE(Audio::alGetErrors("without EFX", __FILE__, __LINE__));
		}

		// A plain TEST without the fixture, so no loopback device is opened. The first assertion
		// makes sure that no audio system is available from elsewhere.
		TEST(EffectsWithoutAudioTest, HaveNoNameAndSayNothing)
		{
			ASSERT_FALSE(Audio::Manager::isAudioSystemAvailable());
			TraceCapture capture;

			Effects::Reverb reverb;
			Effects::Echo echo;

			EXPECT_EQ(reverb.identifier(), 0U);
			EXPECT_FALSE(reverb.isCreated());
			EXPECT_EQ(echo.identifier(), 0U);
			EXPECT_TRUE(capture.entries().empty());
		}
	}
}
