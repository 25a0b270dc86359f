#pragma once

#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Style
{
	/**
	 * @brief A tube's scan lines: rows repeat every lineWidth + gapWidth pixels, the bright line kept and the gap (with a
	 * one-pixel soft edge) darkened by the intensity; alpha kept.
	 * @note Not guarded: the creator sets it up while the rendering thread generates no program from it. Parameters
	 * reach the screen at the next generation of the post-processing program; refusals are traced as warnings
	 * under "Scanlines".
	 */
	class Scanlines final : public DirectPostProcessEffect
	{
		public:

			static constexpr auto ClassId{"Scanlines"};

			/** @param intensity Darkening of the gaps (not checked). */
			explicit Scanlines (float intensity) noexcept : m_intensity{intensity} { }

			[[nodiscard]]
			bool requestScreenSize () const noexcept override { return true; }

			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const override;

			[[nodiscard]] float intensity () const noexcept { return m_intensity; }
			[[nodiscard]] float lineWidth () const noexcept { return m_lineWidth; }
			[[nodiscard]] float gapWidth () const noexcept { return m_gapWidth; }

			void setIntensity (float value) noexcept { m_intensity = value; }
			/** @brief Bright line height in pixels; refuses 0 or below (or NaN). */
			bool setLineWidth (float value);
			/** @brief Dark gap height in pixels; refuses 0 or below (or NaN). */
			bool setGapWidth (float value);

		private:

			float m_intensity;
			float m_lineWidth{1.0F};
			float m_gapWidth{1.0F};
	};
}
