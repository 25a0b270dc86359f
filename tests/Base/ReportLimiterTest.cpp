/*
 * Replays lists of event times through a fresh limiter for each case and compares what every
 * admit() call returns.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "Base/ReportLimiter.hpp"

using Ovl::Base::ReportLimiter;

TEST(ReportLimiterTest, OneReportPerIntervalCarriesTheEventsHeldBack)
{
	using std::chrono::milliseconds;

	const struct
	{
		const char * label;
		milliseconds interval;
		/* Times of the events, and what each admit() returns. */
		std::vector< int > times;
		// Zero means the event is held back; otherwise the value counts the events since the last
		// report, this one included. With times 0, 10, 20 and 1000, the last returns 3.
		std::vector< uint64_t > reports;
	} cases[] = {
		{"the first event is reported at once", milliseconds{1000}, {0}, {1}},
		{"a burst costs one report", milliseconds{1000}, {0, 1, 2, 999}, {1, 0, 0, 0}},
		{"the next report counts what was held back", milliseconds{1000}, {0, 10, 20, 1000, 1001, 2500}, {1, 0, 0, 3, 0, 2}},
		{"the interval runs from the last report, not the last event", milliseconds{100}, {0, 90, 180, 190}, {1, 0, 2, 0}},
		{"a zero interval reports every event", milliseconds{0}, {0, 0, 5}, {1, 1, 1}},
	};

	for ( const auto & testCase : cases )
	{
		ReportLimiter limiter{testCase.interval};
		// An hour past the clock's zero, so that no event coincides with a default time point.
		const auto origin = ReportLimiter::Clock::time_point{} + std::chrono::hours{1};
		std::vector< uint64_t > reports;

		for ( const auto time : testCase.times )
		{
			reports.push_back(limiter.admit(origin + milliseconds{time}));
		}

		EXPECT_EQ(reports, testCase.reports) << testCase.label;
	}
}
