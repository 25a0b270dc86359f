/* The engine core: the stop protocol, pause, fatal graphics conditions, core messages and termination. */

#include "Core.hpp"

#include "Arguments.hpp"
#include "FaultInjection.hpp"
#include "Graphics/Recorder.hpp"
#include "PlatformSpecific/Desktop/Dialog/CustomMessage.hpp"
#include "PlatformSpecific/Desktop/Dialog/Message.hpp"
#include "PlatformSpecific/Process.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/PhysicalDevice.hpp"

namespace Ovl
{
	namespace Dialog = PlatformSpecific::Desktop::Dialog;

	void
	Core::stop (int32_t exitCode)
	{
		/* A stop arriving while the force-quit dialog is shown, or after the stop sequence, changes nothing. */
		if ( m_forceQuitDialogOpen || m_stopProceeded )
		{
			return;
		}

		m_exitCode = exitCode;

		if ( this->onBeforeCoreStop() )
		{
			this->proceedStop();

			return;
		}

		/* Refused. While the system waits for its stop, the deadline decides. */
		if ( m_systemStopDeadline.has_value() )
		{
			return;
		}

		if ( m_stopRefusals.refuse(this->stopClockNow()) )
		{
			this->showForceQuitDialog();
		}
	}

	void
	Core::showForceQuitDialog ()
	{
		Dialog::CustomMessage dialog{
			"Application not responding",
			"The application is not responding to the close request.\n\nDo you want to force quit, or keep waiting?",
			Dialog::CustomMessage::Labels{"Force Quit", "Wait More"},
			Dialog::MessageType::Question};

		m_forceQuitDialogOpen = true;

		static_cast< void >(dialog.execute(m_window, m_paused.load(std::memory_order_acquire)));

		m_forceQuitDialogOpen = false;

		/* Any answer but "Force Quit" waits, a dialog that could not be shown too. */
		if ( dialog.getAnswer() != 0 )
		{
			m_stopRefusals.reset();

			return;
		}

		m_exitCode = ExitForcedQuit;

		static_cast< void >(this->onBeforeCoreStop());

		this->proceedStop();
	}

	void
	Core::requestSystemStop (const char * reason)
	{
		if ( m_systemStopDeadline.has_value() || !m_running.load(std::memory_order_acquire) )
		{
			return;
		}

		m_systemStopDeadline = this->stopClockNow() + SystemStopDelay;
		m_systemStopReason.store(reason, std::memory_order_release);

		/* The grace of the system's stop counts in the stop's time. */
		this->boundStop(StopDeadline::Origin::SystemRequest);

		TraceInfo{TracerTag} << "The system requests the stop (" << (reason != nullptr ? reason : "") << ") : the application has " << SystemStopDelay.count() << " ms to acknowledge it.";

		this->stop(ExitSuccess);
	}

	void
	Core::checkSystemStopDeadline ()
	{
		if ( !m_systemStopDeadline.has_value() || !m_running.load(std::memory_order_acquire) || this->stopClockNow() < *m_systemStopDeadline )
		{
			return;
		}

		TraceWarning{TracerTag} << "The application did not acknowledge the system stop within " << SystemStopDelay.count() << " ms : the stop proceeds.";

		m_exitCode = ExitSuccess;

		static_cast< void >(this->onBeforeCoreStop());

		this->proceedStop();
	}

	void
	Core::cancelStopRequest ()
	{
		m_stopRefusals.reset();

		m_window.cancelQuitRequest();

		/* A stop sequence that ran already keeps its bound. */
		m_stopWatchdog.cancel();

		if ( m_systemStopDeadline.has_value() )
		{
			m_systemStopDeadline.reset();
			m_systemStopReason.store(nullptr, std::memory_order_release);

			TraceInfo{TracerTag} << "The application cancelled the system stop: it runs on.";
		}
	}

	const char *
	Core::systemStopReason () const noexcept
	{
		if ( const char * reason = m_systemStopReason.load(std::memory_order_acquire); reason != nullptr )
		{
			return reason;
		}

		/* A signal that a held main thread has not taken up ends the run too, unless another stop ends it already. */
		return m_running.load(std::memory_order_acquire) ? PlatformSpecific::TerminationSignalCatcher::pendingSignalName() : nullptr;
	}

	void
	Core::replaceForcedEndReport (StopWatchdog::ReportFunction report)
	{
		m_stopWatchdog.setReport(std::move(report));
	}

	void
	Core::boundStop (StopDeadline::Origin origin)
	{
		m_stopWatchdog.begin(origin, forcedStopExitCode(m_exitCode));
	}

	void
	Core::proceedStop ()
	{
		/* The stop ends within its time from here (or from the signal that asked for it); a fatal condition met meanwhile
		 * gives its code to a forced end too. */
		this->boundStop(StopDeadline::Origin::StopSequence);

		/* One stop sequence per run: a second request repeats no step. */
		if ( m_stopProceeded )
		{
			return;
		}

		m_stopProceeded = true;

		TraceInfo{TracerTag} << "\n" << std::string(62, '*') << "\n   Engine is about to stop (User exit code: " << m_exitCode << ") !   \n" << std::string(62, '*') << "\n";

		/* No opening runs past the stop: one the stop meets (from a thread of the console) is cancelled. */
		m_openingStop.request();

		this->notify(Stopping);

		/* The user's settings are kept before the stop waits on anything (a rush, the threads, the loads): a stop that
		 * has to be forced ends with them written. The settings service writes what changes after this at its end. */
		static_cast< void >(m_primaryServices.settings().saveForTheRunsEnd());

		/* A rush ends with the run: its file is completed while the services stop. */
		if ( m_renderer.recorder().isRecording() )
		{
			const StopWatchdog::Wait wait{m_stopWatchdog, "the rush being recorded to be finished"};

			this->stopAudioVideoRecording();
		}

		m_stopSource.request_stop();

		/* The stop request wakes a rendering thread waiting for a redraw through its stop token. */
		m_running.exchange(false);

		this->notify(Stopped);
	}

	void
	Core::stopOnFatalCondition (GraphicsFailure::Cause cause, int32_t exitCode, const char * message)
	{
		if ( m_fatalStopStarted )
		{
			return;
		}

		m_fatalStopStarted = true;

		TraceError{TracerTag} << message << exitCode << ").";

		m_exitCode = exitCode;

		this->tellGraphicsFailure(this->diagnoseGraphicsFailure(cause));

		static_cast< void >(this->onBeforeCoreStop());

		/* A fatal stop overrides an earlier refused or pending one. */
		m_forceQuitDialogOpen = false;

		this->proceedStop();
	}

	void
	Core::stopOnVideoMemoryExhaustion ()
	{
		this->stopOnFatalCondition(GraphicsFailure::Cause::VideoMemoryExhausted, ExitVideoMemoryExhausted, "The video memory is exhausted and the swap-chain cannot be recreated : the engine stops now (exit code ");
	}

	void
	Core::stopOnDeviceLoss ()
	{
		this->stopOnFatalCondition(GraphicsFailure::Cause::DeviceLost, ExitDeviceLost, "The graphics device is lost or the renderer is no longer usable : the engine stops now (exit code ");
	}

	void
	Core::stopOnDisplayLoss ()
	{
		this->stopOnFatalCondition(GraphicsFailure::Cause::DisplayLost, ExitDisplayLost, "The connection to the display server is lost : the engine stops now (exit code ");
	}

	Core::GraphicsFailure
	Core::diagnoseGraphicsFailure (GraphicsFailure::Cause cause) const
	{
		GraphicsFailure failure;
		failure.cause = cause;

		const auto & device = m_vulkanInstance.graphicsDevice();

		if ( device != nullptr && device->physicalDevice() != nullptr )
		{
			failure.deviceName = device->physicalDevice()->deviceName();
			failure.sharedMemory = device->physicalDevice()->properties().properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
		}

		switch ( cause )
		{
			case GraphicsFailure::Cause::DisplayLost :
				failure.title = "Display connection lost";
				failure.message = "The connection to the display was lost: the application must close.";
				break;

			case GraphicsFailure::Cause::DeviceLost :
				failure.title = "Graphics card not responding";
				failure.message = "The graphics card stopped responding";

				if ( !failure.deviceName.empty() )
				{
					failure.message += " (" + failure.deviceName + ")";
				}

				failure.message += ": the application must close.";
				break;

			case GraphicsFailure::Cause::VideoMemoryExhausted :
			{
				failure.title = "Not enough graphics memory";

				if ( device != nullptr )
				{
					for ( const auto & heap : device->memoryBudgets() )
					{
						if ( heap.deviceLocal && heap.heapSize > failure.largestHeapSize )
						{
							failure.largestHeapSize = heap.heapSize;
							failure.heapUsage = heap.usage;
							failure.heapBudget = heap.budget;
						}
					}
				}

				std::string detail;

				if ( !failure.deviceName.empty() )
				{
					detail = " (" + failure.deviceName;

					if ( failure.largestHeapSize != 0 )
					{
						detail += ", " + std::to_string(failure.largestHeapSize >> 20) + " MiB";
					}

					detail += ")";
				}

				failure.message = failure.sharedMemory ? "The graphics memory, shared with the system, is full" : "The graphics card's memory is full";
				failure.message += detail;
				failure.message += ": the application must close. Restart it to continue working. If this happens again, close other programs that use the graphics card, or contact support.";
				break;
			}
		}

		return failure;
	}

	void
	Core::tellGraphicsFailure (const GraphicsFailure & failure)
	{
		TraceError{TracerTag} << failure.title << ": " << failure.message;

		if ( this->onGraphicsFailure(failure) )
		{
			TraceInfo{TracerTag} << "The application told the user about the graphics failure itself.";

			return;
		}

		if ( failure.cause == GraphicsFailure::Cause::VideoMemoryExhausted )
		{
			static_cast< void >(this->showFatalDialog(failure.title, failure.message));
		}
	}

	bool
	Core::showFatalDialog (const std::string & title, const std::string & message)
	{
		/* The window may not exist yet (a refused start-up): the command line tells a window-less run. */
		const char * nobodyToAnswer = nullptr;

		if ( m_primaryServices.arguments().isSwitchPresent("-W", "--window-less") )
		{
			nobodyToAnswer = "the engine runs without a window";
		}
		else if ( !PlatformSpecific::hadStandardInputAtStart() )
		{
			nobodyToAnswer = "the application runs without a standard input";
		}

		const auto timeout = fatalDialogTimeout(m_fatalDialogTimeout, m_runDeadline, std::chrono::steady_clock::now());

		if ( nobodyToAnswer == nullptr && !timeout.has_value() )
		{
			nobodyToAnswer = "the run's time is over";
		}

		if ( nobodyToAnswer != nullptr )
		{
			TraceInfo{TracerTag} << "The dialog '" << title << "' is not shown : " << nobodyToAnswer << ".";

			return false;
		}

		Dialog::Message dialog{title, message, Dialog::ButtonLayout::OK, Dialog::MessageType::Error};
		dialog.setTimeout(*timeout);

		return dialog.execute(m_window, m_paused.load(std::memory_order_acquire));
	}

	void
	Core::pause ()
	{
		if ( m_paused.load(std::memory_order_acquire) )
		{
			return;
		}

		this->onCorePaused();
		this->notify(Paused);

		m_paused.exchange(true);
	}

	void
	Core::resume ()
	{
		if ( !m_paused.load(std::memory_order_acquire) )
		{
			return;
		}

		m_paused.exchange(false);

		this->onCoreResumed();
		this->notify(Resumed);
	}

	void
	Core::queueCoreMessage (std::string message)
	{
		const std::lock_guard< std::mutex > lock{m_coreMessagesLock};

		m_coreMessages.emplace_back(std::move(message));
	}

	bool
	Core::hasCoreMessages () const
	{
		const std::lock_guard< std::mutex > lock{m_coreMessagesLock};

		return !m_coreMessages.empty();
	}

	bool
	Core::displayCoreMessages ()
	{
		std::string message;

		{
			const std::lock_guard< std::mutex > lock{m_coreMessagesLock};

			/* An empty queue is never read. */
			if ( m_coreMessages.empty() )
			{
				return false;
			}

			message = std::move(m_coreMessages.front());
			m_coreMessages.pop_front();
		}

		Dialog::Message dialog{"Internal engine message !", message, Dialog::ButtonLayout::OK, Dialog::MessageType::Info};

		this->pause();

		static_cast< void >(dialog.execute(m_window, true));

		this->resume();

		return true;
	}

	void
	Core::hangExecution (const std::string & text)
	{
		TraceWarning{TracerTag} << "\n\n\n" << std::string(66, '*') << "\n\t Execution has been hung ! Press SPACE-BAR to continue ...\t\n" << std::string(66, '*') << "\n\n\n" << text;

		auto * handle = m_window.handle();

		/* Without a window (window-less, not started) nothing could release the wait. */
		if ( handle == nullptr || m_window.isDisplayConnectionLost() )
		{
			TraceWarning{TracerTag} << "No window to press the space bar on: the execution goes on.";

			return;
		}

		do
		{
			glfwWaitEvents();
		}
		while ( glfwGetKey(handle, GLFW_KEY_SPACE) != GLFW_PRESS );
	}

	void
	Core::injectRuntimeFailure ()
	{
		static const auto mainLoopStart = std::chrono::steady_clock::now();

		if ( m_faultInjected || std::chrono::steady_clock::now() - mainLoopStart < std::chrono::seconds{FaultInjection::runtimeFailureDelay()} )
		{
			return;
		}

		if ( FaultInjection::swapChainOutOfVideoMemoryInjected() )
		{
			m_faultInjected = true;
			TraceWarning{TracerTag} << "FAULT INJECTION: the swap-chain is degraded; its recreations fail for lack of video memory.";
			m_renderer.setSwapChainDegraded();
		}
		else if ( FaultInjection::deviceLossInjected() )
		{
			m_faultInjected = true;
			TraceWarning{TracerTag} << "FAULT INJECTION: the engine stops as on a lost graphics device.";
			this->stopOnDeviceLoss();
		}
		else if ( FaultInjection::displayLossInjected() )
		{
			m_faultInjected = true;
			TraceWarning{TracerTag} << "FAULT INJECTION: the engine stops as on a lost display connection.";
			this->stopOnDisplayLoss();
		}
		else if ( FaultInjection::frameSubmitFailureInjected() )
		{
			m_faultInjected = true;
			TraceWarning{TracerTag} << "FAULT INJECTION: the main submission of the next frame fails.";
			m_renderer.failNextMainSubmission();
		}
	}

	void
	Core::terminateService (ServiceInterface & service, const char * successText, const char * failureText, int & failures)
	{
		const StopWatchdog::Wait wait{m_stopWatchdog, service.name() + " to terminate"};

		if ( service.terminate() )
		{
			TraceSuccess{TracerTag} << service.name() << successText;
		}
		else
		{
			TraceError{TracerTag} << service.name() << failureText;

			++failures;
		}
	}

	int
	Core::terminate ()
	{
		/* A self-test still running off the main thread uses the renderer: it ends, and is answered, before any service stops. */
		{
			const StopWatchdog::Wait wait{m_stopWatchdog, "the console's commands running off the main thread to end"};

			m_consoleController.finishBackgroundCommands();
		}

		/* The model viewer's framing left to do ends with the main loop that settled it. */
		m_viewerFraming = {};

		/* A scene deleted while a long frame ran may have been destroyed after the last frame: what it handed to the
		 * deferred destructor, which only frames tick, goes now (the frames in flight done), so that the sweeps find
		 * what it held unused. */
		{
			const StopWatchdog::Wait wait{m_stopWatchdog, "the frames that drew the deleted scenes to end"};

			m_sceneManager.waitForRetiredScenes();
		}

		if ( !m_renderingThread.isRunning() )
		{
			const StopWatchdog::Wait wait{m_stopWatchdog, "the graphics device to be idle (Renderer::waitForDeviceIdle)"};

			m_renderer.waitForDeviceIdle();
			m_renderer.deferredDestructor().flush();
		}

		/* The scenes the services delete while they stop start no sweep of their own (it would run on its own thread
		 * while the containers, the renderer and the device go): the stop unloads what they leave after each service. */
		this->forget(&m_sceneManager);

		/* A sweep of the resources a deleted scene left releases GPU objects: it ends before any service stops. */
		if ( const auto sweep = this->lastResourceSweep(); sweep.valid() )
		{
			const StopWatchdog::Wait wait{m_stopWatchdog, "the last sweep of the unused resources to end"};

			sweep.wait();
		}

		if ( m_resourceManager.usable() )
		{
			const StopWatchdog::Wait wait{m_stopWatchdog, "the resource manager's background work to stop"};

			m_resourceManager.stopBackgroundWork();
		}

		const auto unloadUnusedResources = [this] {
			if ( m_resourceManager.usable() )
			{
				const StopWatchdog::Wait wait{m_stopWatchdog, "the resources nobody uses any more to be unloaded"};

				static_cast< void >(m_resourceManager.unloadUnusedResources());
			}
		};

		int failures = 0;

		for ( auto service = m_userServices.rbegin(); service != m_userServices.rend(); ++service )
		{
			this->terminateService(**service, " user service terminated gracefully!", " user service failed to terminate properly!", failures);
		}

		m_userServices.clear();

		unloadUnusedResources();

		/* The core stops listening to the services before they go; no console line reaches the scene manager past here. */
		m_keyboardRegistration.reset();
		m_consoleController.setJsonHandler({});

		if ( m_inputManager.usable() )
		{
			this->forget(&m_inputManager);
			m_inputManager.unregisterFromParent();
		}

		if ( m_window.usable() )
		{
			this->forget(&m_window);
			m_window.unregisterFromParent();
		}

		if ( m_audioManager.usable() )
		{
			m_audioManager.unregisterFromParent();
		}

		m_renderer.unregisterFromParent();

		for ( auto service = m_secondaryServices.rbegin(); service != m_secondaryServices.rend(); ++service )
		{
			/* Every resource goes before the renderer, while its descriptor pools, the memory allocator and the device are
			 * there: the scenes, the overlay and the viewers that held them are gone, and a load the stop cut short leaves
			 * nothing behind. */
			if ( *service == &m_renderer && m_resourceManager.usable() )
			{
				this->terminateService(m_resourceManager, " primary service terminated gracefully!", " primary service failed to terminate properly!", failures);
			}

			this->terminateService(**service, " secondary service terminated gracefully!", " secondary service failed to terminate properly!", failures);

			unloadUnusedResources();
		}

		m_secondaryServices.clear();

		/* Exit codes of their own (95, 96, 98, 99, a host's code) survive; only a failed termination turns the run into 1. */
		if ( failures == 0 )
		{
			return m_exitCode;
		}

		switch ( m_exitCode )
		{
			case ExitVideoMemoryExhausted :
			case ExitDisplayLost :
			case ExitDeviceLost :
			case ExitForcedQuit :
				return m_exitCode;

			default :
				return ExitFailure;
		}
	}
}
