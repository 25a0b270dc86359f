/*
 * Checks the MCP server over real loopback sockets: HTTP routing, JSON-RPC validation, two
 * protocol generations, tool calls, event streams and the bearer token. The server answers some
 * requests on its network thread and queues tools/list and tools/call for the main thread, whose
 * part the test takes by handing the controller to the server. The ServerTest fixture builds a new
 * command tree and server for each test; its post() and postCurrent() send a request and serve
 * that queue until the reply arrives. The ServerSetupTest cases create their own servers and need
 * no controller, as nothing they send gets queued.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <span>
#include <memory>
#include <thread>

#include "Base/FastJSON.hpp"
#include "Base/String.hpp"
#include "Console/CommandResult.hpp"
#include "Console/Controller.hpp"
#include "Console/MCP/Server.hpp"
#include "Console/MCP/ToolMapping.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/LineClient.hpp"
#include "Support/MCPExchange.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl::Console;
using Ovl::Base::Severity;
using Ovl::Tests::LineClient;
using Ovl::Tests::mcpRequest;
using Ovl::Tests::portOf;
using Ovl::Tests::readMCPReply;
using Ovl::Tests::TestControllable;
using Ovl::Tests::TraceCapture;

namespace
{
	// The version that marks the current generation. A request that carries it in _meta must
	// repeat it in a header, and its result has extra fields; requests with older versions, or
	// none, are the legacy ones in these tests.
	constexpr auto Current{"2026-07-28"};

	using Reply = Ovl::Tests::MCPReply;

	/* The data of the next server-sent event, skipping heartbeats. */
	Json::Value
	readEvent (LineClient & client)
	{
		std::string data;

		// readLine() leaves the carriage return in place, as the status line check in the event
		// stream test shows. The blank line that ends the HTTP headers is therefore not empty
		// here, and it is passed over like every other line that does not start with "data: ".
		while ( const auto line = client.readLine() )
		{
			if ( line->empty() )
			{
				// An empty line ends an event. If no data was gathered, it closed a heartbeat and
				// reading goes on.
				if ( !data.empty() )
				{
					break;
				}

				continue;
			}

			if ( line->starts_with("data: ") )
			{
				// Assigned, not appended: an event is expected to hold its JSON on one data line.
				data = line->substr(6);
			}
		}

		// When the stream ends or stays silent, the empty text does not parse and the result is a
		// null value. The tests use that to show that no event came.
		return Ovl::Base::FastJSON::getRootFromString(data, 64, true).value_or(Json::Value{});
	}

	/* A console tree and an MCP server on an ephemeral loopback port; the test plays the main thread. */
	class ServerTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				// These three commands become the tools Host_echo, Host_garble and Host_report.
				// The listing test relies on their number and on this sorted order, so a command
				// added here changes its expectations.
				host.bindCommand("echo", "Echoes the text.", CommandHint::ReadOnly | CommandHint::Idempotent,
					[] (std::string text) { return CommandResult::success(text); }, Parameter{"text", "What to echo."});
				host.bindCommand("report", "A JSON report.", CommandHint::ReadOnly,
					[] (int32_t count) { return CommandResult::json(R"({"count":)" + std::to_string(count) + "}"); }, Parameter{"count", "How many."});
				// 0x80 alone is not valid UTF-8: it can only continue a sequence that an earlier
				// byte began.
				host.bindCommand("garble", "Answers invalid UTF-8.", CommandHint::None, [] { return CommandResult::success("f\x80"); });
				ASSERT_TRUE(host.registerToObject(core));
				ASSERT_TRUE(core.registerToConsole(controller));

				// Port 0 lets the system choose a free port, which is read back from the endpoint
				// below. With an empty token on a loopback address, no Authorization header is
				// asked for.
				server = std::make_unique< MCP::Server >("127.0.0.1", 0, "");
				// A fatal failure in SetUp() keeps GoogleTest from running the test body, so the
				// tests use the server without checking it again.
				ASSERT_TRUE(server->isRunning());
				port = portOf(server->endpoint());
			}

			/* Sends a POST and waits for its answer while playing the main thread. */
			Reply
			post (const std::string & body, const std::string & headers = "Content-Type: application/json\r\n")
			{
				// Each call opens its own connection. A test that wants several requests on one
				// connection calls exchange() with its own client.
				LineClient client{port};
				return exchange(client, mcpRequest("POST", body, port, headers));
			}

			Reply
			exchange (LineClient & client, const std::string & raw)
			{
				return Ovl::Tests::exchangeWithMCP(client, raw, *server, controller);
			}

			/* A current-era POST with every header that era asks for. */
			Reply
			postCurrent (const std::string & method, Json::Value params, const std::string & name = {})
			{
				// params is a copy, so the version added here does not reach the caller's value,
				// which can be sent again.
				params["_meta"][MCP::ProtocolVersionKey] = Current;

				Json::Value message{Json::objectValue};
				message["jsonrpc"] = "2.0";
				message["id"] = 1;
				message["method"] = method;
				message["params"] = std::move(params);

				// This generation repeats in headers what the body says: the version, the method
				// and, for a tool call, the tool name. The server refuses a request whose headers
				// and body differ. The name is sent as given, so a test can pass a wrong or an
				// encoded one.
				std::string headers = "Content-Type: application/json\r\nMCP-Protocol-Version: 2026-07-28\r\nMcp-Method: " + method + "\r\n";

				if ( !name.empty() )
				{
					headers += "Mcp-Name: " + name + "\r\n";
				}

				return post(MCP::serialize(message), headers);
			}

			// Members are destroyed in reverse order: the server goes first, while the command
			// objects and the controller it works with still exist. The capture comes first here,
			// so it is in place before the controller is built and outlives them all.
			TraceCapture traces;
			Controller controller;
			TestControllable core{"Core"};
			TestControllable host{"HostService"};
			std::unique_ptr< MCP::Server > server;
			uint16_t port{0};
	};

	Json::Value
	parse (const std::string & text)
	{
		// Used for expected values: results are compared as JSON trees, so spacing and the order
		// of members do not matter.
		return Ovl::Base::FastJSON::getRootFromString(text, 64, false).value_or(Json::Value{});
	}
}

TEST_F(ServerTest, RoutingByPathAndMethod)
{
	EXPECT_TRUE(server->endpoint().starts_with("http://127.0.0.1:"));
	EXPECT_TRUE(server->endpoint().ends_with("/mcp"));

	// All requests of this test go over this one connection, the refused ones included.
	LineClient client{port};
	auto reply = exchange(client, "POST /other HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nContent-Length: 0\r\n\r\n");
	EXPECT_EQ(reply.status, 404);
	EXPECT_TRUE(reply.body.empty());

	reply = exchange(client, mcpRequest("PUT", "{}", port));
	EXPECT_EQ(reply.status, 405);
	EXPECT_EQ(reply.headers["allow"], "GET, POST");

	// GET is listed in the Allow header, yet it is only served to a client that accepts an event
	// stream. This one asks for application/json and gets 405.
	reply = exchange(client, "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAccept: application/json\r\n\r\n");
	EXPECT_EQ(reply.status, 405);
}

TEST_F(ServerTest, MessageChecks)
{
	const struct
	{
		const char * contentType;
		const char * body;
		// A message without an id is a notification: it gets 202 and an empty body, even for a
		// method nobody knows, such as "anything".
		int status;
		// Zero marks an entry without a JSON-RPC error. Text that cannot be read as JSON gives
		// -32700; readable JSON that is not a valid request gives -32600.
		int code;
		// The id in serialized form, so a string keeps its quotes. An error repeats the id only if
		// the body could be read and the id is a string or an integer: "jsonrpc":"1.0" with id 7
		// answers 7, while 1.5 or [1] answers null.
		const char * id;
	} cases[] = {
		{"text/plain", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", 415, 0, ""},
		{"application/jsonx; charset=utf-8", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", 200, 0, "1"},
		{"Application/JSON; charset=utf-8", R"({"jsonrpc":"2.0","id":"a","method":"ping"})", 200, 0, R"("a")"},
		{"application/json", R"({"jsonrpc":"2.0",)", 400, -32700, "null"},
		{"application/json", R"({"a":1} x)", 400, -32700, "null"},
		/* RFC 8259 only: what the library alone would read is a parse error too. */
		{"application/json", R"({"jsonrpc":"2.0","id":01,"method":"ping"})", 400, -32700, "null"},
		{"application/json", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":NaN}})", 400, -32700, "null"},
		{"application/json", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":-Infinity}})", 400, -32700, "null"},
		{"application/json", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"pi\tng\"}", 400, -32700, "null"},
		{"application/json", R"({"jsonrpc":"2.0","id":10,"method":"ping","params":{"x":-0.5e-07}})", 200, 0, "10"},
		{"application/json", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", 400, -32600, "null"},
		{"application/json", R"({"jsonrpc":"1.0","id":7,"method":"ping"})", 400, -32600, "7"},
		{"application/json", R"({"jsonrpc":"2.0","id":7,"method":3})", 400, -32600, "7"},
		{"application/json", R"({"jsonrpc":"2.0","id":7,"method":"ping","params":[1]})", 400, -32600, "7"},
		{"application/json", R"({"jsonrpc":"2.0","method":"anything"})", 202, 0, ""},
		{"application/json", R"({"jsonrpc":"2.0","id":null,"method":"ping"})", 400, -32600, "null"},
		{"application/json", R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", 400, -32600, "null"},
		{"application/json", R"({"jsonrpc":"2.0","id":[1],"method":"ping"})", 400, -32600, "null"},
	};

	for ( const auto & entry : cases )
	{
		const auto reply = post(entry.body, std::string{"Content-Type: "} + entry.contentType + "\r\n");

		EXPECT_EQ(reply.status, entry.status) << entry.body;

		if ( entry.code != 0 )
		{
			EXPECT_EQ(reply.json["error"]["code"].asInt(), entry.code) << entry.body;
			EXPECT_EQ(MCP::serialize(reply.json["id"]), entry.id) << entry.body;
		}
		else if ( entry.status == 200 )
		{
			EXPECT_TRUE(reply.json["result"].isObject()) << entry.body;
			EXPECT_EQ(MCP::serialize(reply.json["id"]), entry.id) << entry.body;
		}
		else
		{
			EXPECT_TRUE(reply.body.empty()) << entry.body;
		}
	}

	EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "Content-Type: text/json\r\n").status, 415);
	// A null id differs from an absent one. Absent, it would make the message a notification;
	// null, it is an error with this text.
	EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":null,"method":"ping"})").json["error"]["message"], "The request id must be a string or an integer.");
}

TEST_F(ServerTest, InitializeAnswersALegacyVersion)
{
	// A legacy version the server knows is answered as requested. For any other, be it the current
	// version or the older 2024-11-05, the answer is 2025-11-25, and the client has to decide
	// whether it can go on with that.
	const struct
	{
		const char * requested;
		const char * answered;
	} cases[] = {
		{"2026-07-28", "2025-11-25"},
		{"2025-06-18", "2025-06-18"},
		{"2025-03-26", "2025-03-26"},
		{"2024-11-05", "2025-11-25"},
	};

	for ( const auto & entry : cases )
	{
		const auto reply = post(std::string{R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")"} + entry.requested + R"("}})");

		ASSERT_EQ(reply.status, 200);
		const auto & result = reply.json["result"];
		EXPECT_EQ(result["protocolVersion"], entry.answered);
		EXPECT_EQ(result["serverInfo"], parse(R"({"name":"ovalis-engine","version":"1.3.0"})"));
		EXPECT_TRUE(result["capabilities"]["tools"]["listChanged"].asBool());
		EXPECT_EQ(result["instructions"].asString(), MCP::instructions());
		// resultType belongs to the current generation. initialize is a legacy method, so its
		// result must not carry it.
		EXPECT_FALSE(result.isMember("resultType"));
		EXPECT_EQ(reply.headers.at("cache-control"), "no-store");
		EXPECT_EQ(reply.headers.at("content-type"), "application/json");
	}
}

TEST_F(ServerTest, ProtocolGenerations)
{
	// A version can be given in the header, in the _meta of the body, in both or in neither. These
	// three bodies are combined with different headers below.
	const std::string ping = R"({"jsonrpc":"2.0","id":5,"method":"ping"})";
	const std::string pingWithMeta = R"({"jsonrpc":"2.0","id":5,"method":"ping","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})";
	const std::string pingWithOldMeta = R"({"jsonrpc":"2.0","id":5,"method":"ping","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2025-11-25"}}})";

	// With neither, the request counts as legacy. A legacy header alone must name a supported
	// version. A current header without _meta gives -32602, and _meta without the header, or with
	// a different one, gives -32020. If both agree on 2025-11-25 the answer is still -32022,
	// although initialize accepts that version: _meta is only for the current generation.
	const struct
	{
		std::string body;
		// The method header is compared with regard to case, so "Ping" does not match "ping". A
		// value in the =?base64?...?= form is decoded before it is compared.
		std::string headers;
		int status;
		int code;
		std::string message;
	} cases[] = {
		{ping, "", 200, 0, ""},
		{ping, "MCP-Protocol-Version: 2025-06-18\r\n", 200, 0, ""},
		{ping, "MCP-Protocol-Version: 2024-11-05\r\n", 400, -32022, "Unsupported protocol version"},
		{ping, "MCP-Protocol-Version: 2026-07-28\r\nMcp-Method: ping\r\n", 400, -32602, "The request lacks _meta.io.modelcontextprotocol/protocolVersion."},
		{pingWithMeta, "Mcp-Method: ping\r\n", 400, -32020, "The MCP-Protocol-Version header is required."},
		{pingWithMeta, "MCP-Protocol-Version: 2025-11-25\r\nMcp-Method: ping\r\n", 400, -32020, "The MCP-Protocol-Version header does not match _meta."},
		{pingWithOldMeta, "MCP-Protocol-Version: 2025-11-25\r\n", 400, -32022, "Unsupported protocol version"},
		{pingWithMeta, "MCP-Protocol-Version: 2026-07-28\r\n", 400, -32020, "The Mcp-Method header is missing or does not match the body."},
		{pingWithMeta, "MCP-Protocol-Version: 2026-07-28\r\nMcp-Method: Ping\r\n", 400, -32020, "The Mcp-Method header is missing or does not match the body."},
		{pingWithMeta, "MCP-Protocol-Version: 2026-07-28\r\nMcp-Method: =?base64?cGluZw==?=\r\n", 200, 0, ""},
	};

	for ( const auto & entry : cases )
	{
		const auto reply = post(entry.body, "Content-Type: application/json\r\n" + entry.headers);

		EXPECT_EQ(reply.status, entry.status) << entry.headers;
		// Refused requests get their id back too, so that a client can match the error to its
		// call.
		EXPECT_EQ(reply.json["id"], 5) << entry.headers;

		if ( entry.code != 0 )
		{
			EXPECT_EQ(reply.json["error"]["code"].asInt(), entry.code) << entry.headers;
			EXPECT_EQ(reply.json["error"]["message"], entry.message) << entry.headers;
		}
	}

	/* The legacy result is plain; the current one carries the extras. */
	EXPECT_EQ(post(ping, "Content-Type: application/json\r\nMCP-Protocol-Version: 2025-06-18\r\n").json["result"], Json::Value{Json::objectValue});
	const auto current = postCurrent("ping", Json::Value{Json::objectValue});
	EXPECT_EQ(current.json["result"]["resultType"], "complete");
	EXPECT_EQ(current.json["result"]["_meta"][MCP::ServerInfoKey]["name"], "ovalis-engine");

	// The error data names the requested version and the supported ones, which is enough for a
	// client to choose another and try again.
	const auto unsupported = post(pingWithOldMeta, "Content-Type: application/json\r\nMCP-Protocol-Version: 2025-11-25\r\n");
	EXPECT_EQ(unsupported.json["error"]["data"]["requested"], "2025-11-25");
	EXPECT_EQ(unsupported.json["error"]["data"]["supported"], MCP::supportedVersions());
}

TEST_F(ServerTest, UnknownMethodsAndDiscovery)
{
	// Both generations get the code -32601 for an unknown method, but the HTTP status differs: 200
	// for a legacy request and 404 for a current one.
	const auto legacy = post(R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})");
	EXPECT_EQ(legacy.status, 200);
	EXPECT_EQ(legacy.json["error"]["code"].asInt(), -32601);
	EXPECT_EQ(legacy.json["error"]["message"], "Method not found: resources/list");

	const auto current = postCurrent("resources/list", Json::Value{Json::objectValue});
	EXPECT_EQ(current.status, 404);
	EXPECT_EQ(current.json["error"]["code"].asInt(), -32601);

	// subscriptions/listen exists for the current generation only. Sent without a version it is
	// treated as legacy, and so as an unknown method.
	const auto listen = post(R"({"jsonrpc":"2.0","id":1,"method":"subscriptions/listen"})");
	EXPECT_EQ(listen.status, 200);
	EXPECT_EQ(listen.json["error"]["message"], "Method not found: subscriptions/listen");

	// Discovery works without any version in the request, and its result has the current form,
	// resultType included, all the same.
	const auto discover = post(R"({"jsonrpc":"2.0","id":1,"method":"server/discover"})");
	ASSERT_EQ(discover.status, 200);
	const auto & result = discover.json["result"];
	EXPECT_EQ(result["supportedVersions"], MCP::supportedVersions());
	// 3600000 ms is one hour; the tool list, which can change at run time, is given 10 seconds in
	// the listing test.
	EXPECT_EQ(result["ttlMs"].asInt(), 3600000);
	EXPECT_EQ(result["cacheScope"], "private");
	EXPECT_EQ(result["resultType"], "complete");
	EXPECT_TRUE(result["capabilities"]["tools"]["listChanged"].asBool());
}

TEST_F(ServerTest, InvalidUTF8FromTheRequestNeverReachesAnAnswer)
{
	/* Names and ids that the answers echo, each carrying bytes that are not UTF-8. */
	const struct
	{
		const char * label;
		std::string body;
		// Searched as a substring of the answer. The first row shows one U+FFFD for each of its
		// two invalid bytes. The id row only proves that a replacement follows the "x", and the
		// last row only checks the text before the method name; the validity check on the whole
		// body covers what remains.
		std::string echoed;
	} cases[] = {
		{"method name", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"a\xff\xfe\"}", "Method not found: a\uFFFD\uFFFD"},
		{"tool name", "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"Host_\xc3\"}}", "Unknown tool: Host_\uFFFD"},
		{"string id", "{\"jsonrpc\":\"2.0\",\"id\":\"x\xed\xa0\x80\",\"method\":\"nothing\"}", "x\uFFFD"},
		{"overlong encoding", "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"\xc0\xaf\"}", "Method not found: "},
	};

	for ( const auto & testCase : cases )
	{
		const auto reply = post(testCase.body);

		EXPECT_TRUE(Ovl::Base::String::isValidUTF8(reply.body)) << testCase.label << ": " << reply.body;
		ASSERT_TRUE(reply.json.isObject()) << testCase.label << ": " << reply.body;
		EXPECT_NE(MCP::serialize(reply.json).find(testCase.echoed), std::string::npos) << testCase.label << ": " << reply.body;
	}
}

TEST_F(ServerTest, AQueuedRequestCallsTheWakeUp)
{
	// Atomic because the server calls back from its network thread while the test thread reads the
	// count.
	std::atomic< int > wakeUps{0};
	server->setWakeUp([&wakeUps] { ++wakeUps; });

	EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})").status, 200);
	EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"Host_echo","arguments":{"text":"a"}}})").status, 200);
	/* Answered on the network thread: nothing waits for the main thread. */
	EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":3,"method":"ping"})").status, 200);
	EXPECT_EQ(wakeUps.load(), 2);

	// An empty function removes the callback, and the request below must still be served without
	// it. It also drops the reference to the local counter, since the fixture's server outlives
	// this test body.
	server->setWakeUp({});
	EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})").status, 200);
	EXPECT_EQ(wakeUps.load(), 2);
}

TEST_F(ServerTest, ToolsAreListedAndCalledOnTheMainThread)
{
	const auto legacy = post(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
	ASSERT_EQ(legacy.status, 200);
	const auto & tools = legacy.json["result"]["tools"];
	ASSERT_EQ(tools.size(), 3U);
	EXPECT_EQ(tools[0]["name"], "Host_echo");
	EXPECT_EQ(tools[2]["name"], "Host_report");
	// Legacy listings leave out the cache hints that the current ones carry.
	EXPECT_FALSE(legacy.json["result"].isMember("ttlMs"));

	const auto current = postCurrent("tools/list", Json::Value{Json::objectValue});
	EXPECT_EQ(current.json["result"]["ttlMs"].asInt(), 10000);
	EXPECT_EQ(current.json["result"]["cacheScope"], "private");
	EXPECT_EQ(current.json["result"]["resultType"], "complete");

	const auto echo = post(R"({"jsonrpc":"2.0","id":"e","method":"tools/call","params":{"name":"Host_echo","arguments":{"text":"hi"}}})");
	// The whole result is compared, so a legacy call must not gain any extra member.
	EXPECT_EQ(echo.json["result"], parse(R"({"content":[{"type":"text","text":"hi"}],"isError":false})"));

	Json::Value params{Json::objectValue};
	params["name"] = "Host_report";
	params["arguments"]["count"] = 4;
	// The name header is sent in its encoded form, and the call succeeds only if the server
	// decodes it before comparing it with params.name. The string_view keeps the literal's closing
	// zero out of the encoded bytes.
	const auto report = postCurrent("tools/call", params, "=?base64?" + Ovl::Base::String::encodeBase64(std::as_bytes(std::span{std::string_view{"Host_report"}})) + "?=");
	ASSERT_EQ(report.status, 200) << report.body;
	EXPECT_EQ(report.json["result"]["structuredContent"], parse(R"({"count":4})"));
	EXPECT_EQ(report.json["result"]["resultType"], "complete");

	// The body is the same as before, so only the header can cause the refusal.
	const auto wrongName = postCurrent("tools/call", params, "Host_echo");
	EXPECT_EQ(wrongName.json["error"]["message"], "The Mcp-Name header is missing or does not match the body.");

	// Arguments that do not fit are reported inside a normal result, with isError set and a text
	// that starts with "[Error] ". An unknown tool or a missing name, further down, is a JSON-RPC
	// error instead.
	const auto badArguments = post(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"Host_report","arguments":{"count":"x"}}})");
	EXPECT_EQ(badArguments.status, 200);
	EXPECT_TRUE(badArguments.json["result"]["isError"].asBool());
	EXPECT_TRUE(badArguments.json["result"]["content"][0]["text"].asString().starts_with("[Error] ")) << badArguments.body;

	// 1e99 is a valid JSON number but far above the largest float, about 3.4e38. It is refused
	// while the argument is converted, so the command does not run.
	const auto unconverted = post(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"Host_report","arguments":{"count":1e99}}})");
	EXPECT_EQ(unconverted.json["result"]["content"][0]["text"], "[Error] Argument 'count' is outside the 32-bit floating point range.");

	const auto unknown = post(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"Host_nothing"}})");
	EXPECT_EQ(unknown.status, 200);
	EXPECT_EQ(unknown.json["error"]["code"].asInt(), -32602);
	EXPECT_EQ(unknown.json["error"]["message"], "Unknown tool: Host_nothing");

	const auto nameless = post(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":5}})");
	EXPECT_EQ(nameless.status, 200);
	EXPECT_EQ(nameless.json["error"]["message"], "tools/call needs a 'name' string.");
}

TEST_F(ServerTest, ToolCallsLeaveTheCommandTraceOfTheirConsoleLine)
{
	// The parameter names are part of this test: the value given for adminPassword is traced as
	// "***", while the one for user is traced as written.
	host.bindCommand("login", "Logs in.", CommandHint::None, [] (std::string, std::string) { return CommandResult::success("in"); },
		Parameter{"user", "Who."}, Parameter{"adminPassword", "The password."});
	host.bindCommand("fetch", "Fetches.", CommandHint::None, [] (std::string) { return CommandResult::success("queued"); }, Parameter{"url", "Where."});
	host.bindCommand("scale", "Scales.", CommandHint::None, [] (int32_t, float, bool) { return CommandResult::success("scaled"); },
		Parameter{"count", "How many."}, Parameter{"factor", "How much."}, Parameter{"flag", "Whether."});

	/* The commands traced under the controller's tag since a position of the capture. */
	const auto commandTraces = [this] (size_t from) {
		std::vector< std::string > found;
		const auto entries = traces.entries();

		for ( size_t index = from; index < entries.size(); ++index )
		{
			if ( entries[index].tag == Controller::ClassId && entries[index].message.starts_with("Executing command: ") )
			{
				found.push_back(entries[index].message);
			}
		}

		return found;
	};

	// tool with arguments, and line, are two ways to issue the same command; traced is the one
	// text that both must leave.
	struct Case
	{
		const char * tool;
		const char * arguments;
		const char * line;
		const char * traced;
	};

	// In the traced URL the user:pw@ part is gone and the query is replaced with <redacted>, while
	// host and path stay. Strings are traced in quotes, numbers and booleans without.
	const Case cases[] = {
		{"Host_echo", R"({"text":"hi"})", R"(Core.HostService.echo("hi"))", R"(Executing command: Core.HostService.echo("hi"))"},
		{"Host_login", R"({"user":"bob","adminPassword":"hunter2"})", R"(Core.HostService.login("bob", "hunter2"))",
			R"(Executing command: Core.HostService.login("bob", "***"))"},
		{"Host_fetch", R"({"url":"https://user:pw@example.com/x?token=abc"})", R"(Core.HostService.fetch("https://user:pw@example.com/x?token=abc"))",
			R"(Executing command: Core.HostService.fetch("https://example.com/x?<redacted>"))"},
		{"Host_scale", R"({"count":3,"factor":1.5,"flag":true})", "Core.HostService.scale(3, 1.5, true)", "Executing command: Core.HostService.scale(3, 1.5, true)"},
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.tool);

		// A new position is taken before each of the two runs, so the trace of one cannot be
		// counted for the other.
		const auto beforeLine = traces.entries().size();
		std::vector< Output > outputs;
		EXPECT_TRUE(controller.executeCommand(entry.line, outputs));
		const auto lineTraces = commandTraces(beforeLine);

		const auto beforeCall = traces.entries().size();
		const auto reply = post(std::string{R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")"} + entry.tool + R"(","arguments":)" + entry.arguments + "}}");
		ASSERT_EQ(reply.status, 200) << reply.body;
		EXPECT_FALSE(reply.json["result"]["isError"].asBool()) << reply.body;
		const auto callTraces = commandTraces(beforeCall);

		// Comparing with a list of one also proves that the command was traced exactly once.
		EXPECT_EQ(lineTraces, std::vector< std::string >{entry.traced});
		EXPECT_EQ(callTraces, lineTraces);
	}

	// These search the whole capture, not only the controller's entries, so the server's own
	// traces must not show the values either.
	EXPECT_FALSE(traces.anyContains("hunter2"));
	EXPECT_FALSE(traces.anyContains("user:pw"));
}

TEST_F(ServerTest, ImageResultsAreBuiltAwayFromTheNetworkThread)
{
	const Ovl::Tests::ScratchDirectory scratch;
	// The command answers with a path, not with the data, so the file must exist before the tool
	// is called and stay until the worker has read it. The scratch folder lives until the end of
	// the test.
	const auto path = scratch.write("tiny.png", Ovl::Base::String::decodeBase64(
		"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="));
	host.bindCommand("shot", "An image.", CommandHint::ReadOnly, [&path] { return CommandResult::image(path.string(), "image/png", "Saved."); });

	/* While the worker encodes the image, the network thread still answers other requests; the result arrives whole. */
	const auto reply = post(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"Host_shot"}})");
	ASSERT_EQ(reply.status, 200);
	const auto & content = reply.json["result"]["content"];
	// The image comes first and the message given with it second. The assertion guards the two
	// indexed reads below.
	ASSERT_EQ(content.size(), 2U) << reply.body;
	EXPECT_EQ(content[0]["type"], "image");
	EXPECT_EQ(content[0]["mimeType"], "image/png");
	EXPECT_EQ(content[1]["text"], "Saved.");
}

TEST_F(ServerTest, InvalidUTF8IsRepairedWithOneWarning)
{
	const auto reply = post(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"Host_garble"}})");

	// The "f" stays, and the single invalid byte becomes U+FFFD, whose UTF-8 form is EF BF BD.
	EXPECT_EQ(reply.json["result"]["content"][0]["text"], "f\xEF\xBF\xBD");
	EXPECT_EQ(traces.count(Severity::Warning, "MCPServer", "The tool 'Host_garble' answered invalid UTF-8 : each invalid sequence was replaced with U+FFFD. Fix its source."), 1U);
}

TEST_F(ServerTest, QueueHoldsSixtyFourRequestsAndGoneConnectionsAreSkipped)
{
	// Requests are put in the queue directly, with the ids 0 to 63. Their first field, the
	// connection, is left empty, as if the client had gone. Nothing serves the queue meanwhile, so
	// it fills up to its limit.
	for ( size_t index = 0; index < MCP::Server::MaxPendingRequests; ++index )
	{
		ASSERT_TRUE(server->enqueue({{}, Json::Value{static_cast< int >(index)}, "tools/list", Json::Value{}, false}));
	}

	// One more is refused at once: enqueue() neither waits for a place nor drops an older request.
	EXPECT_FALSE(server->enqueue({{}, Json::Value{64}, "tools/list", Json::Value{}, false}));

	/* With the queue full, a real request is refused at once, without the main thread. */
	LineClient client{port};
	// Sent by hand rather than with post(), which would serve the queue while it waits and so free
	// the places this check needs taken.
	ASSERT_TRUE(client.send(mcpRequest("POST", R"({"jsonrpc":"2.0","id":9,"method":"tools/list"})", port)));
	const auto busy = readMCPReply(client);
	EXPECT_EQ(busy.status, 503);
	EXPECT_EQ(busy.json["error"]["code"].asInt(), -32603);
	EXPECT_EQ(busy.json["error"]["message"], "The engine is busy: too many requests waiting for its main thread.");

	/* The queued requests have no connection any more: they are handled and dropped. */
	server->processPendingRequests(controller);
	// The queue accepts requests again once it has been served. A tool call without a connection
	// has to pass through as quietly as the listings did.
	EXPECT_TRUE(server->enqueue({{}, Json::Value{1}, "tools/call", parse(R"({"name":"Host_echo","arguments":{"text":"x"}})"), false}));
	server->processPendingRequests(controller);
	// A normal exchange shows that the server still works after the skipped requests.
	EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":10,"method":"tools/list"})").status, 200);
}

TEST_F(ServerTest, SkippedCommandsAreReportedOnce)
{
	// Core.HostService and Core.Host both lead to the prefix "Host", so their echo commands
	// compete for the tool name Host_echo. The twin, bound later, is the one left out.
	TestControllable twin{"Host"};
	twin.bindCommand("echo", "Twin.", CommandHint::None, [] { return CommandResult::success(""); });
	ASSERT_TRUE(twin.registerToObject(core));

	// The collision is met in both listings, but the warning must come only once.
	post(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
	post(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");

	EXPECT_EQ(traces.count(Severity::Warning, "MCPServer",
				  "Command not exposed as a tool: 'Core.Host.echo' \u2192 'Host_echo': the name collides with another command."),
		1U);
}

TEST_F(ServerTest, EventStreamsReceiveToolListChanges)
{
	// A GET that accepts an event stream opens the legacy kind, which gets every tool list change
	// without asking for it.
	LineClient legacyStream{port};
	ASSERT_TRUE(legacyStream.send("GET /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAccept: text/event-stream\r\n\r\n"));
	// Reading the status line makes sure that the stream is open before the tool list changes. The
	// remaining headers are passed over by readEvent().
	ASSERT_EQ(legacyStream.readLine(), "HTTP/1.1 200 OK\r");

	// Opens a current stream and returns its first event, the acknowledgement. Waiting for it
	// means that the subscription is in place before the test binds a new command.
	const auto listen = [this] (LineClient & client, bool toolsListChanged, int id) {
		Json::Value message{Json::objectValue};
		message["jsonrpc"] = "2.0";
		message["id"] = id;
		message["method"] = "subscriptions/listen";
		message["params"]["_meta"][MCP::ProtocolVersionKey] = Current;

		if ( toolsListChanged )
		{
			message["params"]["notifications"]["toolsListChanged"] = true;
		}

		// EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
		// in a lambda that returns one.
		EXPECT_TRUE(client.send(mcpRequest("POST", MCP::serialize(message), port,
			"Content-Type: application/json\r\nMCP-Protocol-Version: 2026-07-28\r\nMcp-Method: subscriptions/listen\r\n")));

		return readEvent(client);
	};

	LineClient subscribed{port};
	// The request id becomes the subscription id: 41 comes back in the acknowledgement, in the
	// notification and in the final result.
	const auto acknowledged = listen(subscribed, true, 41);
	EXPECT_EQ(acknowledged, parse(R"({"jsonrpc":"2.0","method":"notifications/subscriptions/acknowledged",
		"params":{"_meta":{"io.modelcontextprotocol/subscriptionId":41},"notifications":{"toolsListChanged":true}}})"));

	LineClient quiet{port, 300};
	const auto quietAcknowledged = listen(quiet, false, 42);
	// The request named no notifications, so the acknowledged set is empty and this stream must
	// not hear of the change.
	EXPECT_EQ(quietAcknowledged["params"]["notifications"], Json::Value{Json::objectValue});

	/* No broadcast without a change. */
	server->processPendingRequests(controller);

	host.bindCommand("added", "New.", CommandHint::None, [] { return CommandResult::success(""); });
	// The change is sent out during this call, which the test has to make in place of the main
	// loop.
	server->processPendingRequests(controller);

	// The legacy notification has no params, as there is no subscription id to report.
	EXPECT_EQ(readEvent(legacyStream), parse(R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})"));
	EXPECT_EQ(readEvent(subscribed),
		parse(R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed","params":{"_meta":{"io.modelcontextprotocol/subscriptionId":41}}})"));
	// Read after the other two streams have their event, so the change has already been sent out
	// and a null value means that this stream was passed over.
	EXPECT_TRUE(readEvent(quiet).isNull());

	/* Stopping ends the subscription with a final result carrying its id. */
	server.reset();
	// This also catches a notification too many: it would be read here in place of the final
	// result, and would have no id.
	const auto last = readEvent(subscribed);
	EXPECT_EQ(last["id"], 41);
	EXPECT_EQ(last["result"]["_meta"][MCP::SubscriptionIdKey], 41);
	EXPECT_EQ(last["result"]["resultType"], "complete");
	EXPECT_TRUE(subscribed.closedByPeer());
	EXPECT_TRUE(legacyStream.closedByPeer());
}

TEST(ServerSetupTest, NonLoopbackNeedsABearerToken)
{
	TraceCapture traces;

	{
		MCP::Server open{"0.0.0.0", 0, ""};
		EXPECT_FALSE(open.isRunning());
		EXPECT_TRUE(open.endpoint().empty());
		EXPECT_EQ(traces.count(Severity::Error, "MCPServer", "The MCP server stays closed (see the error above)."), 1U);
	}

	// On loopback a token is optional, but once given it is required from every client.
	MCP::Server guarded{"127.0.0.1", 0, "s3cret"};
	ASSERT_TRUE(guarded.isRunning());
	const auto port = portOf(guarded.endpoint());
	const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

	// Neither reply needs a main thread: the refusal and the ping are both answered by the server
	// alone.
	LineClient anonymous{port};
	ASSERT_TRUE(anonymous.send(mcpRequest("POST", body, port)));
	EXPECT_EQ(readMCPReply(anonymous).status, 401);

	LineClient authorized{port};
	ASSERT_TRUE(authorized.send(mcpRequest("POST", body, port, "Content-Type: application/json\r\nAuthorization: Bearer s3cret\r\n")));
	EXPECT_EQ(readMCPReply(authorized).status, 200);

	// Covers everything traced since the capture began, the start of the server included.
	for ( const auto & entry : traces.entries() )
	{
		EXPECT_EQ(entry.message.find("s3cret"), std::string::npos) << entry.message;
	}
}

/* A refusal for the bearer token is a JSON-RPC error the client can show: which of missing or wrong, never what was sent. */
TEST(ServerSetupTest, ARefusedTokenIsAnsweredWithAJSONRPCError)
{
	// Both texts are only the start of the message, which goes on with advice for the client.
	// CurlReadsTheRefusalBody shows the wrong-token one in full.
	constexpr auto MissingText{"Unauthorized: this MCP server requires a bearer token"};
	constexpr auto WrongText{"Unauthorized: the bearer token is wrong"};

	// An absent or an empty header counts as missing. Anything else is wrong, even the right token
	// followed by more text or sent under another scheme.
	const struct
	{
		const char * label;
		std::string method;
		std::string headers;
		std::string body;
		const char * message;
		// The refusal repeats the id when the body is declared as JSON, can be read and has a
		// string or integer id. In the other cases, such as the GET without a body, it is null.
		Json::Value id;
	} cases[] = {
		{"no Authorization header", "POST", "Content-Type: application/json\r\n", R"({"jsonrpc":"2.0","id":7,"method":"ping"})", MissingText, 7},
		{"an empty Authorization header", "POST", "Content-Type: application/json\r\nAuthorization: \r\n", R"({"jsonrpc":"2.0","id":"a","method":"ping"})", MissingText, "a"},
		{"another token", "POST", "Content-Type: application/json\r\nAuthorization: Bearer guess-9f3\r\n", R"({"jsonrpc":"2.0","id":8,"method":"ping"})", WrongText, 8},
		{"the token as a prefix", "POST", "Content-Type: application/json\r\nAuthorization: Bearer s3cretguess-9f3\r\n", R"({"jsonrpc":"2.0","id":9,"method":"ping"})", WrongText, 9},
		{"another scheme", "POST", "Content-Type: application/json\r\nAuthorization: Basic s3cret\r\n", R"({"jsonrpc":"2.0","id":10,"method":"ping"})", WrongText, 10},
		{"a body that is not JSON", "POST", "Content-Type: application/json\r\nAuthorization: Bearer guess-9f3\r\n", R"({"id":11,)", WrongText, Json::Value{}},
		{"an id of another type", "POST", "Content-Type: application/json\r\n", R"({"jsonrpc":"2.0","id":[1],"method":"ping"})", MissingText, Json::Value{}},
		{"a body that is not declared JSON", "POST", "Content-Type: text/plain\r\n", R"({"jsonrpc":"2.0","id":12,"method":"ping"})", MissingText, Json::Value{}},
		{"an event stream", "GET", "Accept: text/event-stream\r\nAuthorization: Bearer guess-9f3\r\n", "", WrongText, Json::Value{}},
	};

	// The log and the capture are created before the server, so they also see what it writes while
	// starting.
	const Ovl::Tests::CapturedLog log;
	TraceCapture traces;
	MCP::Server server{"127.0.0.1", 0, "s3cret"};
	ASSERT_TRUE(server.isRunning());
	const auto port = portOf(server.endpoint());

	for ( const auto & testCase : cases )
	{
		LineClient client{port};
		ASSERT_TRUE(client.send(mcpRequest(testCase.method, testCase.body, port, testCase.headers))) << testCase.label;
		auto reply = readMCPReply(client);

		EXPECT_EQ(reply.status, 401) << testCase.label;
		EXPECT_EQ(reply.headers["content-type"], "application/json") << testCase.label;
		EXPECT_EQ(reply.headers["www-authenticate"], "Bearer") << testCase.label;
		EXPECT_EQ(reply.json["jsonrpc"], "2.0") << testCase.label;
		EXPECT_EQ(reply.json["id"], testCase.id) << testCase.label << ": " << reply.body;
		EXPECT_EQ(reply.json["error"]["code"], MCP::Server::UnauthorizedErrorCode) << testCase.label;
		EXPECT_TRUE(reply.json["error"]["message"].asString().starts_with(testCase.message)) << testCase.label << ": " << reply.body;
		// Four of the five wrong tokens above contain this marker, so finding it would mean that
		// the server repeated what it was sent.
		EXPECT_EQ(reply.body.find("guess-9f3"), std::string::npos) << testCase.label << ": " << reply.body;
	}

	/* Nine refusals in a burst are traced once, and nothing of what the clients sent is written. */
	EXPECT_EQ(log.count(Severity::Warning, "HTTPServer", "MCP server: refused a request without a bearer token."), 1U);
	// The count above would allow other messages beside the warning; a size of one rules them out.
	// That single line stands for the whole burst, wrong tokens included.
	EXPECT_EQ(log.size(), 1U);

	for ( const auto & entry : traces.entries() )
	{
		EXPECT_EQ(entry.message.find("guess-9f3"), std::string::npos) << entry.message;
		EXPECT_EQ(entry.message.find("s3cret"), std::string::npos) << entry.message;
	}
}

/* What a client such as curl receives, byte for byte. */
TEST(ServerSetupTest, CurlReadsTheRefusalBody)
{
	OVALIS_REQUIRE_TOOL("curl");

	const Ovl::Tests::ScratchDirectory scratch;
	const MCP::Server server{"127.0.0.1", 0, "s3cret"};
	ASSERT_TRUE(server.isRunning());

	const auto body = scratch / "body.json";
	const auto status = scratch / "status.txt";
	// --output puts the body in one file, and --write-out prints the status code on standard
	// output, which goes to the other, so each is compared alone. Without --fail, curl exits with
	// 0 even on a 401. --data makes the request a POST.
	ASSERT_EQ(Ovl::Tests::runTool({"curl", "--silent", "--output", body.string(), "--write-out", "%{http_code}", "--header", "Content-Type: application/json",
				  "--header", "Authorization: Bearer not-it", "--data", R"({"jsonrpc":"2.0","id":42,"method":"tools/list"})", server.endpoint()}, status),
		0);

	EXPECT_EQ(Ovl::Tests::ScratchDirectory::read(status), "401");
	// The members appear in alphabetical order, as JsonCpp stores them, with no spaces and no line
	// break at the end. A change in the way answers are serialized shows up here, while the tests
	// that compare parsed JSON would not notice it.
	EXPECT_EQ(Ovl::Tests::ScratchDirectory::read(body),
		R"({"error":{"code":-32001,"message":"Unauthorized: the bearer token is wrong (it must be the token of Core/MCP/BearerToken)."},"id":42,"jsonrpc":"2.0"})");
}
