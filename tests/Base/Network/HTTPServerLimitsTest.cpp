/* The embedded HTTP server under clients that hold its slots (silent, trickling, connecting in a loop), stop
 * reading, open many event streams, send malformed heads, or meet a process without free descriptors. */

#include <gtest/gtest.h>

#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <limits>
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

	/* One request on a fresh connection, a single try: empty when answered 200 within a second, else what went wrong. */
	std::string
	pingFailure (uint16_t port)
	{
		RawHTTPClient client{port, 1};
		const auto start = Clock::now();

		if ( !client.send("GET /echo HTTP/1.1\r\n" + hostHeader(port) + "\r\n") )
		{
			return "the request could not be sent";
		}

		const auto response = client.readResponse();
		const auto elapsed = std::chrono::duration_cast< std::chrono::milliseconds >(Clock::now() - start);

		if ( !response.starts_with("HTTP/1.1 200 OK") || elapsed >= std::chrono::seconds{1} )
		{
			return "after " + std::to_string(elapsed.count()) + " ms: '" + response.substr(0, response.find('\r')) + "'";
		}

		return {};
	}

	/**
	 * An attacker on a thread of its own, for at most a few seconds: opens connections that hold request slots,
	 * each kept until the server closes it. ConnectAndHold opens a new silent one every millisecond;
	 * TrickleBody keeps a given number open, each with a complete head, then one body byte every 200 ms, and
	 * replaces at once any that the server closes.
	 */
	class SlotAttack final
	{
		public:

			enum class Kind : uint8_t
			{
				ConnectAndHold,
				TrickleBody
			};

			SlotAttack (uint16_t port, Kind kind, size_t connections) : m_port{port}, m_kind{kind}, m_connections{connections}
			{
				m_thread = std::thread{[this] { this->run(); }};
			}

			SlotAttack (const SlotAttack &) = delete;
			SlotAttack & operator= (const SlotAttack &) = delete;

			~SlotAttack () { this->stop(); }

			void
			stop ()
			{
				m_stop = true;

				if ( m_thread.joinable() )
				{
					m_thread.join();
				}
			}

			/* Connections opened, and connections the server closed (refused or evicted). */
			std::atomic< uint64_t > opened{0};
			std::atomic< uint64_t > closedByServer{0};

		private:

			static constexpr auto LongestRun{std::chrono::seconds{8}};
			static constexpr int AttemptMilliseconds{100};

			void
			run ()
			{
				std::vector< pollfd > held;
				const auto end = Clock::now() + LongestRun;
				auto nextByte = Clock::now();

				while ( !m_stop && Clock::now() < end )
				{
					this->dropClosed(held);

					if ( m_kind == Kind::ConnectAndHold || held.size() < m_connections )
					{
						this->open(held);
					}

					if ( m_kind == Kind::TrickleBody && Clock::now() >= nextByte )
					{
						for ( const auto & connection : held )
						{
							::send(connection.fd, "x", 1, MSG_NOSIGNAL);
						}

						nextByte = Clock::now() + std::chrono::milliseconds{200};
					}

					std::this_thread::sleep_for(std::chrono::milliseconds{1});
				}

				for ( const auto & connection : held )
				{
					::close(connection.fd);
				}
			}

			void
			open (std::vector< pollfd > & held)
			{
				/* A full accept queue makes the kernel retry the handshake for up to two minutes: the connect gives up
				 * after a moment instead, so the attacker keeps checking its stop flag on a loaded machine. */
				const int descriptor = Ovl::Tests::connectLoopback(m_port, AttemptMilliseconds, true);

				if ( descriptor < 0 )
				{
					return;
				}

				++opened;

				if ( m_kind == Kind::TrickleBody )
				{
					const auto head = "POST /echo HTTP/1.1\r\n" + hostHeader(m_port) + "Content-Length: 1000\r\n\r\nx";
					::send(descriptor, head.data(), head.size(), MSG_NOSIGNAL);
				}

				held.push_back({descriptor, POLLIN, 0});
			}

			/* A connection the server answered (503) or closed is readable: it is let go. */
			void
			dropClosed (std::vector< pollfd > & held)
			{
				if ( held.empty() || ::poll(held.data(), held.size(), 0) <= 0 )
				{
					return;
				}

				std::erase_if(held, [this] (const pollfd & connection) {
					if ( connection.revents == 0 )
					{
						return false;
					}

					::close(connection.fd);
					++closedByServer;

					return true;
				});
			}

			uint16_t m_port;
			Kind m_kind;
			size_t m_connections;
			std::atomic< bool > m_stop{false};
			std::thread m_thread;
	};

	/* A loopback client whose receive buffer stays tiny, so that what it does not read backs up at once. */
	struct StalledReader
	{
		explicit StalledReader (uint16_t port) : descriptor{Ovl::Tests::connectLoopback(port, 3000, false, 4096)}, connected{descriptor >= 0}
		{
		}

		StalledReader (const StalledReader &) = delete;
		StalledReader & operator= (const StalledReader &) = delete;

		~StalledReader ()
		{
			if ( connected )
			{
				::close(descriptor);
			}
		}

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

	/* A file sent from the kernel, and a body handed over in memory: each has its own way of waiting for room. */
	for ( const std::string target : {"/large", "/taken"} )
	{
		TestHTTPServer server{options};
		ASSERT_TRUE(server.start());

		/* Pipelined requests for large answers: far more than the socket buffers take. */
		std::string requests;

		for ( int index = 0; index < 8; ++index )
		{
			requests += "GET " + target + " HTTP/1.1\r\n" + hostHeader(server.port()) + "\r\n";
		}

		std::vector< std::unique_ptr< StalledReader > > stalled;

		for ( uint64_t index = 0; index < options.maxConnections; ++index )
		{
			stalled.push_back(std::make_unique< StalledReader >(server.port()));
			ASSERT_TRUE(stalled.back()->connected) << target;
			ASSERT_EQ(::send(stalled.back()->descriptor, requests.data(), requests.size(), MSG_NOSIGNAL), static_cast< ssize_t >(requests.size())) << target;
		}

		EXPECT_TRUE(servedWithin(server.port(), std::chrono::seconds{1})) << target;

		/* Every stalled reader is closed once the bound has passed: reading on, it meets the end long before its eight answers. */
		std::this_thread::sleep_for(std::chrono::milliseconds{2 * options.writeTimeoutMilliseconds});
		const auto drained = stalled.front()->drain();
		ASSERT_TRUE(drained.has_value()) << target;
		EXPECT_LT(*drained, TestHTTPServer::LargeFileBytes * 2) << target;
	}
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

TEST(HTTPServerLimitsTest, ConnectionsRankForEvictionByWhatTheyOweTheMinimumRate)
{
	HTTPServerOptions options;
	options.evictionGraceMilliseconds = 250;
	options.minimumBytesPerSecond = 16384;
	using std::chrono::microseconds;
	using std::chrono::milliseconds;
	using std::chrono::seconds;
	constexpr auto Behind{EvictionReason::Behind};

	const struct
	{
		const char * label;
		ConnectionProgress progress;
		EvictionRank rank;
	} cases[] = {
		{"accepted this instant, nothing sent", {RequestPhase::WaitingForHead, 0, 0, microseconds{0}, false}, {Behind, 1}},
		{"silent for a minute", {RequestPhase::WaitingForHead, 0, 0, seconds{60}, false}, {Behind, 983040}},
		{"just answered", {RequestPhase::WaitingForHead, 3, 0, milliseconds{100}, false}, {}},
		{"answered, idle past the grace", {RequestPhase::WaitingForHead, 3, 0, milliseconds{250}, false}, {EvictionReason::Idle, 0}},
		{"a head arriving at the rate", {RequestPhase::ReadingHead, 0, 200, milliseconds{12}, false}, {}},
		{"a head fallen behind the rate", {RequestPhase::ReadingHead, 0, 200, milliseconds{13}, false}, {Behind, 12}},
		{"one byte, then nothing", {RequestPhase::ReadingHead, 0, 1, milliseconds{1}, false}, {Behind, 15}},
		{"a large body at link speed", {RequestPhase::ReadingBody, 0, 1048576, seconds{1}, false}, {}},
		{"a body trickled a byte a second", {RequestPhase::ReadingBody, 0, 153, seconds{3}, false}, {Behind, 48999}},
		{"a kept-alive client trickling its next request", {RequestPhase::ReadingBody, 5, 153, seconds{3}, false}, {Behind, 48999}},
		{"being answered", {RequestPhase::Answering, 0, 0, seconds{60}, false}, {}},
		{"an event stream", {RequestPhase::Answering, 1, 0, seconds{60}, true}, {}},
		{"a century, saturated", {RequestPhase::ReadingBody, 0, 0, std::chrono::hours{24 * 365 * 100}, false}, {Behind, std::numeric_limits< uint64_t >::max() / 1000000}},
	};

	for ( const auto & testCase : cases )
	{
		const auto rank = rankForEviction(testCase.progress, options);
		EXPECT_EQ(rank.reason, testCase.rank.reason) << testCase.label;
		EXPECT_EQ(rank.debt, testCase.rank.debt) << testCase.label;
	}

	/* A trickler that owes more goes before a newcomer whose first bytes are on their way; idle clients come last. */
	const EvictionRank trickler{Behind, 48999};
	const EvictionRank newcomer{Behind, 1};
	EXPECT_TRUE(trickler.goesBefore(newcomer));
	EXPECT_FALSE(newcomer.goesBefore(trickler));
	EXPECT_TRUE(newcomer.goesBefore({EvictionReason::Idle, 0}));
	EXPECT_FALSE(trickler.goesBefore(trickler));

	/* Without a minimum rate, a request in progress keeps its slot; silent connections still go, the oldest first. */
	options.minimumBytesPerSecond = 0;
	EXPECT_EQ(rankForEviction({RequestPhase::ReadingBody, 0, 1, seconds{600}, false}, options).reason, EvictionReason::Kept);
	EXPECT_EQ(rankForEviction({RequestPhase::WaitingForHead, 0, 0, seconds{600}, false}, options), (EvictionRank{Behind, 1}));
}

TEST(HTTPServerLimitsTest, AttackersHoldingEverySlotLeaveNormalClientsServedWithinASecond)
{
	const struct
	{
		const char * label;
		SlotAttack::Kind kind;
	} cases[] = {
		{"connect-and-hold loop", SlotAttack::Kind::ConnectAndHold},
		{"bodies trickled a byte at a time", SlotAttack::Kind::TrickleBody},
	};

	for ( const auto & testCase : cases )
	{
		/* Many slots, so that a ping still in flight when it is accepted is not the oldest silent connection
		 * long before its bytes come, even on a loaded machine. */
		HTTPServerOptions options;
		options.maxConnections = 64;
		TestHTTPServer server{options};
		ASSERT_TRUE(server.start());

		SlotAttack attack{server.port(), testCase.kind, options.maxConnections};
		/* Every slot taken, and every attacker past the grace a just-answered client gets. */
		ASSERT_TRUE(Ovl::Tests::eventually([&] { return attack.opened.load() >= options.maxConnections; }, std::chrono::seconds{3})) << testCase.label;
		std::this_thread::sleep_for(std::chrono::milliseconds{400});

		/* Each ping is a single try: refused, closed or late, it fails. */
		constexpr int Pings{10};
		std::vector< std::string > failures;

		for ( int ping = 0; ping < Pings; ++ping )
		{
			if ( auto failure = pingFailure(server.port()); !failure.empty() )
			{
				failures.push_back(std::move(failure));
			}

			std::this_thread::sleep_for(std::chrono::milliseconds{50});
		}

		attack.stop();
		EXPECT_TRUE(failures.empty()) << testCase.label << ": " << failures.size() << " of " << Pings << " pings failed, the first " << failures.front() << "; "
									  << attack.opened.load() << " attacker connections, " << attack.closedByServer.load() << " closed by the server";
		/* The attack was real: it made room for the pings by losing connections of its own. */
		EXPECT_GE(attack.closedByServer.load(), static_cast< uint64_t >(Pings)) << testCase.label;
	}
}

TEST(HTTPServerLimitsTest, ABodyHasItsOwnDeadlineThatGrowsWithItsLengthAtTheMinimumRate)
{
	HTTPServerOptions options;
	options.bodyTimeoutMilliseconds = 200;
	options.minimumBytesPerSecond = 1000;
	TestHTTPServer server{options};
	ASSERT_TRUE(server.start());

	/* Deadlines: 200 ms + 100 ms for 100 bytes; 200 ms + 400 ms for 400 bytes. */
	const struct
	{
		const char * label;
		size_t length;
		size_t bytesPerStep;
		bool served;
	} cases[] = {
		{"below the rate: closed at its deadline", 100, 1, false},
		{"a little above the rate, for longer than the body timeout: served", 400, 50, true},
	};

	for ( const auto & testCase : cases )
	{
		RawHTTPClient client{server.port(), 2};
		const auto start = Clock::now();
		ASSERT_TRUE(client.send("POST /echo HTTP/1.1\r\n" + hostHeader(server.port()) + "Content-Length: " + std::to_string(testCase.length) + "\r\n\r\n"));

		/* One step every 40 ms, as long as the server keeps the connection. */
		bool sendFailed = false;

		for ( size_t sent = 0; sent < testCase.length && !sendFailed && Clock::now() - start < std::chrono::seconds{3}; sent += testCase.bytesPerStep )
		{
			std::this_thread::sleep_for(std::chrono::milliseconds{40});
			sendFailed = !client.send(std::string(testCase.bytesPerStep, 'b'));
		}

		if ( testCase.served )
		{
			const auto response = client.readResponse();
			EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK")) << testCase.label << ": " << response;
			EXPECT_TRUE(response.ends_with("POST:" + std::string(testCase.length, 'b'))) << testCase.label;
			EXPECT_GT(Clock::now() - start, std::chrono::milliseconds{options.bodyTimeoutMilliseconds}) << testCase.label;
		}
		else
		{
			std::string received;
			EXPECT_TRUE(sendFailed || client.readUntilClosed(received)) << testCase.label;
			EXPECT_EQ(received, "") << testCase.label;
			EXPECT_LT(Clock::now() - start, std::chrono::seconds{1}) << testCase.label;
		}
	}
}
