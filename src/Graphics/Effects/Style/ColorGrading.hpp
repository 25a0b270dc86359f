#pragma once

#include <array>

#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Style
{
	/**
	 * @brief Colour grading of the chain colour, in this order: white balance (colour temperature and green-magenta
	 * tint, only away from 6500 K without tint), saturation, hue rotation (only when not 0), contrast and brightness with a
	 * soft shoulder above 0.9, output gamma (only away from 1); alpha kept.
	 * @note Not guarded: the creator sets it up while the rendering thread generates no program from it. Parameters
	 * reach the screen at the next generation of the post-processing program; refusals are traced as warnings
	 * under "ColorGrading".
	 */
	class ColorGrading final : public DirectPostProcessEffect
	{
		public:

			static constexpr auto ClassId{"ColorGrading"};

			/** @brief The temperature range of the white balance, in kelvin. */
			static constexpr float MinimumTemperature{1667.0F};
			static constexpr float MaximumTemperature{25000.0F};

			ColorGrading () noexcept = default;

			/**
			 * @brief The linear-light multipliers of the white balance: the colour of the Planckian locus at the temperature
			 * (clamped to the range), normalised so that 6500 K gives (1, 1, 1), green scaled by 2 to the power −tint, then
			 * divided by their Rec. 709 luminance. Pure.
			 */
			[[nodiscard]]
			static std::array< float, 3 > whiteBalanceMultipliers (float temperature, float tint) noexcept;

			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const override;

			[[nodiscard]] float saturation () const noexcept { return m_saturation; }
			[[nodiscard]] float hueShift () const noexcept { return m_hueShift; }
			[[nodiscard]] float brightness () const noexcept { return m_brightness; }
			[[nodiscard]] float contrast () const noexcept { return m_contrast; }
			[[nodiscard]] float gamma () const noexcept { return m_gamma; }
			[[nodiscard]] float temperature () const noexcept { return m_temperature; }
			[[nodiscard]] float tint () const noexcept { return m_tint; }

			/** @brief Refuses a value below 0 (or NaN). */
			bool setSaturation (float value);
			/** @brief In radians. */
			void setHueShift (float value) noexcept { m_hueShift = value; }
			void setBrightness (float value) noexcept { m_brightness = value; }
			/** @brief Refuses a value below 0 (or NaN). */
			bool setContrast (float value);
			/** @brief Refuses 0 or below (or NaN). */
			bool setGamma (float value);
			/** @brief Stores the temperature clamped to [1667, 25000] kelvin and the tint to [−1, 1]; NaN leaves a value as it was. */
			void setWhiteBalance (float temperature, float tint) noexcept;

		private:

			float m_saturation{1.0F};
			float m_hueShift{0.0F};
			float m_brightness{0.0F};
			float m_contrast{1.0F};
			float m_gamma{1.0F};
			float m_temperature{6500.0F};
			float m_tint{0.0F};
	};
}
