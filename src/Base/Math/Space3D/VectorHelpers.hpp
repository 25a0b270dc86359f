#pragma once

#include <algorithm>
#include <cmath>

#include "Base/Math/Vector.hpp"

/**
 * @brief Small component-wise helpers shared by the collision routines of Space3D.
 * @note Header only, no allocation, callable from any thread.
 */
namespace Ovl::Base::Math::Space3D::Detail
{
	template< typename T >
	using Vec3 = Vector< 3, T >;

	template< typename T >
	[[nodiscard]]
	inline
	T
	dot (const Vec3< T > & a, const Vec3< T > & b) noexcept
	{
		return Vec3< T >::dotProduct(a, b);
	}

	template< typename T >
	[[nodiscard]]
	inline
	Vec3< T >
	cross (const Vec3< T > & a, const Vec3< T > & b) noexcept
	{
		return Vec3< T >::crossProduct(a, b);
	}

	template< typename T >
	[[nodiscard]]
	inline
	T
	lengthSquared (const Vec3< T > & a) noexcept
	{
		return a.squaredLength();
	}

	template< typename T >
	[[nodiscard]]
	inline
	T
	length (const Vec3< T > & a) noexcept
	{
		return a.length();
	}

	/** @brief min then max, so a value below the low end gives the low end (also for a NaN bound). */
	template< typename T >
	[[nodiscard]]
	inline
	T
	clampValue (T value, T low, T high) noexcept
	{
		return std::max(std::min(value, high), low);
	}

	/** @brief The zero vector, written out so it never depends on a default constructor. */
	template< typename T >
	[[nodiscard]]
	inline
	Vec3< T >
	zero () noexcept
	{
		return {T{0}, T{0}, T{0}};
	}

	/** @brief Point of a box given its local coordinates. */
	template< typename T >
	[[nodiscard]]
	inline
	Vec3< T >
	boxPoint (const Vec3< T > & centre, const Vec3< T > * axes, T l0, T l1, T l2) noexcept
	{
		return {centre[0] + axes[0][0] * l0 + axes[1][0] * l1 + axes[2][0] * l2,
			centre[1] + axes[0][1] * l0 + axes[1][1] * l1 + axes[2][1] * l2,
			centre[2] + axes[0][2] * l0 + axes[1][2] * l1 + axes[2][2] * l2};
	}
}
