#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "Base/Math/Vector.hpp"

namespace Ovl::Scenes
{
	/**
	 * @brief The sky a celestial clock hands to the renderer for one render-state slot: the sun, the moons and the
	 * colours they light the scene with. A plain value, copied whole.
	 * @note The default state is not valid: the renderer keeps its own default sky for it (a scene without a clock).
	 */
	struct SkyState
	{
		using Vector3 = Base::Math::Vector< 3, float >;

		/** @brief The eight planets a dynamic sky can show, in this order: a planet index is a position here. */
		static constexpr std::array< std::string_view, 8 > PlanetNames{"Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune", "Pluto"};

		static constexpr uint32_t MaxMoons{4};
		static constexpr uint32_t MaxPlanets{static_cast< uint32_t >(PlanetNames.size())};

		struct Moon
		{
			/** @brief Towards the moon, scene frame, unit length. */
			Vector3 direction{0.0F, 1.0F, 0.0F};
			/** @brief Lux at the observer. */
			float illuminance{0.0F};
			/** @brief Degrees. */
			float angularDiameter{0.52F};
			/** @brief 0 (new) to 1 (full). */
			float illuminatedFraction{0.0F};

			[[nodiscard]] bool operator== (const Moon & other) const noexcept = default;
		};

		/** @brief A planet as the sky shows it (a calendar clock fills all eight, in PlanetNames order). */
		struct Planet
		{
			/** @brief Towards the planet, scene frame, unit length. */
			Vector3 direction{0.0F, 1.0F, 0.0F};
			/** @brief Apparent visual magnitude. */
			float magnitude{0.0F};
			/** @brief Degrees. */
			float angularDiameter{0.0F};
			/** @brief 0 (dark) to 1 (full). */
			float illuminatedFraction{1.0F};
			/** @brief The angle sun-planet-observer, radians. */
			float phaseAngle{0.0F};
			/** @brief The planet's north pole, the direction of its prime meridian and from it towards the sun, scene frame. */
			Vector3 pole{0.0F, 1.0F, 0.0F};
			Vector3 meridian{1.0F, 0.0F, 0.0F};
			Vector3 lightDirection{0.0F, 1.0F, 0.0F};

			[[nodiscard]] bool operator== (const Planet & other) const noexcept = default;
		};

		/** @brief Whether a clock wrote this state; the other members mean nothing otherwise. */
		bool valid{false};
		/** @brief Towards the sun, scene frame, unit length. */
		Vector3 sunDirection{0.0F, 1.0F, 0.0F};
		/** @brief Lux at the observer. */
		float sunIlluminance{0.0F};
		/** @brief The linear colour of the sun's light. */
		Vector3 sunColor{1.0F, 1.0F, 1.0F};
		/** @brief Degrees above the horizon. */
		float sunElevation{0.0F};
		/** @brief Degrees. */
		float sunAngularDiameter{0.53F};
		std::array< Moon, MaxMoons > moons{};
		/** @brief The moons in use, at most MaxMoons. */
		uint32_t moonCount{0};
		std::array< Planet, MaxPlanets > planets{};
		/** @brief The planets in use, 0 or MaxPlanets. */
		uint32_t planetCount{0};
		/** @brief The sidereal angle of the star field, radians. */
		float siderealAngle{0.0F};
		/**
		 * @brief The star field's rotation: the equatorial axes of the date (x to the equinox, z to the celestial pole)
		 * in the scene frame, the columns of the matrix that turns a star's equatorial direction into the scene's.
		 */
		std::array< Vector3, 3 > equatorialAxes{Vector3{1.0F, 0.0F, 0.0F}, Vector3{0.0F, 0.0F, -1.0F}, Vector3{0.0F, 1.0F, 0.0F}};

		[[nodiscard]] bool operator== (const SkyState & other) const noexcept = default;
	};
}
