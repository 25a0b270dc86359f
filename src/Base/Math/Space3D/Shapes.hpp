#pragma once

#include <array>
#include <cmath>
#include <limits>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/Math/Space3D/VectorHelpers.hpp"

/**
 * @brief The plain geometry records of 3D collision and bounding volumes.
 * @note Value types without virtual members, copied freely; every operation is a pure
 * function callable from any thread. Invalid input gives false or leaves a record unchanged.
 */
namespace Ovl::Base::Math::Space3D
{
	/** @brief Axis-aligned box. The maximum corner is stored before the minimum corner. */
	template< typename T >
	struct AACuboid
	{
		Vector< 3, T > maximum{T{0}, T{0}, T{0}};
		Vector< 3, T > minimum{T{0}, T{0}, T{0}};

		/**
		 * @brief The empty box: each maximum coordinate is minus the largest finite value and each minimum plus it, so
		 * that the first merge() takes the merged box as it is.
		 */
		[[nodiscard]]
		static constexpr
		AACuboid
		empty () noexcept
		{
			constexpr T Largest = std::numeric_limits< T >::max();

			return {{-Largest, -Largest, -Largest}, {Largest, Largest, Largest}};
		}

		/**
		 * @brief True when the maximum is strictly above the minimum on each axis, every value is
		 * finite and each half size is at most half the largest finite value.
		 */
		[[nodiscard]]
		bool
		isValid () const noexcept
		{
			constexpr T HalfLargest = static_cast< T >(1.7014117e38);

			for ( int axis = 0; axis < 3; ++axis )
			{
				const T high = maximum[axis];
				const T low = minimum[axis];

				if ( !std::isfinite(high) || !std::isfinite(low) || !(high > low) )
				{
					return false;
				}

				const T halfSize = high * T(0.5) - low * T(0.5);

				if ( !(halfSize <= HalfLargest) )
				{
					return false;
				}
			}

			return true;
		}

		/**
		 * @brief Grows this box to enclose the other one.
		 * @note The box itself or an invalid box changes nothing; an invalid box becomes a copy of the other.
		 */
		void
		merge (const AACuboid & other) noexcept
		{
			if ( &other == this || !other.isValid() )
			{
				return;
			}

			if ( !this->isValid() )
			{
				*this = other;

				return;
			}

			for ( int axis = 0; axis < 3; ++axis )
			{
				maximum[axis] = std::max(maximum[axis], other.maximum[axis]);
				minimum[axis] = std::min(minimum[axis], other.minimum[axis]);
			}
		}
	};

	/** @brief Oriented box for collision: centre, three world axes (unit, orthogonal) and half sizes. */
	template< typename T >
	struct OrientedBox
	{
		Vector< 3, T > centre{T{0}, T{0}, T{0}};
		std::array< Vector< 3, T >, 3 > axes{{{T{1}, T{0}, T{0}}, {T{0}, T{1}, T{0}}, {T{0}, T{0}, T{1}}}};
		Vector< 3, T > halfExtents{T{0}, T{0}, T{0}};

		/**
		 * @brief The world box of a box given in the local coordinates of a frame (scale applied).
		 * @note The input box is not validated; the frame's axes are used as stored, the computed X axis is normalized.
		 */
		[[nodiscard]]
		static
		OrientedBox
		fromCuboid (const AACuboid< T > & box, const CartesianFrame< T > & frame) noexcept
		{
			const auto & position = frame.position();
			const auto & upward = frame.upwardVector();
			const auto & backward = frame.backwardVector();
			const auto & scale = frame.scalingFactor();

			auto right = Detail::cross(upward, backward);
			right.normalize();

			OrientedBox result;
			result.axes = {right, upward, backward};

			const Vector< 3, T > middle = (box.maximum + box.minimum) * T(0.5);

			result.centre = position + right * (middle[0] * scale[0]) + upward * (middle[1] * scale[1]) + backward * (middle[2] * scale[2]);

			for ( int axis = 0; axis < 3; ++axis )
			{
				result.halfExtents[axis] = std::abs((box.maximum[axis] - box.minimum[axis]) * scale[axis]) * T(0.5);
			}

			return result;
		}

		/** @brief True when the centre and half extents are finite, the extents not negative and each axis of length 1 within 0.001. */
		[[nodiscard]]
		bool
		isValid () const noexcept
		{
			for ( int index = 0; index < 3; ++index )
			{
				if ( !std::isfinite(centre[index]) || !std::isfinite(halfExtents[index]) || halfExtents[index] < T{0} )
				{
					return false;
				}

				const auto & axis = axes[index];

				if ( !std::isfinite(axis[0]) || !std::isfinite(axis[1]) || !std::isfinite(axis[2]) )
				{
					return false;
				}

				if ( !(std::abs(Detail::length(axis) - T{1}) <= T(0.001)) )
				{
					return false;
				}
			}

			return true;
		}
	};

	/** @brief Sphere: centre and radius. */
	template< typename T >
	struct Sphere
	{
		Vector< 3, T > centre{T{0}, T{0}, T{0}};
		T radius{0};
	};

	/** @brief The points within the radius of the segment from start to end. */
	template< typename T >
	struct Capsule
	{
		Vector< 3, T > start{T{0}, T{0}, T{0}};
		Vector< 3, T > end{T{0}, T{0}, T{0}};
		T radius{0};
	};

	/** @brief Straight segment from start to end. */
	template< typename T >
	struct Segment
	{
		Vector< 3, T > start{T{0}, T{0}, T{0}};
		Vector< 3, T > end{T{0}, T{0}, T{0}};
	};

	/** @brief Triangle A, B, C; the face normal runs along (B − A) × (C − A). */
	template< typename T >
	struct Triangle
	{
		std::array< Vector< 3, T >, 3 > vertices{};
	};
}
