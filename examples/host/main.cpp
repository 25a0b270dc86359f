/*
 * A small host on the engine: a Core subclass. It opens its window (or runs window-less with "-W"), runs the main loop
 * with the logics and rendering threads, answers its console (the remote console and the MCP server when enabled),
 * and ends with the engine's exit code.
 *
 * Options of its own:
 *   "--command <line>"  runs one console line once the engine has started (repeatable);
 *   "--run-for <seconds>" stops by itself after that long (0: right after the commands) and prints a short report;
 *   "--no-wake-up" leaves the main loop's wait alone when console requests are queued (they wait for the next cycle),
 *   to compare latencies.
 * Without "--run-for" it runs until its window is closed, the console's "exit", or SIGINT, SIGTERM or SIGHUP.
 */

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Arguments.hpp"
#include "Base/ClassIdentity.hpp"
#include "Base/ThreadPool.hpp"
#include "Console/Controller.hpp"
#include "Console/Output.hpp"
#include "Core.hpp"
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

	class ExampleHost final : public Ovl::Core
	{
		public:

			ExampleHost (int argc, char ** argv)
				: Core{argc, argv, "ExampleHost", Ovl::Base::Version{0, 1, 0}, "Ovalis", "ovalis.example"},
				m_commands{valuesOf(argc, argv, "--command")}
			{
				if ( const auto runFor = valuesOf(argc, argv, "--run-for"); !runFor.empty() )
				{
					m_runFor = std::chrono::duration< double >{std::strtod(runFor.back().c_str(), nullptr)};
				}

				/* Printed after the core's help; the core does not warn of them as unknown. */
				auto & options = this->hostLexicon();
				options.registerArgument("Run one console line once the engine has started (repeatable).", "command", 0, {"LINE"});
				options.registerArgument("Stop by itself after that long (0: right after the commands) and print a short report.", "run-for", 0, {"SECONDS"});
				options.registerArgument("Leave the main loop's wait alone when console requests are queued (they wait for the next cycle).", "no-wake-up");
			}

			OVL_DECLARE_CLASS_IDENTITY("ExampleHost");

			/* The short report of a bounded run. */
			void
			report (int exitCode) const
			{
				if ( !m_runFor.has_value() )
				{
					return;
				}

				const auto seconds = std::chrono::duration< double >{std::chrono::steady_clock::now() - m_startTime}.count();

				std::cout << "Example host report: ran " << seconds << " s (" << (m_windowless ? "window-less" : "with a window") << "), "
					<< m_mainLoopCycles << " main-loop cycles, " << this->logicsCycleCount() << " logic cycles, exit code " << exitCode << ".\n";
			}

		private:

			bool
			onCoreStarted (Ovl::Arguments & arguments, Ovl::Settings & /*settings*/) override
			{
				m_startTime = std::chrono::steady_clock::now();
				m_windowless = arguments.isSwitchPresent("-W", "--window-less");

				if ( arguments.isSwitchPresent("--no-wake-up") )
				{
					this->consoleController().setWakeUp({});
				}

				Ovl::TraceInfo{TracerTag} << "Started: the worker pool runs " << this->primaryServices().threadPool()->workerCount() << " threads.";

				for ( const auto & command : m_commands )
				{
					std::vector< Ovl::Console::Output > outputs;
					const bool success = this->consoleController().executeCommand(command, outputs);

					for ( const auto & output : outputs )
					{
						std::cout << output.message << '\n';
					}

					Ovl::TraceInfo{TracerTag} << "Command '" << command << "' " << (success ? "succeeded." : "failed.");
				}

				return true;
			}

			void
			onCoreMainLoopCycle () override
			{
				++m_mainLoopCycles;

				if ( m_runFor.has_value() && std::chrono::steady_clock::now() - m_startTime >= *m_runFor )
				{
					this->stop(0);
				}
			}

			void
			onCoreProcessLogics (size_t /*cycle*/) override
			{
			}

			std::vector< std::string > m_commands;
			std::optional< std::chrono::duration< double > > m_runFor;
			std::chrono::steady_clock::time_point m_startTime{std::chrono::steady_clock::now()};
			uint64_t m_mainLoopCycles{0};
			bool m_windowless{false};
	};
}

int
main (int argc, char ** argv)
{
	Ovl::PlatformManager::prepareVulkanLoaderEnvironment();

	ExampleHost host{argc, argv};

	if ( host.isHelpRequested() )
	{
		std::cout << host.lexicon().getHelp() << host.hostLexicon().argumentDocsString();

		return EXIT_SUCCESS;
	}

	if ( host.isOneShotExecuted() )
	{
		return EXIT_SUCCESS;
	}

	const int exitCode = host.run();

	host.report(exitCode);

	return exitCode;
}
