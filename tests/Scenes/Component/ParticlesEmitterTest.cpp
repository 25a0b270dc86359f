/*
 * Checks a particle emitter cycle by cycle: how many particles are live, where they stand, what
 * its setters accept and what it publishes for rendering. The fixture places a source entity away
 * from the origin, hands its coordinates to an emitter of 12 slots, and steps emitters in a vacuum
 * through run(), which gathers the live count after each step. Start durations in milliseconds
 * become numbers of 60 Hz cycles, so many expectations are exact sequences of counts. Motion tests
 * pass force fields along with the step, and others cover the scene's cycle, seeded replay, traced
 * refusals, render-state slots and notifications.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Base/Severity.hpp"
#include "Physics/EnvironmentPhysicalProperties.hpp"
#include "Scenes/Component/DirectionalPushModifier.hpp"
#include "Scenes/Component/ParticlesEmitter.hpp"
#include "Scenes/Scene.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Frame = Base::Math::CartesianFrame< float >;
		using Base::Math::TransformSpace;

		constexpr float NaN{std::numeric_limits< float >::quiet_NaN()};
		constexpr float Infinity{std::numeric_limits< float >::infinity()};
		// One cycle in seconds, as the emitter is expected to integrate it; the distances worked
		// out below depend on it.
		constexpr float Dt{1.0F / 60.0F};

		/** @brief No gravity and no air: only the pushes move a particle. */
		[[nodiscard]]
		Physics::EnvironmentPhysicalProperties
		vacuum ()
		{
			Physics::EnvironmentPhysicalProperties environment;
			environment.setGravity(0.0F);
			environment.atmosphericDensity = 0.0F;

			return environment;
		}

		// Flattens the frames to x, y, z triples in their given order, so that two runs can be
		// compared as plain floats. No frames give an empty vector.
		[[nodiscard]]
		std::vector< float >
		positionsOf (std::span< const Frame > frames)
		{
			std::vector< float > positions;

			for ( const auto & frame : frames )
			{
				for ( size_t axis = 0; axis < 3; ++axis )
				{
					positions.push_back(frame.position()[axis]);
				}
			}

			return positions;
		}

		/* A source entity away from the origin holding an emitter of 12 particles. */
		class ParticlesEmitterTest : public ::testing::Test
		{
			protected:

				// No coordinate is zero, so a particle born at the world's origin instead of at
				// the entity shows on every axis.
				static constexpr Vector3 Source{2.0F, 5.0F, -1.0F};
				static constexpr uint32_t Limit{12};

				void
				SetUp () override
				{
					// The entity is placed before its coordinates are handed to the emitter; in
					// the other order the emitter would receive the place the entity had before.
					m_source->setPosition(Source, TransformSpace::World);
					m_emitter->move(m_source->getWorldCoordinates());
				}

				/* Steps the emitter a number of cycles in a vacuum, gathering the live count after each. */
				std::vector< uint32_t >
				run (ParticlesEmitter & emitter, size_t cycles, std::span< const Physics::ForceFieldInterface * const > fields = {})
				{
					std::vector< uint32_t > live;

					for ( size_t cycle = 0; cycle < cycles; ++cycle )
					{
						// The count is read after the step, so entry 0 already includes the
						// particles born in the first cycle.
						emitter.step(m_vacuum, fields);
						live.push_back(emitter.liveParticleCount());
					}

					return live;
				}

				// The declaration order matters: the source is built from the scene and the
				// emitter from the source, and they are destroyed in the reverse order.
				Scene m_scene{Ovl::Tests::makeScene("ParticlesScene")};
				Physics::EnvironmentPhysicalProperties m_vacuum{vacuum()};
				std::shared_ptr< Tests::EntityDouble > m_source{std::make_shared< Tests::EntityDouble >(m_scene, "Source")};
				std::shared_ptr< ParticlesEmitter > m_emitter{std::make_shared< ParticlesEmitter >("Sparks", *m_source, Limit)};
		};

		TEST_F(ParticlesEmitterTest, ANewEmitterIsIdleAndEmitsNothing)
		{
			EXPECT_STREQ(m_emitter->getComponentType(), "ParticlesEmitter");
			EXPECT_TRUE(m_emitter->isComponent("ParticlesEmitter"));
			EXPECT_EQ(m_emitter->classUID(), ParticlesEmitter::ClassUID);
			EXPECT_FALSE(m_emitter->isEmitting());
			EXPECT_EQ(m_emitter->particleLimit(), Limit);
			EXPECT_EQ(m_emitter->getRenderableInstance(), nullptr);

			// Stepping without start() must create nothing, so the five counts stay at 0.
			EXPECT_EQ(this->run(*m_emitter, 5), (std::vector< uint32_t >(5, 0)));
		}

		TEST_F(ParticlesEmitterTest, ATimedEmissionLastsTheCyclesCoveringItsDuration)
		{
			struct Case
			{
				uint32_t milliseconds;
				// The milliseconds × 60 / 1000, rounded up: 16 ms gives 0.96, so 1 cycle, and 17
				// ms gives 1.02, so 2. The largest gives 257698037.7, so 257698038.
				uint64_t cycles;
			};

			/* 17 ms is one cycle and a bit: two cycles. The largest duration passes 32 bits once multiplied by 60. */
			for ( const auto & [milliseconds, cycles] : std::vector< Case >{{1000, 60}, {1, 1}, {16, 1}, {17, 2}, {4294967295U, 257698038}} )
			{
				// A new emitter for each case, so no particle or count-down carries over from the
				// one before.
				ParticlesEmitter emitter{"Timed", *m_source, 4};
				emitter.start(milliseconds);

				EXPECT_TRUE(emitter.isEmitting()) << milliseconds;
				EXPECT_EQ(emitter.cyclesLeft(), cycles) << milliseconds;

				// The largest duration is checked on its count-down only; stepping through some
				// 257 million cycles is left out.
				if ( cycles > 1000 )
				{
					continue;
				}

				/* Each cycle of the count-down emits one particle of one cycle; the next cycle has none. */
				const auto live = this->run(emitter, static_cast< size_t >(cycles) + 3);

				for ( size_t cycle = 0; cycle < live.size(); ++cycle )
				{
					EXPECT_EQ(live[cycle], cycle < cycles ? 1U : 0U) << milliseconds << " ms, cycle " << cycle;
				}

				EXPECT_FALSE(emitter.isEmitting()) << milliseconds;
				EXPECT_EQ(emitter.cyclesLeft(), 0U) << milliseconds;
			}
		}

		TEST_F(ParticlesEmitterTest, ZeroEmitsUntilStoppedAndStopLeavesTheLiveParticles)
		{
			m_emitter->setParticleLifetime(3);
			m_emitter->start(0);
			// Zero cycles left does not mean idle: an emission without an end also reads 0, and
			// only isEmitting() tells the two apart.
			EXPECT_EQ(m_emitter->cyclesLeft(), 0U);

			// With one birth per cycle and three cycles of life, the count settles at 3 however
			// long the emission runs.
			EXPECT_EQ(this->run(*m_emitter, 200).back(), 3U);
			EXPECT_TRUE(m_emitter->isEmitting());

			m_emitter->stop();
			EXPECT_FALSE(m_emitter->isEmitting());
			// stop() only ends the births; the live particles stay until later steps age them out.
			EXPECT_EQ(m_emitter->liveParticleCount(), 3U);

			/* No new ones: the three age out one per cycle. */
			EXPECT_EQ(this->run(*m_emitter, 4), (std::vector< uint32_t >{2, 1, 0, 0}));

			/* A stop during a timed emission ends it at once: the one particle born lives out its three cycles alone. */
			m_emitter->start(1000);
			// This step is the particle's first cycle of life, so the run after the stop shows
			// only its two others before the zeros.
			this->run(*m_emitter, 1);
			m_emitter->stop();
			EXPECT_EQ(m_emitter->cyclesLeft(), 0U);
			EXPECT_EQ(this->run(*m_emitter, 4), (std::vector< uint32_t >{1, 1, 0, 0}));
		}

		TEST_F(ParticlesEmitterTest, EachCycleCreatesThePerCycleCountInFreeSlotsUpToTheLimit)
		{
			// Five births per cycle for four cycles would need 20 slots. With 12, the third cycle
			// can create only two and the fourth none; the fifth frees five slots and fills them
			// again in the same step.
			m_emitter->setParticlesPerCycle(5);
			m_emitter->setParticleLifetime(4);
			m_emitter->start();

			/* 5, 10, then the limit; the first five die after their fourth cycle and their slots are refilled. */
			EXPECT_EQ(this->run(*m_emitter, 6), (std::vector< uint32_t >{5, 10, 12, 12, 12, 12}));

			/* A count past the limit is held at it. */
			m_emitter->setParticlesPerCycle(1000);
			EXPECT_EQ(m_emitter->particlesPerCycle(), Limit);
			// Zero is accepted as a count: the emission started below runs, but creates nothing.
			m_emitter->setParticlesPerCycle(0);
			m_emitter->stop();
			// Five steps outlast the lifetime of four cycles, so every slot is empty before the
			// restart.
			EXPECT_EQ(this->run(*m_emitter, 5).back(), 0U);
			m_emitter->start();
			EXPECT_EQ(this->run(*m_emitter, 3), (std::vector< uint32_t >{0, 0, 0}));
		}

		TEST_F(ParticlesEmitterTest, AParticleOfNCyclesIsLiveForNCycles)
		{
			for ( const uint32_t lifetime : {1U, 2U, 60U, 61U} )
			{
				ParticlesEmitter emitter{"Once", *m_source, 1};
				emitter.setParticleLifetime(lifetime);
				// 1 ms is rounded up to one cycle, which gives exactly one birth to follow.
				emitter.start(1);

				const auto live = this->run(emitter, lifetime + 2);

				for ( size_t cycle = 0; cycle < live.size(); ++cycle )
				{
					EXPECT_EQ(live[cycle], cycle < lifetime ? 1U : 0U) << lifetime << " cycles, cycle " << cycle;
				}
			}
		}

		TEST_F(ParticlesEmitterTest, LifetimesSizesAndPlacesAreDrawnInTheirRanges)
		{
			ParticlesEmitter emitter{"Spread", *m_source, 400};
			// SetUp() moves only the fixture's own emitter, so this one has to be given the
			// source's coordinates itself.
			emitter.move(m_source->getWorldCoordinates());
			emitter.setParticlesPerCycle(400);
			// The ends are given in reverse here and for the sizes: the emitter must order them,
			// since the getters are expected to read 3 and 7.
			emitter.setParticleLifetime(7, 3);
			emitter.setParticleSize(2.0F, 0.5F);
			// The sign of a radius is dropped: -1.5 must read back as 1.5.
			emitter.setSpreadingRadius(-1.5F);
			emitter.start(1);
			emitter.step(m_vacuum);

			EXPECT_EQ(emitter.minimumLifetime(), 3U);
			EXPECT_EQ(emitter.maximumLifetime(), 7U);
			EXPECT_FLOAT_EQ(emitter.spreadingRadius(), 1.5F);
			ASSERT_EQ(emitter.liveParticleCount(), 400U);

			// Indexed by the lifetime itself, 0 to 7. The two assertions in the loop come before
			// the increment and keep the index inside the array.
			std::array< size_t, 8 > lifetimes{};
			float smallest = Infinity;
			float largest = 0.0F;

			for ( const auto & particle : emitter.particles() )
			{
				ASSERT_GE(particle.lifetime(), 3U);
				ASSERT_LE(particle.lifetime(), 7U);
				++lifetimes[particle.lifetime()];
				smallest = std::min(smallest, particle.size());
				largest = std::max(largest, particle.size());

				/* Born about the entity within half the radius on each axis, scaled by its size. */
				const auto & frame = particle.localCoordinates();

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					// The radius of 1.5 is the full width of the spread on an axis, so a centre
					// lies at most 0.75 from the source. The small margin absorbs float rounding.
					EXPECT_LE(std::abs(frame.position()[axis] - Source[axis]), 0.75F + 1e-5F) << "axis " << axis;
					EXPECT_FLOAT_EQ(frame.scalingFactor()[axis], particle.size());
				}
			}

			/* Every lifetime of the range occurs (400 draws of 5 values), sizes spread over most of theirs. */
			for ( uint32_t lifetime = 3; lifetime <= 7; ++lifetime )
			{
				// An even draw gives each of the five lifetimes about 80 of the 400 particles;
				// half of that is the least accepted.
				EXPECT_GT(lifetimes[lifetime], 40U) << lifetime;
			}

			EXPECT_GE(smallest, 0.5F);
			EXPECT_LE(largest, 2.0F);
			// The 0.1 allowed at each end is a fifteenth of the range of 1.5, where an even draw
			// would put about 27 of the 400 sizes.
			EXPECT_LT(smallest, 0.6F);
			EXPECT_GT(largest, 1.9F);
		}

		TEST_F(ParticlesEmitterTest, DeadParticlesLeaveTheLiveFrames)
		{
			/* Pushed along +X, particles born a cycle apart sit at distinct places: the oldest die first. */
			DirectionalPushModifier wind{"Wind", *m_source};
			wind.setCustomDirection({1.0F, 0.0F, 0.0F});
			wind.setMagnitude(60.0F);
			const std::array< const Physics::ForceFieldInterface *, 1 > fields{&wind};
			// At 1 kg the push of 60 N is an acceleration of 60 m/s², the value used for the
			// offsets below.
			ASSERT_TRUE(m_emitter->bodyPhysicalProperties().setProperties(1.0F, 0.1F, 0.0F, 0.0F, 0.5F, 0.5F));
			m_emitter->setParticleLifetime(3);
			m_emitter->start(50);

			/* Three cycles of emission, one particle each: (1), (2, 1), (3, 2, 1) then no new ones. */
			EXPECT_EQ(this->run(*m_emitter, 3, fields), (std::vector< uint32_t >{1, 2, 3}));

			// The offsets along the push, relative to the source and sorted, so the checks do not
			// depend on the order in which the live frames are listed.
			auto xs = [this] {
				std::vector< float > values;

				for ( const auto & frame : m_emitter->liveParticleFrames() )
				{
					values.push_back(frame.position()[0] - Source[0]);
				}

				std::ranges::sort(values);

				return values;
			};

			/* Ages 0, 1 and 2 cycles: offsets 0, a dt², 3 a dt² with a = 60 m/s². */
			const float step = 60.0F * Dt * Dt;
			auto offsets = xs();
			ASSERT_EQ(offsets.size(), 3U);
			EXPECT_NEAR(offsets[0], 0.0F, 1e-5F);
			EXPECT_NEAR(offsets[1], step, 1e-5F);
			EXPECT_NEAR(offsets[2], 3.0F * step, 1e-5F);

			/* The first-born dies: the two left are the younger ones, moved on by a cycle. */
			this->run(*m_emitter, 1, fields);
			offsets = xs();
			ASSERT_EQ(offsets.size(), 2U);
			EXPECT_NEAR(offsets[0], step, 1e-5F);
			EXPECT_NEAR(offsets[1], 3.0F * step, 1e-5F);

			// The particle of the third birth is in its last cycle after the first of these steps;
			// the next one leaves no live frame.
			EXPECT_EQ(this->run(*m_emitter, 3, fields), (std::vector< uint32_t >{1, 0, 0}));
			EXPECT_TRUE(m_emitter->liveParticleFrames().empty());
		}

		TEST_F(ParticlesEmitterTest, APushModifierMovesTheParticlesAndADisabledOneDoesNot)
		{
			ASSERT_TRUE(m_emitter->bodyPhysicalProperties().setProperties(2.0F, 0.1F, 0.0F, 0.0F, 0.5F, 0.5F));
			// Long enough to outlast the 41 cycles stepped here: one for the birth, 30 pushed and
			// 10 coasting.
			m_emitter->setParticleLifetime(100);
			m_emitter->start(1);
			// The birth cycle runs without the wind, so the particle starts the pushed cycles at
			// rest at the source.
			this->run(*m_emitter, 1);

			DirectionalPushModifier wind{"Wind", *m_source};
			wind.setCustomDirection({0.0F, 0.0F, -1.0F});
			wind.setMagnitude(6.0F);
			const std::array< const Physics::ForceFieldInterface *, 1 > fields{&wind};

			/* 6 N on 2 kg: after k cycles the velocity is 3 k dt and the way gone 3 dt² k (k + 1) / 2. */
			constexpr size_t Cycles{30};
			this->run(*m_emitter, Cycles, fields);
			ASSERT_EQ(m_emitter->liveParticleCount(), 1U);
			const auto position = m_emitter->liveParticleFrames()[0].position();
			// For 30 cycles this is 3 × 30 × 31 / 2 / 3600, about 0.39 m towards -Z.
			EXPECT_NEAR(position[2] - Source[2], -3.0F * Dt * Dt * Cycles * (Cycles + 1) / 2.0F, 1e-4F);
			EXPECT_NEAR(position[0], Source[0], 1e-5F);
			EXPECT_NEAR(position[1], Source[1], 1e-5F);

			/* Disabled, it no longer accelerates them: the particle coasts at its last speed. */
			wind.enable(false);
			const float before = m_emitter->liveParticleFrames()[0].position()[2];
			this->run(*m_emitter, 10, fields);
			// The speed reached is 3 × 30 / 60 = 1.5 m/s, so ten more cycles carry the particle
			// 0.25 m.
			EXPECT_NEAR(m_emitter->liveParticleFrames()[0].position()[2] - before, -3.0F * Dt * Cycles * 10.0F * Dt, 1e-4F);
		}

		TEST_F(ParticlesEmitterTest, TheSceneCycleDrivesTheEmitterInTheScenesEnvironment)
		{
			/* The scene's gravity pulls the particles of a massive emitter down. */
			ASSERT_TRUE(m_emitter->bodyPhysicalProperties().setProperties(1.0F, 0.1F, 0.0F, 0.0F, 0.5F, 0.5F));
			m_emitter->setParticleLifetime(20);
			m_emitter->start(1);

			for ( int cycle = 0; cycle < 10; ++cycle )
			{
				// Unlike step(), this call is given the scene rather than an environment, so the
				// fixture's vacuum plays no part.
				m_emitter->processLogics(m_scene);
			}

			ASSERT_EQ(m_emitter->liveParticleCount(), 1U);
			EXPECT_LT(m_emitter->liveParticleFrames()[0].position()[1], Source[1] - 0.1F);
		}

		TEST_F(ParticlesEmitterTest, OneSeedGivesOneSequence)
		{
			// Plays 100 cycles on a new emitter with the given seed and returns its state as
			// floats: the live positions first, then a size and a lifetime per particle. Lifetime,
			// size, spread and chaos are all set, so their draws take part in the comparison.
			const auto play = [this] (ParticlesEmitter::Generator::result_type seed) {
				ParticlesEmitter emitter{"Seeded", *m_source, 64, {}, seed};
				emitter.setParticlesPerCycle(3);
				emitter.setParticleLifetime(5, 40);
				emitter.setParticleSize(0.2F, 1.0F);
				emitter.setSpreadingRadius(2.0F);
				emitter.setChaos(0.1F);
				emitter.start();
				this->run(emitter, 100);

				std::vector< float > state = positionsOf(emitter.liveParticleFrames());

				for ( const auto & particle : emitter.particles() )
				{
					state.push_back(particle.size());
					state.push_back(static_cast< float >(particle.lifetime()));
				}

				return state;
			};

			const auto first = play(99);
			const auto again = play(99);
			// The sizes must match before memcmp, which reads that many floats from both vectors.
			ASSERT_EQ(first.size(), again.size());
			// Compared byte for byte, which is stricter than float equality: 0.0 and -0.0 would
			// differ.
			EXPECT_EQ(std::memcmp(first.data(), again.data(), first.size() * sizeof(float)), 0);
			EXPECT_NE(play(100), first);
		}

		TEST_F(ParticlesEmitterTest, RefusedSettingsAreTracedAndChangeNothing)
		{
			// These accepted values are the reference for every case below; a refused call that
			// changed even one of them would show. A negative chaos is among the accepted ones.
			m_emitter->setParticleLifetime(4, 9);
			m_emitter->setParticleSize(0.5F, 2.0F);
			m_emitter->setParticleSizeDeltaPerCycle(0.25F);
			m_emitter->setSpreadingRadius(3.0F);
			m_emitter->setChaos(-0.5F);

			const std::string nonFinite{"() refused a non-finite value (NaN or infinity), the previous one is kept."};

			struct Case
			{
				// Either a whole message, ending in an exclamation mark, or the name of a setter
				// from which the message is put together.
				const char * message;
				std::function< void () > call;
			};

			const std::vector< Case > cases{
				{"The life parameter must at least be 1 !", [this] { m_emitter->setParticleLifetime(0); }},
				{"The minimum/maximum lifetime parameter must at least be 1 !", [this] { m_emitter->setParticleLifetime(0, 5); }},
				{"The minimum/maximum lifetime parameter must at least be 1 !", [this] { m_emitter->setParticleLifetime(5, 0); }},
				{"setParticleSize", [this] { m_emitter->setParticleSize(NaN); }},
				{"setParticleSize", [this] { m_emitter->setParticleSize(1.0F, Infinity); }},
				{"setParticleSizeDeltaPerCycle", [this] { m_emitter->setParticleSizeDeltaPerCycle(-Infinity); }},
				{"setSpreadingRadius", [this] { m_emitter->setSpreadingRadius(NaN); }},
				{"setChaos", [this] { m_emitter->setChaos(Infinity); }}
			};

			for ( const auto & [message, call] : cases )
			{
				// Made anew before each call, so the count of 1 covers the traces of that call
				// alone.
				const Tests::TraceCapture traces;
				call();

				const std::string text{message};
				// For setChaos this gives "Component 'Sparks': setChaos() refused a non-finite
				// value", then the rest of the shared ending.
				const std::string expected = text.ends_with('!') ? text : "Component 'Sparks': " + text + nonFinite;
				EXPECT_EQ(traces.count(Base::Severity::Error, "ParticlesEmitter", expected), 1U) << message;

				EXPECT_EQ(m_emitter->minimumLifetime(), 4U) << message;
				EXPECT_EQ(m_emitter->maximumLifetime(), 9U) << message;
				// The case with 1.0 and infinity must leave 0.5 here: one bad end refuses the
				// pair, and the good end is not stored.
				EXPECT_FLOAT_EQ(m_emitter->minimumSize(), 0.5F) << message;
				EXPECT_FLOAT_EQ(m_emitter->maximumSize(), 2.0F) << message;
				EXPECT_FLOAT_EQ(m_emitter->sizeDeltaPerCycle(), 0.25F) << message;
				EXPECT_FLOAT_EQ(m_emitter->spreadingRadius(), 3.0F) << message;
				EXPECT_FLOAT_EQ(m_emitter->chaos(), -0.5F) << message;
			}

			/* One value sets both ends. */
			m_emitter->setParticleLifetime(6);
			// A negative size is finite and therefore accepted, and it is kept with its sign.
			m_emitter->setParticleSize(-0.3F);
			EXPECT_EQ(m_emitter->minimumLifetime(), 6U);
			EXPECT_EQ(m_emitter->maximumLifetime(), 6U);
			EXPECT_FLOAT_EQ(m_emitter->minimumSize(), -0.3F);
			EXPECT_FLOAT_EQ(m_emitter->maximumSize(), -0.3F);
		}

		TEST_F(ParticlesEmitterTest, ShrinkingParticlesDieWhenTheirSizeGoesBelowZero)
		{
			// A lifetime far beyond the six cycles run, so only the size can end the particle.
			m_emitter->setParticleLifetime(100);
			m_emitter->setParticleSize(1.0F);
			m_emitter->setParticleSizeDeltaPerCycle(-0.3F);
			m_emitter->start(1);

			/* 1, 0.7, 0.4, 0.1, then -0.2: dead at the fifth cycle. */
			EXPECT_EQ(this->run(*m_emitter, 6), (std::vector< uint32_t >{1, 1, 1, 1, 0, 0}));
		}

		TEST_F(ParticlesEmitterTest, EachSlotKeepsTheLiveParticlesBoxPublishedIntoIt)
		{
			/* Particles of size 0.5 and 1 spread 2 m about the source: the box covers each centre and half its size. */
			m_emitter->setParticlesPerCycle(Limit);
			// The step below is the first of the two cycles, so the run of two steps further down
			// ends every particle.
			m_emitter->setParticleLifetime(2);
			m_emitter->setParticleSize(0.5F, 1.0F);
			m_emitter->setSpreadingRadius(2.0F);
			m_emitter->start(1);
			m_emitter->step(m_vacuum);
			m_emitter->publishStateForRendering(1);

			const auto box = m_emitter->worldBoundingBoxForRendering(1);
			ASSERT_TRUE(box.isValid());

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				// Starting from the infinities lets the first particle set both bounds, whatever
				// the sign of its coordinates.
				float highest = -Infinity;
				float lowest = Infinity;

				for ( const auto & particle : m_emitter->particles() )
				{
					const float centre = particle.localCoordinates().position()[axis];
					highest = std::max(highest, centre + particle.size() * 0.5F);
					lowest = std::min(lowest, centre - particle.size() * 0.5F);
				}

				EXPECT_FLOAT_EQ(box.maximum[axis], highest) << "axis " << axis;
				EXPECT_FLOAT_EQ(box.minimum[axis], lowest) << "axis " << axis;
				/* Within the spread and the largest size of the source. */
				EXPECT_LE(box.maximum[axis], Source[axis] + 1.0F + 0.5F) << "axis " << axis;
				// The 1.0 is half the spread of 2 and the 0.5 half the largest size.
				EXPECT_GE(box.minimum[axis], Source[axis] - 1.0F - 0.5F) << "axis " << axis;
			}

			/* The other slots still hold nothing; once every particle died the next publication is empty again. */
			EXPECT_FALSE(m_emitter->worldBoundingBoxForRendering(0).isValid());
			EXPECT_FALSE(m_emitter->worldBoundingBoxForRendering(2).isValid());
			this->run(*m_emitter, 2);
			// Publishing into the same slot with no live particle must replace the valid box it
			// held.
			m_emitter->publishStateForRendering(1);
			EXPECT_FALSE(m_emitter->worldBoundingBoxForRendering(1).isValid());
		}

		using ParticlesEmitterDeathTest = ParticlesEmitterTest;

		// The valid slots are 0, 1 and 2, so 3 is the first one out of range, for writing as for
		// reading. EXPECT_DEATH runs its statement in a child process, and the fixture's emitter
		// outlives the abort.
		TEST_F(ParticlesEmitterDeathTest, ASlotPastTheThreeAborts)
		{
			EXPECT_DEATH(m_emitter->publishStateForRendering(3), "three render-state slots");
			EXPECT_DEATH(static_cast< void >(m_emitter->worldBoundingBoxForRendering(3)), "three render-state slots");
		}

		TEST_F(ParticlesEmitterTest, TheEntityAnnouncesTheEmitterAsItsClass)
		{
			Tests::NotificationJournal journal;
			// Observed before the component is linked, as the journal could not record a
			// notification sent earlier.
			journal.observe(m_source.get());

			ASSERT_TRUE(m_source->linkComponent(m_emitter));
			EXPECT_EQ(journal.codes(), (std::vector< int32_t >{AbstractEntity::ComponentCreated, AbstractEntity::ParticlesEmitterCreated}));
			// The payload is kept in a local because the pointer taken from it is still used in
			// the lines below.
			const auto createdPayload = journal.payloadOf(AbstractEntity::ParticlesEmitterCreated);
			const auto * created = createdPayload.get< std::shared_ptr< ParticlesEmitter > >();
			ASSERT_NE(created, nullptr);
			EXPECT_EQ(*created, m_emitter);

			// Emptied so that the next check sees only the codes of the removal, which come in the
			// reverse order: the emitter's own first, the general one last.
			journal.clear();
			ASSERT_TRUE(m_source->removeComponent("Sparks"));
			EXPECT_EQ(journal.codes(), (std::vector< int32_t >{AbstractEntity::ParticlesEmitterDestroyed, AbstractEntity::ComponentDestroyed}));
			const auto destroyedPayload = journal.payloadOf(AbstractEntity::ParticlesEmitterDestroyed);
			const auto * destroyed = destroyedPayload.get< std::shared_ptr< ParticlesEmitter > >();
			ASSERT_NE(destroyed, nullptr);
			// The fixture still shares the emitter, so the announced pointer can be compared with
			// it after the entity has let it go.
			EXPECT_EQ(*destroyed, m_emitter);
		}
	}
}
