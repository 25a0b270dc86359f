#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "PlatformSpecific/Process.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl::PlatformSpecific;
using namespace std::chrono_literals;
using Ovl::Base::Severity;
using Ovl::Tests::TraceCapture;

namespace
{
	constexpr auto TracerTag{"Process"};

	using Clock = std::chrono::steady_clock;

	/* Whether a process of that identifier still exists (a zombie still does). */
	bool
	processExists (pid_t process)
	{
		return ::kill(process, 0) == 0;
	}

	/* The process identifier that a shell child printed on its first line. */
	pid_t
	firstLinePid (const std::string & output)
	{
		return static_cast< pid_t >(std::stol(output.substr(0, output.find('\n'))));
	}

	/* Waits until the process is gone (reaped), at most the given time. */
	bool
	waitUntilGone (pid_t process, std::chrono::milliseconds limit)
	{
		const auto end = Clock::now() + limit;

		while ( processExists(process) )
		{
			if ( Clock::now() > end )
			{
				return false;
			}

			std::this_thread::sleep_for(10ms);
		}

		return true;
	}

	/* Puts a signal's action back at the end of a scope. */
	class ScopedSignalAction final
	{
		public:

			ScopedSignalAction (int signalNumber, void (*handler) (int)) : m_signalNumber{signalNumber}
			{
				struct sigaction action{};
				action.sa_handler = handler;
				::sigaction(signalNumber, &action, &m_previous);
			}

			ScopedSignalAction (const ScopedSignalAction &) = delete;
			ScopedSignalAction & operator= (const ScopedSignalAction &) = delete;

			~ScopedSignalAction () { ::sigaction(m_signalNumber, &m_previous, nullptr); }

		private:

			int m_signalNumber;
			struct sigaction m_previous{};
	};
}

struct ExitCase
{
	const char * name;
	std::vector< std::string > arguments;
	std::optional< int32_t > expected;
	const char * traced;
};

class ProcessExitTest : public testing::TestWithParam< ExitCase >
{
};

TEST_P(ProcessExitTest, ReturnsTheExitCodeOrNothingWithTheReason)
{
	const auto & exitCase = GetParam();
	const TraceCapture capture;

	EXPECT_EQ(runProcessAndWait(exitCase.arguments), exitCase.expected);

	if ( exitCase.traced != nullptr )
	{
		EXPECT_TRUE(capture.anyContains(exitCase.traced)) << exitCase.traced;
	}
	else
	{
		EXPECT_TRUE(capture.entries().empty());
	}
}

INSTANTIATE_TEST_SUITE_P(Children, ProcessExitTest, testing::Values(
	ExitCase{"ExitCode3", {"sh", "-c", "exit 3"}, 3, nullptr},
	ExitCase{"ExitCode0", {"true"}, 0, nullptr},
	ExitCase{"ArgumentsReachTheProgramAsTheyAre", {"test", "a b;c", "=", "a b;c"}, 0, nullptr},
	ExitCase{"ProgramNotFound", {"ovalis-no-such-program"}, std::nullopt, "Unable to start 'ovalis-no-such-program' : "},
	ExitCase{"KilledBySIGKILL", {"sh", "-c", "kill -KILL $$"}, std::nullopt, "'sh' did not end normally (status 9) !"},
	ExitCase{"NoArguments", {}, std::nullopt, "No program to run !"},
	ExitCase{"EmptyProgram", {""}, std::nullopt, "No program to run !"}),
	[] (const testing::TestParamInfo< ExitCase > & testCase) { return std::string{testCase.param.name}; });

TEST(Process, CapturesTheStandardOutputAndNotTheStandardError)
{
	std::string output{"left over"};

	EXPECT_EQ(runProcessCapturingOutput({"sh", "-c", "printf 'line 1\\nline 2'; echo noise >&2; exit 4"}, output), 4);
	EXPECT_EQ(output, "line 1\nline 2");
}

TEST(Process, ACaptureStopsAtOneMebibyteAndTheChildStillEndsNormally)
{
	std::string output;

	/* 2 MiB: the rest is drained, so the child never blocks on a full pipe. */
	EXPECT_EQ(runProcessCapturingOutput({"head", "-c", "2097152", "/dev/zero"}, output), 0);
	EXPECT_EQ(output.size(), MaxCapturedOutputSize);
}

TEST(Process, ACaptureKeepsWhatItsOptionsAllow)
{
	std::string output;
	ProcessOptions options;

	/* Above the default: all 2 MiB kept; below it: the first 1000 bytes only, the rest drained. */
	options.maxOutputSize = 3 * MaxCapturedOutputSize;
	EXPECT_EQ(runProcessCapturingOutput({"head", "-c", "2097152", "/dev/zero"}, output, options), 0);
	EXPECT_EQ(output.size(), 2097152U);
	options.maxOutputSize = 1000;
	EXPECT_EQ(runProcessCapturingOutput({"head", "-c", "2097152", "/dev/zero"}, output, options), 0);
	EXPECT_EQ(output.size(), 1000U);
}

TEST(Process, ACaptureEndsWithTheChildEvenWhenAProcessItStartedKeepsThePipe)
{
	std::string output;
	const auto start = Clock::now();

	/* The background sleep inherits the pipe and holds it open for 5 s. */
	EXPECT_EQ(runProcessCapturingOutput({"sh", "-c", "sleep 5 & echo started"}, output), 0);
	EXPECT_EQ(output, "started\n");
	EXPECT_LT(Clock::now() - start, 3s);
}

TEST(Process, TheChildInheritsOnlyTheStandardStreams)
{
	/* Descriptors of the engine without close-on-exec: a file and a socket. */
	const int file = ::open("/dev/null", O_RDONLY);
	const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
	ASSERT_GE(file, 3);
	ASSERT_GE(socket, 3);

	for ( const int descriptor : {file, socket} )
	{
		EXPECT_EQ(runProcessAndWait({"test", "-e", "/proc/self/fd/" + std::to_string(descriptor)}), 1) << descriptor;
	}

	/* The check itself sees what is inherited. */
	EXPECT_EQ(runProcessAndWait({"test", "-e", "/proc/self/fd/2"}), 0);

	::close(file);
	::close(socket);
}

TEST(Process, TheChildStartsWithDefaultSignalsAndNoBlockedOnes)
{
	const ScopedSignalAction ignoredPipe{SIGPIPE, SIG_IGN};
	sigset_t blocked;
	sigset_t previous;
	sigemptyset(&blocked);
	sigaddset(&blocked, SIGUSR1);
	ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);

	std::string output;
	const auto code = runProcessCapturingOutput({"grep", "-E", "^Sig(Ign|Blk)", "/proc/self/status"}, output);

	::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

	ASSERT_EQ(code, 0);

	/* The masks of the standard signals 1 to 31 (the C library keeps its own real-time signals to itself). */
	const auto standardMask = [&output] (const std::string & field) {
		const auto start = output.find(field + ":\t");

		return start == std::string::npos ? ~0ULL : std::stoull(output.substr(start + field.size() + 2, 16), nullptr, 16) & 0x7FFFFFFFULL;
	};

	EXPECT_EQ(standardMask("SigBlk"), 0U) << output;
	EXPECT_EQ(standardMask("SigIgn"), 0U) << output;
}

TEST(Process, AChildThatOutlivesItsTimeLimitIsStoppedAndReaped)
{
	const TraceCapture capture;
	std::string output;
	const auto start = Clock::now();

	const auto outcome = runProcess({"sh", "-c", "echo $$; exec sleep 30"}, {200ms, TimeoutAction::Stop}, &output);

	EXPECT_EQ(outcome.end, ProcessOutcome::End::TimedOut);
	EXPECT_FALSE(outcome.exitCodeIfExited().has_value());
	EXPECT_LT(Clock::now() - start, 3s);
	/* Reaped before the call returned: not even a zombie remains. */
	EXPECT_FALSE(processExists(firstLinePid(output)));
	EXPECT_EQ(capture.count(Severity::Warning, TracerTag, "'sh' did not end within 200 ms : it is stopped !"), 1U);
}

TEST(Process, AChildThatIgnoresTheStopRequestIsKilledAfterTheGracePeriod)
{
	const TraceCapture capture;
	std::string output;
	const auto start = Clock::now();

	const auto outcome = runProcess({"sh", "-c", "trap '' TERM; echo $$; while :; do sleep 0.05; done"}, {100ms, TimeoutAction::Stop}, &output);
	const auto elapsed = Clock::now() - start;

	EXPECT_EQ(outcome.end, ProcessOutcome::End::TimedOut);
	EXPECT_TRUE(WIFSIGNALED(outcome.rawStatus) && WTERMSIG(outcome.rawStatus) == SIGKILL);
	EXPECT_GE(elapsed, ProcessStopGracePeriod);
	EXPECT_LT(elapsed, ProcessStopGracePeriod + 3s);
	EXPECT_FALSE(processExists(firstLinePid(output)));
	EXPECT_TRUE(capture.anyContains("ignored SIGTERM"));
}

TEST(Process, AChildLeftRunningIsReapedInTheBackgroundWhenItEnds)
{
	std::string output;

	const auto outcome = runProcess({"sh", "-c", "echo $$; exec sleep 0.5"}, {100ms, TimeoutAction::LeaveRunning}, &output);
	const auto child = firstLinePid(output);

	EXPECT_EQ(outcome.end, ProcessOutcome::End::LeftRunning);
	EXPECT_TRUE(processExists(child));
	EXPECT_TRUE(waitUntilGone(child, 5s));
}

TEST(Process, AChildThatEndsInTimeIsNotDisturbedByItsLimit)
{
	std::string output;

	const auto outcome = runProcess({"sh", "-c", "echo done"}, {5000ms, TimeoutAction::Stop}, &output);

	EXPECT_EQ(outcome.end, ProcessOutcome::End::Exited);
	EXPECT_EQ(outcome.exitCode, 0);
	EXPECT_EQ(output, "done\n");
}

TEST(Process, FindsProgramsAsTheStartWould)
{
	EXPECT_EQ(findProgram("sh").empty(), false);
	EXPECT_TRUE(findProgram("sh").ends_with("/sh"));
	EXPECT_EQ(findProgram("/bin/sh"), "/bin/sh");
	EXPECT_TRUE(findProgram("ovalis-no-such-program").empty());
	EXPECT_TRUE(findProgram("").empty());
}

/* The abandon condition turns true on another thread, which wakes nobody: the wait still sees it within its check
 * interval, stops the child (a stubborn one after the grace period) and reaps it, with or without a time limit. */
TEST(Process, AnAbandonedWaitStopsAndReapsTheChild)
{
	const struct
	{
		const char * name;
		const char * script;
		std::chrono::milliseconds timeout;
		std::chrono::milliseconds longest;
	} cases[]{
		{"no time limit", "echo $$; exec sleep 30", 0ms, 1500ms},
		{"a long time limit", "echo $$; exec sleep 30", 60'000ms, 1500ms},
		{"a child ignoring SIGTERM", "trap '' TERM; echo $$; while :; do sleep 0.05; done", 0ms, ProcessStopGracePeriod + 1500ms}};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);

		const TraceCapture capture;
		std::atomic_bool abandon{false};
		std::thread setter{[&abandon] {
			std::this_thread::sleep_for(300ms);
			abandon.store(true);
		}};

		ProcessOptions options{testCase.timeout, TimeoutAction::Stop};
		options.abandonWhen = [&abandon] { return abandon.load(); };
		std::string output;
		const auto start = Clock::now();

		const auto outcome = runProcess({"sh", "-c", testCase.script}, options, &output);
		const auto elapsed = Clock::now() - start;
		setter.join();

		EXPECT_EQ(outcome.end, ProcessOutcome::End::Abandoned);
		EXPECT_FALSE(outcome.exitCodeIfExited().has_value());
		EXPECT_GE(elapsed, 300ms);
		EXPECT_LT(elapsed, testCase.longest);
		ASSERT_FALSE(output.empty());
		EXPECT_FALSE(processExists(firstLinePid(output)));
		EXPECT_EQ(capture.count(Severity::Warning, TracerTag, "The wait for 'sh' is abandoned : it is stopped !"), 1U);
	}
}

TEST(Process, AnAbandonConditionThatStaysFalseChangesNothing)
{
	ProcessOptions options;
	options.abandonWhen = [] { return false; };
	std::string output;

	const auto outcome = runProcess({"sh", "-c", "sleep 0.2; echo done; exit 3"}, options, &output);

	EXPECT_EQ(outcome.end, ProcessOutcome::End::Exited);
	EXPECT_EQ(outcome.exitCode, 3);
	EXPECT_EQ(output, "done\n");
}

namespace
{
	/* The descriptor limit under which exactly this many numbers are free: the holes a parent leaves below its open
	 * descriptors count (a shell's "exec 9>lock" leaves 3 to 8 free under 9), not only the numbers past the lowest free one. */
	rlim_t
	limitLeaving (int freeNumbers)
	{
		int found = 0;

		for ( int descriptor = 0; ; ++descriptor )
		{
			if ( ::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF )
			{
				continue;
			}

			if ( found == freeNumbers )
			{
				return static_cast< rlim_t >(descriptor);
			}

			++found;
		}
	}
}

/* Short of descriptors means fewer than DescriptorHeadroom free under the limit; the probe gives back what it opened. */
TEST(Process, TellsADescriptorShortage)
{
	rlimit original{};
	ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);

	/* The lowest free number: every lower one is open. */
	const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
	ASSERT_GE(lowestFree, 0);
	::close(lowestFree);

	const struct
	{
		const char * name;
		rlim_t limit;
		int expected;
	} cases[]{
		{"no descriptor left", limitLeaving(0), EMFILE},
		{"fewer than the headroom left", limitLeaving(DescriptorHeadroom - 1), EMFILE},
		{"the headroom left", limitLeaving(DescriptorHeadroom), 0}};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);

		rlimit lowered{std::min(testCase.limit, original.rlim_max), original.rlim_max};
		ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
		const int shortage = descriptorShortage();
		ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);

		EXPECT_EQ(shortage, testCase.expected);

		/* Nothing stays open. */
		const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
		EXPECT_EQ(next, lowestFree);
		::close(next);
	}

	EXPECT_EQ(descriptorShortage(), 0);
}
