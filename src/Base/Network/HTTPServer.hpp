#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ASIO.hpp"
#include "Base/ReportLimiter.hpp"
#include "Base/Thread.hpp"
#include "GracefulCloser.hpp"
#include "HTTPServerConnection.hpp"

namespace Ovl::Base::Network
{
	/** @brief How an embedded HTTP server listens and what it allows. */
	struct HTTPServerOptions
	{
		static constexpr uint32_t DefaultBodyTimeoutMilliseconds{5000};
		/** @brief 16 KiB/s: slower than any working link, far faster than a client that holds its slot a byte at a time. */
		static constexpr uint32_t DefaultMinimumBytesPerSecond{16384};

		/** @brief Numeric IPv4 or IPv6 address to bind. A non-loopback address requires a bearer token. */
		std::string address{"127.0.0.1"};
		/** @brief The token every request must present as "Bearer <token>"; empty means none. */
		std::string bearerToken;
		/** @brief Prefix of the server's log messages. */
		std::string name{"HTTP server"};
		uint64_t maxHeaderBytes{16384};
		uint64_t maxBodyBytes{1048576};
		/** @brief Request connections open at once (event streams not counted); when full, the one that goes first by
		 * rankForEviction() is closed for a newcomer, and only when every one keeps its slot is the newcomer refused with 503. */
		uint64_t maxConnections{16};
		/** @brief Event streams open at once; one more is refused with 503. */
		uint64_t maxStreams{64};
		uint32_t requestTimeoutSeconds{30};
		uint32_t idleTimeoutSeconds{120};
		/** @brief The whole request head must arrive within this time once its first byte has come. */
		uint32_t headTimeoutMilliseconds{5000};
		/** @brief A body that did not come with its head must arrive within this time, plus its length at the minimum rate. */
		uint32_t bodyTimeoutMilliseconds{DefaultBodyTimeoutMilliseconds};
		/** @brief The slowest a request may arrive; a request that falls behind it may lose its slot to a newcomer. 0: no minimum. */
		uint32_t minimumBytesPerSecond{DefaultMinimumBytesPerSecond};
		/** @brief A write that makes no complete progress within this time closes the connection. */
		uint32_t writeTimeoutMilliseconds{10000};
		/** @brief Pause before accepting again after the process ran out of descriptors. */
		uint32_t acceptRetryMilliseconds{100};
		/** @brief A connection just answered keeps its slot this long for its next request (a kept-alive client is about
		 * to send). A new connection has no such grace: it keeps its slot only while it sends at the minimum rate. */
		uint32_t evictionGraceMilliseconds{250};
		/** @brief 0 lets the system choose. */
		uint16_t port{0};
	};

	/** @brief What the bearer-token check found in a request. */
	enum class Authorization : uint8_t
	{
		/** @brief The token matches, or the server asks for none. */
		Granted = 0,
		/** @brief No Authorization header, or an empty one. */
		Missing = 1,
		/** @brief An Authorization header that is not "Bearer <the token>". */
		Wrong = 2
	};

	/** @brief Why a request connection may give its slot to a newcomer, the most readily first. */
	enum class EvictionReason : uint8_t
	{
		/** @brief Behind the minimum rate: silent since it was accepted, or sending its request slower. */
		Behind = 0,
		/** @brief Was answered, and has waited longer than the grace for its next request. */
		Idle = 1,
		/** @brief Keeps its slot: sending at the minimum rate, just answered, being answered, or an event stream. */
		Kept = 2
	};

	/** @brief How readily a request connection gives its slot to a newcomer. */
	struct EvictionRank
	{
		EvictionReason reason{EvictionReason::Kept};
		/** @brief Behind only: the bytes it owes the minimum rate since it was accepted or its request began (at least 1 when silent). */
		uint64_t debt{0};

		/** @brief True when this connection goes before the other: the lower reason, then the larger debt. */
		[[nodiscard]]
		bool
		goesBefore (const EvictionRank & other) const noexcept
		{
			return reason != other.reason ? reason < other.reason : debt > other.debt;
		}

		friend bool operator== (const EvictionRank &, const EvictionRank &) = default;
	};

	/**
	 * @brief The rank of a connection when a newcomer needs a slot. A connection that never sent a byte owes the minimum
	 * rate from its accept, a request in progress from its first byte: the one furthest behind goes first (an old silent
	 * connection or a trickled body long before a newcomer whose first bytes are on their way). Then clients idle past
	 * the grace since their last answer. Pure.
	 */
	[[nodiscard]]
	EvictionRank rankForEviction (const ConnectionProgress & progress, const HTTPServerOptions & options) noexcept;

	/**
	 * @brief The embedded HTTP/1.1 server: one network thread serves every connection; Host, Origin
	 * and the bearer token are checked before the owner's request handler sees a request.
	 * @note Owner's thread: construction, start(), stop(), destruction, baseURL(). Any thread: post().
	 * Network thread only: the handlers, forEachConnection(), the checks, removeConnection().
	 * Messages are logged under "HTTPServer".
	 */
	class HTTPServer final
	{
		public:

			using RequestHandler = std::function< void (const std::shared_ptr< HTTPServerConnection > &) >;
			using StreamClosingHandler = std::function< void (const std::shared_ptr< HTTPServerConnection > &) >;
			using ConnectionClosedHandler = std::function< void (uint64_t) >;
			/** @brief Answers a request refused for its bearer token (with 401); the refusal is already traced. */
			using UnauthorizedHandler = std::function< void (const std::shared_ptr< HTTPServerConnection > &, Authorization) >;

			/** @brief Refusals for the bearer token are traced at most once per this interval, with their count. */
			static constexpr std::chrono::milliseconds RefusalReportInterval{10000};

			explicit HTTPServer (HTTPServerOptions options);

			HTTPServer (const HTTPServer & copy) = delete;
			HTTPServer (HTTPServer && other) = delete;
			HTTPServer & operator= (const HTTPServer & copy) = delete;
			HTTPServer & operator= (HTTPServer && other) = delete;

			/** @brief Stops the server. */
			~HTTPServer ();

			/**
			 * @brief Binds, listens and starts the network thread.
			 * @param onUnauthorized Answers requests refused for their bearer token; empty: an empty 401.
			 * @return true when listening (also when already running: the handlers are then kept); false after a logged failure.
			 */
			bool start (RequestHandler onRequest, StreamClosingHandler onStreamClosing = {}, ConnectionClosedHandler onConnectionClosed = {},
				UnauthorizedHandler onUnauthorized = {});

			/** @brief Closes every connection and stops the network thread. Aborts when called on the network thread. */
			void stop ();

			/** @brief "http://host:port" while running (IPv6 hosts in brackets); empty otherwise. */
			[[nodiscard]]
			std::string baseURL () const;

			/** @brief Runs the callable on the network thread later; dropped when not running or empty. Any thread. */
			void post (std::function< void () > function);

			/** @brief Calls the callable for every open connection (a copy of the set). Network thread only. */
			void forEachConnection (const std::function< void (const std::shared_ptr< HTTPServerConnection > &) > & function);

			/** @brief On a loopback server, only "127.0.0.1:P", "localhost:P" or "[::1]:P"; any value otherwise. */
			[[nodiscard]]
			bool isAcceptedHost (std::string_view host) const;

			/** @brief A loopback origin with the bound port, or (non-loopback server) the server's own base URL. */
			[[nodiscard]]
			bool isAcceptedOrigin (std::string_view origin) const;

			/** @brief An Authorization header's value checked against "Bearer <token>" in constant time; everything passes without a token. */
			[[nodiscard]]
			Authorization checkAuthorization (std::string_view authorization) const;

			/** @brief checkAuthorization() granted. */
			[[nodiscard]]
			bool isAuthorized (std::string_view authorization) const { return this->checkAuthorization(authorization) == Authorization::Granted; }

			/** @brief Traces a refusal for the bearer token (rate-limited; the token is never written) and answers it. Network thread. */
			void refuseUnauthorized (const std::shared_ptr< HTTPServerConnection > & connection, Authorization reason);

			/** @brief Forgets a connection and reports its id to the owner when it was open. */
			void removeConnection (const std::shared_ptr< HTTPServerConnection > & connection);

			[[nodiscard]]
			const HTTPServerOptions & options () const noexcept { return m_options; }

			[[nodiscard]]
			bool isRunning () const noexcept { return m_running.load(); }

			/** @brief The port actually bound in the current run. */
			[[nodiscard]]
			uint16_t port () const noexcept { return m_boundPort; }

			/** @brief The request handler (for the connections). */
			[[nodiscard]]
			const RequestHandler & requestHandler () const noexcept { return m_onRequest; }

			/** @brief The closer that lingers finished sockets (network thread). */
			[[nodiscard]]
			GracefulCloser & closer () noexcept { return m_closer; }

			/** @brief The number of open connections, event streams included (network thread). */
			[[nodiscard]]
			size_t connectionCount () const noexcept { return m_connections.size(); }

			/**
			 * @brief Turns a connection into an event stream when fewer than maxStreams are open. Network thread.
			 * @return false when the stream bound is reached (the caller refuses it).
			 */
			[[nodiscard]]
			bool admitStream (const std::shared_ptr< HTTPServerConnection > & connection);

		private:

			void accept ();

			void onAccepted (const std::error_code & error, asio::ip::tcp::socket socket);

			/** @brief Out of descriptors: refuses one waiting client with the spare descriptor, then accepts again later. */
			void recoverFromDescriptorShortage (const std::error_code & error);

			/** @brief Closes the request connection that goes first by its rank (the oldest among equals); false when every one is kept. */
			bool evictWaitingConnection ();

			void closeEverything ();

			HTTPServerOptions m_options;
			RequestHandler m_onRequest;
			StreamClosingHandler m_onStreamClosing;
			ConnectionClosedHandler m_onConnectionClosed;
			UnauthorizedHandler m_onUnauthorized;
			asio::io_context m_context{1};
			std::optional< asio::executor_work_guard< asio::io_context::executor_type > > m_workGuard;
			std::unique_ptr< asio::ip::tcp::acceptor > m_acceptor;
			GracefulCloser m_closer{64, 1000, 65536};
			Thread m_thread;
			std::set< std::shared_ptr< HTTPServerConnection > > m_connections;
			std::set< uint64_t > m_streamIds;
			std::unique_ptr< asio::steady_timer > m_acceptRetryTimer;
			/* Held open so that one client can still be told "busy" while the process has no descriptor left. */
			int m_spareDescriptor{-1};
			uint64_t m_refusedWhileShort{0};
			/* Network thread. */
			ReportLimiter m_unauthorizedReports{RefusalReportInterval};
			bool m_descriptorsShort{false};
			uint64_t m_nextConnectionId{1};
			uint16_t m_boundPort{0};
			std::atomic< bool > m_running{false};
			bool m_loopbackOnly{true};
	};
}
