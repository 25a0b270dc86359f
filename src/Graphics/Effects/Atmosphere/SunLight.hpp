#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "Scenes/Component/DirectionalLight.hpp"

namespace Ovl::Graphics::Effects::Atmosphere
{
	/** @brief What the atmosphere effects read of the scene's sun in one render-state slot. */
	struct SunLight
	{
		bool enabled{false};
		/** @brief The unit direction of propagation; zero for a light whose direction is zero or not finite. */
		std::array< float, 3 > direction{};
		/** @brief The chromaticity (red, green, blue). */
		std::array< float, 3 > color{};
		/** @brief Lux. */
		float illuminance{0.0F};

		/** @brief The direction made a unit one; zero for a zero or non-finite direction (which would turn a frame NaN). Pure. */
		[[nodiscard]]
		static std::array< float, 3 >
		unitDirection (const Base::Math::Vector< 3, float > & direction) noexcept
		{
			if ( !std::isfinite(direction[0]) || !std::isfinite(direction[1]) || !std::isfinite(direction[2]) )
			{
				return {};
			}

			const auto unit = direction.normalized();

			return {unit[0], unit[1], unit[2]};
		}

		/** @brief The light's published values in that slot; a null light is a disabled one. Rendering thread. */
		[[nodiscard]]
		static SunLight
		of (const Scenes::Component::DirectionalLight * light, uint32_t slot) noexcept
		{
			SunLight sun;

			if ( light == nullptr )
			{
				return sun;
			}

			const auto color = light->colorForRendering(slot);

			sun.enabled = light->isEnabled();
			sun.direction = unitDirection(light->directionForRendering(slot));
			sun.color = {color[0], color[1], color[2]};
			sun.illuminance = light->intensityForRendering(slot);

			return sun;
		}
	};
}
