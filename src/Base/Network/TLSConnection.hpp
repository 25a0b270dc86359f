#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "ASIO.hpp"
#include <asio/ssl.hpp>

namespace Ovl::Base::Network
{
	/** @brief The time-outs of one outgoing connection. */
	struct TLSConnectionOptions
	{
		/** @brief Name resolution, and the connection race. */
		std::chrono::milliseconds connectTimeout{30000};
		/** @brief The TLS handshake. */
		std::chrono::milliseconds handshakeTimeout{30000};
		/** @brief Each read, and each read of a proxy's answer. */
		std::chrono::milliseconds readTimeout{30000};
		/** @brief Each write, the proxy request, and (capped at 200 ms) the close_notify exchange. */
		std::chrono::milliseconds writeTimeout{30000};
	};

	/** @brief True for loopback, link-local and private-range addresses (IPv4, IPv6, and IPv4 mapped in IPv6). */
	[[nodiscard]]
	bool isPrivateNetworkAddress (const asio::ip::address & address) noexcept;

	/**
	 * @brief One outgoing TCP connection, normally secured by verified TLS (1.2 or later), with blocking operations
	 * whose every wait is bounded by its time-out and by the deadline.
	 * @note Single-use: one successful connect operation, then writes and reads. Each operation runs the
	 * connection's own event loop on the calling thread; one thread at a time. Failures are traced at severity
	 * Error under "Network::TLSConnection". A time-out closes the socket, and so does a cancellation (setCancellation()):
	 * the wait in progress returns at once, and every later operation fails. The TLS context is shared and must outlive
	 * the connection.
	 */
	class TLSConnection final
	{
		public:

			/** @brief How often a wait looks at a cancel flag (a stop token ends it at once, without looking). */
			static constexpr std::chrono::milliseconds CancelFlagPollInterval{100};

			TLSConnection (asio::ssl::context & context, const TLSConnectionOptions & options);

			TLSConnection (const TLSConnection & copy) = delete;
			TLSConnection (TLSConnection && other) = delete;
			TLSConnection & operator= (const TLSConnection & copy) = delete;
			TLSConnection & operator= (TLSConnection && other) = delete;

			/** @brief Disconnects politely when possible. */
			~TLSConnection ();

			/** @brief Caps every later wait; the largest time point means no deadline. */
			void setDeadline (std::chrono::steady_clock::time_point deadline) noexcept { m_deadline = deadline; }

			/**
			 * @brief Cancels the connection once the token is stopped (at once, from any thread: the socket is closed from
			 * the waiting thread's event loop) or the flag reads true (looked at every CancelFlagPollInterval while a wait
			 * runs). Either may be empty; the flag must outlive the connection. A cancelled connection traces no failure.
			 * Call before an operation, on the thread that runs them.
			 */
			void setCancellation (const std::stop_token & token, const std::atomic< bool > * flag);

			/** @brief True once a cancellation ended the connection (its socket is closed). Any thread. */
			[[nodiscard]]
			bool wasCancelled () const noexcept;

			/** @brief True when the last connect reached the peer but the TLS handshake (or the certificate check) failed. */
			[[nodiscard]]
			bool handshakeFailed () const noexcept { return m_handshakeFailed; }

			/** @brief True between a successful connect and the first failure, end of stream or disconnect. */
			[[nodiscard]]
			bool isEstablished () const noexcept { return m_established; }

			/** @brief True for a connection that runs without TLS. */
			[[nodiscard]]
			bool isCleartext () const noexcept { return m_cleartext; }

			/** @brief TCP to the host (a name, an IPv4 or a bracketed or bare IPv6 literal), then TLS verified for that host. */
			bool connect (const std::string & host, uint16_t port);

			/** @brief TCP to the proxy, an HTTP CONNECT tunnel to host:port, then TLS verified for the host. */
			bool connectViaProxy (const std::string & proxyHost, uint16_t proxyPort, const std::string & host, uint16_t port);

			/** @brief Plain TCP without TLS; refused unless every address of the host is private. */
			bool connectCleartextPrivate (const std::string & host, uint16_t port);

			/** @brief Sends every byte; false (connection broken) on an error or a time-out. */
			bool write (const void * data, size_t size);

			/**
			 * @brief Receives what is available, up to the capacity.
			 * @return the count read; 0 at a clean end of stream; no value on an error, a time-out or a close without close_notify.
			 */
			std::optional< size_t > read (void * buffer, size_t capacity);

			/** @brief Tests, without blocking, that the peer is still there and has sent nothing; false breaks the connection. */
			bool isOpenAndIdle ();

			/** @brief Ends TLS politely (at most 200 ms) and closes the socket. */
			void disconnect ();

		private:

			/* Called by a stopped token, on the stopping thread: the waiting thread closes the socket. */
			struct CancelOnStop final
			{
				void operator() () const noexcept;

				TLSConnection * connection;
			};

			/** @brief Logs a failure, unless a cancellation caused it. */
			void log (const std::string & message) const;

			bool establishTcp (const std::string & host, uint16_t port, bool requirePrivate);

			bool tunnelThroughProxy (const std::string & host, uint16_t port);

			bool performHandshake (const std::string & host);

			void runWithTimeout (std::chrono::milliseconds limit);

			[[nodiscard]]
			std::chrono::milliseconds capped (std::chrono::milliseconds limit) const noexcept;

			asio::io_context m_context;
			asio::ssl::stream< asio::ip::tcp::socket > m_stream;
			TLSConnectionOptions m_options;
			std::chrono::steady_clock::time_point m_deadline{std::chrono::steady_clock::time_point::max()};
			const std::atomic< bool > * m_cancelFlag{nullptr};
			std::atomic< bool > m_cancelled{false};
			bool m_established{false};
			bool m_handshakeFailed{false};
			bool m_cleartext{false};
			/* Last: it goes first, so that no stop reaches a connection being destroyed. */
			std::optional< std::stop_callback< CancelOnStop > > m_stopCallback;
	};
}
