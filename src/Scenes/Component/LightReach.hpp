#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>

#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Vector.hpp"

namespace Ovl::Scenes::Component
{
	using LightPoint = Base::Math::Vector< 3, float >;

	/**
	 * @brief Whether a light at a position with that reach touches the sphere: always for a reach of 0 or less
	 * (unbounded); otherwise only a sphere of radius above 0 whose centre lies within reach + radius.
	 */
	[[nodiscard]]
	inline bool
	reachTouchesPoint (float reach, const LightPoint & position, const Base::Math::Space3D::Sphere< float > & sphere) noexcept
	{
		if ( !(reach > 0.0F) )
		{
			return true;
		}

		return sphere.radius > 0.0F && LightPoint::distance(position, sphere.centre) <= reach + sphere.radius;
	}

	/** @brief The distance from a point to the segment [start, end]; a zero-length segment is its start. */
	[[nodiscard]]
	inline float
	distanceToSegment (const LightPoint & point, const LightPoint & start, const LightPoint & end) noexcept
	{
		const auto segment = end - start;
		const auto squaredLength = segment.squaredLength();

		if ( !(squaredLength > 0.0F) )
		{
			return LightPoint::distance(point, start);
		}

		const auto factor = std::clamp(LightPoint::dotProduct(point - start, segment) / squaredLength, 0.0F, 1.0F);

		return LightPoint::distance(point, start + segment * factor);
	}

	/** @brief The distance from a point to a polyline (to its point when it has one); infinity without points. */
	[[nodiscard]]
	inline float
	distanceToPolyline (const LightPoint & point, std::span< const LightPoint > polyline) noexcept
	{
		if ( polyline.empty() )
		{
			return std::numeric_limits< float >::infinity();
		}

		if ( polyline.size() == 1 )
		{
			return LightPoint::distance(point, polyline.front());
		}

		float nearest = std::numeric_limits< float >::infinity();

		for ( size_t index = 0; index + 1 < polyline.size(); ++index )
		{
			nearest = std::min(nearest, distanceToSegment(point, polyline[index], polyline[index + 1]));
		}

		return nearest;
	}
}
