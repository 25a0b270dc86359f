#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Physics/BodyPhysicalProperties.hpp"
#include "Physics/EnvironmentPhysicalProperties.hpp"
#include "Physics/ForceFieldInterface.hpp"
#include "Physics/Particle.hpp"

namespace Ovl::Physics
{
	namespace
	{
		using Vector3 = Particle::Vector3;
		using Frame = Particle::Frame;
		using Space = Base::Math::TransformSpace;

		constexpr float Dt{1.0F / 60.0F};

		/* A frame turned a quarter turn about Y: its own right axis is world −Z, its backward axis world +X. */
		[[nodiscard]]
		Frame
		turnedFrame (const Vector3 & position)
		{
			return Frame{position, Vector3{0.0F, 1.0F, 0.0F}, Vector3{1.0F, 0.0F, 0.0F}};
		}

		[[nodiscard]]
		Particle
		livingParticle (uint32_t milliseconds, const Frame & frame = Frame{})
		{
			Particle::Generator generator{1};
			Particle particle;
			particle.initialize(milliseconds, 1.0F, 0.0F, frame, generator);

			return particle;
		}

		void
		expectNear (const Vector3 & actual, const Vector3 & expected, float tolerance)
		{
			for ( size_t axis = 0; axis < 3; ++axis )
			{
				EXPECT_NEAR(actual[axis], expected[axis], tolerance) << "axis " << axis;
			}
		}

		TEST(ParticleTest, LifetimeIsTheSmallestWholeNumberOfCyclesCoveringTheTime)
		{
			struct Case
			{
				uint32_t milliseconds;
				uint64_t cycles;
			};

			/* The last case: ms × 60 does not fit 32 bits (in 32 bits it wraps and the particle would be born dead). */
			constexpr std::array< Case, 7 > cases{{
				{1000, 60}, {1, 1}, {0, 0}, {16, 1}, {17, 2}, {500, 30},
				{std::numeric_limits< uint32_t >::max(), 257698038}
			}};

			for ( const auto & [milliseconds, cycles] : cases )
			{
				const auto particle = livingParticle(milliseconds);

				EXPECT_EQ(particle.lifetime(), cycles) << milliseconds << " ms";
				EXPECT_EQ(particle.isDead(), cycles == 0) << milliseconds << " ms";
			}
		}

		TEST(ParticleTest, AnEmitterLifetimeInCyclesStaysThatManyCycles)
		{
			for ( uint64_t cycles = 0; cycles <= 50000; ++cycles )
			{
				ASSERT_EQ(livingParticle(Particle::millisecondsOf(cycles)).lifetime(), cycles) << cycles << " cycles";
			}

			/* Past what 32 bits of milliseconds can say, the longest time. */
			EXPECT_EQ(Particle::millisecondsOf(257698037), 4294967283U);
			EXPECT_EQ(Particle::millisecondsOf(257698039), std::numeric_limits< uint32_t >::max());
			EXPECT_EQ(Particle::millisecondsOf(std::numeric_limits< uint64_t >::max()), std::numeric_limits< uint32_t >::max());
		}

		TEST(ParticleTest, InitializeResetsTheVelocityAndScalesTheFrameByTheSizeMagnitude)
		{
			Particle::Generator generator{7};
			Particle particle;
			particle.initialize(1000, 1.0F, 0.0F, Frame{}, generator);
			particle.update({3.0F, 0.0F, 0.0F}, 0.0F, 0.0F, generator);
			ASSERT_FLOAT_EQ(particle.velocity()[0], 3.0F);

			const Vector3 start{1.0F, 2.0F, 3.0F};
			particle.initialize(1000, -0.25F, 0.0F, Frame{start}, generator);

			EXPECT_FLOAT_EQ(particle.velocity().length(), 0.0F);
			EXPECT_FLOAT_EQ(particle.size(), 0.25F);
			expectNear(particle.localCoordinates().scalingFactor(), Vector3::fill(0.25F), 0.0F);
			expectNear(particle.localCoordinates().position(), start, 0.0F);
		}

		TEST(ParticleTest, JitterIsUniformOverHalfTheChaosEitherSide)
		{
			/* 20 bins per axis over [−c/2, c/2); χ² with 19 degrees of freedom stays below 43.82 (p = 0.001). */
			constexpr float Chaos{-2.0F};
			constexpr int Bins{20};
			constexpr int Draws{40000};

			Particle::Generator generator{20240611};
			std::array< std::array< int, Bins >, 3 > counts{};
			Particle particle;

			for ( int draw = 0; draw < Draws; ++draw )
			{
				particle.initialize(1000, 1.0F, Chaos, Frame{}, generator);

				const auto & offset = particle.localCoordinates().position();

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					ASSERT_GE(offset[axis], -1.0F);
					ASSERT_LT(offset[axis], 1.0F);

					const auto bin = static_cast< int >(std::floor((offset[axis] + 1.0F) * 0.5F * Bins));
					++counts[axis][static_cast< size_t >(std::min(bin, Bins - 1))];
				}
			}

			constexpr double Expected{static_cast< double >(Draws) / Bins};

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				double chiSquare = 0.0;

				for ( const int count : counts[axis] )
				{
					chiSquare += (count - Expected) * (count - Expected) / Expected;
				}

				EXPECT_LT(chiSquare, 43.82) << "axis " << axis;
			}
		}

		TEST(ParticleTest, OneSeedGivesOneSequenceOfPlacements)
		{
			const auto placements = [] (uint32_t seed) {
				Particle::Generator generator{seed};
				std::vector< Vector3 > positions;
				Particle particle;

				for ( int index = 0; index < 50; ++index )
				{
					particle.initialize(1000, 1.0F, 0.5F, Frame{}, generator);
					particle.update({}, 0.0F, 0.5F, generator);
					positions.push_back(particle.localCoordinates().position());
				}

				return positions;
			};

			const auto first = placements(99);
			const auto second = placements(99);
			const auto other = placements(100);

			ASSERT_EQ(first.size(), second.size());

			size_t differing = 0;

			for ( size_t index = 0; index < first.size(); ++index )
			{
				for ( size_t axis = 0; axis < 3; ++axis )
				{
					EXPECT_EQ(first[index][axis], second[index][axis]) << "placement " << index;
					differing += first[index][axis] != other[index][axis] ? 1U : 0U;
				}
			}

			EXPECT_GT(differing, first.size() * 2);
		}

		TEST(ParticleTest, JitterFollowsTheParticleOwnAxes)
		{
			/* The same draws on a turned frame: the x offset lands on world −Z, the z offset on world +X. */
			Particle::Generator straightGenerator{5};
			Particle::Generator turnedGenerator{5};
			Particle straight;
			Particle turned;

			straight.initialize(1000, 1.0F, 1.0F, Frame{}, straightGenerator);
			turned.initialize(1000, 1.0F, 1.0F, turnedFrame({}), turnedGenerator);

			const auto & offset = straight.localCoordinates().position();

			ASSERT_GT(offset.length(), 0.0F);
			expectNear(turned.localCoordinates().position(), Vector3{offset[2], offset[1], -offset[0]}, 1e-6F);
		}

		TEST(ParticleTest, UpdateCountsDownAndOnlyTheLivingMove)
		{
			struct Case
			{
				uint32_t milliseconds;
				uint64_t lifetimeAfter;
				bool moves;
			};

			/* 1 ms: one cycle, spent by this update (dies without moving); 0 ms: already dead. */
			constexpr std::array< Case, 3 > cases{{{1, 0, false}, {0, 0, false}, {1000, 59, true}}};

			for ( const auto & [milliseconds, lifetimeAfter, moves] : cases )
			{
				Particle::Generator generator{3};
				auto particle = livingParticle(milliseconds);
				particle.update({6.0F, 0.0F, 0.0F}, 0.0F, 0.0F, generator);

				EXPECT_EQ(particle.lifetime(), lifetimeAfter) << milliseconds << " ms";
				EXPECT_FLOAT_EQ(particle.localCoordinates().position()[0], moves ? 0.1F : 0.0F) << milliseconds << " ms";
			}
		}

		TEST(ParticleTest, SizeChangeGrowsTheScaleAndANegativeSizeKillsAtOnce)
		{
			Particle::Generator generator{3};
			auto particle = livingParticle(1000);

			particle.update({}, 0.5F, 0.0F, generator);
			EXPECT_FLOAT_EQ(particle.size(), 1.5F);
			expectNear(particle.localCoordinates().scalingFactor(), Vector3::fill(1.5F), 0.0F);

			particle.update({6.0F, 0.0F, 0.0F}, -2.0F, 0.0F, generator);
			EXPECT_TRUE(particle.isDead());
			EXPECT_FLOAT_EQ(particle.localCoordinates().position()[0], 0.0F);
		}

		/* A force field of a fixed force that records the sphere it was asked about. */
		class ConstantField final : public ForceFieldInterface
		{
			public:

				explicit ConstantField (const Vector3 & force) noexcept : m_force{force} {}

				[[nodiscard]]
				Vector3
				getForceAppliedTo (const Frame & worldFrame, float radius) const noexcept override
				{
					askedPosition = worldFrame.position();
					askedRadius = radius;

					return m_force;
				}

				mutable Vector3 askedPosition{};
				mutable float askedRadius{-1.0F};

			private:

				Vector3 m_force;
		};

		TEST(ParticleTest, SimulationAddsForcesAndGravityThenDrag)
		{
			/* 2 kg, 0.1 m², Cd 0.5: v = (F/m + g) × dt, then v / (1 + |v| k dt) with k = Cd ½ ρ A / m. */
			BodyPhysicalProperties properties;
			ASSERT_TRUE(properties.setProperties(2.0F, 0.1F, 0.5F, 0.1F, 0.5F, 0.5F));

			const EnvironmentPhysicalProperties environment;
			const ConstantField field{{12.0F, 0.0F, 0.0F}};
			const std::array< const ForceFieldInterface *, 2 > fields{&field, nullptr};
			const Vector3 where{4.0F, 5.0F, 6.0F};

			Particle::Generator generator{1};
			Particle particle;
			particle.initialize(1000, 3.0F, 0.0F, Frame{}, generator);

			ASSERT_TRUE(particle.updateSimulation(environment, properties, Frame{where}, fields));

			const Vector3 integrated{6.0F * Dt, -environment.surfaceGravity.length() * Dt, 0.0F};
			const float k = 0.5F * 0.5F * environment.atmosphericDensity * 0.1F / 2.0F;
			const auto expected = integrated / (1.0F + integrated.length() * k * Dt);

			expectNear(particle.velocity(), expected, 1e-6F);
			expectNear(field.askedPosition, where, 0.0F);
			EXPECT_FLOAT_EQ(field.askedRadius, 1.5F);
		}

		TEST(ParticleTest, MasslessOrMotionlessParticlesDoNotMove)
		{
			const ConstantField field{{12.0F, 0.0F, 0.0F}};
			const std::array< const ForceFieldInterface *, 1 > fields{&field};
			Particle::Generator generator{1};

			/* Mass 0: forces, gravity and drag are all ignored. */
			BodyPhysicalProperties massless;
			Particle floating;
			floating.initialize(1000, 1.0F, 0.0F, Frame{}, generator);
			floating.update({1.0F, 0.0F, 0.0F}, 0.0F, 0.0F, generator);

			EXPECT_FALSE(floating.updateSimulation(EnvironmentPhysicalProperties{}, massless, Frame{}, fields));
			expectNear(floating.velocity(), {1.0F, 0.0F, 0.0F}, 0.0F);
			EXPECT_FLOAT_EQ(field.askedRadius, -1.0F);

			/* Without gravity or forces a particle at rest has no speed: not moving. */
			BodyPhysicalProperties heavy;
			ASSERT_TRUE(heavy.setMass(1.0F));
			EnvironmentPhysicalProperties weightless;
			weightless.setGravity(0.0F);
			Particle resting;
			resting.initialize(1000, 1.0F, 0.0F, Frame{}, generator);

			EXPECT_FALSE(resting.updateSimulation(weightless, heavy, Frame{}));
		}

		TEST(ParticleTest, PlacementFollowsItsTransformSpace)
		{
			struct Case
			{
				Space space;
				Vector3 position;
			};

			/* Moved by (1, 0, 0) from (0, 0, 0) on a frame turned a quarter turn about Y. */
			const std::array< Case, 4 > cases{{
				{Space::Local, {0.0F, 0.0F, -1.0F}},
				{Space::Parent, {1.0F, 0.0F, 0.0F}},
				{Space::World, {1.0F, 0.0F, 0.0F}},
				{static_cast< Space >(3), {0.0F, 0.0F, 0.0F}}
			}};

			for ( const auto & [space, position] : cases )
			{
				auto moved = livingParticle(1000, turnedFrame({}));
				moved.move({1.0F, 0.0F, 0.0F}, space);
				expectNear(moved.localCoordinates().position(), position, 1e-6F);

				auto movedX = livingParticle(1000, turnedFrame({}));
				movedX.moveX(1.0F, space);
				expectNear(movedX.localCoordinates().position(), position, 1e-6F);

				auto placed = livingParticle(1000, turnedFrame({}));
				placed.setYPosition(2.0F, space);
				EXPECT_FLOAT_EQ(placed.getWorldCoordinates().position()[1], static_cast< uint8_t >(space) <= 2 ? 2.0F : 0.0F);
			}
		}

		TEST(ParticleTest, LookAtTurnsTheBackwardAxisFromOrTowardsTheTarget)
		{
			auto particle = livingParticle(1000, Frame{Vector3{0.0F, 0.0F, 0.0F}});

			particle.lookAt({0.0F, 0.0F, -5.0F}, false);
			expectNear(particle.localCoordinates().backwardVector(), {0.0F, 0.0F, 1.0F}, 1e-6F);

			particle.lookAt({3.0F, 0.0F, 0.0F}, true);
			expectNear(particle.localCoordinates().backwardVector(), {1.0F, 0.0F, 0.0F}, 1e-6F);
		}
	}
}
