#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Audio/Manager.hpp"
#include "Input/Manager.hpp"
#include "Notifier.hpp"
#include "Overlay/Manager.hpp"
#include "Scenes/Manager.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/AVConsole/Manager.hpp"
#include "Scenes/Scene.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/RendererTesting.hpp"

/* The exclusive-access protocol around the active scene: writers announce and stand between logic phases, readers
 * stand back while a writer is announced, and the logics thread may not ask for exclusive access in its own phase. */

using namespace Ovl;
using Scenes::Manager;
using namespace std::chrono_literals;

namespace
{
	/** @brief Long enough for a blocked thread to have gone on had it not been blocked. */
	constexpr auto Settle{60ms};
	/** @brief The bound of every wait for a thread that must go on. */
	constexpr auto Bound{5s};

	/** @brief A manager over a renderer that is not started. */
	struct ManagerServices
	{
		Tests::RendererHarness harness{{"--window-less"}};
		Audio::Manager audio;
		Input::Manager input{harness.platform().primaryServices(), harness.platform().window()};
		Overlay::Manager overlay{harness.platform().primaryServices(), harness.resources()};
		Notifier notifier{overlay, 0};
		Manager manager{harness.platform().primaryServices(), harness.resources(), input, audio, notifier};
	};

	/** @brief A registered scene that can be enabled over a renderer that is not started (a fake primary video output). */
	std::shared_ptr< Scenes::Scene >
	enableableScene (Manager & manager, const std::string & name)
	{
		auto scene = manager.newScene(name, 50.0F);

		if ( scene != nullptr )
		{
			static_cast< void >(scene->AVConsoleManager().addVideoDevice(std::make_shared< Tests::FakeRenderTarget >("Output"), true));
		}

		return scene;
	}

	/** @brief Waits until the flag is set, at most the bound. */
	[[nodiscard]]
	bool
	eventually (const std::atomic_bool & flag)
	{
		const auto deadline = std::chrono::steady_clock::now() + Bound;

		while ( !flag.load() )
		{
			if ( std::chrono::steady_clock::now() > deadline )
			{
				return false;
			}

			std::this_thread::sleep_for(1ms);
		}

		return true;
	}

	/** @brief How long the stress runs: 10 s under ThreadSanitizer, a short bounded run otherwise. */
	[[nodiscard]]
	constexpr std::chrono::milliseconds
	stressDuration () noexcept
	{
#if defined(__SANITIZE_THREAD__)
		return 10'000ms;
#else
		return 600ms;
#endif
	}
}

TEST(SceneManagerExclusiveAccessTest, ReadersStayBlockedUntilTheLastOfTwoAnnouncedWritersWithdraws)
{
	ManagerServices services;
	auto & manager = services.manager;

	/* No writer: the wait returns at once, without the mutex. */
	manager.waitForAnnouncedExclusiveAccesses();

	manager.announceExclusiveAccess();
	manager.announceExclusiveAccess();
	EXPECT_EQ(manager.announcedExclusiveAccesses(), 2);

	std::atomic_bool passed{false};
	std::jthread reader{[&] {
		manager.waitForAnnouncedExclusiveAccesses();
		passed.store(true);
	}};

	std::this_thread::sleep_for(Settle);
	EXPECT_FALSE(passed.load());

	manager.withdrawExclusiveAccess();
	std::this_thread::sleep_for(Settle);
	EXPECT_FALSE(passed.load()) << "the withdrawal from 2 to 1 woke the reader";

	manager.withdrawExclusiveAccess();
	EXPECT_TRUE(eventually(passed));
	EXPECT_EQ(manager.announcedExclusiveAccesses(), 0);
}

TEST(SceneManagerExclusiveAccessTest, AWriterEntersOnlyAfterTheLogicsThreadEndedItsPhase)
{
	ManagerServices services;
	auto & manager = services.manager;
	const auto scene = enableableScene(manager, "A");
	ASSERT_TRUE(manager.enableScene(scene));

	std::atomic_bool phaseStarted{false};
	std::atomic_bool phaseEnded{false};
	std::atomic_bool writerSawPhaseEnded{false};

	std::jthread logics{[&] {
		const std::lock_guard< std::mutex > logicLock{manager.logicMutex()};
		manager.enterLogicCycle();
		phaseStarted.store(true);

		/* A long host hook. */
		std::this_thread::sleep_for(3 * Settle);

		phaseEnded.store(true);
		manager.leaveLogicCycle();
	}};

	ASSERT_TRUE(eventually(phaseStarted));

	manager.withExclusiveActiveScene([&] (Scenes::Scene &) {
		writerSawPhaseEnded.store(phaseEnded.load());
	});

	EXPECT_TRUE(writerSawPhaseEnded.load());
	EXPECT_EQ(manager.announcedExclusiveAccesses(), 0);
}

TEST(SceneManagerExclusiveAccessTest, TheLogicsThreadMayWriteOnceItsPhaseIsOver)
{
	ManagerServices services;
	auto & manager = services.manager;
	const auto scene = enableableScene(manager, "A");
	ASSERT_TRUE(manager.enableScene(scene));

	std::atomic_bool ran{false};

	std::jthread logics{[&] {
		{
			const std::lock_guard< std::mutex > logicLock{manager.logicMutex()};
			manager.enterLogicCycle();
			manager.leaveLogicCycle();
		}

		manager.withExclusiveActiveScene([&] (Scenes::Scene &) { ran.store(true); });
	}};

	logics.join();
	EXPECT_TRUE(ran.load());
}

TEST(SceneManagerExclusiveAccessDeathTest, AnExclusiveAccessInsideTheLogicPhaseAborts)
{
	EXPECT_DEATH({
		ManagerServices services;
		auto & manager = services.manager;
		const std::lock_guard< std::mutex > logicLock{manager.logicMutex()};
		manager.enterLogicCycle();
		manager.withExclusiveActiveScene([] (Scenes::Scene &) { });
	}, "withExclusiveActiveScene\\(\\), contract violation: an exclusive access from inside the logic cycle on its own thread \\(Core::onCoreProcessLogics\\(\\) must use shared accesses only\\) would wait for itself ! Aborting\\.");

	/* The scoped form refuses the same way. */
	EXPECT_DEATH({
		ManagerServices services;
		const std::lock_guard< std::mutex > logicLock{services.manager.logicMutex()};
		services.manager.enterLogicCycle();
		const Scenes::ExclusiveAccess access{services.manager};
	}, "withExclusiveActiveScene\\(\\), contract violation");
}

/* Main-thread writers, a logics thread ticking the active scene and a rendering thread reading it, as the engine runs
 * them: no deadlock, no race (under ThreadSanitizer), and every announcement withdrawn. */
TEST(SceneManagerExclusiveAccessTest, WritersTheLogicsThreadAndTheRenderingThreadShareTheActiveScene)
{
	ManagerServices services;
	auto & manager = services.manager;

	ASSERT_NE(enableableScene(manager, "A"), nullptr);
	ASSERT_NE(enableableScene(manager, "B"), nullptr);
	ASSERT_TRUE(manager.enableScene(manager.getScene("A")));

	std::atomic_bool stop{false};
	std::atomic_uint64_t cycles{0};
	std::atomic_uint64_t frames{0};
	std::atomic_uint64_t writes{0};

	std::jthread logics{[&] {
		uint64_t cycle = 0;

		while ( !stop.load() )
		{
			{
				const std::lock_guard< std::mutex > logicLock{manager.logicMutex()};
				manager.enterLogicCycle();

				std::weak_ptr< Scenes::Scene > ticked;

				manager.waitForAnnouncedExclusiveAccesses();
				{
					const std::shared_lock< std::shared_mutex > sceneLock{manager.sceneMutex()};

					if ( const auto & scene = manager.activeSceneUnlocked(); scene != nullptr )
					{
						scene->processLogics(cycle, false);
						ticked = scene;
					}
				}

				/* The host's hook: shared reads only. */
				static_cast< void >(manager.activeScene());

				manager.waitForAnnouncedExclusiveAccesses();
				{
					const std::shared_lock< std::shared_mutex > sceneLock{manager.sceneMutex()};

					if ( const auto & scene = manager.activeSceneUnlocked(); scene != nullptr && scene == ticked.lock() )
					{
						scene->publishStateForRendering();
					}
				}

				manager.leaveLogicCycle();
			}

			++cycle;
			cycles.fetch_add(1);
			std::this_thread::sleep_for(16ms);
		}
	}};

	std::jthread rendering{[&] {
		while ( !stop.load() )
		{
			manager.waitForAnnouncedExclusiveAccesses();
			{
				const std::shared_lock< std::shared_mutex > sceneLock{manager.sceneMutex()};

				if ( const auto & scene = manager.activeSceneUnlocked(); scene != nullptr )
				{
					static_cast< void >(scene->root()->children().size());
					static_cast< void >(scene->lifetimeMS());
				}
			}

			frames.fetch_add(1);
			std::this_thread::sleep_for(2ms);
		}
	}};

	const auto deadline = std::chrono::steady_clock::now() + stressDuration();
	uint64_t round = 0;

	while ( std::chrono::steady_clock::now() < deadline )
	{
		/* A writer changes the scene's content, then the active scene changes hands. */
		manager.withExclusiveActiveScene([&] (Scenes::Scene & scene) {
			const auto name = "node" + std::to_string(round);

			if ( scene.root()->createChild(name) != nullptr )
			{
				writes.fetch_add(1);
			}
		});

		static_cast< void >(manager.disableActiveScene());
		EXPECT_TRUE(manager.enableScene(manager.getScene(round % 2 == 0 ? "B" : "A")));

		/* A scene comes and goes beside them. */
		ASSERT_NE(manager.newScene("C", 10.0F), nullptr);
		ASSERT_TRUE(manager.deleteScene("C"));

		++round;
		std::this_thread::sleep_for(3ms);
	}

	stop.store(true);
	logics.join();
	rendering.join();

	EXPECT_GT(cycles.load(), 0U);
	EXPECT_GT(frames.load(), 0U);
	EXPECT_EQ(writes.load(), round);
	/* The deleted scenes are destroyed off this thread, each inside an exclusive access of its own. */
	manager.waitForRetiredScenes();
	EXPECT_EQ(manager.announcedExclusiveAccesses(), 0);
	EXPECT_EQ(manager.getSceneNames(), (std::vector< std::string >{"A", "B"}));
}
