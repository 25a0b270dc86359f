/*
 * Runs scene cycles on a second thread while the test's own thread keeps changing the components
 * those cycles use. runBeside() owns the thread and hands the writer a rising turn number, and the
 * writers derive their values from it by modulo, so the settings vary in a repeatable pattern
 * although the interleaving does not. The final checks come after the join, when one thread is
 * left, and ask only for what holds at whatever turn the run ended.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "Scenes/Component/DirectionalPushModifier.hpp"
#include "Scenes/Component/ParticlesEmitter.hpp"
#include "Scenes/Component/SphericalPushModifier.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/SphericalInfluenceArea.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/SceneTesting.hpp"

/*
 * The thread contracts of the emitter and the push modifiers, for ThreadSanitizer: a main-thread writer tunes them
 * while the logics thread runs the scene's cycles. Each run is bounded in cycles and in time.
 */
namespace Ovl::Scenes::Component
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Frame = Base::Math::CartesianFrame< float >;

		// Cycles and Turns are minimums, not exact counts: the faster side keeps working until the
		// slower one has done its share. TimeLimit cuts the run off in either case.
		constexpr uint64_t Cycles{400};
		constexpr uint32_t Turns{400};
		constexpr auto TimeLimit{std::chrono::seconds{5}};

		/* The logics thread runs the scene's cycles until both threads did their share or the time is spent. */
		template< typename writer_t >
		void
		runBeside (Scene & scene, writer_t writer)
		{
			std::atomic_bool done{false};
			std::atomic_uint32_t turns{0};
			const auto deadline = std::chrono::steady_clock::now() + TimeLimit;

			std::thread logics{[&] {
				// Past its own 400 cycles the loop goes on while the writer has fewer than 400
				// turns, so both sides overlap for the whole run. The deadline keeps a starved
				// writer from holding it open for ever.
				for ( uint64_t cycle = 1; (cycle <= Cycles || turns.load() < Turns) && std::chrono::steady_clock::now() < deadline; ++cycle )
				{
					scene.processLogics(cycle, true);
				}

				done.store(true);
			}};

			while ( !done.load() )
			{
				// fetch_add returns the value before the increment, so the first turn is 0.
				writer(turns.fetch_add(1));
			}

			// The thread captured this function's locals by reference, so it must end before they
			// go out of scope. The join also lets the caller read the components without a
			// competing thread.
			logics.join();

			// A run cut short by the deadline before the writer had its turns fails here instead
			// of passing on too little overlap.
			EXPECT_GE(turns.load(), Turns);
		}

		class ParticlesAndModifiersThreadsTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					m_fountain = m_scene.root()->createChild("Fountain", Frame{Vector3{0.0F, 1.0F, 0.0F}}, 0);
					m_fountain->setMovable(false);
					m_sparks = std::make_shared< ParticlesEmitter >("Sparks", *m_fountain, 64);
					// The arguments are mass, surface, drag, angular drag, bounciness and
					// stickiness, in that order.
					ASSERT_TRUE(m_sparks->bodyPhysicalProperties().setProperties(1.0F, 0.1F, 0.5F, 0.0F, 0.5F, 0.5F));
					ASSERT_TRUE(m_fountain->linkComponent(m_sparks));

					m_fan = m_scene.root()->createChild("Fan", Frame{Vector3{4.0F, 0.0F, 0.0F}}, 0);
					m_wind = std::make_shared< DirectionalPushModifier >("Wind", *m_fan);
					ASSERT_TRUE(m_fan->linkComponent(m_wind));
				}

				Scene m_scene{Ovl::Tests::makeScene("Threads")};
				std::shared_ptr< Node > m_fountain;
				std::shared_ptr< Node > m_fan;
				std::shared_ptr< ParticlesEmitter > m_sparks;
				std::shared_ptr< DirectionalPushModifier > m_wind;
		};

		TEST_F(ParticlesAndModifiersThreadsTest, TheEmittersSettingsAndEmissionMayChangeWhileTheLogicsThreadStepsIt)
		{
			m_sparks->setParticleLifetime(5, 30);
			m_sparks->start(0);

			runBeside(m_scene, [this] (uint32_t turn) {
				m_sparks->setParticlesPerCycle(turn % 8);
				// The two moduli drift apart, so the pair is not always ordered: turn 13 asks for
				// a minimum of 7 and a maximum of 4.
				m_sparks->setParticleLifetime(1 + turn % 7, 2 + turn % 11);
				m_sparks->setParticleSize(0.1F, 0.1F + static_cast< float >(turn % 5));
				m_sparks->setParticleSizeDeltaPerCycle(turn % 2 == 0 ? 0.01F : -0.01F);
				m_sparks->setSpreadingRadius(static_cast< float >(turn % 3));
				m_sparks->setChaos(static_cast< float >(turn % 4) * 0.1F);

				// The emitter goes through a timed, an unlimited and a stopped emission in turn,
				// so the cycle's count-down competes with restarts and stops from this thread.
				switch ( turn % 3 )
				{
					case 0 : m_sparks->start(17); break;
					case 1 : m_sparks->start(0); break;
					default : m_sparks->stop(); break;
				}

				// The results are dropped because the other thread may change them at once. What
				// counts is that the reads happen during a cycle.
				static_cast< void >(m_sparks->isEmitting());
				static_cast< void >(m_sparks->cyclesLeft());
				static_cast< void >(m_sparks->maximumLifetime());
			});

			/* Once the writer is done the emitter's state agrees with itself: a count-down left means it emits. */
			EXPECT_TRUE(m_sparks->cyclesLeft() == 0 || m_sparks->isEmitting());
			EXPECT_LE(m_sparks->liveParticleCount(), m_sparks->particleLimit());
		}

		TEST_F(ParticlesAndModifiersThreadsTest, ModifiersMayBeTunedAndRegisteredWhileTheCyclePushesWithThem)
		{
			const auto crate = m_scene.root()->createChild("Crate", Frame{Vector3{-3.0F, 0.0F, 0.0F}}, 0);
			const auto mass = std::make_shared< Tests::ComponentDouble >("Mass", *crate);
			// The mass of 2 gives the crate a body for the wind to push, and its velocity is what
			// the last check reads.
			ASSERT_TRUE(mass->bodyPhysicalProperties().setMass(2.0F, false));
			ASSERT_TRUE(crate->linkComponent(mass));
			m_sparks->start(0);
			const auto pylon = m_scene.createStaticEntity("Pylon", Frame{Vector3{0.0F, 3.0F, 0.0F}});
			ASSERT_NE(pylon, nullptr);

			runBeside(m_scene, [&] (uint32_t turn) {
				m_wind->setMagnitude(static_cast< float >(turn % 10));
				m_wind->enable(turn % 4 != 0);

				if ( turn % 2 == 0 )
				{
					m_wind->setCustomDirection({0.0F, 0.0F, turn % 3 == 0 ? 1.0F : -1.0F});
				}
				else
				{
					m_wind->disableCustomDirection();
				}

				if ( turn % 16 == 0 )
				{
					static_cast< void >(m_wind->createSphericalInfluenceArea(1.0F, 10.0F));
				}

				/* A modifier comes and goes on a static entity: the scene's set changes under its own lock. */
				if ( turn % 8 == 0 )
				{
					// "Blast" is linked on turns 0, 8, 16 and removed on turns 4, 12, 20, so the
					// previous one is gone before the next is added under the same name.
					static_cast< void >(pylon->linkComponent(std::make_shared< SphericalPushModifier >("Blast", *pylon)));
				}
				else if ( turn % 8 == 4 )
				{
					static_cast< void >(pylon->removeComponent("Blast"));
				}

				static_cast< void >(m_scene.modifiers());
			});

			// "Wind" stays linked to the fan throughout, so one modifier is left even if the run
			// ended while "Blast" was removed.
			EXPECT_GE(m_scene.modifiers().size(), 1U);
			EXPECT_TRUE(crate->linearVelocity().isFinite());
		}
	}
}
