/*
 * Tests how sockets are shut down gracefully over real loopback connections. A closed socket first
 * ends its sending side and then lingers until the peer closes, the time passes, too many bytes
 * arrive or everything is aborted. The fixture makes connected pairs, and handlers run only while
 * a test drives the event loop, so the state right after close() can be checked before any handler
 * has run.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/Network/GracefulCloser.hpp"

using namespace Ovl::Base::Network;
using asio::ip::tcp;
using namespace std::chrono_literals;

namespace
{
	/* Connected loopback pairs on one event loop that the test runs by hand. */
	class GracefulCloserTest : public testing::Test
	{
		protected:

			// Connects before accepting, on one thread: the listening socket queues the
			// connection, so neither blocking call waits for the other. The server end is shared
			// because the tests keep it to watch what the closer does with it.
			std::pair< std::shared_ptr< tcp::socket >, tcp::socket >
			connectedPair ()
			{
				tcp::socket client{m_context};
				client.connect(m_acceptor.local_endpoint());
				auto server = std::make_shared< tcp::socket >(m_context);
				m_acceptor.accept(*server);

				return {server, std::move(client)};
			}

			/* Runs the loop until the closer has nothing lingering (bounded). */
			bool
			runUntilDrained (GracefulCloser & closer, std::chrono::milliseconds limit = 5000ms)
			{
				const auto deadline = std::chrono::steady_clock::now() + limit;

				while ( closer.lingering() > 0 && std::chrono::steady_clock::now() < deadline )
				{
					// Runs in short slices so that the count and the deadline are looked at again.
					// A context that ran out of work stays stopped, and without restart() the
					// following slices would return at once.
					m_context.run_for(10ms);
					m_context.restart();
				}

				return closer.lingering() == 0;
			}

			// Declared before the acceptor, which is built on it and must be destroyed first.
			asio::io_context m_context;
			// Port 0 lets the system choose a free port, which connectedPair() reads back through
			// local_endpoint().
			tcp::acceptor m_acceptor{m_context, tcp::endpoint{asio::ip::make_address("127.0.0.1"), 0}};
	};
}

TEST_F(GracefulCloserTest, EmptyOrClosedSocketsAreIgnored)
{
	// The arguments are, in order, how many sockets may linger, for how long, and how many bytes a
	// peer may still send.
	GracefulCloser closer{64, 1000, 65536};

	closer.close(std::shared_ptr< tcp::socket >{});
	closer.close(tcp::socket{m_context});
	EXPECT_EQ(closer.lingering(), 0u);
}

TEST_F(GracefulCloserTest, APeerThatClosesEndsTheLingeringAndSeesEndOfStream)
{
	// The linger time is far above the five-second bound of runUntilDrained(), so a pass can only
	// come from the peer's close.
	GracefulCloser closer{64, 60000, 65536};
	auto [server, client] = this->connectedPair();

	closer.close(server);
	EXPECT_EQ(closer.lingering(), 1u);

	/* The half-close reaches the peer as end of stream. */
	char byte;
	std::error_code error;
	// This blocking read returns although the loop has not run, so close() itself must have shut
	// down the sending side.
	client.read_some(asio::buffer(&byte, 1), error);
	EXPECT_EQ(error, asio::error::eof);

	client.close();
	EXPECT_TRUE(this->runUntilDrained(closer));
	EXPECT_FALSE(server->is_open());
}

TEST_F(GracefulCloserTest, ASilentPeerIsClosedWhenTheLingerTimePasses)
{
	// The client stays open and silent, which leaves the short linger time as the one way to end.
	GracefulCloser closer{64, 50, 65536};
	auto [server, client] = this->connectedPair();

	closer.close(server);
	EXPECT_TRUE(this->runUntilDrained(closer));
	EXPECT_FALSE(server->is_open());
}

TEST_F(GracefulCloserTest, APeerThatKeepsSendingIsCutOffAfterTheBudget)
{
	GracefulCloser closer{64, 60000, 10000};
	auto [server, client] = this->connectedPair();

	closer.close(server);

	// Three times the budget of 10000 bytes, so the cut-off is reached while the peer is still
	// connected.
	const std::string block(30000, 'x');
	asio::write(client, asio::buffer(block));
	EXPECT_TRUE(this->runUntilDrained(closer));
	EXPECT_FALSE(server->is_open());
}

TEST_F(GracefulCloserTest, AFullListClosesNewSocketsAtOnceUntilOneEnds)
{
	// Room for two: the third socket is closed inside close() without lingering.
	GracefulCloser closer{2, 60000, 65536};
	std::vector< std::pair< std::shared_ptr< tcp::socket >, tcp::socket > > pairs;

	for ( int index = 0; index < 3; ++index )
	{
		pairs.push_back(this->connectedPair());
		closer.close(pairs.back().first);
	}

	EXPECT_EQ(closer.lingering(), 2u);
	EXPECT_TRUE(pairs[0].first->is_open());
	EXPECT_FALSE(pairs[2].first->is_open());

	/* Once the first peer leaves, its entry is pruned and the next socket lingers again. */
	pairs[0].second.close();
	// Waits at most 500 rounds of 10 ms, so a closer that never drops the entry fails the test
	// instead of hanging it.
	for ( int round = 0; round < 500 && closer.lingering() == 2; ++round )
	{
		m_context.run_for(10ms);
		m_context.restart();
	}
	EXPECT_EQ(closer.lingering(), 1u);
	EXPECT_FALSE(pairs[0].first->is_open());
	EXPECT_TRUE(pairs[1].first->is_open());
	EXPECT_TRUE(pairs[1].second.is_open());

	pairs.push_back(this->connectedPair());
	closer.close(pairs.back().first);
	EXPECT_EQ(closer.lingering(), 2u);
	EXPECT_TRUE(pairs.back().first->is_open());

	closer.abortAll();
	EXPECT_EQ(closer.lingering(), 0u);
}

TEST_F(GracefulCloserTest, AbortAllClosesEverySocketAndLateCompletionsDoNothing)
{
	GracefulCloser closer{64, 60000, 65536};
	auto [first, firstPeer] = this->connectedPair();
	auto [second, secondPeer] = this->connectedPair();

	closer.close(first);
	closer.close(second);
	closer.abortAll();

	EXPECT_EQ(closer.lingering(), 0u);
	EXPECT_FALSE(first->is_open());
	EXPECT_FALSE(second->is_open());

	/* The aborted completions run and release the records. */
	std::weak_ptr< tcp::socket > watched = first;
	// With the test's own reference gone, pending operations may still own the socket. They
	// complete with an error once the loop runs, and the weak pointer shows that no record keeps
	// the socket alive.
	first.reset();
	m_context.run_for(50ms);
	EXPECT_TRUE(watched.expired());
}
