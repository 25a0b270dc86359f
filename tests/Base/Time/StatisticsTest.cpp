/*
 * Start/stop pairs are timed with a manual clock, so the expected durations, averages and rates
 * are exact and no test has to sleep. Each stop turns the elapsed time into whole milliseconds and
 * stores it in a ring whose size is given at construction. Averages divide by the ring size,
 * filled or not. Executions are counted over windows of at least one second, the first of which
 * begins at construction. The clock is static state shared by the tests, so it must be set back
 * before a statistics object is built.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "Base/Time/Statistics.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/ManualClock.hpp"

using namespace Ovl::Base;
using namespace std::chrono_literals;

namespace
{
	using Ovl::Tests::ManualClock;

	class StatisticsTest : public ::testing::Test
	{
		protected:

			// The clock outlives each test, and a leftover time would carry over into the next
			// one.
			void SetUp () override { ManualClock::current = 0ns; }

			/* One start/stop pair lasting the given time. */
			static void
			sample (Time::Statistics::RealTime< ManualClock > & statistics, std::chrono::nanoseconds length)
			{
				statistics.start();
				ManualClock::current += length;
				statistics.stop();
			}
	};
}

TEST_F(StatisticsTest, DurationsAreTruncatedToWholeMilliseconds)
{
	Time::Statistics::RealTime< ManualClock > statistics{4};

	sample(statistics, 600us);
	// A duration of 0.6 ms truncates to 0 but still counts as a sample.
	EXPECT_EQ(statistics.lastDuration(), 0U);
	EXPECT_EQ(statistics.topCount(), 1U);

	sample(statistics, 2999us);
	EXPECT_EQ(statistics.lastDuration(), 2U);
	EXPECT_EQ(statistics.topCount(), 2U);
	// The two unused slots count as zero: (0 + 2 + 0 + 0) / 4 = 0.5.
	EXPECT_DOUBLE_EQ(statistics.averageDuration(), 0.5);
}

TEST_F(StatisticsTest, NegativeDurationIsDroppedAndCounted)
{
	Time::Statistics::RealTime< ManualClock > statistics{4};

	// The clock steps back from 10 ms to 5 ms between start and stop, giving -5 ms. Such a sample
	// goes into the dropped count and not into the ring.
	ManualClock::current = 10ms;
	statistics.start();
	ManualClock::current = 5ms;
	statistics.stop();

	EXPECT_EQ(statistics.droppedSamples(), 1U);
	EXPECT_EQ(statistics.topCount(), 0U);
}

TEST_F(StatisticsTest, RingWrapsAndKeepsTheMostRecentDurations)
{
	Time::Statistics::RealTime< ManualClock > statistics{3};

	for ( const auto length : {1ms, 2ms, 3ms, 10ms} )
	{
		sample(statistics, length);
	}

	// The fourth sample overwrites the oldest slot, so the ring holds 10, 2 and 3 and averages 5.
	// The top count goes on past the ring size.
	EXPECT_EQ(statistics.lastDuration(), 10U);
	EXPECT_EQ(statistics.topCount(), 4U);
	EXPECT_DOUBLE_EQ(statistics.averageDuration(), (10.0 + 2.0 + 3.0) / 3.0);
}

TEST_F(StatisticsTest, ExecutionsPerSecondIncludeTheCallThatClosesTheWindow)
{
	Time::Statistics::RealTime< ManualClock > statistics{4};

	// Two samples reach 0.8 s, less than a full window, so no rate is known yet.
	sample(statistics, 400ms);
	sample(statistics, 400ms);
	EXPECT_EQ(statistics.lastExecutionsPerSecond(), 0U);

	/* The third stop lands 1.2 s after construction: the window closes with 3 executions. */
	sample(statistics, 400ms);
	EXPECT_EQ(statistics.lastExecutionsPerSecond(), 3U);

	// The new window began at 1.2 s and closes at 2.2 s with this one execution. The average is (3
	// + 1 + 0 + 0) / 4 = 1.
	sample(statistics, 1s);
	EXPECT_EQ(statistics.lastExecutionsPerSecond(), 1U);
	EXPECT_DOUBLE_EQ(statistics.averageExecutionsPerSecond(), 1.0);
}

TEST_F(StatisticsTest, ReportMarksAveragesIrrelevantUntilTheRingIsFull)
{
	struct Case
	{
		int samples;
		const char * marker;
	};

	// Ten samples of 3 ms in 30 slots average 30 / 30 = 1 ms, and thirty average 90 / 30 = 3 ms.
	// Even 90 ms does not close a window, so both rates stay at 0.
	for ( const Case testCase : {Case{10, " [IRRELEVANT]"}, Case{30, " "}} )
	{
		// SetUp runs once per test, not per case, so the clock is reset here before the object
		// takes its starting time.
		ManualClock::current = 0ns;

		Time::Statistics::RealTime< ManualClock > statistics{30};

		for ( int index = 0; index < testCase.samples; ++index )
		{
			sample(statistics, 3ms);
		}

		const std::string marker{testCase.marker};
		const std::string expected =
			"Time statistics (Top count: " + std::to_string(testCase.samples) + ", range: 30)\n"
			"Duration : 3 ms\n"
			"Average duration : " + (testCase.samples == 10 ? std::string{"1"} : std::string{"3"}) + " ms" + marker + "\n"
			"Executions per second : 0 times\n"
			"Average executions per second : 0 times" + marker + "\n"
			"Dropped samples : 0\n";

		const Ovl::Tests::CapturedLog log;

		statistics.print();

		EXPECT_EQ(log.count(Severity::Info, "Time::Statistics::Abstract", expected), 1U) << statistics.report();
	}
}

// With a single slot an average would equal the last duration, so the report leaves out the
// averages, the rates and the top count.
TEST_F(StatisticsTest, ShortRingsReportTheAverageOnly)
{
	Time::Statistics::RealTime< ManualClock > statistics{1};

	sample(statistics, 7ms);

	EXPECT_EQ(statistics.report(), "Time statistics\nDuration : 7 ms\nDropped samples : 0\n");
}

// With no slot to write to, the last duration reads as 0 while the top count still rises. The
// report takes the same short form as for one slot.
TEST_F(StatisticsTest, EmptyRingRecordsNothingAndStillCounts)
{
	Time::Statistics::RealTime< ManualClock > statistics{0};

	sample(statistics, 7ms);
	sample(statistics, 2s);

	EXPECT_EQ(statistics.topCount(), 2U);
	EXPECT_EQ(statistics.lastDuration(), 0U);
	EXPECT_EQ(statistics.report(), "Time statistics\nDuration : 0 ms\nDropped samples : 0\n");
}
