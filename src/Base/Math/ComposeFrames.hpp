#pragma once

#include "CartesianFrame.hpp"
#include "Matrix.hpp"
#include "Vector.hpp"

namespace Ovl::Base::Math
{
	/**
	 * @brief A parent's frame composed with a frame local to it: the product of the model matrices, the lengths of its
	 * columns as the scale (mirrored scales come out positive).
	 */
	template< typename number_t >
	[[nodiscard]]
	CartesianFrame< number_t >
	composeFrames (const CartesianFrame< number_t > & parent, const CartesianFrame< number_t > & local) noexcept
	{
		using Vector3 = Vector< 3, number_t >;

		const auto matrix = parent.getModelMatrix() * local.getModelMatrix();
		const Vector3 scale{Vector3{matrix.column(0)}.length(), Vector3{matrix.column(1)}.length(), Vector3{matrix.column(2)}.length()};

		return CartesianFrame< number_t >{matrix, scale};
	}
}
