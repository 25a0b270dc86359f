/* The embedded HTTP server under clients that hold its slots, stop reading, open many event streams,
 * send malformed heads, or meet a process without free descriptors. */

#include <gtest/gtest.h>

#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/Network/HTTPServer.hpp"
#include "Support/DescriptorShortage.hpp"
#include "Support/Eventually.hpp"
#include "Support/RawHTTPClient.hpp"
#include "Support/TestHTTPServer.hpp"

using namespace Ovl::Base::Network;
using Ovl::Tests::RawHTTPClient;
using Ovl::Tests::TestHTTPServer;

namespace
{
	using Clock = std::chrono::steady_clock;

	std::string
	hostHeader (uint16_t port)
	{
		return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
	}

	/* Asks "/echo" on fresh connections until one is answered 200 or the delay has passed. */
	bool
	servedWithin (uint16_t port, std::chrono::milliseconds delay)
	{
		const auto deadline = Clock::now() + delay;

		do
		{
			RawHTTPClient client{port, 1};
			client.send("GET /echo HTTP/1.1\r\n" + hostHeader(port) + "\r\n");

			if ( client.readResponse().starts_with("HTTP/1.1 200 OK") )
			{
				return true;
			}

			std::this_thread::sleep_for(std::chrono::milliseconds{20});
		}
		while ( Clock::now() < deadline );

		return false;
	}

	/* A loopback client whose receive buffer stays tiny, so that what it does not read backs up at once. */
	struct StalledReader
	{
		explicit StalledReader (uint16_t port)
		{
			descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
			const int size = 4096;
			::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
			const timeval timeout{3, 0};
			::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
			sockaddr_in address{};
			address.sin_family = AF_INET;
			address.sin_port = htons(port);
			address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			connected = ::connect(descriptor, reinterpret_cast< const sockaddr * >(&address), sizeof(address)) == 0;
		}

		StalledReader (const StalledReader &) = delete;
		StalledReader & operator= (const StalledReader &) = delete;

		~StalledReader () { ::close(descriptor); }

		/* Reads on until the peer closes; the byte count, or nothing when the receive timed out first. */
		std::optional< size_t >
		drain () const
		{
			size_t total = 0;
			char buffer[65536];

			while ( true )
			{
				const auto count = ::recv(descriptor, buffer, sizeof(buffer), 0);

				if ( count == 0 || (count < 0 && errno == ECONNRESET) )
				{
					return total;
				}

				if ( count < 0 )
				{
					return std::nullopt;
				}

				total += static_cast< size_t >(count);
			}
		}

		int descriptor{-1};
		bool connected{false};
	};
}

TEST(HTTPServerLimitsTest, NewcomersTakeTheSlotsOfClientsThatNeverCompleteARequest)
{
	const struct
	{
		const char * label;
		std::string sent;
	} cases[] = {
		{"silent", ""},
		{"one byte of a head", "G"},
		{"a head without its end", "GET /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: 1"},
	};

	for ( const auto & testCase : cases )
	{
		TestHTTPServer server;
		ASSERT_TRUE(server.start());

		std::vector< std::unique_ptr< RawHTTPClient > > holders;

		for ( uint64_t index = 0; index < server.server().options().maxConnections; ++index )
		{
			holders.push_back(std::make_unique< RawHTTPClient >(server.port(), 2));
			holders.back()->send(testCase.sent);
		}

		const auto start = Clock::now();
		EXPECT_TRUE(servedWithin(server.port(), std::chrono::seconds{1})) << testCase.label;
		EXPECT_LT(Clock::now() - start, std::chrono::seconds{1}) << testCase.label;

		/* The oldest holder made the room. */
		std::string received;
		EXPECT_TRUE(holders.front()->readUntilClosed(received)) << testCase.label;
	}
}

TEST(HTTPServerLimitsTest, ARequestHeadHasItsOwnShortDeadline)
{
	HTTPServerOptions options;
	options.headTimeoutMilliseconds = 200;
	TestHTTPServer server{options};
	ASSERT_TRUE(server.start());

	RawHTTPClient slow{server.port(), 5};
	const auto start = Clock::now();
	slow.send("GET /echo HTTP/1.1\r\n");
	std::this_thread::sleep_for(std::chrono::milliseconds{50});
	slow.send("Host: 127.0.0.1");

	std::string received;
	EXPECT_TRUE(slow.readUntilClosed(received));
	EXPECT_EQ(received, "");
	EXPECT_LT(Clock::now() - start, std::chrono::seconds{2});

	/* The deadline starts with the first byte of each head: a client idle between its requests stays. */
	RawHTTPClient keptAlive{server.port(), 5};
	keptAlive.send("GET /echo HTTP/1.1\r\n" + hostHeader(server.port()) + "\r\n");
	EXPECT_TRUE(keptAlive.readResponse().starts_with("HTTP/1.1 200 OK"));
	std::this_thread::sleep_for(std::chrono::milliseconds{400});
	keptAlive.send("GET /echo HTTP/1.1\r\n" + hostHeader(server.port()) + "\r\n");
	EXPECT_TRUE(keptAlive.readResponse().starts_with("HTTP/1.1 200 OK"));
}

TEST(HTTPServerLimitsTest, ClientsThatStopReadingLoseTheirSlotsAfterTheWriteBound)
{
	HTTPServerOptions options;
	options.writeTimeoutMilliseconds = 300;
	TestHTTPServer server{options};
	ASSERT_TRUE(server.start());

	/* Pipelined requests for large files: far more than the socket buffers take. */
	std::string requests;

	for ( int index = 0; index < 8; ++index )
	{
		requests += "GET /large HTTP/1.1\r\n" + hostHeader(server.port()) + "\r\n";
	}

	std::vector< std::unique_ptr< StalledReader > > stalled;

	for ( uint64_t index = 0; index < options.maxConnections; ++index )
	{
		stalled.push_back(std::make_unique< StalledReader >(server.port()));
		ASSERT_TRUE(stalled.back()->connected);
		ASSERT_EQ(::send(stalled.back()->descriptor, requests.data(), requests.size(), MSG_NOSIGNAL), static_cast< ssize_t >(requests.size()));
	}

	EXPECT_TRUE(servedWithin(server.port(), std::chrono::seconds{1}));

	/* Every stalled reader is closed once the bound has passed: reading on, it meets the end long before its eight answers. */
	std::this_thread::sleep_for(std::chrono::milliseconds{2 * options.writeTimeoutMilliseconds});
	const auto drained = stalled.front()->drain();
	ASSERT_TRUE(drained.has_value());
	EXPECT_LT(*drained, TestHTTPServer::LargeFileBytes * 2);
}

TEST(HTTPServerLimitsTest, EventStreamsAreBoundedApartFromRequestConnections)
{
	HTTPServerOptions options;
	options.maxConnections = 2;
	options.maxStreams = 3;
	options.evictionGraceMilliseconds = 0;
	TestHTTPServer server{options};
	ASSERT_TRUE(server.start());
	const auto host = hostHeader(server.port());

	std::vector< std::unique_ptr< RawHTTPClient > > streams;

	for ( int index = 0; index < 3; ++index )
	{
		streams.push_back(std::make_unique< RawHTTPClient >(server.port()));
		streams.back()->send("GET /stream HTTP/1.1\r\n" + host + "\r\n");
		std::string received;
		ASSERT_TRUE(streams.back()->readUntil(TestHTTPServer::StreamHello, received));
	}

	/* Three streams open, and both request slots still serve. */
	std::vector< std::unique_ptr< RawHTTPClient > > requests;

	for ( int index = 0; index < 2; ++index )
	{
		requests.push_back(std::make_unique< RawHTTPClient >(server.port()));
		requests.back()->send("GET /hold HTTP/1.1\r\n" + host + "\r\n");
	}

	EXPECT_TRUE(Ovl::Tests::eventually([&server] { return server.heldCount.load() == 2; }, std::chrono::seconds{5}));
	server.answerHeld();

	for ( const auto & request : requests )
	{
		EXPECT_TRUE(request->readResponse().starts_with("HTTP/1.1 200 OK"));
	}

	/* A fourth stream is refused, and says why. */
	RawHTTPClient fourth{server.port()};
	fourth.send("GET /stream HTTP/1.1\r\n" + host + "\r\n");
	const auto refusal = fourth.readResponse();
	EXPECT_TRUE(refusal.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << refusal;
	EXPECT_NE(refusal.find("Too many event streams are open (3)"), std::string::npos) << refusal;

	/* A stream that ends gives its place back. */
	streams.front().reset();
	EXPECT_TRUE(Ovl::Tests::eventually(
		[&] {
			RawHTTPClient again{server.port(), 1};
			again.send("GET /stream HTTP/1.1\r\n" + host + "\r\n");
			std::string received;

			return again.readUntil(TestHTTPServer::StreamHello, received);
		},
		std::chrono::seconds{5}));
}

TEST(HTTPServerLimitsTest, MalformedHeadsAreRefusedAtOnce)
{
	TestHTTPServer server;
	ASSERT_TRUE(server.start());
	const auto port = std::to_string(server.port());

	const struct
	{
		const char * label;
		std::string head;
	} cases[] = {
		{"bare line feeds only", "GET /echo HTTP/1.1\nHost: 127.0.0.1:" + port + "\n\n"},
		{"one bare line feed", "GET /echo HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\nX-A: b\r\n\r\n"},
		{"a bare line feed first", "\nGET /echo HTTP/1.1\r\n\r\n"},
		{"a carriage return alone", "GET /echo HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\r\n\r\n"},
		{"a NUL in a header value", std::string{"GET /echo HTTP/1.1\r\nHost: 127.0.0.1:"} + port + "\r\nX-A: b" + std::string(1, '\0') + "c\r\n\r\n"},
		{"a NUL in the target", std::string{"GET /ec"} + std::string(1, '\0') + "ho HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n"},
	};

	for ( const auto & testCase : cases )
	{
		RawHTTPClient client{server.port(), 2};
		const auto start = Clock::now();
		client.send(testCase.head);

		EXPECT_TRUE(client.readResponse().starts_with("HTTP/1.1 400 Bad Request\r\n")) << testCase.label;
		EXPECT_LT(Clock::now() - start, std::chrono::seconds{1}) << testCase.label;
	}

	/* A well-formed head on the same server is still served. */
	RawHTTPClient good{server.port(), 2};
	good.send("GET /echo HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n");
	EXPECT_TRUE(good.readResponse().starts_with("HTTP/1.1 200 OK"));
}

TEST(HTTPServerLimitsTest, TheAcceptLoopRecoversAfterADescriptorShortage)
{
	if ( const auto * reason = Ovl::Tests::DescriptorShortage::unsupportedReason(); reason != nullptr )
	{
		GTEST_SKIP() << reason;
	}

	Ovl::Tests::DescriptorShortage shortage{[] {
		HTTPServerOptions options;
		options.acceptRetryMilliseconds = 20;
		auto server = std::make_unique< HTTPServer >(options);

		const bool started = server->start([] (const std::shared_ptr< HTTPServerConnection > & connection) { connection->respond(200, "text/plain", "ok"); });

		return started ? std::move(server) : nullptr;
	}};

	const auto port = shortage.port();
	ASSERT_NE(port, 0);

	/* While descriptors are short, a client is told so instead of hanging in the backlog. */
	{
		RawHTTPClient client{port, 3};
		client.send("GET / HTTP/1.1\r\n" + hostHeader(port) + "\r\n");
		const auto refusal = client.readResponse();
		EXPECT_TRUE(refusal.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << refusal;
		EXPECT_NE(refusal.find("run out of file descriptors"), std::string::npos) << refusal;
	}

	ASSERT_TRUE(shortage.release());

	/* Descriptors are free again: the accept loop still runs. */
	{
		RawHTTPClient client{port, 3};
		client.send("GET / HTTP/1.1\r\n" + hostHeader(port) + "\r\n");
		EXPECT_TRUE(client.readResponse().starts_with("HTTP/1.1 200 OK"));
	}

	EXPECT_EQ(shortage.finish(), 0);
}
