#pragma once

#include <cmath>
#include <limits>

#include "Base/Math/Space3D/Shapes.hpp"

/**
 * @brief Overlap tests of the scene octree, the render-list walks and the editor's picking.
 * @note Pure functions, callable from any thread. Invalid boxes never collide.
 */
namespace Ovl::Base::Math::Space3D
{
	/** @brief True when two valid boxes overlap or touch on all three axes. */
	template< typename T >
	[[nodiscard]]
	bool
	isColliding (const AACuboid< T > & boxA, const AACuboid< T > & boxB) noexcept
	{
		if ( !boxA.isValid() || !boxB.isValid() )
		{
			return false;
		}

		for ( int axis = 0; axis < 3; ++axis )
		{
			if ( !(boxA.maximum[axis] >= boxB.minimum[axis] && boxA.minimum[axis] <= boxB.maximum[axis]) )
			{
				return false;
			}
		}

		return true;
	}

	/** @brief True when the point lies in the valid box (faces included). */
	template< typename T >
	[[nodiscard]]
	bool
	isColliding (const Vector< 3, T > & point, const AACuboid< T > & box) noexcept
	{
		if ( !box.isValid() )
		{
			return false;
		}

		for ( int axis = 0; axis < 3; ++axis )
		{
			if ( !(box.minimum[axis] <= point[axis] && point[axis] <= box.maximum[axis]) )
			{
				return false;
			}
		}

		return true;
	}

	/** @brief True when a sphere of strictly positive radius reaches the valid box (touching counts). */
	template< typename T >
	[[nodiscard]]
	bool
	isColliding (const Sphere< T > & sphere, const AACuboid< T > & box) noexcept
	{
		if ( !(sphere.radius > T{0}) || !box.isValid() )
		{
			return false;
		}

		T distanceSquared = 0;

		for ( int axis = 0; axis < 3; ++axis )
		{
			const T nearest = Detail::clampValue(sphere.centre[axis], box.minimum[axis], box.maximum[axis]);
			const T delta = sphere.centre[axis] - nearest;

			distanceSquared += delta * delta;
		}

		return sphere.radius * sphere.radius >= distanceSquared;
	}

	/**
	 * @brief Slab test of a segment against a box.
	 * @param intersection Receives the point where the segment enters the box (its start when inside); (0, 0, 0) on failure.
	 * @return bool False for a point-like segment, an invalid box or a miss.
	 */
	template< typename T >
	bool
	isIntersecting (const Segment< T > & segment, const AACuboid< T > & box, Vector< 3, T > & intersection) noexcept
	{
		constexpr T Epsilon = std::numeric_limits< float >::epsilon();

		intersection = Detail::zero< T >();

		const Vector< 3, T > direction = segment.end - segment.start;

		if ( std::abs(direction[0]) <= Epsilon && std::abs(direction[1]) <= Epsilon && std::abs(direction[2]) <= Epsilon )
		{
			return false;
		}

		if ( !box.isValid() )
		{
			return false;
		}

		T tMin = 0;
		T tMax = 1;

		for ( int axis = 0; axis < 3; ++axis )
		{
			const T start = segment.start[axis];

			if ( std::abs(direction[axis]) < Epsilon )
			{
				if ( start < box.minimum[axis] || start > box.maximum[axis] )
				{
					return false;
				}

				continue;
			}

			T t1 = (box.minimum[axis] - start) / direction[axis];
			T t2 = (box.maximum[axis] - start) / direction[axis];

			if ( t1 > t2 )
			{
				std::swap(t1, t2);
			}

			tMin = std::max(tMin, t1);
			tMax = std::min(tMax, t2);

			if ( tMin > tMax )
			{
				return false;
			}
		}

		intersection = segment.start + direction * tMin;

		return true;
	}
}
