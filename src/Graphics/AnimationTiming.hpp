#pragma once

#include <cstdint>
#include <span>

namespace Ovl::Graphics
{
	/**
	 * @brief The frame shown at a time of an animation whose frames have durations (milliseconds): the time modulo the
	 * total (looping) or, without looping, the last frame from the total on; then a walk over the durations where a time
	 * on a boundary belongs to the earlier frame (a frame is left only once the time exceeds it). 0 without frames or
	 * without duration. Allocates nothing; any thread.
	 * @param frames Anything with a `duration` member, in display order.
	 */
	template< typename frame_t >
	[[nodiscard]]
	uint32_t
	frameIndexAtTime (std::span< const frame_t > frames, uint32_t totalDuration, bool looping, uint32_t timeMilliseconds) noexcept
	{
		if ( totalDuration == 0 || frames.empty() )
		{
			return 0;
		}

		if ( timeMilliseconds >= totalDuration && !looping )
		{
			return static_cast< uint32_t >(frames.size() - 1);
		}

		auto remainder = timeMilliseconds % totalDuration;

		for ( size_t index = 0; index < frames.size(); ++index )
		{
			if ( remainder <= frames[index].duration )
			{
				return static_cast< uint32_t >(index);
			}

			remainder -= frames[index].duration;
		}

		return 0;
	}
}
