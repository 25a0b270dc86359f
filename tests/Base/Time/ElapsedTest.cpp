#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "Base/Time/Elapsed.hpp"
#include "Support/CapturedLog.hpp"

using namespace Ovl::Base;
using namespace std::chrono_literals;

namespace
{
	/* A steady clock that only moves when the test says so. */
	struct ScopeClock
	{
		using rep = int64_t;
		using period = std::nano;
		using duration = std::chrono::nanoseconds;
		using time_point = std::chrono::time_point< ScopeClock >;

		static constexpr bool is_steady = true;

		static time_point now () noexcept { return time_point{current}; }

		static inline duration current{0};
	};

	using Guard = Time::Elapsed::PrintScopeRealTimeThreshold< 1, ScopeClock >;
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
		const OvlTest::CapturedLog log;

		ScopeClock::current = 0ns;

		{
			const Guard guard{"logicsTask", testCase.threshold};

			ScopeClock::current += testCase.length;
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
