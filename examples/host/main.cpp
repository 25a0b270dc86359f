/*
 * A small host on the engine. Until the engine core exists it brings up the primary services
 * the way the core will (command line, user information, directories, settings, system
 * information, the worker pool, the API client and the download manager), then the console,
 * and stops them in reverse order.
 *
 * Options of its own: "--command <line>" runs one console line after start-up (repeatable).
 * When the remote console or the MCP server is open ("--enable-remote-console",
 * "--enable-mcp" or the settings), it polls the console like the engine's main loop until
 * the console's "exit" command, SIGINT, SIGTERM or SIGHUP.
 */

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <iostream>
#include <string>
#include <vector>

#include "Arguments.hpp"
#include "Base/Locale.hpp"
#include "Base/ObserverTrait.hpp"
#include "Base/ThreadPool.hpp"
#include "Console/Controller.hpp"
#include "Console/Output.hpp"
#include "FileSystem.hpp"
#include "Identification.hpp"
#include "Net/APIClient.hpp"
#include "Net/Manager.hpp"
#include "PlatformSpecific/TerminationSignals.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "User.hpp"

namespace
{
	constexpr auto TracerTag{"ExampleHost"};

	/* The top-level console object, as the engine core will be. */
	class HostObject final : public Ovl::Console::ControllableTrait
	{
		public:

			explicit HostObject (Ovl::PrimaryServices & services)
				: ControllableTrait{"Core"}, m_services{services}
			{
			}

		private:

			void
			onRegisterToConsole () override
			{
				m_services.arguments().registerToObject(*this);
				m_services.fileSystem().registerToObject(*this);
				m_services.settings().registerToObject(*this);
				m_services.netManager().registerToObject(*this);
				m_services.apiClient().registerToObject(*this);
			}

			Ovl::PrimaryServices & m_services;
	};

	std::atomic_bool s_stopRequested{false};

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
					Ovl::TraceInfo{TracerTag} << "Stop requested by the console.";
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

	PrimaryServices services{argc, argv, identification};
	Console::Controller controller{services};
	User user{services};
	bool ready = services.initialize();

	if ( ready )
	{
		TraceInfo{TracerTag} << "Primary services up, the worker pool runs " << services.threadPool()->workerCount() << " threads.";

		if ( !controller.initialize() )
		{
			TraceError{TracerTag} << controller.name() << " failed to start !";
			ready = false;
		}
	}

	/* The user-level services start after the console, as in the engine's base level. */
	if ( ready )
	{
		if ( user.initialize() )
		{
			TraceSuccess{TracerTag} << user.name() << " up: account '" << user.accountName() << "' (identifier " << user.identifier() << ").";
		}
		else
		{
			TraceError{TracerTag} << user.name() << " failed to start !";
			ready = false;
		}
	}

	if ( ready )
	{
		std::cout << services.information();

		HostObject host{services};
		host.registerToConsole(controller);

		for ( const auto & command : commandsOf(argc, argv) )
		{
			std::vector< Console::Output > outputs;
			const bool success = controller.executeCommand(command, outputs);

			for ( const auto & output : outputs )
			{
				std::cout << output.message << '\n';
			}

			TraceInfo{TracerTag} << "Command '" << command << "' " << (success ? "succeeded." : "failed.");
		}

		if ( controller.mcpServer() != nullptr || controller.remoteListener() != nullptr )
		{
			/* The handlers only record the signal; the loop takes it, as the engine's main loop does. */
			const PlatformSpecific::TerminationSignalCatcher signalCatcher;

			ExitObserver exitObserver;
			exitObserver.observe(&controller);

			TraceInfo{TracerTag} << "Serving the console (remote console '" << controller.remoteListenerEndpoint() << "'); 'exit' or Ctrl+C stops.";

			/* The engine's main-loop order: the console first, then the download manager, then the API client. */
			while ( !s_stopRequested )
			{
				if ( const char * signalName = PlatformSpecific::TerminationSignalCatcher::takePendingSignalName(); signalName != nullptr )
				{
					TraceInfo{TracerTag} << "Stop requested by " << signalName << ".";
					break;
				}

				controller.poll();
				services.netManager().dispatchCompleted();
				services.apiClient().dispatchCompleted();
				std::this_thread::sleep_for(std::chrono::milliseconds{10});
			}

			exitObserver.forget(&controller);
		}

		host.unregisterFromParent();
	}

	if ( user.usable() )
	{
		if ( user.terminate() )
		{
			TraceSuccess{TracerTag} << user.name() << " terminated.";
		}
		else
		{
			TraceError{TracerTag} << user.name() << " failed to stop !";
			ready = false;
		}
	}

	if ( controller.usable() && !controller.terminate() )
	{
		TraceError{TracerTag} << controller.name() << " failed to stop !";
		ready = false;
	}

	services.terminate();

	return ready ? EXIT_SUCCESS : EXIT_FAILURE;
}
