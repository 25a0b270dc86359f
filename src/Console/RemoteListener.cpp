/*
 * Serves console commands over TCP, one line in and one JSON line out, with an asio loop on its
 * own thread and the main thread running the commands. An accepted socket gets a Session, which
 * reads lines and hands them to a bounded queue; the main thread pops them and answers through
 * respond(), which posts back to the network thread for writing. The session map and the sessions
 * belong to the network thread, while the client set and the queue are shared under a mutex each.
 * A client leaves by being removed from the client set and having its session stopped, after which
 * callbacks still in flight find the stopped flag and return.
 */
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

		/* What a limited trace adds when it stands for more than one client: " (N times since the last report)". */
		std::string
		heldBack (uint64_t count)
		{
			return count > 1 ? " (" + std::to_string(count) + " times since the last report)" : std::string{};
		}

		[[nodiscard]]
		std::chrono::steady_clock::time_point
		now () noexcept
		{
			return std::chrono::steady_clock::now();
		}

		/* The system's error text, as every message of the listener shows it. */
		std::string
		errorText (const std::error_code & error)
		{
			return Base::IO::systemErrorText(error);
		}
	}

	RemoteListener::RemoteListener (std::string address, uint16_t port, RemoteListenerLimits limits)
		: m_address{std::move(address)}, m_port{port}, m_limits{limits}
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
				// The stored address is replaced too, so that address() and the later traces show
				// what is really bound.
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

		// This must come before bind() to have an effect. It lets a restarted process take the
		// port again while old connections of it still linger in the system.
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
				bindError << " \u2014 the port is most likely taken by another process.";
			}

			// Closing overwrites the error, so it has to follow the trace that reports it.
			// Returning here leaves m_running false and no thread started.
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

		// With port 0 the system picks a free port, and this is where port() learns it. If the
		// query fails, the requested value stays.
		if ( const auto local = m_acceptor.local_endpoint(error); !error )
		{
			m_port = local.port();
		}

		// The flag is raised before the first accept is armed, because onAccepted() arms the next
		// one only while it is true. The work guard keeps run() from returning at moments when no
		// operation is pending.
		m_running = true;
		m_workGuard.emplace(m_ioContext.get_executor());
		this->accept();

		const bool started = m_thread.start([this] (std::stop_token stopToken) {
			TraceInfo{TracerTag} << "Starting ASIO AI Remote Console on " << m_address << ":" << m_port << ".";

			// If the stop was requested before this line, the callback runs at once inside its
			// constructor, and run() then returns immediately instead of blocking the join.
			const std::stop_callback stopLoop{stopToken, [this] { m_ioContext.stop(); }};
			m_ioContext.run();

			TraceInfo{TracerTag} << "ASIO AI Remote Console thread stopped.";
		});

		// Without a thread nothing would serve the armed accept, so the state set above is undone
		// and isRunning() reports false.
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
			// Lowered before the stop request, so that an accept handler still running on the
			// network thread does not arm another accept.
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

		// Stopping marks each session, so that its cancelled reads and writes return early when
		// they are run below instead of touching the emptied maps.
		for ( const auto & [socket, session] : m_sessions )
		{
			session->stop();
		}

		m_sessions.clear();
		m_acceptRetryTimer.cancel();
		m_closer.abortAll();

		/* Let the cancelled operations complete, so that sessions and lingering sockets are released. */
		m_ioContext.restart();

		// stop() left the context stopped, hence the restart above. Each poll() runs the handlers
		// that are ready on this thread, and those may make others ready; the loop ends at the
		// first pass that runs none, or after 1024 passes.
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
		// The handler holds the shared pointer, which keeps the socket alive until the accept
		// completes.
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
			// The waiting connection stays in the backlog when descriptors or memory run out, so
			// accepting again at once would fail again in a tight loop. A timer spaces the
			// attempts; other errors fall through and accept again directly.
			if ( error == asio::error::no_descriptors || error.value() == ENFILE || error == asio::error::no_memory ||
				 error == asio::error::no_buffer_space )
			{
				this->retryAcceptLater(error);

				return;
			}

			TraceError{TracerTag} << "Remote console accept failed: " << errorText(error) << ".";
		}
		else
		{
			if ( m_descriptorsShort )
			{
				m_descriptorsShort = false;
				TraceInfo{TracerTag} << "Descriptors are available again: the remote console accepts clients.";
			}

			if ( !Base::Network::preventHandleInheritance(static_cast< uint64_t >(socket->native_handle())) )
			{
				TraceWarning{TracerTag} << "Unable to make a console client connection private to this process.";
			}

			// With 8 clients connected, a ninth triggers an eviction, which brings the count down
			// to 7 before the newcomer is admitted. The eviction is tried only when the console is
			// full.
			if ( this->clientCount() >= MaxClients && !this->evictIdleClient() )
			{
				this->refuse(socket);
			}
			else
			{
				this->admit(socket);
			}
		}

		if ( m_running )
		{
			this->accept();
		}
	}

	void
	RemoteListener::admit (const Client & socket)
	{
		std::error_code optionError;
		// Short answers leave at once instead of waiting to be merged with later data.
		socket->set_option(asio::ip::tcp::no_delay{true}, optionError);

		if ( optionError )
		{
			TraceWarning{TracerTag} << "Unable to disable Nagle's algorithm for a client: " << errorText(optionError);
		}

		/* A client connecting in a loop must not flood the log. */
		if ( const auto count = m_connectionReports.admit(now()); count > 0 )
		{
			TraceInfo{TracerTag} << "New AI client connected to Remote Console" << heldBack(count) << ".";
		}

		{
			const std::lock_guard< std::mutex > guard{m_clientsMutex};
			m_clients.insert(socket);
		}

		// The client is registered before its session starts, because doRead() gives up on a
		// socket that isClient() does not know.
		auto session = std::make_shared< Session >(socket, *this, m_nextSessionOrder++);
		m_sessions.emplace(socket.get(), session);
		session->start();
	}

	void
	RemoteListener::refuse (const Client & socket)
	{
		if ( const auto count = m_refusalReports.admit(now()); count > 0 )
		{
			TraceWarning{TracerTag} << "Refused " << count << " client(s) since the last report: " << MaxClients << " already connected, none of them idle.";
		}

		const auto refusal = RemoteProtocol::serializeError("Too many clients (" + std::to_string(MaxClients) + " already connected, none idle).") + "\n";
		std::error_code ignored;
		/* A single try: a refused client that does not read gets nothing more. */
		socket->non_blocking(true, ignored);
		asio::write(*socket, asio::buffer(refusal), ignored);
		socket->close(ignored);
	}

	bool
	RemoteListener::evictIdleClient ()
	{
		/* A client that never sent a line has asked nothing (a connect loop makes many): the first of them goes, whatever
		 * it waits for. Only when none is left goes the client idle the longest among those that did send. */
		std::shared_ptr< Session > silent;
		std::shared_ptr< Session > idle;

		for ( const auto & [raw, session] : m_sessions )
		{
			// Silent clients are ranked by order of admission, the others by last activity. With
			// silent sessions of order 3 and 5, number 3 goes, even if a client that did send has
			// been idle for longer.
			if ( !session->hasSentALine() )
			{
				if ( silent == nullptr || session->order() < silent->order() )
				{
					silent = session;
				}
			}
			else if ( session->isIdle() && (idle == nullptr || session->lastActivity() < idle->lastActivity()) )
			{
				idle = session;
			}
		}

		const auto chosen = silent != nullptr ? silent : idle;

		if ( chosen == nullptr )
		{
			return false;
		}

		Client chosenClient;

		{
			// Sessions are keyed by raw pointer, while disconnect() needs the shared one, so the
			// client set is searched for it. The lock ends with this block because disconnect()
			// takes the same mutex again through removeClient().
			const std::lock_guard< std::mutex > guard{m_clientsMutex};

			for ( const auto & client : m_clients )
			{
				if ( const auto found = m_sessions.find(client.get()); found != m_sessions.end() && found->second == chosen )
				{
					chosenClient = client;
				}
			}
		}

		if ( chosenClient == nullptr )
		{
			return false;
		}

		if ( const auto count = m_evictionReports.admit(now()); count > 0 )
		{
			TraceInfo{TracerTag} << "The console is full: closing " << (silent != nullptr ? "a client that never sent a line" : "the client idle the longest")
						   << " for a new one" << heldBack(count) << ".";
		}

		this->disconnect(chosenClient, RemoteProtocol::serializeError(silent != nullptr ? "Closed: the console is full and this client had sent no line."
																						 : "Closed: the console is full and this client was the longest idle."));

		return true;
	}

	void
	RemoteListener::retryAcceptLater (const std::error_code & error)
	{
		// The flag limits the error to one trace per shortage; onAccepted() clears it at the next
		// successful accept.
		if ( !m_descriptorsShort )
		{
			m_descriptorsShort = true;
			TraceError{TracerTag} << "Remote console accept failed: " << errorText(error) << "; retrying every " << m_limits.acceptRetryMilliseconds
							<< " ms, clients wait meanwhile.";
		}

		m_acceptRetryTimer.expires_after(std::chrono::milliseconds{m_limits.acceptRetryMilliseconds});
		m_acceptRetryTimer.async_wait([this] (const std::error_code & timerError) {
			if ( !timerError && m_running )
			{
				this->accept();
			}
		});
	}

	void
	RemoteListener::forgetSession (const Client & client)
	{
		// A client already forgotten is simply not found, so several error paths may call this for
		// the same client.
		if ( const auto found = m_sessions.find(client.get()); found != m_sessions.end() )
		{
			found->second->stop();
			m_sessions.erase(found);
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
			// MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
			// could end the process. MSG_DONTWAIT makes this one call non-blocking, whatever the
			// mode of the socket.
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
				// The send buffer is full: wait up to 2000 ms for room, then try the same bytes
				// again. The limit applies to each wait, not to the whole text.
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
	RemoteListener::pendingCountOf (const Client & client)
	{
		const std::lock_guard< std::mutex > guard{m_queueMutex};
		const auto found = m_pendingPerClient.find(client.get());

		return found != m_pendingPerClient.end() ? found->second : 0;
	}

	void
	RemoteListener::setWakeUp (std::function< void () > wakeUp)
	{
		// enqueueCommand() calls the callable under this same mutex, so once this returns the
		// previous one is no longer running and will not be called again.
		const std::lock_guard< std::mutex > guard{m_queueMutex};
		m_wakeUp = std::move(wakeUp);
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
			// The lookup creates an entry of zero for a new client, which is removed below if the
			// line is refused. Counting by raw pointer works because each queued command holds the
			// shared pointer, so the address cannot be reused while its lines wait.
			auto & count = m_pendingPerClient[client.get()];

			// Eight clients with 32 lines each make exactly 256, so the total limit comes first
			// only when lines of clients that have left are still queued: leaving does not remove
			// them.
			if ( count < MaxPendingPerClient && m_pending.size() < MaxPendingTotal )
			{
				++count;
				m_pending.push_back({std::move(line), client});

				if ( m_wakeUp )
				{
					m_wakeUp();
				}

				return;
			}

			if ( count == 0 )
			{
				m_pendingPerClient.erase(client.get());
			}
		}

		// The queue mutex is released by now. Disconnecting may wait on the socket, and the main
		// thread must be able to pop lines meanwhile.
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

		// An entry is erased when its count falls to zero, so the map holds just the clients with
		// waiting lines.
		if ( const auto found = m_pendingPerClient.find(command.client.get()); found != m_pendingPerClient.end() && --found->second == 0 )
		{
			m_pendingPerClient.erase(found);
		}

		return true;
	}

	std::deque< RemoteListener::PendingCommand >
	RemoteListener::popCommands (const std::function< bool (const Client &) > & held)
	{
		std::deque< PendingCommand > taken;

		const std::lock_guard< std::mutex > guard{m_queueMutex};

		// Without a filter the whole queue changes hands in one swap, and the counts are cleared
		// with it to stay in step.
		if ( !held )
		{
			taken.swap(m_pending);
			m_pendingPerClient.clear();

			return taken;
		}

		std::deque< PendingCommand > kept;

		for ( auto & pending : m_pending )
		{
			// The filter runs with m_queueMutex locked, so it must not call pendingCount(),
			// pendingCountOf() or the pop methods, which would lock it again. Kept lines retain
			// their order and stay counted.
			if ( held(pending.client) )
			{
				kept.push_back(std::move(pending));

				continue;
			}

			if ( const auto found = m_pendingPerClient.find(pending.client.get()); found != m_pendingPerClient.end() && --found->second == 0 )
			{
				m_pendingPerClient.erase(found);
			}

			taken.push_back(std::move(pending));
		}

		m_pending.swap(kept);

		return taken;
	}

	void
	RemoteListener::respond (const Client & client, std::string_view text)
	{
		// This early test saves the copy for a client already gone. It is repeated on the network
		// thread, since the client may leave before the posted work runs.
		if ( client == nullptr || !this->isClient(client) )
		{
			return;
		}

		std::string line;
		line.reserve(text.size() + 1);
		line.append(text);
		line.push_back('\n');

		/* The network thread writes: a client that does not read never holds the main thread. */
		asio::post(m_ioContext, [this, client, line = std::move(line)] () mutable {
			if ( const auto found = m_sessions.find(client.get()); found != m_sessions.end() && this->isClient(client) )
			{
				found->second->answer(std::move(line));
			}
		});
	}

	void
	RemoteListener::disconnect (const Client & client, std::string_view text)
	{
		if ( client == nullptr )
		{
			return;
		}

		const std::lock_guard< std::mutex > writeGuard{m_writeMutex};
		// The client is forgotten before the last line is written: from here respond() ignores it,
		// and the pending handlers of its session return early.
		this->removeClient(client);
		this->forgetSession(client);

		if ( !client->is_open() )
		{
			return;
		}

		if ( !text.empty() )
		{
			std::string line{text};
			line.push_back('\n');
			// The result does not matter, as the connection is closed either way.
			static_cast< void >(sendAll(*client, line));
		}

		m_closer.close(client);
	}

	// Both timers take the executor of the socket, so their handlers run on the network thread.
	// This relies on m_socket being declared before them, as members are initialised in that
	// order.
	Session::Session (RemoteListener::Client socket, RemoteListener & listener, uint64_t order)
		: m_socket{std::move(socket)}, m_listener{listener}, m_readTimer{m_socket->get_executor()}, m_writeTimer{m_socket->get_executor()},
		  m_lastActivity{std::chrono::steady_clock::now()}, m_order{order}
	{
	}

	// Kept apart from the constructor because shared_from_this() works only once a shared pointer
	// owns the session.
	void
	Session::start ()
	{
		this->send(RemoteProtocol::serializeWelcome() + "\n");
		this->doRead();
	}

	void
	Session::stop ()
	{
		// Cancelling a timer does not recall a handler that is already queued, so the handlers
		// test this flag as well. The socket is left open here; closing it is up to the caller.
		m_stopped = true;
		m_readTimer.cancel();
		m_writeTimer.cancel();
	}

	bool
	Session::isIdle () const
	{
		// A line passes through three stages: queued, taken but not answered, and answer being
		// written. Each term covers one of them, so a client waiting on a slow command does not
		// count as idle.
		return m_outgoing.empty() && m_unanswered == 0 && m_listener.pendingCountOf(m_socket) == 0;
	}

	void
	Session::armReadTimer (uint32_t milliseconds, bool idle)
	{
		// Setting a new expiry cancels the previous wait, whose handler then gets an error and
		// returns. One timer thus serves both deadlines, and the latest call decides which
		// applies.
		m_readTimer.expires_after(std::chrono::milliseconds{milliseconds});
		m_readTimer.async_wait([self = this->shared_from_this(), idle] (const std::error_code & error) {
			if ( error || self->m_stopped )
			{
				return;
			}

			/* Waiting for its answers is not idleness. */
			if ( idle && !self->isIdle() )
			{
				self->armReadTimer(self->m_listener.limits().idleTimeoutMilliseconds, true);

				return;
			}

			if ( idle )
			{
				self->m_listener.disconnect(self->m_socket, RemoteProtocol::serializeError("Closed: idle for too long."));
			}
			else
			{
				if ( const auto count = self->m_listener.m_unfinishedLineReports.admit(now()); count > 0 )
				{
					TraceWarning{TracerTag} << "A client did not complete its line in time, disconnecting it" << heldBack(count) << ".";
				}

				self->m_listener.disconnect(self->m_socket, RemoteProtocol::serializeError("Closed: the line was not completed in time."));
			}
		});
	}

	void
	Session::doRead ()
	{
		if ( m_stopped || !m_listener.isClient(m_socket) )
		{
			return;
		}

		// A read may bring in more than one line. If "a\nb\n" arrives together, "b\n" is already
		// in the buffer after the first line, and waiting for the socket to become readable could
		// stall it until the client sends more.
		if ( m_buffer.size() > 0 )
		{
			this->readLine();

			return;
		}

		/* Idle until the first byte of the next line; from then on the line has its own short deadline. */
		this->armReadTimer(m_listener.limits().idleTimeoutMilliseconds, true);

		// This wait reports readiness and takes no bytes. An end of stream also makes the socket
		// readable, and readLine() then receives it as an error.
		m_socket->async_wait(asio::socket_base::wait_read, [self = this->shared_from_this()] (const std::error_code & error) {
			if ( self->m_stopped )
			{
				return;
			}

			if ( error )
			{
				self->m_listener.removeClient(self->m_socket);
				self->m_listener.forgetSession(self->m_socket);

				return;
			}

			self->readLine();
		});
	}

	void
	Session::readLine ()
	{
		// Replaces the idle deadline by the one for the line, 5000 ms by default, so a client
		// sending a byte now and then cannot keep a line open.
		this->armReadTimer(m_listener.limits().lineTimeoutMilliseconds, false);

		asio::async_read_until(*m_socket, m_buffer, '\n',
			[self = this->shared_from_this()] (const std::error_code & error, size_t length) { self->onRead(error, length); });
	}

	void
	Session::send (std::string line)
	{
		if ( m_stopped )
		{
			return;
		}

		/* Forgetting the session below may drop the listener's reference to it. */
		const auto self = this->shared_from_this();

		// The bound includes the new line, and reaching it exactly is still accepted. The default
		// is 64 << 20, or 67108864 bytes. The client is closed without a last line, as it is not
		// reading.
		if ( m_outgoingBytes + line.size() > m_listener.limits().maxQueuedAnswerBytes )
		{
			TraceWarning{TracerTag} << "A client does not read its answers (more than " << m_listener.limits().maxQueuedAnswerBytes
							  << " bytes wait), disconnecting it.";
			m_listener.removeClient(m_socket);
			m_listener.forgetSession(m_socket);
			std::error_code ignored;
			m_socket->close(ignored);

			return;
		}

		m_outgoingBytes += line.size();
		m_outgoing.push_back(std::move(line));
		m_lastActivity = std::chrono::steady_clock::now();

		// One write is in flight at a time, since overlapping ones could mix their bytes. When one
		// is running, its completion handler picks up the line just queued.
		if ( !m_writing )
		{
			this->writeNext();
		}
	}

	void
	Session::answer (std::string line)
	{
		// The test keeps the count from wrapping below zero when respond() sends a text that
		// answers no line.
		if ( m_unanswered > 0 )
		{
			--m_unanswered;
		}

		this->send(std::move(line));
		this->closeWhenAnswered();
	}

	void
	Session::closeWhenAnswered ()
	{
		// Called after each answer and when the write queue runs empty, because either may be the
		// last condition to be met. If the client ended its side with two lines unanswered, the
		// first answer changes nothing and the second closes it once written.
		if ( m_stopped || !m_ended || m_unanswered > 0 || m_writing || !m_outgoing.empty() )
		{
			return;
		}

		/* Closing forgets the session, which may drop the listener's reference to it. */
		const auto self = this->shared_from_this();
		m_listener.disconnect(m_socket, {});
	}

	void
	Session::writeNext ()
	{
		if ( m_stopped || m_outgoing.empty() )
		{
			m_writing = false;
			m_writeTimer.cancel();
			this->closeWhenAnswered();

			return;
		}

		m_writing = true;

		const auto & front = m_outgoing.front();
		// An answer of 150000 bytes leaves as 65536, 65536 and 18928, each with a fresh time-out,
		// so a slow client that keeps reading is not cut off. Lines queued meanwhile do not move
		// the front string, which stays in place until it is popped.
		const auto chunk = std::min(front.size() - m_frontOffset, RemoteListener::WriteChunkBytes);

		/* Each chunk must leave within the send time-out, as a client that stops reading would hold its answers for ever. */
		m_writeTimer.expires_after(std::chrono::milliseconds{RemoteListener::SendTimeoutMilliseconds});
		m_writeTimer.async_wait([self = this->shared_from_this()] (const std::error_code & error) {
			if ( !error && !self->m_stopped )
			{
				std::error_code ignored;
				// The cancel makes the blocked write complete with an error, and the handler below
				// then drops the client. It also ends a read pending on the same socket.
				self->m_socket->cancel(ignored);
			}
		});

		asio::async_write(*m_socket, asio::buffer(front.data() + m_frontOffset, chunk),
			[self = this->shared_from_this()] (const std::error_code & error, size_t written) {
				if ( self->m_stopped )
				{
					return;
				}

				if ( error )
				{
					self->m_listener.removeClient(self->m_socket);
					self->m_listener.forgetSession(self->m_socket);
					std::error_code ignored;
					self->m_socket->close(ignored);

					return;
				}

				self->m_frontOffset += written;

				if ( self->m_frontOffset >= self->m_outgoing.front().size() )
				{
					// The bytes of an answer are released when it has left entirely, so a
					// half-written one still counts in full against the limit.
					self->m_outgoingBytes -= self->m_outgoing.front().size();
					self->m_outgoing.pop_front();
					self->m_frontOffset = 0;
					self->m_lastActivity = std::chrono::steady_clock::now();
				}

				self->writeNext();
			});
	}

	void
	Session::onRead (const std::error_code & error, size_t length)
	{
		if ( m_stopped )
		{
			return;
		}

		m_readTimer.cancel();

		if ( error )
		{
			// not_found means that the buffer reached its 8192 bytes without a newline in it.
			if ( error == asio::error::not_found )
			{
				if ( const auto count = m_listener.m_longLineReports.admit(now()); count > 0 )
				{
					TraceWarning{TracerTag} << "A client sent a line longer than " << RemoteListener::MaxLineBytes << " bytes, disconnecting it" << heldBack(count) << ".";
				}

				m_listener.disconnect(m_socket, RemoteProtocol::serializeError("Line too long (more than " + std::to_string(RemoteListener::MaxLineBytes) +
																			   " bytes): disconnected."));
			}
			else if ( error == asio::error::eof )
			{
				/* The client ended its sending side (a one-shot "printf ... | socat", "nc -N"): that ends its last line
				 * too, newline or not. Every line it sent is answered before the connection closes. */
				m_ended = true;

				if ( m_buffer.size() > 0 )
				{
					std::string line{asio::buffers_begin(m_buffer.data()), asio::buffers_end(m_buffer.data())};
					m_buffer.consume(m_buffer.size());

					// A true result does not mean that the client is still connected, as a full
					// queue may have disconnected it. closeWhenAnswered() here and doRead() below
					// both check for that.
					if ( !this->takeLine(std::move(line)) )
					{
						return;
					}
				}

				this->closeWhenAnswered();

				return;
			}

			// Any other error means that the connection is broken, so there is nobody left to send
			// a last line to.
			m_listener.removeClient(m_socket);
			m_listener.forgetSession(m_socket);

			return;
		}

		m_lastActivity = std::chrono::steady_clock::now();

		// The length includes the newline: for "help\n" it is 5, so 4 characters are copied and 5
		// consumed. Whatever follows stays in the buffer for doRead().
		std::string line{asio::buffers_begin(m_buffer.data()), asio::buffers_begin(m_buffer.data()) + static_cast< std::ptrdiff_t >(length - 1)};
		m_buffer.consume(length);

		if ( this->takeLine(std::move(line)) )
		{
			this->doRead();
		}
	}

	bool
	Session::takeLine (std::string line)
	{
		if ( !line.empty() && line.back() == '\r' )
		{
			line.pop_back();
		}

		// An empty line gets no answer and leaves m_firstLine set, so the HTTP test applies to the
		// first line with content.
		if ( line.empty() )
		{
			return true;
		}

		if ( m_firstLine && RemoteProtocol::looksLikeHTTP(line) )
		{
			/* A browser page or an HTTP client reached the console: nothing it sent may run. */
			if ( const auto count = m_listener.m_httpClientReports.admit(now()); count > 0 )
			{
				TraceWarning{TracerTag} << "A client spoke HTTP to the remote console: closed without running anything" << heldBack(count) << ".";
			}

			m_listener.disconnect(m_socket, {});

			return false;
		}

		m_firstLine = false;
		m_sentALine = true;
		// Counted before queueing, and taken down by answer(), which also runs on the network
		// thread, so the counter needs no lock.
		++m_unanswered;
		m_listener.enqueueCommand(std::move(line), m_socket);

		return true;
	}
}
