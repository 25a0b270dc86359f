/*
 * Checks the audio source by listening to it: a loopback device renders on request what OpenAL
 * mixes, and the tests measure level, pitch and duration in the returned samples. Prepared buffers
 * wrapped in a small playable stand in for real sounds, either as one static buffer or as a
 * stream. Since time advances by rendered frames, the results do not hang on the wall clock. The
 * fixture switches a shared audio flag on for each test and off afterwards, and two tests cover
 * playback without audio.
 */
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AudioTesting.hpp"
#include "Audio/Buffer.hpp"
#include "Audio/Effects/Reverb.hpp"
#include "Audio/Filters/LowPass.hpp"
#include "Audio/Source.hpp"
#include "Audio/Utility.hpp"
#include "Base/WaveFactory/WaveTesting.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Tests
{
	namespace
	{
		using Base::Severity;
		using namespace AudioTesting;
		using Audio::PlayMode;

		/* A playable of prepared buffers: one static buffer, or a stream of several; a missing entry is a buffer not
		 * filled yet. */
		class PlayableDouble final : public Audio::PlayableInterface
		{
			public:

				PlayableDouble (std::vector< std::shared_ptr< Audio::Buffer > > buffers, bool streamed) : m_buffers{std::move(buffers)}, m_streamed{streamed} {}

				// Zero marks a static sound, whose one buffer is at index 0; otherwise this is the
				// number of buffers to queue.
				size_t streamable () const noexcept override { return m_streamed ? m_buffers.size() : 0; }

				// An index past the end gives null, just like an entry not filled yet.
				std::shared_ptr< Audio::Buffer > buffer (size_t index) const noexcept override { return index < m_buffers.size() ? m_buffers[index] : nullptr; }

				void releaseBuffers () noexcept override { m_buffers.clear(); }

			private:

				std::vector< std::shared_ptr< Audio::Buffer > > m_buffers;
				bool m_streamed;
		};

		std::shared_ptr< Audio::Buffer >
		filledBuffer (const Wave< int16_t > & wave)
		{
			auto buffer = std::make_shared< Audio::Buffer >();
			// EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and
			// do not compile in a function that returns one.
			EXPECT_TRUE(buffer->feedData(wave));

			return buffer;
		}

		std::shared_ptr< PlayableDouble >
		sound (const Wave< int16_t > & wave)
		{
			return std::make_shared< PlayableDouble >(std::vector{filledBuffer(wave)}, false);
		}

		/* A mono wave holding one level, whose every frame sounds (a sine has silent zero crossings). */
		Wave< int16_t >
		level (double seconds)
		{
			Wave< int16_t > wave;
			// At 48 kHz, 0.1 s gives 4800 samples of value 8000, so counting the frames that are
			// not zero measures how long the sound played.
			EXPECT_TRUE(wave.initialize(std::vector< int16_t >(static_cast< size_t >(seconds * Frequency), 8000), 1, Frequency));

			return wave;
		}

		/* The frames where either channel sounds. */
		size_t
		soundingFrames (const Wave< int16_t > & output)
		{
			size_t count = 0;

			for ( size_t frame = 0; frame < output.frameCount(); ++frame )
			{
				count += output.data()[frame * 2] != 0 || output.data()[frame * 2 + 1] != 0 ? 1 : 0;
			}

			return count;
		}

		// Frames rendered at the start of a tone and left out of the measurements, so that the
		// onset does not weigh on them.
		constexpr size_t Settle{1024};

		class SourceTest : public testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_loopback.ready());
					AudioLayerAccess::setAudioEnabled(true);
					// Drops errors left from earlier calls, so that the checks with alGetErrors()
					// report those of the test itself.
					Audio::alFlushErrors();
				}

				// The flag outlives the fixture. A test below runs without the fixture and begins
				// by asserting that no audio system is available.
				void TearDown () override { AudioLayerAccess::setAudioEnabled(false); }

				/** @brief Plays a looping 1 kHz sine on the source and gives what the device mixed after it settled. */
				[[nodiscard]]
				Wave< int16_t >
				playTone (Audio::Source & source, size_t frames = 8192)
				{
					// Looping is needed because the tone lasts 0.1 s, or 4800 frames, while the
					// default render takes 1024 + 8192 = 9216.
					EXPECT_TRUE(source.play(m_tone, PlayMode::Loop));
					auto output = m_loopback.render(Settle + frames);
					source.stop();

					return output;
				}

				// Declared before the tone so that the device is there when the tone's buffer is
				// filled, and is closed after that buffer is released.
				LoopbackDevice m_loopback;
				std::shared_ptr< PlayableDouble > m_tone{sound(sine(1000.0, 0.1))};
		};

		TEST_F(SourceTest, ASourceToTheRightIsHeardOnTheRightMirroredOnTheLeft)
		{
			Audio::Source right;
			right.setPosition(5.0F, 0.0F, -1.0F);
			const auto toRight = this->playTone(right);

			Audio::Source left;
			left.setPosition(-5.0F, 0.0F, -1.0F);
			const auto toLeft = this->playTone(left);

			const double rightOnRight = rms(toRight, Settle, toRight.frameCount(), 1);
			const double rightOnLeft = rms(toRight, Settle, toRight.frameCount(), 0);
			const double leftOnLeft = rms(toLeft, Settle, toLeft.frameCount(), 0);

			// The floor of 1e-9 avoids a division by zero when the far channel is fully silent. 40
			// dB means an amplitude ratio of 100.
			EXPECT_GT(decibels(rightOnRight / std::max(rightOnLeft, 1e-9)), 40.0);
			EXPECT_NEAR(leftOnLeft / rightOnRight, 1.0, 0.01);
		}

		TEST_F(SourceTest, GainScalesTheLevelAndMutingRestoresIt)
		{
			Audio::Source source;
			// Relative to the listener and still at the origin, the source has no distance
			// attenuation, so its gain alone sets the level.
			source.setRelativeState(true);
			const double full = rms(this->playTone(source), Settle, Settle + 8192, 0);

			source.setGain(0.25F);
			const double quarter = rms(this->playTone(source), Settle, Settle + 8192, 0);
			EXPECT_NEAR(quarter / full, 0.25, 0.25 * 0.02);

			/* A second mute keeps the gain the first one saved. */
			source.setMuteState(true);
			source.setMuteState(true);
			EXPECT_EQ(rms(this->playTone(source), Settle, Settle + 8192, 0), 0.0);
			source.setMuteState(false);
			EXPECT_FLOAT_EQ(source.getFloatValue(AL_GAIN, -1.0F), 0.25F);

			TraceCapture capture;
			source.setGain(-1.0F);
			EXPECT_EQ(capture.count(Severity::Warning, "AudioSource", "Gain must zero or positive !"), 1U);
			// A negative gain is not just ignored: the gain drops to 0 instead of keeping the 0.25
			// set before.
			EXPECT_EQ(source.getFloatValue(AL_GAIN, -1.0F), 0.0F);
		}

		TEST_F(SourceTest, PitchTwoPlaysABurstInHalfTheTime)
		{
			const auto burst = sound(level(0.1));
			Audio::Source source;
			source.setRelativeState(true);

			ASSERT_TRUE(source.play(burst, PlayMode::Once));
			// 9600 frames are twice the length of the burst, so it has ended before the second
			// play.
			const auto normal = soundingFrames(m_loopback.render(9600));

			source.setPitch(2.0F);
			ASSERT_TRUE(source.play(burst, PlayMode::Once));
			const auto fast = soundingFrames(m_loopback.render(9600));

			// 0.1 s is 4800 frames at normal speed and 2400 at pitch 2; the margin of 48 frames is
			// 1 ms.
			EXPECT_NEAR(static_cast< double >(normal), 4800.0, 48.0);
			EXPECT_NEAR(static_cast< double >(fast), 2400.0, 48.0);
		}

		/* 1 kHz closing at a tenth of the speed of sound reaches the listener at 1000 × 343.3 / (343.3 − 34.33) Hz. */
		TEST_F(SourceTest, ASourceClosingInIsHeardHigherByTheDopplerShift)
		{
			::alSpeedOfSound(343.3F);
			::alDopplerFactor(1.0F);
			Audio::Source source;
			source.setPosition(0.0F, 0.0F, -10.0F);
			// The source is ahead on the negative Z axis, so a positive Z velocity points at the
			// listener. OpenAL does not move a source by its velocity, so the distance and the
			// shift stay constant during the render.
			source.setVelocity(0.0F, 0.0F, 34.33F);

			const auto output = this->playTone(source, 16384);
			// The longer window narrows a bin to 48000 / 16384, about 2.9 Hz, which the 5 Hz
			// tolerance below needs.
			const double heard = WaveTesting::dominantFrequency(output, Settle, 16384);

			EXPECT_NEAR(heard, 1111.1, 5.0);
		}

		TEST_F(SourceTest, SettersClampOrRefuseOutOfRangeValues)
		{
			Audio::Source source;

			source.setPitch(0.1F);
			EXPECT_EQ(source.getFloatValue(AL_PITCH, 0.0F), 0.5F);
			source.setPitch(5.0F);
			EXPECT_EQ(source.getFloatValue(AL_PITCH, 0.0F), 2.0F);

			EXPECT_EQ(source.setRandomPitch(1.0F, 1.0F), 1.0F);
			// Both bounds clamp to 2, which leaves one possible result.
			EXPECT_EQ(source.setRandomPitch(3.0F, 4.0F), 2.0F);

			/* Each bound is brought into the pitch range, then they are taken in either order. */
			struct Draw
			{
				float minimum, maximum, low, high;
			};

			// The first pair is given in reverse order, the second is clamped at both ends to 0.5
			// and 2, and the third is clamped from 4 to 2 and then reversed, giving 1 to 2.
			for ( const Draw test : {Draw{1.5F, 0.8F, 0.8F, 1.5F}, Draw{0.1F, 5.0F, 0.5F, 2.0F}, Draw{4.0F, 1.0F, 1.0F, 2.0F}} )
			{
				// The pitch is random, so several draws are made to give a value outside the
				// bounds a chance to show.
				for ( int draw = 0; draw < 20; ++draw )
				{
					const float pitch = source.setRandomPitch(test.minimum, test.maximum);
					EXPECT_GE(pitch, test.low) << test.minimum << ", " << test.maximum;
					EXPECT_LE(pitch, test.high) << test.minimum << ", " << test.maximum;
					EXPECT_EQ(source.getFloatValue(AL_PITCH, 0.0F), pitch);
				}
			}

			source.setAirAbsorption(25);
			EXPECT_EQ(source.airAbsorption(), 10);
			source.setAirAbsorption(-3);
			EXPECT_EQ(source.airAbsorption(), 0);

			// Angles are held to 0 to 360 and gains to 0 to 1, so the four arguments become 360,
			// 0, 1 and 0.
			source.setCone(400.0F, -10.0F, 2.0F, -1.0F);
			EXPECT_EQ(source.getFloatValue(AL_CONE_INNER_ANGLE, -1.0F), 360.0F);
			EXPECT_EQ(source.getFloatValue(AL_CONE_OUTER_ANGLE, -1.0F), 0.0F);
			EXPECT_EQ(source.getFloatValue(AL_CONE_OUTER_GAIN, -1.0F), 1.0F);
			EXPECT_EQ(source.getFloatValue(AL_CONE_OUTER_GAINHF, -1.0F), 0.0F);

			source.boundsGain(-1.0F, 3.0F);
			EXPECT_EQ(source.getFloatValue(AL_MIN_GAIN, -1.0F), 0.0F);
			EXPECT_EQ(source.getFloatValue(AL_MAX_GAIN, -1.0F), 1.0F);

			const std::pair< void (Audio::Source::*)(float) noexcept, const char * > refusals[]{
				{&Audio::Source::setReferenceDistance, "Reference distance must be zero or positive !"},
				{&Audio::Source::setRolloffFactor, "Rolloff factor must be zero or positive !"},
				{&Audio::Source::setMaxDistance, "Max distance must be zero or positive !"},
			};

			for ( const auto & [setter, warning] : refusals )
			{
				TraceCapture capture;
				(source.*setter)(-1.0F);
				EXPECT_EQ(capture.count(Severity::Warning, "AudioSource", warning), 1U);
			}

			// Still OpenAL's default of 1: these setters leave the old value in place when they
			// refuse, unlike setGain().
			EXPECT_EQ(source.getFloatValue(AL_REFERENCE_DISTANCE, -1.0F), 1.0F);
			EXPECT_FALSE(Audio::alGetErrors("setters", __FILE__, __LINE__));
		}

		TEST_F(SourceTest, AStreamWithABufferNotFilledYetQueuesNothing)
		{
			const auto chunk = sine(1000.0, 0.05);
			const auto stream = std::make_shared< PlayableDouble >(std::vector{filledBuffer(chunk), filledBuffer(chunk), std::shared_ptr< Audio::Buffer >{}}, true);
			Audio::Source source;
			TraceCapture capture;

			EXPECT_FALSE(source.play(stream, PlayMode::Once));

			EXPECT_EQ(capture.count(Severity::Warning, "AudioSource", "The playable interface has no buffer #2 yet, playback cancelled."), 1U);
			// The first two buffers were ready, but the gap at index 2 cancels the whole stream,
			// so neither of them stays queued.
			EXPECT_EQ(source.getIntValue(AL_BUFFERS_QUEUED, -1), 0);
		}

		TEST_F(SourceTest, ReplayingAPlayingStreamQueuesItAgainFromItsStart)
		{
			const auto chunk = level(0.05);
			const auto stream = std::make_shared< PlayableDouble >(std::vector{filledBuffer(chunk), filledBuffer(chunk), filledBuffer(chunk)}, true);
			Audio::Source source;

			ASSERT_TRUE(source.play(stream, PlayMode::Once));
			// Each buffer holds 0.05 s, or 2400 frames, so 3000 frames end the first one and stop
			// inside the second.
			static_cast< void >(m_loopback.render(3000));
			EXPECT_EQ(source.getIntValue(AL_BUFFERS_PROCESSED, -1), 1);

			ASSERT_TRUE(source.play(stream, PlayMode::Once));

			// Three and not six: the replay first removes what was still queued. The full 3 × 2400
			// = 7200 frames are then heard again.
			EXPECT_EQ(source.getIntValue(AL_BUFFERS_QUEUED, -1), 3);
			EXPECT_EQ(source.getIntValue(AL_BUFFERS_PROCESSED, -1), 0);
			EXPECT_EQ(source.getIntValue(AL_SOURCE_STATE, 0), AL_PLAYING);
			EXPECT_NEAR(static_cast< double >(soundingFrames(m_loopback.render(9600))), 7200.0, 48.0);
		}

		TEST_F(SourceTest, EffectSlotsStayBelowTheDeviceSends)
		{
			Audio::Source source;
			TraceCapture capture;

			// Valid indices run from 0 to one below the number of sends, so with 2 sends index 2
			// is already refused.
			EXPECT_FALSE(source.prepareEffectSlot(Audio::OpenAL::g_maxAuxiliarySends));
			EXPECT_EQ(capture.count(Severity::Warning, "AudioSource", "There is only max 2 effect slots per source !"), 1U);
			EXPECT_FALSE(source.prepareEffectSlot(-1));

			ASSERT_TRUE(source.addEffect(std::make_shared< Audio::Effects::Reverb >(), 1));
			// Preparing a slot that already exists succeeds, while slot 0 below was never made and
			// gives a warning.
			EXPECT_TRUE(source.prepareEffectSlot(1));

			source.disableEffectSlot(0);
			EXPECT_EQ(capture.count(Severity::Warning, "AudioSource", "There is no effect slot #0 with this source !"), 1U);

			/* A device without EFX sends refuses every index. */
			const auto sends = Audio::OpenAL::g_maxAuxiliarySends;
			Audio::OpenAL::g_maxAuxiliarySends = 0;
			Audio::Source plain;
			EXPECT_FALSE(plain.prepareEffectSlot(0));
			// This global is shared with the other tests, so the real value is put back before
			// going on. No ASSERT stands in between, as it could leave the test early.
			Audio::OpenAL::g_maxAuxiliarySends = sends;
			EXPECT_EQ(capture.count(Severity::Warning, "AudioSource", "There is only max 0 effect slots per source !"), 1U);
		}

		/* What a borrower changed is gone when the source comes back: it sounds like a new one. */
		TEST_F(SourceTest, ASourceResetToDefaultsPlaysLikeANewOne)
		{
			const auto burst = sound(sine(1000.0, 0.1));

			Audio::Source fresh;
			ASSERT_TRUE(fresh.play(burst, PlayMode::Once));
			const auto reference = m_loopback.render(28800);
			fresh.stop();

			Audio::Source used;
			used.setPitch(2.0F);
			used.setGain(0.1F);
			used.setPosition(40.0F, 0.0F, 0.0F);
			used.setRelativeState(true);
			used.setCone(10.0F, 20.0F, 0.0F, 0.0F);
			used.setDirection(1.0F, 0.0F, 0.0F);
			auto silence = std::make_shared< Audio::Filters::LowPass >();
			// A filter that lets nothing through: if it survived the reset, the replay would be
			// silent.
			silence->setGain(0.0F);
			ASSERT_TRUE(used.enableDirectFilter(silence));
			ASSERT_TRUE(used.addEffect(std::make_shared< Audio::Effects::Reverb >(), 0));
			// Looping is one more setting to undo. If it stayed, the replay would sound through
			// the whole render and not for 0.1 s.
			ASSERT_TRUE(used.play(burst, PlayMode::Loop));
			static_cast< void >(m_loopback.render(1000));

			used.resetToDefaults();

			EXPECT_EQ(used.playable(), nullptr);
			EXPECT_EQ(used.getIntValue(AL_SOURCE_STATE, 0), AL_STOPPED);
			/* The reverb slot the borrower added is gone with its tail. */
			static_cast< void >(m_loopback.render(96000));

			ASSERT_TRUE(used.play(burst, PlayMode::Once));
			const auto replayed = m_loopback.render(28800);

			// The level shows leftovers of gain, position, cone or filter, and the frame count
			// shows leftovers of pitch or looping.
			EXPECT_NEAR(rms(replayed, 0, 28800, 0) / rms(reference, 0, 28800, 0), 1.0, 0.01);
			EXPECT_EQ(soundingFrames(replayed), soundingFrames(reference));
			EXPECT_FALSE(Audio::alGetErrors("reset", __FILE__, __LINE__));
		}

		TEST(SourceWithoutAudioTest, IsACreatedPlaceholderThatNeverPlays)
		{
			// Without the fixture there is no device, and this makes sure that an earlier test did
			// not leave audio enabled.
			ASSERT_FALSE(Audio::Manager::isAudioSystemAvailable());
			TraceCapture capture;

			Audio::Source source;

			EXPECT_EQ(source.identifier(), Audio::AbstractObject::Placeholder);
			EXPECT_TRUE(source.isCreated());
			EXPECT_FALSE(source.play(std::make_shared< PlayableDouble >(std::vector< std::shared_ptr< Audio::Buffer > >{}, false), PlayMode::Once));
			EXPECT_EQ(source.position()[0], 0.0F);
			EXPECT_TRUE(capture.entries().empty());
		}

		TEST_F(SourceTest, PlaybackNeedsAudioEnabled)
		{
			Audio::Source source;
			// Switched off after the source was created, so it is play() itself that has to check
			// the flag. It refuses without a message, and the device, still running, renders
			// silence.
			AudioLayerAccess::setAudioEnabled(false);
			TraceCapture capture;

			EXPECT_FALSE(source.play(m_tone, PlayMode::Once));
			EXPECT_TRUE(capture.entries().empty());
			EXPECT_EQ(soundingFrames(m_loopback.render(2048)), 0U);
		}
	}
}
