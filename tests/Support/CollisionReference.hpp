#pragma once

/* Test helpers of the collision suites: shape factories, random oriented boxes and
 * manifold summaries. */

#include <array>
#include <cmath>

#include <gtest/gtest.h>

#include "Base/Math/Space3D/ContactManifold.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Support/MathReference.hpp"

namespace Ovl::Tests
{
	using CollisionVector = Base::Math::Vector< 3, float >;

	/** An axis-aligned oriented box. */
	inline
	Base::Math::Space3D::OrientedBox< float >
	makeBox (const CollisionVector & centre, const CollisionVector & halfExtents)
	{
		Base::Math::Space3D::OrientedBox< float > box;
		box.centre = centre;
		box.halfExtents = halfExtents;

		return box;
	}

	/** A box turned by an angle about a unit axis (right-hand rule). */
	inline
	Base::Math::Space3D::OrientedBox< float >
	makeTurnedBox (const CollisionVector & centre, const CollisionVector & halfExtents, const CollisionVector & axis, float angle)
	{
		auto box = makeBox(centre, halfExtents);
		const float c = std::cos(angle);
		const float s = std::sin(angle);

		for ( auto & boxAxis : box.axes )
		{
			/* Rodrigues' rotation. */
			const CollisionVector v = boxAxis;
			boxAxis = v * c + CollisionVector::crossProduct(axis, v) * s + axis * (CollisionVector::dotProduct(axis, v) * (1.0F - c));
		}

		return box;
	}

	/** A box of random size and orientation around a centre. */
	inline
	Base::Math::Space3D::OrientedBox< float >
	randomBox (RandomMath & random, const CollisionVector & centre, float minimumHalf = 0.2F, float maximumHalf = 1.5F)
	{
		const CollisionVector halfExtents{random.scalar(minimumHalf, maximumHalf), random.scalar(minimumHalf, maximumHalf), random.scalar(minimumHalf, maximumHalf)};

		return makeTurnedBox(centre, halfExtents, random.direction(), random.scalar(0.0F, 6.2831853F));
	}

	/** The deepest point of a manifold (0 when empty). */
	inline
	float
	deepest (const Base::Math::Space3D::ContactManifold< float > & manifold)
	{
		float depth = 0.0F;

		for ( const auto & point : manifold.points )
		{
			depth = std::max(depth, point.depth);
		}

		return depth;
	}

	/** A manifold left by a false result: no point and a zero normal. */
	inline
	::testing::AssertionResult
	isEmptyManifold (const Base::Math::Space3D::ContactManifold< float > & manifold)
	{
		if ( !manifold.points.empty() || manifold.normal != CollisionVector{} )
		{
			return ::testing::AssertionFailure() << manifold.points.size() << " points, normal " << manifold.normal;
		}

		return ::testing::AssertionSuccess();
	}
}
