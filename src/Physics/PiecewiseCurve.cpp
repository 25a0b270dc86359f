/*
 * Reads a curve by scanning its points in order, which relies on their x ascending.
 */
#include "PiecewiseCurve.hpp"

#include <algorithm>

namespace Ovl::Physics
{
	float
	PiecewiseCurve::lookup (float x) const noexcept
	{
		if ( points.empty() )
		{
			return 0.0F;
		}

		if ( x <= points[0].x )
		{
			return points[0].y;
		}

		for ( size_t index = 1; index < points.size(); ++index )
		{
			const auto & previous = points[index - 1];
			const auto & current = points[index];

			if ( x <= current.x )
			{
				const float span = current.x - previous.x;

				// The tests before leave x above previous.x. Between (0, 0) and (4, 1), x = 1
				// gives 0.25.
				return span > 0.0F ? previous.y + (current.y - previous.y) * (x - previous.x) / span : current.y;
			}
		}

		return points[points.size() - 1].y;
	}

	float
	PiecewiseCurve::peak () const noexcept
	{
		float highest = 0.0F;

		for ( size_t index = 0; index < points.size(); ++index )
		{
			// Starting from the first y keeps a wholly negative curve's peak negative.
			highest = index == 0 ? points[index].y : std::max(highest, points[index].y);
		}

		return highest;
	}
}
