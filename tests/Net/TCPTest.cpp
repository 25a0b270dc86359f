/*
 * Exercises TCPClient and TCPServer over real sockets: on loopback, against a socat process, and
 * inside network namespaces. The main fixture listens on a fresh port for each test, and its
 * helper hands out both ends of one connection made through that server. The expectations share
 * one reading of a receive: a positive count is data, 0 is a time-out or the end of the stream,
 * told apart by peerClosed(), and -1 is a failure. Where both directions carry a lot of data, one
 * thread writes while another reads, because a single thread could block with the buffers full on
 * both sides.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Net/TCPClient.hpp"
#include "Net/TCPServer.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/LocalServers.hpp"
#include "Support/LoopbackSocket.hpp"
#include "Support/NetworkNamespace.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl::Net;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace
{
	/* A deterministic payload of the given size. */
	std::string
	pattern (size_t size)
	{
		std::string bytes(size, '\0');

		for ( size_t index = 0; index < size; ++index )
		{
			// 131 is odd, so index * 131 runs through all 256 byte values before repeating; index
			// / 251 shifts each further stretch by one. Byte 0 is 0 and byte 1 is 131, but byte
			// 256 is 1 and not 0 again, so a lost or repeated block shows up in a comparison.
			bytes[index] = static_cast< char >((index * 131 + index / 251) & 0xFF);
		}

		return bytes;
	}

	/* Receives until the count is reached, the peer closes or a receive fails or times out. */
	std::string
	receiveExactly (TCPClient & client, size_t count, uint32_t timeoutMilliseconds = 5000)
	{
		std::string received;
		std::vector< char > buffer(65536);

		while ( received.size() < count )
		{
			// The request is capped at what is still missing, so bytes beyond count stay in the
			// socket for the next receive. The time-out applies to each receive, not to the whole
			// loop.
			const auto result = client.receive(buffer.data(), std::min(buffer.size(), count - received.size()), timeoutMilliseconds);

			// Stops on 0 as well as on -1. The caller notices through a string shorter than count
			// and asks the client for the reason.
			if ( result <= 0 )
			{
				break;
			}

			received.append(buffer.data(), static_cast< size_t >(result));
		}

		return received;
	}

	/* A server on a loopback port chosen by the system. */
	class TCPTest : public ::testing::Test
	{
		protected:

			// gtest builds a new fixture object per test, so no pending connection is inherited
			// from an earlier test. A fatal assertion here keeps the test body from running.
			void
			SetUp () override
			{
				ASSERT_TRUE(m_server.listen(0));
				std::string address;
				// Port 0 lets the system choose, so the real number is known only after listen()
				// and has to be read back.
				ASSERT_TRUE(m_server.getLocalAddress(address, m_port));
				ASSERT_NE(m_port, 0);
			}

			/* A client connected to the server, and the server's side of it. */
			std::pair< TCPClient, TCPClient >
			connectedPair ()
			{
				TCPClient client;
				// One thread can connect first and accept afterwards, because the kernel completes
				// the handshake for a listening socket before accept is called. The checks are
				// EXPECT because gtest's fatal assertions need a function returning void.
				EXPECT_TRUE(client.connect("127.0.0.1", m_port, 2000)) << client.lastError().message();
				auto accepted = m_server.accept(2000);
				EXPECT_TRUE(accepted.has_value());

				// Client side first, server side second. If nothing was accepted, the second is an
				// unconnected client, so the empty optional is not dereferenced and the test fails
				// on its own expectations.
				return {std::move(client), accepted ? std::move(*accepted) : TCPClient{}};
			}

			TCPServer m_server;
			uint16_t m_port{0};
	};
}

TEST_F(TCPTest, ClientAndServerExchangeBothWays)
{
	std::string address;
	uint16_t port = 0;
	ASSERT_TRUE(m_server.getLocalAddress(address, port));
	/* No address named: loopback only. */
	EXPECT_EQ(address, "127.0.0.1");

	TCPClient client;
	// connect() takes a host name, whereas listen() is expected to refuse "localhost" in
	// ListeningAddresses.
	ASSERT_TRUE(client.connect("localhost", m_port, 2000)) << client.lastError().message();
	auto accepted = m_server.accept(2000);
	ASSERT_TRUE(accepted.has_value());
	EXPECT_TRUE(accepted->isConnected());

	EXPECT_EQ(client.send("ping"), 4);
	// 64 is an upper limit, not an amount to wait for: the four bytes are returned without waiting
	// for more.
	EXPECT_EQ(accepted->receiveString(64, 2000), "ping");
	EXPECT_EQ(accepted->send(std::string{"pong!"}), 5);
	EXPECT_EQ(client.receiveString(64, 2000), "pong!");

	std::string remote;
	uint16_t remotePort = 0;
	std::string local;
	uint16_t localPort = 0;
	ASSERT_TRUE(client.getRemoteAddress(remote, remotePort));
	ASSERT_TRUE(client.getLocalAddress(local, localPort));
	EXPECT_EQ(remotePort, m_port);
	EXPECT_TRUE(remote == "127.0.0.1" || remote == "::1") << remote;

	std::string peer;
	uint16_t peerPort = 0;
	ASSERT_TRUE(accepted->getRemoteAddress(peer, peerPort));
	// The two ends mirror each other: what the server side calls remote is what the client calls
	// local.
	EXPECT_EQ(peer, local);
	EXPECT_EQ(peerPort, localPort);

	EXPECT_TRUE(client.setNoDelay(true));
	EXPECT_TRUE(client.setKeepAlive(true, 30));
	EXPECT_TRUE(client.setKeepAlive(false, 0));
	EXPECT_TRUE(client.setRecvTimeout(1500));
	EXPECT_TRUE(client.setSendTimeout(1500));
	EXPECT_FALSE(client.lastError());
}

TEST_F(TCPTest, ListeningAddresses)
{
	// One listening request, the address getLocalAddress() must then report, and the address a
	// client dials to reach it. The last differs from the second for the any-addresses, which
	// stand for all interfaces.
	struct Case
	{
		const char * requested;
		const char * listening;
		const char * peer;
	};

	const std::vector< Case > cases{
		{"", "127.0.0.1", "127.0.0.1"},
		{"127.0.0.1", "127.0.0.1", "127.0.0.1"},
		{"0.0.0.0", "0.0.0.0", "127.0.0.1"},
		{"::1", "::1", "::1"},
		/* The IPv6 any-address also takes IPv4 peers. */
		{"::", "::", "127.0.0.1"}
	};

	for ( const auto & testCase : cases )
	{
		TCPServer server;
		// Port 0 in every case keeps the cases from colliding with one another and with the
		// fixture's server.
		ASSERT_TRUE(server.listen(0, 4, testCase.requested)) << testCase.requested << ": " << server.lastError().message();
		EXPECT_TRUE(server.isListening());

		std::string address;
		uint16_t port = 0;
		ASSERT_TRUE(server.getLocalAddress(address, port));
		EXPECT_EQ(address, testCase.listening);

		TCPClient client;
		EXPECT_TRUE(client.connect(testCase.peer, port, 2000)) << testCase.requested << ": " << client.lastError().message();
		EXPECT_TRUE(server.accept(2000).has_value()) << testCase.requested;
	}

	for ( const char * refused : {"localhost", "not-an-address", "1.2.3"} )
	{
		TCPServer server;
		EXPECT_FALSE(server.listen(0, 4, refused)) << refused;
		EXPECT_TRUE(server.lastError()) << refused;
		EXPECT_FALSE(server.isListening());
		// Recognisable values show that a failed query leaves both outputs as they were.
		std::string address{"untouched"};
		uint16_t port = 7;
		EXPECT_FALSE(server.getLocalAddress(address, port));
		EXPECT_EQ(address, "untouched");
		EXPECT_EQ(port, 7);
	}
}

TEST_F(TCPTest, AcceptTimesOutOnAQuietServer)
{
	const auto start = Clock::now();
	EXPECT_FALSE(m_server.accept(200).has_value());
	const auto elapsed = Clock::now() - start;

	// An empty result alone does not say why; the flag marks the time-out, and a time-out is not
	// recorded as an error.
	EXPECT_TRUE(m_server.acceptTimedOut());
	EXPECT_FALSE(m_server.lastError());
	// The lower bound leaves 10 ms of slack for timer rounding. The upper one catches a wait that
	// ignores its time-out, with room for a loaded machine.
	EXPECT_GE(elapsed, 190ms);
	EXPECT_LT(elapsed, 2s);

	/* Still listening: a peer is accepted afterwards, and the flag is reset. */
	TCPClient client;
	ASSERT_TRUE(client.connect("127.0.0.1", m_port, 2000));
	EXPECT_TRUE(m_server.accept(2000).has_value());
	EXPECT_FALSE(m_server.acceptTimedOut());

	TCPServer idle;
	// A server that is not listening returns at once with neither the time-out flag nor an error,
	// a third outcome next to time-out and failure.
	EXPECT_FALSE(idle.accept(200).has_value());
	EXPECT_FALSE(idle.acceptTimedOut());
	EXPECT_FALSE(idle.lastError());

	/* A moved-from server refuses to listen. */
	TCPServer moved{std::move(idle)};
	// Using idle after the move is deliberate: moving leaves it in a defined state whose refusal
	// carries an error code, unlike the accept on an idle server above.
	EXPECT_FALSE(idle.listen(0));
	EXPECT_EQ(idle.lastError(), std::make_error_code(std::errc::bad_file_descriptor));
	EXPECT_FALSE(idle.accept(10).has_value());
}

TEST_F(TCPTest, AcceptWithoutTimeOutWaitsForThePeer)
{
	std::thread peer{[this] {
		std::this_thread::sleep_for(100ms);
		TCPClient client;
		EXPECT_TRUE(client.connect("127.0.0.1", m_port, 2000));
		EXPECT_EQ(client.send("late"), 4);
	}};

	// Zero means no time limit here. The peer connects only after 100 ms, so an accept that took
	// zero as "look once" would come back empty.
	auto accepted = m_server.accept(0);
	ASSERT_TRUE(accepted.has_value());
	EXPECT_EQ(accepted->receiveString(16, 2000), "late");
	peer.join();
}

TEST_F(TCPTest, UnconnectedClientAndZeroSizes)
{
	TCPClient client;
	char byte = 0;

	EXPECT_FALSE(client.isConnected());
	// A zero size is answered with 0 even without a connection, while one byte in the same state
	// gives -1.
	EXPECT_EQ(client.send(&byte, 0), 0);
	EXPECT_EQ(client.receive(&byte, 0, 10), 0);
	EXPECT_EQ(client.send("x"), -1);
	EXPECT_EQ(client.receive(&byte, 1, 10), -1);
	// receiveString() has no -1 to return, so a failure looks like an empty string.
	EXPECT_EQ(client.receiveString(16, 10), "");
	EXPECT_FALSE(client.setNoDelay(true));
	EXPECT_FALSE(client.setKeepAlive(true, 10));
	EXPECT_FALSE(client.setRecvTimeout(10));
	EXPECT_FALSE(client.setSendTimeout(10));

	std::string address{"untouched"};
	uint16_t port = 9;
	EXPECT_FALSE(client.getLocalAddress(address, port));
	EXPECT_FALSE(client.getRemoteAddress(address, port));
	EXPECT_EQ(address, "untouched");
	EXPECT_EQ(port, 9);
	// The refusals above leave lastError() clear, so -1 does not always come with an error code.
	EXPECT_FALSE(client.lastError());
	// Closing a client that was never connected, and closing it twice, must both be harmless.
	client.close();
	client.close();
}

TEST_F(TCPTest, ReceiveTimesOutWithoutTouchingTheError)
{
	auto [client, accepted] = this->connectedPair();
	/* The socket's own receive time-out does not shorten or lengthen the call's. */
	ASSERT_TRUE(client.setRecvTimeout(20));

	char buffer[16];
	const auto start = Clock::now();
	// The call's 200 ms has to win over the 20 ms set on the socket: a return after 20 ms would
	// miss the 190 ms lower bound.
	EXPECT_EQ(client.receive(buffer, sizeof(buffer), 200), 0);
	const auto elapsed = Clock::now() - start;

	EXPECT_GE(elapsed, 190ms);
	EXPECT_LT(elapsed, 2s);
	EXPECT_FALSE(client.lastError());
	// Together with the result 0, a clear flag means that time ran out and the stream is still
	// open.
	EXPECT_FALSE(client.peerClosed());
	EXPECT_TRUE(client.isConnected());

	/* Data that arrives after a time-out is still delivered. */
	EXPECT_EQ(accepted.send("after"), 5);
	EXPECT_EQ(client.receiveString(16, 2000), "after");
}

TEST_F(TCPTest, PeerCloseIsReportedUntilCloseOrMove)
{
	auto [client, accepted] = this->connectedPair();

	EXPECT_EQ(accepted.send("last words"), 10);
	accepted.close();

	// Data sent before an orderly close is delivered first. Asking for exactly 10 bytes stops
	// short of the end of the stream, so the next receive is the one that meets it.
	EXPECT_EQ(receiveExactly(client, 10), "last words");
	char buffer[16];
	EXPECT_EQ(client.receive(buffer, sizeof(buffer), 2000), 0);
	EXPECT_TRUE(client.peerClosed());
	// isConnected() tells whether the client still holds a connection, not whether the peer is
	// there; the peer's close does not change it.
	EXPECT_TRUE(client.isConnected());
	EXPECT_FALSE(client.lastError());

	// The connection travels with the move but the peerClosed flag does not. The new owner learns
	// of the end again from its next receive, since the system keeps reporting it.
	TCPClient moved{std::move(client)};
	EXPECT_FALSE(moved.peerClosed());
	EXPECT_TRUE(moved.isConnected());
	EXPECT_FALSE(client.isConnected());
	EXPECT_EQ(client.send("x"), -1);
	EXPECT_EQ(client.receive(buffer, sizeof(buffer), 10), -1);

	EXPECT_EQ(moved.receive(buffer, sizeof(buffer), 2000), 0);
	EXPECT_TRUE(moved.peerClosed());
	moved.close();
	EXPECT_FALSE(moved.peerClosed());
	EXPECT_FALSE(moved.isConnected());
}

TEST_F(TCPTest, MoveAssignmentClosesTheTarget)
{
	auto [first, firstPeer] = this->connectedPair();
	auto [second, secondPeer] = this->connectedPair();

	first = std::move(second);
	EXPECT_FALSE(second.isConnected());

	/* The first connection was closed: its peer sees the end of the stream. */
	char buffer[8];
	// The server side of the replaced connection reads 0 with peerClosed set, which a mere
	// time-out would not set.
	EXPECT_EQ(firstPeer.receive(buffer, sizeof(buffer), 2000), 0);
	EXPECT_TRUE(firstPeer.peerClosed());

	EXPECT_EQ(first.send("moved"), 5);
	EXPECT_EQ(secondPeer.receiveString(16, 2000), "moved");

	// Self-assignment must not close the connection it is about to take over.
	first = std::move(first);
	EXPECT_TRUE(first.isConnected());
}

TEST_F(TCPTest, CloseFromAnotherThreadWakesABlockedReceive)
{
	auto [client, accepted] = this->connectedPair();
	// Starts at 1, which the check below rejects, so a reader that stored nothing would be
	// noticed.
	std::atomic< int > result{1};

	const auto start = Clock::now();
	std::thread reader{[&client, &result] {
		char buffer[16];
		// With a time-out of 0 the receive waits without limit, so the close in the main thread
		// has to end it.
		result = client.receive(buffer, sizeof(buffer), 0);
	}};

	// Gives the reader time to block; a close that came first would test a receive on a closed
	// client instead.
	std::this_thread::sleep_for(100ms);
	client.close();
	reader.join();

	EXPECT_LE(result.load(), 0);
	EXPECT_LT(Clock::now() - start, 2s);
	EXPECT_FALSE(client.isConnected());
	// Closing one's own side does not count as the peer closing.
	EXPECT_FALSE(client.peerClosed());
}

TEST_F(TCPTest, PeerVanishingMidMessage)
{
	struct Case
	{
		const char * name;
		/* Reset (RST) instead of an orderly close. */
		bool reset;
	};

	for ( const auto & testCase : {Case{"orderly close", false}, Case{"reset", true}} )
	{
		SCOPED_TRACE(testCase.name);

		// A plain descriptor instead of a TCPClient, so that the test can set SO_LINGER and choose
		// how the connection ends.
		const int peer = Ovl::Tests::connectLoopback(m_port, 2000);
		ASSERT_GE(peer, 0);
		auto accepted = m_server.accept(2000);
		ASSERT_TRUE(accepted.has_value());

		/* A message announced as 100 bytes, of which only 10 come. */
		const std::string head{"100:"};
		const std::string partial = head + std::string(6, 'x');
		ASSERT_EQ(::send(peer, partial.data(), partial.size(), MSG_NOSIGNAL), static_cast< ssize_t >(partial.size()));
		// The 10 bytes, 4 of head and 6 of filling, are read first so that the next receive meets
		// the end of the connection and not data.
		EXPECT_EQ(receiveExactly(*accepted, partial.size()), partial);

		if ( testCase.reset )
		{
			// Lingering switched on with a time of 0 makes close() send a reset and drop the
			// connection instead of ending it in order.
			const linger abort{1, 0};
			::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
		}

		::close(peer);

		char buffer[128];
		const auto result = accepted->receive(buffer, sizeof(buffer), 2000);

		if ( testCase.reset )
		{
			EXPECT_EQ(result, -1);
			// Comparing two error codes includes their category, and make_error_code() gives the
			// generic one, so lastError() has to use that category too.
			EXPECT_EQ(accepted->lastError(), std::make_error_code(std::errc::connection_reset));
		}
		else
		{
			EXPECT_EQ(result, 0);
			EXPECT_TRUE(accepted->peerClosed());
		}

		/* Writing to the vanished peer fails without a broken-pipe signal (which would end this process). */
		int sendResult = 0;

		// After an orderly close the first writes may still succeed: the peer's FIN ends only its
		// own sending, and its reset comes back in answer to our data. The loop allows up to 50
		// tries, 2 ms apart, and stops at the first failure.
		for ( int attempt = 0; attempt < 50 && sendResult >= 0; ++attempt )
		{
			sendResult = accepted->send(std::string(4096, 'y'));
			std::this_thread::sleep_for(2ms);
		}

		EXPECT_EQ(sendResult, -1);
		const auto error = accepted->lastError();
		EXPECT_TRUE(error == std::make_error_code(std::errc::broken_pipe) || error == std::make_error_code(std::errc::connection_reset)) << error.message();
		// A failed send does not drop the connection; that is left to close().
		EXPECT_TRUE(accepted->isConnected());
	}
}

TEST_F(TCPTest, SendTimeOutGivesThePartSentThenAFailure)
{
	// accepted is not read from, but it has to stay alive: it keeps the connection open while the
	// buffers fill.
	auto [client, accepted] = this->connectedPair();
	/* The peer never reads: the buffers fill up, then the send time-out strikes. */
	ASSERT_TRUE(client.setSendTimeout(200));

	// 33,554,432 bytes, meant to exceed what the socket buffers take in, yet still within the int
	// that send() returns.
	const std::string payload(32 << 20, 'z');
	const auto first = client.send(payload);
	EXPECT_GT(first, 0);
	EXPECT_LT(first, static_cast< int >(payload.size()));
	EXPECT_FALSE(client.lastError());

	// The buffers are already full, so not a single byte gets through before the time-out. With no
	// partial count to return, the call fails and sets the error.
	const auto second = client.send(payload);
	EXPECT_EQ(second, -1);
	const auto error = client.lastError();
	EXPECT_TRUE(error.value() == EAGAIN || error.value() == ETIMEDOUT) << error.message();
}

TEST_F(TCPTest, SeveralClientsAtOnce)
{
	constexpr int Clients = 6;
	constexpr size_t Bytes = 256 << 10;

	/* The server echoes each connection on a thread of its own. */
	std::vector< std::thread > echoes;
	// Only this thread adds to echoes while it runs. The main thread touches the vector after
	// joining it, so no lock is needed.
	std::thread acceptor{[this, &echoes] {
		for ( int index = 0; index < Clients; ++index )
		{
			auto accepted = m_server.accept(5000);

			if ( !accepted )
			{
				return;
			}

			// The connection is moved into the lambda, so the echo thread owns it. The lambda is
			// mutable because receive and send change that captured object.
			echoes.emplace_back([connection = std::move(*accepted)] () mutable {
				std::vector< char > buffer(16384);

				while ( true )
				{
					const auto received = connection.receive(buffer.data(), buffer.size(), 5000);

					// A short send ends the echo as well, since carrying on would leave a gap in
					// the stream. The client then sees a mismatch.
					if ( received <= 0 || connection.send(buffer.data(), static_cast< size_t >(received)) != received )
					{
						return;
					}
				}
			});
		}
	}};

	std::vector< std::thread > clients;
	std::atomic< int > matched{0};

	for ( int index = 0; index < Clients; ++index )
	{
		clients.emplace_back([this, index, &matched] {
			TCPClient client;

			if ( !client.connect("127.0.0.1", m_port, 5000) )
			{
				return;
			}

			auto payload = pattern(Bytes);
			// The first byte differs per client, so data that crossed from one connection to
			// another would fail the comparison.
			payload[0] = static_cast< char >(index);

			/* One thread writes while this one reads the echo, as a host would. */
			std::thread writer{[&client, &payload] {
				// 262,144 bytes in steps of 8,192 make 32 sends. Their results are not checked
				// here: a lost piece shows in the echo.
				for ( size_t offset = 0; offset < payload.size(); offset += 8192 )
				{
					client.send(payload.data() + offset, std::min< size_t >(8192, payload.size() - offset));
				}
			}};

			const auto echoed = receiveExactly(client, payload.size());
			// The writer borrows client and payload by reference, so it has to end before this
			// lambda returns.
			writer.join();

			if ( echoed == payload )
			{
				++matched;
			}
		});
	}

	for ( auto & client : clients )
	{
		client.join();
	}

	// Joined before the loop below, because the acceptor may still be adding threads to the vector
	// until then.
	acceptor.join();

	for ( auto & echo : echoes )
	{
		echo.join();
	}

	EXPECT_EQ(matched.load(), Clients);
}

TEST_F(TCPTest, ConnectionRefusedIsReported)
{
	// A port without a listener: the kernel refuses the connection at once, well before the 2000
	// ms are spent.
	const auto port = Ovl::Tests::freeLoopbackPort();
	ASSERT_NE(port, 0);

	TCPClient client;
	EXPECT_FALSE(client.connect("127.0.0.1", port, 2000));
	EXPECT_TRUE(client.lastError() == std::errc::connection_refused) << client.lastError().message();
	EXPECT_FALSE(client.isConnected());

	/* A failed connect closed the previous connection. */
	ASSERT_TRUE(client.connect("127.0.0.1", m_port, 2000));
	EXPECT_FALSE(client.connect("127.0.0.1", port, 2000));
	EXPECT_FALSE(client.isConnected());
}

TEST(TCPNamespaceTest, ConnectGivesUpWhenTheBudgetIsSpent)
{
	/* The right end has no address: the left's connection attempts go unanswered. */
	Ovl::Tests::NamespacePair pair{false};
	OVALIS_REQUIRE_NAMESPACES(pair);

	std::error_code error;
	Clock::duration elapsed{};
	bool connected = true;

	// The client is created inside the lambda because a socket belongs to the network namespace it
	// was created in. The results live outside so that they can be checked afterwards.
	ASSERT_TRUE(pair.left().runInside([&] {
		TCPClient client;
		const auto start = Clock::now();
		connected = client.connect(Ovl::Tests::NamespacePair::RightAddress, 9, 300);
		elapsed = Clock::now() - start;
		error = client.lastError();
	}));

	EXPECT_FALSE(connected);
	EXPECT_TRUE(error == std::errc::timed_out) << error.message();
	// Both bounds matter: giving up early would cut the 300 ms budget short, and the system's own
	// connection time-out is far longer than 2 s.
	EXPECT_GE(elapsed, 290ms);
	EXPECT_LT(elapsed, 2s);
}

// gtest runs suites whose name ends in DeathTest ahead of the others, which keeps the fork away
// from threads of other tests.
TEST(TCPClientDeathTest, ConnectOnAMovedFromClientAborts)
{
	TCPClient client;
	TCPClient taken{std::move(client)};

	// The statement runs in a child process, which must die with "moved-from" in its error output;
	// this process goes on.
	EXPECT_DEATH((void)client.connect("127.0.0.1", 9, 10), "moved-from");
}

namespace
{
	/* socat on 127.0.0.1 echoing every connection back through cat, as an outside peer (socat's own PIPE echo
	 * can stall with a large transfer in both directions at once). */
	class SocatEchoTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				OVALIS_REQUIRE_TOOL("socat");
				m_port = Ovl::Tests::freeLoopbackPort();
				ASSERT_NE(m_port, 0);
				// The port is part of the command line, so it is picked beforehand. With fork,
				// socat serves each connection in a child and keeps listening after the first.
				ASSERT_TRUE(m_socat.start({"socat", "TCP4-LISTEN:" + std::to_string(m_port) + ",bind=127.0.0.1,reuseaddr,fork", "EXEC:cat"}, m_directory / "socat.log"));
				ASSERT_TRUE(m_socat.waitForPort(m_port));
			}

			// Declared before the process, so it is destroyed after it: the directory with the log
			// outlives the socat object.
			Ovl::Tests::ScratchDirectory m_directory;
			Ovl::Tests::ChildProcess m_socat;
			uint16_t m_port{0};
	};
}

TEST_F(SocatEchoTest, EchoOfSmallAndLargeMessages)
{
	TCPClient client;
	ASSERT_TRUE(client.connect("127.0.0.1", m_port, 2000)) << client.lastError().message();
	ASSERT_TRUE(client.setNoDelay(true));

	// From one byte to 3,145,728, all on one connection. A byte left over from one size would
	// spoil the next comparison.
	for ( const size_t size : {size_t{1}, size_t{100}, size_t{65536}, size_t{3} << 20} )
	{
		const auto payload = pattern(size);
		int sent = 0;
		// sent is a plain int: it is written here and read only after the join.
		std::thread writer{[&client, &payload, &sent] { sent = client.send(payload); }};

		const auto echoed = receiveExactly(client, payload.size());
		writer.join();

		EXPECT_EQ(sent, static_cast< int >(payload.size()));
		ASSERT_EQ(echoed.size(), payload.size()) << client.lastError().message();
		// The three-iterator form reads as many payload bytes as there are echoed ones, so the
		// size check has to come first. Reporting the offset avoids printing megabytes on a
		// difference.
		const auto mismatch = std::mismatch(echoed.begin(), echoed.end(), payload.begin());
		EXPECT_TRUE(mismatch.first == echoed.end()) << "first difference at byte " << (mismatch.first - echoed.begin()) << " of " << size;
	}

	EXPECT_FALSE(client.lastError());
}

TEST_F(SocatEchoTest, SocatSendsAFileToTheServer)
{
	TCPServer server;
	ASSERT_TRUE(server.listen(0));
	std::string address;
	uint16_t port = 0;
	ASSERT_TRUE(server.getLocalAddress(address, port));

	const auto content = pattern(1 << 20);
	const auto file = m_directory.write("payload.bin", content);

	Ovl::Tests::ChildProcess sender;
	// With -u socat copies in one direction, from the file to the server, and closes the
	// connection at the end of the file.
	ASSERT_TRUE(sender.start({"socat", "-u", "OPEN:" + file.string(), "TCP4:127.0.0.1:" + std::to_string(port)}, m_directory / "sender.log"));

	auto accepted = server.accept(5000);
	ASSERT_TRUE(accepted.has_value());
	// One byte more than the file holds: the loop has to go on until it reads the end of the
	// stream, which sets peerClosed(). Asking for the exact size would stop before that.
	EXPECT_EQ(receiveExactly(*accepted, content.size() + 1), content);
	EXPECT_TRUE(accepted->peerClosed());
}

TEST(TCPNamespaceTest, ScopedLinkLocalAddressIsListenedOn)
{
	Ovl::Tests::NamespacePair pair{true};
	OVALIS_REQUIRE_NAMESPACES(pair);
	// nodad skips duplicate address detection, during which the address would be tentative and
	// could not be bound.
	ASSERT_TRUE(pair.left().ip({"addr", "add", "fe80::231:1/64", "dev", Ovl::Tests::NamespacePair::LeftInterface, "nodad"}));
	ASSERT_TRUE(pair.left().awaitLocalAddress("fe80::231:1"));

	ASSERT_TRUE(pair.left().runInside([] {
		TCPServer server;
		// A link-local address can exist on several interfaces, so the part after % says which one
		// is meant; getLocalAddress() must give it back.
		ASSERT_TRUE(server.listen(0, 4, "fe80::231:1%ovl0")) << server.lastError().message();

		std::string address;
		uint16_t port = 0;
		ASSERT_TRUE(server.getLocalAddress(address, port));
		EXPECT_EQ(address, "fe80::231:1%ovl0");

		TCPClient client;
		ASSERT_TRUE(client.connect("fe80::231:1%ovl0", port, 2000)) << client.lastError().message();
		auto accepted = server.accept(2000);
		ASSERT_TRUE(accepted.has_value());

		/* The client's own view carries no scope suffix. */
		std::string remote;
		uint16_t remotePort = 0;
		ASSERT_TRUE(client.getRemoteAddress(remote, remotePort));
		EXPECT_EQ(remote, "fe80::231:1");
		EXPECT_EQ(remotePort, port);
	}));
}
