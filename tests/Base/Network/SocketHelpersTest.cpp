/*
 * Exercises the socket helpers against real loopback sockets and pipes: close-on-exec marking,
 * address ordering, the race between connection attempts, error conversion and waiting for input.
 * The race tests start no thread, because connectFirstReachable() itself runs the io_context it is
 * given. A listening acceptor is enough as a target, since the kernel completes connections
 * without an accept call. Refusals come from closedPort(), and the time budgets and attempt delays
 * are picked so that a wrong sequence of attempts ends in a timeout.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Base/Network/SocketHelpers.hpp"

using namespace Ovl::Base::Network;
using asio::ip::tcp;
using namespace std::chrono_literals;

namespace
{
	tcp::endpoint
	endpoint (const char * address, uint16_t port = 1)
	{
		return {asio::ip::make_address(address), port};
	}

	/* A loopback port on which nothing listens (bound, then closed). */
	uint16_t
	closedPort ()
	{
		asio::io_context context;
		tcp::acceptor acceptor{context};
		std::error_code error;
		acceptor.open(tcp::v4(), error);
		// Port 0 lets the system pick a free port. The number must be read back before the close,
		// since a closed acceptor has no local endpoint.
		acceptor.bind(endpoint("127.0.0.1", 0), error);
		const auto port = acceptor.local_endpoint(error).port();
		acceptor.close(error);

		return port;
	}
}

TEST(SocketHelpersTest, PreventHandleInheritanceSetsCloseOnExec)
{
	int descriptors[2];
	ASSERT_EQ(::pipe(descriptors), 0);

	// pipe() creates descriptors without the flag, so this baseline shows that the helper is what
	// sets it.
	EXPECT_EQ(::fcntl(descriptors[0], F_GETFD) & FD_CLOEXEC, 0);
	EXPECT_TRUE(preventHandleInheritance(static_cast< uint64_t >(descriptors[0])));
	EXPECT_NE(::fcntl(descriptors[0], F_GETFD) & FD_CLOEXEC, 0);
	/* Already marked: unchanged and true. */
	EXPECT_TRUE(preventHandleInheritance(static_cast< uint64_t >(descriptors[0])));

	::close(descriptors[0]);
	::close(descriptors[1]);

	// A closed descriptor and a value that fits no descriptor must both give false.
	EXPECT_FALSE(preventHandleInheritance(static_cast< uint64_t >(descriptors[0])));
	EXPECT_FALSE(preventHandleInheritance(~uint64_t{0}));
}

TEST(SocketHelpersTest, InterleavingAlternatesFamiliesLedByTheFirst)
{
	const auto a = endpoint("::1");
	const auto b = endpoint("::2");
	const auto c = endpoint("127.0.0.3");
	const auto d = endpoint("127.0.0.4");

	// Each family keeps its own order, and the first entry's family leads. With a and b as IPv6
	// and c as IPv4, {a, b, c} becomes a, c, b; with c and d as IPv4, {c, d, a} becomes c, a, d.
	const std::vector< std::pair< std::vector< tcp::endpoint >, std::vector< tcp::endpoint > > > cases{
		{{a, b, c}, {a, c, b}},
		{{c, a, b}, {c, a, b}},
		{{c, d, a}, {c, a, d}},
		{{a, b}, {a, b}},
		{{}, {}},
	};

	for ( const auto & [input, expected] : cases )
	{
		EXPECT_EQ(interleaveAddressFamilies(input), expected);
	}
}

TEST(SocketHelpersTest, ARaceRefusesAnEmptyListOrAnOpenSocket)
{
	asio::io_context context;
	tcp::socket socket{context};

	EXPECT_EQ(connectFirstReachable(context, {}, socket, 1s, 250ms), std::make_error_code(std::errc::invalid_argument));
	EXPECT_FALSE(socket.is_open());

	std::error_code error;
	// The endpoint list is valid this time, so the open socket is the only reason left for
	// invalid_argument.
	socket.open(tcp::v4(), error);
	const std::vector< tcp::endpoint > one{endpoint("127.0.0.1", closedPort())};
	EXPECT_EQ(connectFirstReachable(context, one, socket, 1s, 250ms), std::make_error_code(std::errc::invalid_argument));
}

TEST(SocketHelpersTest, ARefusedAttemptLetsTheNextOneWinWithoutTheDelay)
{
	asio::io_context context;
	tcp::acceptor acceptor{context, endpoint("127.0.0.1", 0)};
	tcp::socket socket{context};

	/* An attempt delay far above the budget: the second attempt can only start because the first was refused. */
	const std::vector< tcp::endpoint > endpoints{endpoint("127.0.0.1", closedPort()), acceptor.local_endpoint()};
	const auto error = connectFirstReachable(context, endpoints, socket, 20s, 3600s);

	EXPECT_FALSE(error) << error.message();
	ASSERT_TRUE(socket.is_open());
	EXPECT_EQ(socket.remote_endpoint().port(), acceptor.local_endpoint().port());
	// The winning socket must not leak into child processes, so it carries the close-on-exec flag.
	EXPECT_NE(::fcntl(socket.native_handle(), F_GETFD) & FD_CLOEXEC, 0);
	// The race leaves the context stopped; asio needs restart() before such a context can run
	// handlers again.
	EXPECT_TRUE(context.stopped());
}

TEST(SocketHelpersTest, WhenEveryAttemptFailsTheLastErrorIsReturned)
{
	asio::io_context context;
	tcp::socket socket{context};
	const std::vector< tcp::endpoint > endpoints{endpoint("127.0.0.1", closedPort()), endpoint("127.0.0.1", closedPort())};

	// Both ports refuse, so the result is the refusal itself and not timed_out, and it arrives
	// without the 3600 s delay between attempts.
	EXPECT_EQ(connectFirstReachable(context, endpoints, socket, 20s, 3600s), asio::error::connection_refused);
	EXPECT_FALSE(socket.is_open());
}

TEST(SocketHelpersTest, AnUnopenableFamilyIsSkippedAtOnce)
{
	asio::io_context context;
	tcp::acceptor acceptor{context, endpoint("127.0.0.1", 0)};
	tcp::socket socket{context};

	/* Whether or not IPv6 is available here, the race must reach the IPv4 listener without waiting for the delay. */
	const std::vector< tcp::endpoint > endpoints{endpoint("::1", closedPort()), acceptor.local_endpoint()};
	EXPECT_FALSE(connectFirstReachable(context, endpoints, socket, 20s, 3600s));
	EXPECT_TRUE(socket.is_open());
}

TEST(SocketHelpersTest, ASpentBudgetClosesPendingAttemptsAndTimesOut)
{
	/* A listener whose backlog is full leaves further connection attempts hanging on loopback. */
	asio::io_context context;
	tcp::acceptor acceptor{context};
	acceptor.open(tcp::v4());
	acceptor.bind(endpoint("127.0.0.1", 0));
	// Nothing accepts from this listener, so its queue never drains once the fillers have taken
	// the places.
	acceptor.listen(0);

	/* The fillers' connections start at once and stay pending on a loop of their own that never runs. */
	asio::io_context fillerContext;
	// Declared after fillerContext so that the sockets are destroyed before the context they
	// belong to.
	std::vector< tcp::socket > fillers;
	for ( int index = 0; index < 4; ++index )
	{
		fillers.emplace_back(fillerContext).async_connect(acceptor.local_endpoint(), [] (const std::error_code &) { });
	}

	tcp::socket socket{context};
	const std::vector< tcp::endpoint > endpoints{acceptor.local_endpoint()};
	// With a single endpoint the 250 ms attempt delay has nothing to start; the 200 ms budget is
	// what ends the race.
	const auto error = connectFirstReachable(context, endpoints, socket, 200ms, 250ms);

	if ( !error )
	{
		GTEST_SKIP() << "the system accepted past the backlog; no hanging endpoint can be made here";
	}

	EXPECT_EQ(error, std::make_error_code(std::errc::timed_out));
	EXPECT_FALSE(socket.is_open());
	EXPECT_TRUE(context.stopped());
}

TEST(SocketHelpersTest, AsioSystemErrorsCompareWithStandardConditions)
{
	// The conversion keeps the number and moves it to std::system_category(), whose mapping makes
	// the comparison with std::errc hold.
	const std::error_code refused{ECONNREFUSED, asio::system_category()};
	const auto converted = toStandardError(refused);

	EXPECT_EQ(converted.category(), std::system_category());
	EXPECT_EQ(converted.value(), ECONNREFUSED);
	EXPECT_TRUE(converted == std::errc::connection_refused);

	/* Other categories pass unchanged. */
	const auto generic = std::make_error_code(std::errc::timed_out);
	EXPECT_EQ(toStandardError(generic), generic);
	// Resolver errors have a category of their own, where the number is not an errno value, so
	// relabelling it would change its meaning.
	const std::error_code resolver{asio::error::host_not_found};
	EXPECT_EQ(toStandardError(resolver), resolver);
	EXPECT_FALSE(toStandardError(std::error_code{}));
}

TEST(SocketHelpersTest, WaitReadableLooksWaitsAndWorksAboveTheSelectLimit)
{
	using Clock = std::chrono::steady_clock;

	int descriptors[2];
	ASSERT_EQ(::pipe(descriptors), 0);

	/* Descriptor numbers beyond select()'s fixed set size must work too. */
	const int high = ::fcntl(descriptors[0], F_DUPFD_CLOEXEC, 1500);

	// Both descriptors read the same pipe, so one writer serves both rounds. The duplicate gets a
	// number of at least 1500, or is negative when the process limit does not allow that, and its
	// round is then skipped.
	for ( const int reader : {descriptors[0], high} )
	{
		if ( reader < 0 )
		{
			continue;
		}

		SCOPED_TRACE(reader);

		auto start = Clock::now();
		// A zero timeout only looks: 0 means nothing to read, and the call must return at once.
		EXPECT_EQ(waitReadable(reader, 0ms), 0);
		EXPECT_LT(Clock::now() - start, 50ms);

		start = Clock::now();
		EXPECT_EQ(waitReadable(reader, 60ms), 0);
		EXPECT_GE(Clock::now() - start, 60ms);

		ASSERT_EQ(::write(descriptors[1], "x", 1), 1);
		EXPECT_EQ(waitReadable(reader, 0ms), 1);
		// A negative timeout is tried only while a byte is pending, so it cannot block here.
		EXPECT_EQ(waitReadable(reader, -1ms), 1);
		char byte = 0;
		// Empties the pipe again; otherwise the next round's first look would return 1 instead of
		// 0.
		ASSERT_EQ(::read(reader, &byte, 1), 1);
	}

	/* The writer's end closing makes the reader readable (end of stream). */
	::close(descriptors[1]);
	EXPECT_EQ(waitReadable(descriptors[0], 1000ms), 1);

	::close(descriptors[0]);

	if ( high >= 0 )
	{
		::close(high);
	}

	// Cleared first so that EBADF can only come from the call below, which uses a descriptor
	// closed just above.
	errno = 0;
	EXPECT_EQ(waitReadable(descriptors[0], 10ms), -1);
	EXPECT_EQ(errno, EBADF);
}
