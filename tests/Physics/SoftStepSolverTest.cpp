#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Base/ThreadPool.hpp"
#include "Physics/SoftStepSolver.hpp"
#include "Support/SolverPass.hpp"

namespace Ovl::Physics
{
	namespace
	{
		using Vector3 = SoftStepSolver::Vector3;
		using Body = SoftStepSolver::Body;
		using Manifold = SoftStepSolver::Manifold;
		using Wheel = SoftStepSolver::Wheel;
		using Tests::SolverPass;

		/* A static ground body and a free unit-mass body, for the solver's own cases. */
		[[nodiscard]]
		std::vector< Body >
		groundAndBall (const Vector3 & position, const Vector3 & velocity)
		{
			std::vector< Body > bodies(2);
			bodies[0].position = {0, -1, 0};
			bodies[1].position = position;
			bodies[1].linearVelocity = velocity;
			bodies[1].inverseMass = 1.0F;
			bodies[1].affectedByGravity = 1;
			bodies[1].awake = 1;

			return bodies;
		}

		/* One point under the ball, the normal from the ground (A) up to the ball (B). */
		[[nodiscard]]
		Manifold
		contactBelow (const Vector3 & point, float separation, float restitution = 0.0F)
		{
			Manifold manifold;
			manifold.normal = {0, 1, 0};
			manifold.indexA = 0;
			manifold.indexB = 1;
			manifold.key.values = {0, 1, 0};
			manifold.friction = 0.5F;
			manifold.restitution = restitution;
			SoftStepSolver::ManifoldPoint contact;
			contact.position = point;
			contact.separation = separation;
			contact.id = 7;
			manifold.points.push_back(contact);

			return manifold;
		}

		const Vector3 NoGravity{0, 0, 0};

		TEST(SoftStepSolverTest, NothingHappensWithoutBodiesOrTime)
		{
			SoftStepSolver solver;
			std::vector< Wheel > wheels;
			auto bodies = groundAndBall({0, 0.5F, 0}, {0, -1, 0});
			std::vector< Manifold > manifolds{contactBelow({0, 0, 0}, 0.0F)};

			for ( const float dt : {0.0F, -1.0F / 60.0F, NAN} )
			{
				solver.step(bodies, manifolds, wheels, NoGravity, dt);
				EXPECT_EQ(bodies[1].linearVelocity, (Vector3{0, -1, 0})) << dt;
			}

			std::vector< Body > none;
			solver.step(none, manifolds, wheels, NoGravity, 1.0F / 60.0F);

			EXPECT_EQ(solver.stepCount(), 0U);
			EXPECT_EQ(solver.cached(manifolds[0].key), nullptr);
		}

		TEST(SoftStepSolverTest, ABadBodyIndexAbortsBeforeAnythingIsRead)
		{
			struct Case
			{
				const char * name;
				uint32_t first;
				uint32_t second;
			};

			const Case cases[] = {{"past the end", 0, 2}, {"far past the end", 4000000000U, 1}, {"the same body twice", 1, 1}};

			for ( const auto & row : cases )
			{
				EXPECT_DEATH({
					SoftStepSolver solver;
					std::vector< Wheel > wheels;
					auto bodies = groundAndBall({0, 0.5F, 0}, {});
					std::vector< Manifold > manifolds{contactBelow({0, 0, 0}, 0.0F)};
					manifolds[0].indexA = row.first;
					manifolds[0].indexB = row.second;
					solver.step(bodies, manifolds, wheels, NoGravity, 1.0F / 60.0F);
				}, "Manifold 0 names bodies") << row.name;
			}

			EXPECT_DEATH({
				SoftStepSolver solver;
				std::vector< Manifold > manifolds;
				auto bodies = groundAndBall({0, 0.5F, 0}, {});
				std::vector< Wheel > wheels(1);
				wheels[0].chassisIndex = 1;
				wheels[0].groundIndex = 9;
				solver.step(bodies, manifolds, wheels, NoGravity, 1.0F / 60.0F);
			}, "Wheel 0 names bodies");
		}

		TEST(SoftStepSolverTest, ASpeculativeGapTakesNoImpulseUntilItWouldClose)
		{
			SoftStepSolver solver;
			std::vector< Wheel > wheels;

			/* 5 cm of gap, approaching at 0.5 m/s: 0.5 × 1/240 per sub-step never closes it within the cycle. */
			auto slow = groundAndBall({0, 0.55F, 0}, {0, -0.5F, 0});
			std::vector< Manifold > manifolds{contactBelow({0, 0, 0}, 0.05F)};
			solver.step(slow, manifolds, wheels, NoGravity, 1.0F / 60.0F);
			EXPECT_EQ(slow[1].linearVelocity[1], -0.5F);
			EXPECT_EQ(manifolds[0].points[0].normalImpulse, 0.0F);

			/* At 6 m/s the gap closes in the first sub-step: the ball stops at the surface, it never goes through. */
			auto fast = groundAndBall({0, 0.51F, 0}, {0, -6.0F, 0});
			manifolds = {contactBelow({0, 0, 0}, 0.01F)};
			solver.step(fast, manifolds, wheels, NoGravity, 1.0F / 60.0F);
			EXPECT_GT(fast[1].linearVelocity[1], -0.01F);
			EXPECT_GE(fast[1].deltaPosition[1], -0.01F - 1e-5F);
		}

		TEST(SoftStepSolverTest, APushOutNeverExceedsThreeMetresPerSecond)
		{
			SoftStepSolver solver;
			std::vector< Wheel > wheels;
			/* 50 cm deep, at rest, no gravity. */
			auto bodies = groundAndBall({0, 0.0F, 0}, {});
			std::vector< Manifold > manifolds{contactBelow({0, -0.25F, 0}, -0.5F)};

			solver.step(bodies, manifolds, wheels, NoGravity, 1.0F / 60.0F);

			/* Moved out by at most 3 m/s over the cycle; the relax passes take the push-out speed back. */
			EXPECT_GT(bodies[1].deltaPosition[1], 0.0F);
			EXPECT_LE(bodies[1].deltaPosition[1], 3.0F / 60.0F + 1e-5F);
			EXPECT_NEAR(bodies[1].linearVelocity[1], 0.0F, 1e-4F);
		}

		TEST(SoftStepSolverTest, TheCacheHoldsExactlyThePairsOfTheLastCycle)
		{
			SoftStepSolver solver;
			std::vector< Wheel > wheels;
			const Vector3 gravity{0, -9.807F, 0};
			auto bodies = groundAndBall({0, 0.5F, 0}, {});
			std::vector< Manifold > manifolds{contactBelow({0, 0, 0}, 0.0F)};

			solver.step(bodies, manifolds, wheels, gravity, 1.0F / 60.0F);
			const auto * entry = solver.cached(manifolds[0].key);
			ASSERT_NE(entry, nullptr);
			ASSERT_EQ(entry->points.size(), 1U);
			EXPECT_EQ(entry->points[0].id, 7U);
			/* The ball's weight over a sub-step: m g h. */
			EXPECT_NEAR(entry->points[0].normalImpulse, 9.807F / 240.0F, 2e-3F);

			/* Warm: the carried impulse holds the ball from the first sub-step. */
			for ( int cycle = 0; cycle < 30; ++cycle )
			{
				bodies[1].linearVelocity = {};
				manifolds = {contactBelow({0, 0, 0}, 0.0F)};
				solver.step(bodies, manifolds, wheels, gravity, 1.0F / 60.0F);
				EXPECT_EQ(manifolds[0].points[0].maxNormalImpulse >= 0.0F, true);
			}
			EXPECT_LT(std::abs(bodies[1].linearVelocity[1]), 1e-3F);

			/* A cycle without the pair forgets it: it starts cold when it touches again. */
			manifolds.clear();
			solver.step(bodies, manifolds, wheels, gravity, 1.0F / 60.0F);
			EXPECT_EQ(solver.cached(contactBelow({0, 0, 0}, 0.0F).key), nullptr);
			EXPECT_EQ(solver.stepCount(), 32U);
		}

		TEST(SoftStepSolverTest, ASleepingBodyIsAWallToAnAwakeOne)
		{
			SoftStepSolver solver;
			std::vector< Wheel > wheels;
			std::vector< Body > bodies(2);
			/* A sleeping 1 kg body under an awake one falling onto it. */
			bodies[0].inverseMass = 1.0F;
			bodies[0].affectedByGravity = 1;
			bodies[0].awake = 0;
			bodies[1].position = {0, 1, 0};
			bodies[1].linearVelocity = {0, -2, 0};
			bodies[1].inverseMass = 1.0F;
			bodies[1].affectedByGravity = 1;
			bodies[1].awake = 1;
			std::vector< Manifold > manifolds{contactBelow({0, 0.5F, 0}, 0.0F, 0.5F)};

			solver.step(bodies, manifolds, wheels, {0, -9.807F, 0}, 1.0F / 60.0F);

			EXPECT_EQ(bodies[0].linearVelocity, Vector3{});
			EXPECT_EQ(bodies[0].position, Vector3{});
			/* It bounced off as off a static body: restitution 0.5 of 2 m/s. */
			EXPECT_NEAR(bodies[1].linearVelocity[1], 1.0F, 1e-3F);
		}

		TEST(SoftStepSolverTest, AHeldBrakeLocksTheWheelAndAnAirborneOneSpinsDown)
		{
			PiecewiseCurve grip;
			grip.points.push_back({0.0F, 0.0F});
			grip.points.push_back({0.1F, 1.0F});
			grip.points.push_back({1.0F, 0.8F});
			PiecewiseCurve side;
			side.points.push_back({0.0F, 0.0F});
			side.points.push_back({8.0F, 1.0F});

			/* A 100 kg chassis resting on its wheel on a static ground, rolling at 1 m/s. */
			const auto makeWheel = [&] (uint8_t contact) {
				Wheel wheel;
				wheel.contactPoint = {0, 0, 0};
				wheel.normal = {0, 1, 0};
				wheel.forward = {0, 0, -1};
				wheel.lateral = {1, 0, 0};
				wheel.longitudinalCurve = &grip;
				wheel.lateralCurve = &side;
				wheel.chassisIndex = 1;
				wheel.groundIndex = 0;
				wheel.suspensionLength = 0.3F;
				wheel.restLength = 0.3F;
				wheel.frequency = 5.0F;
				wheel.dampingRatio = 0.7F;
				wheel.radius = 0.3F;
				wheel.inertia = 1.0F;
				wheel.contact = contact;
				return wheel;
			};

			SoftStepSolver solver;
			std::vector< Manifold > manifolds;
			std::vector< Body > bodies(2);
			bodies[1].position = {0, 0.6F, 0};
			bodies[1].linearVelocity = {0, 0, -0.2F};
			bodies[1].inverseMass = 0.01F;
			bodies[1].affectedByGravity = 1;
			bodies[1].awake = 1;

			std::vector< Wheel > wheels{makeWheel(1)};
			wheels[0].angularVelocity = 0.2F / 0.3F;
			wheels[0].brakeTorque = 4000.0F;
			solver.step(bodies, manifolds, wheels, {0, -9.807F, 0}, 1.0F / 60.0F);

			EXPECT_EQ(wheels[0].angularVelocity, 0.0F);
			EXPECT_LE(std::abs(wheels[0].brakeImpulse), 4000.0F / 240.0F + 1e-3F);
			EXPECT_GT(wheels[0].suspensionImpulse, 0.0F);

			/* Airborne: the drive spins it up against the damping; the brake then takes at most brakeTorque × h per sub-step. */
			std::vector< Wheel > airborne{makeWheel(0)};
			airborne[0].driveTorque = 10.0F;
			airborne[0].spinDamping = 0.5F;
			float spin = 0.0F;
			const float h = 1.0F / 240.0F;
			for ( int subStep = 0; subStep < 4; ++subStep )
			{
				spin = (spin + 10.0F * h) / (1.0F + 0.5F * h);
			}
			solver.step(bodies, manifolds, airborne, NoGravity, 1.0F / 60.0F);
			EXPECT_NEAR(airborne[0].angularVelocity, spin, 1e-6F);

			airborne[0].driveTorque = 0.0F;
			airborne[0].spinDamping = 0.0F;
			airborne[0].angularVelocity = 100.0F;
			airborne[0].brakeTorque = 12.0F;
			solver.step(bodies, manifolds, airborne, NoGravity, 1.0F / 60.0F);
			/* At most 12/240 of angular impulse per sub-step (the accumulated brake impulse is carried, not added again). */
			EXPECT_NEAR(airborne[0].angularVelocity, 100.0F - 4.0F * 12.0F / 240.0F, 1e-3F);

			/* At standstill: slip angle 0, slip ratio over the 0.001 m/s floor. */
			std::vector< Body > still(2);
			still[1].position = {0, 0.6F, 0};
			still[1].inverseMass = 0.01F;
			still[1].awake = 1;
			std::vector< Wheel > standing{makeWheel(1)};
			standing[0].angularVelocity = 0.01F;
			solver.step(still, manifolds, standing, NoGravity, 1.0F / 60.0F);
			EXPECT_EQ(standing[0].slipAngle, 0.0F);
		}

		TEST(SoftStepSolverTest, CurvesInterpolateAndClampAtTheirEnds)
		{
			PiecewiseCurve curve;
			EXPECT_EQ(curve.lookup(1.0F), 0.0F);
			curve.points.push_back({1.0F, 2.0F});
			curve.points.push_back({3.0F, 4.0F});
			curve.points.push_back({5.0F, 1.0F});

			struct Case
			{
				float x;
				float y;
			};

			for ( const auto & row : {Case{-5, 2}, Case{1, 2}, Case{2, 3}, Case{3, 4}, Case{4, 2.5F}, Case{9, 1}} )
			{
				EXPECT_FLOAT_EQ(curve.lookup(row.x), row.y) << row.x;
			}

			EXPECT_FLOAT_EQ(curve.peak(), 4.0F);
		}

		/* Scenarios through the test-side pass, beside Bullet. */

		/* The first cycle in which the contact pushed the body up (its fall was stopped). */
		[[nodiscard]]
		int
		landingCycle (const std::vector< float > & verticalSpeeds)
		{
			for ( size_t cycle = 1; cycle < verticalSpeeds.size(); ++cycle )
			{
				if ( verticalSpeeds[cycle] > verticalSpeeds[cycle - 1] )
				{
					return static_cast< int >(cycle);
				}
			}

			return -1;
		}

		TEST(SoftStepSolverScenarioTest, ADroppedBallLandsWhenItsFallSays)
		{
			/* A 0.25 m ball whose bottom hangs 5 m over a static ground box topped at y = 0. */
			SolverPass pass;
			pass.addBox({0, -1, 0}, {20, 1, 20}, 0.0F);
			const auto ball = pass.addSphere({0, 5.25F, 0}, 0.25F, 1.0F);
			Tests::BulletWorld bullet{pass};

			std::vector< float > ours;
			std::vector< float > theirs;
			double startEnergy = pass.energy();
			double highestEnergy = startEnergy;

			for ( int cycle = 0; cycle < 120; ++cycle )
			{
				pass.cycle();
				bullet.cycle();
				ours.push_back(pass.body(ball).linearVelocity[1]);
				theirs.push_back(bullet.velocity(ball)[1]);
				highestEnergy = std::max(highestEnergy, pass.energy());
			}

			/* √(2h/g) = 1.0097 s = 60.6 cycles. */
			const float expected = std::sqrt(2.0F * 5.0F / 9.807F) * 60.0F;
			const int landed = landingCycle(ours);
			const int bulletLanded = landingCycle(theirs);
			EXPECT_NEAR(static_cast< float >(landed), expected, 1.0F);
			EXPECT_LE(std::abs(landed - bulletLanded), 1) << "Bullet landed at cycle " << bulletLanded;
			/* Resting on the ground at the end, as Bullet's. */
			EXPECT_NEAR(pass.body(ball).frame.position()[1], 0.25F, 0.01F);
			EXPECT_NEAR(pass.body(ball).frame.position()[1], bullet.position(ball)[1], 0.01F);
			EXPECT_LE(highestEnergy, startEnergy * 1.001) << "the energy grew";
			std::cout << "[ figures  ] landing cycle ours " << landed << ", Bullet " << bulletLanded << ", expected " << expected << '\n';
		}

		TEST(SoftStepSolverScenarioTest, ARestingBoxStaysPutForTenSeconds)
		{
			SolverPass pass;
			pass.addBox({0, -1, 0}, {20, 1, 20}, 0.0F);
			const auto box = pass.addBox({0, 0.5F, 0}, {0.5F, 0.5F, 0.5F}, 10.0F);
			const Vector3 start = pass.body(box).frame.position();
			const double startEnergy = pass.energy();
			float drift = 0.0F;

			for ( int cycle = 0; cycle < 600; ++cycle )
			{
				pass.cycle();
				drift = std::max(drift, (pass.body(box).frame.position() - start).length());
				ASSERT_LE(pass.energy(), startEnergy * 1.001 + 1e-6) << "cycle " << cycle;
			}

			EXPECT_LT(drift, 1e-3F);
			std::cout << "[ figures  ] resting drift over 600 cycles " << drift * 1000.0F << " mm\n";
		}

		TEST(SoftStepSolverScenarioTest, AnImpactBouncesFromOneMetrePerSecond)
		{
			struct Case
			{
				float impactSpeed;
				float restitution;
				float rebound;
			};

			const Case cases[] = {{1.0F, 0.5F, 0.5F}, {2.0F, 0.8F, 1.6F}, {0.9F, 0.8F, 0.0F}, {0.9F, 1.0F, 0.0F}};

			for ( const auto & row : cases )
			{
				/* No gravity: the ball meets the ground at the speed it was given. */
				SolverPass pass;
				pass.gravity = {0, 0, 0};
				pass.addBox({0, -1, 0}, {20, 1, 20}, 0.0F, row.restitution);
				const auto ball = pass.addSphere({0, 0.3F, 0}, 0.25F, 1.0F, row.restitution);
				pass.body(ball).linearVelocity = {0, -row.impactSpeed, 0};

				for ( int cycle = 0; cycle < 30; ++cycle )
				{
					pass.cycle();
				}

				const float rebound = pass.body(ball).linearVelocity[1];

				if ( row.rebound > 0.0F )
				{
					EXPECT_NEAR(rebound, row.rebound, row.rebound * 0.02F) << row.impactSpeed << " m/s, e " << row.restitution;
				}
				else
				{
					EXPECT_LT(rebound, 0.01F) << row.impactSpeed << " m/s, e " << row.restitution;
					EXPECT_NEAR(pass.body(ball).frame.position()[1], 0.25F, 0.005F);
				}
			}
		}

		TEST(SoftStepSolverScenarioTest, TenStackedBoxesSettleWhereBulletsDo)
		{
			SolverPass pass;
			pass.addBox({0, -1, 0}, {20, 1, 20}, 0.0F);

			for ( int level = 0; level < 10; ++level )
			{
				pass.addBox({0, 0.5F + static_cast< float >(level) * 1.01F, 0}, {0.5F, 0.5F, 0.5F}, 1.0F);
			}

			Tests::BulletWorld bullet{pass};
			const double startEnergy = pass.energy();

			for ( int cycle = 0; cycle < 240; ++cycle )
			{
				pass.cycle();
				bullet.cycle();
				ASSERT_LE(pass.energy(), startEnergy * 1.001) << "cycle " << cycle;
			}

			/* Soft contacts hold a load by yielding: at steady state a point carrying an impulse P per sub-step sits
			 * P / (m_eff h² ω²) deep (ω = 2π 30 Hz). The four corners of a unit box share its load; a corner's effective
			 * mass is 1/4 kg on the ground (1 + 3 from the rotation) and 1/8 kg between two boxes. Bullet's rigid
			 * contacts do not yield: each box settles where Bullet's does, lowered by the yield of the contacts below it. */
			const float omega = 2.0F * 3.14159265F * 30.0F;
			const float yieldPerKilogram = 9.807F / (omega * omega);
			float sunk = 0.0F;
			float worstHorizontal = 0.0F;
			float worstVertical = 0.0F;

			for ( size_t index = 1; index <= 10; ++index )
			{
				const float load = static_cast< float >(11 - index);
				const float effectiveMass = index == 1 ? 0.25F : 0.125F;
				sunk += load / 4.0F / effectiveMass * yieldPerKilogram;

				const Vector3 ours = pass.body(index).frame.position();
				const Vector3 theirs = bullet.position(index);
				const float horizontal = std::hypot(ours[0] - theirs[0], ours[2] - theirs[2]);
				const float vertical = ours[1] - (theirs[1] - sunk);
				worstHorizontal = std::max(worstHorizontal, horizontal);
				worstVertical = std::max(worstVertical, std::abs(vertical));

				EXPECT_LT(horizontal, 0.01F) << "box " << index << " at " << ours << ", Bullet's at " << theirs;
				EXPECT_LT(std::abs(vertical), 0.002F) << "box " << index << " at " << ours << ", Bullet's at " << theirs << ", yield below " << sunk;
			}

			const float worst = (pass.body(10).frame.position() - bullet.position(10)).length();
			std::cout << "[ figures  ] stack of 10: top box " << worst * 1000.0F << " mm from Bullet's; worst horizontal " << worstHorizontal * 1000.0F << " mm, worst height against Bullet's less the yield " << worstVertical * 1000.0F << " mm\n";
		}

		/* Determinism: a pile of balls and boxes, hashed bit for bit after two seconds. */
		[[nodiscard]]
		uint64_t
		runPile ()
		{
			SolverPass pass;
			pass.addBox({0, -1, 0}, {20, 1, 20}, 0.0F);

			for ( int index = 0; index < 12; ++index )
			{
				const float x = static_cast< float >(index % 3) * 0.7F - 0.7F;
				const float y = 0.6F + static_cast< float >(index) * 0.8F;
				const float z = static_cast< float >(index % 2) * 0.3F;

				if ( index % 2 == 0 )
				{
					pass.addSphere({x, y, z}, 0.3F, 1.0F, 0.3F);
				}
				else
				{
					pass.addBox({x, y, z}, {0.3F, 0.25F, 0.35F}, 2.0F);
				}
			}

			for ( int cycle = 0; cycle < 120; ++cycle )
			{
				pass.cycle();
			}

			return pass.stateHash();
		}

		TEST(SoftStepSolverScenarioTest, EveryRunGivesTheSameBits)
		{
			const uint64_t reference = runPile();
			EXPECT_EQ(runPile(), reference);

			/* Another process. */
			int channel[2];
			ASSERT_EQ(pipe(channel), 0);
			const pid_t child = fork();
			ASSERT_GE(child, 0);

			if ( child == 0 )
			{
				close(channel[0]);
				const uint64_t hash = runPile();
				_exit(write(channel[1], &hash, sizeof(hash)) == sizeof(hash) ? 0 : 1);
			}

			close(channel[1]);
			uint64_t fromChild = 0;
			ASSERT_EQ(read(channel[0], &fromChild, sizeof(fromChild)), static_cast< ssize_t >(sizeof(fromChild)));
			close(channel[0]);
			int status = 0;
			ASSERT_EQ(waitpid(child, &status, 0), child);
			EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
			EXPECT_EQ(fromChild, reference);

			/* 16 copies on a 16-worker pool against one on a 1-worker pool. */
			std::array< uint64_t, 16 > parallel{};
			{
				Base::ThreadPool pool{16};
				for ( auto & slot : parallel )
				{
					ASSERT_TRUE(pool.enqueueTask(Base::ThreadPool::Task{[&slot] () { slot = runPile(); }}));
				}
				pool.wait();
			}

			uint64_t single = 0;
			{
				Base::ThreadPool pool{1};
				ASSERT_TRUE(pool.enqueueTask(Base::ThreadPool::Task{[&single] () { single = runPile(); }}));
				pool.wait();
			}

			EXPECT_EQ(single, reference);

			for ( const auto hash : parallel )
			{
				EXPECT_EQ(hash, reference);
			}
		}
	}
}
