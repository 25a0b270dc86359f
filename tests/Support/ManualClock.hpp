#pragma once

#include <chrono>
#include <cstdint>

namespace Ovl::Tests
{
	/** @brief A steady clock that only moves when a test sets or advances ManualClock::current. One thread. */
	struct ManualClock
	{
		using rep = int64_t;
		using period = std::nano;
		using duration = std::chrono::nanoseconds;
		using time_point = std::chrono::time_point< ManualClock >;

		static constexpr bool is_steady = true;

		static time_point now () noexcept { return time_point{current}; }

		static inline duration current{0};
	};
}
