#pragma once

#include <array>
#include <limits>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/Math/Space3D/Shapes.hpp"

namespace Ovl::Base::Math
{
	/**
	 * @brief A local box placed by a frame: its eight world corners and its six world face normals.
	 * @note Corner k takes the maximum x when k < 4, the maximum y when bit 1 of k is clear and the
	 * maximum z when bit 0 is clear. Normals are in the order +X, −X, +Y, −Y, +Z, −Z.
	 */
	template< typename T >
	struct OrientedCuboid
	{
		std::array< Vector< 3, T >, 8 > corners{};
		std::array< Vector< 3, T >, 6 > faceNormals{};

		/**
		 * @brief Places the box with the frame's model matrix (scale included).
		 * @return bool False, leaving the record untouched, when the box is invalid.
		 */
		bool
		set (const Space3D::AACuboid< T > & box, const CartesianFrame< T > & frame) noexcept
		{
			if ( !box.isValid() )
			{
				return false;
			}

			const auto model = frame.getModelMatrix();
			const auto & high = box.maximum;
			const auto & low = box.minimum;

			for ( int index = 0; index < 8; ++index )
			{
				const T x = (index & 4) == 0 ? high[0] : low[0];
				const T y = (index & 2) == 0 ? high[1] : low[1];
				const T z = (index & 1) == 0 ? high[2] : low[2];

				corners[index] = {model[0] * x + model[4] * y + model[8] * z + model[12],
					model[1] * x + model[5] * y + model[9] * z + model[13],
					model[2] * x + model[6] * y + model[10] * z + model[14]};
			}

			constexpr int Faces[6][3]{{0, 2, 3}, {4, 5, 7}, {0, 1, 5}, {2, 6, 7}, {0, 4, 6}, {5, 1, 3}};

			for ( int face = 0; face < 6; ++face )
			{
				faceNormals[face] = Vector< 3, T >::normal(corners[Faces[face][0]], corners[Faces[face][1]], corners[Faces[face][2]]);
			}

			return true;
		}

		/** @brief The world axis-aligned box of the corners; a NaN corner value changes nothing. */
		[[nodiscard]]
		Space3D::AACuboid< T >
		getAxisAlignedBox () const noexcept
		{
			constexpr T Largest = std::numeric_limits< T >::max();

			Space3D::AACuboid< T > result;
			result.maximum = {-Largest, -Largest, -Largest};
			result.minimum = {Largest, Largest, Largest};

			for ( const auto & corner : corners )
			{
				for ( int axis = 0; axis < 3; ++axis )
				{
					if ( corner[axis] > result.maximum[axis] )
					{
						result.maximum[axis] = corner[axis];
					}

					if ( corner[axis] < result.minimum[axis] )
					{
						result.minimum[axis] = corner[axis];
					}
				}
			}

			return result;
		}
	};
}
