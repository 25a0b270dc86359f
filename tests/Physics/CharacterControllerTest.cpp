/*
 * Steps a character controller through small worlds built from a floor and boxes, and checks the
 * position, the flags and the speeds after each step. The caller owns the position: every step
 * takes the last one and returns the next, so the loops must feed the result back in. Wanted
 * velocity, jump requests and flight are set beforehand and take effect in the following step.
 * Flags such as landed, left the ground and blocked describe the latest step, so tests that look
 * at a longer walk gather them as they go.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Physics/CharacterController.hpp"
#include "Support/CharacterTestWorld.hpp"

namespace Ovl::Physics
{
	namespace
	{
		using Vector3 = CharacterController::Vector3;
		using Tests::CharacterTestWorld;

		constexpr float Cycle{1.0F / 60.0F};
		constexpr float Gravity{9.807F};
		const Vector3 Up{0, 1, 0};

		/* A character standing on a world, grounded by a first step. */
		class CharacterControllerTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					// The floor has to be there before the first step, since the character is
					// grounded only once a step has found support.
					m_world.addFloor();
					this->settle({0, CharacterController::Skin, 0});
					/* A few more steps, to the resting height the skin and the snap agree on. */
					this->steps(10);
				}

				// Returns nothing because the ASSERT macros leave the function with a plain
				// return.
				void
				settle (const Vector3 & position)
				{
					m_position = m_character.step(m_world, position, Up, Gravity, Cycle);
					ASSERT_TRUE(m_character.isGrounded());
				}

				// Feeds each result into the next step and keeps it in the fixture, so successive
				// calls continue the same walk. Sixty steps make one second.
				Vector3
				steps (int count)
				{
					for ( int index = 0; index < count; ++index )
					{
						m_position = m_character.step(m_world, m_position, Up, Gravity, Cycle);
					}

					return m_position;
				}

				CharacterTestWorld m_world;
				CharacterController m_character;
				Vector3 m_position{};
		};

		TEST(CharacterControllerSettingsTest, InvalidSettingsAreRefused)
		{
			CharacterController character;

			// A capsule must be at least as tall as its two end caps: radius 0.5 needs a height of
			// 1.0. The exact limit, accepted below, leaves no straight part between them.
			EXPECT_FALSE(character.setSize(0.5F, 0.9F));
			EXPECT_FALSE(character.setSize(0.0F, 1.0F));
			EXPECT_FALSE(character.setSize(NAN, 1.0F));
			EXPECT_TRUE(character.setSize(0.5F, 1.0F));
			EXPECT_FALSE(character.setMaxSlope(90.0F));
			EXPECT_FALSE(character.setMaxSlope(-1.0F));
			EXPECT_TRUE(character.setMaxSlope(60.0F));
			// The slope limit can be read back as a cosine: cos 60° = 0.5. The 90° refused above
			// would give 0.
			EXPECT_NEAR(character.maxSlopeCosine(), 0.5F, 1e-6F);
			EXPECT_FALSE(character.jump(0.0F));
			EXPECT_FALSE(character.jump(INFINITY));
			// Minus zero is not below zero, so it counts as a valid step height of none.
			EXPECT_TRUE(character.setStepHeight(-0.0F));
			EXPECT_FALSE(character.setStepHeight(-0.1F));
			EXPECT_FALSE(character.setAirControl(1.5F));
			EXPECT_FALSE(character.setPushForce(NAN));
			EXPECT_FALSE(character.setWantedVelocity({0, INFINITY, 0}));
			// The two refused jumps must not leave a request waiting for the next step.
			EXPECT_FALSE(character.isJumpRequested());

			/* The capsule stands on the origin; the one the entity gives is read back the same. */
			const CharacterController fromCapsule{{{0, 0.4F, 0}, {0, 1.4F, 0}, 0.4F}};
			EXPECT_EQ(fromCapsule.localCapsule().start, (Vector3{0, 0.4F, 0}));
			EXPECT_EQ(fromCapsule.localCapsule().end, (Vector3{0, 1.4F, 0}));
			// The height includes both caps: a segment of 1.0 plus 2 × 0.4.
			EXPECT_FLOAT_EQ(fromCapsule.height(), 1.8F);
		}

		TEST_F(CharacterControllerTest, StandingStillStaysPut)
		{
			const Vector3 start = m_position;

			steps(30);

			// Compared exactly, without a tolerance: at rest, even a tiny drift per step would add
			// up over time. This is why the setup runs extra steps first.
			EXPECT_EQ(m_position, start);
			EXPECT_EQ(m_character.velocity(), Vector3{});
			EXPECT_FALSE(m_character.landed() || m_character.leftGround() || m_character.blocked());

			/* dt = 0 gives the position back. */
			EXPECT_EQ(m_character.step(m_world, {5, 5, 5}, Up, Gravity, 0.0F), (Vector3{5, 5, 5}));
			// Only Y is compared, because NaN is not equal to itself and a comparison of whole
			// vectors could not succeed with NaN in X.
			EXPECT_EQ(m_character.step(m_world, {NAN, 0, 0}, Up, Gravity, Cycle)[1], 0.0F);
		}

		TEST_F(CharacterControllerTest, AJumpTakesOffWithGravityAlreadyActing)
		{
			ASSERT_TRUE(m_character.jump(5.0F));
			const float before = m_position[1];

			steps(1);

			// Gravity is taken off the speed before the move: 5 - 9.807 / 60 = 4.837 m/s, which
			// lifts the character by about 0.081 m in this step.
			EXPECT_NEAR(m_position[1] - before, (5.0F - Gravity / 60.0F) / 60.0F, 1e-5F);
			EXPECT_TRUE(m_character.leftGround());
			EXPECT_FALSE(m_character.isGrounded());

			/* A request made in the air is forgotten. */
			ASSERT_TRUE(m_character.jump(5.0F));
			// The request itself was accepted in the air; it is the step that drops it. It must
			// not be kept for the landing, nor renew the upward speed.
			steps(1);
			EXPECT_FALSE(m_character.isJumpRequested());
			EXPECT_LT(m_character.verticalSpeed(), 5.0F - Gravity / 60.0F);
		}

		TEST_F(CharacterControllerTest, WallsAreSlidAlongAndStepsClimbed)
		{
			/* A wall across +X, walked into at 45°. */
			m_world.addBox({2.0F, 1.0F, 0}, {0.5F, 1.0F, 20.0F});
			// The wall is centred at X = 2 with a half width of 0.5, so its near face is at 1.5.
			// Of the diagonal speed, only the part along Z can go on.
			ASSERT_TRUE(m_character.setWantedVelocity({3.0F, 0, -3.0F}));
			bool blocked = false;

			for ( int cycle = 0; cycle < 60; ++cycle )
			{
				steps(1);
				// The flag speaks for one step, so any blocked step of the walk is remembered.
				blocked = blocked || m_character.blocked();
			}

			EXPECT_TRUE(blocked);
			EXPECT_LE(m_position[0], 1.5F - m_character.radius() + 1e-3F);
			EXPECT_LT(m_position[2], -2.5F) << "it kept sliding along the wall";
		}

		TEST(CharacterStepTest, AStepIsClimbedUpToTheStepHeight)
		{
			struct Case
			{
				float stepHeight;
				bool climbs;
			};

			for ( const auto & row : {Case{0.3F, true}, Case{0.1F, false}} )
			{
				// World and character are new for each row, so nothing carries over from the
				// climbing case to the blocked one.
				CharacterTestWorld world;
				world.addFloor();
				/* A 0.2 m step 1 m ahead along −Z. */
				world.addBox({0, 0.1F, -6.0F}, {5.0F, 0.1F, 5.0F});
				CharacterController character;
				ASSERT_TRUE(character.setStepHeight(row.stepHeight));
				// Ninety steps at 2 m/s would cover about 3 m, far more than the 1 m to the step,
				// so both rows do reach it.
				ASSERT_TRUE(character.setWantedVelocity({0, 0, -2.0F}));
				Vector3 position{0, CharacterController::Skin, 0};
				bool blocked = false;

				for ( int cycle = 0; cycle < 90; ++cycle )
				{
					position = character.step(world, position, Up, Gravity, Cycle);
					blocked = blocked || character.blocked();
				}

				if ( row.climbs )
				{
					// The box is centred at 0.1 with a half height of 0.1, so its top is at 0.2
					// and the character rests one skin above it.
					EXPECT_NEAR(position[1], 0.2F + CharacterController::Skin, 0.015F) << row.stepHeight;
					EXPECT_LT(position[2], -1.5F) << row.stepHeight;
					EXPECT_FALSE(blocked) << row.stepHeight;
				}
				else
				{
					EXPECT_LT(position[1], 0.05F) << row.stepHeight;
					EXPECT_GT(position[2], -1.0F) << row.stepHeight;
					EXPECT_TRUE(blocked) << row.stepHeight;
				}
			}
		}

		TEST(CharacterStepTest, ALandingReportsTheSpeedOfThatStep)
		{
			/* A gravity of 180 m/s² gives −3 m/s after one step. */
			CharacterTestWorld world;
			world.addFloor();
			CharacterController character;
			// At 3 m/s one step covers 0.05 m, more than the gap of 0.04 m, so the fall ends
			// within this very step. The landing speed is reported as a positive number.
			const Vector3 position = character.step(world, {0, 0.04F, 0}, Up, 180.0F, Cycle);

			EXPECT_TRUE(character.landed());
			EXPECT_FLOAT_EQ(character.landingSpeed(), 3.0F);
			EXPECT_TRUE(character.isGrounded());
			EXPECT_NEAR(position[1], CharacterController::Skin, 2e-3F);
		}

		TEST_F(CharacterControllerTest, APlatformCarriesItsRiderWhoKeepsItsSpeedOffIt)
		{
			/* Standing on a 2 m platform moving at 1 m/s along +X. */
			CharacterTestWorld world;
			// This world has no floor, so beyond the edge at X = 1 nothing can catch the rider.
			// The returned reference sets the speed on the stored box itself.
			auto & platform = world.addBox({0, -0.5F, 0}, {1.0F, 0.5F, 1.0F});
			platform.velocity = {1.0F, 0, 0};
			CharacterController rider;
			Vector3 position = rider.step(world, {0, CharacterController::Skin, 0}, Up, Gravity, Cycle);
			ASSERT_TRUE(rider.isGrounded());
			EXPECT_EQ(rider.supportKey(), 1U);

			const float before = position[0];
			position = rider.step(world, position, Up, Gravity, Cycle);
			EXPECT_NEAR(position[0] - before, 1.0F / 60.0F, 1e-5F);

			/* Walked off the edge: the platform's horizontal speed stays in the air. */
			ASSERT_TRUE(rider.setWantedVelocity({3.0F, 0, 0}));
			// Stops at the first step in the air, so that the flag and the speed read below belong
			// to the moment of leaving. The limit of 60 keeps a rider that never leaves from
			// looping forever.
			for ( int cycle = 0; cycle < 60 && rider.isGrounded(); ++cycle )
			{
				position = rider.step(world, position, Up, Gravity, Cycle);
			}

			ASSERT_FALSE(rider.isGrounded());
			EXPECT_TRUE(rider.leftGround());
			// The walking speed is relative to the platform: 3 + 1 = 4 m/s once in the air.
			EXPECT_NEAR(rider.planarVelocity()[0], 4.0F, 1e-4F);
		}

		TEST_F(CharacterControllerTest, FlyingFollowsTheWantedVelocityWithoutGravity)
		{
			m_character.setFlying(true);
			ASSERT_TRUE(m_character.setWantedVelocity({0, 2.0F, 0}));
			/* Entering flight starts from the achieved velocity. */
			float expected = m_character.flyVelocity()[1];
			EXPECT_EQ(expected, m_character.velocity()[1]);

			for ( int cycle = 0; cycle < 20; ++cycle )
			{
				steps(1);
				// Each step closes a fixed share of the gap to the wanted speed, 10 / 60 = 1/6.
				// From rest this gives 0.333, then 0.611. The limit of 1 keeps a long step from
				// overshooting.
				expected += (2.0F - expected) * std::min(10.0F * Cycle, 1.0F);
				ASSERT_NEAR(m_character.flyVelocity()[1], expected, 1e-5F) << cycle;
				ASSERT_NEAR(m_character.velocity()[1], expected, 1e-3F) << cycle;
			}

			EXPECT_FALSE(m_character.isGrounded());

			/* Back to walking: the achieved velocity becomes the vertical speed. */
			const float achieved = m_character.velocity()[1];
			m_character.setFlying(false);
			// Without this handover the character would lose its climb the moment flight ends.
			EXPECT_NEAR(m_character.verticalSpeed(), achieved, 1e-6F);
		}

		TEST_F(CharacterControllerTest, ALightBodyInTheWayIsPushed)
		{
			auto & crate = m_world.addBox({0, 0.5F, -1.0F}, {0.3F, 0.5F, 0.3F});
			crate.pushable = true;
			ASSERT_TRUE(m_character.setPushForce(60.0F));
			ASSERT_TRUE(m_character.setWantedVelocity({0, 0, -2.0F}));

			steps(30);

			ASSERT_FALSE(m_world.pushes().empty());
			const auto & push = m_world.pushes().front();
			// The floor was added first, so the crate is the body with index 1.
			EXPECT_EQ(push.bodyIndex, 1U);
			/* Horizontal, away from the character, force × dt. */
			EXPECT_NEAR(push.impulse[2], -1.0F, 1e-4F);
			// The Z part is 60 × 1/60 = 1, along the walk. Nothing may press the crate up or down.
			EXPECT_NEAR(push.impulse[1], 0.0F, 1e-6F);
		}
	}
}
