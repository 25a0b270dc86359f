#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "Vector.hpp"

namespace Ovl::Base::Math
{
	/**
	 * @brief The orthonormal camera frame of one imposter cell: the camera sits on the side of
	 * back and looks along −back.
	 */
	template< typename number_t = float >
	requires std::is_floating_point_v< number_t >
	struct ImposterCellFrame final
	{
		/** up × back. */
		Vector< 3, number_t > right{};
		Vector< 3, number_t > up{};
		/** The normalized direction the frame was made from. */
		Vector< 3, number_t > back{};
	};

	/**
	 * @brief The unit view direction of cell (x, y) of a gridSize × gridSize hemi-octahedral grid
	 * over the upper hemisphere.
	 * @note Coordinates past the last cell are clamped to it. A grid smaller than 2 gives (0, 1, 0).
	 * The shaders invert it with h = max(d.y, 0), n = |d.x| + h + |d.z| and the cell
	 * ((d.x + d.z) / n, (d.z − d.x) / n) · 0.5 + 0.5, times gridSize − 1.
	 */
	template< typename number_t = float >
	[[nodiscard]]
	Vector< 3, number_t >
	hemiOctahedralCellDirection (uint32_t x, uint32_t y, uint32_t gridSize) noexcept
	{
		if ( gridSize < 2 )
		{
			return {0, 1, 0};
		}

		const auto last = gridSize - 1;
		const auto u = number_t(2) * static_cast< number_t >(std::min(x, last)) / static_cast< number_t >(last) - number_t(1);
		const auto v = number_t(2) * static_cast< number_t >(std::min(y, last)) / static_cast< number_t >(last) - number_t(1);

		const auto rx = (u - v) * number_t(0.5);
		const auto rz = (u + v) * number_t(0.5);
		const auto ry = std::max(number_t(0), number_t(1) - std::abs(rx) - std::abs(rz));

		return Vector< 3, number_t >{rx, ry, rz}.normalized();
	}

	/**
	 * @brief The camera frame looking along −direction.
	 * @note Up is the vertical made perpendicular to back, or −Z when |back.y| ≥ 0.9999 (whatever
	 * the sign). A zero direction gives back and right zero and up (0, 1, 0).
	 */
	template< typename number_t >
	[[nodiscard]]
	ImposterCellFrame< number_t >
	imposterCellFrame (const Vector< 3, number_t > & direction) noexcept
	{
		using Vector3 = Vector< 3, number_t >;

		ImposterCellFrame< number_t > frame;
		frame.back = direction.normalized();

		const Vector3 reference = std::abs(frame.back[1]) >= number_t(0.9999) ? Vector3{0, 0, -1} : Vector3{0, 1, 0};
		frame.up = (reference - frame.back * Vector3::dotProduct(reference, frame.back)).normalized();
		frame.right = Vector3::crossProduct(frame.up, frame.back);

		return frame;
	}
}
