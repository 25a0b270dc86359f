/*
 * Checks the HTTP server end to end over real loopback sockets: who may talk to it, how it starts
 * and stops, and what it does when its slots are full. The tests start servers of their own on
 * ports read back at run time, so Host headers and URLs are built from the running server.
 * TestHTTPServer supplies the routes and counters where a test needs them; others pass a bare
 * handler, or none, to HTTPServer itself. Requests come from curl or from RawHTTPClient, which can
 * also stay silent, omit Host or watch for the close. Since handlers run on the server's network
 * thread, tests first wait for a reply or a counter before they act on the state it stands for.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/Network/HTTPServer.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/Eventually.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/RawHTTPClient.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TestHTTPServer.hpp"

using namespace Ovl::Base;
using namespace Ovl::Base::Network;
using Ovl::Tests::RawHTTPClient;
using Ovl::Tests::TestHTTPServer;

namespace
{
	/* Runs curl (argument vector, never a shell) and returns its output, status code line included through -w. */
	std::string
	curl (std::vector< std::string > arguments)
	{
		Ovl::Tests::ScratchDirectory directory;
		const auto output = directory / "out.txt";
		// The common options go before the caller's because curl keeps the last value of a
		// repeated option: the stream check's own "--max-time 1" thus overrides the 5 here. The
		// "*" for --noproxy stops proxy settings in the environment from diverting loopback
		// requests.
		arguments.insert(arguments.begin(), {"curl", "--silent", "--noproxy", "*", "--max-time", "5"});
		arguments.emplace_back("--write-out");
		// The line feed puts the status on a last line of its own even when the body is empty or
		// ends without one: a range answer reads "234\n206".
		arguments.emplace_back("\n%{http_code}");
		Ovl::Tests::runTool(arguments, output);

		std::ifstream stream{output, std::ios::binary};
		std::stringstream text;
		text << stream.rdbuf();

		return text.str();
	}

	std::string
	statusOfCurl (const std::string & output)
	{
		// Without any line feed, rfind gives npos and the + 1 wraps to 0, so the whole output
		// comes back and shows up in the failed comparison.
		return output.substr(output.rfind('\n') + 1);
	}

	HTTPServerOptions
	withToken (std::string token)
	{
		HTTPServerOptions options;
		options.bearerToken = std::move(token);

		return options;
	}
}

TEST(HTTPServerTest, CurlSeesTheHostOriginTokenRangeHeadAndStreamRules)
{
	OVALIS_REQUIRE_TOOL("curl");

	// Two servers are needed because the token is a server-wide option: this one has none and
	// answers without an Authorization header.
	TestHTTPServer open;
	ASSERT_TRUE(open.start());
	const auto base = open.server().baseURL();
	const auto port = std::to_string(open.port());

	TestHTTPServer guarded{withToken("s3cret")};
	ASSERT_TRUE(guarded.start());
	const auto guardedBase = guarded.server().baseURL();

	struct Case
	{
		// The URL comes last and the option under test first; the loop builds its label from these
		// two and spots the HEAD case by the first.
		std::vector< std::string > arguments;
		std::string status;
		std::string body;
	};

	// Refusals are expected with an empty body. The near misses pin exact matching: a Host without
	// its port or in capitals, a token one character short or long, a lower-case scheme. Ranges
	// are inclusive over a ten-byte file, so 2-4 yields "234", while 20- starts past the end and
	// yields 416.
	const std::vector< Case > cases{
		{{base + "/echo"}, "200", "GET:"},
		{{"--header", "Host: localhost:" + port, base + "/echo"}, "200", "GET:"},
		{{"--header", "Host: evil.example:" + port, base + "/echo"}, "403", ""},
		{{"--header", "Host: localhost", base + "/echo"}, "403", ""},
		{{"--header", "Host: LOCALHOST:" + port, base + "/echo"}, "403", ""},
		{{"--header", "Origin: http://evil.example", base + "/echo"}, "403", ""},
		{{"--header", "Origin: https://localhost:" + port, base + "/echo"}, "403", ""},
		{{"--header", "Origin: http://localhost:" + port, base + "/echo"}, "200", "GET:"},
		{{guardedBase + "/echo"}, "401", ""},
		{{"--header", "Authorization: Bearer wrong", guardedBase + "/echo"}, "401", ""},
		{{"--header", "Authorization: Bearer s3cre", guardedBase + "/echo"}, "401", ""},
		{{"--header", "Authorization: Bearer s3cret!", guardedBase + "/echo"}, "401", ""},
		{{"--header", "Authorization: bearer s3cret", guardedBase + "/echo"}, "401", ""},
		{{"--header", "Authorization: Bearer s3cret", guardedBase + "/echo"}, "200", "GET:"},
		{{"--oauth2-bearer", "s3cret", guardedBase + "/echo"}, "200", "GET:"},
		{{"--range", "2-4", base + "/file"}, "206", "234"},
		{{"--range", "20-", base + "/file"}, "416", ""},
		{{"--head", base + "/file"}, "200", ""},
		{{"--data-binary", "abc", base + "/echo"}, "200", "POST:abc"},
	};

	for ( const auto & testCase : cases )
	{
		const auto output = curl(testCase.arguments);
		const auto label = testCase.arguments.front() + " " + testCase.arguments.back();

		EXPECT_EQ(statusOfCurl(output), testCase.status) << label;

		// For --head curl prints the headers as output, so the exact body comparison cannot apply.
		// The length must still be announced while the ten digits themselves stay out.
		if ( testCase.arguments.front() == "--head" )
		{
			EXPECT_NE(output.find("Content-Length: 10\r\n"), std::string::npos) << output;
			EXPECT_EQ(output.find("0123456789"), std::string::npos) << output;
		}
		else
		{
			EXPECT_EQ(output.substr(0, output.rfind('\n')), testCase.body) << label;
		}
	}

	const auto unauthorized = curl({"--include", guardedBase + "/echo"});
	EXPECT_NE(unauthorized.find("WWW-Authenticate: Bearer\r\n"), std::string::npos);

	/* An event stream: the first event arrives and the stream stays open until curl gives up. */
	const auto stream = curl({"--no-buffer", "--max-time", "1", base + "/stream"});
	EXPECT_NE(stream.find(TestHTTPServer::StreamHello), std::string::npos) << stream;
}

TEST(HTTPServerTest, TheConnectionLimitRefusesWithAReasonOnlyWhileEverySlotServesARequest)
{
	HTTPServerOptions options;
	options.maxConnections = 2;
	// With no grace, an answered connection may be evicted at once, so the newcomer at the end
	// needs no delay before connecting.
	options.evictionGraceMilliseconds = 0;
	TestHTTPServer limited{options};
	ASSERT_TRUE(limited.start());
	const auto host = "Host: 127.0.0.1:" + std::to_string(limited.port()) + "\r\n";

	std::vector< std::unique_ptr< RawHTTPClient > > clients;
	for ( int index = 0; index < 2; ++index )
	{
		clients.push_back(std::make_unique< RawHTTPClient >(limited.port()));
		clients.back()->send("GET /hold HTTP/1.1\r\n" + host + "\r\n");
	}

	// Both requests must have reached their handler first: a connection still waiting for its head
	// could be evicted, and the next client would then get a slot instead of the 503.
	ASSERT_TRUE(Ovl::Tests::eventually([&limited] { return limited.heldCount.load() == 2; }));

	// This client sends nothing, so the refusal answers the connection itself, before any request
	// is read.
	RawHTTPClient refused{limited.port()};
	std::string received;
	EXPECT_TRUE(refused.readUntilClosed(received));
	EXPECT_TRUE(received.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << received;
	EXPECT_NE(received.find("2 request connections are open, none of them idle"), std::string::npos) << received;

	if ( Ovl::Tests::toolAvailableForExtraCheck("curl") )
	{
		EXPECT_EQ(statusOfCurl(curl({limited.server().baseURL() + "/echo"})), "503");
	}

	/* Once answered, the two wait idle for their next request: a newcomer takes the slot of the older one. */
	limited.answerHeld();

	// Reading both answers first makes sure that neither connection is still being served when the
	// newcomer arrives.
	for ( const auto & client : clients )
	{
		EXPECT_TRUE(client->readResponse().starts_with("HTTP/1.1 200 OK"));
	}

	RawHTTPClient next{limited.port()};
	next.send("GET /echo HTTP/1.1\r\n" + host + "\r\n");
	EXPECT_TRUE(next.readResponse().starts_with("HTTP/1.1 200 OK"));
	// The string still holds the 503 text from above, so the empty check counts on readUntilClosed
	// replacing it: the evicted client gets a plain close, without a message.
	EXPECT_TRUE(clients.front()->readUntilClosed(received));
	EXPECT_EQ(received, "");
}

TEST(HTTPServerTest, NonLoopbackAddressesNeedAToken)
{
	for ( const std::string address : {"0.0.0.0", "::"} )
	{
		Ovl::Tests::CapturedLog log;
		HTTPServerOptions options;
		options.address = address;
		HTTPServer server{options};

		EXPECT_FALSE(server.start([] (const std::shared_ptr< HTTPServerConnection > &) { }));
		EXPECT_EQ(log.count(Severity::Error, "HTTPServer",
					  "HTTP server: refuses to listen on the non-loopback address '" + address + "' without a bearer token. It stays closed."),
			1u);
		EXPECT_EQ(server.baseURL(), "");
	}

	/* With a token it listens, accepts any Host and requires the token. */
	HTTPServerOptions options;
	options.address = "0.0.0.0";
	options.bearerToken = "t";
	TestHTTPServer server{options};
	ASSERT_TRUE(server.start());
	EXPECT_TRUE(server.server().isAcceptedHost("anything.example"));
	EXPECT_TRUE(server.server().isAcceptedHost(""));
	EXPECT_TRUE(server.server().isAcceptedOrigin(server.server().baseURL()));
	EXPECT_FALSE(server.server().isAuthorized(""));
	EXPECT_TRUE(server.server().isAuthorized("Bearer t"));

	RawHTTPClient client{server.port()};
	client.send("GET /echo HTTP/1.1\r\nHost: far.example\r\nAuthorization: Bearer t\r\n\r\n");
	EXPECT_TRUE(client.readResponse().starts_with("HTTP/1.1 200 OK"));
}

TEST(HTTPServerTest, BadAddressesAndTakenPortsAreReported)
{
	Ovl::Tests::CapturedLog log;

	HTTPServerOptions named;
	// The bind address has to be a literal IP address; a name is refused, even one that the Host
	// check accepts.
	named.address = "localhost";
	HTTPServer byName{named};
	EXPECT_FALSE(byName.start({}));
	// An ASSERT, since front() on an empty log would be undefined behaviour.
	ASSERT_EQ(log.size(), 1u);
	EXPECT_TRUE(log.entries().front().message.starts_with("HTTP server: invalid bind address 'localhost': "));

	HTTPServer first{HTTPServerOptions{}};
	ASSERT_TRUE(first.start({}));
	HTTPServerOptions same;
	same.port = first.port();
	HTTPServer second{same};
	// Drops the entry of the first failure, so that the count below covers the second server
	// alone.
	log.clear();
	EXPECT_FALSE(second.start({}));
	ASSERT_EQ(log.size(), 1u);
	EXPECT_TRUE(log.entries().front().message.ends_with(" (the port is most likely taken by another process). It stays closed.")) << log.entries().front().message;
}

TEST(HTTPServerTest, StartTwiceKeepsTheFirstHandlersAndStopIsRepeatable)
{
	HTTPServer server{HTTPServerOptions{}};
	const auto answer = [] (int status) {
		return [status] (const std::shared_ptr< HTTPServerConnection > & connection) {
			connection->respondEmpty(status);
		};
	};

	ASSERT_TRUE(server.start(answer(202)));
	// Starting a running server reports success but ignores the new handler, which the 202 below
	// shows: a replaced handler would answer 500.
	EXPECT_TRUE(server.start(answer(500)));
	EXPECT_EQ(server.baseURL(), "http://127.0.0.1:" + std::to_string(server.port()));

	RawHTTPClient client{server.port()};
	client.send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n");
	EXPECT_TRUE(client.readResponse().starts_with("HTTP/1.1 202 Accepted"));

	/* A request without Host is refused on a loopback server. */
	RawHTTPClient hostless{server.port()};
	hostless.send("GET / HTTP/1.1\r\n\r\n");
	EXPECT_TRUE(hostless.readResponse().starts_with("HTTP/1.1 403 Forbidden"));

	server.stop();
	server.stop();
	EXPECT_EQ(server.baseURL(), "");

	/* It can start again. */
	ASSERT_TRUE(server.start(answer(200)));
	server.stop();
}

TEST(HTTPServerTest, IPv6LoopbackBaseURLIsBracketed)
{
	HTTPServerOptions options;
	options.address = "::1";
	HTTPServer server{options};

	if ( !server.start({}) )
	{
		GTEST_SKIP() << "no IPv6 loopback here";
	}

	EXPECT_EQ(server.baseURL(), "http://[::1]:" + std::to_string(server.port()));
	EXPECT_TRUE(server.isAcceptedHost("[::1]:" + std::to_string(server.port())));
}

TEST(HTTPServerTest, LoopbackChecksAreExact)
{
	HTTPServer server{HTTPServerOptions{}};
	ASSERT_TRUE(server.start({}));
	const auto port = std::to_string(server.port());
	// A neighbouring valid port: 8080 gives 8081, and 65535, which has no successor, falls back to
	// 1.
	const auto otherPort = std::to_string(server.port() == 65535 ? 1 : server.port() + 1);

	EXPECT_TRUE(server.isAcceptedHost("127.0.0.1:" + port));
	EXPECT_TRUE(server.isAcceptedHost("localhost:" + port));
	EXPECT_TRUE(server.isAcceptedHost("[::1]:" + port));
	EXPECT_FALSE(server.isAcceptedHost("localhost"));
	EXPECT_FALSE(server.isAcceptedHost("localhost:" + otherPort));
	// Guards against a prefix match or a lenient number parse, either of which would let trailing
	// characters through.
	EXPECT_FALSE(server.isAcceptedHost("localhost:" + port + "x"));
	EXPECT_FALSE(server.isAcceptedHost(""));

	EXPECT_TRUE(server.isAcceptedOrigin("http://localhost:" + port));
	EXPECT_FALSE(server.isAcceptedOrigin("http://localhost:" + port + "/"));
	EXPECT_FALSE(server.isAcceptedOrigin("null"));
	// No token is configured, so a missing Authorization header is enough.
	EXPECT_TRUE(server.isAuthorized(""));
}

TEST(HTTPServerTest, StopClosesStreamsAfterWarningTheOwnerAndReportsEveryConnection)
{
	TestHTTPServer server;
	ASSERT_TRUE(server.start());
	const auto host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";

	RawHTTPClient streaming{server.port()};
	streaming.send("GET /stream HTTP/1.1\r\n" + host + "\r\n");
	std::string received;
	// The stream must be open before the stop, or there would be no owner to warn.
	ASSERT_TRUE(streaming.readUntil(TestHTTPServer::StreamHello, received));

	RawHTTPClient plain{server.port()};
	plain.send("GET /echo HTTP/1.1\r\n" + host + "\r\n");
	ASSERT_TRUE(plain.readResponse().starts_with("HTTP/1.1 200 OK"));

	server.server().stop();

	// Read without waiting: stop() has to have run these callbacks by the time it returns. Only
	// the stream gets the closing warning, while the closed list also counts the kept-alive plain
	// connection, hence 1 and 2.
	EXPECT_EQ(server.streamsClosing.load(), 1);
	EXPECT_EQ(server.closedIds().size(), 2u);
	EXPECT_TRUE(streaming.readUntilClosed(received));
}

TEST(HTTPServerTest, PostRunsOnTheNetworkThreadAndNotAfterStop)
{
	HTTPServer server{HTTPServerOptions{}};
	ASSERT_TRUE(server.start({}));

	std::atomic< int > ran{0};
	std::promise< bool > onNetworkThread;
	server.post([&] () {
		++ran;
		onNetworkThread.set_value(std::this_thread::get_id() != std::thread::id{});
	});
	// Blocks until the task has run, which also keeps the locals it captured by reference alive
	// for it.
	EXPECT_TRUE(onNetworkThread.get_future().get());

	server.stop();
	// Posted to a stopped server, the task is dropped rather than run on the calling thread, so
	// the counter stays at 1.
	server.post([&] () {
		++ran;
	});
	EXPECT_EQ(ran.load(), 1);
}

// GoogleTest runs suites whose name ends in DeathTest ahead of the others, before those have
// started threads in the process.
TEST(HTTPServerDeathTest, StopFromARequestHandlerAborts)
{
	// The block runs in a child process, whose death must leave the given text on stderr. A
	// request is needed to get stop() called on the network thread, and the final sleep gives that
	// thread time to abort: a block that ran to its end would fail the test.
	EXPECT_DEATH(
		{
			HTTPServer server{HTTPServerOptions{}};
			server.start([&server] (const std::shared_ptr< HTTPServerConnection > &) {
				server.stop();
			});
			RawHTTPClient client{server.port()};
			client.send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n");
			std::string ignored;
			client.readUntilClosed(ignored);
			std::this_thread::sleep_for(std::chrono::seconds{5});
		},
		"contract violation: called from the network thread");
}
