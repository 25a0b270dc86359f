#pragma once

#include "Base/StaticVector.hpp"

namespace Ovl::Physics
{
	/**
	 * @brief Up to 16 points (x, y), x ascending: a friction coefficient against a slip.
	 * @note A plain value; its lookups only read it.
	 */
	struct PiecewiseCurve
	{
		struct Point
		{
			float x{0.0F};
			float y{0.0F};
		};

		Base::StaticVector< Point, 16 > points;

		/** @brief The first y at or below the first x, the last y beyond the last x, linear between; 0 when empty. */
		[[nodiscard]]
		float lookup (float x) const noexcept;

		/** @brief The largest y (0 when empty). */
		[[nodiscard]]
		float peak () const noexcept;
	};
}
