#include "RemoteListener.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <stop_token>

#include "Base/IO.hpp"
#include "Base/Network/SocketHelpers.hpp"
#include "RemoteProtocol.hpp"
#include "Tracer.hpp"

namespace Ovl::Console
{
	namespace
	{
		constexpr auto TracerTag{RemoteListener::ClassId};

		/* The system's error text, as every message of the listener shows it. */
		std::string
		errorText (const std::error_code & error)
		{
			return Base::IO::systemErrorText(error);
		}
	}

	RemoteListener::RemoteListener (std::string address, uint16_t port)
		: m_address{std::move(address)}, m_port{port}
	{
		std::error_code error;
		auto bindAddress = asio::ip::make_address_v6(m_address, error);

		asio::ip::address parsed;

		if ( !error )
		{
			parsed = bindAddress;
		}
		else
		{
			const auto v4 = asio::ip::make_address_v4(m_address, error);

			if ( !error )
			{
				parsed = v4;
			}
			else
			{
				TraceWarning{TracerTag} << "Invalid remote console bind address '" << m_address << "' (" << errorText(error)
								  << "), falling back to loopback.";
				m_address = "127.0.0.1";
				parsed = asio::ip::address_v4::loopback();
			}
		}

		const asio::ip::tcp::endpoint endpoint{parsed, m_port};

		m_acceptor.open(endpoint.protocol(), error);

		if ( error )
		{
			TraceError{TracerTag} << "Failed to open acceptor: " << errorText(error);

			return;
		}

		if ( !Base::Network::preventHandleInheritance(static_cast< uint64_t >(m_acceptor.native_handle())) )
		{
			TraceWarning{TracerTag} << "Unable to make the console's listening socket private to this process: a started process may inherit it.";
		}

		m_acceptor.set_option(asio::socket_base::reuse_address{true}, error);

		if ( error )
		{
			TraceWarning{TracerTag} << "Failed to set reuse_address: " << errorText(error);
		}

		m_acceptor.bind(endpoint, error);

		if ( error )
		{
			TraceError bindError{TracerTag};
			bindError << "Failed to bind to " << m_address << ":" << m_port << ": " << errorText(error);

			if ( error == asio::error::address_in_use || error == asio::error::access_denied )
			{
				bindError << " \u2014 the port is most likely taken by another process (Windows reports that as access denied); choose another one in "
							 "Core/Console/RemoteListenerPort";
			}

			m_acceptor.close(error);

			return;
		}

		m_acceptor.listen(ListenBacklog, error);

		if ( error )
		{
			TraceError{TracerTag} << "Failed to listen on " << m_address << ":" << m_port << ": " << errorText(error);
			m_acceptor.close(error);

			return;
		}

		if ( const auto local = m_acceptor.local_endpoint(error); !error )
		{
			m_port = local.port();
		}

		m_running = true;
		m_workGuard.emplace(m_ioContext.get_executor());
		this->accept();

		const bool started = m_thread.start([this] (std::stop_token stopToken) {
			TraceInfo{TracerTag} << "Starting ASIO AI Remote Console on " << m_address << ":" << m_port << ".";

			const std::stop_callback stopLoop{stopToken, [this] { m_ioContext.stop(); }};
			m_ioContext.run();

			TraceInfo{TracerTag} << "ASIO AI Remote Console thread stopped.";
		});

		if ( !started )
		{
			TraceError{TracerTag} << "Unable to start the network thread: the remote console on " << m_address << ":" << m_port << " is disabled !";
			m_running = false;
			m_workGuard.reset();
			m_acceptor.close(error);
		}
	}

	RemoteListener::~RemoteListener ()
	{
		std::error_code error;

		if ( m_thread.isRunning() )
		{
			m_running = false;
			m_thread.requestStop();
			m_thread.join();
		}

		/* The network thread has ended: its objects may be touched from here. */
		m_workGuard.reset();
		m_acceptor.cancel(error);
		m_acceptor.close(error);

		{
			const std::lock_guard< std::mutex > guard{m_clientsMutex};

			for ( const auto & client : m_clients )
			{
				client->shutdown(asio::socket_base::shutdown_both, error);
				client->close(error);
			}

			m_clients.clear();
		}

		m_closer.abortAll();

		/* Let the cancelled operations complete, so that sessions and lingering sockets are released. */
		m_ioContext.restart();

		for ( int pass = 0; pass < 1024 && m_ioContext.poll() > 0; ++pass )
		{
		}

		const std::lock_guard< std::mutex > guard{m_queueMutex};
		m_pending.clear();
		m_pendingPerClient.clear();
	}

	void
	RemoteListener::accept ()
	{
		auto socket = std::make_shared< Socket >(m_ioContext);

		m_acceptor.async_accept(*socket, [this, socket] (const std::error_code & error) { this->onAccepted(error, socket); });
	}

	void
	RemoteListener::onAccepted (const std::error_code & error, const Client & socket)
	{
		if ( error == asio::error::operation_aborted )
		{
			return;
		}

		if ( error )
		{
			TraceError{TracerTag} << "Remote console accept failed: " << errorText(error) << ".";

			if ( error == asio::error::no_descriptors || error == asio::error::no_memory )
			{
				TraceError{TracerTag} << "Stopping the accept loop; the remote console is now unreachable.";
				m_running = false;
			}
		}
		else
		{
			if ( !Base::Network::preventHandleInheritance(static_cast< uint64_t >(socket->native_handle())) )
			{
				TraceWarning{TracerTag} << "Unable to make a console client connection private to this process.";
			}

			if ( this->clientCount() >= MaxClients )
			{
				TraceWarning{TracerTag} << "Refusing a client: " << MaxClients << " already connected.";

				const auto refusal =
					RemoteProtocol::serializeError("Too many clients (" + std::to_string(MaxClients) + " already connected).") + "\n";
				static_cast< void >(sendAll(*socket, refusal));

				std::error_code ignored;
				socket->close(ignored);
			}
			else
			{
				const timeval timeout{SendTimeoutMilliseconds / 1000, (SendTimeoutMilliseconds % 1000) * 1000};

				if ( ::setsockopt(socket->native_handle(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout)) != 0 )
				{
					TraceWarning{TracerTag} << "Unable to set the send timeout of a client: a peer that stops reading may block its writer.";
				}

				std::error_code optionError;
				socket->set_option(asio::ip::tcp::no_delay{true}, optionError);

				if ( optionError )
				{
					TraceWarning{TracerTag} << "Unable to disable Nagle's algorithm for a client: " << errorText(optionError);
				}

				TraceInfo{TracerTag} << "New AI client connected to Remote Console.";

				{
					const std::lock_guard< std::mutex > guard{m_clientsMutex};
					m_clients.insert(socket);
				}

				std::make_shared< Session >(socket, *this)->start();
			}
		}

		if ( m_running )
		{
			this->accept();
		}
	}

	bool
	RemoteListener::sendAll (Socket & socket, std::string_view text) noexcept
	{
		/* Plain system calls with a poll per blocked chunk: asio's own synchronous send waits
		 * without limit once the socket has served asynchronous reads. */
		const auto handle = socket.native_handle();

		while ( !text.empty() )
		{
			const auto chunk = std::min(text.size(), WriteChunkBytes);
			const auto sent = ::send(handle, text.data(), chunk, MSG_NOSIGNAL | MSG_DONTWAIT);

			if ( sent > 0 )
			{
				text.remove_prefix(static_cast< size_t >(sent));

				continue;
			}

			if ( sent < 0 && errno == EINTR )
			{
				continue;
			}

			if ( sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) )
			{
				pollfd descriptor{handle, POLLOUT, 0};
				int ready = 0;

				do
				{
					ready = ::poll(&descriptor, 1, SendTimeoutMilliseconds);
				}
				while ( ready < 0 && errno == EINTR );

				if ( ready <= 0 || (descriptor.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 )
				{
					return false;
				}

				continue;
			}

			return false;
		}

		return true;
	}

	bool
	RemoteListener::isClient (const Client & client) const
	{
		const std::lock_guard< std::mutex > guard{m_clientsMutex};

		return m_clients.contains(client);
	}

	void
	RemoteListener::removeClient (const Client & client)
	{
		const std::lock_guard< std::mutex > guard{m_clientsMutex};
		m_clients.erase(client);
	}

	size_t
	RemoteListener::clientCount () const
	{
		const std::lock_guard< std::mutex > guard{m_clientsMutex};

		return m_clients.size();
	}

	size_t
	RemoteListener::pendingCount ()
	{
		const std::lock_guard< std::mutex > guard{m_queueMutex};

		return m_pending.size();
	}

	void
	RemoteListener::enqueueCommand (std::string line, const Client & client)
	{
		{
			const std::lock_guard< std::mutex > guard{m_queueMutex};
			auto & count = m_pendingPerClient[client.get()];

			if ( count < MaxPendingPerClient && m_pending.size() < MaxPendingTotal )
			{
				++count;
				m_pending.push_back({std::move(line), client});

				return;
			}

			if ( count == 0 )
			{
				m_pendingPerClient.erase(client.get());
			}
		}

		TraceWarning{TracerTag} << "A client exceeded " << MaxPendingPerClient << " pending commands, disconnecting it.";
		this->disconnect(client, RemoteProtocol::serializeError("Too many pending commands (more than " + std::to_string(MaxPendingPerClient) +
																"): disconnected. Wait for each answer before sending more."));
	}

	bool
	RemoteListener::popCommand (PendingCommand & command)
	{
		const std::lock_guard< std::mutex > guard{m_queueMutex};

		if ( m_pending.empty() )
		{
			return false;
		}

		command = std::move(m_pending.front());
		m_pending.pop_front();

		if ( const auto found = m_pendingPerClient.find(command.client.get()); found != m_pendingPerClient.end() && --found->second == 0 )
		{
			m_pendingPerClient.erase(found);
		}

		return true;
	}

	std::deque< RemoteListener::PendingCommand >
	RemoteListener::popCommands ()
	{
		std::deque< PendingCommand > taken;

		const std::lock_guard< std::mutex > guard{m_queueMutex};
		taken.swap(m_pending);
		m_pendingPerClient.clear();

		return taken;
	}

	void
	RemoteListener::respond (const Client & client, std::string_view text)
	{
		if ( client == nullptr )
		{
			return;
		}

		const std::lock_guard< std::mutex > writeGuard{m_writeMutex};

		if ( !this->isClient(client) )
		{
			return;
		}

		std::string line;
		line.reserve(text.size() + 1);
		line.append(text);
		line.push_back('\n');

		if ( !sendAll(*client, line) )
		{
			this->removeClient(client);
		}
	}

	void
	RemoteListener::disconnect (const Client & client, std::string_view text)
	{
		if ( client == nullptr )
		{
			return;
		}

		const std::lock_guard< std::mutex > writeGuard{m_writeMutex};
		this->removeClient(client);

		if ( !client->is_open() )
		{
			return;
		}

		if ( !text.empty() )
		{
			std::string line{text};
			line.push_back('\n');
			static_cast< void >(sendAll(*client, line));
		}

		m_closer.close(client);
	}

	Session::Session (RemoteListener::Client socket, RemoteListener & listener) noexcept
		: m_socket{std::move(socket)}, m_listener{listener}
	{
	}

	void
	Session::start ()
	{
		if ( !RemoteListener::sendAll(*m_socket, RemoteProtocol::serializeWelcome() + "\n") )
		{
			m_listener.removeClient(m_socket);

			return;
		}

		this->doRead();
	}

	void
	Session::doRead ()
	{
		if ( !m_listener.isClient(m_socket) )
		{
			return;
		}

		asio::async_read_until(*m_socket, m_buffer, '\n',
			[self = this->shared_from_this()] (const std::error_code & error, size_t length) { self->onRead(error, length); });
	}

	void
	Session::onRead (const std::error_code & error, size_t length)
	{
		if ( error )
		{
			if ( error == asio::error::not_found )
			{
				TraceWarning{TracerTag} << "A client sent a line longer than " << RemoteListener::MaxLineBytes << " bytes, disconnecting it.";
				m_listener.disconnect(m_socket, RemoteProtocol::serializeError("Line too long (more than " + std::to_string(RemoteListener::MaxLineBytes) +
																			   " bytes): disconnected."));
			}

			m_listener.removeClient(m_socket);

			return;
		}

		std::string line{asio::buffers_begin(m_buffer.data()), asio::buffers_begin(m_buffer.data()) + static_cast< std::ptrdiff_t >(length - 1)};
		m_buffer.consume(length);

		if ( !line.empty() && line.back() == '\r' )
		{
			line.pop_back();
		}

		if ( !line.empty() )
		{
			if ( m_firstLine && RemoteProtocol::looksLikeHTTP(line) )
			{
				/* A browser page or an HTTP client reached the console: nothing it sent may run. */
				TraceWarning{TracerTag} << "A client spoke HTTP to the remote console: closed without running anything.";
				m_listener.disconnect(m_socket, {});

				return;
			}

			m_firstLine = false;
			m_listener.enqueueCommand(std::move(line), m_socket);
		}

		this->doRead();
	}
}
