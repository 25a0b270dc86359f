#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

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

	const Case cases[] = {
		{10ms, 1000.0 / 60.0, nullptr},
		{20500us, 1000.0 / 60.0, "logicsTask : 20.5 ms"},
		{5ms, 5.0, "logicsTask : 5 ms"},
		{4999999ns, 5.0, nullptr},
	};

	for ( const auto & testCase : cases )
	{
		const Ovl::Tests::CapturedLog log;

		ManualClock::current = 0ns;

		{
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
