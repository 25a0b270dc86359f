/*
 * Turns a colour temperature into a display colour and lens settings into an exposure factor. The
 * lens path runs from floored inputs through exposureValue100 to exposureFromEV100, with the
 * compensation taken off in between; no function keeps state.
 */
#include "Photometry.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace Ovl::Graphics::Photometry
{
	Base::PixelFactory::Color< float >
	colorFromTemperature (float temperature) noexcept
	{
		// NaN is replaced before the clamp, because std::clamp compares and would hand a NaN
		// straight back. The clamp also bounds u to 0.04 through about 0.6, so the division cannot
		// meet zero.
		const double kelvins = std::clamp(std::isnan(temperature) ? 6500.0 : static_cast< double >(temperature), static_cast< double >(MinimumTemperature), static_cast< double >(MaximumTemperature));
		const double u = 1000.0 / kelvins;

		/* The chromaticity of the locus. */
		const double x = kelvins <= 4000.0 ?
			((-0.2661239 * u - 0.2343589) * u + 0.8776956) * u + 0.179910 :
			((-3.0258469 * u + 2.1070379) * u + 0.2226347) * u + 0.240390;

		double y;

		if ( kelvins <= 2222.0 )
		{
			y = ((-1.1063814 * x - 1.34811020) * x + 2.18555832) * x - 0.20219683;
		}
		else if ( kelvins <= 4000.0 )
		{
			y = ((-0.9549476 * x - 1.37418593) * x + 2.09137015) * x - 0.16748867;
		}
		else
		{
			y = ((3.0817580 * x - 5.87338670) * x + 3.75112997) * x - 0.37001483;
		}

		/* XYZ of unit luminance, then linear sRGB. */
		const double X = x / y;
		const double Z = (1.0 - x - y) / y;
		// Y is 1, so the middle matrix column appears as plain constants. At 6500 K, x is about
		// 0.313 and y about 0.324.
		std::array< double, 3 > rgb{
			std::max(0.0, 3.2404542 * X - 1.5371385 - 0.4985314 * Z),
			std::max(0.0, -0.9692660 * X + 1.8760108 + 0.0415560 * Z),
			std::max(0.0, 0.0556434 * X - 0.2040259 + 1.0572252 * Z)
		};

		const double brightest = std::max({rgb[0], rgb[1], rgb[2]});
		const double scale = brightest > 0.0 ? 1.0 / brightest : 1.0;

		for ( auto & channel : rgb )
		{
			channel *= scale;
		}

		return {
			Base::PixelFactory::linearToSRGB(static_cast< float >(rgb[0])),
			Base::PixelFactory::linearToSRGB(static_cast< float >(rgb[1])),
			Base::PixelFactory::linearToSRGB(static_cast< float >(rgb[2])),
			1.0F
		};
	}

	float
	exposureValue100 (float aperture, float shutterTime, float sensitivity) noexcept
	{
		return std::log2(aperture * aperture / shutterTime * 100.0F / sensitivity);
	}

	float
	exposureFromEV100 (float ev100) noexcept
	{
		return 1.0F / (1.2F * std::exp2(ev100));
	}

	float
	lensExposure (float aperture, float shutterTime, float sensitivity, float compensation) noexcept
	{
		/* The floor comes first: std::max keeps it against a NaN. */
		const float ev100 = exposureValue100(std::max(LensValueFloor, aperture), std::max(LensValueFloor, shutterTime), std::max(LensValueFloor, sensitivity));

		// Subtracting one stop doubles the factor: f/1, 1 s and ISO 100 give EV 0 and 0.833, and
		// compensation 1 gives 1.667.
		return exposureFromEV100(ev100 - compensation);
	}
}
