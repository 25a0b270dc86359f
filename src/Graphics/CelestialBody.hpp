#pragma once

#include <cstdint>

#include "Base/Math/Vector.hpp"
#include "Base/PixelFactory/Color.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief A sun, moon or star of a background: where it stands, how it lights the scene and whether the background's
	 * image already shows it (the environment lighting then masks it out).
	 * @note A plain value, copied into the background's list.
	 */
	struct CelestialBody
	{
		/** @brief The kinds of body; any other value is taken as unspecified (a sun). */
		static constexpr uint8_t Unspecified{0};
		static constexpr uint8_t Moon{1};
		static constexpr uint8_t Star{2};

		/** @brief The unit vector towards the body in scene space (the zero vector for a degenerate declaration). */
		Base::Math::Vector< 3, float > direction{0.0F, 1.0F, 0.0F};
		/** @brief The light colour; gamma-encoded sRGB when computed from a temperature. */
		Base::PixelFactory::Color< float > color{1.0F, 1.0F, 1.0F, 1.0F};
		/** @brief The illuminance at the observer in lux, never negative. */
		float illuminance{0.0F};
		/** @brief The colour temperature in kelvins, within [1667, 25000] when given. */
		float temperature{6500.0F};
		/** @brief The apparent diameter in degrees, never negative. */
		float angularDiameter{0.53F};
		uint8_t type{Unspecified};
		/** @brief The body is painted into the background's image. */
		bool inTexture{true};
	};
}
