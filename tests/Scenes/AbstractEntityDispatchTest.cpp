#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Scenes/AbstractEntity.hpp"
#include "Scenes/Scene.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/Eventually.hpp"
#include "Support/SceneTesting.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using namespace std::chrono_literals;
		using Tests::ComponentDouble;
		using Tests::EntityDouble;

		/* A thread that changes the entity's components is never seen finished before this time. */
		constexpr auto HoldTime{100ms};
		/* Beyond this a thread is taken as deadlocked: the process ends rather than hang. */
		constexpr auto DeadlockLimit{10s};

		void
		expectFinishes (std::future< void > & task, const char * what)
		{
			if ( task.wait_for(DeadlockLimit) != std::future_status::ready )
			{
				ADD_FAILURE() << what << " did not finish: deadlock";
				std::abort();
			}

			task.get();
		}

		struct ChangeCase
		{
			const char * label;
			/* The change made from the other thread, and the component count once it is done. */
			std::function< bool (AbstractEntity &, const std::shared_ptr< ComponentDouble > &) > change;
			size_t countAfter;
		};

		void
		PrintTo (const ChangeCase & testCase, std::ostream * out)
		{
			*out << testCase.label;
		}

		class EntityDispatchTest : public ::testing::TestWithParam< ChangeCase >
		{
			protected:

				Scene m_scene{Tests::makeScene("DispatchScene")};
				std::shared_ptr< EntityDouble > m_entity{std::make_shared< EntityDouble >(m_scene, "Entity")};
		};

		/* The main thread changing the list while the logics thread runs the components waits for the dispatch to end. */
		TEST_P(EntityDispatchTest, AChangeFromAnotherThreadWaitsForTheDispatchEnd)
		{
			const auto & changeCase = GetParam();
			const auto runner = std::make_shared< ComponentDouble >("Runner", *m_entity);
			const auto newcomer = std::make_shared< ComponentDouble >("Newcomer", *m_entity);
			ASSERT_TRUE(m_entity->linkComponent(runner));

			std::promise< void > changerStarted;
			auto changerStartedFuture = changerStarted.get_future();
			std::atomic_bool changeDone{false};
			std::atomic_bool changeAnswer{false};
			std::future< void > changer;
			size_t countSeenInDispatch = 0;
			bool doneSeenInDispatch = true;

			runner->onLogics = [&] (Scene & /*scene*/) {
				changer = std::async(std::launch::async, [&] {
					changerStarted.set_value();
					changeAnswer = changeCase.change(*m_entity, newcomer);
					changeDone = true;
				});

				changerStartedFuture.wait();
				std::this_thread::sleep_for(HoldTime);
				doneSeenInDispatch = changeDone.load();
				countSeenInDispatch = m_entity->componentCount();
			};

			auto logics = std::async(std::launch::async, [&] {
				m_entity->processLogics(m_scene, 1);
			});

			expectFinishes(logics, "The dispatch");
			expectFinishes(changer, "The change");

			EXPECT_FALSE(doneSeenInDispatch) << changeCase.label;
			EXPECT_EQ(countSeenInDispatch, 1U) << changeCase.label;
			EXPECT_TRUE(changeAnswer.load()) << changeCase.label;
			EXPECT_EQ(m_entity->componentCount(), changeCase.countAfter) << changeCase.label;
		}

		INSTANTIATE_TEST_SUITE_P(Changes, EntityDispatchTest, ::testing::Values(
			ChangeCase{"link", [] (AbstractEntity & entity, const std::shared_ptr< ComponentDouble > & component) { return entity.linkComponent(component); }, 2},
			ChangeCase{"remove", [] (AbstractEntity & entity, const std::shared_ptr< ComponentDouble > & /*component*/) { return entity.removeComponent("Runner"); }, 0},
			ChangeCase{"clear", [] (AbstractEntity & entity, const std::shared_ptr< ComponentDouble > & /*component*/) { return entity.clearComponents(); }, 0}
		), [] (const ::testing::TestParamInfo< ChangeCase > & testCase) { return std::string{testCase.param.label}; });

		/* The in-place visit sees the list as each kind of change leaves it, down to empty and back (an entity found
		 * empty is visited without its lock, so that a change the visit missed would leave it listed empty or stale). */
		TEST(EntityComponentVisitTest, TheVisitFollowsEachChangeOfTheList)
		{
			Scene scene{Tests::makeScene("VisitScene")};
			const auto entity = std::make_shared< EntityDouble >(scene, "Entity");
			const auto first = std::make_shared< ComponentDouble >("First", *entity);
			const auto second = std::make_shared< ComponentDouble >("Second", *entity);
			const auto third = std::make_shared< ComponentDouble >("Third", *entity);

			struct Step
			{
				const char * label;
				std::function< void () > change;
				std::vector< std::string > visited;
			};

			const std::vector< Step > steps{
				{"nothing linked", [] { }, {}},
				{"one linked", [&] { ASSERT_TRUE(entity->linkComponent(first)); }, {"First"}},
				{"a second linked", [&] { ASSERT_TRUE(entity->linkComponent(second)); }, {"First", "Second"}},
				{"the first removed", [&] { ASSERT_TRUE(entity->removeComponent("First")); }, {"Second"}},
				{"the last removed by its own request", [&] { second->wantsRemoval = true; entity->processLogics(scene, 1); }, {}},
				{"linked again after empty", [&] { ASSERT_TRUE(entity->linkComponent(third)); }, {"Third"}},
				{"cleared", [&] { ASSERT_TRUE(entity->clearComponents()); }, {}},
			};

			for ( const auto & [label, change, expected] : steps )
			{
				change();
				std::vector< std::string > visited;
				entity->forEachComponent([&visited] (const Component::Abstract & component) { visited.push_back(component.name()); });

				EXPECT_EQ(visited, expected) << label;
				EXPECT_EQ(entity->componentCount(), expected.size()) << label;
			}
		}

		/* The logics thread cycles while the main thread links and removes: no lost component, no deadlock, no race. */
		TEST(EntityDispatchStressTest, CyclesAndChangesInterleaveSafely)
		{
			Scene scene{Tests::makeScene("StressScene")};
			const auto entity = std::make_shared< EntityDouble >(scene, "Entity");
			const auto resident = std::make_shared< ComponentDouble >("Resident", *entity);
			resident->bodyPhysicalProperties().setMass(1.0F);
			resident->draws({{1, 1, 1}, {0, 0, 0}});
			ASSERT_TRUE(entity->linkComponent(resident));
			/* Its logic asks for a recomputation each cycle, while the main thread's changes recompute too. */
			resident->onLogics = [&resident] (Scene & /*scene*/) {
				resident->notify(Component::Abstract::ComponentContentModified);
				resident->notify(Component::Abstract::ComponentBoundsModified);
			};

			std::atomic_bool stop{false};
			std::atomic< uint64_t > cycles{0};

			auto logics = std::async(std::launch::async, [&] {
				while ( !stop.load() )
				{
					entity->processLogics(scene, cycles.fetch_add(1) + 1);
					entity->onContainerMove(Base::Math::CartesianFrame< float >{});
				}
			});

			/* The changes start once the logics thread cycles, and go on until it has cycled beside them, so that the two
			 * interleave even when the machine is slow to start the thread. */
			EXPECT_TRUE(Tests::eventually([&] { return cycles.load() > 0; }, 10s)) << "The logics thread never cycled.";
			const auto firstCycle = cycles.load();
			const auto deadline = std::chrono::steady_clock::now() + 500ms;
			size_t rounds = 0;

			while ( std::chrono::steady_clock::now() < deadline && (rounds < 2000 || cycles.load() < firstCycle + 100) )
			{
				const auto visitor = std::make_shared< ComponentDouble >("Visitor", *entity);
				visitor->bodyPhysicalProperties().setMass(2.0F);
				ASSERT_TRUE(entity->linkComponent(visitor));
				ASSERT_TRUE(entity->containsComponent("Visitor"));
				ASSERT_TRUE(entity->removeComponent("Visitor"));
				ASSERT_TRUE(entity->renderBoundingBox().isValid());
				ASSERT_TRUE(entity->hasCollisionModel());
				++rounds;
			}

			stop = true;
			expectFinishes(logics, "The logics thread");

			EXPECT_GT(rounds, 0U);
			EXPECT_GT(cycles.load(), firstCycle);
			EXPECT_EQ(entity->componentCount(), 1U);
			EXPECT_FLOAT_EQ(entity->bodyPhysicalProperties().mass(), 1.0F);
			EXPECT_GT(resident->logicsCalls.load(), 0);
			EXPECT_TRUE(entity->isFlagEnabled(AbstractEntity::HasRenderable));
		}
	}
}
