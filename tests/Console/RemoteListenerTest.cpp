#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Console/RemoteListener.hpp"
#include "Console/RemoteProtocol.hpp"
#include "Support/DescriptorShortage.hpp"
#include "Support/Eventually.hpp"
#include "Support/LineClient.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl::Console;
using Ovl::Base::Severity;
using Ovl::Tests::LineClient;
using Ovl::Tests::TraceCapture;

namespace
{
	constexpr auto TracerTag{"RemoteListener"};

	/* A listener on an ephemeral loopback port; the test plays the main thread. */
	class RemoteListenerTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				listener = std::make_unique< RemoteListener >("127.0.0.1", 0);
				ASSERT_TRUE(listener->isRunning());
				ASSERT_NE(listener->port(), 0);
			}

			/* A connected client that has read its welcome line. */
			std::unique_ptr< LineClient >
			connect ()
			{
				auto client = std::make_unique< LineClient >(listener->port());
				EXPECT_TRUE(client->isConnected());
				EXPECT_EQ(client->readLine(), RemoteProtocol::serializeWelcome());

				return client;
			}

			/* Waits (bounded) until at least count lines are queued, then takes every queued line. */
			std::deque< RemoteListener::PendingCommand >
			takeLines (size_t count)
			{
				std::deque< RemoteListener::PendingCommand > taken;

				for ( int attempt = 0; attempt < 5000 && taken.size() < count; ++attempt )
				{
					auto more = listener->popCommands();
					std::move(more.begin(), more.end(), std::back_inserter(taken));

					if ( taken.size() < count )
					{
						std::this_thread::sleep_for(std::chrono::milliseconds{1});
					}
				}

				return taken;
			}

			/* Waits (bounded) until the listener counts this many clients. */
			void
			waitForClients (size_t count)
			{
				for ( int attempt = 0; attempt < 5000 && listener->clientCount() != count; ++attempt )
				{
					std::this_thread::sleep_for(std::chrono::milliseconds{1});
				}

				ASSERT_EQ(listener->clientCount(), count);
			}

			/* Answers every line with an echo of it, as the controller would. */
			void
			echo (const std::deque< RemoteListener::PendingCommand > & lines)
			{
				for ( const auto & pending : lines )
				{
					listener->respond(pending.client, RemoteProtocol::serializeResponse(true, {Output{Severity::Info, pending.line}}));
				}
			}

			static std::string
			echoed (const std::string & line)
			{
				return RemoteProtocol::serializeResponse(true, {Output{Severity::Info, line}});
			}

			TraceCapture traces;
			std::unique_ptr< RemoteListener > listener;
	};
}

TEST_F(RemoteListenerTest, WelcomeThenOneAnswerPerLineInOrder)
{
	auto client = connect();

	/* Two lines in one packet, a CR LF ending, and an empty line that gets no answer. */
	ASSERT_TRUE(client->send("first()\nsecond()\r\n\r\n\nthird()\n"));
	const auto lines = takeLines(3);
	ASSERT_EQ(lines.size(), 3U);
	EXPECT_EQ(lines[0].line, "first()");
	EXPECT_EQ(lines[1].line, "second()");
	EXPECT_EQ(lines[2].line, "third()");
	echo(lines);

	EXPECT_EQ(client->readLine(), echoed("first()"));
	EXPECT_EQ(client->readLine(), echoed("second()"));
	EXPECT_EQ(client->readLine(), echoed("third()"));

	/* A line split over two packets is one line. */
	ASSERT_TRUE(client->send("fou"));
	ASSERT_TRUE(client->send("rth()\n"));
	const auto split = takeLines(1);
	ASSERT_EQ(split.size(), 1U);
	EXPECT_EQ(split[0].line, "fourth()");

	const auto welcome = Ovl::Base::FastJSON::getRootFromString(RemoteProtocol::serializeWelcome(), 8, false);
	ASSERT_TRUE(welcome);
	EXPECT_EQ((*welcome)["protocol"].asUInt(), 1U);
}

TEST_F(RemoteListenerTest, PopCommandTakesTheOldestLine)
{
	auto client = connect();
	ASSERT_TRUE(client->send("a\nb\n"));

	for ( int attempt = 0; attempt < 5000; ++attempt )
	{
		RemoteListener::PendingCommand first;

		if ( listener->popCommand(first) )
		{
			EXPECT_EQ(first.line, "a");
			break;
		}

		std::this_thread::sleep_for(std::chrono::milliseconds{1});
	}

	const auto rest = takeLines(1);
	ASSERT_EQ(rest.size(), 1U);
	EXPECT_EQ(rest[0].line, "b");

	RemoteListener::PendingCommand none;
	EXPECT_FALSE(listener->popCommand(none));
}

TEST_F(RemoteListenerTest, OverlongLineIsRefusedAndTheClientClosed)
{
	auto client = connect();
	ASSERT_TRUE(client->send(std::string(RemoteListener::MaxLineBytes, 'x')));

	EXPECT_EQ(client->readLine(), RemoteProtocol::serializeError("Line too long (more than 8192 bytes): disconnected."));
	EXPECT_TRUE(client->closedByPeer());
	EXPECT_TRUE(listener->popCommands().empty());
	EXPECT_EQ(traces.count(Severity::Warning, TracerTag, "A client sent a line longer than 8192 bytes, disconnecting it."), 1U);
}

TEST_F(RemoteListenerTest, LongestLineFits)
{
	auto client = connect();
	ASSERT_TRUE(client->send(std::string(RemoteListener::MaxLineBytes - 1, 'y') + "\n"));

	const auto lines = takeLines(1);
	ASSERT_EQ(lines.size(), 1U);
	EXPECT_EQ(lines[0].line.size(), RemoteListener::MaxLineBytes - 1);
}

TEST_F(RemoteListenerTest, ThirtyThirdQueuedLineDisconnectsTheClient)
{
	auto client = connect();
	std::string burst;

	for ( int index = 0; index < 33; ++index )
	{
		burst += "line" + std::to_string(index) + "\n";
	}

	ASSERT_TRUE(client->send(burst));
	EXPECT_EQ(client->readLine(), RemoteProtocol::serializeError(
		"Too many pending commands (more than 32): disconnected. Wait for each answer before sending more."));
	EXPECT_TRUE(client->closedByPeer());

	/* The 32 lines before it still run; their answers go nowhere. */
	const auto lines = takeLines(32);
	ASSERT_EQ(lines.size(), 32U);
	EXPECT_EQ(lines.back().line, "line31");
	echo(lines);
	EXPECT_EQ(traces.count(Severity::Warning, TracerTag, "A client exceeded 32 pending commands, disconnecting it."), 1U);

	/* The share is counted per client: another client still queues. */
	auto other = connect();
	ASSERT_TRUE(other->send("fresh()\n"));
	ASSERT_EQ(takeLines(1).size(), 1U);
}

TEST_F(RemoteListenerTest, NinthClientIsRefusedOnlyWhileEveryClientWaitsForAnAnswer)
{
	std::vector< std::unique_ptr< LineClient > > clients;

	for ( size_t index = 0; index < RemoteListener::MaxClients; ++index )
	{
		clients.push_back(connect());
		ASSERT_TRUE(clients.back()->send("busy" + std::to_string(index) + "()\n"));
	}

	waitForClients(RemoteListener::MaxClients);
	ASSERT_TRUE(Ovl::Tests::eventually([this] { return listener->pendingCount() == RemoteListener::MaxClients; }, std::chrono::seconds{5}));

	/* Refused ones are traced once per interval, with their count. */
	for ( int refused = 0; refused < 3; ++refused )
	{
		LineClient ninth{listener->port()};
		EXPECT_EQ(ninth.readLine(), RemoteProtocol::serializeError("Too many clients (8 already connected, none idle)."));
		EXPECT_TRUE(ninth.closedByPeer());
	}

	EXPECT_EQ(traces.count(Severity::Warning, TracerTag, "Refused 1 client(s) since the last report: 8 already connected, none of them idle."), 1U);

	const auto lines = takeLines(RemoteListener::MaxClients);
	ASSERT_EQ(lines.size(), RemoteListener::MaxClients);
	echo(lines);

	for ( size_t index = 0; index < clients.size(); ++index )
	{
		EXPECT_EQ(clients[index]->readLine(), echoed("busy" + std::to_string(index) + "()"));
	}

	/* Now every client is idle: a newcomer takes the place of the one idle the longest. */
	clients.push_back(connect());
	EXPECT_EQ(clients.front()->readLine(), RemoteProtocol::serializeError("Closed: the console is full and this client was the longest idle."));
	EXPECT_TRUE(clients.front()->closedByPeer());

	ASSERT_TRUE(clients.back()->send("still()\n"));
	const auto last = takeLines(1);
	ASSERT_EQ(last.size(), 1U);
	echo(last);
	EXPECT_EQ(clients.back()->readLine(), echoed("still()"));
}

TEST_F(RemoteListenerTest, IdleClientsAndUnfinishedLinesAreClosedAfterTheirTimeouts)
{
	RemoteListenerLimits limits;
	limits.idleTimeoutMilliseconds = 300;
	limits.lineTimeoutMilliseconds = 200;
	listener = std::make_unique< RemoteListener >("127.0.0.1", 0, limits);
	ASSERT_TRUE(listener->isRunning());

	const struct
	{
		const char * label;
		const char * sent;
		std::string lastLine;
	} cases[] = {
		{"silent", "", RemoteProtocol::serializeError("Closed: idle for too long.")},
		{"an unfinished line", "help", RemoteProtocol::serializeError("Closed: the line was not completed in time.")},
	};

	for ( const auto & testCase : cases )
	{
		auto client = connect();
		const auto start = std::chrono::steady_clock::now();
		ASSERT_TRUE(client->send(testCase.sent));
		EXPECT_EQ(client->readLine(), testCase.lastLine) << testCase.label;
		EXPECT_TRUE(client->closedByPeer()) << testCase.label;
		EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{2}) << testCase.label;
	}

	/* Eight silent clients: once the idle time-out has passed, a ninth is served. */
	std::vector< std::unique_ptr< LineClient > > clients;

	for ( size_t index = 0; index < RemoteListener::MaxClients; ++index )
	{
		clients.push_back(connect());
	}

	ASSERT_TRUE(Ovl::Tests::eventually([this] { return listener->clientCount() == 0; }, std::chrono::seconds{5}));
	auto ninth = connect();
	ASSERT_TRUE(ninth->send("after()\n"));
	EXPECT_EQ(takeLines(1).size(), 1U);
}

TEST_F(RemoteListenerTest, AnswersToClientsThatDoNotReadNeverHoldTheCaller)
{
	RemoteListenerLimits limits;
	limits.maxQueuedAnswerBytes = 8 << 20;
	listener = std::make_unique< RemoteListener >("127.0.0.1", 0, limits);
	ASSERT_TRUE(listener->isRunning());

	std::vector< std::unique_ptr< LineClient > > clients;

	for ( size_t index = 0; index < RemoteListener::MaxClients; ++index )
	{
		clients.push_back(connect());
		ASSERT_TRUE(clients.back()->send("big()\n"));
	}

	const auto lines = takeLines(RemoteListener::MaxClients);
	ASSERT_EQ(lines.size(), RemoteListener::MaxClients);

	/* Six megabytes per client, twice: nobody reads, yet the caller never waits. */
	const std::string answer(6 << 20, 'x');
	const auto start = std::chrono::steady_clock::now();

	for ( int round = 0; round < 2; ++round )
	{
		for ( const auto & pending : lines )
		{
			listener->respond(pending.client, answer);
		}
	}

	/* Handing the bytes over copies 96 MB: about two seconds under ThreadSanitizer, more on a loaded machine. A caller
	 * that waited for clients which never read would be held for the write bound of every client in turn, at least
	 * MaxClients x SendTimeoutMilliseconds (16 s): half of that tells the two apart whatever the load. */
	constexpr auto WaitingCaller = std::chrono::milliseconds{RemoteListener::MaxClients * RemoteListener::SendTimeoutMilliseconds};
	EXPECT_LT(std::chrono::steady_clock::now() - start, WaitingCaller / 2);

	/* Past the bound of unsent answers, the clients are closed. */
	EXPECT_TRUE(Ovl::Tests::eventually([this] { return listener->clientCount() == 0; }, std::chrono::seconds{5}));
	EXPECT_TRUE(traces.anyContains("does not read its answers"));
}

TEST(RemoteListenerSetupTest, TheAcceptLoopRecoversAfterADescriptorShortage)
{
	if ( const auto * reason = Ovl::Tests::DescriptorShortage::unsupportedReason(); reason != nullptr )
	{
		GTEST_SKIP() << reason;
	}

	/* The listener runs short of descriptors in a child; a client that came during the shortage is welcomed once
	 * descriptors are back. */
	Ovl::Tests::DescriptorShortage shortage{[] {
		RemoteListenerLimits limits;
		limits.acceptRetryMilliseconds = 20;
		auto listener = std::make_unique< RemoteListener >("127.0.0.1", 0, limits);

		return listener->isRunning() ? std::move(listener) : nullptr;
	}};

	const auto port = shortage.port();
	ASSERT_NE(port, 0);

	/* Connected while the listener has no descriptor for it: it waits in the backlog. */
	LineClient early{port, 3000};
	ASSERT_TRUE(early.isConnected());
	std::this_thread::sleep_for(std::chrono::milliseconds{100});

	ASSERT_TRUE(shortage.release());

	EXPECT_EQ(early.readLine(), RemoteProtocol::serializeWelcome());

	LineClient later{port, 3000};
	EXPECT_EQ(later.readLine(), RemoteProtocol::serializeWelcome());

	EXPECT_EQ(shortage.finish(), 0);
}

TEST_F(RemoteListenerTest, AQueuedLineCallsTheWakeUp)
{
	std::atomic< int > wakeUps{0};
	listener->setWakeUp([&wakeUps] { ++wakeUps; });

	auto client = connect();
	ASSERT_TRUE(client->send("one()\ntwo()\n"));
	EXPECT_EQ(takeLines(2).size(), 2U);
	EXPECT_EQ(wakeUps.load(), 2);

	listener->setWakeUp({});
	ASSERT_TRUE(client->send("three()\n"));
	EXPECT_EQ(takeLines(1).size(), 1U);
	EXPECT_EQ(wakeUps.load(), 2);
}

TEST_F(RemoteListenerTest, HTTPRequestRunsNothing)
{
	const char * requests[] = {
		"POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: 16\r\n\r\nCore.hardExit()\n",
		"GET / HTTP/1.1\r\n\r\n",
		"Host: 127.0.0.1:7777\r\nhelp\n",
	};

	for ( const char * request : requests )
	{
		auto client = connect();
		ASSERT_TRUE(client->send(request));
		EXPECT_TRUE(client->closedByPeer()) << request;
	}

	waitForClients(0);
	EXPECT_TRUE(listener->popCommands().empty());

	/* Only the first line is looked at: a later header-like line is an ordinary command. */
	auto client = connect();
	ASSERT_TRUE(client->send("help\nHost: x\n"));
	EXPECT_EQ(takeLines(2).size(), 2U);
}

TEST_F(RemoteListenerTest, ClientGoneBeforeItsAnswerGetsNothingAndNothingIsTraced)
{
	auto client = connect();
	ASSERT_TRUE(client->send("slow()\n"));
	const auto lines = takeLines(1);
	ASSERT_EQ(lines.size(), 1U);

	/* Its end of stream is read as a client that ended its side and waits for its answer (a closed socket and a
	 * half-closed one read alike): the answer goes nowhere, and the client with it. */
	const auto before = traces.entries().size();
	client.reset();
	std::this_thread::sleep_for(std::chrono::milliseconds{20});
	echo(lines);
	listener->respond(nullptr, "ignored");
	waitForClients(0);
	EXPECT_EQ(traces.entries().size(), before);
}

/* One-shot piping ("printf ... | socat", "nc -N"): the client ends its sending side right after its lines, the last one
 * with or without its newline. Each line is answered, in order, before the listener closes; the end of stream ends the
 * last line (a carriage return before it goes too), and an end of stream right after a newline adds no empty line. */
TEST_F(RemoteListenerTest, AClientThatEndsItsSideGetsEveryAnswerThenTheClose)
{
	struct Case
	{
		const char * sent;
		std::vector< std::string > lines;
	};

	const std::vector< Case > cases{
		{"first()\nsecond()\nlast()", {"first()", "second()", "last()"}},
		{"first()\nlast()\r", {"first()", "last()"}},
		{"first()\nlast()\n", {"first()", "last()"}},
		{"only()", {"only()"}},
	};

	for ( const auto & [sent, expected] : cases )
	{
		SCOPED_TRACE(sent);

		auto client = connect();
		ASSERT_TRUE(client->send(sent));
		client->shutdownSend();

		const auto lines = takeLines(expected.size());
		ASSERT_EQ(lines.size(), expected.size());

		for ( size_t index = 0; index < expected.size(); ++index )
		{
			EXPECT_EQ(lines[index].line, expected[index]);
		}

		/* Its end of stream has been read (the queue got every line first): it is still a client while it waits. */
		std::this_thread::sleep_for(std::chrono::milliseconds{50});
		EXPECT_TRUE(listener->isClient(lines[0].client));
		EXPECT_TRUE(takeLines(0).empty()) << "no other line is run";

		for ( size_t index = 0; index < lines.size(); ++index )
		{
			EXPECT_TRUE(listener->isClient(lines[index].client)) << "a line is still unanswered";
			listener->respond(lines[index].client, RemoteProtocol::serializeResponse(true, {Output{Severity::Info, lines[index].line}}));
			EXPECT_EQ(client->readLine(), echoed(lines[index].line));
		}

		EXPECT_TRUE(client->closedByPeer());
		waitForClients(0);
	}
}

TEST(RemoteListenerSetupTest, HostNamesAreNotResolved)
{
	TraceCapture traces;
	RemoteListener listener{"localhost", 0};

	ASSERT_TRUE(listener.isRunning());
	EXPECT_EQ(listener.address(), "127.0.0.1");

	bool warned = false;

	for ( const auto & entry : traces.entries() )
	{
		warned = warned || (entry.severity == Severity::Warning && entry.message.starts_with("Invalid remote console bind address 'localhost' (") &&
							entry.message.ends_with("), falling back to loopback."));
	}

	EXPECT_TRUE(warned);

	LineClient client{listener.port()};
	EXPECT_EQ(client.readLine(), RemoteProtocol::serializeWelcome());
}

TEST(RemoteListenerSetupTest, TakenPortLeavesItNotRunning)
{
	RemoteListener first{"127.0.0.1", 0};
	ASSERT_TRUE(first.isRunning());

	TraceCapture traces;
	RemoteListener second{"127.0.0.1", first.port()};
	EXPECT_FALSE(second.isRunning());

	bool traced = false;

	for ( const auto & entry : traces.entries() )
	{
		traced = traced || (entry.severity == Severity::Error && entry.message.starts_with("Failed to bind to 127.0.0.1:" + std::to_string(first.port())) &&
							entry.message.ends_with(" \u2014 the port is most likely taken by another process."));
	}

	EXPECT_TRUE(traced);
}

TEST(RemoteListenerSetupTest, DestructionWithConnectedClientsAndQueuedLines)
{
	LineClient * raw = nullptr;
	std::unique_ptr< LineClient > client;

	{
		RemoteListener listener{"::1", 0};

		if ( !listener.isRunning() )
		{
			GTEST_SKIP() << "no IPv6 loopback";
		}

		EXPECT_EQ(listener.address(), "::1");
		RemoteListener v4{"127.0.0.1", 0};
		client = std::make_unique< LineClient >(v4.port());
		raw = client.get();
		ASSERT_EQ(raw->readLine(), RemoteProtocol::serializeWelcome());
		ASSERT_TRUE(raw->send("queued()\n"));
	}

	EXPECT_TRUE(raw->closedByPeer());
}

TEST_F(RemoteListenerTest, AConnectLoopNeverEvictsAClientThatSentCommands)
{
	const auto countStartingWith = [this] (Severity severity, std::string_view prefix) {
		size_t count = 0;

		for ( const auto & entry : traces.entries() )
		{
			count += entry.severity == severity && entry.tag == TracerTag && entry.message.starts_with(prefix) ? 1U : 0U;
		}

		return count;
	};

	auto persistent = connect();
	ASSERT_TRUE(persistent->send("first()\n"));
	auto lines = takeLines(1);
	ASSERT_EQ(lines.size(), 1U);
	echo(lines);
	ASSERT_EQ(persistent->readLine(), echoed("first()"));

	/* Fresh connections in a loop, silent and never reading, held until the server lets them go; meanwhile
	 * the persistent client stays quiet as between two commands, and is the one idle the longest. */
	constexpr size_t LoopConnections{60};
	std::vector< std::unique_ptr< LineClient > > loop;

	for ( size_t index = 0; index < LoopConnections; ++index )
	{
		loop.push_back(std::make_unique< LineClient >(listener->port(), 2000));
		ASSERT_TRUE(loop.back()->isConnected());
	}

	std::this_thread::sleep_for(std::chrono::milliseconds{500});

	const auto start = std::chrono::steady_clock::now();
	ASSERT_TRUE(persistent->send("second()\n"));
	lines = takeLines(1);
	ASSERT_EQ(lines.size(), 1U);
	echo(lines);
	EXPECT_EQ(persistent->readLine(), echoed("second()"));
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{1});

	/* The oldest of the loop went first, told why; the newest are still connected. */
	EXPECT_EQ(loop.front()->readLine(), RemoteProtocol::serializeWelcome());
	EXPECT_EQ(loop.front()->readLine(), RemoteProtocol::serializeError("Closed: the console is full and this client had sent no line."));
	waitForClients(RemoteListener::MaxClients);

	/* One line per interval for each kind of trace, not one per connection. */
	EXPECT_EQ(countStartingWith(Severity::Info, "New AI client connected to Remote Console"), 1U);
	EXPECT_EQ(countStartingWith(Severity::Info, "The console is full: closing a client that never sent a line for a new one"), 1U);
	EXPECT_FALSE(traces.anyContains("idle the longest"));

	for ( int index = 0; index < 20; ++index )
	{
		LineClient browser{listener->port(), 2000};
		ASSERT_TRUE(browser.send("GET / HTTP/1.1\r\n\r\n"));
		EXPECT_TRUE(browser.closedByPeer());
	}

	EXPECT_EQ(countStartingWith(Severity::Warning, "A client spoke HTTP to the remote console"), 1U);

	for ( int index = 0; index < 5; ++index )
	{
		LineClient flooder{listener->port(), 2000};
		ASSERT_TRUE(flooder.send(std::string(RemoteListener::MaxLineBytes + 1, 'x')));
		EXPECT_TRUE(flooder.closedByPeer());
	}

	EXPECT_EQ(countStartingWith(Severity::Warning, "A client sent a line longer than"), 1U);
}

TEST_F(RemoteListenerTest, TracesOfSingleClientsCarryTheCountHeldBack)
{
	RemoteListenerLimits limits;
	limits.refusalTraceIntervalMilliseconds = 300;
	listener = std::make_unique< RemoteListener >("127.0.0.1", 0, limits);
	ASSERT_TRUE(listener->isRunning());

	for ( int index = 0; index < 3; ++index )
	{
		connect();
	}

	std::this_thread::sleep_for(std::chrono::milliseconds{400});
	connect();

	EXPECT_TRUE(Ovl::Tests::eventually(
		[this] { return traces.count(Severity::Info, TracerTag, "New AI client connected to Remote Console (3 times since the last report).") == 1U; },
		std::chrono::seconds{2}));
	EXPECT_EQ(traces.count(Severity::Info, TracerTag, "New AI client connected to Remote Console."), 1U);
}
