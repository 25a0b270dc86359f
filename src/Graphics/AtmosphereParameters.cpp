/*
 * Provides the planet presets and computes on the CPU how much light crosses the atmosphere.
 * transmittanceToTop marches one ray, summing extinction from the two exponential densities and
 * absorptionDensityAt, and returns the exponential of the negated sum. discTransmittance averages
 * that result over chords of a disc. The methods keep no state beyond the parameters they read.
 */
#include "AtmosphereParameters.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Ovl::Graphics
{
	namespace
	{
		using Vector3 = AtmosphereParameters::Vector3;

		// Three double sums, one per channel. transmittanceToTop collects optical depth in it,
		// discTransmittance weighted transmittances.
		struct OpticalDepth
		{
			double r{0.0};
			double g{0.0};
			double b{0.0};
		};

		double
		scaleHeight (float height) noexcept
		{
			// The same floor as in the packed uniform block, so CPU and GPU densities agree for
			// tiny heights.
			return std::max(static_cast< double >(AtmosphereParameters::MinimumScaleHeight), static_cast< double >(height));
		}
	}

	AtmosphereParameters
	AtmosphereParameters::earth ()
	{
		// Earth is the set of member defaults, so a changed default changes this preset.
		return {};
	}

	AtmosphereParameters
	AtmosphereParameters::mars ()
	{
		// Starts from the Earth defaults. The layer width and density terms stay Earth's, but have
		// no effect because the absorption extinction is set to zero.
		AtmosphereParameters parameters;
		parameters.groundRadius = 3389.5F;
		parameters.topRadius = 3469.5F;
		parameters.rayleighScattering = {0.000087F, 0.000203F, 0.000497F};
		parameters.rayleighScaleHeight = 11.1F;
		parameters.mieScattering = {0.038F, 0.030F, 0.019F};
		parameters.mieAbsorption = {0.0015F, 0.007F, 0.017F};
		parameters.mieScaleHeight = 11.1F;
		parameters.miePhaseG = {0.5F, 0.66F, 0.88F};
		parameters.absorptionExtinction = {0.0F, 0.0F, 0.0F};
		parameters.groundAlbedo = {0.25F, 0.15F, 0.08F};
		parameters.name = "Mars";

		return parameters;
	}

	std::optional< AtmosphereParameters >
	AtmosphereParameters::preset (std::string_view presetName)
	{
		if ( presetName == "Earth" )
		{
			return earth();
		}

		if ( presetName == "Mars" )
		{
			return mars();
		}

		return std::nullopt;
	}

	double
	AtmosphereParameters::absorptionDensityAt (double altitude) const noexcept
	{
		const auto h = std::max(0.0, altitude);
		// With the Earth terms, 20 km gives 20 / 15 - 2 / 3 = 0.667 and 30 km gives 8 / 3 - 30 /
		// 15 = 0.667. Below 10 km and above 40 km the lines go negative, and the clamp turns that
		// into 0.
		const auto density = h < static_cast< double >(absorptionLayerWidth) ?
			static_cast< double >(absorptionDensity[1]) * h + static_cast< double >(absorptionDensity[0]) :
			static_cast< double >(absorptionDensity[3]) * h + static_cast< double >(absorptionDensity[2]);

		return std::clamp(density, 0.0, 1.0);
	}

	Vector3
	AtmosphereParameters::transmittanceToTop (float altitude, float zenithCosine) const noexcept
	{
		if ( !std::isfinite(altitude) || !std::isfinite(zenithCosine) )
		{
			return {0.0F, 0.0F, 0.0F};
		}

		const auto ground = static_cast< double >(groundRadius);
		// Keeps the top at or above the ground, so that the clamp on the next line has a valid
		// range.
		const auto top = std::max(ground, static_cast< double >(topRadius));
		const auto r = ground + std::clamp(static_cast< double >(altitude), 0.0, top - ground);
		const auto mu = std::clamp(static_cast< double >(zenithCosine), -1.0, 1.0);

		// (1 - mu²)r² is the squared distance at which the ray's line passes the planet's centre.
		// The ray meets the ground when that is below ground² and the ray points downward; an
		// upward ray has its closest point behind it.
		if ( mu < 0.0 && ground * ground > (1.0 - mu * mu) * r * r )
		{
			return {0.0F, 0.0F, 0.0F};
		}

		// Far root of the ray against the top sphere. From the ground straight up on Earth it is
		// 6460 - 6360 = 100 km, so a step is 2.5 km and the first sample lies at 1.25 km.
		const auto distance = std::sqrt(std::max(0.0, r * r * (mu * mu - 1.0) + top * top)) - r * mu;
		const auto step = distance / TransmittanceSteps;
		const auto sinZenith = std::sqrt(std::max(0.0, 1.0 - mu * mu));
		const auto rayleighHeight = scaleHeight(rayleighScaleHeight);
		const auto mieHeight = scaleHeight(mieScaleHeight);

		OpticalDepth depth;

		for ( int index = 0; index < TransmittanceSteps; ++index )
		{
			const auto t = (index + 0.5) * step;
			const auto across = t * sinZenith;
			const auto along = t * mu + r;
			// The sample's distance from the centre less the ground radius; the max absorbs
			// rounding just below the surface on grazing rays.
			const auto h = std::max(0.0, std::sqrt(across * across + along * along) - ground);
			const auto rayleigh = std::exp(-h / rayleighHeight);
			const auto mie = std::exp(-h / mieHeight);
			const auto absorption = this->absorptionDensityAt(h);

			const auto channel = [&] (size_t c) {
				return (absorption * static_cast< double >(absorptionExtinction[c]) +
					mie * (static_cast< double >(mieScattering[c]) + static_cast< double >(mieAbsorption[c])) +
					rayleigh * static_cast< double >(rayleighScattering[c])) * step;
			};

			depth.r += channel(0);
			depth.g += channel(1);
			depth.b += channel(2);
		}

		return {static_cast< float >(std::exp(-depth.r)), static_cast< float >(std::exp(-depth.g)), static_cast< float >(std::exp(-depth.b))};
	}

	Vector3
	AtmosphereParameters::discTransmittance (float altitude, float elevation, float angularRadius) const noexcept
	{
		if ( !std::isfinite(altitude) || !std::isfinite(elevation) || !std::isfinite(angularRadius) )
		{
			return {0.0F, 0.0F, 0.0F};
		}

		const auto radius = std::clamp(static_cast< double >(angularRadius), 0.0, std::numbers::pi / 4.0);

		OpticalDepth sum;
		double weights{0.0};

		for ( int k = 0; k < DiscSamples; ++k )
		{
			// s is the chord's offset from the centre in disc radii, from -0.9375 to 0.9375. It
			// never reaches ±1, so the weights stay positive and the final division is defined.
			const auto s = static_cast< double >(2 * k + 1) / DiscSamples - 1.0;
			const auto weight = std::sqrt(std::max(0.0, 1.0 - s * s));
			// The sine of the elevation is the zenith cosine. Chords whose ray meets the ground
			// add zero but still count in weights, so a setting disc dims gradually.
			const auto transmittance = this->transmittanceToTop(altitude, static_cast< float >(std::sin(static_cast< double >(elevation) + s * radius)));

			sum.r += weight * static_cast< double >(transmittance[0]);
			sum.g += weight * static_cast< double >(transmittance[1]);
			sum.b += weight * static_cast< double >(transmittance[2]);
			weights += weight;
		}

		return {static_cast< float >(sum.r / weights), static_cast< float >(sum.g / weights), static_cast< float >(sum.b / weights)};
	}
}
