/* The engine core: the logics thread (fixed 60 Hz schedule) and the rendering thread. */

#include "Core.hpp"

#include <thread>

#include "Base/StopAwareSleep.hpp"
#include "Base/Time/Elapsed.hpp"
#include "PlatformSpecific/NativeWindow.hpp"
#include "Resources/ResourceTrait.hpp"
#include "Scenes/Scene.hpp"
#include "Tracer.hpp"
#include "Vulkan/Device.hpp"

namespace Ovl
{
	namespace
	{
		constexpr std::chrono::nanoseconds LogicsPeriod{16'666'000};
		constexpr std::chrono::nanoseconds LogicsComputation{8'333'000};
		constexpr double SlowCycleMilliseconds{1000.0 / 60.0};
	}

	void
	Core::logicsTask (const std::stop_token & stopToken)
	{
		if ( !PlatformSpecific::setCurrentThreadTimeConstraint(LogicsPeriod, LogicsComputation) )
		{
			TraceWarning{TracerTag} << "[THREAD] The logics thread runs without the time-constraint policy: its cycles may start late (the cycle rate stays on the wall clock).";
		}

		LogicsSchedule schedule;
		schedule.restart(LogicsSchedule::clock_t::now());

		/* The first slow cycle is said; then at most one line every ten seconds sums the slow ones up. */
		Base::Time::Elapsed::OverrunReport slowCycles{SlowCycleMilliseconds};

		while ( true )
		{
			if ( stopToken.stop_requested() )
			{
				TraceSuccess{TracerTag} << "[THREAD] Logics process terminated successfully !";

				return;
			}

			/* Paused: no cycle; the timeline restarts when the pause ends. */
			if ( m_paused.load(std::memory_order_acquire) )
			{
				static_cast< void >(Base::sleepFor(stopToken, PausedNap));

				schedule.restart(LogicsSchedule::clock_t::now());

				continue;
			}

			{
				const Base::Time::Elapsed::PrintScopeRealTimeThreshold timer{"logicsTask", slowCycles};

				this->logicsCycle();
			}

			const auto next = schedule.completeCycle(LogicsSchedule::clock_t::now());

			/* A late cycle is followed at once (next is now). */
			static_cast< void >(Base::sleepUntil(stopToken, next));
		}
	}

	void
	Core::logicsCycle ()
	{
		{
			const std::lock_guard< std::mutex > logicLock{m_sceneManager.logicMutex()};

			m_sceneManager.enterLogicCycle();

			const auto cycle = m_logicsCycleCount.load(std::memory_order_relaxed);
			std::weak_ptr< Scenes::Scene > tickedScene;

			m_sceneManager.waitForAnnouncedExclusiveAccesses();

			{
				const std::shared_lock< std::shared_mutex > sceneLock{m_sceneManager.sceneMutex()};

				if ( const auto & scene = m_sceneManager.activeSceneUnlocked(); scene != nullptr )
				{
					scene->processLogics(cycle, m_physicsManager.usable());
					tickedScene = scene;
				}
			}

			/* The host's hook runs with the scene unlocked, the logic mutex still held: it reads with shared accesses only. */
			this->onCoreProcessLogics(static_cast< size_t >(cycle));

			m_sceneManager.waitForAnnouncedExclusiveAccesses();

			{
				const std::shared_lock< std::shared_mutex > sceneLock{m_sceneManager.sceneMutex()};

				/* A scene switched meanwhile has not run this cycle: it publishes nothing. */
				if ( const auto & scene = m_sceneManager.activeSceneUnlocked(); scene != nullptr && scene == tickedScene.lock() )
				{
					scene->publishStateForRendering();
				}
			}

			m_sceneManager.leaveLogicCycle();
		}

		/* The editor places its gizmo at the selection as the cycle left it; it takes the shared lock itself. */
		m_sceneManager.processEditorLogics();

		if ( m_resourceManager.usable() )
		{
			m_resourceManager.releaseIdleLocalData();
		}

		const auto count = m_logicsCycleCount.load(std::memory_order_relaxed) + 1;

		m_logicsCycleCount.store(count, std::memory_order_release);
		m_logicsTime.store(count * 1'000'000 / LogicsSchedule::CyclesPerSecond, std::memory_order_release);
	}

	void
	Core::renderingTask (const std::stop_token & stopToken)
	{
		Resources::ResourceTrait::forbidBlockingLocalDataReload();

		RenderingPacer pacer;

		/* While this loop runs, frames come: a command may wait for what the active scene's next frame makes. */
		m_renderer.setRenderingLoopActive(true);

		while ( true )
		{
			if ( stopToken.stop_requested() )
			{
				m_renderer.setRenderingLoopActive(false);

				if ( m_renderer.device() != nullptr )
				{
					const StopWatchdog::Wait wait{m_stopWatchdog, "the graphics device to finish the frames in flight, the rendering thread's last wait (Core::renderingTask())"};

					m_renderer.device()->waitIdle("Core::renderingTask()");
				}

				TraceSuccess{TracerTag} << "[THREAD] Rendering process terminated successfully !";
				TraceInfo{TracerTag} << "The rendering produced " << m_renderedFrames.load(std::memory_order_acquire) << " frames.\n"
					"Pipelines statistics : " << m_renderer.pipelinesBuilt() << " built during, " << m_renderer.pipelineCacheHits() << " were re-used.\n"
					"Programs statistics : " << m_renderer.programsCached() << " built during, " << m_renderer.programCacheHits() << " were re-used.";

				return;
			}

			if ( m_paused.load(std::memory_order_acquire) )
			{
				static_cast< void >(Base::sleepFor(stopToken, PausedNap));

				continue;
			}

			/* A lost device, or a display connection that is gone (nothing may be presented on it any more). */
			if ( (m_renderer.device() != nullptr && m_renderer.device()->isDeviceLost()) || m_window.isDisplayConnectionLost() )
			{
				static_cast< void >(Base::sleepFor(stopToken, PausedNap));

				continue;
			}

			if ( m_renderOnDemand && !this->waitForRedraw(stopToken) )
			{
				continue;
			}

			m_drawingFrame.store(true, std::memory_order_release);

			this->drawFrame(stopToken);

			m_drawingFrame.store(false, std::memory_order_release);

			/* On demand nothing paces the loop but the requests; a blocking present paces it by itself. */
			if ( m_renderOnDemand || m_renderer.isPresentBlocking() )
			{
				pacer.reset();
			}
			else if ( const auto wait = pacer.next(std::chrono::steady_clock::now(), std::chrono::nanoseconds{m_noScenePacingInterval.load(std::memory_order_acquire)}); wait.has_value() )
			{
				static_cast< void >(Base::sleepUntil(stopToken, *wait));
			}
		}
	}

	bool
	Core::waitForRedraw (const std::stop_token & stopToken)
	{
		/* A frame is owed to a redraw request or to a swap chain that must be recreated (a scene would always draw). */
		const auto frameWanted = [this] () {
			return m_pendingRedraws != 0 || m_renderer.owesSwapChainRecreation();
		};

		std::unique_lock< std::mutex > lock{m_redrawLock};

		if ( frameWanted() )
		{
			return true;
		}

		m_redrawCondition.wait_for(lock, stopToken, LongestRedrawWait, frameWanted);

		return frameWanted() && !stopToken.stop_requested();
	}

	void
	Core::drawFrame (const std::stop_token & stopToken)
	{
		m_window.drainDisplayConnection();

		/* The result does not matter: renderFrame() does nothing without an image, except recovering the swap chain. */
		static_cast< void >(m_renderer.beginFrame());

		/* An active scene whose logics have published no state yet has nothing to draw (its slots hold no camera, no
		 * entity, no sky): the frame waits for its first publication, the scene unlocked meanwhile for the logic cycle and
		 * the exclusive accesses, so that the first frame shown of it shows it. Past FirstPublicationWait the frame is
		 * drawn as without a scene until it publishes: the wait is spent once per scene, however long its logics stay
		 * paused. A stop ends the wait at once: the logics thread may have ended before the scene's first cycle, and the
		 * frame would otherwise hold the stop for the whole wait. */

		while ( true )
		{
			m_sceneManager.waitForAnnouncedExclusiveAccesses();

			{
				std::shared_lock< std::shared_mutex > sceneLock{m_sceneManager.sceneMutex()};

				auto scene = m_sceneManager.activeSceneUnlocked();
				const bool unpublished = scene != nullptr && scene->publicationCount() == 0;

				if ( unpublished && scene.get() != m_firstPublicationAwaited )
				{
					m_firstPublicationAwaited = scene.get();
					m_firstPublicationDeadline = std::chrono::steady_clock::now() + FirstPublicationWait;
				}

				if ( m_renderer.isShutdownRequested() || (unpublished && stopToken.stop_requested()) )
				{
					m_renderer.abandonFrame();

					break;
				}

				if ( !unpublished || std::chrono::steady_clock::now() >= m_firstPublicationDeadline )
				{
					if ( unpublished )
					{
						scene.reset();
					}

					m_overlayManager.updateVideoMemory();
					const auto & editor = m_sceneManager.editor();

					/* The scene goes back to its lock once recorded: a frame the GPU runs for seconds holds no exclusive
					 * access (a scene deleted meanwhile waits for the frames in flight off the main thread), and the last
					 * reference of a deleted scene is never this thread's. */
					m_renderer.renderFrame(scene, &m_overlayManager, editor.isActive() ? &editor : nullptr, [&scene, &sceneLock] () {
						scene.reset();
						sceneLock.unlock();
					});

					break;
				}
			}

			std::this_thread::sleep_for(FirstPublicationNap);
		}

		{
			const std::lock_guard< std::mutex > lock{m_redrawLock};

			if ( m_pendingRedraws > 0 )
			{
				--m_pendingRedraws;
			}
		}

		m_renderedFrames.fetch_add(1, std::memory_order_acq_rel);
	}

	void
	Core::updateNoScenePacing ()
	{
		if ( m_renderer.framePeriod() > 0 )
		{
			if ( m_noScenePacingInterval.exchange(0, std::memory_order_acq_rel) != 0 )
			{
				TraceInfo{TracerTag} << "Without an active scene, the Continuous rendering loop is paced by the frame rate limiter.";
			}

			return;
		}

		int64_t rate = 60;

		if ( !m_window.isWindowless() && !m_window.monitors().empty() )
		{
			const auto & state = m_window.state();
			const int64_t centerX = state.windowXPosition + static_cast< int64_t >(state.windowWidth / 2);
			const int64_t centerY = state.windowYPosition + static_cast< int64_t >(state.windowHeight / 2);

			int64_t found = 0;
			int64_t primary = 0;

			for ( const auto & monitor : m_window.monitors() )
			{
				if ( monitor.refreshRate <= 0 )
				{
					continue;
				}

				if ( monitor.primary )
				{
					primary = monitor.refreshRate;
				}

				if ( found == 0 && centerX >= monitor.xPosition && centerX < monitor.xPosition + monitor.modeWidth && centerY >= monitor.yPosition && centerY < monitor.yPosition + monitor.modeHeight )
				{
					found = monitor.refreshRate;
				}
			}

			if ( found > 0 )
			{
				rate = found;
			}
			else if ( primary > 0 )
			{
				rate = primary;
			}
		}

		const int64_t interval = rate > 1'000'000'000 ? 0 : static_cast< int64_t >(1'000'000'000U / static_cast< uint32_t >(rate));

		if ( m_noScenePacingInterval.exchange(interval, std::memory_order_acq_rel) != interval )
		{
			TraceInfo{TracerTag} << "Without an active scene, the Continuous rendering loop is paced at " << rate << " Hz (by the present itself when it blocks).";
		}
	}

	void
	Core::requestRedraw ()
	{
		if ( !m_renderOnDemand )
		{
			return;
		}

		{
			const std::lock_guard< std::mutex > lock{m_redrawLock};

			const auto framesInFlight = static_cast< int32_t >(m_renderer.framesInFlight());

			m_pendingRedraws = framesInFlight > 0 ? framesInFlight : 1;
		}

		m_redrawCondition.notify_one();
	}
}
