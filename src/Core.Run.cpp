/* The engine core: run(), the main loop and its pieces for a host's own loop. */

#include "Core.hpp"

#include <algorithm>
#include <iomanip>

#include "Arguments.hpp"
#include "Base/IO.hpp"
#include "Base/Time/ProgramStaringTime.hpp"
#include "Net/APIClient.hpp"
#include "Net/Manager.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/Device.hpp"

namespace Ovl
{
	namespace
	{
		constexpr int64_t NoDeadline{std::numeric_limits< int64_t >::max()};
	}

	int64_t
	Core::millisecondsSinceProgramStart () noexcept
	{
		return std::chrono::duration_cast< std::chrono::milliseconds >(std::chrono::steady_clock::now() - Base::Time::ProgramStaringTime).count();
	}

	int
	Core::run ()
	{
		if ( m_startState != StartState::Aborted )
		{
			this->declareHostSwitches();
			this->warnOfUnknownOptions();
		}

		switch ( m_startState )
		{
			case StartState::Aborted :
				TraceFatal{TracerTag} << "Engine startup has been aborted by the core constructor !";

				return ExitFailure;

			case StartState::Tools :
				/* A tool is a command-line program: a termination signal, or writing to a closed pipe, ends it by its default action. */
				m_signalCatcher.reset();
				m_brokenPipeCatcher.reset();

				if ( const char * signalName = PlatformSpecific::TerminationSignalCatcher::takePendingSignalName(); signalName != nullptr )
				{
					TraceInfo{TracerTag} << "The system asked the application to quit (" << signalName << ") before the tool ran.";

					return ExitSuccess;
				}

				return this->executeToolsMode();

			case StartState::Normal :
				break;
		}

		/* From here on a stop ends within its time: a termination signal begins its bound, as the stop sequence does. The
		 * bound goes on past run(), to the core's destruction: the stop ends with the process. After run() no signal
		 * begins a bound (nobody would take it up). */
		m_stopWatchdog.watchRun(m_stopTimeout, forcedStopExitCode(ExitSuccess), m_forcedEndReport);

		const Base::ScopedRegistration runEnd{[this] {
			m_stopWatchdog.runEnded();
		}};

		if ( this->onBeforeCoreSecondaryServicesInitialization() )
		{
			return this->terminate();
		}

		if ( !this->initializeCoreLevel() )
		{
			const auto refusal = this->diagnoseStartupRefusal();

			if ( refusal.has_value() )
			{
				this->tellStartupRefusal(*refusal);
			}
			else if ( m_descriptorShortage != 0 )
			{
				TraceFatal{TracerTag} << "The start-up failed because the process is out of file descriptors (" << Base::IO::systemErrorText(std::error_code{m_descriptorShortage, std::generic_category()})
					<< "): this is no graphics driver or hardware problem. Close connections or programs, or raise the descriptor limit (ulimit -n).";
			}

			static_cast< void >(this->terminate());

			/* A renderer that did not start refuses the start-up, explained or not (its device exists but its swap chain or
			 * its memory could not be made): the run cannot draw. Other failures without an explanation end with 1, and so
			 * does a step that failed for want of descriptors. */
			return refusal.has_value() || (m_refusalCause == 5 && m_descriptorShortage == 0) ? ExitStartupRefused : ExitFailure;
		}

		TraceSuccess{TracerTag} << "Engine at application level initialized !";

		m_running.exchange(true);

		this->updateNoScenePacing();

		/* Logics first; the rendering thread is not tried when the logics thread is refused. */
		const bool threadsStarted = m_logicsThread.start([this, stopToken = m_stopSource.get_token()] {
			this->logicsTask(stopToken);
		}) && m_renderingThread.start([this, stopToken = m_stopSource.get_token()] {
			this->renderingTask(stopToken);
		});

		/* A refused thread or start hook ends the run with 1, whatever the host says of the stop. */
		bool startFailed = false;

		if ( !threadsStarted )
		{
			TraceFatal{TracerTag} << "The system refused to start the logics or the rendering thread ! Exiting ...";

			startFailed = true;
		}
		else
		{
			TraceSuccess{TracerTag} << "Core level execution started !";

			if ( this->onCoreStarted(m_primaryServices.arguments(), m_primaryServices.settings()) )
			{
				TraceSuccess{TracerTag} << "The application successfully started.";

				/* The services and the host have read their settings by now: a key of the file close to one of them is a typo. */
				m_primaryServices.settings().warnOfMisspeltKeys();

				this->notify(Started);
			}
			else
			{
				TraceFatal{TracerTag} << "The application failed to start ! Exiting ...";

				startFailed = true;
			}
		}

		if ( startFailed )
		{
			m_exitCode = ExitFailure;

			static_cast< void >(this->onBeforeCoreStop());

			this->proceedStop();
		}

		m_lastStatisticsTime = std::chrono::steady_clock::now();

		/* A signal caught since the constructor is taken by the first cycle. */
		while ( m_running.load(std::memory_order_acquire) )
		{
			this->mainLoopCycle();
		}

		this->notify(MainLoopEnded);

		/* A stop that did not come through proceedStop() (a host's own loop) still ends the threads. */
		m_stopSource.request_stop();

		if ( m_renderingThread.isRunning() )
		{
			TraceInfo{TracerTag} << "Waiting for rendering thread to be joined ...";

			const StopWatchdog::Wait wait{m_stopWatchdog, m_drawingFrame.load(std::memory_order_acquire) ?
				"the rendering thread to end (it was drawing its frame #" + std::to_string(m_renderedFrames.load(std::memory_order_acquire) + 1) + ")" :
				std::string{"the rendering thread to end"}};

			m_renderingThread.join();
		}

		if ( m_logicsThread.isRunning() )
		{
			TraceInfo{TracerTag} << "Waiting for core logics thread to be joined ...";

			const StopWatchdog::Wait wait{m_stopWatchdog, "the logics thread to end"};

			m_logicsThread.join();
		}

		return this->terminate();
	}

	void
	Core::waitEvents (double timeout)
	{
		/* A lost display connection cannot be waited on: the loop naps instead until the stop ends it. */
		if ( m_window.isDisplayConnectionLost() || !m_inputManager.usable() )
		{
			std::this_thread::sleep_for(std::chrono::duration< double >{timeout > 0.0 ? timeout : PausedWaitBound});

			return;
		}

		m_inputManager.waitSystemEvents(timeout);
	}

	void
	Core::mainLoopCycle ()
	{
		/* 1. The event wait; the window, input and drop callbacks run inside. */
		this->waitEvents(this->mainLoopWaitTimeout(m_mainLoopWait));

		/* 2. The graphics state: a renderer that stopped, whose device is lost or that gave up its swap chain ends the run. */
		const bool deviceLost = m_renderer.device() != nullptr && m_renderer.device()->isDeviceLost();

		if ( !m_renderer.usable() || deviceLost || m_renderer.hasGivenUp() )
		{
			if ( m_renderer.isVideoMemoryExhausted() && !deviceLost )
			{
				this->stopOnVideoMemoryExhaustion();
			}
			else
			{
				this->stopOnDeviceLoss();
			}
		}
		else if ( m_windowChanged.exchange(false, std::memory_order_acq_rel) )
		{
			this->onWindowChanged();
		}

		/* 3. A termination signal becomes the system's quit request through the window. */
		if ( const char * signalName = m_window.processSystemQuitRequest(); signalName != nullptr )
		{
			this->requestSystemStop(signalName);
		}

		/* 4. */
		this->checkSystemStopDeadline();

		/* 5. */
		this->executeMainLoopCycle();

		/* 6. */
		if ( m_paused.load(std::memory_order_acquire) && m_running.load(std::memory_order_acquire) )
		{
			this->runPausedLoop();
		}

		/* 7. The renderer's frame statistics, once a second. */
		if ( m_statisticsEnabled )
		{
			const auto now = std::chrono::steady_clock::now();

			if ( now - m_lastStatisticsTime >= std::chrono::seconds{1} )
			{
				const auto statistics = m_renderer.frameStatisticsSnapshot();
				const auto seconds = std::chrono::duration_cast< std::chrono::seconds >(now - Base::Time::ProgramStaringTime).count();

				TraceInfo{TracerTag} << "[TIME:" << std::setw(5) << seconds << " s][FPS:" << std::setw(4) << statistics.framesPerSecond << ", " << std::setw(3) << statistics.frameDuration
					<< " ms][FPS-AVG: " << std::setw(10) << statistics.averageFramesPerSecond << ", " << std::setw(10) << statistics.averageFrameDuration << " ms]";

				m_lastStatisticsTime = now;
			}
		}
	}

	void
	Core::runPausedLoop ()
	{
		/* The timed events of the active scene would be paused here under an exclusive access: no scene exists yet, but
		 * the access is taken so that the engine threads see the same protocol. */
		{
			const Scenes::ExclusiveAccess access{m_sceneManager};
		}

		/* A bounded wait: a termination signal and the system-stop deadline are served while paused, and a stop ends the pause. */
		while ( m_paused.load(std::memory_order_acquire) && m_running.load(std::memory_order_acquire) )
		{
			this->executeMainLoopCycle();

			if ( !m_running.load(std::memory_order_acquire) )
			{
				break;
			}

			this->waitEvents(this->mainLoopWaitTimeout(PausedWaitBound));

			if ( const char * signalName = m_window.processSystemQuitRequest(); signalName != nullptr )
			{
				this->requestSystemStop(signalName);
			}

			this->checkSystemStopDeadline();
		}

		{
			const Scenes::ExclusiveAccess access{m_sceneManager};
		}
	}

	void
	Core::executeMainLoopCycle ()
	{
		/* The console sees the active scene's post-process stack while its chain holds an effect. */
		m_sceneManager.syncPostProcessConsole();

		/* Files dropped while the console's worker opened others open once it is done. */
		this->openDroppedFiles();

		{
			/* The console's worker may be opening a model meanwhile: it sets the framing under this lock. */
			const std::lock_guard< std::mutex > guard{m_viewerStateMutex};

			if ( m_viewerFraming.pending() )
			{
				Scenes::Viewers::ModelViewer::settleFraming(m_sceneManager, m_viewerFraming);
			}
		}

		m_consoleController.poll();
		m_primaryServices.netManager().dispatchCompleted();
		m_primaryServices.apiClient().dispatchCompleted();

		if ( auto deadline = m_nextCycleDeadline.load(std::memory_order_acquire); deadline != NoDeadline && millisecondsSinceProgramStart() >= deadline )
		{
			/* A deadline that another thread moved meanwhile survives. */
			m_nextCycleDeadline.compare_exchange_strong(deadline, NoDeadline, std::memory_order_acq_rel);
		}

		this->onCoreMainLoopCycle();
	}

	void
	Core::scheduleMainLoopCycle (int64_t delayMilliseconds) noexcept
	{
		const auto delay = std::max< int64_t >(delayMilliseconds, 0);

		m_nextCycleDeadline.store(millisecondsSinceProgramStart() + delay, std::memory_order_release);

		if ( delay == 0 )
		{
			wakeUpMainLoop();
		}
	}

	double
	Core::mainLoopWaitTimeout (double fallbackSeconds) const noexcept
	{
		const auto deadline = m_nextCycleDeadline.load(std::memory_order_acquire);

		if ( deadline == NoDeadline )
		{
			return fallbackSeconds;
		}

		auto wait = std::max(static_cast< double >(deadline - millisecondsSinceProgramStart()) / 1000.0, 0.001);

		if ( fallbackSeconds > 0.0 )
		{
			wait = std::min(wait, fallbackSeconds);
		}

		return wait;
	}

	void
	Core::wakeUpMainLoop () noexcept
	{
		Input::Manager::wakeUpEventsLoop();
	}

	void
	Core::onWindowChanged ()
	{
		this->updateNoScenePacing();

		if ( m_overlayManager.usable() && !m_overlayManager.onWindowResized() )
		{
			TraceError{TracerTag} << "Unable to resize the overlay manager!";
		}

		this->onCoreSurfaceRefreshed();
		this->requestRedraw();
		this->notify(SurfaceRefreshed);
	}

	void
	Core::updatePointerScaling ()
	{
		const auto scale = m_window.getContentScale();

		m_inputManager.setPointerScale(static_cast< double >(scale[0]), static_cast< double >(scale[1]));
	}
}
