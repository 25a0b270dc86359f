#pragma once

#include <atomic>
#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "DownloadOutcome.hpp"
#include "HTTPRequest.hpp"
#include "HTTPResponse.hpp"
#include "HTTPResponseParser.hpp"
#include "TLSConnection.hpp"
#include "URI.hpp"

namespace Ovl::Base::Network
{
	/** @brief What a request or a download reports besides its result. */
	struct DownloadReport
	{
		DownloadOutcome outcome{DownloadOutcome::Success};
		/** @brief The response's Content-Type value; empty without a response or without the field. */
		std::string contentType;
		/** @brief 0 without a response. */
		uint16_t httpStatus{0};
	};

	/** @brief The settings of a client, fixed at construction. */
	struct HTTPSClientOptions
	{
		/** @brief Handed unchanged to every connection. */
		TLSConnectionOptions tls;
		/** @brief The time budget of one request or download, all redirect hops together. */
		uint64_t totalTimeoutMs{120000};
		/** @brief Handed to the parser of every hop; a body limit left at all ones is replaced by the sink's limit below. */
		HTTPResponseParser::Limits responseLimits;
		/** @brief Also bounds a download's body outside 2xx (kept in memory, never written to the file). */
		uint64_t maxMemoryBodyBytes{64ULL * 1024 * 1024};
		uint64_t maxFileBodyBytes{4ULL * 1024 * 1024 * 1024};
		std::string userAgent{"OvalisBase/1.0"};
		/** @brief An explicit proxy ("host:port" or a URI) for every TLS target; empty: none unless the environment names one. */
		std::string proxy;
		uint8_t maxRedirects{5};
		/** @brief Reuse idle connections; false sends "Connection: close" and never pools. */
		bool keepAlive{true};
		/** @brief Also accept http URIs, spoken without TLS and only to private addresses. */
		bool allowPrivateCleartext{false};
		/** @brief Consult "no_proxy"/"NO_PROXY" and "https_proxy"/"HTTPS_PROXY" when the proxy option is empty. */
		bool useEnvironmentProxy{true};
		/**
		 * @brief Called once, before the client's first TLS connection, to fill the context's trust (so that a program
		 * which never connects never parses a certificate bundle); false makes every TLS exchange fail with TLSFailure.
		 * May be empty: the context is then used as it is.
		 */
		std::function< bool () > prepareTrust;
	};

	/** @brief The caller's part of one exchange. */
	struct HTTPRequestOptions
	{
		/** @brief Header lines sent in this order; duplicates allowed. Framing headers are refused. */
		std::vector< std::pair< std::string, std::string > > headers;
		/** @brief The request body; empty means none. */
		std::string body;
		/** @brief Sent as Content-Type only with a non-empty body. */
		std::string contentType;
		/**
		 * @brief When it reads true the exchange stops with Cancelled: looked at before each received block and, while
		 * the client waits on the peer, every TLSConnection::CancelFlagPollInterval. May be null.
		 */
		const std::atomic< bool > * cancelFlag{nullptr};
		/**
		 * @brief When not empty, a download's destination must lie beneath this directory and is opened there in one
		 * step (IO::openOutputFileBeneath()): a symbolic link in the destination's place does not redirect the write.
		 */
		std::filesystem::path destinationRoot;
		/**
		 * @brief Once stopped (from any thread), the exchange ends at once with Cancelled: the socket of its connection
		 * is closed, so that a wait on a silent peer (connection, handshake, reading) returns. May be empty.
		 */
		std::stop_token stopToken;
	};

	/**
	 * @brief HTTP/1.1 exchanges over verified TLS: requests answered in memory and GET downloads streamed into files.
	 * @note Follows redirects within a total time budget, refuses https to http downgrades, goes through a CONNECT
	 * proxy from the options or the environment, and reuses idle connections per origin and proxy. request() and
	 * download() may run on any number of threads at once; the TLS context must outlive the client. Failures are
	 * logged under "Network::HTTPSClient" and reported as a DownloadOutcome.
	 */
	class HTTPSClient final
	{
		public:

			enum class BodySink : uint8_t
			{
				Memory = 0,
				File = 1
			};

			/** @brief The identity of a reusable connection. */
			struct ConnectionKey
			{
				std::string host;
				std::string proxyHost;
				uint16_t port{0};
				uint16_t proxyPort{0};
				bool cleartext{false};

				auto operator<=> (const ConnectionKey &) const = default;
			};

			struct IdleConnection
			{
				std::unique_ptr< TLSConnection > connection;
				std::chrono::steady_clock::time_point idleSince;
			};

			/** @brief Bytes received so far, and the announced total when the response states one. */
			using ProgressFunction = std::function< void (uint64_t, std::optional< uint64_t >) >;

			/** @brief A pooled connection idle for longer than this is discarded. */
			static constexpr std::chrono::seconds MaxIdleTime{30};
			/** @brief Idle connections kept per key. */
			static constexpr size_t MaxIdleConnectionsPerKey{4};

			HTTPSClient (asio::ssl::context & context, HTTPSClientOptions options);

			HTTPSClient (const HTTPSClient & copy) = delete;
			HTTPSClient (HTTPSClient && other) = delete;
			HTTPSClient & operator= (const HTTPSClient & copy) = delete;
			HTTPSClient & operator= (HTTPSClient && other) = delete;

			~HTTPSClient () = default;

			/**
			 * @brief One exchange whose final response (any status) is returned with its body.
			 * @return no value on failure; the report then holds the failure outcome. Any thread.
			 */
			[[nodiscard]]
			std::optional< std::pair< HTTPResponse, std::string > > request (HTTPRequest::Method method, const URI & uri, HTTPRequestOptions options, DownloadReport * report = nullptr) const;

			/**
			 * @brief A GET whose 2xx body is streamed into the destination file.
			 * @return true only for a 2xx response completely written; on any failure the file is removed. Any thread.
			 */
			bool download (const URI & uri, const std::filesystem::path & destination, HTTPRequestOptions options, const ProgressFunction & progress, DownloadReport * report = nullptr) const;

			/** @brief download() with empty request options. */
			bool download (const URI & uri, const std::filesystem::path & destination, const ProgressFunction & progress, DownloadReport * report = nullptr) const;

			/** @brief True when a caller header may be sent: a valid name that is not a framing header, and a valid value. */
			[[nodiscard]]
			static bool isRequestHeaderAcceptable (const std::string & name, const std::string & value);

			/** @brief The number of idle connections now pooled (all keys). Any thread. */
			[[nodiscard]]
			size_t idleConnectionCount () const;

			[[nodiscard]]
			const HTTPSClientOptions & options () const noexcept { return m_options; }

		private:

			using Response = std::pair< HTTPResponse, std::string >;

			std::optional< Response > run (HTTPRequest::Method method, const URI & uri, BodySink sink, const std::filesystem::path & destination, HTTPRequestOptions & options, const ProgressFunction & progress, DownloadOutcome & outcome) const;

			std::optional< Response > performHop (HTTPRequest::Method method, const URI & uri, BodySink sink, const std::filesystem::path & destination, const HTTPRequestOptions & options, std::chrono::steady_clock::time_point deadline, DownloadOutcome & outcome, const ProgressFunction & progress) const;

			/* The steps of performHop(). */

			/** @brief The request head and body as sent: request line, the client's headers, the caller's, the framing. */
			[[nodiscard]]
			std::string requestText (const char * methodName, HTTPRequest::Method method, const URI & uri, const ConnectionKey & key, const HTTPRequestOptions & options) const;

			/**
			 * @brief A new connection to the key's host (directly, through its proxy, or in cleartext), cancelled by the
			 * options' stop token and flag; null with the outcome set on failure.
			 */
			std::unique_ptr< TLSConnection > openConnection (const ConnectionKey & key, const HTTPRequestOptions & options, std::chrono::steady_clock::time_point deadline, DownloadOutcome & outcome) const;

			/**
			 * @brief Sends the request on a pooled connection (idempotent methods) or a new one, and reads the first block;
			 * a stale pooled connection is replaced once. False with the outcome set on failure.
			 */
			bool sendRequest (const ConnectionKey & key, HTTPRequest::Method method, const std::string & requestBytes, const HTTPRequestOptions & options, std::chrono::steady_clock::time_point deadline,
				std::unique_ptr< TLSConnection > & connection, std::span< char > block, std::optional< size_t > & firstRead, DownloadOutcome & outcome) const;

			/** @brief Whether the caller cancelled the exchange (its stop token or its flag). */
			[[nodiscard]]
			static bool isCancelled (const HTTPRequestOptions & options) noexcept;

			/**
			 * @brief Reads the response into the parser, a 2xx body into the file when the sink is one, reporting progress.
			 * @return The failure's outcome; nothing when the response is complete (completedOnData: ended by data, not by a close).
			 */
			std::optional< DownloadOutcome > readResponse (TLSConnection & connection, HTTPResponseParser & parser, std::span< char > block, std::optional< size_t > firstRead, BodySink sink, std::ofstream & file,
				const std::filesystem::path & destination, const HTTPRequestOptions & options, std::chrono::steady_clock::time_point deadline, const ProgressFunction & progress, bool & completedOnData) const;

			[[nodiscard]]
			static std::optional< URI > resolveRedirect (const URI & base, const std::string & location);

			bool resolveProxy (const std::string & host, std::string & proxyHost, uint16_t & proxyPort) const;

			std::unique_ptr< TLSConnection > takeIdleConnection (const ConnectionKey & key) const;

			void keepIdleConnection (const ConnectionKey & key, std::unique_ptr< TLSConnection > connection) const;

			/** @brief Prepares the context's trust on the first call (any thread); false when it could not. */
			bool trustReady () const;

			asio::ssl::context & m_context;
			/* The result of m_options.prepareTrust, called once before the first TLS connection. */
			mutable std::once_flag m_trustPrepared;
			mutable bool m_trustReady{true};
			HTTPSClientOptions m_options;
			mutable std::mutex m_poolMutex;
			mutable std::map< ConnectionKey, std::list< IdleConnection > > m_pool;
	};
}
