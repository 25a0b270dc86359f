#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Base/Math/Vector.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief The physical description of one planet's atmosphere: radii, Rayleigh and Mie scattering, an absorbing
	 * layer (ozone on Earth) and the ground albedo, with two presets and the CPU transmittance toward a star or a moon.
	 * Lengths are in km, coefficients per km. A plain value type: any thread on its own copy.
	 * @note Densities at an altitude h ≥ 0 above the ground: Rayleigh exp(−h / rayleighScaleHeight), Mie
	 * exp(−h / mieScaleHeight) (scale heights floored at 0.001 km), the absorbing layer a two-piece linear profile
	 * switching at absorptionLayerWidth, clamped to [0, 1].
	 */
	struct AtmosphereParameters final
	{
		using Vector3 = Base::Math::Vector< 3, float >;

		/** @brief The smallest scale height the densities use, km (a zero one would divide by zero). */
		static constexpr float MinimumScaleHeight{0.001F};
		/** @brief The midpoint steps of the optical-depth march, shared with the GPU transmittance table. */
		static constexpr int TransmittanceSteps{40};
		/** @brief The chords of a disc that discTransmittance() averages. */
		static constexpr int DiscSamples{16};

		float groundRadius{6360.0F};
		float topRadius{6460.0F};
		Vector3 rayleighScattering{0.005802F, 0.013558F, 0.0331F};
		float rayleighScaleHeight{8.0F};
		Vector3 mieScattering{0.003996F, 0.003996F, 0.003996F};
		Vector3 mieAbsorption{0.000444F, 0.000444F, 0.000444F};
		float mieScaleHeight{1.2F};
		Vector3 miePhaseG{0.8F, 0.8F, 0.8F};
		Vector3 absorptionExtinction{0.00065F, 0.001881F, 0.000085F};
		float absorptionLayerWidth{25.0F};
		/** @brief Lower constant, lower linear (per km), upper constant, upper linear (per km). */
		std::array< float, 4 > absorptionDensity{-2.0F / 3.0F, 1.0F / 15.0F, 8.0F / 3.0F, -1.0F / 15.0F};
		Vector3 groundAlbedo{0.3F, 0.3F, 0.3F};
		/** @brief The preset's name; descriptive only. */
		std::string name{"Earth"};

		/** @brief The Earth preset (an ozone tent from 10 to 40 km, peaking at 25 km). */
		[[nodiscard]]
		static AtmosphereParameters earth ();

		/** @brief The Mars preset (dusty, no absorbing layer). */
		[[nodiscard]]
		static AtmosphereParameters mars ();

		/** @brief The preset of that exact (case-sensitive) name, "Earth" or "Mars"; empty for any other name. */
		[[nodiscard]]
		static std::optional< AtmosphereParameters > preset (std::string_view presetName);

		/**
		 * @brief The transmittance per channel, in [0, 1], from an altitude (km above the ground, clamped into the
		 * atmosphere) along a direction of that zenith cosine to the top. (0, 0, 0) for a non-finite argument or a
		 * ray that meets the ground. A 40-step midpoint march in double precision.
		 */
		[[nodiscard]]
		Vector3 transmittanceToTop (float altitude, float zenithCosine) const noexcept;

		/**
		 * @brief The transmittance averaged over the disc of a star or a moon: centre elevation above the horizon and
		 * angular radius (clamped to [0, π/4]) in radians. (0, 0, 0) for a non-finite argument.
		 */
		[[nodiscard]]
		Vector3 discTransmittance (float altitude, float elevation, float angularRadius) const noexcept;

		/** @brief The density of the absorbing layer at an altitude in km (negative altitudes count as 0), in [0, 1]. */
		[[nodiscard]]
		double absorptionDensityAt (double altitude) const noexcept;
	};
}
