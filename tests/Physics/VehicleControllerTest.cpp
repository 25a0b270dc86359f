/*
 * Checks the vehicle controller without a physics world: each test builds the same four-wheeled
 * car, adjusts what it studies, and plays the part of the simulation by writing wheel states
 * directly. Control runs from setup() to setInput(), then prepareStep() with a forward speed and a
 * step time, after which gear, clutch, steer angles and torques are read back; finishStep()
 * advances the wheel roll. Wheel indices are shared by all the tests: 0 and 1 are the front left
 * and right, 2 and 3 the rear left and right. Tests of torque set the shift and clutch times to
 * zero, so that a shift does not hold the torque back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Physics/VehicleController.hpp"

namespace Ovl::Physics
{
	namespace
	{
		constexpr float Cycle{1.0F / 60.0F};

		/* A car: steered front wheels 2.5 m ahead of the rear axle, a 1.6 m track, one rear differential. Forward is −Z,
		 * right is +X. */
		[[nodiscard]]
		VehicleSettings
		car (float frontSetback = 0.0F)
		{
			VehicleSettings settings;

			// Left comes before right in both loops, which fixes the wheel indices that the
			// differential and the tests rely on.
			for ( const float x : {-0.8F, 0.8F} )
			{
				WheelSettings front;
				front.position = {x, 0.0F, -1.3F + frontSetback};
				front.maxSteerAngle = 0.6F;
				settings.wheels.push_back(front);
			}

			for ( const float x : {-0.8F, 0.8F} )
			{
				WheelSettings rear;
				rear.position = {x, 0.0F, 1.2F};
				rear.maxHandBrakeTorque = 3000.0F;
				settings.wheels.push_back(rear);
			}

			DifferentialSettings differential;
			// Indices into settings.wheels: the two rear wheels, pushed third and fourth.
			differential.leftWheel = 2;
			differential.rightWheel = 3;
			settings.differentials.push_back(differential);
			// The tyre curves belong to the individual wheels, so this follows the loops that add
			// them.
			settings.useDefaultCurvesAndRatios();

			return settings;
		}

		[[nodiscard]]
		VehicleController
		ready (const VehicleSettings & settings = car())
		{
			VehicleController controller;
			// EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not
			// compile in a function that returns a controller.
			EXPECT_TRUE(controller.setup(settings));

			return controller;
		}

		TEST(VehicleControllerTest, TheDefaultsGiveTheCurvesAndRatios)
		{
			const auto settings = car();

			EXPECT_FLOAT_EQ(settings.forwardGearRatios[0], 2.66F);
			EXPECT_FLOAT_EQ(settings.forwardGearRatios[4], 0.74F);
			// The sign of a ratio carries the direction, so reverse ratios are below zero.
			EXPECT_FLOAT_EQ(settings.reverseGearRatios[0], -2.9F);
			// This 1.2 is the friction behind the grip torque of 720 in the driving aids test.
			EXPECT_FLOAT_EQ(settings.wheels[0].longitudinalCurve.lookup(0.06F), 1.2F);
			EXPECT_FLOAT_EQ(settings.wheels[3].lateralCurve.lookup(20.0F), 1.0F);
			EXPECT_FLOAT_EQ(settings.engineTorqueCurve.lookup(0.66F), 1.0F);
		}

		TEST(VehicleControllerTest, InvalidSettingsAreRefusedAndTheOldOnesKept)
		{
			struct Case
			{
				const char * name;
				// Spoils one rule of an otherwise valid car, so a refusal can only come from that
				// rule.
				std::function< void (VehicleSettings &) > breakIt;
			};

			const Case cases[] = {
				{"no wheel", [] (VehicleSettings & s) { s.wheels.clear(); }},
				{"no reverse ratio", [] (VehicleSettings & s) { s.reverseGearRatios.clear(); }},
				{"a zero gear ratio", [] (VehicleSettings & s) { s.forwardGearRatios[2] = 0.0F; }},
				{"Ackermann factor above 1", [] (VehicleSettings & s) { s.ackermannFactor = 1.5F; }},
				{"steering a right angle with Ackermann", [] (VehicleSettings & s) { s.wheels[0].maxSteerAngle = 1.5707964F; }},
				{"suspension not unit", [] (VehicleSettings & s) { s.wheels[1].suspensionDirection = {0, -0.9F, 0}; }},
				{"forward along the suspension", [] (VehicleSettings & s) { s.wheels[1].forward = {0, -1, 0}; }},
				{"empty tyre curve", [] (VehicleSettings & s) { s.wheels[2].lateralCurve.points.clear(); }},
				{"zero radius", [] (VehicleSettings & s) { s.wheels[3].radius = 0.0F; }},
				{"lengthB above the rest length", [] (VehicleSettings & s) { s.wheels[3].lengthB = 1.0F; }},
				{"infinite brake", [] (VehicleSettings & s) { s.wheels[0].maxBrakeTorque = INFINITY; }},
				{"max rpm at idle", [] (VehicleSettings & s) { s.maxRPM = s.idleRPM; }},
				{"upshift below downshift", [] (VehicleSettings & s) { s.upshiftRPM = 1500.0F; }},
				{"traction limit 0", [] (VehicleSettings & s) { s.tractionControlLimit = 0.0F; }},
				{"differential past the wheels", [] (VehicleSettings & s) { s.differentials[0].rightWheel = 4; }},
				{"open differential below 1", [] (VehicleSettings & s) { s.differentials[0].biasRatio = 0.5F; }}
			};

			auto controller = ready();

			for ( const auto & row : cases )
			{
				// A fresh car for each row keeps the damage of earlier rows out of this one.
				auto settings = car();
				row.breakIt(settings);
				EXPECT_FALSE(settings.isValid()) << row.name;
				EXPECT_FALSE(controller.setup(settings)) << row.name;
				// Refused settings must not replace the stored ones: the "no wheel" row would read
				// 0 here if they did.
				EXPECT_EQ(controller.settings().wheels.size(), 4U) << row.name;
			}

			/* Positive rules take subnormals. */
			auto subnormal = car();
			// 1e-40 is under the smallest normal float, about 1.18e-38, yet above zero. A check
			// built on std::isnormal would refuse it.
			subnormal.wheels[0].inertia = 1e-40F;
			EXPECT_TRUE(subnormal.isValid());
		}

		TEST(VehicleControllerTest, InputsAreClampedAndNonFiniteOnesRefused)
		{
			auto controller = ready();

			// The order is throttle, steering, brake, hand brake. The first two range from -1 to
			// 1, the brakes from 0 to 1, so a hand brake of -1 becomes 0.
			EXPECT_TRUE(controller.setInput(3.0F, -2.0F, 1.5F, -1.0F));
			EXPECT_EQ(controller.throttle(), 1.0F);
			EXPECT_EQ(controller.steering(), -1.0F);
			EXPECT_EQ(controller.brake(), 1.0F);
			EXPECT_EQ(controller.handBrake(), 0.0F);

			EXPECT_FALSE(controller.setInput(0.5F, NAN, 0.0F, 0.0F));
			EXPECT_FALSE(controller.setInput(INFINITY, 0.0F, 0.0F, 0.0F));
			// A refusal is all or nothing: the finite throttle of 0.5 that came with the NAN
			// steering was not taken either.
			EXPECT_EQ(controller.throttle(), 1.0F);
		}

		TEST(VehicleControllerTest, AckermannSteeringMeetsOneTurnCentre)
		{
			auto controller = ready();
			ASSERT_TRUE(controller.usesAckermann());

			// At full input the inner wheel turns 0.6 rad, whose cotangent is 1.462; adding 1.6 /
			// 2.5 = 0.64 gives 2.102, so the outer wheel turns about 0.444 rad. Zero is tested
			// apart, since its cotangent is infinite.
			for ( const float steering : {0.1F, 0.4F, 0.8F, 1.0F, -0.5F} )
			{
				ASSERT_TRUE(controller.setInput(0.0F, steering, 0.0F, 0.0F));
				const float left = std::abs(controller.targetSteerAngle(0));
				const float right = std::abs(controller.targetSteerAngle(1));
				const float inner = std::max(left, right);
				const float outer = std::min(left, right);

				/* cot δo − cot δi = track / wheelbase. */
				EXPECT_NEAR(1.0F / std::tan(outer) - 1.0F / std::tan(inner), 1.6F / 2.5F, 1e-4F) << steering;
				/* The inner wheel turns by the full input, both to the same side (right is a negative angle). */
				EXPECT_NEAR(inner, std::abs(steering) * 0.6F, 1e-6F) << steering;
				EXPECT_EQ(std::signbit(controller.targetSteerAngle(0)), steering > 0.0F) << steering;
				EXPECT_EQ(controller.targetSteerAngle(2), 0.0F);
			}

			ASSERT_TRUE(controller.setInput(0.0F, 0.0F, 0.0F, 0.0F));
			EXPECT_EQ(controller.targetSteerAngle(0), 0.0F);
			EXPECT_EQ(controller.targetSteerAngle(1), 0.0F);

			/* Steered wheels 5 cm or less ahead of the unsteered ones: parallel steering. */
			auto tooClose = ready(car(2.45F));
			// The setback of 2.45 moves the front wheels from z = -1.3 to 1.15, just 0.05 ahead of
			// the rear ones at 1.2.
			EXPECT_FALSE(tooClose.usesAckermann());
			ASSERT_TRUE(tooClose.setInput(0.0F, 0.5F, 0.0F, 0.0F));
			// Half the input times the 0.6 limit, negative because the car turns right.
			EXPECT_FLOAT_EQ(tooClose.targetSteerAngle(0), -0.3F);
			EXPECT_FLOAT_EQ(tooClose.targetSteerAngle(1), -0.3F);
		}

		TEST(VehicleControllerTest, SteeringWakesTheVehicleUntilTheWheelsFollow)
		{
			auto controller = ready();
			EXPECT_FALSE(controller.wantsToMove());

			ASSERT_TRUE(controller.setInput(0.0F, 0.5F, 1.0F, 0.0F));
			EXPECT_TRUE(controller.wantsToMove());
			// The step brings the wheels to their target angle, so the steering input no longer
			// counts as a wish to move, though it is still held.
			controller.prepareStep(0.0F, Cycle);
			EXPECT_FALSE(controller.wantsToMove()) << "brakes alone do not wake it";

			// The steering is unchanged and already followed, which leaves the throttle as the
			// sole reason to wake.
			ASSERT_TRUE(controller.setInput(0.2F, 0.5F, 0.0F, 0.0F));
			EXPECT_TRUE(controller.wantsToMove());
			EXPECT_FALSE(VehicleController{}.wantsToMove());
		}

		TEST(VehicleControllerTest, TheFirstThrottleEngagesFirstGearThroughTheClutch)
		{
			auto settings = car();
			settings.shiftTime = 0.1F;
			settings.clutchEngageTime = 0.2F;
			auto controller = ready(settings);
			ASSERT_TRUE(controller.setInput(0.5F, 0.0F, 0.0F, 0.0F));
			EXPECT_EQ(controller.gear(), 0);
			EXPECT_EQ(controller.clutch(), 1.0F);

			controller.prepareStep(0.0F, Cycle);
			EXPECT_EQ(controller.gear(), 1);
			EXPECT_FLOAT_EQ(controller.gearRatio(), 2.66F);

			/* Open for shiftTime (within a cycle: the timer counts down by 1/60), then closing linearly over 0.2 s. */
			int openCycles = 1;
			// The count starts at 1 for the step that chose the gear. The bound of 30 steps, half
			// a second, ends the loop if the clutch stays open, and the timing check below then
			// fails.
			while ( openCycles < 30 )
			{
				controller.prepareStep(0.0F, Cycle);
				if ( controller.clutch() != 0.0F )
				{
					break;
				}
				++openCycles;
			}
			// 0.1 s is six cycles; one cycle either way is accepted.
			EXPECT_NEAR(static_cast< float >(openCycles) * Cycle, 0.1F, Cycle + 1e-6F);
			EXPECT_GT(controller.clutch(), 0.0F);
			// One cycle closes the clutch by (1/60) / 0.2, about 0.083; up to two cycles' worth
			// may show at the first non-zero reading.
			EXPECT_LE(controller.clutch(), 2.0F * Cycle / 0.2F + 1e-4F);

			float previous = controller.clutch();
			// Closing takes 12 cycles, so 20 reach the end stop. The comparison inside allows
			// equality because the value then rests at 1.
			for ( int cycle = 0; cycle < 20; ++cycle )
			{
				controller.prepareStep(0.0F, Cycle);
				ASSERT_GE(controller.clutch(), previous);
				previous = controller.clutch();
			}
			EXPECT_EQ(controller.clutch(), 1.0F);
		}

		TEST(VehicleControllerTest, ReverseIsSelectedOnlyBelowOneMetrePerSecond)
		{
			struct Case
			{
				float forwardSpeed;
				int gear;
			};

			// The limit is strict: exactly 1.0 stays in neutral. A car already rolling backwards
			// also gets reverse, as its signed speed is below the limit.
			for ( const auto & row : {Case{2.0F, 0}, Case{1.0F, 0}, Case{0.99F, -1}, Case{-3.0F, -1}} )
			{
				auto controller = ready();
				ASSERT_TRUE(controller.setInput(-1.0F, 0.0F, 0.0F, 0.0F));
				controller.prepareStep(row.forwardSpeed, Cycle);
				EXPECT_EQ(controller.gear(), row.gear) << row.forwardSpeed;
			}

			auto controller = ready();
			// There is no ninth ratio, and such a gear reads as 0, like no connection, instead of
			// reading past the table. Gear 1 uses forward ratio 0 and gear -1 reverse ratio 0.
			controller.shiftTo(9);
			EXPECT_EQ(controller.gearRatio(), 0.0F);
			controller.shiftTo(-1);
			EXPECT_FLOAT_EQ(controller.gearRatio(), -2.9F);
		}

		TEST(VehicleControllerTest, TheRevLimiterCutsTheTorque)
		{
			auto settings = car();
			settings.shiftTime = 0.0F;
			settings.clutchEngageTime = 0.0F;
			auto controller = ready(settings);
			ASSERT_TRUE(controller.setInput(1.0F, 0.0F, 0.0F, 0.0F));
			controller.shiftTo(1);

			/* Rear wheels spinning far past what the engine can turn them at in first gear. */
			for ( const size_t index : {size_t{2}, size_t{3}} )
			{
				// First gear alone turns 1000 rad/s into 2660 rad/s, about 25,400 rpm.
				controller.wheelStates()[index].angularVelocity = 1000.0F;
			}
			controller.prepareStep(300.0F, Cycle);
			EXPECT_EQ(controller.engineRPM(), settings.maxRPM);
			EXPECT_EQ(controller.wheelStates()[2].driveTorque, 0.0F);
			EXPECT_EQ(controller.wheelStates()[3].driveTorque, 0.0F);

			/* Slow wheels: torque flows, only to the driven axle. */
			for ( const size_t index : {size_t{2}, size_t{3}} )
			{
				controller.wheelStates()[index].angularVelocity = 10.0F;
			}
			controller.prepareStep(3.0F, Cycle);
			EXPECT_GT(controller.wheelStates()[2].driveTorque, 0.0F);
			EXPECT_EQ(controller.wheelStates()[0].driveTorque, 0.0F);
		}

		TEST(VehicleControllerTest, ALimitedSlipDifferentialBiasesTheTorque)
		{
			struct Case
			{
				float biasRatio;
				float leftSpin;
				float rightSpin;
				float leftShare;
			};

			// With a bias ratio of 1, a left wheel at twice the right one's speed keeps a quarter
			// of the torque, and the mirrored speeds give it three quarters. A ratio of 2
			// tolerates that same 2:1 difference and still splits evenly, as equal speeds do.
			const Case cases[] = {{1.0F, 20.0F, 10.0F, 0.25F}, {2.0F, 20.0F, 10.0F, 0.5F}, {1.0F, 10.0F, 20.0F, 0.75F}, {1.0F, 10.0F, 10.0F, 0.5F}};

			for ( const auto & row : cases )
			{
				auto settings = car();
				settings.differentials[0].biasRatio = row.biasRatio;
				settings.shiftTime = 0.0F;
				settings.clutchEngageTime = 0.0F;
				auto controller = ready(settings);
				ASSERT_TRUE(controller.setInput(1.0F, 0.0F, 0.0F, 0.0F));
				controller.shiftTo(1);
				controller.wheelStates()[2].angularVelocity = row.leftSpin;
				controller.wheelStates()[3].angularVelocity = row.rightSpin;

				controller.prepareStep(2.0F, Cycle);

				const float left = controller.wheelStates()[2].driveTorque;
				const float right = controller.wheelStates()[3].driveTorque;
				// Fatal, because the next check divides by this sum.
				ASSERT_GT(left + right, 0.0F) << row.biasRatio;
				// Comparing shares keeps the result independent of how much torque the engine
				// gives at these speeds.
				EXPECT_NEAR(left / (left + right), row.leftShare, 1e-5F) << row.biasRatio << " " << row.leftSpin;
			}
		}

		TEST(VehicleControllerTest, TheAidsLimitTorquesToTheGripButNeverTheHandBrake)
		{
			auto settings = car();
			settings.tractionControl = true;
			settings.antiLock = true;
			settings.antiLockLimit = 0.5F;
			settings.shiftTime = 0.0F;
			settings.clutchEngageTime = 0.0F;
			auto controller = ready(settings);
			ASSERT_TRUE(controller.setInput(1.0F, 0.0F, 1.0F, 1.0F));
			controller.shiftTo(1);

			// A reference to the controller's own states: the values written here feed
			// prepareStep(), and the results are read through it afterwards.
			auto & wheels = controller.wheelStates();
			/* Left rear: on the ground without load; right rear: in the air; front left: loaded and sliding. */
			wheels[2].contact = true;
			wheels[2].load = 0.0F;
			wheels[3].contact = false;
			wheels[0].contact = true;
			wheels[0].load = 2000.0F;
			wheels[0].longitudinalSpeed = 5.0F;

			controller.prepareStep(5.0F, Cycle);

			// No load means no grip, so traction control removes the whole drive torque. The
			// airborne wheel beside it has no contact to judge by and keeps its full torque, with
			// both factors at 1.
			EXPECT_EQ(wheels[2].driveTorque, 0.0F);
			EXPECT_EQ(wheels[2].tractionFactor, 0.0F);
			EXPECT_GT(wheels[3].driveTorque, 0.0F);
			EXPECT_EQ(wheels[3].tractionFactor, 1.0F);
			EXPECT_EQ(wheels[3].brakeFactor, 1.0F);

			/* Grip torque 1.2 × 2000 × 0.3 = 720, half of it allowed against a request of 1500. */
			EXPECT_NEAR(wheels[0].brakeFactor, 360.0F / 1500.0F, 1e-5F);
			EXPECT_NEAR(wheels[0].brakeTorque, 360.0F, 1e-2F);

			/* The hand brake comes on top, never reduced: 1500 × 0 + 3000 on the unloaded wheel. */
			EXPECT_NEAR(wheels[2].brakeTorque, 1500.0F * wheels[2].brakeFactor + 3000.0F, 1e-2F);
			EXPECT_EQ(wheels[3].brakeTorque, 1500.0F + 3000.0F);
		}

		TEST(VehicleControllerTest, TheRollAngleStaysWithinOneTurn)
		{
			auto controller = ready();
			// 500 rad/s turns the wheel 8.33 rad in one cycle, more than a full turn, so the angle
			// must be wrapped at each step: the first leaves about 2.05. The negative twin covers
			// wrapping below zero, where the angle may keep its sign.
			controller.wheelStates()[0].angularVelocity = 500.0F;
			controller.wheelStates()[1].angularVelocity = -500.0F;

			for ( int cycle = 0; cycle < 600; ++cycle )
			{
				controller.finishStep(Cycle);
				ASSERT_LT(std::abs(controller.wheelStates()[0].rotation), 6.2831855F);
				ASSERT_LT(std::abs(controller.wheelStates()[1].rotation), 6.2831855F);
			}

			const float before = controller.wheelStates()[0].rotation;
			controller.finishStep(0.0F);
			EXPECT_EQ(controller.wheelStates()[0].rotation, before);
		}

		TEST(VehicleControllerTest, NothingHappensBeforeSetupOrForBadSteps)
		{
			VehicleController controller;
			controller.prepareStep(1.0F, Cycle);
			EXPECT_EQ(controller.gear(), 0);

			auto car4 = ready();
			ASSERT_TRUE(car4.setInput(1.0F, 0.0F, 0.0F, 0.0F));
			// Full throttle at a valid step would select first gear, so a gear still at 0 shows
			// that both the NAN speed and the zero step were ignored.
			car4.prepareStep(NAN, Cycle);
			car4.prepareStep(1.0F, 0.0F);
			EXPECT_EQ(car4.gear(), 0);
		}
	}
}
