#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PlatformSpecific/Process.hpp"
#include "PlatformSpecific/TerminationSignals.hpp"

using namespace Ovl::PlatformSpecific;
using namespace std::chrono_literals;

namespace
{
	/* Takes what a previous test may have left pending. */
	void
	drainPendingSignal ()
	{
		while ( TerminationSignalCatcher::takePendingSignalName() != nullptr )
		{
		}
	}

	/* Polls until a signal is pending, at most the given time (a signal from another process arrives asynchronously). */
	const char *
	waitForPendingSignal (std::chrono::milliseconds limit)
	{
		const auto end = std::chrono::steady_clock::now() + limit;

		while ( std::chrono::steady_clock::now() < end )
		{
			if ( const char * name = TerminationSignalCatcher::takePendingSignalName(); name != nullptr )
			{
				return name;
			}

			std::this_thread::sleep_for(5ms);
		}

		return nullptr;
	}

	void
	markerHandler (int /*signal*/)
	{
	}
}

struct SignalCase
{
	int signalNumber;
	const char * name;
};

/* Names the case in test listings (gtest would print its bytes, pointer included). */
void
PrintTo (const SignalCase & signalCase, std::ostream * output)
{
	*output << signalCase.name;
}

class TerminationSignalsTest : public testing::TestWithParam< SignalCase >
{
	protected:

		void SetUp () override { drainPendingSignal(); }
};

TEST_P(TerminationSignalsTest, ACaughtSignalIsPendingOnceByItsName)
{
	const TerminationSignalCatcher catcher;
	ASSERT_TRUE(catcher.isCatching(GetParam().signalNumber));

	ASSERT_EQ(::raise(GetParam().signalNumber), 0);

	const char * name = TerminationSignalCatcher::takePendingSignalName();
	ASSERT_NE(name, nullptr);
	EXPECT_STREQ(name, GetParam().name);
	EXPECT_EQ(TerminationSignalCatcher::takePendingSignalName(), nullptr);
}

TEST_P(TerminationSignalsTest, ASignalSentByAnotherProcessIsSeen)
{
	const TerminationSignalCatcher catcher;

	ASSERT_EQ(runProcessAndWait({"kill", std::string{"-"} + (GetParam().name + 3), std::to_string(::getpid())}), 0);

	const char * name = waitForPendingSignal(5s);
	ASSERT_NE(name, nullptr);
	EXPECT_STREQ(name, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalsTest, testing::Values(
	SignalCase{SIGTERM, "SIGTERM"},
	SignalCase{SIGINT, "SIGINT"},
	SignalCase{SIGHUP, "SIGHUP"}),
	[] (const testing::TestParamInfo< SignalCase > & testCase) { return std::string{testCase.param.name}; });

/* Only the later is named, but both are counted: a thread that compares the count misses neither, taken or not. */
TEST(TerminationSignalCatcher, OfTwoSignalsBeforeAPollOnlyTheLaterIsNamed)
{
	drainPendingSignal();
	const TerminationSignalCatcher catcher;
	const auto countBefore = TerminationSignalCatcher::caughtSignalCount();

	::raise(SIGINT);
	::raise(SIGTERM);

	EXPECT_EQ(TerminationSignalCatcher::caughtSignalCount(), countBefore + 2);
	EXPECT_STREQ(TerminationSignalCatcher::takePendingSignalName(), "SIGTERM");
	EXPECT_EQ(TerminationSignalCatcher::takePendingSignalName(), nullptr);
	EXPECT_EQ(TerminationSignalCatcher::caughtSignalCount(), countBefore + 2);
}

/* A blocking wait asks without taking: the main loop still takes the signal afterwards. */
TEST(TerminationSignalCatcher, AskingWhetherASignalIsPendingLeavesItPending)
{
	drainPendingSignal();
	const TerminationSignalCatcher catcher;
	EXPECT_FALSE(TerminationSignalCatcher::isSignalPending());

	::raise(SIGTERM);

	EXPECT_TRUE(TerminationSignalCatcher::isSignalPending());
	EXPECT_TRUE(TerminationSignalCatcher::isSignalPending());
	EXPECT_STREQ(TerminationSignalCatcher::takePendingSignalName(), "SIGTERM");
	EXPECT_FALSE(TerminationSignalCatcher::isSignalPending());
}

TEST(TerminationSignalCatcher, NothingIsPendingWithoutASignal)
{
	drainPendingSignal();
	const TerminationSignalCatcher catcher;

	EXPECT_EQ(TerminationSignalCatcher::takePendingSignalName(), nullptr);
}

TEST(TerminationSignalCatcher, ItsEndPutsBackThePreviousActions)
{
	struct sigaction marker{};
	marker.sa_handler = markerHandler;
	struct sigaction original{};
	ASSERT_EQ(::sigaction(SIGHUP, &marker, &original), 0);

	{
		const TerminationSignalCatcher catcher;
		struct sigaction during{};
		::sigaction(SIGHUP, nullptr, &during);
		EXPECT_NE(during.sa_handler, markerHandler);
		/* Interrupted system calls restart while it catches. */
		EXPECT_NE(during.sa_flags & SA_RESTART, 0);
	}

	struct sigaction after{};
	::sigaction(SIGHUP, nullptr, &after);
	EXPECT_EQ(after.sa_handler, markerHandler);

	::sigaction(SIGHUP, &original, nullptr);
}

TEST(TerminationSignalCatcherDeathTest, AfterItsEndTheDefaultActionEndsTheProcessAgain)
{
	EXPECT_EXIT({
		{
			const TerminationSignalCatcher catcher;
			::raise(SIGTERM);
			/* Caught: the process goes on. */
			if ( TerminationSignalCatcher::takePendingSignalName() == nullptr )
			{
				std::_Exit(2);
			}
		}
		::raise(SIGTERM);
		std::_Exit(0);
	}, testing::KilledBySignal(SIGTERM), "");
}

/* While it lives a write to a pipe whose reader is gone fails with EPIPE and the process goes on; its end puts the previous action back. */
TEST(BrokenPipeSignalCatcher, AWriteToAClosedPipeFailsWithEPIPEWhileItLivesAndItsEndPutsBackThePreviousAction)
{
	struct sigaction marker{};
	marker.sa_handler = markerHandler;
	struct sigaction original{};
	ASSERT_EQ(::sigaction(SIGPIPE, &marker, &original), 0);

	{
		const BrokenPipeSignalCatcher catcher;
		EXPECT_TRUE(catcher.isCatching());

		int channel[2];
		ASSERT_EQ(::pipe(channel), 0);
		::close(channel[0]);

		const char byte{'x'};
		errno = 0;
		EXPECT_EQ(::write(channel[1], &byte, 1), -1);
		EXPECT_EQ(errno, EPIPE);
		::close(channel[1]);

		/* Nested: the inner one puts back the outer one's handler. */
		struct sigaction outer{};
		::sigaction(SIGPIPE, nullptr, &outer);
		{
			const BrokenPipeSignalCatcher inner;
		}
		struct sigaction afterInner{};
		::sigaction(SIGPIPE, nullptr, &afterInner);
		EXPECT_EQ(afterInner.sa_handler, outer.sa_handler);
		EXPECT_NE(outer.sa_handler, markerHandler);
	}

	struct sigaction after{};
	::sigaction(SIGPIPE, nullptr, &after);
	EXPECT_EQ(after.sa_handler, markerHandler);

	::sigaction(SIGPIPE, &original, nullptr);
}

/* A caught signal, not an ignored one: a program started meanwhile has the default action again, and dies of the signal. */
TEST(BrokenPipeSignalCatcher, AProgramStartedWhileItLivesIsEndedByTheSignalAsUsual)
{
	const BrokenPipeSignalCatcher catcher;
	char shell[] = "/bin/sh";
	char option[] = "-c";
	char script[] = "kill -PIPE $$; exit 3";
	char * arguments[] = {shell, option, script, nullptr};
	pid_t child = -1;

	ASSERT_EQ(::posix_spawn(&child, shell, nullptr, nullptr, arguments, environ), 0);

	int status = 0;
	ASSERT_EQ(::waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
	EXPECT_EQ(WTERMSIG(status), SIGPIPE);
}

TEST(BrokenPipeSignalCatcherDeathTest, AfterItsEndTheDefaultActionEndsTheProcessAgain)
{
	EXPECT_EXIT({
		{
			const BrokenPipeSignalCatcher catcher;
			::raise(SIGPIPE);
		}
		::raise(SIGPIPE);
		std::_Exit(0);
	}, testing::KilledBySignal(SIGPIPE), "");
}
