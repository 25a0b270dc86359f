/*
 * Runs a TCP connection over a blocking descriptor that several threads may use at once. connect()
 * resolves the host, races the addresses with asio, then takes the winning descriptor out of asio;
 * afterwards plain socket calls do the work. Users of the descriptor hold a shared lock, while
 * publishing or closing it takes the exclusive one, so it cannot change under a running call. The
 * last error has its own mutex. A client whose locks were moved away has a null lock pointer,
 * which the methods test before locking.
 */
#include "TCPClient.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <vector>

#include "Base/Network/SocketHelpers.hpp"
#include "Base/Thread.hpp"

namespace Ovl::Net
{
	namespace
	{
		constexpr auto TracerTag{"TCPClient"};

		/* Switches a descriptor to blocking mode; the errno of the failed step otherwise. */
		int
		makeBlocking (int descriptor) noexcept
		{
			// The current flags are read first so that clearing O_NONBLOCK leaves the others as
			// they were.
			const int flags = ::fcntl(descriptor, F_GETFL);

			if ( flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0 )
			{
				return errno;
			}

			return 0;
		}

		/* The text and port of a socket address: dotted IPv4 or IPv6 without scope; false for another family. */
		bool
		describeAddress (const sockaddr_storage & storage, std::string & address, uint16_t & port)
		{
			std::array< char, INET6_ADDRSTRLEN > text{};

			if ( storage.ss_family == AF_INET )
			{
				const auto & ipv4 = reinterpret_cast< const sockaddr_in & >(storage);

				if ( ::inet_ntop(AF_INET, &ipv4.sin_addr, text.data(), text.size()) == nullptr )
				{
					return false;
				}

				address = text.data();
				// Ports travel in network byte order: without the conversion port 80 would read as
				// 20480 on a little-endian machine.
				port = ntohs(ipv4.sin_port);

				return true;
			}

			if ( storage.ss_family == AF_INET6 )
			{
				const auto & ipv6 = reinterpret_cast< const sockaddr_in6 & >(storage);

				if ( ::inet_ntop(AF_INET6, &ipv6.sin6_addr, text.data(), text.size()) == nullptr )
				{
					return false;
				}

				address = text.data();
				port = ntohs(ipv6.sin6_port);

				return true;
			}

			return false;
		}

		// 1500 gives 1 second and 500000 microseconds. 0 gives a zero timeval, which the socket
		// time-out options take as "no time-out".
		timeval
		toTimeval (uint32_t milliseconds) noexcept
		{
			return {static_cast< time_t >(milliseconds / 1000), static_cast< suseconds_t >((milliseconds % 1000) * 1000)};
		}

		/* A connect budget of 0 leaves the bound to the system's own connect limit (about two minutes). */
		constexpr std::chrono::milliseconds UnboundedConnectBudget{std::chrono::hours{24}};
		constexpr std::chrono::milliseconds ConnectAttemptDelay{250};
	}

	TCPClient::TCPClient ()
		: m_locks{std::make_unique< Locks >()}
	{
	}

	// Takes ownership of an already connected descriptor. A value outside the range of a
	// descriptor leaves the client closed with no error recorded; a failed switch to blocking mode
	// records the error and closes the descriptor, so the caller must not use it afterwards in
	// either case.
	TCPClient::TCPClient (intptr_t nativeHandle)
		: m_locks{std::make_unique< Locks >()}
	{
		if ( nativeHandle < 0 || nativeHandle > INT_MAX )
		{
			return;
		}

		const auto descriptor = static_cast< int >(nativeHandle);

		if ( const auto error = makeBlocking(descriptor); error != 0 )
		{
			m_lastError = std::error_code{error, std::generic_category()};
			::close(descriptor);

			return;
		}

		m_descriptor = nativeHandle;
	}

	// Taking the locks leaves the source with a null pointer, the mark of a moved-from client. No
	// lock is held during the move, so neither object may be in use by another thread.
	TCPClient::TCPClient (TCPClient && other) noexcept
		: m_locks{std::move(other.m_locks)}, m_descriptor{other.m_descriptor}, m_lastError{other.m_lastError}
	{
		other.m_descriptor = -1;
		other.m_lastError = std::error_code{0, std::system_category()};
		other.m_peerClosed = false;
	}

	TCPClient &
	TCPClient::operator= (TCPClient && other) noexcept
	{
		if ( this == &other )
		{
			return *this;
		}

		// Must come before the locks are replaced: close() uses this client's own locks to wait
		// for calls still using the old descriptor.
		this->close();

		m_locks = std::move(other.m_locks);
		m_descriptor = other.m_descriptor;
		m_lastError = other.m_lastError;
		m_peerClosed = false;

		other.m_descriptor = -1;
		other.m_lastError = std::error_code{0, std::system_category()};
		other.m_peerClosed = false;

		return *this;
	}

	TCPClient::~TCPClient ()
	{
		this->close();
	}

	// The separate mutex lets send(), receive() and setKeepAlive() call this while they hold the
	// shared descriptor lock.
	void
	TCPClient::recordError (std::error_code error) noexcept
	{
		if ( m_locks == nullptr )
		{
			return;
		}

		const std::lock_guard< std::mutex > lock{m_locks->error};
		m_lastError = Base::Network::toStandardError(error);
	}

	void
	TCPClient::recordErrno (int value) noexcept
	{
		this->recordError(std::error_code{value, std::generic_category()});
	}

	std::error_code
	TCPClient::lastError () const
	{
		// Without locks there is no mutex to take, so the member is read directly.
		if ( m_locks == nullptr )
		{
			return m_lastError;
		}

		const std::lock_guard< std::mutex > lock{m_locks->error};

		return m_lastError;
	}

	bool
	TCPClient::connect (const std::string & host, uint16_t port, uint32_t timeoutMilliseconds)
	{
		if ( m_locks == nullptr )
		{
			// Other methods report failure on a moved-from client; connecting through one is
			// treated as a programming error and ends the process.
			Base::abortOnContractViolation(TracerTag, "connect() called on a moved-from client.");
		}

		m_peerClosed = false;
		this->close();

		asio::io_context context;
		asio::ip::tcp::resolver resolver{context};
		asio::ip::tcp::socket socket{context};
		std::error_code error;

		// This call blocks and takes no time-out; the budget computed below is applied to the
		// connection race only.
		const auto results = resolver.resolve(host, std::to_string(port), error);

		if ( error )
		{
			this->recordError(error);

			return false;
		}

		std::vector< asio::ip::tcp::endpoint > resolved;

		for ( const auto & entry : results )
		{
			resolved.push_back(entry.endpoint());
		}

		const auto ordered = Base::Network::interleaveAddressFamilies(resolved);
		const auto budget = timeoutMilliseconds == 0 ? UnboundedConnectBudget : std::chrono::milliseconds{timeoutMilliseconds};

		if ( const auto raceError = Base::Network::connectFirstReachable(context, ordered, socket, budget, ConnectAttemptDelay) )
		{
			this->recordError(raceError);

			return false;
		}

		// Detaches the descriptor from the asio socket, whose destructor would otherwise close it
		// at the end of this function. From here each failure path has to close it by hand.
		const auto descriptor = socket.release(error);

		if ( error || descriptor < 0 )
		{
			this->recordError(error ? error : std::make_error_code(std::errc::bad_file_descriptor));

			return false;
		}

		// send() counts on blocking mode to wait for buffer space; on a non-blocking descriptor a
		// full buffer would cut it short.
		if ( const auto modeError = makeBlocking(descriptor); modeError != 0 )
		{
			this->recordErrno(modeError);
			::close(descriptor);

			return false;
		}

		// Taken only to publish the result, so the slow lookup and connection race do not hold up
		// other threads, which see a closed client meanwhile.
		const std::unique_lock< std::shared_mutex > lock{m_locks->descriptor};
		m_descriptor = descriptor;

		return true;
	}

	bool
	TCPClient::isConnected () const noexcept
	{
		if ( m_locks == nullptr )
		{
			return false;
		}

		const std::shared_lock< std::shared_mutex > lock{m_locks->descriptor};

		// Tells whether a descriptor is held. It stays true after the peer has closed, until
		// close() is called here.
		return m_descriptor >= 0;
	}

	int
	TCPClient::send (const void * data, size_t size) noexcept
	{
		if ( size == 0 )
		{
			return 0;
		}

		if ( m_locks == nullptr || data == nullptr )
		{
			return -1;
		}

		// Shared, so sends and receives can overlap. Held for the whole loop, it stops close()
		// from releasing the descriptor number, which the system could then give to another file
		// while this call still uses it.
		const std::shared_lock< std::shared_mutex > lock{m_locks->descriptor};

		if ( m_descriptor < 0 )
		{
			return -1;
		}

		/* The count is returned as an int: never send more than it can tell. */
		const size_t total = std::min< size_t >(size, INT_MAX);
		const auto * bytes = static_cast< const char * >(data);
		size_t sent = 0;

		while ( sent < total )
		{
			// MSG_NOSIGNAL makes a broken connection return EPIPE instead of raising SIGPIPE,
			// which would end the process by default.
			const auto result = ::send(static_cast< int >(m_descriptor), bytes + sent, total - sent, MSG_NOSIGNAL);

			if ( result > 0 )
			{
				sent += static_cast< size_t >(result);

				continue;
			}

			if ( result == 0 )
			{
				break;
			}

			// Copied at once, because later calls may overwrite errno.
			const int error = errno;

			if ( error == EINTR )
			{
				continue;
			}

			/* A time-out after part of the data is a short send, not a failure. */
			if ( (error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT) && sent > 0 )
			{
				break;
			}

			// Reached on a hard error, or on a time-out before the first byte. If 6 of 10 bytes
			// went out before a hard error, the result is 6 and the error is recorded, so a short
			// count can also mean a failure.
			this->recordErrno(error);

			return sent > 0 ? static_cast< int >(sent) : -1;
		}

		return static_cast< int >(sent);
	}

	int
	TCPClient::receive (void * buffer, size_t capacity, uint32_t timeoutMilliseconds) noexcept
	{
		if ( capacity == 0 )
		{
			return 0;
		}

		if ( m_locks == nullptr || buffer == nullptr )
		{
			return -1;
		}

		const std::shared_lock< std::shared_mutex > lock{m_locks->descriptor};

		if ( m_descriptor < 0 )
		{
			return -1;
		}

		const auto descriptor = static_cast< int >(m_descriptor);

		/* The wait is the call's own, so concurrent receives never trample each other's time-out
		 * and the socket's receive time-out option stays what the host set. */
		const auto wait = timeoutMilliseconds == 0 ? std::chrono::milliseconds{-1} : std::chrono::milliseconds{timeoutMilliseconds};
		// A time-out of 0 is handed on as -1 here, whereas SerialPort::read() passes its 0
		// unchanged and polls.
		const auto ready = Base::Network::waitReadable(descriptor, wait);

		if ( ready == 0 )
		{
			return 0;
		}

		if ( ready < 0 )
		{
			this->recordErrno(errno);

			return -1;
		}

		const auto count = std::min< size_t >(capacity, INT_MAX);
		ssize_t received = -1;

		do
		{
			// The descriptor is blocking, and another thread may take the data between the wait
			// and this call. MSG_DONTWAIT then gives EAGAIN, reported below as 0, instead of
			// sleeping past the time-out.
			received = ::recv(descriptor, buffer, count, MSG_DONTWAIT);
		}
		while ( received < 0 && errno == EINTR );

		if ( received > 0 )
		{
			return static_cast< int >(received);
		}

		if ( received == 0 )
		{
			// 0 is also the result for a time-out and for zero capacity; this flag is what marks
			// the end of the stream.
			m_peerClosed = true;

			return 0;
		}

		if ( errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT )
		{
			return 0;
		}

		this->recordErrno(errno);

		return -1;
	}

	std::string
	TCPClient::receiveString (size_t maxBytes, uint32_t timeoutMilliseconds)
	{
		std::string text(maxBytes, '\0');
		const auto received = this->receive(text.data(), text.size(), timeoutMilliseconds);

		// Time-out, end of stream and failure all end as an empty string; trimming removes the
		// zero bytes the buffer was filled with.
		text.resize(received > 0 ? static_cast< size_t >(received) : 0);

		return text;
	}

	// Reads the remote address when peer is true and the local one otherwise. The two outputs are
	// written only on success, so the caller's values survive a failure.
	bool
	TCPClient::queryAddress (bool peer, std::string & address, uint16_t & port) const
	{
		if ( m_locks == nullptr )
		{
			return false;
		}

		const std::shared_lock< std::shared_mutex > lock{m_locks->descriptor};
		sockaddr_storage storage{};
		socklen_t length = sizeof(storage);

		if ( m_descriptor < 0 )
		{
			return false;
		}

		const auto descriptor = static_cast< int >(m_descriptor);
		auto * target = reinterpret_cast< sockaddr * >(&storage);

		if ( (peer ? ::getpeername(descriptor, target, &length) : ::getsockname(descriptor, target, &length)) != 0 )
		{
			return false;
		}

		return describeAddress(storage, address, port);
	}

	// The descriptor check and the system call happen under one shared lock, so the option cannot
	// land on a descriptor closed in between.
	bool
	TCPClient::setOption (int level, int name, const void * value, unsigned size) noexcept
	{
		if ( m_locks == nullptr )
		{
			return false;
		}

		const std::shared_lock< std::shared_mutex > lock{m_locks->descriptor};

		return m_descriptor >= 0 && ::setsockopt(static_cast< int >(m_descriptor), level, name, value, size) == 0;
	}

	bool
	TCPClient::setNoDelay (bool enable) noexcept
	{
		const int value = enable ? 1 : 0;

		return this->setOption(IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value));
	}

	bool
	TCPClient::setKeepAlive (bool enable, uint32_t idleSeconds) noexcept
	{
		if ( m_locks == nullptr )
		{
			return false;
		}

		// Held across both options so that they reach the same descriptor. setOption() must not be
		// called from here: it would lock the same shared mutex again in this thread, which is
		// undefined.
		const std::shared_lock< std::shared_mutex > lock{m_locks->descriptor};

		if ( m_descriptor < 0 )
		{
			return false;
		}

		const auto descriptor = static_cast< int >(m_descriptor);
		const int value = enable ? 1 : 0;

		if ( ::setsockopt(descriptor, SOL_SOCKET, SO_KEEPALIVE, &value, sizeof(value)) != 0 )
		{
			this->recordErrno(errno);

			return false;
		}

		if ( enable )
		{
			// The bounds turn 0 into 1 and 100000 into 32767.
			const int idle = static_cast< int >(std::clamp< uint32_t >(idleSeconds, 1, 32767));
			::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle));
		}

		return true;
	}

	// Has no effect on receive(), which waits by its own argument and then reads without blocking.
	bool
	TCPClient::setRecvTimeout (uint32_t milliseconds) noexcept
	{
		const auto value = toTimeval(milliseconds);

		return this->setOption(SOL_SOCKET, SO_RCVTIMEO, &value, sizeof(value));
	}

	bool
	TCPClient::setSendTimeout (uint32_t milliseconds) noexcept
	{
		// When this time-out expires, send() sees EAGAIN: it returns the bytes already sent, or -1
		// if there were none.
		const auto value = toTimeval(milliseconds);

		return this->setOption(SOL_SOCKET, SO_SNDTIMEO, &value, sizeof(value));
	}

	void
	TCPClient::close () noexcept
	{
		m_peerClosed = false;

		if ( m_locks == nullptr )
		{
			return;
		}

		{
			/* Wakes the sends and receives of other threads, which still hold the shared lock. */
			const std::shared_lock< std::shared_mutex > lock{m_locks->descriptor};

			// Already closed, or never connected: there is nothing to shut down.
			if ( m_descriptor < 0 )
			{
				return;
			}

			::shutdown(static_cast< int >(m_descriptor), SHUT_RDWR);
		}

		// Waits until the calls woken by the shutdown have released their shared locks. Taking
		// this lock first would hang behind a receive that waits without limit.
		const std::unique_lock< std::shared_mutex > lock{m_locks->descriptor};

		// Tested again because another thread may have closed the descriptor between the two
		// locks; a second close could hit an unrelated file that was given the same number.
		if ( m_descriptor >= 0 )
		{
			::close(static_cast< int >(m_descriptor));
			m_descriptor = -1;
		}

		/* A receive woken by the shutdown saw an end of stream that was ours, not the peer's. */
		m_peerClosed = false;
	}
}
