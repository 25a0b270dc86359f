#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

/* Projected line segments of a CPU reference, in pixel coordinates (x to the right, y down from row 0), and the
 * distance of a pixel centre to the nearest one: what a wireframe may touch. */

namespace Ovl::Tests
{
	/** @brief A segment between two points in pixel coordinates. */
	using PixelSegment = std::array< std::array< float, 2 >, 2 >;

	/** @brief The distance from a point to the nearest segment; the largest float when there is none. */
	[[nodiscard]]
	inline float
	distanceToSegments (float x, float y, const std::vector< PixelSegment > & segments)
	{
		float nearest = std::numeric_limits< float >::max();

		for ( const auto & [a, b] : segments )
		{
			const float dx = b[0] - a[0];
			const float dy = b[1] - a[1];
			const float lengthSquared = dx * dx + dy * dy;
			const float t = lengthSquared > 0.0F ? std::clamp(((x - a[0]) * dx + (y - a[1]) * dy) / lengthSquared, 0.0F, 1.0F) : 0.0F;

			nearest = std::min(nearest, std::hypot(x - (a[0] + t * dx), y - (a[1] + t * dy)));
		}

		return nearest;
	}
}
