#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "PlatformSpecific/TerminationSignals.hpp"
#include "StopWatchdog.hpp"
#include "Support/Eventually.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/StalledStandardOutput.hpp"
#include "Support/TraceCapture.hpp"
#include "Tracer.hpp"

using namespace Ovl;
using namespace Ovl::Tests;
using namespace std::chrono_literals;

namespace
{
	/* Short enough for the suite, long enough that a stop begun by the test is seen running before it is given up. */
	constexpr std::chrono::milliseconds Timeout{300};

	/* Far past the timeout: an end that did not come by then never comes. */
	constexpr std::chrono::milliseconds PastTheTimeout{3 * Timeout};

	/* What the watchdog did in place of ending the process: the reports and the ends, in order, with their codes. */
	class Ends final
	{
		public:

			/* Starts the watchdog with these ends, and watches a run with the timeout and 99 for a signal. */
			[[nodiscard]]
			bool
			watch (StopWatchdog & watchdog, std::chrono::milliseconds timeout = Timeout)
			{
				if ( !watchdog.start(this->end()) )
				{
					return false;
				}

				watchdog.watchRun(timeout, 99, this->report());

				return true;
			}

			/* A report that prints nothing, under a name of its own. */
			StopWatchdog::ReportFunction
			report (const char * name = "report")
			{
				return [this, name] (int32_t exitCode) {
					this->record(name, exitCode);

					return std::string{};
				};
			}

			StopWatchdog::EndFunction
			end ()
			{
				return [this] (int32_t exitCode) {
					this->record("end", exitCode);
					m_ended = std::chrono::steady_clock::now();
					m_ends.fetch_add(1);
				};
			}

			[[nodiscard]]
			int ends () const noexcept { return m_ends.load(); }

			[[nodiscard]]
			std::vector< std::string >
			calls () const
			{
				const std::lock_guard< std::mutex > lock{m_lock};

				return m_calls;
			}

			[[nodiscard]]
			std::chrono::steady_clock::time_point ended () const { return m_ended; }

		private:

			void
			record (const char * what, int32_t exitCode)
			{
				const std::lock_guard< std::mutex > lock{m_lock};

				m_calls.push_back(std::string{what} + " " + std::to_string(exitCode));
			}

			mutable std::mutex m_lock;
			std::vector< std::string > m_calls;
			std::atomic_int m_ends{0};
			std::chrono::steady_clock::time_point m_ended{};
	};

	/* The Fatal lines of the core's tag. */
	std::vector< std::string >
	giveUpLines (const TraceCapture & traces)
	{
		std::vector< std::string > lines;

		for ( const auto & entry : traces.entries() )
		{
			if ( entry.severity == Base::Severity::Fatal && entry.tag == StopWatchdog::TracerTag )
			{
				lines.push_back(entry.message);
			}
		}

		return lines;
	}

	/* A signal the tests raise is caught (the watchdog sees its count), then taken, so that no later test finds it pending. */
	class StopWatchdogSignalTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				while ( PlatformSpecific::TerminationSignalCatcher::takePendingSignalName() != nullptr )
				{
				}
			}

			void
			TearDown () override
			{
				while ( PlatformSpecific::TerminationSignalCatcher::takePendingSignalName() != nullptr )
				{
				}
			}

			const PlatformSpecific::TerminationSignalCatcher m_catcher;
	};
}

/* Past its time a stop is given up once: the line names each wait still open and how long it lasted (not one that
 * closed), the report comes first, then the end, both with the code of the last beginning. */
TEST(StopWatchdog, AStopPastItsTimeIsGivenUpOnceNamingTheWaitsStillOpen)
{
	const TraceCapture traces;
	Ends ends;
	StopWatchdog watchdog;
	ASSERT_TRUE(ends.watch(watchdog));
	EXPECT_FALSE(watchdog.start(ends.end())) << "a second start";

	const StopWatchdog::Wait join{watchdog, "the rendering thread to end"};
	const auto begun = std::chrono::steady_clock::now();
	watchdog.begin(StopDeadline::Origin::StopSequence, 99);
	/* A fatal condition met during the stop gives its code to the forced end; its deadline stays the first. */
	watchdog.begin(StopDeadline::Origin::StopSequence, 98);

	{
		const StopWatchdog::Wait closed{watchdog, "a wait that ended in time"};
	}

	const StopWatchdog::Wait idle{watchdog, "the graphics device to be idle"};

	ASSERT_TRUE(eventually([&ends] { return ends.ends() > 0; }, 10s));
	EXPECT_GE(ends.ended() - begun, Timeout);
	std::this_thread::sleep_for(PastTheTimeout);

	EXPECT_EQ(ends.calls(), (std::vector< std::string >{"report 98", "end 98"}));

	const auto lines = giveUpLines(traces);
	ASSERT_EQ(lines.size(), 1U);
	EXPECT_TRUE(lines[0].starts_with("The stop did not end within 0.3 s : it gave up waiting for the rendering thread to end for 0.")) << lines[0];
	EXPECT_NE(lines[0].find(" s, and the graphics device to be idle for 0."), std::string::npos) << lines[0];
	EXPECT_EQ(lines[0].find("a wait that ended in time"), std::string::npos) << lines[0];
	EXPECT_TRUE(lines[0].ends_with(" s. The process ends now with the exit code 98.")) << lines[0];
}

/* A stop that ends in time gives nothing: the watchdog's own end (the owner's last step) ends the bound. Nor does a run
 * that ended without a stop, nor a beginning with no run watched (a core destroyed without a run has no stop to bound). */
TEST(StopWatchdog, AStopThatEndsInTimeEndsNothing)
{
	for ( const auto * ending : {"a run that ended without a stop", "the watchdog destroyed", "no run watched"} )
	{
		SCOPED_TRACE(ending);

		const std::string_view how{ending};
		Ends ends;

		{
			StopWatchdog watchdog;

			if ( how == "no run watched" )
			{
				ASSERT_TRUE(watchdog.start(ends.end()));
			}
			else
			{
				ASSERT_TRUE(ends.watch(watchdog));
			}

			if ( how == "a run that ended without a stop" )
			{
				watchdog.runEnded();
			}
			else
			{
				watchdog.begin(StopDeadline::Origin::StopSequence, 99);
			}

			if ( how != "the watchdog destroyed" )
			{
				std::this_thread::sleep_for(PastTheTimeout);
			}
		}

		EXPECT_EQ(ends.ends(), 0);
		EXPECT_TRUE(ends.calls().empty());
	}
}

/* One bound from the stop's start to the owner's end: the run's end does not end it, the destruction's beginning keeps its
 * deadline, and the report given after the run (the host's, taken before the host goes) replaces the run's. */
TEST(StopWatchdog, TheStopsBoundHoldsPastTheRunWithTheReportGivenAfterIt)
{
	/* Long enough to tell the stop's deadline (1 s) from one the destruction would begin (1.8 s). */
	constexpr std::chrono::milliseconds Bound{1000};
	Ends ends;
	StopWatchdog watchdog;
	ASSERT_TRUE(ends.watch(watchdog, Bound));
	const auto begun = std::chrono::steady_clock::now();
	watchdog.begin(StopDeadline::Origin::StopSequence, 99);
	watchdog.runEnded();
	watchdog.setReport(ends.report("report after the run"));
	std::this_thread::sleep_for(Bound * 4 / 5);
	/* The destruction begins: the deadline stays the stop's. */
	watchdog.begin(StopDeadline::Origin::StopSequence, 99);

	ASSERT_TRUE(eventually([&ends] { return ends.ends() > 0; }, 10s));
	EXPECT_GE(ends.ended() - begun, Bound);
	EXPECT_LT(ends.ended() - begun, Bound + Bound / 2);
	EXPECT_EQ(ends.calls(), (std::vector< std::string >{"report after the run 99", "end 99"}));
}

/* A termination signal that nobody takes up (the main thread held elsewhere) begins the bound by itself, with the
 * signal's code; the line says the request was never taken up. */
TEST_F(StopWatchdogSignalTest, ASignalNobodyTakesUpIsGivenUpWithTheSignalsCode)
{
	const TraceCapture traces;
	Ends ends;
	StopWatchdog watchdog;
	ASSERT_TRUE(ends.watch(watchdog));

	const auto signalled = std::chrono::steady_clock::now();
	ASSERT_EQ(::raise(SIGTERM), 0);

	ASSERT_TRUE(eventually([&ends] { return ends.ends() > 0; }, 10s));
	EXPECT_GE(ends.ended() - signalled, Timeout);
	EXPECT_LT(ends.ended() - signalled, Timeout + StopWatchdog::SignalPollInterval + 2s);
	EXPECT_EQ(ends.calls(), (std::vector< std::string >{"report 99", "end 99"}));

	const auto lines = giveUpLines(traces);
	ASSERT_EQ(lines.size(), 1U);
	EXPECT_EQ(lines[0], "The stop did not end within 0.3 s : it gave up waiting for the main thread to take up the system's stop request (it has not come back to the main loop since). "
		"The process ends now with the exit code 99.");
}

/* A signal still pending when the run begins (caught while the core was built) begins the bound then. */
TEST_F(StopWatchdogSignalTest, ASignalPendingWhenTheRunBeginsBeginsTheBound)
{
	Ends ends;
	StopWatchdog watchdog;
	ASSERT_TRUE(watchdog.start(ends.end()));
	ASSERT_EQ(::raise(SIGTERM), 0);
	std::this_thread::sleep_for(PastTheTimeout);
	EXPECT_EQ(ends.ends(), 0) << "a signal before the run began a bound";

	watchdog.watchRun(Timeout, 99, ends.report());

	EXPECT_TRUE(eventually([&ends] { return ends.ends() > 0; }, 10s));
}

/* The application cancels the request it took up: it runs on. A cancel does not drop the stop sequence's bound, and after
 * the run a signal begins nothing (nobody would take it up). */
TEST_F(StopWatchdogSignalTest, ACancelledRequestRunsOnButNotACancelledStopSequence)
{
	{
		SCOPED_TRACE("a cancelled request");

		Ends ends;
		StopWatchdog watchdog;
		ASSERT_TRUE(ends.watch(watchdog));
		ASSERT_EQ(::raise(SIGTERM), 0);
		/* The main loop takes the signal up (left pending, it would begin the bound of the watchdog after the run below),
		 * the application refuses the stop and cancels the request. */
		while ( PlatformSpecific::TerminationSignalCatcher::takePendingSignalName() != nullptr )
		{
		}

		watchdog.begin(StopDeadline::Origin::SystemRequest, 99);
		watchdog.cancel();
		std::this_thread::sleep_for(PastTheTimeout);

		EXPECT_EQ(ends.ends(), 0);
	}

	{
		SCOPED_TRACE("a cancel after the stop sequence");

		Ends ends;
		StopWatchdog watchdog;
		ASSERT_TRUE(ends.watch(watchdog));
		watchdog.begin(StopDeadline::Origin::StopSequence, 99);
		watchdog.cancel();

		EXPECT_TRUE(eventually([&ends] { return ends.ends() > 0; }, 10s));
	}

	{
		SCOPED_TRACE("a signal after the run");

		Ends ends;
		StopWatchdog watchdog;
		ASSERT_TRUE(ends.watch(watchdog));
		watchdog.runEnded();
		ASSERT_EQ(::raise(SIGTERM), 0);
		std::this_thread::sleep_for(PastTheTimeout);

		EXPECT_EQ(ends.ends(), 0);
	}
}

/* The line: whole seconds as such, a shorter bound with its tenths; without an open wait, what the main thread had not
 * come back to. */
TEST(StopWatchdog, TheGiveUpLineSaysWhatTheStopWaitedFor)
{
	EXPECT_EQ(StopWatchdog::giveUpLine(20s, {{"the rendering thread to end", 19'960ms}}, false, 99),
		"The stop did not end within 20 s : it gave up waiting for the rendering thread to end for 20.0 s. The process ends now with the exit code 99.");
	EXPECT_EQ(StopWatchdog::giveUpLine(2500ms, {{"A", 2s}, {"B", 100ms}}, false, 98),
		"The stop did not end within 2.5 s : it gave up waiting for A for 2.0 s, and B for 0.1 s. The process ends now with the exit code 98.");
	EXPECT_EQ(StopWatchdog::giveUpLine(20s, {}, false, 99),
		"The stop did not end within 20 s : it gave up waiting for the main thread to come back to the stop (it is held outside the stop's own waits: a hook, a command or the rest of a "
		"main-loop cycle). The process ends now with the exit code 99.");
}

/* A console nobody reads holds nothing up: the main thread waits in its write to a full pipe, holding the tracer's
 * console, and the forced end still comes in time; its line goes to the log file (not to the console it cannot take). */
TEST(StopWatchdog, AForcedEndWaitsOnNoConsoleThatNobodyReads)
{
	const ScratchDirectory scratch;
	const auto logPath = scratch.path() / "journal.txt";
	auto & tracer = Tracer::getInstance();
	ASSERT_TRUE(tracer.enableLogger(logPath));

	Ends ends;
	std::chrono::steady_clock::time_point begun;

	{
		StalledStandardOutput console;
		ASSERT_TRUE(console.stalled());

		std::atomic< bool > written{false};
		std::thread writer{[&written] {
			TraceInfo{"StopWatchdogTest"} << "A line that waits for a reader.";
			written = true;
		}};
		std::this_thread::sleep_for(200ms);
		EXPECT_FALSE(written.load()) << "the console write did not wait";

		StopWatchdog watchdog;
		ASSERT_TRUE(ends.watch(watchdog));
		begun = std::chrono::steady_clock::now();
		watchdog.begin(StopDeadline::Origin::StopSequence, 99);
		const bool ended = eventually([&ends] { return ends.ends() > 0; }, 10s);

		/* The reader comes back: the waiting line goes, the writer ends. */
		console.release();
		writer.join();
		ASSERT_TRUE(ended) << "the forced end waited for the console";
	}

	EXPECT_LT(ends.ended() - begun, Timeout + 2s);
	EXPECT_EQ(ends.calls(), (std::vector< std::string >{"report 99", "end 99"}));

	tracer.disableLogger();
	std::ifstream file{logPath};
	std::stringstream text;
	text << file.rdbuf();
	EXPECT_NE(text.str().find("The stop did not end within 0.3 s : it gave up waiting for the main thread to come back to the stop"), std::string::npos) << text.str();
}
