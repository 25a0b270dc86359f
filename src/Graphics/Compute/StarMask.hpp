#pragma once

#include <array>

namespace Ovl::Graphics::Compute
{
	/**
	 * @brief A body to leave out of the environment convolutions: unit direction toward it (cubemap space) and cone
	 * half-angle in radians (≤ 0: no mask).
	 * @note A plain value, passed as is in the push constants of the IBL bakes.
	 */
	struct StarMask
	{
		std::array< float, 3 > direction{0.0F, 0.0F, 0.0F};
		float halfAngle{0.0F};
	};

	static_assert(sizeof(StarMask) == 16, "The star mask is passed as is in the push constants.");
}
