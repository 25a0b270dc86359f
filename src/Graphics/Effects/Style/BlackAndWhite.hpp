#pragma once

#include <array>
#include <cstdint>

#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Style
{
	/**
	 * @brief Black and white: the chain colour's grey value (by the mode), contrasted about 0.5, brightened, raised to the
	 * output gamma, optionally posterised, then tinted; alpha kept.
	 * @note Not guarded: the creator sets it up while the rendering thread generates no program from it. Parameters
	 * reach the screen at the next generation of the post-processing program; refusals are traced as warnings under
	 * "BlackAndWhite".
	 */
	class BlackAndWhite final : public DirectPostProcessEffect
	{
		public:

			static constexpr auto ClassId{"BlackAndWhite"};

			/** @brief How the grey value is taken. */
			enum class Mode : uint8_t
			{
				Rec709 = 0,
				Rec601 = 1,
				Average = 2,
				Lightness = 3,
				Minimum = 4,
				Maximum = 5,
				/** @brief The dot product with the custom weights. */
				Custom = 6
			};

			BlackAndWhite () noexcept = default;

			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const override;

			[[nodiscard]] Mode mode () const noexcept { return m_mode; }
			[[nodiscard]] const std::array< float, 3 > & customWeights () const noexcept { return m_customWeights; }
			[[nodiscard]] float brightness () const noexcept { return m_brightness; }
			[[nodiscard]] float contrast () const noexcept { return m_contrast; }
			[[nodiscard]] float gamma () const noexcept { return m_gamma; }
			[[nodiscard]] const std::array< float, 3 > & tint () const noexcept { return m_tint; }
			[[nodiscard]] int32_t levels () const noexcept { return m_levels; }

			void setMode (Mode mode) noexcept { m_mode = mode; }
			void setCustomWeights (const std::array< float, 3 > & weights) noexcept { m_customWeights = weights; }
			/** @brief Added after the contrast. */
			void setBrightness (float value) noexcept { m_brightness = value; }
			/** @brief Refuses a value below 0 (or NaN). */
			bool setContrast (float value);
			/** @brief Refuses a value of 0 or below (or NaN). */
			bool setGamma (float value);
			void setTint (const std::array< float, 3 > & tint) noexcept { m_tint = tint; }
			/** @brief Grey levels of the posterisation; 0 switches it off. */
			void setLevels (int32_t levels) noexcept { m_levels = levels; }

		private:

			Mode m_mode{Mode::Rec709};
			std::array< float, 3 > m_customWeights{0.2126F, 0.7152F, 0.0722F};
			float m_brightness{0.0F};
			float m_contrast{1.0F};
			float m_gamma{1.0F};
			std::array< float, 3 > m_tint{1.0F, 1.0F, 1.0F};
			int32_t m_levels{0};
	};
}
