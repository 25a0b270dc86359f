/*
 * The scene manager's access protocol around the active scene, over a renderer that is not started:
 * - the reader path (the wait for announced writers, then the shared lock) against a bare std::shared_mutex
 *   lock_shared/unlock_shared in the same run, with 1 and 3 reader threads;
 * - the wait of withExclusiveActiveScene (until its function runs, p50 and p99) while a 60 Hz logics thread ticks the
 *   active scene and a rendering thread reads it.
 */

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "Audio/Manager.hpp"
#include "Input/Manager.hpp"
#include "Notifier.hpp"
#include "Overlay/Manager.hpp"
#include "Scenes/AVConsole/Manager.hpp"
#include "Scenes/Manager.hpp"
#include "Scenes/Scene.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/Percentile.hpp"
#include "Support/RendererTesting.hpp"

namespace
{
	using namespace std::chrono_literals;
	using Ovl::Tests::percentile;
	using SteadyClock = std::chrono::steady_clock;

	/** @brief One manager with an active scene for the whole program. */
	struct Services
	{
		Services ()
		{
			const auto scene = manager.newScene("Bench", 100.0F);
			static_cast< void >(scene->AVConsoleManager().addVideoDevice(std::make_shared< Ovl::Tests::FakeRenderTarget >("Output"), true));
			static_cast< void >(manager.enableScene(scene));
		}

		Ovl::Tests::RendererHarness harness{{"--window-less"}};
		Ovl::Audio::Manager audio;
		Ovl::Input::Manager input{harness.platform().primaryServices(), harness.platform().window()};
		Ovl::Overlay::Manager overlay{harness.platform().primaryServices(), harness.resources()};
		Ovl::Notifier notifier{overlay, 0};
		Ovl::Scenes::Manager manager{harness.platform().primaryServices(), harness.resources(), input, audio, notifier};
	};

	Services &
	services ()
	{
		static Services instance;

		return instance;
	}

	void
	BM_ReaderPath (benchmark::State & state)
	{
		auto & manager = services().manager;

		for ( auto _ : state )
		{
			manager.waitForAnnouncedExclusiveAccesses();

			const std::shared_lock< std::shared_mutex > lock{manager.sceneMutex()};

			benchmark::DoNotOptimize(manager.activeSceneUnlocked().get());
		}
	}

	std::shared_mutex g_bareMutex;
	void * g_bareValue{nullptr};

	void
	BM_BareSharedMutex (benchmark::State & state)
	{
		for ( auto _ : state )
		{
			g_bareMutex.lock_shared();
			benchmark::DoNotOptimize(g_bareValue);
			g_bareMutex.unlock_shared();
		}
	}

	void
	BM_ExclusiveWaitWhileThreadsRun (benchmark::State & state)
	{
		auto & manager = services().manager;
		std::atomic_bool stop{false};

		/* The logics thread: a 60 Hz timeline, the scene's tick and a publication inside the logic phase. */
		std::jthread logics{[&] {
			auto next = SteadyClock::now();
			uint64_t cycle = 0;

			while ( !stop.load() )
			{
				{
					const std::lock_guard< std::mutex > logicLock{manager.logicMutex()};
					manager.enterLogicCycle();

					manager.waitForAnnouncedExclusiveAccesses();
					{
						const std::shared_lock< std::shared_mutex > sceneLock{manager.sceneMutex()};

						if ( const auto & scene = manager.activeSceneUnlocked(); scene != nullptr )
						{
							scene->processLogics(cycle, false);
						}
					}

					manager.waitForAnnouncedExclusiveAccesses();
					{
						const std::shared_lock< std::shared_mutex > sceneLock{manager.sceneMutex()};

						if ( const auto & scene = manager.activeSceneUnlocked(); scene != nullptr )
						{
							scene->publishStateForRendering();
						}
					}

					manager.leaveLogicCycle();
				}

				++cycle;
				next += std::chrono::microseconds{16'667};
				std::this_thread::sleep_until(next);
			}
		}};

		/* The rendering thread: a frame holds the shared lock for about a millisecond. */
		std::jthread rendering{[&] {
			while ( !stop.load() )
			{
				manager.waitForAnnouncedExclusiveAccesses();
				{
					const std::shared_lock< std::shared_mutex > sceneLock{manager.sceneMutex()};
					const auto end = SteadyClock::now() + 1ms;

					while ( SteadyClock::now() < end )
					{
						benchmark::DoNotOptimize(manager.activeSceneUnlocked().get());
					}
				}

				std::this_thread::sleep_for(1ms);
			}
		}};

		std::vector< double > waits;

		for ( auto _ : state )
		{
			const auto start = SteadyClock::now();
			double waited = 0.0;

			manager.withExclusiveActiveScene([&] (Ovl::Scenes::Scene &) {
				waited = std::chrono::duration< double, std::milli >(SteadyClock::now() - start).count();
			});

			waits.push_back(waited);

			/* Main-thread writers come now and then, not back to back. */
			std::this_thread::sleep_for(3ms);
		}

		stop.store(true);

		state.counters["wait_p50_ms"] = percentile(waits, 0.50);
		state.counters["wait_p99_ms"] = percentile(waits, 0.99);
		state.counters["wait_max_ms"] = waits.empty() ? 0.0 : *std::max_element(waits.begin(), waits.end());
	}
}

BENCHMARK(BM_ReaderPath)->Threads(1)->Threads(3)->UseRealTime();
BENCHMARK(BM_BareSharedMutex)->Threads(1)->Threads(3)->UseRealTime();
BENCHMARK(BM_ExclusiveWaitWhileThreadsRun)->Iterations(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
