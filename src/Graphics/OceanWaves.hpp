#pragma once

#include <cstdint>

namespace Ovl::Graphics
{
	/** @brief The sea state of the FFT wave simulation: three cascades, the wind, gravity and the whitecaps. */
	struct OceanWaveParameters
	{
		/** @brief Side in metres of the patch of cascade 0, 1, 2 (largest first). */
		float cascadeSizes[3]{512.0F, 64.0F, 8.0F};
		/** @brief Wind speed, m/s; the spectrum uses at least 0.1. */
		float windSpeed{10.0F};
		/** @brief Wind direction in radians, measured like atan2(k.y, k.x). */
		float windDirection{0.0F};
		/** @brief Fetch length in metres; the spectrum uses at least 1. */
		float fetch{100000.0F};
		float gravity{9.81F};
		/** @brief Scale of the horizontal displacement and of its derivatives. */
		float choppiness{1.0F};
		uint32_t seed{1};
		/** @brief Jacobian value under which foam is born. */
		float whitecapThreshold{0.78F};
		/** @brief Gain of foam birth per unit of Jacobian below the threshold. */
		float whitecapSharpness{10.0F};
		/** @brief Time constant of the foam's decay, seconds. */
		float whitecapLifetime{2.5F};
		/** @brief A cascade carries foam only if its longest waves are at least this long, metres. */
		float whitecapMinWavelength{2.0F};
	};

	static_assert(sizeof(OceanWaveParameters) == 52);
}
