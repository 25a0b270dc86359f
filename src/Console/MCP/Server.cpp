/*
 * Answers MCP requests over HTTP on two main threads of control. The network thread runs
 * handleRequest(), handlePost() and dispatch(), which check a request step by step and either
 * answer it directly or put a tool request into m_pending. processPendingRequests() on the main
 * thread takes that queue, runs the commands and hands the answers back through
 * m_httpServer.post(). A queued request holds its connection weakly, so a client that leaves just
 * loses its answer. Open event streams are kept in m_streams, which belongs to the network thread,
 * and a changed console tree revision makes the main thread post a notification to them.
 */
#include "Server.hpp"

#include <algorithm>
#include <utility>

#include "Base/FastJSON.hpp"
#include "Base/String.hpp"
#include "Console/CommandSteps.hpp"
#include "Console/Controller.hpp"
#include "ToolMapping.hpp"
#include "Tracer.hpp"

namespace Ovl::Console::MCP
{
	namespace
	{
		constexpr auto TracerTag{Server::ClassId};
		constexpr auto JsonType{"application/json"};
		constexpr auto JsonHeaders{"Cache-Control: no-store\r\n"};

		/* The request id as error answers carry it: a string or an integral number, else null. */
		Json::Value
		answerableId (const Json::Value & root)
		{
			// handlePost() calls this before it knows that the root is an object, so member() has
			// to cope with other roots. isIntegral() also accepts a real number without a
			// fraction: 3.0 is kept, 1.5 becomes null.
			const auto & id = member(root, "id");

			return id.isString() || id.isIntegral() ? id : Json::Value{};
		}

		Json::Value
		toolsCapabilities ()
		{
			Json::Value capabilities{Json::objectValue};
			capabilities["tools"]["listChanged"] = true;

			return capabilities;
		}

		Json::Value
		subscriptionMeta (const Json::Value & subscriptionId)
		{
			Json::Value meta{Json::objectValue};
			// Ties an event to the "subscriptions/listen" request that opened the stream: the id
			// of that request serves as the subscription id.
			meta[SubscriptionIdKey] = subscriptionId;

			return meta;
		}

		Base::Network::HTTPServerOptions
		serverOptions (const std::string & address, uint16_t port, std::string bearerToken)
		{
			Base::Network::HTTPServerOptions options;
			options.address = address;
			options.bearerToken = std::move(bearerToken);
			options.name = "MCP server";
			// 16 KiB of headers and 1 MiB of body at most.
			options.maxHeaderBytes = 16384;
			options.maxBodyBytes = 1048576;
			/* Every agent keeps an event stream open beside its requests: the two are bounded apart. */
			options.maxConnections = 128;
			options.maxStreams = 64;
			options.requestTimeoutSeconds = 30;
			options.idleTimeoutSeconds = 120;
			options.headTimeoutMilliseconds = 5000;
			options.writeTimeoutMilliseconds = 10000;
			options.port = port;

			return options;
		}
	}

	Server::Server (const std::string & address, uint16_t port, std::string bearerToken)
		: m_httpServer{serverOptions(address, port, std::move(bearerToken))}, m_treeRevision{Controller::s_consoleTreeRevision.load()}
	{
		// Started in the body and not in the initializer list: the callbacks use members declared
		// after m_httpServer, and these must exist before the first connection arrives. The third
		// callback keeps m_streams free of entries for connections that are gone.
		const bool started = m_httpServer.start(
			[this] (const std::shared_ptr< Connection > & connection) { this->handleRequest(connection); },
			[this] (const std::shared_ptr< Connection > & connection) { this->closeStreamGracefully(connection); },
			[this] (uint64_t connectionId) { m_streams.erase(connectionId); },
			[] (const std::shared_ptr< Connection > & connection, Base::Network::Authorization reason) { respondUnauthorized(*connection, reason); });

		if ( started )
		{
			TraceSuccess{TracerTag} << "MCP server listening on " << this->endpoint() << " (protocol " << CurrentVersion << " and " << NewestLegacyVersion
							  << " era).";
		}
		else
		{
			TraceError{TracerTag} << "The MCP server stays closed (see the error above).";
		}
	}

	Server::~Server ()
	{
		// Set before stop(), so that image jobs and posted tool answers that still run meanwhile
		// give up early instead of building an answer nobody will read.
		m_stopping = true;

		if ( m_httpServer.isRunning() )
		{
			// Stopped here, while the other members still exist, because the callbacks given to
			// start() reach into them.
			m_httpServer.stop();
			TraceInfo{TracerTag} << "MCP server stopped.";
		}
	}

	std::string
	Server::endpoint () const
	{
		auto base = m_httpServer.baseURL();

		// An empty base is passed on as it is, so that a stopped server does not yield a bare
		// "/mcp".
		return base.empty() ? base : base + "/mcp";
	}

	std::string
	Server::sseEvent (const std::string & jsonText)
	{
		// The JSON text must be a single line: a line break inside it would end the data field,
		// and the blank line is what ends the event.
		return "event: message\ndata: " + jsonText + "\n\n";
	}

	void
	Server::respondJSON (Connection & connection, int status, std::string body)
	{
		connection.respondWithBody(status, JsonType, std::move(body), JsonHeaders);
	}

	void
	Server::respondError (Connection & connection, int status, const Json::Value & id, int code, const std::string & message, const Json::Value & data)
	{
		respondJSON(connection, status, serialize(makeError(id, code, message, data)));
	}

	void
	Server::respondUnauthorized (Connection & connection, Base::Network::Authorization reason)
	{
		const auto & request = connection.request();
		Json::Value id;

		/* The request's own id when its body says it, so that the client can match the answer; null otherwise. */
		if ( request.method == "POST" && Base::String::toLower(request.header("content-type")).starts_with("application/json") )
		{
			// The body is read here for its id alone; when it does not parse or is not an object,
			// the id stays null and the 401 is sent all the same.
			if ( const auto parsed = Base::FastJSON::getRootFromString(request.body, 64, true, Base::FastJSON::Grammar::RFC8259); parsed && parsed->isObject() )
			{
				id = answerableId(*parsed);
			}
		}

		const auto * message = reason == Base::Network::Authorization::Missing ?
			"Unauthorized: this MCP server requires a bearer token (send the header \"Authorization: Bearer <token>\" with the token of Core/MCP/BearerToken)." :
			"Unauthorized: the bearer token is wrong (it must be the token of Core/MCP/BearerToken).";

		connection.respond(401, JsonType, serialize(makeError(id, UnauthorizedErrorCode, message)), "Cache-Control: no-store\r\nWWW-Authenticate: Bearer\r\n");
	}

	bool
	Server::enqueue (PendingRequest && request)
	{
		const std::lock_guard< std::mutex > guard{m_pendingMutex};

		// With 64 requests waiting, the 65th is refused without a wake-up, and dispatch() turns
		// the false into a 503.
		if ( m_pending.size() >= MaxPendingRequests )
		{
			return false;
		}

		m_pending.emplace_back(std::move(request));

		if ( m_wakeUp )
		{
			// Called with m_pendingMutex held, so a callable that came back to enqueue() or
			// setWakeUp() would deadlock. In return, once setWakeUp() has returned, the previous
			// callable is no longer running and what it refers to may go away.
			m_wakeUp();
		}

		return true;
	}

	void
	Server::setWakeUp (std::function< void () > wakeUp)
	{
		const std::lock_guard< std::mutex > guard{m_pendingMutex};
		m_wakeUp = std::move(wakeUp);
	}

	void
	Server::postAnswer (std::weak_ptr< Connection > connection, std::string body)
	{
		// The connection is locked only when the task runs on the network thread, since it may
		// close while the task waits. The lambda is mutable so that the body can be moved out of
		// its capture.
		m_httpServer.post([connection = std::move(connection), body = std::move(body)] () mutable {
			if ( const auto alive = connection.lock() )
			{
				respondJSON(*alive, 200, std::move(body));
			}
		});
	}

	void
	Server::handleRequest (const std::shared_ptr< Connection > & connection)
	{
		const auto & request = connection->request();

		if ( request.path() != "/mcp" )
		{
			connection->respondEmpty(404, "");

			return;
		}

		if ( request.method == "POST" )
		{
			this->handlePost(connection);

			return;
		}

		if ( request.method == "GET" && request.header("accept").find("text/event-stream") != std::string::npos )
		{
			// A plain GET stream has no request id to refer to, and it is signed up for tool list
			// changes without asking.
			this->startStream(connection, false, Json::Value{}, true);

			return;
		}

		// Also reached by a GET that does not accept an event stream.
		connection->respondEmpty(405, "Allow: GET, POST\r\n");
	}

	void
	Server::handlePost (const std::shared_ptr< Connection > & connection)
	{
		const auto & request = connection->request();

		// Compared in lower case and by prefix, so that "Application/JSON; charset=utf-8" passes
		// too.
		if ( !Base::String::toLower(request.header("content-type")).starts_with("application/json") )
		{
			connection->respondEmpty(415, "");

			return;
		}

		const auto parsed = Base::FastJSON::getRootFromString(request.body, 64, true, Base::FastJSON::Grammar::RFC8259);

		if ( !parsed )
		{
			respondError(*connection, 400, Json::Value{}, -32700, "Parse error: the body is not a JSON document.");

			return;
		}

		const auto & root = *parsed;

		// An array is refused as a whole before an id is looked for, because its elements would
		// each have their own.
		if ( root.isArray() )
		{
			respondError(*connection, 400, Json::Value{}, -32600, "JSON-RPC batches are not supported.");

			return;
		}

		// Read before the remaining checks, so that their error answers can already carry it.
		const auto id = answerableId(root);

		if ( !root.isObject() || member(root, "jsonrpc") != Json::Value{"2.0"} || !member(root, "method").isString() )
		{
			respondError(*connection, 400, id, -32600, "Not a JSON-RPC 2.0 request.");

			return;
		}

		const auto & params = member(root, "params");

		// Missing params count as null and are accepted; an array or a plain value is not.
		if ( !params.isNull() && !params.isObject() )
		{
			respondError(*connection, 400, id, -32600, "'params' must be an object.");

			return;
		}

		// isMember() tells a missing id from an explicit null: without "id" the message is a
		// notification and gets 202, while "id": null goes on to the error below. A "tools/call"
		// sent without an id is therefore never run.
		if ( !root.isMember("id") )
		{
			/* A notification: acknowledged, never answered. */
			connection->respondEmpty(202, "");

			return;
		}

		if ( id.isNull() )
		{
			respondError(*connection, 400, Json::Value{}, -32600, "The request id must be a string or an integer.");

			return;
		}

		const auto method = root["method"].asString();

		// Handled before the version check, because this is the request in which a legacy client
		// negotiates its version.
		if ( method == "initialize" )
		{
			this->handleInitialize(connection, id, params);

			return;
		}

		/* The protocol generation of the request. */
		bool currentEra = false;

		if ( !checkProtocolVersion(*connection, id, method, params, currentEra) )
		{
			return;
		}

		this->dispatch(connection, id, method, params, currentEra);
	}

	bool
	Server::checkProtocolVersion (Connection & connection, const Json::Value & id, const std::string & method, const Json::Value & params, bool & currentEra)
	{
		const auto & request = connection.request();
		const auto versionHeader = request.header("mcp-protocol-version");
		const auto & metaVersion = member(member(params, "_meta"), ProtocolVersionKey);

		// Captures by reference, which is fine as it is called only within this function.
		const auto unsupported = [&] {
			Json::Value data{Json::objectValue};
			data["supported"] = supportedVersions();
			data["requested"] = versionHeader;
			respondError(connection, 400, id, -32022, "Unsupported protocol version", data);
		};

		// Either sign of the current generation is enough to enter the strict branch, so a request
		// that is only half current gets a precise error instead of passing as legacy. For
		// example, the current version in the header without one in _meta is answered with -32602.
		if ( metaVersion.isString() || versionHeader == CurrentVersion )
		{
			if ( versionHeader.empty() )
			{
				respondError(connection, 400, id, -32020, "The MCP-Protocol-Version header is required.");

				return false;
			}

			if ( !metaVersion.isString() )
			{
				respondError(connection, 400, id, -32602, std::string{"The request lacks _meta."} + ProtocolVersionKey + ".");

				return false;
			}

			if ( metaVersion.asString() != versionHeader )
			{
				respondError(connection, 400, id, -32020, "The MCP-Protocol-Version header does not match _meta.");

				return false;
			}

			// Header and _meta agree at this point, but on a version other than the current one.
			if ( versionHeader != CurrentVersion )
			{
				unsupported();

				return false;
			}

			// The headers repeat the method, and for "tools/call" the tool name, so both copies
			// must say the same. The comparison uses the decoded header value.
			if ( decodeHeaderValue(request.header("mcp-method")) != method )
			{
				respondError(connection, 400, id, -32020, "The Mcp-Method header is missing or does not match the body.");

				return false;
			}

			if ( method == "tools/call" && decodeHeaderValue(request.header("mcp-name")) != stringMember(params, "name") )
			{
				respondError(connection, 400, id, -32020, "The Mcp-Name header is missing or does not match the body.");

				return false;
			}

			// Set only after all the checks above; a caller that gets false must not use it.
			currentEra = true;
		}
		else if ( !versionHeader.empty() && !isLegacyVersion(versionHeader) )
		{
			unsupported();

			return false;
		}

		// A request with neither a version header nor a version in _meta also arrives here and is
		// treated as legacy.
		return true;
	}

	void
	Server::dispatch (const std::shared_ptr< Connection > & connection, const Json::Value & id, const std::string & method, const Json::Value & params, bool currentEra)
	{
		// Answered for both generations, and in the current result form whatever the request's own
		// generation. The ttlMs value equals one hour.
		if ( method == "server/discover" )
		{
			Json::Value result{Json::objectValue};
			result["supportedVersions"] = supportedVersions();
			result["capabilities"] = toolsCapabilities();
			result["instructions"] = instructions();
			result["ttlMs"] = 3600000;
			result["cacheScope"] = "private";
			respondJSON(*connection, 200, serialize(makeResult(id, std::move(result), true)));

			return;
		}

		if ( method == "ping" )
		{
			respondJSON(*connection, 200, serialize(makeResult(id, Json::Value{Json::objectValue}, currentEra)));

			return;
		}

		// From a legacy client this method falls through to "Method not found".
		if ( method == "subscriptions/listen" && currentEra )
		{
			this->startStream(connection, true, id, boolMember(member(params, "notifications"), "toolsListChanged", false));

			return;
		}

		if ( method == "tools/list" || method == "tools/call" )
		{
			// Checked before queueing, so that a call without a usable name takes no place in the
			// queue and the main thread can rely on the string.
			if ( method == "tools/call" && !member(params, "name").isString() )
			{
				respondError(*connection, 200, id, -32602, "tools/call needs a 'name' string.");

				return;
			}

			/* Answered later, once the main thread has run it. */
			if ( !this->enqueue(PendingRequest{connection, id, method, params, currentEra}) )
			{
				respondError(*connection, 503, id, -32603, "The engine is busy: too many requests waiting for its main thread.");
			}

			return;
		}

		// The HTTP status depends on the generation: 404 for a current request, 200 for a legacy
		// one, with the same JSON-RPC error inside.
		respondError(*connection, currentEra ? 404 : 200, id, -32601, "Method not found: " + method);
	}

	void
	Server::handleInitialize (const std::shared_ptr< Connection > & connection, const Json::Value & id, const Json::Value & params)
	{
		const auto requested = stringMember(params, "protocolVersion");

		Json::Value serverInfo{Json::objectValue};
		serverInfo["name"] = ServerName;
		serverInfo["version"] = ServerVersion;

		Json::Value result{Json::objectValue};
		// A known legacy version is echoed; any other text, an empty one included, is answered
		// with the newest legacy version, and the client decides whether to go on.
		result["protocolVersion"] = isLegacyVersion(requested) ? requested : std::string{NewestLegacyVersion};
		result["capabilities"] = toolsCapabilities();
		result["serverInfo"] = std::move(serverInfo);
		result["instructions"] = instructions();

		respondJSON(*connection, 200, serialize(makeResult(id, std::move(result), false)));
	}

	void
	Server::startStream (const std::shared_ptr< Connection > & connection, bool subscription, const Json::Value & id, bool toolsListChanged)
	{
		// When the stream cannot be started nothing is recorded, so m_streams holds no entry
		// without a stream.
		if ( !connection->startStream("text/event-stream", "Cache-Control: no-cache\r\nX-Accel-Buffering: no\r\n", ":\n\n", 15) )
		{
			return;
		}

		// Broadcasts run on this same thread, so none can slip in between this entry and the
		// acknowledgement below.
		m_streams[connection->id()] = Stream{id, subscription, toolsListChanged};

		if ( subscription )
		{
			// Repeats what was granted: an empty object when the client did not ask for tool list
			// changes.
			Json::Value notifications{Json::objectValue};

			if ( toolsListChanged )
			{
				notifications["toolsListChanged"] = true;
			}

			Json::Value acknowledgement{Json::objectValue};
			acknowledgement["jsonrpc"] = "2.0";
			acknowledgement["method"] = "notifications/subscriptions/acknowledged";
			acknowledgement["params"]["_meta"] = subscriptionMeta(id);
			acknowledgement["params"]["notifications"] = std::move(notifications);

			connection->sendStream(sseEvent(serialize(acknowledgement)));
		}
	}

	void
	Server::closeStreamGracefully (const std::shared_ptr< Connection > & connection)
	{
		const auto found = m_streams.find(connection->id());

		// A subscription is a request still waiting for its result, so it gets one as its last
		// event, under its own id. A GET stream has no such request and is just closed.
		if ( found != m_streams.end() && found->second.subscription )
		{
			Json::Value result{Json::objectValue};
			result["_meta"] = subscriptionMeta(found->second.id);

			connection->writeNowAndClose(sseEvent(serialize(makeResult(found->second.id, std::move(result), true))));

			return;
		}

		connection->writeNowAndClose("");
	}

	void
	Server::broadcastToolsListChanged ()
	{
		m_httpServer.forEachConnection([this] (const std::shared_ptr< Connection > & connection) {
			const auto found = m_streams.find(connection->id());

			// Ordinary connections have no entry here, and a subscription may have left this
			// notification out.
			if ( found == m_streams.end() || !found->second.toolsListChanged )
			{
				return;
			}

			Json::Value notification{Json::objectValue};
			notification["jsonrpc"] = "2.0";
			notification["method"] = "notifications/tools/list_changed";

			if ( found->second.subscription )
			{
				notification["params"]["_meta"] = subscriptionMeta(found->second.id);
			}

			connection->sendStream(sseEvent(serialize(notification)));
		});
	}

	void
	Server::deliverCallResult (std::weak_ptr< Connection > connection, Json::Value id, bool currentEra, bool success, std::vector< Output > outputs)
	{
		// Must be determined before the outputs are moved into the lambda below, which leaves the
		// vector without its contents.
		const bool slow = hasImageOutput(outputs);

		/* processPendingRequests() has repaired the messages' UTF-8. */
		auto answer = [id = std::move(id), currentEra, success, outputs = std::move(outputs)] {
			return callAnswer(id, success, outputs, currentEra, true);
		};

		/* Reading and encoding image files takes long: a worker does it, the network thread only writes. */
		if ( slow )
		{
			m_imageWorkers.submitDetached([this, connection = std::move(connection), answer = std::move(answer)] {
				// Looked at before the expensive part: no image is encoded for a client that has
				// left or a server that is stopping.
				if ( m_stopping || connection.expired() )
				{
					return;
				}

				// The worker does not write to the connection itself; the finished text goes
				// through the network thread.
				this->postAnswer(connection, answer());
			});

			return;
		}

		/* Built on the network thread and written at once, in the same turn of its event loop. */
		m_httpServer.post([this, connection = std::move(connection), answer = std::move(answer)] {
			// Holding the shared pointer keeps the connection alive until the answer is handed
			// over.
			if ( const auto alive = connection.lock(); alive && !m_stopping )
			{
				respondJSON(*alive, 200, answer());
			}
		});
	}

	void
	Server::processPendingRequests (Controller & controller)
	{
		if ( !this->isRunning() )
		{
			return;
		}

		// Comes before the test for an empty queue, so that streams hear of a change even when no
		// request waits. Several changes between two calls give one notification.
		if ( const auto revision = Controller::s_consoleTreeRevision.load(); revision != m_treeRevision )
		{
			m_treeRevision = revision;
			m_httpServer.post([this] { this->broadcastToolsListChanged(); });
		}

		std::vector< PendingRequest > requests;

		{
			const std::lock_guard< std::mutex > guard{m_pendingMutex};
			// Swapping keeps the lock short: commands run without it, so the network thread can go
			// on queueing. Whatever arrives from now on waits for the next call.
			requests.swap(m_pending);
		}

		if ( requests.empty() )
		{
			return;
		}

		/* The tools are collected again only when the console tree has changed since the last time. */
		if ( const auto revision = Controller::s_consoleTreeRevision.load(); !m_toolsRevision || *m_toolsRevision != revision || m_toolsController != &controller )
		{
			std::vector< std::string > skipped;
			m_tools = collectTools(controller, skipped);
			// This revision was read before the tools were collected, so a change during the
			// collection shows as a difference at the next check.
			m_toolsRevision = revision;
			// Kept for comparison only: another controller has another set of tools, even at an
			// equal revision.
			m_toolsController = &controller;

			// Warns only when the list of skipped commands differs from the one last reported;
			// otherwise each change of the tree would repeat the same lines.
			if ( skipped != m_reportedSkipped )
			{
				for ( const auto & reason : skipped )
				{
					TraceWarning{TracerTag} << "Command not exposed as a tool: " << reason;
				}

				m_reportedSkipped = std::move(skipped);
			}
		}

		// A reference and not a copy, so that a refresh of m_tools inside the loop is seen by the
		// requests that follow. From here on m_toolsRevision has a value.
		const auto & tools = m_tools;

		for ( auto & request : requests )
		{
			/* A command of an earlier request may have changed the console tree. */
			if ( const auto revision = Controller::s_consoleTreeRevision.load(); revision != *m_toolsRevision )
			{
				std::vector< std::string > ignored;
				m_tools = collectTools(controller, ignored);
				m_toolsRevision = revision;
			}

			if ( request.method == "tools/list" )
			{
				Json::Value list{Json::arrayValue};

				for ( const auto & tool : tools )
				{
					list.append(toolDefinition(tool));
				}

				Json::Value result{Json::objectValue};
				result["tools"] = std::move(list);

				if ( request.currentEra )
				{
					// Only current requests get these hints; here ttlMs equals ten seconds.
					result["ttlMs"] = 10000;
					result["cacheScope"] = "private";
				}

				this->postAnswer(request.connection, serialize(makeResult(request.id, std::move(result), request.currentEra)));

				continue;
			}

			const auto name = stringMember(request.params, "name");
			// The binary search relies on collectTools() returning the tools sorted by name.
			const auto found = std::ranges::lower_bound(tools, name, {}, &Tool::name);

			// lower_bound() gives the first name not less than the one sought, so a miss can land
			// on a neighbour: with tools "a" and "c", looking for "b" finds "c". Hence the
			// comparison of the names.
			if ( found == tools.end() || found->name != name )
			{
				this->postAnswer(request.connection, serialize(makeError(request.id, -32602, "Unknown tool: " + name)));

				continue;
			}

			/* Answered when the command is done: now, or from a later poll for a command that continues off the main thread. */
			auto answer = [this, name, connection = request.connection, id = request.id, currentEra = request.currentEra] (bool success, std::vector< Output > & outputs) {
				// May run long after this loop has ended, which is why the lambda holds its own
				// copies of the name, the id and the connection. The repair changes the outputs in
				// place and must come before they are moved on.
				if ( replaceInvalidUTF8(outputs) )
				{
					TraceWarning{TracerTag} << "The tool '" << name << "' answered invalid UTF-8 : each invalid sequence was replaced with U+FFFD. Fix its source.";
				}

				this->deliverCallResult(connection, id, currentEra, success, std::move(outputs));
			};

			std::vector< Argument > arguments;
			std::string conversionError;

			if ( !jsonToArguments(found->command->parameters, member(request.params, "arguments"), arguments, conversionError) )
			{
				// Arguments that do not convert give a failed tool result carrying the message,
				// not a JSON-RPC error, and take the same path as the answer of a command that
				// ran. The command itself is not invoked.
				std::vector< Output > outputs;
				outputs.emplace_back(Base::Severity::Error, std::move(conversionError));
				answer(false, outputs);

				continue;
			}

			/* Through the controller, as a console line: traced the same way, checked the same way. */
			controller.invoke(found->path, arguments, CommandOrigin::MCP, std::move(answer));
		}
	}
}
