#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Base/Network/ASIO.hpp"
#include "Base/Network/GracefulCloser.hpp"
#include "Base/ReportLimiter.hpp"
#include "Base/Thread.hpp"

namespace Ovl::Console
{
	class Session;

	/** @brief Time limits and bounds of the remote console that a host (or a test) may change. */
	struct RemoteListenerLimits
	{
		/** @brief A client that sends nothing and waits for nothing this long is closed. */
		uint32_t idleTimeoutMilliseconds{600000};
		/** @brief A line must be complete this long after its first byte came. */
		uint32_t lineTimeoutMilliseconds{5000};
		/** @brief Pause before accepting again after the process ran out of descriptors. */
		uint32_t acceptRetryMilliseconds{100};
		/** @brief Each trace of single clients (connected, refused, evicted, speaking HTTP, a line too long or unfinished) is written
		 * at most once per interval, with its count. */
		uint32_t refusalTraceIntervalMilliseconds{10000};
		/** @brief Answer bytes that may wait for one client; beyond, the client is closed. */
		size_t maxQueuedAnswerBytes{size_t{64} << 20U};
	};

	/**
	 * @brief The remote console: a TCP listener whose clients send one console command per
	 * line and receive one JSON answer per line.
	 * @note A network thread of its own accepts clients, reads their lines and queues them;
	 * the main thread takes the lines (popCommand, popCommands), runs them and answers (respond).
	 * Construction and destruction on the main thread. Traces under the tag "RemoteListener".
	 */
	class RemoteListener final
	{
		public:

			static constexpr auto ClassId{"RemoteListener"};

			using Socket = asio::ip::tcp::socket;
			using Client = std::shared_ptr< Socket >;

			/** @brief Clients connected at once; one more takes the place of the first that never sent a command, else of the one
			 * idle the longest, else it is refused. */
			static constexpr size_t MaxClients{8};
			/** @brief Lines of one client waiting for the main thread. */
			static constexpr size_t MaxPendingPerClient{32};
			/** @brief Lines of all clients waiting for the main thread. */
			static constexpr size_t MaxPendingTotal{256};
			/** @brief Longest line, newline included. */
			static constexpr size_t MaxLineBytes{8192};
			/** @brief Largest piece of one synchronous write. */
			static constexpr size_t WriteChunkBytes{65536};
			/** @brief How long a write may wait for a client that does not read. */
			static constexpr int SendTimeoutMilliseconds{2000};
			static constexpr int ListenBacklog{128};

			/** @brief One received line and the client waiting for its answer (null: nobody waits). */
			struct PendingCommand
			{
				std::string line;
				Client client;
			};

			/**
			 * @brief Opens, binds and listens on a numeric IPv4 or IPv6 address, then starts the network thread.
			 * @note A text that is not a numeric address is replaced by "127.0.0.1" with a warning. Failures are
			 * traced and leave the listener not running. Port 0 lets the system choose (see port()).
			 */
			RemoteListener (std::string address, uint16_t port, RemoteListenerLimits limits = {});

			RemoteListener (const RemoteListener & copy) = delete;
			RemoteListener (RemoteListener && other) = delete;
			RemoteListener & operator= (const RemoteListener & copy) = delete;
			RemoteListener & operator= (RemoteListener && other) = delete;

			/** @brief Stops the network thread, closes every socket and drops the lines not yet taken. Main thread. */
			~RemoteListener ();

			/** @brief True while clients are accepted. Any thread. */
			[[nodiscard]]
			bool isRunning () const noexcept { return m_running.load(); }

			/** @brief The bind address (after the loopback fallback). */
			[[nodiscard]]
			const std::string & address () const noexcept { return m_address; }

			/** @brief The port listened on (the one the system chose when 0 was asked). */
			[[nodiscard]]
			uint16_t port () const noexcept { return m_port; }

			/** @brief Takes the oldest queued line; false when none. Main thread. */
			bool popCommand (PendingCommand & command);

			/**
			 * @brief Takes every line queued at this moment, oldest first; lines arriving meanwhile wait for the next call.
			 * @param held Tells the clients whose lines stay queued, in order and counted against the limits; empty: none. Main thread.
			 */
			std::deque< PendingCommand > popCommands (const std::function< bool (const Client &) > & held = {});

			/**
			 * @brief Hands the text and "\n" to the network thread for the client; nothing for a null or gone client.
			 * @note Never blocks: the network thread writes, each chunk bounded by the send time-out, and closes a client
			 * whose unsent answers pass maxQueuedAnswerBytes or whose write times out. Any thread.
			 */
			void respond (const Client & client, std::string_view text);

			/**
			 * @brief Sets what is called (on the network thread) each time a line is queued, so that a waiting main loop
			 * takes it at once. Empty: none. Any thread; the callable must be quick and must not call back into the listener.
			 */
			void setWakeUp (std::function< void () > wakeUp);

			[[nodiscard]]
			const RemoteListenerLimits & limits () const noexcept { return m_limits; }

			/** @brief Queues a line of a client, or disconnects the client when its share or the queue is full. Network thread. */
			void enqueueCommand (std::string line, const Client & client);

			/** @brief Forgets the client, writes the text as a last line (nothing when empty) and closes it gracefully. Network thread. */
			void disconnect (const Client & client, std::string_view text);

			/** @brief True while the client is connected. Any thread. */
			[[nodiscard]]
			bool isClient (const Client & client) const;

			/** @brief Forgets the client. Any thread. */
			void removeClient (const Client & client);

			/** @brief The number of lines waiting for the main thread. Any thread. */
			[[nodiscard]]
			size_t pendingCount ();

			/** @brief The number of connected clients. Any thread. */
			[[nodiscard]]
			size_t clientCount () const;

			/** @brief The number of the client's lines waiting for the main thread. Any thread. */
			[[nodiscard]]
			size_t pendingCountOf (const Client & client);

		private:

			friend class Session;

			/** @brief Arms one asynchronous accept. Network thread. */
			void accept ();

			void onAccepted (const std::error_code & error, const Client & socket);

			/** @brief Starts a session for an accepted client. Network thread. */
			void admit (const Client & socket);

			/** @brief Refuses a client with a last line; the traces are rate-limited. Network thread. */
			void refuse (const Client & socket);

			/**
			 * @brief Closes, for a newcomer, the client that never sent a line and came first, else the one idle the longest with
			 * nothing in flight; false when none of either. Network thread.
			 */
			bool evictIdleClient ();

			/** @brief Retries accepting after a while when the process ran out of descriptors. Network thread. */
			void retryAcceptLater (const std::error_code & error);

			/** @brief Drops the session of a client. Network thread. */
			void forgetSession (const Client & client);

			/** @brief Sends all of the text in chunks, each bounded by the send time-out; false on failure. */
			static bool sendAll (Socket & socket, std::string_view text) noexcept;

			std::string m_address;
			uint16_t m_port;
			RemoteListenerLimits m_limits;
			asio::io_context m_ioContext;
			std::optional< asio::executor_work_guard< asio::io_context::executor_type > > m_workGuard;
			Base::Network::GracefulCloser m_closer{64, 1000, 65536};
			asio::ip::tcp::acceptor m_acceptor{m_ioContext};
			mutable std::mutex m_clientsMutex;
			std::set< Client > m_clients;
			std::mutex m_writeMutex;
			std::mutex m_queueMutex;
			std::map< const Socket *, size_t > m_pendingPerClient;
			std::deque< PendingCommand > m_pending;
			/* Guarded by m_queueMutex. */
			std::function< void () > m_wakeUp;
			/* Network thread only. */
			std::map< const Socket *, std::shared_ptr< Session > > m_sessions;
			asio::steady_timer m_acceptRetryTimer{m_ioContext};
			/* Traces of single clients, each limited on its own (network thread only). */
			Base::ReportLimiter m_refusalReports{std::chrono::milliseconds{m_limits.refusalTraceIntervalMilliseconds}};
			Base::ReportLimiter m_connectionReports{std::chrono::milliseconds{m_limits.refusalTraceIntervalMilliseconds}};
			Base::ReportLimiter m_evictionReports{std::chrono::milliseconds{m_limits.refusalTraceIntervalMilliseconds}};
			Base::ReportLimiter m_httpClientReports{std::chrono::milliseconds{m_limits.refusalTraceIntervalMilliseconds}};
			Base::ReportLimiter m_unfinishedLineReports{std::chrono::milliseconds{m_limits.refusalTraceIntervalMilliseconds}};
			Base::ReportLimiter m_longLineReports{std::chrono::milliseconds{m_limits.refusalTraceIntervalMilliseconds}};
			uint64_t m_nextSessionOrder{0};
			bool m_descriptorsShort{false};
			std::atomic< bool > m_running{false};
			Base::Thread m_thread;
	};

	/**
	 * @brief One connected client of the remote console: sends the welcome line, then reads lines and queues them.
	 * @note Network thread only; kept alive by its pending read.
	 */
	class Session final : public std::enable_shared_from_this< Session >
	{
		public:

			Session (RemoteListener::Client socket, RemoteListener & listener, uint64_t order);

			/** @brief Sends the welcome line and starts reading. */
			void start ();

			/** @brief Reads the next line, unless the client has left. */
			void doRead ();

			/** @brief Queues an answer line; closes the client when too much waits already. */
			void send (std::string line);

			/** @brief Queues the answer of one of the client's lines (send()); a client that has ended its side is closed after its last answer. */
			void answer (std::string line);

			/** @brief True when nothing of the client is queued, being run or being sent. */
			[[nodiscard]]
			bool isIdle () const;

			/** @brief When the client last sent a line or received an answer. */
			[[nodiscard]]
			std::chrono::steady_clock::time_point lastActivity () const noexcept { return m_lastActivity; }

			/** @brief True once the client has sent a command (a complete line that is not empty). */
			[[nodiscard]]
			bool hasSentALine () const noexcept { return m_sentALine; }

			/** @brief The order of admission among the listener's sessions (lower came first). */
			[[nodiscard]]
			uint64_t order () const noexcept { return m_order; }

			/** @brief Stops the timers (the client is gone). */
			void stop ();

		private:

			void readLine ();

			void onRead (const std::error_code & error, size_t length);

			/**
			 * @brief Queues one line the client ended (its newline, or its end of stream, taken off; a trailing "\r" too);
			 * an empty line is skipped. False when the line closed the client (HTTP spoken as the first line).
			 */
			bool takeLine (std::string line);

			void armReadTimer (uint32_t milliseconds, bool idle);

			void writeNext ();

			/** @brief Closes a client that has ended its side, once every line it sent is answered and the answers are written. */
			void closeWhenAnswered ();

			RemoteListener::Client m_socket;
			RemoteListener & m_listener;
			asio::streambuf m_buffer{RemoteListener::MaxLineBytes};
			asio::steady_timer m_readTimer;
			asio::steady_timer m_writeTimer;
			std::deque< std::string > m_outgoing;
			size_t m_outgoingBytes{0};
			size_t m_frontOffset{0};
			std::chrono::steady_clock::time_point m_lastActivity;
			uint64_t m_order;
			bool m_firstLine{true};
			bool m_sentALine{false};
			/** @brief The client ended its sending side (end of stream): no more lines come, the answers still go. */
			bool m_ended{false};
			/** @brief Lines queued for the main thread whose answer has not come yet. */
			size_t m_unanswered{0};
			bool m_writing{false};
			bool m_stopped{false};
	};
}
