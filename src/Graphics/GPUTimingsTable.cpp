/*
 * Renders GPU profiling records as a fixed-width text table, one line per record in the order
 * given.
 */
#include "GPUTimingsTable.hpp"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace Ovl::Graphics
{
	std::string
	formatGPUTimings (std::span< const Vulkan::GPUProfiling::Timing > timings)
	{
		std::ostringstream text;
		text << "GPU timings (ms):\n";

		for ( const auto & timing : timings )
		{
			const auto depth = static_cast< size_t >(timing.depth);
			// At depth 3 the indent is 6 and the name width 34, so they still add up to 40. The
			// cap at 20 keeps the subtraction from wrapping below zero.
			text << "  " << std::string(2 * depth, ' ') << std::left << std::setw(static_cast< int >(40 - 2 * std::min< size_t >(depth, 20))) << timing.name;
			text << std::fixed << std::setprecision(3);
			text << " last " << std::setw(8) << timing.lastMilliseconds;
			text << " avg " << std::setw(8) << timing.averageMilliseconds;
			text << " max " << std::setw(8) << timing.maximumMilliseconds;
			text << " samples " << timing.count << '\n';
		}

		return text.str();
	}
}
