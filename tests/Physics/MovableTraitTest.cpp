/*
 * Drives a small concrete subclass of MovableTrait through single or repeated simulation cycles
 * and compares the resulting velocities, displacements and callbacks with values worked out by
 * hand. The tests set mass, surface and drag on the body's public properties, give it a velocity,
 * force or grounded state, then usually call updateSimulation with an environment and a flag
 * telling whether a solver already handles the body. The trait answers through virtual calls,
 * which the subclass counts or stores so that a test can also prove that nothing was called.
 * Expected numbers rest on a cycle of 1/60 s, so changing that step would invalidate most of them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Physics/BodyPhysicalProperties.hpp"
#include "Physics/MovableTrait.hpp"

namespace Ovl::Physics
{
	namespace
	{
		using Vector3 = MovableTrait::Vector3;

		/* A body that records what the integrator asks of its owner. */
		class Body final : public MovableTrait
		{
			public:

				// One rotateFromPhysics call as received. Calls are stored and not composed into
				// an orientation, so a test can check the angle and axis of a single cycle.
				struct Rotation
				{
					float angle;
					Vector3 axis;
				};

				explicit Body (float mass = 1.0F)
				{
					properties.setMass(mass);
				}

				// The trait's own linear velocity is handed back with no angular contribution,
				// which keeps the expected values purely linear.
				[[nodiscard]] Vector3 getWorldVelocity () const noexcept override { return this->linearVelocity(); }
				[[nodiscard]] Vector3 getWorldCenterOfMass () const noexcept override { return position; }
				[[nodiscard]] const BodyPhysicalProperties & getBodyPhysicalProperties () const noexcept override { return properties; }
				void onCollision (float /*impactStrength*/) noexcept override {}
				void onImpulse () noexcept override { ++impulses; }
				// Displacements add up in position, which also serves as the centre of mass; moves
				// separates "never called" from "called with a zero displacement".
				void moveFromPhysics (const Vector3 & displacement) noexcept override { position += displacement; ++moves; }
				void rotateFromPhysics (float angle, const Vector3 & axis) noexcept override { rotations.push_back({angle, axis}); }
				[[nodiscard]] Vector3 getWorldPosition () const noexcept override { return position; }

				// Public so that a test can change mass, surface or drag after construction; the
				// constructor sets only the mass.
				BodyPhysicalProperties properties;
				Vector3 position{};
				int impulses{0};
				int moves{0};
				std::vector< Rotation > rotations;
		};

		// Only gravity is removed. The air stays, so drag still acts on a body that has a surface.
		[[nodiscard]]
		EnvironmentPhysicalProperties
		withoutGravity ()
		{
			EnvironmentPhysicalProperties environment;
			environment.setGravity(0.0F);

			return environment;
		}

		TEST(MovableTraitTest, OneDragStepShrinksTheVelocityImplicitly)
		{
			/* 1 kg, Cd 0.45, 1 m², ρ 1.225 at 10 m/s: d = 10 × 0.275625 / 60, v / (1 + d). */
			Body body;
			// With this surface the drag factor is 0.5 × 1.225 × 0.45 × 1 = 0.275625 per kilogram;
			// density and drag coefficient are the defaults.
			body.properties.setSurface(1.0F);
			body.setLinearVelocity({10.0F, 0.0F, 0.0F});

			EXPECT_TRUE(body.updateSimulation(withoutGravity(), false));
			EXPECT_NEAR(body.linearVelocity()[0], 10.0F / 1.0459375F, 1e-5F);
			EXPECT_NEAR(body.linearSpeed(), 9.5608F, 1e-4F);
			// The displacement uses the velocity after drag: 9.5608 / 60 = 0.15935, where the
			// initial 10 m/s would give 0.16667.
			EXPECT_NEAR(body.position[0], 9.5608F / 60.0F, 1e-6F);
		}

		TEST(MovableTraitTest, AFallingBodyReachesItsTerminalVelocity)
		{
			/* 80 kg, Cd 1, 0.7 m²: √(2mg / (ρ Cd A)) = 42.78 m/s. */
			Body body{80.0F};
			body.properties.setDragCoefficient(1.0F);
			body.properties.setSurface(0.7F);
			const EnvironmentPhysicalProperties environment;
			const float terminal = std::sqrt(2.0F * 80.0F * EnvironmentPhysicalProperties::EarthGravity / (1.225F * 1.0F * 0.7F));

			/* A minute of fall; the speed never overshoots on its way. */
			float previous = 0.0F;

			for ( int cycle = 0; cycle < 3600; ++cycle )
			{
				ASSERT_TRUE(body.updateSimulation(environment, false));
				// Speed may level off but not drop; an explicit drag step that overshot and
				// oscillated would fail here.
				ASSERT_GE(body.linearSpeed(), previous);
				ASSERT_LE(body.linearSpeed(), terminal * 1.005F);
				previous = body.linearSpeed();
			}

			EXPECT_NEAR(body.linearSpeed(), 42.8F, 42.8F * 0.005F);
			/* The discrete fixed point: drag acts on the speed after the cycle's gravity, v (v + g/60) = g/k. */
			const float g = EnvironmentPhysicalProperties::EarthGravity;
			const float k = 1.0F * 0.5F * 1.225F * 0.7F / 80.0F;
			// Positive root of v² + (g/60)v − g/k = 0. With k ≈ 0.00536 it gives about 42.70 m/s,
			// roughly g/120 under the continuous 42.78, hence the tighter tolerance than the check
			// above.
			const float fixedPoint = (-g / 60.0F + std::sqrt(g * g / 3600.0F + 4.0F * g / k)) * 0.5F;
			EXPECT_NEAR(body.linearSpeed(), fixedPoint, fixedPoint * 1e-4F);
			// Speed has no sign, so this pins the direction: gravity pulls towards negative Y.
			EXPECT_LT(body.linearVelocity()[1], 0.0F);
		}

		TEST(MovableTraitTest, AMasslessBodyIsKinematic)
		{
			Body body{0.0F};
			body.properties.setSurface(1.0F);
			body.setLinearVelocity({1.0F, 0.0F, 0.0F});
			const EnvironmentPhysicalProperties environment;

			// A zero mass makes the force a no-op: neither the velocity nor the impulse counter
			// changes.
			body.addForce({100.0F, 100.0F, 0.0F});
			EXPECT_EQ(body.impulses, 0);

			for ( int cycle = 0; cycle < 120; ++cycle )
			{
				ASSERT_TRUE(body.updateSimulation(environment, false));
			}

			/* Neither pulled by gravity nor slowed by air. */
			EXPECT_EQ(body.linearVelocity(), (Vector3{1.0F, 0.0F, 0.0F}));
			// 120 cycles of 1/60 s at 1 m/s make 2 m; the tolerance absorbs the accumulated float
			// rounding.
			EXPECT_NEAR(body.position[0], 2.0F, 1e-4F);
			EXPECT_EQ(body.position[1], 0.0F);
		}

		TEST(MovableTraitTest, AForceActsForOneCycleThroughTheInverseMass)
		{
			Body body{2.0F};

			body.addForce({120.0F, 0.0F, -60.0F});

			// 120 / 2 kg / 60 = 1 m/s, and −60 / 2 / 60 = −0.5 m/s. The velocity changes inside
			// addForce itself, as no cycle is run here.
			EXPECT_NEAR(body.linearVelocity()[0], 1.0F, 1e-6F);
			EXPECT_NEAR(body.linearVelocity()[2], -0.5F, 1e-6F);
			EXPECT_NEAR(body.linearSpeed(), std::sqrt(1.25F), 1e-6F);
			EXPECT_EQ(body.impulses, 1);
		}

		// The rule works per axis. In the first row, X keeps 5 over 2, Y takes −3 over −1, and Z
		// has opposite signs, so −4 + 1 = −3.
		TEST(MovableTraitTest, MinimalVelocityKeepsTheFasterSameSignedValueAndAddsOpposites)
		{
			struct Case
			{
				const char * name;
				Vector3 current;
				Vector3 requested;
				Vector3 expected;
			};

			const Case cases[] = {
				{"mixed axes", {5, -1, -4}, {2, -3, 1}, {5, -3, -3}},
				{"both positive, requested faster", {1, 0, 0}, {3, 0, 0}, {3, 0, 0}},
				{"both negative, current faster", {-5, -2, 0}, {-1, -3, 0}, {-5, -3, 0}},
				{"zero current takes a negative request", {0, 0, 0}, {0, -2, 0}, {0, -2, 0}},
				{"opposite signs add", {-1, 2, 0}, {3, -5, 0}, {2, -3, 0}}
			};

			for ( const auto & row : cases )
			{
				Body body{0.0F};
				body.setLinearVelocity(row.current);

				body.setMinimalVelocity(row.requested);

				EXPECT_EQ(body.linearVelocity(), row.expected) << row.name;
				// The speed must follow the new velocity at once, without waiting for a cycle.
				EXPECT_FLOAT_EQ(body.linearSpeed(), row.expected.length()) << row.name;
				/* The mass is not consulted: even a massless body is told. */
				EXPECT_EQ(body.impulses, 1) << row.name;
			}
		}

		// A coefficient of 0.25 leaves 2 × (1 − 0.25) = 1.5 rad/s, and the body then turns by 1.5
		// / 60 = 0.025 rad. The mass is zero, so angular damping does not depend on it.
		TEST(MovableTraitTest, AngularDragIsAFractionRemovedPerCycle)
		{
			struct Case
			{
				float angularDrag;
				bool rotationEnabled;
				float expectedSpeed;
				bool rotates;
			};

			const Case cases[] = {
				{1.0F, true, 0.0F, false},
				{0.0F, true, 2.0F, true},
				{0.25F, true, 1.5F, true},
				/* Off: neither damped nor applied. */
				{0.25F, false, 2.0F, false}
			};

			for ( const auto & row : cases )
			{
				Body body{0.0F};
				body.properties.setAngularDragCoefficient(row.angularDrag);
				body.setRotationEnabled(row.rotationEnabled);
				body.setAngularVelocity({0.0F, 2.0F, 0.0F});

				// The linear velocity is zero, so the returned flag can only come from the
				// rotation.
				EXPECT_EQ(body.updateSimulation(withoutGravity(), false), row.rotates) << row.angularDrag;
				EXPECT_FLOAT_EQ(body.angularSpeed(), row.expectedSpeed) << row.angularDrag;

				// Must be fatal: the block below indexes rotations[0].
				ASSERT_EQ(body.rotations.size(), row.rotates ? 1U : 0U) << row.angularDrag;

				if ( row.rotates )
				{
					EXPECT_FLOAT_EQ(body.rotations[0].angle, row.expectedSpeed / 60.0F);
					EXPECT_EQ(body.rotations[0].axis, (Vector3{0.0F, 1.0F, 0.0F}));
				}
			}
		}

		TEST(MovableTraitTest, ASolvedBodyIsDampedButNeverMovedNorPulled)
		{
			Body body;
			body.properties.setSurface(1.0F);
			body.setLinearVelocity({10.0F, 0.0F, 0.0F});
			body.setAngularVelocity({0.0F, 0.0F, 1.0F});
			const EnvironmentPhysicalProperties environment;

			// The true flag leaves position and orientation to the solver, so the call reports no
			// movement although both velocities are damped.
			EXPECT_FALSE(body.updateSimulation(environment, true));

			EXPECT_EQ(body.moves, 0);
			EXPECT_TRUE(body.rotations.empty());
			EXPECT_EQ(body.linearVelocity()[1], 0.0F);
			// Same figure as the free drag step: damping does not depend on the flag.
			EXPECT_NEAR(body.linearSpeed(), 9.5608F, 1e-4F);
			// The default angular drag removes a tenth: 1 × (1 − 0.1) = 0.9.
			EXPECT_FLOAT_EQ(body.angularSpeed(), 0.9F);
		}

		TEST(MovableTraitTest, FreeFlightTurnsGravityOff)
		{
			Body body;
			body.setFreeFlyMode(true);

			// At rest and without gravity nothing moves, hence false; the same call returns true
			// once free flight is off.
			EXPECT_FALSE(body.updateSimulation(EnvironmentPhysicalProperties{}, false));
			EXPECT_EQ(body.linearSpeed(), 0.0F);

			body.setFreeFlyMode(false);
			EXPECT_TRUE(body.updateSimulation(EnvironmentPhysicalProperties{}, false));
			EXPECT_NEAR(body.linearVelocity()[1], -9.807F / 60.0F, 1e-6F);
		}

		TEST(MovableTraitTest, TheGroundedStateIsALeaseOfFifteenCycles)
		{
			Body body;
			Body other;
			const auto environment = withoutGravity();

			body.setGrounded(GroundedSource::Entity, &other);
			EXPECT_TRUE(body.isGroundedOn(&other));

			// The lease is renewed by nothing in this loop, so cycles 1 to 14 must pass and the
			// next one must end it.
			for ( int cycle = 1; cycle <= 14; ++cycle )
			{
				body.updateSimulation(environment, false);
				ASSERT_TRUE(body.isGrounded()) << "cycle " << cycle;
				ASSERT_TRUE(body.isGroundedOnEntity());
			}

			body.updateSimulation(environment, false);
			EXPECT_FALSE(body.isGrounded());
			EXPECT_EQ(body.groundedSource(), GroundedSource::None);
			// Expiry also drops the pointer, so no reference to the other body outlives the
			// contact.
			EXPECT_EQ(body.groundedOn(), nullptr);
			EXPECT_FALSE(body.isGroundedOn(&other));

			/* The countdown alone, for owners that run no integration. */
			body.setGrounded(GroundedSource::Ground);
			for ( int cycle = 0; cycle < 15; ++cycle )
			{
				body.updateGroundedState();
			}
			EXPECT_FALSE(body.isGroundedOnTerrain());
		}

		TEST(MovableTraitTest, TheGroundedQueriesNameTheirSource)
		{
			Body body;
			Body other;

			/* Grounded on the boundary with groundedOn set anyway: not grounded on that body. */
			body.setGrounded(GroundedSource::Boundary, &other);
			// The source decides, not the pointer: isGroundedOn needs an Entity source as well as
			// a matching body.
			EXPECT_TRUE(body.isGroundedOnBoundary());
			EXPECT_FALSE(body.isGroundedOnTerrain());
			EXPECT_FALSE(body.isGroundedOnEntity());
			EXPECT_FALSE(body.isGroundedOn(&other));

			body.setGrounded(GroundedSource::Entity, &other);
			EXPECT_FALSE(body.isGroundedOn(&body));

			body.clearGrounded();
			EXPECT_FALSE(body.isGrounded());
			EXPECT_EQ(body.groundedCycles(), 0U);
			EXPECT_EQ(body.groundedOn(), nullptr);
		}

		TEST(MovableTraitTest, StoppingKeepsTheGroundedStateAndTheSwitches)
		{
			Body body;
			body.setLinearVelocity({1.0F, 2.0F, 3.0F});
			body.setAngularVelocity({0.0F, 1.0F, 0.0F});
			body.setGrounded(GroundedSource::Ground);
			body.setRotationEnabled(false);

			// Stopping clears both velocities and their speeds without calling onImpulse, and
			// leaves the grounded lease and rotation switch as they were.
			body.stopMovement();

			EXPECT_EQ(body.linearVelocity(), Vector3{});
			EXPECT_EQ(body.angularVelocity(), Vector3{});
			EXPECT_EQ(body.linearSpeed(), 0.0F);
			EXPECT_EQ(body.angularSpeed(), 0.0F);
			EXPECT_TRUE(body.isGroundedOnTerrain());
			EXPECT_FALSE(body.isRotationEnabled());
			EXPECT_EQ(body.impulses, 0);
		}
	}
}
