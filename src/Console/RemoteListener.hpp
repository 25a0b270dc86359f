#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Base/Network/ASIO.hpp"
#include "Base/Network/GracefulCloser.hpp"
#include "Base/Thread.hpp"

namespace Ovl::Console
{
	class Session;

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

			/** @brief Clients connected at once; one more is refused. */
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
			RemoteListener (std::string address, uint16_t port);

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

			/** @brief Takes every line queued at this moment, oldest first; lines arriving meanwhile wait for the next call. Main thread. */
			std::deque< PendingCommand > popCommands ();

			/**
			 * @brief Writes the text and "\n" to the client when it is still connected; nothing for a null or gone client.
			 * @note Bounded by the send time-out per chunk; a failed write forgets the client. Main thread.
			 */
			void respond (const Client & client, std::string_view text);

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

		private:

			friend class Session;

			/** @brief Arms one asynchronous accept. Network thread. */
			void accept ();

			void onAccepted (const std::error_code & error, const Client & socket);

			/** @brief Sends all of the text in chunks, each bounded by the send time-out; false on failure. */
			static bool sendAll (Socket & socket, std::string_view text) noexcept;

			std::string m_address;
			uint16_t m_port;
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

			Session (RemoteListener::Client socket, RemoteListener & listener) noexcept;

			/** @brief Sends the welcome line and starts reading. */
			void start ();

			/** @brief Reads the next line, unless the client has left. */
			void doRead ();

		private:

			void onRead (const std::error_code & error, size_t length);

			RemoteListener::Client m_socket;
			RemoteListener & m_listener;
			asio::streambuf m_buffer{RemoteListener::MaxLineBytes};
			bool m_firstLine{true};
	};
}
