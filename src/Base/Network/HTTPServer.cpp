/*
 * Listens on one address and port and gives each admitted client an HTTPServerConnection, all
 * driven by one network thread running the asio context. start() binds, stores the handlers, arms
 * the first accept and starts the thread; a completed accept then arms the next, or leaves that to
 * a retry timer when descriptors run out. The connection and stream sets have no lock: while that
 * thread runs they belong to it, and other threads go through post(). A full server evicts a slow
 * or idle connection, or answers 503. stop() closes everything on the network thread, joins it and
 * drains leftover handlers, so that start() can follow.
 */
#include "HTTPServer.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "Base/Contract.hpp"
#include "Base/IO.hpp"
#include "Base/Logging.hpp"
#include "SocketHelpers.hpp"

namespace Ovl::Base::Network
{
	namespace
	{
		constexpr auto TracerTag{"HTTPServer"};
		/* A refusal that says why, written before the socket is handed to the closer. */
		std::string
		serviceUnavailable (std::string_view reason)
		{
			return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(reason.size()) +
				   "\r\nRetry-After: 1\r\nConnection: close\r\n\r\n" + std::string{reason};
		}

		// ENFILE (the system-wide limit) is compared by its raw number because asio's
		// no_descriptors stands for EMFILE, the limit of this process. Running out of memory or
		// buffers is treated alike: accepting again at once would most likely fail again.
		bool
		isDescriptorShortage (const std::error_code & error) noexcept
		{
			return error == asio::error::no_descriptors || error.value() == ENFILE || error == asio::error::no_memory || error == asio::error::no_buffer_space;
		}

		// Holds one descriptor in reserve, which recoverFromDescriptorShortage() gives up to
		// accept a client when no other is left. Returns -1 on failure, which the callers store as
		// "no spare".
		int
		openSpareDescriptor () noexcept
		{
			return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
		}

		bool
		isLoopback (const asio::ip::address & address) noexcept
		{
			if ( address.is_v6() )
			{
				return address.to_v6() == asio::ip::address_v6::loopback();
			}

			return address.to_v4().to_bytes()[0] == 127;
		}
	}

	HTTPServer::HTTPServer (HTTPServerOptions options) : m_options{std::move(options)}
	{
	}

	HTTPServer::~HTTPServer ()
	{
		// Handlers queued in the context capture this, so the thread must be joined and the queue
		// drained before the members go.
		this->stop();
	}

	bool
	HTTPServer::start (RequestHandler onRequest, StreamClosingHandler onStreamClosing, ConnectionClosedHandler onConnectionClosed, UnauthorizedHandler onUnauthorized)
	{
		if ( m_running.load() )
		{
			// A start while running succeeds without effect: the handlers passed now are dropped
			// and the earlier ones stay.
			return true;
		}

		const auto & name = m_options.name;
		std::error_code error;
		auto address = asio::ip::make_address_v6(m_options.address, error);
		asio::ip::address bindAddress;

		if ( !error )
		{
			bindAddress = address;
		}
		else
		{
			const auto v4 = asio::ip::make_address_v4(m_options.address, error);

			if ( error )
			{
				Logging::log(Severity::Error, TracerTag, name + ": invalid bind address '" + m_options.address + "': " + IO::systemErrorText(error) + ". It stays closed.");

				return false;
			}

			bindAddress = v4;
		}

		// Also decides later which Host and Origin values are accepted, see isAcceptedHost() and
		// isAcceptedOrigin().
		m_loopbackOnly = isLoopback(bindAddress);

		if ( !m_loopbackOnly && m_options.bearerToken.empty() )
		{
			Logging::log(Severity::Error, TracerTag, name + ": refuses to listen on the non-loopback address '" + m_options.address + "' without a bearer token. It stays closed.");

			return false;
		}

		m_acceptor = std::make_unique< asio::ip::tcp::acceptor >(m_context);
		const asio::ip::tcp::endpoint endpoint{bindAddress, m_options.port};
		m_acceptor->open(endpoint.protocol(), error);

		if ( !error )
		{
			if ( !preventHandleInheritance(static_cast< uint64_t >(m_acceptor->native_handle())) )
			{
				Logging::log(Severity::Warning, TracerTag, name + ": unable to make the listening socket private to this process: a started process may inherit it.");
			}

			// Kept apart from the main error: failing to set this option is just a warning and
			// must not skip the bind.
			std::error_code reuseError;
			m_acceptor->set_option(asio::socket_base::reuse_address{true}, reuseError);

			if ( reuseError )
			{
				Logging::log(Severity::Warning, TracerTag, name + ": unable to set reuse_address: " + IO::systemErrorText(reuseError));
			}

			m_acceptor->bind(endpoint, error);
		}

		if ( !error )
		{
			m_acceptor->listen(128, error);
		}

		if ( !error )
		{
			const auto local = m_acceptor->local_endpoint(error);
			// Read back from the socket because with port 0 in the options the system picks the
			// port; the URL, Host and Origin checks need the real one.
			m_boundPort = local.port();
		}

		if ( error )
		{
			const bool likelyTaken = error == asio::error::address_in_use || error == asio::error::access_denied;

			Logging::log(Severity::Error, TracerTag,
				name + ": unable to listen on " + m_options.address + ":" + std::to_string(m_options.port) + ": " + IO::systemErrorText(error) +
					(likelyTaken ? " (the port is most likely taken by another process)" : "") + ". It stays closed.");
			m_acceptor.reset();

			return false;
		}

		// Stored before the thread starts, so the network thread reads them without a lock.
		m_onRequest = std::move(onRequest);
		m_onStreamClosing = std::move(onStreamClosing);
		m_onConnectionClosed = std::move(onConnectionClosed);
		m_onUnauthorized = std::move(onUnauthorized);
		// An earlier stop() leaves the context stopped, and run() would then return at once.
		m_context.restart();
		m_workGuard.reset();
		// Keeps run() from returning while no handler is pending, for example while no accept is
		// armed.
		m_workGuard.emplace(m_context.get_executor());

		if ( m_spareDescriptor < 0 )
		{
			m_spareDescriptor = openSpareDescriptor();
		}

		m_running.store(true);
		this->accept();

		const bool started = m_thread.start([this] () {
			/* Files go to sockets through sendfile(), which has no flag against SIGPIPE: a peer that went away
			 * must end its connection with EPIPE, not the process. */
			sigset_t pipeSignal;
			sigemptyset(&pipeSignal);
			sigaddset(&pipeSignal, SIGPIPE);
			pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

			m_context.run();
		});

		if ( !started )
		{
			Logging::log(Severity::Error, TracerTag, name + ": unable to start the network thread. It stays closed.");
			m_running.store(false);

			if ( m_spareDescriptor >= 0 )
			{
				::close(m_spareDescriptor);
				m_spareDescriptor = -1;
			}

			m_workGuard.reset();

			std::error_code ignored;
			m_acceptor->close(ignored);
			/* Let the cancelled accept complete before the acceptor goes. */
			m_context.restart();
			// Runs the accept handler with operation_aborted, on which onAccepted() returns
			// without arming another.
			m_context.poll();
			m_context.stop();
			m_acceptor.reset();
			m_onRequest = {};
			m_onStreamClosing = {};
			m_onConnectionClosed = {};
			m_onUnauthorized = {};

			return false;
		}

		return true;
	}

	void
	HTTPServer::accept ()
	{
		/* A client accepted just before the stop closed the acceptor must not arm it again: an accept on a closed
		 * acceptor fails at once, and its handler would arm it again, for ever. */
		if ( m_acceptor == nullptr || !m_acceptor->is_open() )
		{
			return;
		}

		// At most one accept is pending in this chain: the next is armed from onAccepted() or from
		// the retry timer.
		m_acceptor->async_accept(m_context, [this] (const std::error_code & error, asio::ip::tcp::socket socket) {
			this->onAccepted(error, std::move(socket));
		});
	}

	void
	HTTPServer::onAccepted (const std::error_code & error, asio::ip::tcp::socket socket)
	{
		const auto & name = m_options.name;

		if ( error )
		{
			if ( error == asio::error::operation_aborted )
			{
				// The acceptor was cancelled or closed: returning without accept() ends the chain.
				return;
			}

			if ( isDescriptorShortage(error) )
			{
				this->recoverFromDescriptorShortage(error);

				return;
			}

			Logging::log(Severity::Error, TracerTag, name + ": accept failed: " + IO::systemErrorText(error) + ".");
			this->accept();

			return;
		}

		// The first successful accept ends the shortage, so one shortage logs one error and one
		// recovery however many retries lie between.
		if ( m_descriptorsShort )
		{
			Logging::log(Severity::Info, TracerTag, name + ": descriptors are available again; " + std::to_string(m_refusedWhileShort) + " client(s) were refused meanwhile.");
			m_descriptorsShort = false;
			m_refusedWhileShort = 0;
		}

		if ( !preventHandleInheritance(static_cast< uint64_t >(socket.native_handle())) )
		{
			Logging::log(Severity::Warning, TracerTag, name + ": unable to make a client connection private to this process.");
		}

		std::error_code noDelayError;
		socket.set_option(asio::ip::tcp::no_delay{true}, noDelayError);

		if ( noDelayError )
		{
			Logging::log(Severity::Warning, TracerTag, name + ": unable to disable Nagle's algorithm for a client: " + IO::systemErrorText(noDelayError));
		}

		// Streams have their own limit and do not count here: with 10 connections of which 3
		// stream, 7 are held against maxConnections. The subtraction relies on each stream id
		// belonging to a connection in the set. Eviction is tried only once the limit is reached.
		if ( m_connections.size() - m_streamIds.size() >= m_options.maxConnections && !this->evictWaitingConnection() )
		{
			std::error_code ignored;
			// A client that does not read must not block the network thread: what the socket
			// buffer cannot take at once is given up.
			socket.non_blocking(true, ignored);
			asio::write(socket, asio::buffer(serviceUnavailable("The server is busy: " + std::to_string(m_options.maxConnections) +
																" request connections are open, none of them idle. Retry shortly.\n")),
				ignored);
			m_closer.close(std::move(socket));
		}
		else
		{
			const auto id = m_nextConnectionId++;
			auto connection = std::make_shared< HTTPServerConnection >(*this, std::move(socket), id);
			// Inserted before reading starts, so that a connection closing early is already known
			// to removeConnection().
			m_connections.insert(connection);
			connection->readRequest();
		}

		this->accept();
	}

	void
	HTTPServer::recoverFromDescriptorShortage (const std::error_code & error)
	{
		const auto & name = m_options.name;

		if ( !m_descriptorsShort )
		{
			m_descriptorsShort = true;
			Logging::log(Severity::Error, TracerTag, name + ": accept failed: " + IO::systemErrorText(error) + "; new clients are refused until descriptors are free again.");
		}

		/* Give the spare descriptor back for a moment: the waiting client is told why, instead of hanging in the backlog. */
		if ( m_spareDescriptor >= 0 )
		{
			::close(m_spareDescriptor);
			m_spareDescriptor = -1;

			/* The failure may come before any client waits: never block here. */
			std::error_code acceptError;
			m_acceptor->non_blocking(true, acceptError);
			// Takes the descriptor number just freed. When no client is waiting this fails at once
			// and nobody is counted as refused.
			auto socket = m_acceptor->accept(acceptError);
			std::error_code ignoredMode;
			m_acceptor->non_blocking(false, ignoredMode);

			if ( !acceptError )
			{
				++m_refusedWhileShort;
				std::error_code ignored;
				socket.non_blocking(true, ignored);
				asio::write(socket, asio::buffer(serviceUnavailable("The server has run out of file descriptors. Retry shortly.\n")), ignored);
				socket.shutdown(asio::socket_base::shutdown_both, ignored);
				socket.close(ignored);
			}

			// The refused socket is closed by now, so its descriptor can become the spare again.
			// If another part of the process took it first, this stays -1 and the next round tries
			// again below.
			m_spareDescriptor = openSpareDescriptor();
		}
		else
		{
			m_spareDescriptor = openSpareDescriptor();
		}

		// Accepting again at once would spin on the same error, so the retry waits. Replacing the
		// timer cancels a wait still pending on the old one.
		m_acceptRetryTimer = std::make_unique< asio::steady_timer >(m_context);
		m_acceptRetryTimer->expires_after(std::chrono::milliseconds{m_options.acceptRetryMilliseconds});
		m_acceptRetryTimer->async_wait([this] (const std::error_code & timerError) {
			if ( !timerError && m_acceptor != nullptr && m_acceptor->is_open() )
			{
				this->accept();
			}
		});
	}

	// Tells how readily a connection may be closed to make room for a new client. Streams and
	// connections being answered get the default rank; the rest are judged by phase, elapsed time
	// and bytes received.
	EvictionRank
	rankForEviction (const ConnectionProgress & progress, const HTTPServerOptions & options) noexcept
	{
		if ( progress.streaming )
		{
			return {};
		}

		/* What the minimum rate asks for the time elapsed, rounded down (saturated: a day at any rate fits). */
		const auto owedBytes = [&progress] (uint64_t bytesPerSecond) {
			const auto microseconds = static_cast< uint64_t >(progress.elapsed.count());

			// Tests by division whether the product below would overflow; a rate of 0 is checked
			// first because it cannot divide.
			if ( bytesPerSecond != 0 && microseconds > std::numeric_limits< uint64_t >::max() / bytesPerSecond )
			{
				return std::numeric_limits< uint64_t >::max() / 1000000;
			}

			return microseconds * bytesPerSecond / 1000000;
		};

		switch ( progress.phase )
		{
			case RequestPhase::WaitingForHead :
				/* Silent since the accept: behind from the start, however young. */
				if ( progress.completedRequests == 0 )
				{
					// At least 1, so that a client which has sent nothing counts as behind even at
					// zero elapsed time or with a minimum rate of 0.
					return {EvictionReason::Behind, std::max< uint64_t >(owedBytes(options.minimumBytesPerSecond), 1)};
				}

				if ( progress.elapsed >= std::chrono::milliseconds{options.evictionGraceMilliseconds} )
				{
					// A kept-alive connection between requests owes no bytes; it becomes evictable
					// once the grace time has passed.
					return {EvictionReason::Idle, 0};
				}

				return {};

			case RequestPhase::ReadingHead :
			case RequestPhase::ReadingBody :
				// At 1000 bytes per second, 2 seconds in, 2000 bytes are owed; with 500 received
				// the deficit is 1500. A minimum rate of 0 owes nothing, so no reading connection
				// is then evicted.
				if ( const auto owed = owedBytes(options.minimumBytesPerSecond); owed > progress.requestBytes )
				{
					return {EvictionReason::Behind, owed - progress.requestBytes};
				}

				return {};

			case RequestPhase::Answering :
				break;
		}

		return {};
	}

	bool
	HTTPServer::evictWaitingConnection ()
	{
		std::shared_ptr< HTTPServerConnection > chosen;
		EvictionRank chosenRank;
		// One instant for the whole loop, so that the ranks are comparable.
		const auto now = std::chrono::steady_clock::now();

		for ( const auto & connection : m_connections )
		{
			const auto rank = rankForEviction(connection->progress(now), m_options);

			if ( rank.reason == EvictionReason::Kept )
			{
				continue;
			}

			/* The first by rank, and among equals the oldest connection. */
			if ( chosen == nullptr || rank.goesBefore(chosenRank) || (!chosenRank.goesBefore(rank) && connection->id() < chosen->id()) )
			{
				chosen = connection;
				chosenRank = rank;
			}
		}

		if ( chosen == nullptr )
		{
			return false;
		}

		// Called after the loop, and on a reference held here: closing may take the connection out
		// of the set without invalidating the iteration or destroying the object midway.
		chosen->close();

		return true;
	}

	bool
	HTTPServer::admitStream (const std::shared_ptr< HTTPServerConnection > & connection)
	{
		if ( m_streamIds.contains(connection->id()) )
		{
			// Asking again for an admitted stream takes no second slot and succeeds even at the
			// limit.
			return true;
		}

		if ( m_streamIds.size() >= m_options.maxStreams )
		{
			return false;
		}

		m_streamIds.insert(connection->id());

		return true;
	}

	void
	HTTPServer::stop ()
	{
		if ( !m_running.load() )
		{
			return;
		}

		// The network thread would wait for itself in join() below.
		if ( m_thread.isCurrentThread() )
		{
			abortOnContractViolation(TracerTag, "stop(), contract violation: called from the network thread (a request handler) ! Aborting.");
		}

		struct StopHandshake
		{
			std::mutex mutex;
			std::condition_variable condition;
			bool done{false};
			bool abandoned{false};
		};

		// Shared with the posted function, which may still be queued when the wait below gives up.
		const auto handshake = std::make_shared< StopHandshake >();

		asio::post(m_context, [this, handshake] () {
			// Held during the whole closing: if the wait times out meanwhile, it must first get
			// this mutex back and then finds done set, so the closing is not run twice.
			const std::lock_guard< std::mutex > lock{handshake->mutex};

			if ( handshake->abandoned )
			{
				return;
			}

			this->closeEverything();
			handshake->done = true;
			handshake->condition.notify_all();
		});

		bool done = false;

		{
			std::unique_lock< std::mutex > lock{handshake->mutex};
			done = handshake->condition.wait_for(lock, std::chrono::seconds{3}, [&handshake] () {
				return handshake->done;
			});

			if ( !done )
			{
				// A handler is blocking the network thread. The posted function, if it runs later,
				// sees this and leaves the closing to the caller.
				handshake->abandoned = true;
			}
		}

		m_workGuard.reset();
		m_context.stop();
		m_thread.join();

		if ( !done )
		{
			// The network thread is joined, so this thread may now touch the sets.
			this->closeEverything();
		}

		m_context.restart();

		// Lets cancelled operations complete while the server still exists. Handlers may queue
		// further ones, hence the repeated passes; the bound keeps endless reposting from hanging
		// the stop.
		for ( int pass = 0; pass < 1024; ++pass )
		{
			if ( m_context.poll() == 0 )
			{
				break;
			}

			m_context.restart();
		}

		m_context.stop();
		m_connections.clear();
		m_streamIds.clear();
		m_acceptRetryTimer.reset();
		m_acceptor.reset();
		m_refusedWhileShort = 0;
		m_descriptorsShort = false;

		if ( m_spareDescriptor >= 0 )
		{
			::close(m_spareDescriptor);
			m_spareDescriptor = -1;
		}

		m_running.store(false);
	}

	void
	HTTPServer::closeEverything ()
	{
		if ( m_acceptor != nullptr )
		{
			std::error_code ignored;
			m_acceptor->cancel(ignored);
			m_acceptor->close(ignored);
		}

		if ( m_acceptRetryTimer != nullptr )
		{
			m_acceptRetryTimer->cancel();
		}

		// A copy, because closing a connection can lead to removeConnection(), which erases from
		// the set.
		const auto connections = m_connections;

		for ( const auto & connection : connections )
		{
			if ( connection->isStreaming() && m_onStreamClosing )
			{
				// Told before close(), so that the handler still gets the stream before this loop
				// closes it.
				m_onStreamClosing(connection);
			}

			connection->close();
		}

		m_closer.abortAll();
	}

	std::string
	HTTPServer::baseURL () const
	{
		if ( !m_running.load() )
		{
			return {};
		}

		const bool bracketed = m_options.address.find(':') != std::string::npos;

		return "http://" + (bracketed ? "[" + m_options.address + "]" : m_options.address) + ":" + std::to_string(m_boundPort);
	}

	void
	HTTPServer::post (std::function< void () > function)
	{
		// Work posted to a stopped server would stay queued and run at the next start, so it is
		// dropped.
		if ( !function || !m_running.load() )
		{
			return;
		}

		asio::post(m_context, std::move(function));
	}

	void
	HTTPServer::forEachConnection (const std::function< void (const std::shared_ptr< HTTPServerConnection > &) > & function)
	{
		// The copy lets the function close connections during the loop. It is taken without a
		// lock, so call this on the network thread, for instance through post().
		const auto connections = m_connections;

		for ( const auto & connection : connections )
		{
			function(connection);
		}
	}

	bool
	HTTPServer::isAcceptedHost (std::string_view host) const
	{
		if ( !m_loopbackOnly )
		{
			return true;
		}

		const auto port = std::to_string(m_boundPort);

		// The match is exact and includes the port: on 8080, "localhost:8080" passes, while
		// "localhost" or another name resolving to this machine does not.
		return host == "127.0.0.1:" + port || host == "localhost:" + port || host == "[::1]:" + port;
	}

	bool
	HTTPServer::isAcceptedOrigin (std::string_view origin) const
	{
		const auto port = std::to_string(m_boundPort);

		if ( origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port || origin == "http://[::1]:" + port )
		{
			return true;
		}

		// A server on another address also accepts its own URL, spelled with the address exactly
		// as configured.
		return !m_loopbackOnly && origin == this->baseURL();
	}

	Authorization
	HTTPServer::checkAuthorization (std::string_view authorization) const
	{
		if ( m_options.bearerToken.empty() )
		{
			// start() allows an empty token on a loopback address alone, so this grants nothing to
			// other machines.
			return Authorization::Granted;
		}

		if ( authorization.empty() )
		{
			return Authorization::Missing;
		}

		const std::string expected = "Bearer " + m_options.bearerToken;
		/* Constant time: every byte of the expected value is compared, whatever differs first. */
		unsigned difference = authorization.size() == expected.size() ? 0U : 1U;

		for ( size_t index = 0; index < expected.size(); ++index )
		{
			// Missing bytes count as 0, so a short value is not read past its end. Bits are only
			// ever added to the difference: a wrong length, set as 1 above, cannot be cancelled by
			// matching bytes.
			const auto given = index < authorization.size() ? static_cast< unsigned char >(authorization[index]) : 0U;
			difference |= given ^ static_cast< unsigned char >(expected[index]);
		}

		return difference == 0 ? Authorization::Granted : Authorization::Wrong;
	}

	void
	HTTPServer::refuseUnauthorized (const std::shared_ptr< HTTPServerConnection > & connection, Authorization reason)
	{
		/* A client retrying in a loop must not flood the log; what it sent is never written. */
		if ( const auto count = m_unauthorizedReports.admit(std::chrono::steady_clock::now()); count > 0 )
		{
			const auto * what = reason == Authorization::Missing ? "without a bearer token" : "with a wrong bearer token";
			// The count includes the refusal reported now, so a lone one gets no suffix.
			const auto repeated = count > 1 ? " (" + std::to_string(count) + " refusals since the last report)" : std::string{};

			Logging::log(Severity::Warning, TracerTag, m_options.name + ": refused a request " + what + repeated + ".");
		}

		if ( m_onUnauthorized )
		{
			m_onUnauthorized(connection, reason);
		}
		else
		{
			connection->respondEmpty(401, "WWW-Authenticate: Bearer\r\n");
		}
	}

	void
	HTTPServer::removeConnection (const std::shared_ptr< HTTPServerConnection > & connection)
	{
		// Frees the stream slot; without effect for a connection that was not a stream.
		m_streamIds.erase(connection->id());

		// A second call for the same connection erases nothing, so the handler is told once.
		if ( m_connections.erase(connection) > 0 && m_onConnectionClosed )
		{
			m_onConnectionClosed(connection->id());
		}
	}
}
