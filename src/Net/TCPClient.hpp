#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>

namespace Ovl::Net
{
	/**
	 * @brief One blocking TCP connection for hosts, with time-outs on connect and receive.
	 * @note Thread-safe: one thread may block in receive() while others send, query or close();
	 * close() wakes every blocked call at once. Failures are reported by the results and kept in
	 * lastError(); nothing is traced. Movable, not copyable; a moved-from client only answers
	 * "not connected" (connect() on it is a contract violation).
	 */
	class TCPClient final
	{
		public:

			/** @brief A client that is not connected. */
			TCPClient ();

			/**
			 * @brief Adopts an already connected socket (as TCPServer::accept() gives it), switched to blocking mode.
			 * @note -1 gives a client that is not connected; when the mode cannot be set the descriptor is closed
			 * and the error kept in lastError().
			 */
			explicit TCPClient (intptr_t nativeHandle);

			TCPClient (const TCPClient & copy) = delete;
			TCPClient & operator= (const TCPClient & copy) = delete;

			/** @brief Takes the connection and the last error; the source is left without one and without its lock. */
			TCPClient (TCPClient && other) noexcept;

			/** @brief Closes this client, then takes the other's connection as the move constructor does. */
			TCPClient & operator= (TCPClient && other) noexcept;

			/** @brief Closes the connection. */
			~TCPClient ();

			/**
			 * @brief Resolves the host and connects to the first reachable address (families interleaved, an attempt every 250 ms).
			 * @param timeoutMilliseconds The whole budget; 0 leaves the bound to the system's own connect limit.
			 * @return false with lastError() set (resolver error, ETIMEDOUT, the last refusal...); any current connection is closed first.
			 */
			bool connect (const std::string & host, uint16_t port, uint32_t timeoutMilliseconds);

			/** @brief True while a connection is held (also after the peer closed, until close()). */
			[[nodiscard]]
			bool isConnected () const noexcept;

			/**
			 * @brief Sends every byte unless the peer, a failure or the send time-out stops it first.
			 * @return The bytes sent; -1 when nothing could be sent (lastError() set) or when not connected; 0 for size 0.
			 * A time-out after part of the data returns that part and leaves lastError() alone.
			 */
			int send (const void * data, size_t size) noexcept;

			/** @brief Sends the bytes of the string (see the other form). */
			int send (const std::string & data) noexcept { return this->send(data.data(), data.size()); }

			/**
			 * @brief Receives what has arrived, up to the capacity, waiting at most the time-out (0: no limit).
			 * @return The bytes received; 0 on time-out, on the peer's orderly close (peerClosed() then true) or for
			 * capacity 0; -1 on failure (lastError() set) or when not connected.
			 */
			int receive (void * buffer, size_t capacity, uint32_t timeoutMilliseconds) noexcept;

			/** @brief At most maxBytes received as a string; empty on time-out, close or failure. */
			[[nodiscard]]
			std::string receiveString (size_t maxBytes, uint32_t timeoutMilliseconds);

			/** @brief This side's address (no scope suffix) and port; false (outputs untouched) when not connected. */
			bool getLocalAddress (std::string & address, uint16_t & port) const { return this->queryAddress(false, address, port); }

			/** @brief The peer's address (no scope suffix) and port; false (outputs untouched) when not connected. */
			bool getRemoteAddress (std::string & address, uint16_t & port) const { return this->queryAddress(true, address, port); }

			/** @brief Turns Nagle's algorithm off (true) or on; false when not connected or refused. */
			bool setNoDelay (bool enable) noexcept;

			/** @brief Keep-alive probes, the first after idleSeconds of silence; false (lastError() set) when refused. */
			bool setKeepAlive (bool enable, uint32_t idleSeconds) noexcept;

			/** @brief The receive time-out of the socket (used by no call of this class that has its own time-out). */
			bool setRecvTimeout (uint32_t milliseconds) noexcept;

			/** @brief The send time-out of the socket, which bounds every send(). */
			bool setSendTimeout (uint32_t milliseconds) noexcept;

			/** @brief Shuts the connection down (waking blocked calls of other threads), then closes it. Never fails. */
			void close () noexcept;

			/** @brief The last recorded failure (value 0 of the system category when none). */
			[[nodiscard]]
			std::error_code lastError () const;

			/** @brief A receive saw the peer's orderly close; cleared by close() and connect(). */
			[[nodiscard]]
			bool peerClosed () const noexcept { return m_peerClosed.load(std::memory_order_relaxed); }

		private:

			/* The locks live apart from the client so that a move leaves them where blocked calls see them. */
			struct Locks
			{
				/* Shared by every operation on the descriptor; exclusive to store or close it. */
				mutable std::shared_mutex descriptor;
				/* Guards the last error, which concurrent sends and receives both record. */
				mutable std::mutex error;
			};

			void recordError (std::error_code error) noexcept;

			void recordErrno (int value) noexcept;

			bool setOption (int level, int name, const void * value, unsigned size) noexcept;

			/* The socket's own address, or its peer's. */
			bool queryAddress (bool peer, std::string & address, uint16_t & port) const;

			std::unique_ptr< Locks > m_locks;
			intptr_t m_descriptor{-1};
			std::error_code m_lastError{0, std::system_category()};
			std::atomic< bool > m_peerClosed{false};
	};
}
