#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Audio/Manager.hpp"
#include "Base/BlobTrait.hpp"
#include "Base/ObservableTrait.hpp"
#include "Base/ObserverTrait.hpp"
#include "Base/ScopedRegistration.hpp"
#include "Base/Thread.hpp"
#include "Base/Version.hpp"
#include "Console/Controller.hpp"
#include "Console/Output.hpp"
#include "Console/ControllableTrait.hpp"
#include "CoreTiming.hpp"
#include "CursorAtlas.hpp"
#include "Graphics/Renderer.hpp"
#include "Help.hpp"
#include "Identification.hpp"
#include "Input/KeyboardListenerInterface.hpp"
#include "Input/Manager.hpp"
#include "Notifier.hpp"
#include "OpeningStop.hpp"
#include "Overlay/Manager.hpp"
#include "PlatformManager.hpp"
#include "Physics/Manager.hpp"
#include "PlatformSpecific/TerminationSignals.hpp"
#include "PrimaryServices.hpp"
#include "Resources/Manager.hpp"
#include "Scenes/Manager.hpp"
#include "Scenes/Viewers/ModelViewer.hpp"
#include "SettingsKeyRestoration.hpp"
#include "StopWatchdog.hpp"
#include "SystemNotification.hpp"
#include "User.hpp"
#include "Vulkan/Instance.hpp"
#include "Window.hpp"

namespace Ovl
{
	class Arguments;
	class Settings;

	/** @brief Whether a rush also records the microphone (Core::EnableVoiceOverKey) when the settings do not say. */
	static constexpr bool DefaultReelwrightEnableVoiceOver{false};

	/**
	 * @brief The engine: the base class that a host application derives from. It owns every service, starts the base
	 * level in its constructor and the core level in run(), runs the main loop on the calling thread beside the logics
	 * and rendering threads, and stops on request, on the system's demand or on a fatal condition.
	 * @note The host constructs its object on its main thread, reads isHelpRequested() and isOneShotExecuted(), and
	 * otherwise returns run()'s result as the process exit code. Unless told otherwise, operations run on the main thread
	 * (the thread that constructed the core and calls run()).
	 */
	class Core : public Input::KeyboardListenerInterface, public Console::ControllableTrait, public Base::ObserverTrait, public Base::ObservableTrait
	{
		public:

			/** @brief The trace tag of the core. */
			static constexpr auto TracerTag{"Core"};

			/** @brief The short and the long form of the tools-mode option. */
			static constexpr auto ToolsArg{"-t"};
			static constexpr auto ToolsLongArg{"--tools-mode"};

			/** @brief The one-shot option that prints the application's and the engine's versions. */
			static constexpr auto VersionOption{"--version"};

			/** @brief Settings read by the base level. */
			static constexpr auto ShowInformationKey{"Core/ShowInformation"};
			static constexpr auto EnableStatisticsKey{"Core/EnableStatistics"};

			/** @brief The name of the core's own overlay screen. */
			static constexpr auto CoreScreenName{"CoreScreen"};

			/** @brief The time the application has to acknowledge a stop asked by the system. */
			static constexpr std::chrono::milliseconds SystemStopDelay{3000};

			/**
			 * @brief The time within which a stop ends once it began (the stop sequence, or a termination signal: the grace
			 * of SystemStopDelay counts in it), whatever the device, the engine threads or a service still wait for; past it
			 * the process ends with forcedStopExitCode() and a line naming what the stop gave up waiting for.
			 */
			static constexpr std::chrono::seconds StopTimeout{20};

			/**
			 * @brief How long a dialog of a fatal path (a refused start-up, exhausted video memory) waits for the user before
			 * it closes with its default answer and the run ends with its code.
			 */
			static constexpr std::chrono::seconds FatalDialogTimeout{60};

			/** @brief The longest event wait of a paused main loop: a termination signal is still seen that soon. */
			static constexpr double PausedWaitBound{0.1};

			/** @brief The nap of the engine threads while paused. */
			static constexpr std::chrono::nanoseconds PausedNap{33'000'000};

			/**
			 * @brief The longest wait of the frames for the active scene's first publication (5 s: a first logic cycle on a
			 * loaded CPU device takes seconds), and the nap between two looks.
			 */
			static constexpr std::chrono::nanoseconds FirstPublicationWait{5'000'000'000};
			static constexpr std::chrono::nanoseconds FirstPublicationNap{1'000'000};

			/** @brief The longest wait of the rendering thread for a redraw request. */
			static constexpr std::chrono::nanoseconds LongestRedrawWait{16'666'666};

			/** @brief The notification codes sent to the core's observers (empty payload, synchronously, main thread). */
			enum NotificationCode : int32_t
			{
				Started = 0,
				MainLoopEnded = 1,
				Paused = 2,
				Resumed = 3,
				Stopping = 4,
				Stopped = 5,
				SurfaceRefreshed = 6
			};

			/** @brief How the constructor left the core. */
			enum class StartState : uint8_t
			{
				Aborted = 0,
				Tools = 1,
				Normal = 2
			};

			/** @brief The exit codes of run() that the engine decides itself. */
			enum ExitCode : int32_t
			{
				ExitSuccess = 0,
				ExitFailure = 1,
				ExitVideoMemoryExhausted = 95,
				ExitDisplayLost = 96,
				ExitStartupRefused = 97,
				ExitDeviceLost = 98,
				ExitForcedQuit = 99
			};

			/**
			 * @brief The exit code of a stop that did not end within its time: the forced quit's, unless the stop already
			 * carries the code of a fatal condition (95, 96, 98), which stays.
			 */
			[[nodiscard]]
			static constexpr int32_t
			forcedStopExitCode (int32_t stopExitCode) noexcept
			{
				switch ( stopExitCode )
				{
					case ExitVideoMemoryExhausted :
					case ExitDisplayLost :
					case ExitDeviceLost :
						return stopExitCode;

					default :
						return ExitForcedQuit;
				}
			}

			/** @brief A fatal graphics condition, as told to the user. */
			struct GraphicsFailure final
			{
				enum class Cause : uint8_t
				{
					VideoMemoryExhausted = 0,
					DeviceLost = 1,
					DisplayLost = 2
				};

				std::string title;
				std::string message;
				std::string deviceName;
				uint64_t largestHeapSize{0};
				uint64_t heapUsage{0};
				uint64_t heapBudget{0};
				Cause cause{Cause::DeviceLost};
				bool sharedMemory{false};
			};

			/** @brief A refused start-up, explained to the user. */
			struct StartupRefusal final
			{
				enum class Cause : uint8_t
				{
					DriverRequired = 0,
					DriverTooOld = 1,
					HardwareNotCompatible = 2,
					/* A run with a window found no display to open it on. */
					DisplayRequired = 3
				};

				std::string title;
				std::string message;
				std::string driverURL;
				std::vector< Vulkan::Instance::DeviceRefusal > deviceRefusals;
				std::string requiredVersion;
				std::string hardwareFound;
				std::string driverURLs;
				std::string supportedVersion;
				std::optional< size_t > deviceIndex;
				Cause cause{Cause::DriverRequired};
			};

			/**
			 * @brief Builds every service and runs the base level: numeric locale, banner, help lexicon, primary services,
			 * one-shot options, console controller, resource manager, user service, information and tools-mode detection.
			 * @note Never throws for an engine failure: a failed base level leaves the start state Aborted and run() returns 1.
			 * @param restoration The settings entries that survive a settings reset.
			 */
			Core (int argc, const char * const * argv, const char * applicationName, const Base::Version & applicationVersion, const char * organizationName, const char * domainName, bool resetOutdatedSettings = false, SettingsKeyRestoration restoration = {});

			Core (const Core & copy) = delete;
			Core (Core && other) = delete;
			Core & operator= (const Core & copy) = delete;
			Core & operator= (Core && other) = delete;

			/**
			 * @brief Terminates what run() left (services of the core level and of the host), then the base level. After a
			 * run it ends within the same m_stopTimeout as the stop, counted from the stop's start (or from here when no stop
			 * began): past it the process ends with forcedStopExitCode().
			 */
			~Core () override;

			/* Handlers of the bases. */

			bool onKeyPress (int32_t key, int32_t scancode, int32_t modifiers, bool repeat) override;

			bool onKeyRelease (int32_t key, int32_t scancode, int32_t modifiers) override;

			bool onCharacterType (uint32_t unicode) override;

			bool onNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & data) override;

			/* Results of the construction. */

			/**
			 * @brief "-h"/"--help" was given: nothing was started or written (not even the primary services); the host
			 * prints lexicon().getHelp(), then its hostLexicon() options, and does not call run().
			 */
			[[nodiscard]]
			bool isHelpRequested () const noexcept { return m_helpRequested; }

			/** @brief A one-shot option (version, wipe, settings reset) did all the work: the host does not call run(). */
			[[nodiscard]]
			bool isOneShotExecuted () const noexcept { return m_oneShotExecuted; }

			[[nodiscard]]
			StartState startState () const noexcept { return m_startState; }

			/* Run. */

			/**
			 * @brief Runs the engine: a warning for each unknown option, the core level, the logics and rendering threads, the
			 * start hook, the main loop until a stop, then the joins and the termination.
			 * @return 0 after an orderly or system stop, the code given to stop(), 1 for a start-up failure (also a core level
			 * that failed for want of file descriptors), 95, 96, 98 or 99 for the fatal stops and the forced quit, 97 for a
			 * refused start-up (every renderer that did not start, a dialog only when the refusal is explained), the tool's
			 * result in tools mode (1 when the tool name is missing or unknown). A stop that does not end within
			 * m_stopTimeout does not return: the process ends with forcedStopExitCode() (m_forcedEndReport first). Call once,
			 * on the thread that constructed the core.
			 */
			int run ();

			/** @brief The body of one main-loop cycle, for a host running its own loop: console, downloads, API, deadline, hook. */
			void executeMainLoopCycle ();

			/** @brief Asks for a main-loop cycle that many milliseconds from now (negative: 0); 0 or less also wakes the loop. Any thread. */
			void scheduleMainLoopCycle (int64_t delayMilliseconds) noexcept;

			/** @brief The event wait: the fallback without a scheduled cycle, else the time left (at least 1 ms, at most a positive fallback). Any thread. */
			[[nodiscard]]
			double mainLoopWaitTimeout (double fallbackSeconds) const noexcept;

			/** @brief Ends the main loop's current event wait at once (console requests, other threads' work). Any thread. */
			static void wakeUpMainLoop () noexcept;

			/** @brief Sets the input manager's pointer scale to the window's content scale. */
			void updatePointerScaling ();

			/** @brief In on-demand rendering, asks the rendering thread for frames; nothing otherwise. Any thread. */
			void requestRedraw ();

			/**
			 * @brief Unloads the resources no scene uses any more off the main thread, after the sweep still running (a
			 * large model leaves tens of thousands), then gives the C heap's free pages back to the system. Main thread;
			 * terminate() waits for the sweeps.
			 */
			void sweepUnusedResources ();

			/**
			 * @brief Starts a service of the host's own and appends it to the user services, which stop before the engine's.
			 * @return The service's answer (traced).
			 */
			bool enableUserService (ServiceInterface * service);

			/* Stop protocol and pause. */

			/** @brief Asks for an orderly stop with this exit code; the host's onBeforeCoreStop() may refuse it. */
			void stop (int32_t exitCode = 0);

			/**
			 * @brief A stop asked by the system (the reason, a termination signal's name, is traced and kept for
			 * systemStopReason()): the application has 3000 ms to acknowledge it.
			 */
			void requestSystemStop (const char * reason);

			/**
			 * @brief The reason of the system's stop request that ends the run ("SIGTERM"), also one caught that the main
			 * thread has not taken up yet while the run goes on; null when none (or it was cancelled). A static text. Any thread.
			 */
			[[nodiscard]]
			const char * systemStopReason () const noexcept;

			/**
			 * @brief Replaces the report that a forced end prints (m_forcedEndReport's role), e.g. before what the current
			 * one reads goes: once it returns, the previous one neither runs nor is asked any more. Any thread.
			 */
			void replaceForcedEndReport (StopWatchdog::ReportFunction report);

			/** @brief Ends the run when a system stop was not acknowledged in time (the main loop calls it every cycle). */
			void checkSystemStopDeadline ();

			/** @brief Forgets the refused stops and cancels a pending system stop; the application runs on. */
			void cancelStopRequest ();

			/** @brief The stop sequence; never refuses, runs once (a second call repeats no step). */
			void proceedStop ();

			/** @brief The fatal stops: video memory exhausted (95), graphics device lost (98), display lost (96); only the first acts. */
			void stopOnVideoMemoryExhaustion ();

			void stopOnDeviceLoss ();

			void stopOnDisplayLoss ();

			/** @brief The description of a fatal graphics condition for the user. */
			[[nodiscard]]
			GraphicsFailure diagnoseGraphicsFailure (GraphicsFailure::Cause cause) const;

			/**
			 * @brief Traces the failure and, unless the host tells it itself, shows it (a dialog for the exhausted video memory,
			 * as showFatalDialog() allows: never window-less or without a standard input, at most m_fatalDialogTimeout).
			 */
			void tellGraphicsFailure (const GraphicsFailure & failure);

			/** @brief Enters the paused state (hook, notification Paused); nothing when paused. */
			void pause ();

			/** @brief Leaves the paused state (hook, notification Resumed); nothing when not paused. */
			void resume ();

			[[nodiscard]]
			bool isPaused () const noexcept { return m_paused.load(std::memory_order_acquire); }

			[[nodiscard]]
			bool isRunning () const noexcept { return m_running.load(std::memory_order_acquire); }

			/**
			 * @brief Whether the openings were asked to stop (the stop sequence ran, or a signal or the run's deadline came
			 * while a file opened on the main thread): an opening that failed since may have been cancelled. Any thread.
			 */
			[[nodiscard]]
			bool openingsStopped () const noexcept { return m_openingStop.requested(); }

			/** @brief Queues a message for the user, shown by displayCoreMessages(). Any thread (a shader fails on the thread that compiles it). */
			void queueCoreMessage (std::string message);

			/** @brief Whether core messages wait. Any thread. */
			[[nodiscard]]
			bool hasCoreMessages () const;

			/** @brief Shows the oldest queued message in a modal dialog, paused; false (nothing shown) when none waits. Main thread. */
			bool displayCoreMessages ();

			/** @brief Blocks the main thread until the space bar is pressed on the window (debugging); the text is traced. */
			void hangExecution (const std::string & text);

			/**
			 * @brief The hook point of the fault-injection facility, for a host that drives fault tests: once the delay since its
			 * first call has passed, injects the first fault whose switch is on, once per run.
			 */
			void injectRuntimeFailure ();

			/** @brief The exit code run() returns after an orderly end. */
			[[nodiscard]]
			int32_t exitCode () const noexcept { return m_exitCode; }

			/* Termination. */

			/** @brief Stops the host's services, then the core level's, in reverse start order. @return 1 when one failed, else the exit code. */
			int terminate ();

			/* Start-up refusals. */

			/** @brief What the start-up diagnosis reads: the failed step, the Vulkan instance's record and the graphics adapters. */
			struct StartupDiagnosisInput final
			{
				struct Adapter final
				{
					std::string name;
					uint32_t vendorID{0};
					bool software{false};
				};

				uint8_t refusalCause{0};
				uint32_t targetAPIVersion{VK_API_VERSION_1_3};
				bool instanceCreationAttempted{false};
				VkResult instanceCreationResult{VK_SUCCESS};
				bool physicalDevicesFound{false};
				bool graphicsDeviceExists{false};
				bool graphicsDeviceRequested{false};
				std::vector< Vulkan::Instance::DeviceRefusal > deviceRefusals;
				std::vector< Adapter > adapters;
				/** @brief EMFILE or ENFILE when the process was short of descriptors as the step failed: no refusal then. */
				int descriptorShortage{0};
				/** @brief Why a run with a window found no display (PlatformManager::missingDisplay()), empty when it found one. */
				std::string missingDisplay;
			};

			/** @brief The explanation of a failed core level, or nothing when it is not one the user can act on. */
			[[nodiscard]]
			std::optional< StartupRefusal > diagnoseStartupRefusal () const;

			/** @brief The same diagnosis from its inputs. */
			[[nodiscard]]
			static std::optional< StartupRefusal > diagnoseStartupRefusal (const StartupDiagnosisInput & input);

			/** @brief Traces the refusal and, unless the host tells it itself, shows it in a dialog as showFatalDialog() allows. */
			void tellStartupRefusal (const StartupRefusal & refusal);

			/** @brief The core-level step that failed: 0 none, 1 platform, 2 Vulkan instance, 3 window, 4 input, 5 renderer. */
			[[nodiscard]]
			uint8_t refusalCause () const noexcept { return m_refusalCause; }

			/** @brief EMFILE or ENFILE when the process was short of descriptors as the core-level step failed, else 0. */
			[[nodiscard]]
			int descriptorShortage () const noexcept { return m_descriptorShortage; }

			/* Maintenance. */

			/** @brief Lists (dry run) or deletes the cache and user-data directories that the engine created, keeping the settings. */
			void executeWipeLocalData (bool dryRun);

			/** @brief Moves the settings file aside as a time-stamped backup and keeps only the declared entries. */
			void executeResetSettings ();

			/** @brief The same reset when the settings file was written by an older engine or application. */
			void resetSettingsIfOutdated ();

			/** @brief "  [KEPT]   name" and "  [ABSENT] name" lines. */
			[[nodiscard]]
			static std::string formatRestorationReport (const SettingsKeyRestoration::Report & report);

			/** @brief n bytes as "n bytes", "n KiB" or "n MiB" (remainders dropped). */
			[[nodiscard]]
			static std::string humanSize (uint64_t bytes);

			/* Tools mode. */

			/** @brief Runs the tool named by "-t"/"--tools-mode"; its exit code. */
			int executeToolsMode ();

			/* The services. */

			[[nodiscard]]
			const Identification & identification () const noexcept { return m_identification; }

			[[nodiscard]]
			const Help::Lexicon & lexicon () const noexcept { return m_lexicon; }

			/**
			 * @brief The host's own options, named after the application: the host documents them here from its constructor
			 * and prints their block after the core's help; run() does not warn about them as unknown, and takes those shown
			 * without a value as switches (declareHostSwitches()). Main thread.
			 */
			[[nodiscard]]
			Help::Lexicon & hostLexicon () noexcept { return m_hostLexicon; }

			[[nodiscard]]
			const Help::Lexicon & hostLexicon () const noexcept { return m_hostLexicon; }

			/**
			 * @brief Declares the host's switches (its options documented without a value) to the arguments: each keeps its
			 * meaning with an item after it, which becomes an operand (Arguments::declareSwitches()). run() calls it first;
			 * a host that reads its operands before may call it once its options are documented. Main thread.
			 */
			void declareHostSwitches ();

			/** @brief Whether an option name (with its dashes) is one the engine or the host reads. Main thread. */
			[[nodiscard]]
			bool isKnownOption (std::string_view name) const;

			[[nodiscard]]
			PrimaryServices & primaryServices () noexcept { return m_primaryServices; }

			[[nodiscard]]
			Console::Controller & consoleController () noexcept { return m_consoleController; }

			[[nodiscard]]
			Resources::Manager & resourceManager () noexcept { return m_resourceManager; }

			[[nodiscard]]
			User & user () noexcept { return m_user; }

			[[nodiscard]]
			PlatformManager & platformManager () noexcept { return m_platformManager; }

			[[nodiscard]]
			Vulkan::Instance & vulkanInstance () noexcept { return m_vulkanInstance; }

			[[nodiscard]]
			Window & window () noexcept { return m_window; }

			[[nodiscard]]
			Input::Manager & inputManager () noexcept { return m_inputManager; }

			[[nodiscard]]
			Graphics::Renderer & renderer () noexcept { return m_renderer; }

			[[nodiscard]]
			Physics::Manager & physicsManager () noexcept { return m_physicsManager; }

			/** @brief The audio service (started at the core level; usable only when its start-up succeeded). */
			[[nodiscard]]
			Audio::Manager & audioManager () noexcept { return m_audioManager; }

			[[nodiscard]]
			SystemNotification & systemNotification () noexcept { return m_systemNotification; }

			/** @brief The overlay service (the host's screens and the core's "CoreScreen"). */
			[[nodiscard]]
			Overlay::Manager & overlayManager () noexcept { return m_overlayManager; }

			/** @brief The on-screen notices (started with the core level unless m_notifierDisabled is set). */
			[[nodiscard]]
			Notifier & notifier () noexcept { return m_notifier; }

			[[nodiscard]]
			Scenes::Manager & sceneManager () noexcept { return m_sceneManager; }

			/** @brief The services started by the core level, in start order. */
			[[nodiscard]]
			const std::vector< ServiceInterface * > & secondaryServices () const noexcept { return m_secondaryServices; }

			/** @brief The services started by the base level, in start order. */
			[[nodiscard]]
			const std::vector< ServiceInterface * > & primaryServiceList () const noexcept { return m_primaryServiceList; }

			/** @brief Logic cycles completed. Any thread. */
			[[nodiscard]]
			uint64_t logicsCycleCount () const noexcept { return m_logicsCycleCount.load(std::memory_order_acquire); }

			/** @brief Microseconds of logic time. Any thread. */
			[[nodiscard]]
			uint64_t logicsTime () const noexcept { return m_logicsTime.load(std::memory_order_acquire); }

			/** @brief Frames the rendering thread produced. Any thread. */
			[[nodiscard]]
			uint64_t renderedFrames () const noexcept { return m_renderedFrames.load(std::memory_order_acquire); }

			/* Reelwright: the recordings (rushes) of the presented frames, of the engine's own sound and of the microphone. */

			/** @brief The sub-directory of the user-data directory that holds the recordings and their assemble scripts. */
			static constexpr auto CapturesDirectoryName{"captures"};

			/** @brief The setting that also records the microphone (the audio capture input) into a voice-over file. */
			static constexpr auto EnableVoiceOverKey{"Core/Reelwright/EnableVoiceOver"};

			/** @brief The audio bitrate (kbit/s) of an assembled rush without the engine's sound. */
			static constexpr uint32_t DefaultAssembleAudioBitrate{128};

			/** @brief What the assemble script of a rush puts together. */
			struct AssemblePlan final
			{
				std::filesystem::path directory;
				std::string stamp;
				/** @brief "h265" (a raw stream, muxed into mp4 with aac) or "ivf" (webm with opus). */
				std::string videoExtension;
				uint32_t frameRate{0};
				uint32_t audioBitrate{DefaultAssembleAudioBitrate};
				/** @brief The rush has "<stamp>.wav", the engine's sound. */
				bool soundRecording{false};
				/** @brief The rush has "<stamp>-voice.wav", the microphone. */
				bool voiceOver{false};
			};

			/** @brief The bash script that muxes a rush's files with ffmpeg, names relative to the captures directory. */
			[[nodiscard]]
			static std::string assembleScriptText (const AssemblePlan & plan);

			/** @brief The assembled audio bitrate: the default without the engine's sound, else the recommended one per two channels. */
			[[nodiscard]]
			static uint32_t assembleAudioBitrate (bool soundRecording, uint32_t recommendedBitrate, uint16_t channels) noexcept;

			/**
			 * @brief Starts a rush named by a stamp (whole seconds since the Unix epoch) in the captures directory: the video
			 * recorder into "<stamp>.<extension>", the loopback sound recorder into "<stamp>.wav", the microphone into
			 * "<stamp>-voice.wav" when EnableVoiceOverKey is set; each part that is usable starts on its own. While the video
			 * records, "<stamp>_assemble.sh" is written beside it. Main thread.
			 * @return false, traced, when no recorder is usable, the sound recorder still closes the previous rush, or the
			 * captures directory is not writable, or when every part refused to start (each traces its own refusal, then
			 * "No part of the rush started !"); true when at least one part records.
			 */
			bool startAudioVideoRecording ();

			/** @brief Stops the running parts of the rush (the video encoding completes in the background) and tells the user. Main thread. */
			void stopAudioVideoRecording ();

			/** @brief Whether any part of a rush records. Any thread. */
			[[nodiscard]]
			bool rushRecording () noexcept;

			/* Opening files (Core.OpenFiles.cpp): everything runs on the main thread. */

			/** @brief The extensions (lower-case, without the dot) of the files shown by the image viewer and played as music. */
			static constexpr std::array< std::string_view, 7 > ImageFileExtensions{"jpg", "jpeg", "png", "tga", "tif", "tiff", "hdr"};
			static constexpr std::array< std::string_view, 12 > AudioFileExtensions{"wav", "flac", "ogg", "oga", "opus", "mp3", "aiff", "aif", "au", "caf", "mid", "midi"};

			/** @brief The largest JSON file opened (64 MiB). */
			static constexpr uintmax_t JSONFileSizeLimit{64ULL * 1024 * 1024};

			/** @brief How long every notice of the opening stays on screen. */
			static constexpr uint32_t OpeningNoticeDuration{3000};

			/** @brief The directory the console's and MCP's files must resolve beneath (default: the user's home); the console cannot change it. */
			static constexpr auto OpenFilesRootKey{PrimaryServices::ConsoleFilesRootKey};

			/** @brief The most paths one console call opens. */
			static constexpr size_t ConsoleOpenFilesLimit{64};

			/**
			 * @brief Opens files as the user asked: resource indexes, then the host's onCoreOpenFiles(), then by kind the scene
			 * definitions, the image viewer, the audio player and the model viewer. Files given here are not confined.
			 * The main thread, or the console's background worker for the console's openFiles, whose import may be long:
			 * the loads run on the calling thread, the changes of the active scene and of the resource stores on the main
			 * thread (Console::Controller::runOnConsoleThread()). One call at a time: on the main thread, a call made while
			 * the worker opens files waits for it, running the steps that worker hands to the main thread meanwhile.
			 * @return The number of files that did not open: refused, left without any behaviour, or failed in their opener
			 * (an unreadable picture or model, a stage held by another scene, a refused index, a definition that did not
			 * load, a file the host's onCoreOpenFiles() took and could not open).
			 */
			uint64_t openFiles (const std::vector< std::filesystem::path > & paths);

			/**
			 * @brief The console's and MCP's openFiles: at most ConsoleOpenFilesLimit paths, each absolute, resolving (links
			 * followed) beneath openFilesRoot() and naming a regular file, then openFiles(); one output per refused path
			 * (before any look-up for a path outside the root), then the outcome. Main thread.
			 * @return true when at least one file was taken (opened).
			 */
			bool openFilesFromConsole (const std::vector< std::string > & paths, std::vector< Console::Output > & outputs);

			/**
			 * @brief The first step of openFilesFromConsole(): the count checks and acceptConsoleFilePaths() over openFilesRoot().
			 * @return The paths to open; empty, with the Error output that ends the answer, when none is left. Main thread.
			 */
			std::vector< std::filesystem::path > acceptConsoleFiles (const std::vector< std::string > & paths, std::vector< Console::Output > & outputs);

			/**
			 * @brief The last step of openFilesFromConsole(): openFiles() on the accepted paths, and the outcome's output.
			 * @return true when at least one file was taken. The thread that may call openFiles().
			 */
			bool openAcceptedConsoleFiles (const std::vector< std::filesystem::path > & accepted, std::vector< Console::Output > & outputs);

			/** @brief The paths of a console call that may be opened, with a Warning output for each other one, in order. */
			[[nodiscard]]
			static std::vector< std::filesystem::path > acceptConsoleFilePaths (const std::vector< std::string > & paths, const std::filesystem::path & root, std::vector< Console::Output > & outputs);

			/** @brief The resolved directory of "Core/Console/OpenFilesRoot", the user's home when the setting is empty. */
			[[nodiscard]]
			std::filesystem::path openFilesRoot ();

			/**
			 * @brief Whether the file is a JSON scene definition (an object with "Nodes", "StaticEntities" or "Boundary"),
			 * stores of its own or not, told from the names of its root's members without a parse (a text the pass cannot
			 * tell is parsed); false, without a message, for a file that cannot be read or is past what a definition may
			 * hold (Scenes::DefinitionResource::ReadLimits and StackLimit). Any thread.
			 */
			[[nodiscard]]
			static bool isSceneDefinitionFile (const std::filesystem::path & path);

			/**
			 * @brief Whether a file of the opening under way (what openFiles() hands to onCoreOpenFiles()) is a scene
			 * definition, told from the names of its root's members as the opening read them, without a parse;
			 * isSceneDefinitionFile() for a file the opening did not read. The thread of the opening.
			 */
			[[nodiscard]]
			bool isOpeningSceneDefinition (const std::filesystem::path & path) const;

			/**
			 * @brief The text of a JSON file that the opening under way read, given up to the opener that takes the file, so
			 * that the file is read once (Scenes::DefinitionResource::load(path, text)); nothing for a file it did not read or
			 * whose text was taken already. The thread of the opening.
			 */
			[[nodiscard]]
			std::optional< std::string > takeOpeningText (const std::filesystem::path & path);

			/** @brief Shows the message's text on screen for that long (the notifier). */
			void notifyUser (const Base::BlobTrait & message, uint32_t milliseconds);

			/** @brief What an opener did with a file offered to it. */
			enum class Opening : uint8_t
			{
				NotMine,
				Opened,
				Failed
			};

			/**
			 * @brief Reads a JSON file given to open, once, within what its readers take: its size (64 MiB, the refusal of
			 * Base::IO::readLimitRefusal()), then its values and nesting (those of a scene definition); false after an Error
			 * naming the file and a notice. The thread that may call openFiles().
			 */
			[[nodiscard]]
			bool readJSONFile (const std::filesystem::path & path, std::string & text);

			/** @brief A resource index ("Stores" and no scene) read as text: Opened when it parsed and the merge was accepted. */
			Opening openResourceIndex (const std::filesystem::path & path, const std::string & text);

			/** @brief Taken as a scene definition ("Nodes", "StaticEntities" or "Boundary"): Opened when it loaded. */
			Opening openSceneDefinition (const std::filesystem::path & path);

			/** @brief true when the picture is shown. */
			bool openImageViewer (const std::filesystem::path & path);

			/**
			 * @brief true when the track plays or will once decoded: its header is checked on this thread (a file the
			 * player cannot take gives false), its decoding runs on the music container's loading thread. Main thread.
			 */
			bool openAudioTrack (const std::filesystem::path & path);

			/** @brief Taken when the model viewer handles this kind of file: Opened when the model is shown. */
			Opening openModelViewer (const std::filesystem::path & path);

			/** @brief true when a viewer scene may now be enabled: none is active, or the active viewer scene was deleted. */
			bool clearStageForViewerScene ();

			/** @brief Plays the next clip of the model viewer (the rest pose after the last); false when it shows no clip. */
			bool cycleViewerAnimation ();

			/** @brief Puts the model viewer's content back to its rest pose; false when the model viewer is not active. */
			bool resetViewerAnimation ();

			/** @brief The clip names of the model shown last, and the one playing (0: the rest pose). Any thread. */
			[[nodiscard]]
			std::vector< std::string >
			viewerAnimationNames () const
			{
				const std::lock_guard< std::mutex > guard{m_viewerStateMutex};

				return m_viewerAnimationNames;
			}

			[[nodiscard]]
			uint64_t
			viewerAnimationIndex () const
			{
				const std::lock_guard< std::mutex > guard{m_viewerStateMutex};

				return m_viewerAnimationIndex;
			}

			/** @brief The voice-over file of the running rush; empty when none. Main thread. */
			[[nodiscard]]
			const std::filesystem::path & voiceOverFilepath () const noexcept { return m_voiceOverFilepath; }

			/* Screenshots, snapshots and the remote console opened by hand. */

			/** @brief How long a screenshot waits for a presented frame. */
			static constexpr std::chrono::milliseconds ScreenshotTimeout{5000};

			/** @brief The sub-directory of the user-data directory that dumpFramebuffer() prepares. */
			static constexpr auto FramebufferSnapshotsDirectoryName{"framebuffer-snapshots"};

			/**
			 * @brief Captures the next presented frame into the captures directory (traced with its path). Main thread, while
			 * the rendering thread runs; it waits at most ScreenshotTimeout.
			 * @return false, with the renderer's reason traced, when no frame could be captured.
			 */
			bool screenshot ();

			/** @brief Makes sure the snapshot directory exists and is writable; false, traced, otherwise. It writes no image. */
			[[nodiscard]]
			bool dumpFramebuffer () const;

			/**
			 * @brief Shift+F10: asks, in dialogs and with the engine paused meanwhile, whether to close the running remote
			 * console, or on which port or loopback address to open it for this session (settings unchanged). Main thread.
			 */
			void toggleRemoteConsoleFromKeyboard ();

		protected:

			/* Hooks of the host, in this order. */

			/** @brief A shader failed to compile: by default queues the report as a core message. On the thread that compiled it. */
			virtual void onCoreShaderCompilationFailed (const std::string & shaderName, const std::string & report);

			/** @brief true ends the run before the core level. */
			virtual bool onBeforeCoreSecondaryServicesInitialization () { return false; }

			/** @brief The Vulkan API version the engine targets (default 1.3.0). */
			[[nodiscard]]
			virtual uint32_t targetVulkanAPIVersion () const;

			/** @brief true: the application told the user about the refused start-up itself. */
			virtual bool onStartupRefused (const StartupRefusal & /*refusal*/) const { return false; }

			/** @brief true: the application told the user about the graphics failure itself. */
			virtual bool onGraphicsFailure (const GraphicsFailure & /*failure*/) const { return false; }

			/** @brief The application's start; false ends the run with 1. */
			virtual bool onCoreStarted (Arguments & arguments, Settings & settings) = 0;

			/** @brief Once per main-loop cycle, on the main thread. */
			virtual void onCoreMainLoopCycle () { }

			/** @brief Once per logic cycle, on the logics thread: shared accesses only. */
			virtual void onCoreProcessLogics (size_t cycle) = 0;

			virtual void onCorePaused () { }

			virtual void onCoreResumed () { }

			/** @brief true accepts a stop, false refuses it. */
			virtual bool onBeforeCoreStop () { return true; }

			/**
			 * @brief The clock of the stop protocol: the times of the refused stops and the system stop deadline. Read on the
			 * main thread; the steady clock unless a host drives its own time (tests).
			 */
			[[nodiscard]]
			virtual std::chrono::steady_clock::time_point stopClockNow () const { return std::chrono::steady_clock::now(); }

			virtual void onCoreSessionEnding () { }

			virtual bool onCoreKeyPress (int32_t /*key*/, int32_t /*scancode*/, int32_t /*modifiers*/, bool /*repeat*/) { return false; }

			virtual bool onCoreKeyRelease (int32_t /*key*/, int32_t /*scancode*/, int32_t /*modifiers*/) { return false; }

			virtual bool onCoreCharacterType (uint32_t /*unicode*/) { return false; }

			/** @brief Notifications the core does not handle itself; false unsubscribes. */
			virtual bool onCoreNotification (const Base::ObservableTrait * /*observable*/, int32_t /*notificationCode*/, const Base::Any & /*data*/) { return true; }

			/** @brief Files given to the engine: the host may take some out of the list (and tells of those it could not
			 * open with countUnopenedFile()). On the thread of openFiles(): the console's worker for the console's command. */
			virtual void onCoreOpenFiles (std::vector< std::filesystem::path > & /*paths*/) { }

			/** @brief From onCoreOpenFiles(): one file the host took did not open; openFiles() counts it. Its thread. */
			void countUnopenedFile () noexcept { ++m_hostUnopenedFiles; }

			/** @brief After the window surface changed. */
			virtual void onCoreSurfaceRefreshed () { }

			/* Switches of the host, set before run(); the engine reads them only. */

			bool m_renderOnDemand{false};
			bool m_pauseOnFocusLoss{false};
			bool m_coreShortcutsDisabled{false};
			/** @brief The core level does not start the notifier (the engine never sets it). */
			bool m_notifierDisabled{false};
			/** @brief The longest event wait of an ordinary main-loop cycle, in seconds. */
			double m_mainLoopWait{0.01};
			/** @brief The time limit of the fatal paths' dialogs (FatalDialogTimeout; tests shorten it). */
			std::chrono::seconds m_fatalDialogTimeout{FatalDialogTimeout};
			/**
			 * @brief The time by which a bounded run ends, set by the host before run(): a fatal path's dialog closes by then,
			 * and none is shown once less than a second is left (fatalDialogTimeout()). None: the dialogs wait their limit.
			 */
			std::optional< std::chrono::steady_clock::time_point > m_runDeadline;
			/** @brief The time within which a begun stop ends (StopTimeout; tests shorten it). Read by run(). */
			std::chrono::seconds m_stopTimeout{StopTimeout};
			/**
			 * @brief Asked when a stop that did not end within m_stopTimeout ends the process (during the run, or later
			 * with the core's destruction, until replaceForcedEndReport()), with the exit code it ends with: on the stop
			 * watchdog's thread, after the line that says what the stop gave up waiting for, while the other threads may
			 * still run (it reads only what any thread may read). It returns the text, which goes to the console only if
			 * that takes it at once. Empty: nothing. Set before run().
			 */
			StopWatchdog::ReportFunction m_forcedEndReport;
			std::atomic_bool m_collisionsEnabled{true};

		private:

			void onRegisterToConsole () override;

			/** @brief The JSON text of "remoteConsoleStatus": running, the endpoint while it runs, the MCP endpoint or null. */
			[[nodiscard]]
			std::string remoteConsoleStatus () const;

			/* Keyboard shortcuts and notifications (main thread). */

			/** @brief Runs the core's shortcut of a key released with Shift held; false when the key has none. */
			bool runShiftShortcut (int32_t key, int32_t modifiers);

			/** @brief Shift+F1: traces the active scene's statistics, holding the scene shared meanwhile. */
			void traceActiveSceneContent () const;

			/** @brief Shift+F6 to F8: tells the user, then shows the application's directory of that kind in the file browser. */
			void showDirectory (const char * what, const std::filesystem::path & directory);

			/** @brief Shift+F4: the default window size, centred; nothing in full screen. */
			void resetWindowSize ();

			/** @brief The text-input part of toggleRemoteConsoleFromKeyboard(), with its error and success dialogs. */
			void openRemoteConsoleFromDialog ();

			void onWindowNotification (int32_t notificationCode);

			/** @brief The stamp of a new rush: this second, or the next one whose files do not exist yet. */
			[[nodiscard]]
			std::string takeRushStamp (const std::filesystem::path & directory);

			/** @brief Starts the microphone into the voice-over file; false, traced, when it cannot. */
			bool startVoiceOver (const std::filesystem::path & path);

			/** @brief Shows what the music player announced (a started track, pause, resume, stop) as a notice. Any thread. */
			void showTrackMixerNotice (int32_t notificationCode, const Base::Any & data);

			/** @brief Writes "<stamp>_assemble.sh" into the captures directory for the video file that records now; nothing when it cannot be created. */
			void writeAssembleScript (const std::filesystem::path & directory, const std::string & stamp);

			/* Base level. */
			bool initializeBaseLevel ();

			void fillLexicon ();

			/** @brief The engine's switches, with their dashes: its documented options without a value and the undocumented ones. */
			[[nodiscard]]
			std::vector< std::string > engineSwitches () const;

			/** @brief Every option name that a lexicon documents or an engine service reads, with its dashes. */
			[[nodiscard]]
			std::vector< std::string > knownOptions () const;

			/** @brief Warns of each option on the command line that neither lexicon nor any engine service knows, naming the nearest known one when close. */
			void warnOfUnknownOptions () const;

			/* Core level. */
			bool initializeCoreLevel ();

			/** @brief Records the failed step and whether the process is short of descriptors right now. */
			void recordCoreLevelFailure (uint8_t cause) noexcept;

			/* Main loop and threads. */
			void mainLoopCycle ();

			void waitEvents (double timeout);

			/** @brief The last sweep of the unused resources, to wait for; empty when none ran. Any thread. */
			[[nodiscard]]
			std::shared_future< void > lastResourceSweep () const;

			/**
			 * @brief Takes the opening lock for openFiles(). On the main thread, while the console's worker holds it, the
			 * steps that worker hands to the main thread run meanwhile.
			 */
			[[nodiscard]]
			std::unique_lock< std::mutex > lockOpening ();

			/** @brief openFiles() once its opening lock is held; the number of files that did not open. */
			uint64_t openFilesHoldingLock (const std::vector< std::filesystem::path > & paths);

			/**
			 * @brief Opens the files dropped on the window, now if no opening runs, else at a later cycle: an import that the
			 * console's worker runs never holds the main loop. Main thread.
			 */
			void openDroppedFiles ();

			void runPausedLoop ();

			void onWindowChanged ();

			/** @brief Creates the core's own UI screen "CoreScreen" (no keyboard, no pointer); true when it exists. */
			bool initializeCoreScreen ();

			void updateNoScenePacing ();

			void logicsTask (const std::stop_token & stopToken);

			void logicsCycle ();

			void renderingTask (const std::stop_token & stopToken);

			/** @brief On demand: waits (at most one 60 Hz frame) until a frame is owed; false when none is. Rendering thread. */
			bool waitForRedraw (const std::stop_token & stopToken);

			/** @brief Begins and renders (or, once the renderer shuts down, abandons) one frame and counts it; none while the active scene has published nothing yet, and none once a stop is requested before it does. Rendering thread. */
			void drawFrame (const std::stop_token & stopToken);

			[[nodiscard]]
			static int64_t millisecondsSinceProgramStart () noexcept;

			/* Stop. */
			void showForceQuitDialog ();

			void stopOnFatalCondition (GraphicsFailure::Cause cause, int32_t exitCode, const char * message);

			/**
			 * @brief Shows the error dialog of a fatal path, bounded by m_fatalDialogTimeout and by m_runDeadline, and ended by
			 * a termination signal; nothing but a trace in a window-less run, without a standard input (nobody could answer)
			 * or once the run's deadline is less than a second away. True when shown.
			 */
			bool showFatalDialog (const std::string & title, const std::string & message);

			void terminateService (ServiceInterface & service, const char * successText, const char * failureText, int & failures);

			/** @brief Begins the stop's bound, with the exit code a forced end would give now. Main thread. */
			void boundStop (StopDeadline::Origin origin);

			/* Maintenance. */
			[[nodiscard]]
			std::optional< std::string > wipeRefusal (const std::filesystem::path & directory) const;

			/* Declared first, destroyed last: a stop stays bounded while the services and the device are destroyed. */
			StopWatchdog m_stopWatchdog;
			/* What the stop waits for once the destructor's body is done: the members' destruction (the device's among them). */
			std::optional< StopWatchdog::Wait > m_destructionWait;
			const Identification m_identification;
			Help::Lexicon m_lexicon{"Core engine"};
			Help::Lexicon m_hostLexicon{m_identification.applicationName()};
			PrimaryServices m_primaryServices;
			Console::Controller m_consoleController;
			Resources::Manager m_resourceManager;
			User m_user;
			PlatformManager m_platformManager;
			Vulkan::Instance m_vulkanInstance;
			Window m_window;
			Input::Manager m_inputManager;
			Graphics::Renderer m_renderer;
			Physics::Manager m_physicsManager;
			SystemNotification m_systemNotification;
			Overlay::Manager m_overlayManager;
			Notifier m_notifier;
			/* Started at the core level after physics; the engine runs on without sound when it fails. */
			Audio::Manager m_audioManager;
			Scenes::Manager m_sceneManager;

			std::vector< ServiceInterface * > m_primaryServiceList;
			std::vector< ServiceInterface * > m_secondaryServices;
			std::vector< ServiceInterface * > m_userServices;
			CursorAtlas m_cursorAtlas;
			Base::ScopedRegistration m_keyboardRegistration;
			std::atomic_uint64_t m_logicsTime{0};
			std::atomic_uint64_t m_logicsCycleCount{0};
			std::atomic_uint64_t m_renderedFrames{0};
			/* Set by the rendering thread while it draws a frame (the stop says what it waits for). */
			std::atomic_bool m_drawingFrame{false};
			/* Rendering thread only: the scene whose first publication the frames last waited for (only compared, never
			 * read through), and when that wait ends. */
			const Scenes::Scene * m_firstPublicationAwaited{nullptr};
			std::chrono::steady_clock::time_point m_firstPublicationDeadline{};
			StartState m_startState{StartState::Normal};
			uint8_t m_refusalCause{0};
			int m_descriptorShortage{0};
			mutable std::mutex m_coreMessagesLock;
			std::deque< std::string > m_coreMessages;
			std::filesystem::path m_voiceOverFilepath;
			int32_t m_exitCode{0};
			StopRefusals m_stopRefusals;
			std::optional< std::chrono::steady_clock::time_point > m_systemStopDeadline;
			bool m_fatalStopStarted{false};
			bool m_faultInjected{false};
			bool m_stopProceeded{false};
			bool m_forceQuitDialogOpen{false};
			/* Caught from the constructor on, before any server or thread starts: a signal at start-up waits for the main
			 * loop, which turns it into the system's stop; it lives until the settings are saved. Tools mode drops it. */
			std::optional< PlatformSpecific::TerminationSignalCatcher > m_signalCatcher;
			/* Over the same span: a write to the display's connection after its server died, or to a peer that left, fails
			 * with EPIPE (the display's loss is then told by its own path) rather than ending the process. */
			std::optional< PlatformSpecific::BrokenPipeSignalCatcher > m_brokenPipeCatcher;
			std::atomic_int64_t m_nextCycleDeadline{std::numeric_limits< int64_t >::max()};
			std::mutex m_redrawLock;
			std::condition_variable_any m_redrawCondition;
			int32_t m_pendingRedraws{0};
			std::atomic_int64_t m_noScenePacingInterval{0};
			std::stop_source m_stopSource;
			/* The stop of the openings run on the main thread (their loaders look at its token). */
			OpeningStop m_openingStop;
			Base::Thread m_logicsThread;
			Base::Thread m_renderingThread;
			std::atomic_bool m_running{true};
			/* The reason of the system's stop request that the main thread took up (a static text), null when none. */
			std::atomic< const char * > m_systemStopReason{nullptr};
			std::atomic_bool m_paused{false};
			std::atomic_bool m_windowChanged{false};
			SettingsKeyRestoration m_settingsKeyRestoration;
			bool m_oneShotExecuted{false};
			bool m_resetOutdatedSettings{false};
			bool m_helpRequested{false};
			bool m_statisticsEnabled{false};
			/* One openFiles() at a time (the main thread's and the console worker's). */
			std::mutex m_openingMutex;
			/* Guards the viewer's state below: set by openFiles(), on its thread; read on the main thread. */
			mutable std::mutex m_viewerStateMutex;
			std::vector< std::string > m_viewerAnimationNames;
			uint64_t m_viewerAnimationIndex{0};
			/* The model viewer's framing left to do once its content is ready (settled on the main thread, each cycle). */
			Scenes::Viewers::ModelViewer::PendingFraming m_viewerFraming;
			/* The last sweep of the unused resources: replaced where a scene is deleted, waited on from any thread. */
			mutable std::mutex m_resourceSweepMutex;
			std::shared_future< void > m_resourceSweep;
			/* Guarded by m_openingMutex. */
			uint64_t m_hostUnopenedFiles{0};
			/* The JSON files of the opening under way, read once: each text until an opener takes it, and whether the file
			 * is a scene definition. Guarded by m_openingMutex. */
			struct OpeningJSONFile final
			{
				std::optional< std::string > text;
				bool sceneDefinition{false};
			};
			std::map< std::filesystem::path, OpeningJSONFile > m_openingJSONFiles;
			/* Main thread: the files dropped on the window while the console's worker opened others, oldest first. */
			std::vector< std::filesystem::path > m_droppedFiles;
			std::chrono::steady_clock::time_point m_lastStatisticsTime{};
	};
}
