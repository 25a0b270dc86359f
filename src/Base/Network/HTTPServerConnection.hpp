#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ASIO.hpp"
#include "Base/IO.hpp"

namespace Ovl::Base::Network
{
	class HTTPServer;

	/** @brief One request as the embedded server read it. */
	struct HTTPServerRequest
	{
		/** @brief The first word of the request line, as sent. */
		std::string method;
		/** @brief The request target, as sent (not decoded). */
		std::string target;
		/** @brief "HTTP/1.1" or "HTTP/1.0". */
		std::string version;
		/** @brief Header values by lower-case name, trimmed; the first of repeated headers. */
		std::map< std::string, std::string > headers;
		std::string body;

		/** @brief The value stored under exactly that (lower-case) name, or an empty string. */
		[[nodiscard]]
		std::string header (const std::string & name) const;

		/** @brief The target up to the first "?". */
		[[nodiscard]]
		std::string path () const;
	};

	/** @brief A single byte range of a resource. */
	struct ByteRange
	{
		uint64_t offset{0};
		uint64_t length{0};

		friend bool operator== (const ByteRange &, const ByteRange &) = default;
	};

	/** @brief Where a connection is in its request cycle. */
	enum class RequestPhase : uint8_t
	{
		/** @brief Between answers (or since it was accepted): no byte of the next request has come. */
		WaitingForHead = 0,
		/** @brief The first bytes of a head have come, not its end. */
		ReadingHead = 1,
		/** @brief The head is complete, not the body it announced. */
		ReadingBody = 2,
		/** @brief The request is complete: with the handler, or its answer leaving. */
		Answering = 3
	};

	/** @brief What a connection has done so far, as the server weighs it when a newcomer needs a slot. */
	struct ConnectionProgress
	{
		RequestPhase phase{RequestPhase::WaitingForHead};
		/** @brief Requests handed to the handler so far. */
		uint64_t completedRequests{0};
		/** @brief Bytes of the current request received so far (while reading it). */
		uint64_t requestBytes{0};
		/** @brief Since the first byte of the current request while reading it; since the last answer (or the accept) while waiting. */
		std::chrono::microseconds elapsed{0};
		bool streaming{false};
	};

	/** @brief The reason phrase of a status the server sends; "Error" for any other. */
	[[nodiscard]]
	const char * reasonPhrase (int status) noexcept;

	/**
	 * @brief Reads a Range header ("bytes=F-L", "bytes=F-", "bytes=-N") against a resource size.
	 * @param rangeText The header's value, as "bytes=0-99".
	 * @param unsatisfiable Set when the range is well formed but cannot be served (answer 416).
	 * @return The range, or nothing: the whole resource is served unless the flag is set.
	 */
	[[nodiscard]]
	std::optional< ByteRange > parseByteRange (std::string_view rangeText, uint64_t size, bool & unsatisfiable) noexcept;

	/**
	 * @brief One accepted connection of the embedded HTTP/1.1 server: reads requests under limits and
	 * time-outs, checks them through the server, hands them to the request handler and writes the answers.
	 * @note Every operation must run on the server's network thread; other threads answer through
	 * HTTPServer::post(). Extra header lines are whole lines, each ending in CR LF. Users release their
	 * pointers to connections before the server is destroyed.
	 */
	class HTTPServerConnection final : public std::enable_shared_from_this< HTTPServerConnection >
	{
		public:

			/** @brief What the single timer guards. */
			enum class TimerRole : uint8_t
			{
				Request = 0,
				Idle = 1,
				Heartbeat = 2,
				Write = 3,
				Head = 4,
				Body = 5
			};

			/** @brief Made by the server for an accepted socket. */
			HTTPServerConnection (HTTPServer & server, asio::ip::tcp::socket socket, uint64_t id);

			HTTPServerConnection (const HTTPServerConnection & copy) = delete;
			HTTPServerConnection (HTTPServerConnection && other) = delete;
			HTTPServerConnection & operator= (const HTTPServerConnection & copy) = delete;
			HTTPServerConnection & operator= (HTTPServerConnection && other) = delete;

			~HTTPServerConnection ();

			/** @brief Starts the request cycle. */
			void start ();

			/** @brief Waits for the next header section. */
			void readRequest ();

			/** @brief Answers with a body (none is sent for HEAD; Content-Length still gives its size). */
			void respond (int status, std::string_view contentType, std::string_view body, std::string_view extraHeaders = {});

			/**
			 * @brief respond() with a body it takes over: the body is sent as it is, after the head and in the same write,
			 * never copied (answers of a megabyte).
			 */
			void respondWithBody (int status, std::string_view contentType, std::string body, std::string_view extraHeaders = {});

			/** @brief Answers without a body. */
			void respondEmpty (int status, std::string_view extraHeaders = {});

			/** @brief Answers with a file, honouring HEAD and a single byte range; 404 when it is not a readable regular file. */
			void respondFile (const std::filesystem::path & path, std::string_view contentType, std::string_view extraHeaders = {});

			/**
			 * @brief Answers with a file already open for reading (taken over and closed by the connection), as the path form
			 * does: nothing that happens to a path afterwards changes what is sent. 404 when it is not a regular file.
			 */
			void respondFile (IO::FileDescriptor file, std::string_view contentType, std::string_view extraHeaders = {});

			/**
			 * @brief Opens an event stream; the heartbeat text is sent every interval (none when empty or 0).
			 * @return false when the server's stream bound is reached: the request is then answered 503 and the connection closed.
			 */
			bool startStream (std::string_view contentType, std::string_view extraHeaders, std::string heartbeat, uint32_t heartbeatSeconds);

			/** @brief Queues complete event text on an open stream; dropped unless streaming and open. */
			void sendStream (std::string text);

			/** @brief Queues raw bytes; dropped once closed. */
			void write (std::string text);

			/** @brief Sends the text at once (blocking, bounded by the request time-out), then closes. */
			void writeNowAndClose (std::string_view text);

			/** @brief Closes the socket at once and leaves the server's set (once). */
			void close ();

			/** @brief Hands the socket to the server's graceful closer and leaves the server's set (once). */
			void closeGracefully ();

			[[nodiscard]]
			const HTTPServerRequest & request () const noexcept { return m_request; }

			[[nodiscard]]
			uint64_t id () const noexcept { return m_id; }

			[[nodiscard]]
			bool isStreaming () const noexcept { return m_streaming; }

			[[nodiscard]]
			bool isClosed () const noexcept { return m_closed; }

			/** @brief Where the connection is in its request cycle. */
			[[nodiscard]]
			RequestPhase phase () const noexcept { return m_phase; }

			/** @brief What the connection has done so far, measured at the moment given. */
			[[nodiscard]]
			ConnectionProgress progress (std::chrono::steady_clock::time_point now) const noexcept;

			/** @brief The number of requests handed to the handler so far. */
			[[nodiscard]]
			uint64_t completedRequests () const noexcept { return m_completedRequests; }

		private:

			/** @brief The rest of a file body: an open descriptor, where to read next and how much is left. */
			struct FileBody
			{
				FileBody (int openDescriptor, uint64_t readOffset, uint64_t remainingBytes) noexcept
					: descriptor{openDescriptor}, offset{readOffset}, remaining{remainingBytes}
				{
				}

				FileBody (const FileBody & copy) = delete;
				FileBody (FileBody && other) = delete;
				FileBody & operator= (const FileBody & copy) = delete;
				FileBody & operator= (FileBody && other) = delete;

				~FileBody ();

				int descriptor;
				uint64_t offset;
				uint64_t remaining;
			};

			/**
			 * @brief Takes into the input what the socket already holds, without waiting.
			 * @return true when bytes were taken; false when none were there, or the peer left (the connection is then closed).
			 */
			bool takeArrivedBytes ();

			/** @brief Reads the head once its first byte is there, under the head deadline. */
			void readHead ();

			void onHeaderSection (const std::error_code & error, size_t bytes);

			/** @brief Parses the request line and the header lines of a section; false when malformed. */
			bool parseHeaderSection (const std::string & section);

			void readBody (uint64_t length);

			void handleRequest ();

			[[nodiscard]]
			std::string statusLine (int status) const;

			[[nodiscard]]
			const char * connectionHeader () const noexcept;

			/** @brief The head of respond() up to the blank line that ends it. */
			[[nodiscard]]
			std::string responseHead (int status, std::string_view contentType, size_t bodyLength, std::string_view extraHeaders) const;

			/** @brief Queues the answer (its head, then its body when there is one) and starts writing it. */
			void finishWith (std::string response, std::string body = {});

			/** @brief Sends what is queued (strings, then a file body), waiting for the socket only when it is full; ends the answer's cycle when all has left. */
			void writeNext ();

			/** @brief How far one call of sendQueuedStrings() got. */
			enum class SendProgress : uint8_t
			{
				/** @brief Every string that may leave now has left. */
				Done,
				/** @brief A turn's worth has left; the rest goes on a later turn of the event loop. */
				Turn,
				/** @brief The socket is full. */
				Full,
				/** @brief The peer is gone or the socket failed. */
				Failed
			};

			/** @brief Sends the queued strings (those before a pending file body only) straight from the queue, in gathered non-blocking calls. */
			SendProgress sendQueuedStrings ();

			/** @brief Drops from the queue's front what the socket took. */
			void dropSentBytes (size_t sent);

			/** @brief Sends the file body straight from the file to the socket, waiting whenever the socket is full. */
			void sendFileBody ();

			/** @brief Goes on with writeNext() on the next turn of the event loop. */
			void continueNextTurn ();

			/** @brief Waits, under the write bound, until the socket takes more, then goes on with writeNext(). */
			void waitForRoom ();

			void armTimer (std::chrono::milliseconds delay, TimerRole role);

			void watchForClose ();

			HTTPServer & m_server;
			asio::ip::tcp::socket m_socket;
			asio::steady_timer m_timer;
			asio::streambuf m_input;
			std::array< char, 512 > m_scratch{};
			HTTPServerRequest m_request;
			std::deque< std::string > m_writeQueue;
			std::optional< FileBody > m_fileBody;
			std::string m_heartbeat;
			/* Since the last answer (or the accept), then since the first byte of the request. */
			std::chrono::steady_clock::time_point m_phaseSince;
			/* Bytes of the current request already taken out of the input (its head, once parsed). */
			uint64_t m_requestBytesTaken{0};
			size_t m_stringsBeforeFile{0};
			/* Bytes of the queue's front string already sent. */
			size_t m_frontSentBytes{0};
			uint64_t m_id;
			uint64_t m_completedRequests{0};
			uint32_t m_heartbeatSeconds{0};
			TimerRole m_timerRole{TimerRole::Idle};
			bool m_keepAlive{true};
			bool m_writing{false};
			bool m_closeAfterWrite{false};
			bool m_readAfterWrite{false};
			RequestPhase m_phase{RequestPhase::WaitingForHead};
			bool m_streaming{false};
			bool m_closed{false};
	};
}
