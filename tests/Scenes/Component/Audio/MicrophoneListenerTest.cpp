#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include <AL/al.h>

#include "Audio/AudioTesting.hpp"
#include "Scenes/AVConsole/AudioDevices.hpp"
#include "Scenes/Component/Audio/SoundEmitterTesting.hpp"
#include "Scenes/Component/Microphone.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/AVConsole/Manager.hpp"
#include "Scenes/Scene.hpp"
#include "Support/TraceCapture.hpp"

/* The scene's speaker (the OpenAL listener behind its audio-video console) and the microphone that moves it, over the
 * audio service on OpenAL Soft's wave writer. */

namespace Ovl::Scenes::Component
{
	namespace
	{
		using namespace Tests::AudioTesting;
		using namespace Tests::SoundEmitterTesting;
		using Base::Severity;
		using Base::Math::TransformSpace;
		using Tests::TraceCapture;
		using Listener = std::array< float, 12 >;

		class MicrophoneListenerTest : public SoundEmitterFixture
		{
			protected:

				/* A node of the scene's root carrying the primary microphone, routed to the scene's speaker. */
				void
				routeMicrophone ()
				{
					m_ear = m_scene->root()->createChild("EarNode", Frame{}, 0);
					m_microphone = m_ear->componentBuilder< Microphone >("Ear").asPrimaryDevice().build();
					ASSERT_NE(m_microphone, nullptr);
					ASSERT_TRUE(m_scene->AVConsoleManager().enableAudioRoute());
				}

				[[nodiscard]]
				Listener
				listener () const
				{
					Listener properties{};
					m_manager->listenerProperties(properties);

					return properties;
				}

				std::shared_ptr< Node > m_ear;
				std::shared_ptr< Microphone > m_microphone;
		};

		void
		expectListener (const Listener & actual, const Listener & expected)
		{
			for ( size_t index = 0; index < actual.size(); ++index )
			{
				EXPECT_NEAR(actual[index], expected[index], 1.0e-5F) << "float " << index;
			}
		}

		/* The enable's audio route makes a speaker named "DefaultSpeaker" the primary output and links the microphone to
		 * it; the listener then takes the microphone's place, its facing ("at" forward, "up" upward) and its entity's
		 * velocity, at the link and at each move. */
		TEST_F(MicrophoneListenerTest, TheSpeakerTakesTheMicrophoneFrameAndVelocity)
		{
			m_manager->setListenerProperties({9.0F, 9.0F, 9.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 9.0F, 9.0F, 9.0F});
			this->routeMicrophone();
			ASSERT_FALSE(this->HasFatalFailure());

			const auto speakerId = m_scene->AVConsoleManager().primaryOutputAudioDeviceId();
			EXPECT_EQ(speakerId.rfind("DefaultSpeaker_", 0), 0U) << speakerId;
			EXPECT_NE(m_microphone->getConnexionState().find(speakerId), std::string::npos) << m_microphone->getConnexionState();
			expectListener(this->listener(), {0.0F, 0.0F, 0.0F, 0.0F, 0.0F, -1.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F});

			m_ear->setLinearVelocity({4.0F, 5.0F, 6.0F});
			m_ear->setPosition({1.0F, 2.0F, 3.0F}, TransformSpace::World);
			expectListener(this->listener(), {1.0F, 2.0F, 3.0F, 0.0F, 0.0F, -1.0F, 0.0F, 1.0F, 0.0F, 4.0F, 5.0F, 6.0F});

			/* A quarter turn to the left (counter-clockwise seen from above): the ear faces −X. */
			m_ear->yaw(std::numbers::pi_v< float > / 2.0F, TransformSpace::Local);
			expectListener(this->listener(), {1.0F, 2.0F, 3.0F, -1.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 4.0F, 5.0F, 6.0F});

			/* A second call finds the route in place. */
			EXPECT_TRUE(m_scene->AVConsoleManager().enableAudioRoute());
			EXPECT_EQ(m_scene->AVConsoleManager().primaryOutputAudioDeviceId(), speakerId);
		}

		/* A looping source at +X is heard on the right; once the microphone turned half a turn, on the left: OpenAL's own
		 * file, cut in blocks of 10 ms, holds right-sided blocks, then left-sided ones. */
		TEST_F(MicrophoneListenerTest, ASourceOnTheRightIsHeardLeftOnceTheMicrophoneTurnedAround)
		{
			this->routeMicrophone();
			ASSERT_FALSE(this->HasFatalFailure());

			const auto sound = this->sound(LongSound);
			const auto loopFrames = sound->localData().frameCount();
			auto source = m_manager->requestSource();
			ASSERT_TRUE(source);
			source->setPosition(1.0F, 0.0F, 0.0F);
			ASSERT_TRUE(source->play(sound, Audio::PlayMode::Loop));

			ASSERT_TRUE(waitForMixedFrames(*source, 14400, loopFrames));
			m_ear->yaw(std::numbers::pi_v< float >, TransformSpace::Local);
			ASSERT_TRUE(waitForMixedFrames(*source, 14400, loopFrames));
			source.reset();
			expectRightThenLeft(soundingSides(this->closeAndReadOutput()), 15);
		}

		/* Without a microphone the route cannot be made: an error, and false. */
		TEST_F(MicrophoneListenerTest, AnAudioRouteWithoutMicrophoneFails)
		{
			TraceCapture traces;

			EXPECT_FALSE(m_scene->AVConsoleManager().enableAudioRoute());
			EXPECT_EQ(traces.count(Severity::Error, "AVConsoleManager", "Unable to auto-connect primary audio devices !"), 1U);
		}

		/* The speaker starts at the origin facing −Z; a plain listener keeps the frame it is moved to and leaves OpenAL's
		 * listener alone. */
		TEST_F(MicrophoneListenerTest, APlainListenerOnlyKeepsItsFrame)
		{
			const auto speaker = std::make_shared< Audio::HardwareOutput >("Speaker", *m_manager);
			EXPECT_EQ(speaker->getWorldCoordinates().position(), (Vector3{}));
			EXPECT_EQ(speaker->getWorldCoordinates().upwardVector(), (Vector3{0.0F, 1.0F, 0.0F}));
			EXPECT_EQ(speaker->getWorldCoordinates().backwardVector(), (Vector3{0.0F, 0.0F, 1.0F}));

			const auto before = this->listener();
			const auto plain = std::make_shared< Audio::Listener >("Plain");
			const Frame moved{Vector3{5.0F, 6.0F, 7.0F}};
			plain->updateDeviceFromCoordinates(moved, {1.0F, 1.0F, 1.0F});

			EXPECT_EQ(plain->getWorldCoordinates().position(), moved.position());
			EXPECT_EQ(this->listener(), before);
		}
	}
}
