#include "FrameDiagnostics.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace Ovl::Graphics
{
	bool
	FrameDiagnostics::isSparseProjection (const Base::Math::Matrix< 4, float > & projection) noexcept
	{
		/* P[column][row] is element column × 4 + row of the stored matrix. */
		const auto element = [&projection] (size_t column, size_t row) {
			return projection[column * 4 + row];
		};

		const auto p00 = element(0, 0);
		const auto p11 = element(1, 1);

		if ( std::isnan(p00) || std::isnan(p11) || p00 == 0.0F || p11 == 0.0F )
		{
			return false;
		}

		const auto largest = std::max(std::abs(p00), std::abs(p11));

		if ( !std::isfinite(largest) )
		{
			return false;
		}

		const auto bound = largest * 1e-6F;
		const std::array< float, 6 > offDiagonal{element(0, 1), element(0, 2), element(0, 3), element(1, 0), element(1, 2), element(1, 3)};

		/* A NaN fails the comparison, so it is never sparse. */
		return std::ranges::all_of(offDiagonal, [bound] (float value) {
			return std::abs(value) <= bound;
		});
	}
}
