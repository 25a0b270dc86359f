/*
 * Checks the timing guard that logs a scope which ran too long, and the report that condenses a
 * stream of such overruns. A manual clock replaces real time, so lengths are exact and nothing
 * sleeps. The guard reads the clock over its lifetime and logs when it is destroyed, either by a
 * fixed threshold or by what a shared report answers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "Base/Time/Elapsed.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/ManualClock.hpp"

using namespace Ovl::Base;
using namespace std::chrono_literals;

namespace
{
	using Ovl::Tests::ManualClock;
	using Guard = Time::Elapsed::PrintScopeRealTimeThreshold< 1, ManualClock >;
}

TEST(ElapsedTest, ScopeAtOrAboveTheThresholdLogsOneWarning)
{
	struct Case
	{
		std::chrono::nanoseconds length;
		double threshold;
		const char * expected;
	};

	// The threshold is inclusive: 5 ms against 5.0 logs, while one nanosecond less stays silent.
	const Case cases[] = {
		{10ms, 1000.0 / 60.0, nullptr},
		{20500us, 1000.0 / 60.0, "logicsTask : 20.5 ms"},
		{5ms, 5.0, "logicsTask : 5 ms"},
		{4999999ns, 5.0, nullptr},
	};

	for ( const auto & testCase : cases )
	{
		const Ovl::Tests::CapturedLog log;

		// The clock is static and shared by the tests, so each case sets it back to zero.
		ManualClock::current = 0ns;

		{
			// The inner block destroys the guard before the log is inspected.
			const Guard guard{"logicsTask", testCase.threshold};

			ManualClock::current += testCase.length;
		}

		if ( testCase.expected == nullptr )
		{
			EXPECT_EQ(log.size(), 0U) << testCase.length.count();
		}
		else
		{
			EXPECT_EQ(log.size(), 1U);
			EXPECT_EQ(log.count(Severity::Warning, "Time::Elapsed::PrintScopeRealTime", testCase.expected), 1U) << testCase.expected;
		}
	}
}

/* The report of a stream of scopes: each step is a scope of that length ending at that time, and what is said of it. */
TEST(ElapsedTest, AnOverrunReportSaysTheFirstOverrunThenOneSummaryEveryTenSeconds)
{
	using Line = Time::Elapsed::OverrunLine;
	using Kind = Line::Kind;
	constexpr double Threshold{1000.0 / 60.0};

	struct Step
	{
		std::chrono::nanoseconds at;
		double milliseconds;
		// An empty line means the report has nothing to say for this step.
		Line said;
	};

	struct Case
	{
		const char * name;
		std::vector< Step > steps;
	};

	// In the flood, the window opens at 1 s. The overruns at 4, 7, 10 and 11 s make the count 4,
	// and the first one is not included. The next window starts at 11 s: 20.999 s is still too
	// early, and 21.5 s gives a summary over 10.5 s.
	const Case cases[] = {
		{"on time: nothing", {{1s, 10.0, {}}, {20s, 16.0, {}}, {40s, 0.0, {}}}},
		{"the first overrun at once, at the threshold", {{1s, Threshold, {Kind::Overrun, Threshold, 0, {}}}}},
		{"a flood: the first, then the count and the longest after 10 s",
			{{1s, 2620.21, {Kind::Overrun, 2620.21, 0, {}}},
			 {4s, 2500.0, {}},
			 {7s, 3100.5, {}},
			 {10s, 20.0, {}},
			 {10999ms, 5.0, {}},
			 {11s, 30.0, {Kind::Summary, 3100.5, 4, 10s}},
			 {14s, 40.0, {}},
			 {20999ms, 5.0, {}},
			 {21500ms, 5.0, {Kind::Summary, 40.0, 1, 10500ms}}}},
		{"the overruns stop: their summary comes with the next scope past 10 s",
			{{1s, 100.0, {Kind::Overrun, 100.0, 0, {}}}, {2s, 200.0, {}}, {3s, 5.0, {}}, {30s, 5.0, {Kind::Summary, 200.0, 1, 29s}}, {31s, 5.0, {}}}},
		{"after a quiet 10 s an overrun is said at once again",
			{{1s, 100.0, {Kind::Overrun, 100.0, 0, {}}}, {11s, 5.0, {}}, {60s, 50.0, {Kind::Overrun, 50.0, 0, {}}}, {61s, 60.0, {}}, {71s, 70.0, {Kind::Summary, 70.0, 2, 11s}}}},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);

		// One report serves all steps of a case, since its answer depends on the earlier ones.
		Time::Elapsed::OverrunReport report{Threshold};

		for ( const auto & step : testCase.steps )
		{
			SCOPED_TRACE(testing::Message{} << step.milliseconds << " ms at " << step.at.count() << " ns");

			const auto said = report.record(step.milliseconds, step.at);

			EXPECT_EQ(said.kind, step.said.kind);
			EXPECT_DOUBLE_EQ(said.milliseconds, step.said.milliseconds);
			EXPECT_EQ(said.count, step.said.count);
			EXPECT_EQ(said.since, step.said.since);
		}
	}
}

/* The guard over a report, on a flood as a loaded machine showed (29 slow cycles in 14 s, one of 2.6 s): two lines,
 * the first cycle's and, 10 s later, the count and the longest of the twenty that followed it. */
TEST(ElapsedTest, AGuardOverAReportLogsWhatTheReportSays)
{
	const Ovl::Tests::CapturedLog log;
	Time::Elapsed::OverrunReport report{1000.0 / 60.0};

	ManualClock::current = 0ns;

	for ( int cycle = 0; cycle < 29; ++cycle )
	{
		const Guard guard{"logicsTask", report};

		// Cycle 0 ends at 0.4 s and is logged at once. Cycle 20 ends at 10.62021 s, the first end
		// at least 10 s later, so the summary covers cycles 1 to 20 over 10.22 s. The last cycle
		// ends near 13.8 s, too soon for a third line.
		ManualClock::current += cycle == 10 ? 2620210us : 400ms;
	}

	const auto entries = log.entries();
	// Asserted, not merely expected, because the entries are indexed next.
	ASSERT_EQ(entries.size(), 2U);
	EXPECT_EQ(entries[0].message, "logicsTask : 400 ms");
	EXPECT_EQ(entries[1].message, "logicsTask : 20 more over time in the last 10.22 s, the longest 2620.21 ms");
	EXPECT_EQ(entries[1].severity, Severity::Warning);
	EXPECT_EQ(entries[1].tag, "Time::Elapsed::PrintScopeRealTime");
}
