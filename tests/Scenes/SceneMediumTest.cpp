#include <gtest/gtest.h>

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

		/* The enabled scene's speed of sound and Doppler factor are the ones heard, and enabling another scene gives that
		 * one's; values OpenAL would refuse leave the context as it is. */
		TEST_F(SceneMediumTest, TheEnabledScenesSpeedOfSoundAndDopplerFactorAreHeard)
		{
			ASSERT_FLOAT_EQ(m_manager->speedOfSound(), 343.3F);
			ASSERT_FLOAT_EQ(m_manager->dopplerFactor(), 1.0F);

			{
				Scene water{m_harness.renderer(), *m_manager, "Water", 100.0F};
				Physics::EnvironmentPhysicalProperties properties;
				properties.speedOfSound = 1481.0F;
				properties.audioDopplerFactor = 0.25F;
				water.setEnvironmentPhysicalProperties(properties);

				ASSERT_TRUE(this->enable(water));
				EXPECT_FLOAT_EQ(m_manager->speedOfSound(), 1481.0F);
				EXPECT_FLOAT_EQ(m_manager->dopplerFactor(), 0.25F);
				water.disable();
			}

			Scene air{m_harness.renderer(), *m_manager, "Air", 100.0F};
			ASSERT_TRUE(this->enable(air));
			EXPECT_FLOAT_EQ(m_manager->speedOfSound(), 343.3F);
			EXPECT_FLOAT_EQ(m_manager->dopplerFactor(), 1.0F);

			m_manager->setSpeedOfSound(0.0F);
			m_manager->setSpeedOfSound(std::numeric_limits< float >::quiet_NaN());
			m_manager->setDopplerFactor(-1.0F);
			EXPECT_FLOAT_EQ(m_manager->speedOfSound(), 343.3F);
			EXPECT_FLOAT_EQ(m_manager->dopplerFactor(), 1.0F);
			air.disable();
		}
	}
}
