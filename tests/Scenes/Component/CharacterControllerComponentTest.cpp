#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Scenes/Component/CharacterController.hpp"
#include "Scenes/Scene.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/CharacterTestWorld.hpp"
#include "Support/EntityDoubles.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;

		constexpr float Cycle{1.0F / 60.0F};
		constexpr float Gravity{9.807F};
		const Vector3 Up{0.0F, 1.0F, 0.0F};

		/* What the observers heard, in order, with the landing speed of code 0. */
		class EventLog final : public Base::ObserverTrait
		{
			public:

				std::vector< int32_t > codes;
				std::vector< float > landingSpeeds;

			private:

				bool
				onNotification (const Base::ObservableTrait * /*observable*/, int32_t code, const Base::Any & data) override
				{
					codes.push_back(code);

					if ( const auto * speed = data.get< float >(); speed != nullptr )
					{
						landingSpeeds.push_back(*speed);
					}

					return true;
				}
		};

		/* A character of the default 1.8 m capsule on an entity, beside a wall whose face stands at x = 1. */
		class CharacterComponentTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_entity->linkComponent(m_character));
					m_world.addFloor();
					m_world.addBox({1.5F, 1.0F, 0.0F}, {0.5F, 1.0F, 5.0F});
					m_log.observe(m_character.get());
				}

				void
				step (int count, float gravity = Gravity)
				{
					for ( int index = 0; index < count; ++index )
					{
						m_position = m_character->step(m_world, m_position, Up, gravity, Cycle);
					}
				}

				Scene m_scene{Ovl::Tests::makeScene("CharacterScene")};
				std::shared_ptr< Tests::EntityDouble > m_entity{std::make_shared< Tests::EntityDouble >(m_scene, "Walker")};
				std::shared_ptr< CharacterController > m_character{std::make_shared< CharacterController >("Legs", *m_entity, Base::Math::Space3D::Capsule< float >{{0.0F, 0.4F, 0.0F}, {0.0F, 1.4F, 0.0F}, 0.4F})};
				Tests::CharacterTestWorld m_world;
				EventLog m_log;
				Vector3 m_position{0.0F, 0.04F, 0.0F};
		};

		TEST_F(CharacterComponentTest, EventsAreToldLeftGroundThenBlockedThenLanded)
		{
			/* Landed first (180 m/s² gives 3 m/s in one step), blocked by the wall next, then a jump leaves the ground. */
			step(1, 180.0F);
			ASSERT_TRUE(m_character->controller().landed());
			step(10);

			ASSERT_TRUE(m_character->controller().setWantedVelocity({3.0F, 0.0F, 0.0F}));
			bool blocked = false;

			for ( int cycle = 0; cycle < 60 && !blocked; ++cycle )
			{
				step(1);
				blocked = m_character->controller().blocked();
			}

			ASSERT_TRUE(blocked);
			ASSERT_TRUE(m_character->controller().setWantedVelocity({}));
			ASSERT_TRUE(m_character->controller().jump(5.0F));
			step(1);
			ASSERT_TRUE(m_character->controller().leftGround());

			EXPECT_TRUE(m_log.codes.empty()) << "nothing is told before the pass delivers";
			const int modifications = m_entity->contentModifications.load();

			m_character->notifyEvents();

			EXPECT_EQ(m_log.codes, (std::vector< int32_t >{CharacterController::LeftGround, CharacterController::Blocked, CharacterController::Landed}));
			ASSERT_EQ(m_log.landingSpeeds.size(), 1U);
			EXPECT_FLOAT_EQ(m_log.landingSpeeds.front(), 3.0F);
			/* Code 0 is a landing, not a content change of the component: the entity recomputes nothing. */
			EXPECT_EQ(m_entity->contentModifications.load(), modifications);

			/* Told once. */
			m_character->notifyEvents();
			EXPECT_EQ(m_log.codes.size(), 3U);
		}

		TEST_F(CharacterComponentTest, AQuietStepTellsNothing)
		{
			step(1, 180.0F);
			m_character->notifyEvents();
			ASSERT_EQ(m_log.codes, (std::vector< int32_t >{CharacterController::Landed}));

			step(5);
			m_character->notifyEvents();
			EXPECT_EQ(m_log.codes.size(), 1U);
			EXPECT_TRUE(m_character->isGrounded());
		}

		TEST_F(CharacterComponentTest, TheSupportKeyIsTheCreationNumberOfWhatItStandsOn)
		{
			/* Before any step it stands on nothing; the test world keys its boxes by index + 1 (the floor is box 0). */
			EXPECT_EQ(m_character->supportKey(), -1);

			step(1, 180.0F);

			EXPECT_EQ(m_character->controller().supportKey(), 1U);
			EXPECT_EQ(m_character->supportKey(), 0);
		}
	}
}
