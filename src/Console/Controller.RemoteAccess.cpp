/* The console controller's network side: opening the remote console and the MCP server,
 * moving the remote console, and the per-cycle poll that runs what they queued. */

#include <arpa/inet.h>

#include <array>

#include "Arguments.hpp"
#include "Base/String.hpp"
#include "Controller.Background.hpp"
#include "MCP/Server.hpp"
#include "PrimaryServices.hpp"
#include "RemoteListener.hpp"
#include "RemoteProtocol.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl::Console
{
	namespace
	{
		constexpr auto EnableMCPOption{"--enable-mcp"};
		constexpr auto EnableRemoteConsoleOption{"--enable-remote-console"};

		// Only numeric text passes, since inet_pton() resolves no host name: "localhost" is
		// refused. The 16 bytes are room for the larger of the two address families, and their
		// content is dropped.
		bool
		isNumericAddress (const std::string & address) noexcept
		{
			std::array< unsigned char, 16 > bytes{};

			return ::inet_pton(AF_INET, address.c_str(), bytes.data()) == 1 || ::inet_pton(AF_INET6, address.c_str(), bytes.data()) == 1;
		}
	}

	bool
	Controller::isLoopbackAddress (const std::string & address) noexcept
	{
		std::array< unsigned char, 16 > bytes{};

		if ( ::inet_pton(AF_INET, address.c_str(), bytes.data()) == 1 )
		{
			return bytes[0] == 127;
		}

		if ( ::inet_pton(AF_INET6, address.c_str(), bytes.data()) == 1 )
		{
			constexpr std::array< unsigned char, 16 > loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

			return bytes == loopback;
		}

		return false;
	}

	// Returns true on every path: a remote console or an MCP server that cannot open is traced,
	// and the local console still works.
	bool
	Controller::onInitialize ()
	{
		// This return must stay ahead of startMCPServer(), which uses m_primaryServices without
		// testing it.
		if ( m_primaryServices == nullptr )
		{
			TraceInfo{ClassId} << "This console has no settings: the remote console and the MCP server stay closed, commands run locally only.";

			return true;
		}

		this->startMCPServer();

		auto & settings = m_primaryServices->settings();
		const auto enabled = settings.getOrSetDefault< bool >("Core/Console/EnableRemoteListener", DefaultConsoleEnableRemoteListener);
		// Stored before the enabled test, so the members hold the configured endpoint even when
		// the console stays closed.
		m_remoteAddress = settings.getOrSetDefault< std::string >("Core/Console/RemoteListenerAddress", "127.0.0.1");
		m_remotePort = settings.getOrSetDefault< uint16_t >("Core/Console/RemoteListenerPort", DefaultConsoleRemoteListenerPort);

		const auto optionPort = m_primaryServices->arguments().getPort(EnableRemoteConsoleOption);

		if ( optionPort.has_value() )
		{
			m_remoteAddress = "127.0.0.1";
			m_remotePort = *optionPort;
			TraceInfo{ClassId} << EnableRemoteConsoleOption << " : the remote console opens on " << m_remoteAddress << ":" << m_remotePort
							   << " for this run (settings untouched).";
		}
		else if ( !enabled )
		{
			TraceInfo{ClassId} << "Remote console disabled (" << "Core/Console/EnableRemoteListener"
							   << " = false). Set it to true, or press Shift+F10 in the application, to drive it over TCP.";

			return true;
		}

		if ( !this->startRemoteListener(m_remoteAddress, m_remotePort) )
		{
			TraceWarning{ClassId} << "The remote console failed to open on " << m_remoteAddress << ":" << m_remotePort << ", "
								  << (optionPort.has_value() ? std::string{"the port given by "} + EnableRemoteConsoleOption
															 : std::string{"from the settings Core/Console/RemoteListenerAddress and Core/Console/RemoteListenerPort"})
								  << " (see above); it stays unavailable.";
		}

		return true;
	}

	// Needs m_primaryServices. m_mcpServer is set only to a server that runs and otherwise stays
	// null, which poll() and setWakeUp() test before using it.
	void
	Controller::startMCPServer ()
	{
		auto & settings = m_primaryServices->settings();
		const auto enabled = settings.getOrSetDefault< bool >("Core/MCP/Enabled", DefaultMCPEnabled);
		auto address = settings.getOrSetDefault< std::string >("Core/MCP/Address", "127.0.0.1");
		auto port = settings.getOrSetDefault< uint16_t >("Core/MCP/Port", DefaultMCPPort);
		auto token = settings.getOrSetDefault< std::string >("Core/MCP/BearerToken", "");

		const auto optionPort = m_primaryServices->arguments().getPort(EnableMCPOption);

		if ( optionPort.has_value() )
		{
			address = "127.0.0.1";
			port = *optionPort;
			TraceInfo{ClassId} << EnableMCPOption << " : the MCP server opens on " << address << ":" << port << " for this run (settings untouched).";
		}
		else if ( !enabled )
		{
			TraceInfo{ClassId} << "MCP server disabled (" << "Core/MCP/Enabled" << " = false).";

			return;
		}

		auto server = std::make_unique< MCP::Server >(address, port, std::move(token));

		if ( !server->isRunning() )
		{
			TraceWarning{ClassId} << "The MCP server failed to start on " << address << ":" << port << ", "
								  << (optionPort.has_value() ? std::string{"the port given by "} + EnableMCPOption : std::string{"from the settings Core/MCP/Address and Core/MCP/Port"})
								  << " (see above); MCP clients will be refused.";

			return;
		}

		server->setWakeUp(m_wakeUp);
		m_mcpServer = std::move(server);
	}

	// Background commands finish first because their answers hold a raw pointer to the remote
	// listener. The resets below leave m_listenerGeneration as it is, so an answer delivered after
	// them would still take that pointer for a live one.
	bool
	Controller::onTerminate ()
	{
		this->finishBackgroundCommands();
		m_mcpServer.reset();
		m_remoteListener.reset();
		m_retiredListeners.clear();
		this->detachAll();

		return true;
	}

	void
	Controller::setJsonHandler (JsonHandler handler)
	{
		m_jsonHandler = std::move(handler);
	}

	void
	Controller::setWakeUp (std::function< void () > wakeUp)
	{
		m_wakeUp = std::move(wakeUp);

		{
			// runOnConsoleThread() reads this copy from other threads, hence the lock. m_wakeUp
			// itself belongs to the main thread, and a background job already submitted keeps the
			// copy it was given.
			const std::lock_guard< std::mutex > guard{m_consoleThreadTasks->mutex};
			m_consoleThreadTasks->wakeUp = m_wakeUp;
		}

		if ( m_mcpServer != nullptr )
		{
			m_mcpServer->setWakeUp(m_wakeUp);
		}

		if ( m_remoteListener != nullptr )
		{
			m_remoteListener->setWakeUp(m_wakeUp);
		}
	}

	// Empty when no remote console is running; poll() relies on that to tell a closed console from
	// one that stayed open.
	std::string
	Controller::remoteListenerEndpoint () const
	{
		if ( m_remoteListener == nullptr || !m_remoteListener->isRunning() )
		{
			return {};
		}

		return m_remoteListener->address() + ":" + std::to_string(m_remoteListener->port());
	}

	// Only records the request, which poll() carries out. A second request made before then
	// replaces the first.
	void
	Controller::requestRemoteListenerRestart (const std::string & address, uint16_t port)
	{
		m_pendingRestart.emplace(address, port);
	}

	bool
	Controller::startRemoteListener (const std::string & address, uint16_t port)
	{
		if ( !isLoopbackAddress(address) )
		{
			TraceError{ClassId} << "The remote console listens on loopback addresses only (127.0.0.0/8 or ::1): '" << address << "' is refused.";

			return false;
		}

		auto listener = std::make_unique< RemoteListener >(address, port);

		if ( !listener->isRunning() )
		{
			return false;
		}

		// The old listener stops only once the new one runs, so each failure above leaves the
		// current console and its clients untouched.
		this->stopRemoteListener();
		listener->setWakeUp(m_wakeUp);
		m_remoteListener = std::move(listener);
		// stopRemoteListener() has already moved the number if it closed a listener, but not on a
		// first start. A replacement may thus go from 1 to 2 there and to 3 here; answers only
		// test for equality.
		++m_listenerGeneration;

		return true;
	}

	void
	Controller::stopRemoteListener ()
	{
		if ( m_remoteListener == nullptr )
		{
			return;
		}

		// Traced before the pointer is moved or reset, as the endpoint is read from it.
		TraceInfo{ClassId} << "Stopping the remote console on " << this->remoteListenerEndpoint() << ".";

		/* Its clients go with it: their answers still to come are dropped, their held lines forgotten. */
		++m_listenerGeneration;

		if ( m_background != nullptr )
		{
			m_background->waitingClients.clear();
			m_background->heldLines.clear();
		}

		/* poll() still holds lines of this listener: it goes when they have been answered. */
		if ( m_polling )
		{
			m_retiredListeners.emplace_back(std::move(m_remoteListener));

			return;
		}

		m_remoteListener.reset();
	}

	bool
	Controller::parseEndpoint (const std::string & text, const std::string & fallbackAddress, std::string & address, uint16_t & port)
	{
		const auto trimmed = Base::String::trim(text, " \f\n\r\t\v");

		if ( trimmed.empty() )
		{
			return false;
		}

		std::string addressText;
		std::string portText;

		if ( trimmed.front() == '[' )
		{
			const auto closing = trimmed.find(']');

			// In "[::1]:7000" the bracket closes at 4, so the address is the 3 characters from 1
			// and the port starts at 6. "[::1]" alone fails here, while "[::1]:" leaves an empty
			// port, refused below.
			if ( closing == std::string::npos || closing + 1 >= trimmed.size() || trimmed[closing + 1] != ':' )
			{
				return false;
			}

			addressText = trimmed.substr(1, closing - 1);
			portText = trimmed.substr(closing + 2);
		}
		else
		{
			const auto colon = trimmed.rfind(':');

			if ( colon == std::string::npos )
			{
				addressText = fallbackAddress;
				portText = trimmed;
			}
			else
			{
				// With more than one colon, as in "::1:7000", the port cannot be told from the
				// address: IPv6 needs the brackets.
				if ( trimmed.find(':') != colon )
				{
					return false;
				}

				addressText = trimmed.substr(0, colon);
				portText = trimmed.substr(colon + 1);
			}
		}

		address = addressText;

		// At most five digits reach std::stoul(), so it can neither throw nor overflow: 99999 is
		// the largest value, and the range test below refuses it.
		if ( addressText.empty() || portText.empty() || portText.size() > 5 ||
			 portText.find_first_not_of("0123456789") != std::string::npos || !isNumericAddress(addressText) )
		{
			return false;
		}

		const auto value = std::stoul(portText);

		if ( value < 1 || value > 65535 )
		{
			return false;
		}

		port = static_cast< uint16_t >(value);

		return true;
	}

	// Runs one cycle on the main thread. The order matters: a restart is applied after the MCP
	// requests and before the remote lines, which are then read from the new listener.
	void
	Controller::poll ()
	{
		/* The steps that commands running off the main thread wait for, first: they hold their callers. */
		this->runConsoleThreadTasks();

		/* First the answers of the commands finished off the main thread: a remote client's lines held behind one run below. */
		this->deliverFinishedCommands();

		if ( m_mcpServer != nullptr )
		{
			m_mcpServer->processPendingRequests(*this);
		}

		if ( m_pendingRestart )
		{
			const auto [address, port] = std::move(*m_pendingRestart);
			// Cleared before the attempt, so a restart that fails is reported once and not tried
			// again at each cycle.
			m_pendingRestart.reset();

			if ( this->startRemoteListener(address, port) )
			{
				TraceSuccess{ClassId} << "Remote console restarted on " << this->remoteListenerEndpoint() << ".";
			}
			else
			{
				const auto current = this->remoteListenerEndpoint();
				TraceError{ClassId} << "Remote console restart on " << address << ":" << port << " failed (port in use, privileged or address not local); staying on "
									<< (current.empty() ? std::string{"nothing \u2014 the console is closed"} : current) << ".";
			}
		}

		this->runRemoteLines();
	}
}
