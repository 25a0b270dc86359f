/*
 * Reads the steady clock once, during this source file's dynamic initialisation.
 */
#include "ProgramStaringTime.hpp"

namespace Ovl::Base::Time
{
	const std::chrono::steady_clock::time_point ProgramStaringTime{std::chrono::steady_clock::now()};
}
