#pragma once

#include <chrono>

namespace Ovl::Base::Time
{
	/** @brief The steady-clock time taken while the engine library was loaded; uptime is measured from it. */
	extern const std::chrono::steady_clock::time_point ProgramStaringTime;
}
