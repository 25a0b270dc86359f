#include <gtest/gtest.h>

#include <AL/al.h>

#include <limits>
#include <memory>

#include "Audio/AudioServiceTesting.hpp"
#include "Audio/Manager.hpp"
#include "Input/Manager.hpp"
#include "Physics/EnvironmentPhysicalProperties.hpp"
#include "Scenes/Scene.hpp"
#include "Support/RendererTesting.hpp"

/* The medium an enabled scene gives the audio service: a scene over a started window-less renderer (lavapipe) and the
 * audio service on OpenAL Soft's wave writer. */

namespace Ovl::Scenes
{
	namespace
	{
		class SceneMediumTest : public Tests::AudioTesting::AudioServiceTest
		{
			protected:

				void
				SetUp () override
				{
					AudioServiceTest::SetUp();
					ASSERT_FALSE(this->HasFatalFailure());
					ASSERT_TRUE(m_manager->initialize());
					ASSERT_TRUE(m_harness.start());
					m_input = std::make_unique< Input::Manager >(m_harness.platform().primaryServices(), m_harness.platform().window());
				}

				void
				TearDown () override
				{
					m_input.reset();
					AudioServiceTest::TearDown();
				}

				[[nodiscard]]
				bool
				enable (Scene & scene)
				{
					return scene.enable(*m_input, m_harness.platform().settings());
				}

				Tests::RendererHarness m_harness{{"--window-less"}};
				std::unique_ptr< Input::Manager > m_input;
		};

		/* The enabled scene's speed of sound, Doppler factor and distance model are the ones heard (read from OpenAL
		 * itself), and enabling another scene gives that one's; values OpenAL would refuse leave the context as it is. */
		TEST_F(SceneMediumTest, TheEnabledScenesSpeedOfSoundDopplerFactorAndDistanceModelAreHeard)
		{
			ASSERT_FLOAT_EQ(::alGetFloat(AL_SPEED_OF_SOUND), 343.3F);
			ASSERT_FLOAT_EQ(::alGetFloat(AL_DOPPLER_FACTOR), 1.0F);
			/* OpenAL's own default, which neither scene below asks for. */
			ASSERT_EQ(::alGetInteger(AL_DISTANCE_MODEL), AL_INVERSE_DISTANCE_CLAMPED);

			{
				Scene water{m_harness.renderer(), *m_manager, "Water", 100.0F};
				Physics::EnvironmentPhysicalProperties properties;
				properties.speedOfSound = 1481.0F;
				properties.audioDopplerFactor = 0.25F;
				properties.audioDistanceModel = Audio::DistanceModel::LinearClamped;
				water.setEnvironmentPhysicalProperties(properties);

				ASSERT_TRUE(this->enable(water));
				EXPECT_FLOAT_EQ(::alGetFloat(AL_SPEED_OF_SOUND), 1481.0F);
				EXPECT_FLOAT_EQ(::alGetFloat(AL_DOPPLER_FACTOR), 0.25F);
				EXPECT_EQ(::alGetInteger(AL_DISTANCE_MODEL), AL_LINEAR_DISTANCE_CLAMPED);
				water.disable();
			}

			/* A scene's defaults: the exponent model. */
			Scene air{m_harness.renderer(), *m_manager, "Air", 100.0F};
			ASSERT_TRUE(this->enable(air));
			EXPECT_FLOAT_EQ(::alGetFloat(AL_SPEED_OF_SOUND), 343.3F);
			EXPECT_FLOAT_EQ(::alGetFloat(AL_DOPPLER_FACTOR), 1.0F);
			EXPECT_EQ(::alGetInteger(AL_DISTANCE_MODEL), AL_EXPONENT_DISTANCE);
			EXPECT_EQ(m_manager->distanceModel(), Audio::DistanceModel::Exponent);

			m_manager->setSpeedOfSound(0.0F);
			m_manager->setSpeedOfSound(std::numeric_limits< float >::quiet_NaN());
			m_manager->setDopplerFactor(-1.0F);
			EXPECT_FLOAT_EQ(m_manager->speedOfSound(), 343.3F);
			EXPECT_FLOAT_EQ(m_manager->dopplerFactor(), 1.0F);
			air.disable();
		}
	}
}
