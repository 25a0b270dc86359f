#pragma once

#include <span>
#include <string>

#include "Vulkan/GPUProfilerRecords.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief The text of the console's GPU timings: "GPU timings (ms):", then one line per scope in order, indented by two
	 * spaces and two more per nesting level, the name padded to 40 − 2 × min(depth, 20) characters (so that the columns
	 * line up for depths up to 20), then " last ", " avg ", " max " with 3 decimals padded to 8, and " samples "; every
	 * line ends with a line feed. Any thread.
	 */
	[[nodiscard]]
	std::string formatGPUTimings (std::span< const Vulkan::GPUProfiling::Timing > timings);
}
