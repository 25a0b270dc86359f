#pragma once

#include <cmath>
#include <cstdint>

namespace Ovl::Base::Math
{
	/** @brief How a key-frame sequence blends towards its next key. */
	enum class InterpolationType : uint8_t
	{
		Linear = 0,
		Cosine = 1,
		Cubic = 2
	};

	/**
	 * @brief a + (b − a)·t, with no clamping of t.
	 * @tparam value_t Any type with addition, subtraction and multiplication by a scalar (scalars, vectors, matrices, quaternions).
	 */
	template< typename value_t, typename scalar_t >
	[[nodiscard]]
	constexpr value_t
	linearInterpolation (value_t a, value_t b, scalar_t t) noexcept
	{
		return a + (b - a) * t;
	}

	/** @brief a + (b − a)·w with the easing weight w = (1 − cos(t·π)) / 2: w(0) = 0, w(0.5) = 0.5, w(1) = 1. */
	template< typename value_t, typename scalar_t >
	[[nodiscard]]
	value_t
	cosineInterpolation (value_t a, value_t b, scalar_t t) noexcept
	{
		constexpr auto Pi = static_cast< scalar_t >(3.1415927F);
		const auto weight = (scalar_t(1) - std::cos(t * Pi)) * scalar_t(0.5);

		return a + (b - a) * weight;
	}

	/**
	 * @brief The cubic Hermite point between two keys, with tangents scaled by the key interval.
	 * @param p0 The value at the first key.
	 * @param m0 The outgoing tangent of the first key.
	 * @param p1 The value at the second key.
	 * @param m1 The incoming tangent of the second key.
	 * @param duration The time between the keys.
	 * @param t The normalized time in [0, 1].
	 * @note A quaternion result is not normalized: callers normalize it.
	 */
	template< typename value_t, typename scalar_t >
	[[nodiscard]]
	constexpr value_t
	cubicSplineInterpolation (const value_t & p0, const value_t & m0, const value_t & p1, const value_t & m1, scalar_t duration, scalar_t t) noexcept
	{
		const auto t2 = t * t;
		const auto t3 = t2 * t;

		const auto h00 = scalar_t(2) * t3 - scalar_t(3) * t2 + scalar_t(1);
		const auto h10 = t3 - scalar_t(2) * t2 + t;
		const auto h01 = scalar_t(-2) * t3 + scalar_t(3) * t2;
		const auto h11 = t3 - t2;

		return p0 * h00 + m0 * (h10 * duration) + p1 * h01 + m1 * (h11 * duration);
	}
}
