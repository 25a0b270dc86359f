#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "Base/Math/Vector.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief The point and spot lights one frame draws on an object through the forward passes (a pass each). The
	 * renderer resolves the lights over the geometry buffer on every frame that has more of them than this; an object the
	 * resolve cannot shade gets this many, the nearest to it.
	 */
	constexpr size_t MaxForwardPunctualLights{32};

	/**
	 * @brief The distance from the camera to the edge of a light's reach (to the light itself without a reach, radius
	 * 0 or less), never below 0: the camera inside the reach is at 0. Any thread.
	 */
	[[nodiscard]]
	inline float
	distanceToReach (const Base::Math::Vector< 3, float > & camera, const Base::Math::Vector< 3, float > & position, float radius) noexcept
	{
		const auto distance = Base::Math::Vector< 3, float >::distance(camera, position);

		return std::max(radius > 0.0F ? distance - radius : distance, 0.0F);
	}

	/**
	 * @brief Whether a light competing for a frame's budget goes before another: the nearer first, then the lower
	 * `order`, a stable key of the light (its creation order), so that the choice among lights at the same distance is
	 * the same from frame to frame and run to run.
	 */
	template< typename light_t >
	[[nodiscard]]
	bool
	isNearerLight (const light_t & lhs, const light_t & rhs) noexcept
	{
		return lhs.distance != rhs.distance ? lhs.distance < rhs.distance : lhs.order < rhs.order;
	}

	/**
	 * @brief The lights a frame keeps under a budget of room: with no more lights than room, all of them, untouched;
	 * otherwise the room nearest (`distance`: to the camera, or to the object they light; then `order`, the light's
	 * stable key), brought first and sorted by order, the others after them in no order. One nth-element pass and one sort of the kept ones.
	 * @return The first light left out (the end when all are kept). Any thread.
	 */
	template< typename light_t >
	typename std::vector< light_t >::iterator
	keepNearestLights (std::vector< light_t > & lights, size_t room) noexcept
	{
		if ( lights.size() <= room )
		{
			return lights.end();
		}

		const auto kept = lights.begin() + static_cast< std::ptrdiff_t >(room);

		std::nth_element(lights.begin(), kept, lights.end(), isNearerLight< light_t >);
		std::sort(lights.begin(), kept, [] (const light_t & lhs, const light_t & rhs) noexcept {
			return lhs.order < rhs.order;
		});

		return kept;
	}
}
