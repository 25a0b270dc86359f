/*
 * A small host on the engine: a Core subclass. It opens its window (or runs window-less with "-W"), runs the main loop
 * with the logics and rendering threads, answers its console (the remote console and the MCP server when enabled),
 * and ends with the engine's exit code.
 *
 * Options of its own:
 *   "--scene <file>" opens a scene definition file as the active scene once the engine has started (the shapes, lights
 *   and orbit camera of its "ExtraData" included, see ExampleScene.cpp); the run fails when it cannot;
 *   "--command <line>"  runs one console line once the engine has started (repeatable); a run where one failed ends
 *   with 1;
 *   "--run-for <seconds>" stops by itself that long after the engine started (0: right after the commands), once the
 *   screenshots due by then are taken, and prints a short report last, once the engine is gone: how long it ran, the
 *   signal that ended it if one did, whether its stop was forced, and the exit code the process ends with;
 *   "--no-wake-up" leaves the main loop's wait alone when console requests are queued (they wait for the next cycle),
 *   to compare latencies;
 *   "--video-pattern" covers the window with an overlay of gradients under a checkerboard (blue across, green down, red
 *   in 64-pixel squares), a picture whose every byte is known, for recordings and screenshots;
 *   "--clear-colour <seconds>:<r>,<g>,<b>" clears the frames with that colour (bytes) from that many seconds after the
 *   start (repeatable);
 *   "--screenshot-at <seconds>" captures the frame presented that many seconds after the engine started (the clock of
 *   "--run-for") into the captures directory and prints its path, or why it was not taken (repeatable);
 *   "--record-for <seconds>" records a rush (Core::startAudioVideoRecording) of that length once frames are presented,
 *   then stops the run; the clear colours and screenshots then count from the rush's start.
 * Every other item that is not an option's value is a file to open (Core::openFiles: a model or a picture in its
 * viewer, a scene definition, a resource index), e.g. "OvalisExampleHost box.obj".
 * Without "--run-for" it runs until its window is closed, the console's "exit", or SIGINT, SIGTERM or SIGHUP. A stop that
 * does not end within the engine's time (Core::StopTimeout, from the stop's start to the engine's end: a frame the
 * device runs for minutes) ends the process with the forced quit's status, 99, after the engine's line naming what the
 * stop gave up waiting for (and the report), which wait for no console: the log file has them.
 */

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Arguments.hpp"
#include "Base/ClassIdentity.hpp"
#include "Base/ThreadPool.hpp"
#include "Console/Controller.hpp"
#include "Console/Output.hpp"
#include "Core.hpp"
#include "ExampleScene.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Overlay/Manager.hpp"
#include "PlatformManager.hpp"
#include "Tracer.hpp"

namespace
{
	constexpr auto TracerTag{"ExampleHost"};

	/* Collects the values of an option in order. */
	std::vector< std::string >
	valuesOf (int argc, char ** argv, const std::string & option)
	{
		std::vector< std::string > values;

		for ( int index = 1; index + 1 < argc; ++index )
		{
			if ( argv[index] == option )
			{
				values.emplace_back(argv[++index]);
			}
		}

		return values;
	}

	/* The longest run "--run-for" asks for: a year, so that its deadline stays a time the clock can hold. */
	constexpr double LongestRunSeconds{365.0 * 24.0 * 3600.0};

	/* The run's length in seconds from the text of "--run-for": a negative or unreadable one is 0, past a year (or
	 * infinite) a year. */
	double
	runSeconds (const std::string & text)
	{
		const double seconds = std::strtod(text.c_str(), nullptr);

		if ( std::isnan(seconds) || seconds < 0.0 )
		{
			return 0.0;
		}

		return std::min(seconds, LongestRunSeconds);
	}

	/*
	 * The file arguments: the operands of the command line (the items that no option took as its value; the item after a
	 * switch such as "-W" is one), and an item that an option nobody reads took as its value when it names an existing
	 * file (the engine warns of that option).
	 */
	std::vector< std::filesystem::path >
	fileArguments (const Ovl::Core & core, const Ovl::Arguments & arguments)
	{
		std::vector< std::filesystem::path > files;
		const auto & items = arguments.rawArguments();

		for ( size_t index = 1; index < items.size(); ++index )
		{
			const auto & item = items[index];

			if ( arguments.isOperand(index) )
			{
				files.emplace_back(item);

				continue;
			}

			if ( index < 2 || item.empty() || item.front() == '-' )
			{
				continue;
			}

			std::error_code error;

			if ( const auto & option = items[index - 1]; !core.isKnownOption(option) && std::filesystem::is_regular_file(item, error) )
			{
				files.emplace_back(item);
			}
		}

		return files;
	}

	/* A clear colour and the time from which it applies. */
	struct TimedColour
	{
		double seconds{0.0};
		Ovl::Base::PixelFactory::Color< float > colour{0.0F, 0.0F, 0.0F, 1.0F};
	};

	/* "<seconds>:<r>,<g>,<b>" with bytes; nothing for another text. */
	std::optional< TimedColour >
	parseTimedColour (const std::string & text)
	{
		double seconds = 0.0;
		unsigned red = 0;
		unsigned green = 0;
		unsigned blue = 0;
		char end = 0;

		if ( std::sscanf(text.c_str(), "%lf:%u,%u,%u%c", &seconds, &red, &green, &blue, &end) != 4 || seconds < 0.0 || red > 255 || green > 255 || blue > 255 )
		{
			return std::nullopt;
		}

		return TimedColour{seconds, {static_cast< float >(red) / 255.0F, static_cast< float >(green) / 255.0F, static_cast< float >(blue) / 255.0F, 1.0F}};
	}

	/* The pattern pixel (x, y) of a width × height picture: blue across, green down, red on every other 64-pixel square. */
	Ovl::Base::PixelFactory::Color< float >
	patternPixel (uint32_t x, uint32_t y, uint32_t width, uint32_t height)
	{
		const uint32_t blue = x * 255 / std::max(width - 1, 1U);
		const uint32_t green = y * 255 / std::max(height - 1, 1U);
		const uint32_t red = ((x / 64 + y / 64) % 2) * 255;

		return {static_cast< float >(red) / 255.0F, static_cast< float >(green) / 255.0F, static_cast< float >(blue) / 255.0F, 1.0F};
	}

	/*
	 * What the short report of a bounded run says, taken from the host when the run ended (or while it runs, for a stop
	 * forced meanwhile): a value that outlives the host, so that the report is printed once the process's exit code is
	 * known, after the engine's destruction, and a stop forced during that destruction still prints it.
	 */
	struct RunReport
	{
		std::chrono::steady_clock::time_point startTime;
		uint64_t mainLoopCycles{0};
		uint64_t logicCycles{0};
		/* The termination signal that ended the run ("SIGTERM"), null when none. */
		const char * signal{nullptr};
		bool windowless{false};
		bool started{false};

		/* "Example host report: ran 4.1 s (window-less, ended by SIGTERM, its stop forced), ... exit code 99." */
		[[nodiscard]]
		std::string
		text (int exitCode, bool forced) const
		{
			std::ostringstream line;
			const char * mode = windowless ? "window-less" : "with a window";

			line << "Example host report: ";

			if ( started )
			{
				line << "ran " << std::chrono::duration< double >{std::chrono::steady_clock::now() - startTime}.count() << " s (" << mode;

				if ( signal != nullptr )
				{
					line << ", ended by " << signal;
				}

				line << (forced ? ", its stop forced" : "") << ")";
			}
			else
			{
				line << "did not run (" << mode << ", " << (exitCode == Ovl::Core::ExitStartupRefused ? "the start-up was refused" : "the engine did not start") << ")";
			}

			line << ", " << mainLoopCycles << " main-loop cycles, " << logicCycles << " logic cycles, exit code " << exitCode << ".\n";

			return line.str();
		}
	};

	class ExampleHost final : public Ovl::Core
	{
		public:

			ExampleHost (int argc, char ** argv)
				: Core{argc, argv, "ExampleHost", Ovl::Base::Version{0, 1, 0}, "Ovalis", "ovalis.example"},
				m_commands{valuesOf(argc, argv, "--command")},
				m_scenes{valuesOf(argc, argv, "--scene")},
				m_windowless{this->primaryServices().arguments().isSwitchPresent("-W", "--window-less")}
			{
				for ( const auto & text : valuesOf(argc, argv, "--clear-colour") )
				{
					if ( const auto colour = parseTimedColour(text); colour.has_value() )
					{
						m_clearColours.push_back(*colour);
					}
					else
					{
						std::cerr << "Ignored '--clear-colour " << text << "': expected <seconds>:<r>,<g>,<b> with bytes.\n";
					}
				}

				if ( const auto recordFor = valuesOf(argc, argv, "--record-for"); !recordFor.empty() )
				{
					m_recordFor = std::max(std::strtod(recordFor.back().c_str(), nullptr), 0.0);
				}

				for ( const auto & text : valuesOf(argc, argv, "--screenshot-at") )
				{
					m_screenshots.push_back(std::strtod(text.c_str(), nullptr));
				}

				std::ranges::stable_sort(m_clearColours, {}, &TimedColour::seconds);
				std::ranges::sort(m_screenshots);

				if ( const auto runFor = valuesOf(argc, argv, "--run-for"); !runFor.empty() )
				{
					m_runFor = std::chrono::duration< double >{runSeconds(runFor.back())};
					/* A refused start-up's dialog closes by the end too: the run ends by then, whatever it met. */
					m_runDeadline = m_startTime + std::chrono::duration_cast< std::chrono::steady_clock::duration >(*m_runFor);

					/* A stop that does not end within its time ends the process: the report still says what ran. */
					m_forcedEndReport = [this] (int32_t exitCode) {
						return this->runReport().text(exitCode, true);
					};
				}

				/* Printed after the core's help; the core does not warn of them as unknown. */
				auto & options = this->hostLexicon();
				options.registerArgument("Run one console line once the engine has started (repeatable).", "command", 0, {"LINE"});
				options.registerArgument("Stop by itself that many seconds of wall-clock time after the engine started (0: right after the commands; the clock of --screenshot-at), once the screenshots due by then are taken, and print a short report.", "run-for", 0, {"SECONDS"});
				options.registerArgument("Leave the main loop's wait alone when console requests are queued (they wait for the next cycle).", "no-wake-up");
				options.registerArgument("Cover the window with gradients under a 64-pixel checkerboard (an overlay whose every byte is known).", "video-pattern");
				options.registerArgument("Clear the frames with that colour (bytes) from that many seconds after the start (repeatable).", "clear-colour", 0, {"SECONDS:R,G,B"});
				options.registerArgument("Record a rush of that many seconds once frames are presented, then stop (the timed actions count from its start).", "record-for", 0, {"SECONDS"});
				options.registerArgument("Capture the frame presented that many seconds of wall-clock time after the engine started (the --run-for clock; with --record-for, after the rush's start) and print its path, or why it was not taken (repeatable).", "screenshot-at", 0, {"SECONDS"});
				options.registerArgument("Open a scene definition file as the active scene once the engine has started.", "scene", 0, {"FILE"});

				/* Its switches known, the command line tells its files: "--video-pattern box.obj" opens box.obj. */
				this->declareHostSwitches();
				m_files = fileArguments(*this, this->primaryServices().arguments());
			}

			OVL_DECLARE_CLASS_IDENTITY("ExampleHost");

			/* Whether the files given were the run's whole work and none of them opened. */
			[[nodiscard]]
			bool noFileOpened () const noexcept { return m_noFileOpened; }

			/* The number of files given. */
			[[nodiscard]]
			size_t fileCount () const noexcept { return m_files.size(); }

			/* How many "--command" lines failed. */
			[[nodiscard]]
			size_t failedCommands () const noexcept { return m_failedCommands; }

			/* Whether the run prints the short report ("--run-for"). */
			[[nodiscard]]
			bool reportsRun () const noexcept { return m_runFor.has_value(); }

			/*
			 * The short report of a bounded run as it stands: how long it ran and how, or that it did not run when the
			 * engine never started (a refused start-up). Also on the stop watchdog's thread, for a stop that did not end
			 * (forced): it reads only what any thread may read (the start time once m_started is set, the counts).
			 */
			[[nodiscard]]
			RunReport
			runReport () const
			{
				RunReport report;
				report.started = m_started.load(std::memory_order_acquire);
				report.startTime = m_startTime;
				report.mainLoopCycles = m_mainLoopCycles.load(std::memory_order_relaxed);
				report.logicCycles = this->logicsCycleCount();
				report.signal = this->systemStopReason();
				report.windowless = m_windowless;

				return report;
			}

			/* Says of each screenshot asked for and never tried that the run ended before it was due. */
			void
			reportUntakenScreenshots () const
			{
				for ( auto index = m_nextScreenshot; index < m_screenshots.size(); ++index )
				{
					std::cerr << "No screenshot at " << m_screenshots[index] << " s: the run ended before it was due";

					if ( m_runFor.has_value() )
					{
						std::cerr << " (--run-for " << m_runFor->count() << ")";
					}

					std::cerr << ".\n";
				}
			}

		private:

			/*
			 * The engine has started: the host's work begins. Work that fails (a --scene or every file given that does not
			 * open) ends the run with 1 through a stop at the first cycle: the application did start, and each failure is
			 * said where it happened.
			 */
			bool
			onCoreStarted (Ovl::Arguments & arguments, Ovl::Settings & /*settings*/) override
			{
				m_startTime = std::chrono::steady_clock::now();
				m_started.store(true, std::memory_order_release);

				if ( m_runFor.has_value() )
				{
					m_runDeadline = m_startTime + std::chrono::duration_cast< std::chrono::steady_clock::duration >(*m_runFor);
				}

				if ( arguments.isSwitchPresent("--no-wake-up") )
				{
					this->consoleController().setWakeUp({});
				}

				Ovl::TraceInfo{TracerTag} << "Started: the worker pool runs " << this->primaryServices().threadPool()->workerCount() << " threads.";

				if ( arguments.isSwitchPresent("--video-pattern") && !this->showVideoPattern() )
				{
					Ovl::TraceError{TracerTag} << "Unable to show the video pattern !";
				}

				/* One scene is active at a time: the last file given wins. */
				if ( !m_scenes.empty() && !Example::openSceneDefinition(*this, m_scenes.back()) )
				{
					return this->failRun();
				}

				/* The colours due at the start are set before the commands, so that a recording they start begins with them. */
				this->runTimedActions();

				for ( const auto & command : m_commands )
				{
					std::vector< Ovl::Console::Output > outputs;
					const bool success = this->consoleController().executeCommand(command, outputs);

					for ( const auto & output : outputs )
					{
						std::cout << output.message << '\n';
					}

					if ( success )
					{
						Ovl::TraceInfo{TracerTag} << "Command '" << command << "' succeeded.";
					}
					else
					{
						/* A failure names its reason, the command's own outputs, as the remote console answers them. */
						std::string reason;

						for ( const auto & output : outputs )
						{
							reason += (reason.empty() ? "" : " ") + output.message;
						}

						Ovl::TraceWarning{TracerTag} << "Command '" << command << "' failed: " << (reason.empty() ? std::string{"the command gave no reason."} : reason);
						++m_failedCommands;
					}
				}

				if ( !m_files.empty() )
				{
					const auto count = m_files.size();
					const auto opened = count - std::min< uint64_t >(this->openFiles(m_files), count);

					Ovl::TraceInfo{TracerTag} << "Opened " << opened << " of the " << count << " file(s) given.";

					/* A stop that came while they opened (a signal, the run's end) cancelled them: the run ends as stopped. */
					if ( opened == 0 && this->openingsStopped() )
					{
						Ovl::TraceInfo{TracerTag} << "The file(s) given were not opened: the run was asked to stop while they opened.";

						return true;
					}

					/* Files were given and none opened: the run fails, as a --scene that does not open. */
					if ( opened == 0 )
					{
						Ovl::TraceError{TracerTag} << "None of the file(s) given could be opened !";
						m_noFileOpened = true;

						return this->failRun();
					}
				}

				/* An end due already ("--run-for 0") is taken by the first cycle: it need not wait out the loop's event wait. */
				if ( m_runFor.has_value() && std::chrono::steady_clock::now() - m_startTime >= *m_runFor )
				{
					Ovl::Core::wakeUpMainLoop();
				}

				return true;
			}

			/* The run ends with 1 at the first cycle; the start itself succeeded. */
			bool
			failRun ()
			{
				m_runFailed = true;

				Ovl::Core::wakeUpMainLoop();

				return true;
			}

			void
			onCoreMainLoopCycle () override
			{
				m_mainLoopCycles.fetch_add(1, std::memory_order_relaxed);

				if ( m_runFailed )
				{
					this->stop(ExitFailure);

					return;
				}

				this->runTimedActions();

				if ( m_runFor.has_value() && std::chrono::steady_clock::now() - m_startTime >= *m_runFor )
				{
					/* A loop that reaches the end late (a loaded machine, a long cycle) still takes what was due by now,
					 * on the clock the end was read on: a screenshot due before the end is never skipped by the stop. */
					if ( m_timeOrigin.has_value() )
					{
						this->runActionsDue(std::chrono::duration< double >{std::chrono::steady_clock::now() - *m_timeOrigin}.count());
					}

					this->stop(0);
				}
			}

			void
			onCoreProcessLogics (size_t /*cycle*/) override
			{
			}

			/* A scene definition given to open (the console's openFiles, a file argument, a drop) opens as --scene opens
			 * it, its stores, shapes and lights with it; the core opens the other files. */
			void
			onCoreOpenFiles (std::vector< std::filesystem::path > & paths) override
			{
				std::erase_if(paths, [this] (const std::filesystem::path & path) {
					if ( path.extension() != ".json" || !this->isOpeningSceneDefinition(path) )
					{
						return false;
					}

					if ( !Example::openSceneDefinition(*this, path) )
					{
						Ovl::TraceError{TracerTag} << "The scene definition " << path << " did not open !";

						this->countUnopenedFile();
					}

					return true;
				});
			}

			/* An overlay screen with one surface over the whole window, painted with the pattern at the surface's pixel size. */
			bool
			showVideoPattern ()
			{
				auto & overlay = this->overlayManager();
				m_patternScreen = overlay.createScreen("VideoPattern", false, false);

				if ( m_patternScreen == nullptr )
				{
					return false;
				}

				const auto surface = m_patternScreen->createSurface("Pattern", Ovl::Overlay::Surface::Rectangle{0.0F, 0.0F, 1.0F, 1.0F}, true);

				if ( surface == nullptr )
				{
					return false;
				}

				surface->paint([] (Ovl::Base::PixelFactory::Pixmap< uint8_t > & pixmap) {
					for ( uint32_t y = 0; y < pixmap.height(); ++y )
					{
						for ( uint32_t x = 0; x < pixmap.width(); ++x )
						{
							pixmap.setPixel(x, y, patternPixel(x, y, pixmap.width(), pixmap.height()));
						}
					}
				});

				return overlay.enableScreen("VideoPattern");
			}

			/* The clear colours and screenshots due at that many seconds from the time origin. */
			void
			runActionsDue (double elapsed)
			{
				while ( m_nextColour < m_clearColours.size() && m_clearColours[m_nextColour].seconds <= elapsed )
				{
					/* The colour is a plain value that the rendering thread reads when it records a frame: a frame at the
					 * switch may mix the two colours, never one after it. */
					if ( const auto swapChain = this->renderer().swapChain(); swapChain != nullptr )
					{
						swapChain->setClearColor(m_clearColours[m_nextColour].colour);
					}

					++m_nextColour;
				}

				while ( m_nextScreenshot < m_screenshots.size() && m_screenshots[m_nextScreenshot] <= elapsed )
				{
					/* The first frames of a loaded machine wait for their programs: the capture waits for a presented frame. */
					const auto before = std::chrono::steady_clock::now();
					const auto result = this->renderer().captureFrames(1, false, CaptureTimeout, 0, {});
					Ovl::TraceInfo{TracerTag} << "The screenshot took " << std::chrono::duration< double >{std::chrono::steady_clock::now() - before}.count() << " s.";

					if ( result.success && !result.files.empty() )
					{
						std::cout << "Screenshot at " << m_screenshots[m_nextScreenshot] << " s: " << result.files.front().string() << '\n';
					}
					else
					{
						Ovl::TraceError{TracerTag} << "Unable to take the screenshot: " << result.error;
						auto reason = result.error.empty() ? std::string{"no file was written"} : result.error;

						if ( reason.back() != '.' && reason.back() != '!' )
						{
							reason += '.';
						}

						std::cerr << "No screenshot at " << m_screenshots[m_nextScreenshot] << " s: " << reason << '\n';
					}

					++m_nextScreenshot;
				}
			}

			/*
			 * The timed actions: from the start, or with "--record-for" from the start of the rush, which begins once frames
			 * are presented (the first frames wait for their programs) and ends the run when its time is over.
			 */
			void
			runTimedActions ()
			{
				const auto now = std::chrono::steady_clock::now();

				if ( !m_timeOrigin.has_value() )
				{
					if ( !m_recordFor.has_value() )
					{
						m_timeOrigin = m_startTime;
					}
					else if ( this->renderedFrames() >= FramesBeforeRecording )
					{
						this->runActionsDue(0.0);
						m_timeOrigin = std::chrono::steady_clock::now();

						if ( !this->startAudioVideoRecording() )
						{
							Ovl::TraceError{TracerTag} << "The rush could not start.";
						}
					}
					else
					{
						this->runActionsDue(0.0);
						this->scheduleMainLoopCycle(5);

						return;
					}
				}

				const auto elapsed = std::chrono::duration< double >{now - *m_timeOrigin}.count();

				this->runActionsDue(elapsed);

				if ( m_recordFor.has_value() && elapsed >= *m_recordFor )
				{
					this->stop(0);

					return;
				}

				std::optional< double > next = m_recordFor;

				if ( m_nextColour < m_clearColours.size() )
				{
					next = std::min(next.value_or(m_clearColours[m_nextColour].seconds), m_clearColours[m_nextColour].seconds);
				}

				if ( m_nextScreenshot < m_screenshots.size() )
				{
					next = std::min(next.value_or(m_screenshots[m_nextScreenshot]), m_screenshots[m_nextScreenshot]);
				}

				if ( next.has_value() )
				{
					const auto left = *next - std::chrono::duration< double >{std::chrono::steady_clock::now() - *m_timeOrigin}.count();

					this->scheduleMainLoopCycle(static_cast< int64_t >(left * 1000.0));
				}
			}

			/* How long a screenshot waits for its presented frame. */
			static constexpr std::chrono::milliseconds CaptureTimeout{30000};

			/* The frames presented before a "--record-for" rush starts. */
			static constexpr uint64_t FramesBeforeRecording{3};

			std::vector< std::string > m_commands;
			std::vector< std::string > m_scenes;
			std::vector< std::filesystem::path > m_files;
			std::vector< TimedColour > m_clearColours;
			std::vector< double > m_screenshots;
			size_t m_nextColour{0};
			size_t m_nextScreenshot{0};
			std::shared_ptr< Ovl::Overlay::UIScreen > m_patternScreen;
			std::optional< std::chrono::duration< double > > m_runFor;
			std::optional< double > m_recordFor;
			std::optional< std::chrono::steady_clock::time_point > m_timeOrigin;
			/* Written before m_started is set, and never after: the watchdog's thread reads it once m_started is. */
			std::chrono::steady_clock::time_point m_startTime{std::chrono::steady_clock::now()};
			std::atomic_bool m_started{false};
			std::atomic_uint64_t m_mainLoopCycles{0};
			size_t m_failedCommands{0};
			const bool m_windowless;
			bool m_noFileOpened{false};
			bool m_runFailed{false};
	};
}

int
main (int argc, char ** argv)
{
	Ovl::PlatformManager::prepareVulkanLoaderEnvironment();

	int exitCode = EXIT_SUCCESS;
	size_t unopenedFiles = 0;
	std::optional< RunReport > runReport;

	/* The host ends (its engine traces its stop) before the last line is written. */
	{
		ExampleHost host{argc, argv};

		if ( host.isHelpRequested() )
		{
			std::cout << "Usage: OvalisExampleHost [options] [FILE...]\n"
				"  FILE: a model (glTF, GLB, FBX, USD, USDA, USDC, USDZ, OBJ, STL, OV3D, MDL, MD2, MD3, MD5MESH), a game map\n"
				"  (Doom WAD), a picture (JPG, JPEG, PNG, TGA, TIF, TIFF, HDR), a sound (WAV, FLAC, OGG, OGA, OPUS, MP3, AIFF,\n"
				"  AIF, AU, CAF, MID, MIDI) or a scene definition (JSON), opened once the engine has started. Other files\n"
				"  (Collada, 3DS, PLY...) are refused.\n"
				"  An option shown with [VALUE] needs that value, as the next word or after '=' (--enable-mcp 17778 or\n"
				"  --enable-mcp=17778). An option shown without one is a switch: it takes no value, and a word after it is a\n"
				"  FILE (-W box.obj opens box.obj window-less).\n"
				"  Exit status: 0 after a normal run; 1 when the engine could not start, a --scene did not open, a --command\n"
				"  failed, or files were given and none of them could be opened; 97 when the start-up is refused (no Vulkan\n"
				"  device, no display or no window); 95 when the video memory is exhausted, 96 when the display connection is\n"
				"  lost, 98 when the graphics device is lost; 99 after a forced quit, or when a stop did not end within 20 s\n"
				"  (the engine then says what it gave up waiting for).\n"
				<< host.lexicon().getHelp() << host.hostLexicon().argumentDocsString() <<
				"\nOther engine options : \n"
				"\t\t--version : Print the application's and the engine's versions, then exit.\n"
				"\t-q, --disable-tracing : Print no log line (nor write the log file).\n"
				"\t\t--disable-log : Write no log file, whatever -l or the settings say.\n"
				"\t\t--verbose : Also trace what the start-up reads: the arguments, the directories and the settings.\n";

			return EXIT_SUCCESS;
		}

		if ( host.isOneShotExecuted() )
		{
			return EXIT_SUCCESS;
		}

		exitCode = host.run();

		/* A script driving the host by its commands learns that one of them failed (each said why when it ran). */
		if ( exitCode == EXIT_SUCCESS && host.failedCommands() > 0 )
		{
			std::cerr << host.failedCommands() << " --command line(s) failed: the run ends with exit status 1.\n";
			exitCode = EXIT_FAILURE;
		}

		host.reportUntakenScreenshots();

		unopenedFiles = host.noFileOpened() ? host.fileCount() : 0;

		/* The engine's destruction still belongs to the stop (a forced end there prints this report); the report is
		 * printed once the host is gone, with the code the process ends with. */
		if ( host.reportsRun() )
		{
			runReport = host.runReport();
			host.replaceForcedEndReport([report = *runReport] (int32_t code) {
				return report.text(code, true);
			});
		}
	}

	if ( runReport.has_value() )
	{
		std::cout << runReport->text(exitCode, false) << std::flush;
	}

	/* The engine's last word is that the start failed: the user learns why, as the last line. */
	if ( unopenedFiles > 0 )
	{
		std::cout.flush();
		std::cerr << "None of the " << unopenedFiles << " file(s) given could be opened (each is said above): the run ends with exit status " << exitCode << ".\n";
	}

	return exitCode;
}
