/*
 * A small host on the engine. Until the engine core exists it brings up the foundation
 * services the way the core will: command line, tracer, user information, directories,
 * settings and system information, then the console, and stops them in reverse order.
 *
 * Options of its own: "--command <line>" runs one console line after start-up (repeatable).
 * When the remote console or the MCP server is open ("--enable-remote-console",
 * "--enable-mcp" or the settings), it polls the console like the engine's main loop until
 * the console's "exit" command, SIGINT or SIGTERM.
 */

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <iostream>
#include <string>
#include <vector>

#include "Arguments.hpp"
#include "Base/ObserverTrait.hpp"
#include "Base/Locale.hpp"
#include "Console/Controller.hpp"
#include "Console/Output.hpp"
#include "FileSystem.hpp"
#include "Identification.hpp"
#include "PlatformSpecific/SystemInfo.hpp"
#include "PlatformSpecific/UserInfo.hpp"
#include "ServiceInterface.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace
{
	constexpr auto Tag{"ExampleHost"};

	/* The top-level console object, as the engine core will be. */
	class HostObject final : public Ovl::Console::ControllableTrait
	{
		public:

			HostObject (Ovl::Arguments & arguments, Ovl::FileSystem & fileSystem, Ovl::Settings & settings)
				: ControllableTrait{"Core"}, m_arguments{arguments}, m_fileSystem{fileSystem}, m_settings{settings}
			{
			}

		private:

			void
			onRegisterToConsole () override
			{
				m_arguments.registerToObject(*this);
				m_fileSystem.registerToObject(*this);
				m_settings.registerToObject(*this);
			}

			Ovl::Arguments & m_arguments;
			Ovl::FileSystem & m_fileSystem;
			Ovl::Settings & m_settings;
	};

	std::atomic_bool s_stopRequested{false};

	extern "C" void
	onTerminationSignal (int /*signal*/)
	{
		s_stopRequested = true;
	}

	/* Ends the polling loop when the console asks the application to exit. */
	class ExitObserver final : public Ovl::Base::ObserverTrait
	{
		private:

			bool
			onNotification (const Ovl::Base::ObservableTrait * /*observable*/, int32_t notificationCode, const Ovl::Base::Any & /*data*/) override
			{
				if ( notificationCode == Ovl::Console::Controller::HardExitRequested )
				{
					std::_Exit(EXIT_SUCCESS);
				}

				if ( notificationCode == Ovl::Console::Controller::ExitRequested )
				{
					Ovl::TraceInfo{Tag} << "Stop requested by the console.";
					s_stopRequested = true;
				}

				return true;
			}
	};

	/* Collects the "--command" values in order. */
	std::vector< std::string >
	commandsOf (int argc, char ** argv)
	{
		std::vector< std::string > commands;

		for ( int index = 1; index + 1 < argc; ++index )
		{
			if ( std::string{argv[index]} == "--command" )
			{
				commands.emplace_back(argv[++index]);
			}
		}

		return commands;
	}
}

int
main (int argc, char ** argv)
{
	using namespace Ovl;

	Base::Locale::enforceNumericC();

	const Identification identification{"ExampleHost", Base::Version{0, 1, 0}, "Ovalis", "ovalis.example"};

	Arguments arguments{argc, argv, false};

	if ( !arguments.initialize() )
	{
		return EXIT_FAILURE;
	}

	auto & tracer = Tracer::getInstance();
	tracer.earlySetup(arguments, "main", false);

	PlatformSpecific::UserInfo userInfo;
	FileSystem fileSystem{arguments, userInfo, identification, false};
	Settings settings{arguments, fileSystem, "0.1.0"};
	PlatformSpecific::SystemInfo systemInfo{arguments, settings};
	Console::Controller controller{settings, arguments};

	std::vector< ServiceInterface * > started{&arguments};
	bool ready = true;

	for ( auto * service : std::initializer_list< ServiceInterface * >{&userInfo, &fileSystem, &settings, &systemInfo, &controller} )
	{
		if ( !service->initialize(started) )
		{
			TraceError{Tag} << service->name() << " failed to start !";
			ready = false;

			break;
		}

		TraceSuccess{Tag} << service->name() << " started.";

		if ( service == &settings )
		{
			tracer.lateSetup(arguments, fileSystem, settings);
		}
	}

	if ( ready )
	{
		std::cout << "\n ================== GENERAL INFORMATION ==================\n"
			<< arguments << '\n' << fileSystem << '\n' << systemInfo << '\n' << userInfo << '\n';

		HostObject host{arguments, fileSystem, settings};
		host.registerToConsole(controller);

		for ( const auto & command : commandsOf(argc, argv) )
		{
			std::vector< Console::Output > outputs;
			const bool success = controller.executeCommand(command, outputs);

			for ( const auto & output : outputs )
			{
				std::cout << output.message << '\n';
			}

			TraceInfo{Tag} << "Command '" << command << "' " << (success ? "succeeded." : "failed.");
		}

		if ( controller.mcpServer() != nullptr || controller.remoteListener() != nullptr )
		{
			std::signal(SIGINT, onTerminationSignal);
			std::signal(SIGTERM, onTerminationSignal);

			ExitObserver exitObserver;
			exitObserver.observe(&controller);

			TraceInfo{Tag} << "Serving the console (remote console '" << controller.remoteListenerEndpoint() << "'); 'exit' or Ctrl+C stops.";

			while ( !s_stopRequested )
			{
				controller.poll();
				std::this_thread::sleep_for(std::chrono::milliseconds{10});
			}

			exitObserver.forget(&controller);
		}

		host.unregisterFromParent();
	}

	for ( auto service = started.rbegin(); service != started.rend(); ++service )
	{
		if ( (*service)->terminate() )
		{
			TraceSuccess{Tag} << (*service)->name() << " stopped.";
		}
		else
		{
			TraceError{Tag} << (*service)->name() << " failed to stop !";
			ready = false;
		}
	}

	tracer.disableLogger();

	return ready ? EXIT_SUCCESS : EXIT_FAILURE;
}
