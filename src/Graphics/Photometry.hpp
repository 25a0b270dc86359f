#pragma once

#include "Base/PixelFactory/Color.hpp"

namespace Ovl::Graphics::Photometry
{
	/** @brief The lowest and highest temperatures of the black-body fit, in kelvins. */
	inline constexpr float MinimumTemperature{1667.0F};
	inline constexpr float MaximumTemperature{25000.0F};

	/**
	 * @brief The display colour of a black body: the Planckian locus of Kim et al.'s cubic fit (the temperature held
	 * to [1667, 25000] K) through the XYZ to sRGB (D65) matrix, negative channels cut, the brightest channel scaled to 1,
	 * then sRGB-encoded; alpha 1. A chromaticity only: the body's illuminance carries its intensity.
	 * @note Pure; any thread. A NaN temperature is taken as 6500 K.
	 */
	[[nodiscard]]
	Base::PixelFactory::Color< float > colorFromTemperature (float temperature) noexcept;

	/** @brief The exposure value of a lens and shutter referred to ISO 100: log2(N² / t × 100 / S). Pure; any thread. */
	[[nodiscard]]
	float exposureValue100 (float aperture, float shutterTime, float sensitivity) noexcept;

	/**
	 * @brief The factor that takes luminance in nits to the sensor's scale at that EV100: 1 / (1.2 × 2^EV100), the
	 * saturation-based calibration (78 / (0.65 × 100) ≈ 1.2: a luminance of 1.2 × 2^EV100 nits saturates the sensor).
	 * Pure; any thread.
	 */
	[[nodiscard]]
	float exposureFromEV100 (float ev100) noexcept;

	/** @brief The least f-number, shutter time (s) and sensitivity (ISO) a lens exposure is computed with. */
	inline constexpr float LensValueFloor{1e-6F};

	/**
	 * @brief The exposure of a lens set by hand: exposureFromEV100 of its EV100 less the compensation (EV), that is
	 * 2^compensation / (1.2 × 2^EV100), each lens value held at LensValueFloor at least (a NaN taken as the floor), so
	 * that an f-number, time or sensitivity of 0 gives a finite exposure. Pure; any thread.
	 */
	[[nodiscard]]
	float lensExposure (float aperture, float shutterTime, float sensitivity, float compensation = 0.0F) noexcept;
}
