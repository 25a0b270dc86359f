#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

#include "Base/Network/HTTPServer.hpp"
#include "Base/ThreadPool.hpp"
#include "Console/Output.hpp"
#include "ToolMapping.hpp"

namespace Ovl::Console
{
	class Controller;
}

namespace Ovl::Console::MCP
{
	/**
	 * @brief Serves the console to AI clients over the Model Context Protocol: JSON-RPC 2.0 at "/mcp"
	 * of an embedded HTTP server, every console command a tool, without sessions.
	 * @note The HTTP server's network thread checks and answers what needs no console; "tools/list"
	 * and "tools/call" wait (at most 64) for processPendingRequests() on the main thread, and their
	 * answers go back through the network thread. Results carrying image files are assembled on a
	 * worker of the server, so that encoding a large image never stalls other connections.
	 * Construction, destruction and processPendingRequests() on the main thread. Traces under "MCPServer".
	 */
	class Server final
	{
		public:

			static constexpr auto ClassId{"MCPServer"};

			/** @brief The JSON-RPC error code of a request refused for its bearer token (answered with HTTP 401). */
			static constexpr int UnauthorizedErrorCode{-32001};

			/** @brief Requests waiting for the main thread at most. */
			static constexpr size_t MaxPendingRequests{64};

			using Connection = Base::Network::HTTPServerConnection;

			/** @brief A request waiting for the main thread. */
			struct PendingRequest
			{
				/** @brief Where the answer goes; the connection may be gone by then. */
				std::weak_ptr< Connection > connection;
				Json::Value id;
				/** @brief "tools/list" or "tools/call". */
				std::string method;
				Json::Value params;
				bool currentEra{false};
			};

			/** @brief One open event stream, stored under its connection's id. */
			struct Stream
			{
				/** @brief The id of the "subscriptions/listen" request; null for a GET stream. */
				Json::Value id;
				bool subscription{false};
				bool toolsListChanged{false};
			};

			/**
			 * @brief Starts the HTTP server on the address and port; an empty token means none.
			 * @note A non-loopback address without a token is refused by the HTTP layer. A failed start is traced
			 * and leaves isRunning() false. Port 0 lets the system choose (see endpoint()).
			 */
			Server (const std::string & address, uint16_t port, std::string bearerToken);

			Server (const Server & copy) = delete;
			Server (Server && other) = delete;
			Server & operator= (const Server & copy) = delete;
			Server & operator= (Server && other) = delete;

			/** @brief Stops the HTTP server (open subscription streams receive their final event); queued requests get no answer. */
			~Server ();

			[[nodiscard]]
			bool isRunning () const noexcept { return m_httpServer.isRunning(); }

			/** @brief The URL of the endpoint ("http://host:port/mcp"); empty when not running. */
			[[nodiscard]]
			std::string endpoint () const;

			/**
			 * @brief Answers the queued tool requests by running the console commands through Controller::invoke() (traced
			 * as console lines are), and tells the event streams when the set of tools changed. A command that continues
			 * off the main thread is answered once its work is done, from a later Controller::poll(); the others at once.
			 * Takes only the requests queued when it starts. Main thread.
			 */
			void processPendingRequests (Controller & controller);

			/** @brief Queues a request for the main thread and calls the wake-up callable; false when 64 already wait. Any thread. */
			bool enqueue (PendingRequest && request);

			/**
			 * @brief Sets what is called (on the network thread) each time a request is queued for the main thread,
			 * so that a waiting main loop runs processPendingRequests() at once. Empty: none. Any thread.
			 * @note The callable must be quick and must not call back into this server.
			 */
			void setWakeUp (std::function< void () > wakeUp);

			/** @brief Answers 200 with the body on the network thread, when the connection still exists. Any thread. */
			void postAnswer (std::weak_ptr< Connection > connection, std::string body);

			/** @brief "event: message\ndata: ", the JSON text, "\n\n". */
			[[nodiscard]]
			static std::string sseEvent (const std::string & jsonText);

		private:

			/* Network thread. */
			void handleRequest (const std::shared_ptr< Connection > & connection);
			void handlePost (const std::shared_ptr< Connection > & connection);

			/**
			 * @brief The protocol generation of a request: the current one (headers and _meta agree) or a legacy one.
			 * @return false once an error is answered.
			 */
			static bool checkProtocolVersion (Connection & connection, const Json::Value & id, const std::string & method, const Json::Value & params, bool & currentEra);

			/** @brief Answers a checked request by its method, or queues it for the main thread (tools). */
			void dispatch (const std::shared_ptr< Connection > & connection, const Json::Value & id, const std::string & method, const Json::Value & params, bool currentEra);
			void handleInitialize (const std::shared_ptr< Connection > & connection, const Json::Value & id, const Json::Value & params);
			void startStream (const std::shared_ptr< Connection > & connection, bool subscription, const Json::Value & id, bool toolsListChanged);
			void closeStreamGracefully (const std::shared_ptr< Connection > & connection);
			void broadcastToolsListChanged ();

			/** @brief Writes the JSON-RPC error object with the HTTP status. Network thread. */
			static void respondError (Connection & connection, int status, const Json::Value & id, int code, const std::string & message,
				const Json::Value & data = Json::Value{});

			/**
			 * @brief Answers 401 with a JSON-RPC error saying whether the bearer token is missing or wrong (never what was
			 * sent), with the request's id when its body gives one. Network thread.
			 */
			static void respondUnauthorized (Connection & connection, Base::Network::Authorization reason);

			/** @brief Writes a JSON answer, the body taken over (never copied). Network thread. */
			static void respondJSON (Connection & connection, int status, std::string body);

			/** @brief Builds and sends a tool-call answer: on the network thread, or through a worker when images must be encoded. Any thread. */
			void deliverCallResult (std::weak_ptr< Connection > connection, Json::Value id, bool currentEra, bool success,
				std::vector< Output > outputs);

			Base::Network::HTTPServer m_httpServer;
			/* Network thread only. */
			std::map< uint64_t, Stream > m_streams;
			std::mutex m_pendingMutex;
			std::vector< PendingRequest > m_pending;
			/* Guarded by m_pendingMutex. */
			std::function< void () > m_wakeUp;
			std::vector< std::string > m_reportedSkipped;
			/* Main thread: the tools of the console tree at a revision. */
			std::vector< Tool > m_tools;
			std::optional< uint64_t > m_toolsRevision;
			const Controller * m_toolsController{nullptr};
			uint64_t m_treeRevision;
			std::atomic< bool > m_stopping{false};
			/* Declared last: destroyed first, after the HTTP server has stopped, so that late answers are dropped. */
			Base::ThreadPool m_imageWorkers{1};
	};
}
