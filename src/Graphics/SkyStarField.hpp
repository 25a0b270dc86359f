#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "Base/Math/Vector.hpp"

namespace Ovl::Graphics
{
	class StarCatalogueResource;

	/**
	 * @brief The star field a frame's sky shows: the catalogue (null when the sky draws none), the equatorial frame's
	 * axes in world space and up to eight planets drawn as points. A plain record but for the catalogue pointer, which
	 * a move takes (the source is left without a catalogue) while the values are copied.
	 * @note Written and read on the rendering thread.
	 */
	struct SkyStarField
	{
		using Vector3 = Base::Math::Vector< 3, float >;

		static constexpr uint32_t MaxPlanets{8};

		struct Planet
		{
			Vector3 direction{0.0F, 1.0F, 0.0F};
			/** @brief Lux, per channel. */
			Vector3 illuminance{0.0F, 0.0F, 0.0F};
			/** @brief Radians. */
			float angularRadius{0.0F};
		};

		SkyStarField () noexcept = default;
		SkyStarField (const SkyStarField & copy) = default;
		SkyStarField & operator= (const SkyStarField & copy) = default;
		~SkyStarField () = default;

		SkyStarField (SkyStarField && other) noexcept
			: catalogue{std::move(other.catalogue)}, equatorialAxes{other.equatorialAxes}, planets{other.planets}, planetCount{other.planetCount}
		{

		}

		SkyStarField &
		operator= (SkyStarField && other) noexcept
		{
			catalogue = std::move(other.catalogue);
			other.catalogue.reset();
			equatorialAxes = other.equatorialAxes;
			planets = other.planets;
			planetCount = other.planetCount;

			return *this;
		}

		std::shared_ptr< const StarCatalogueResource > catalogue;
		/** @brief The equatorial X (equinox), Y and Z (celestial pole) axes in world space. */
		std::array< Vector3, 3 > equatorialAxes{Vector3{1.0F, 0.0F, 0.0F}, Vector3{0.0F, 0.0F, -1.0F}, Vector3{0.0F, 1.0F, 0.0F}};
		std::array< Planet, MaxPlanets > planets{};
		/** @brief At most MaxPlanets. */
		uint32_t planetCount{0};
	};
}
