#pragma once

#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Style
{
	/**
	 * @brief Film grain: a fine per-pixel noise mixed with a coarser one in cells of `size` pixels, new 24 times a second,
	 * strongest in the midtones (0.3 of the amplitude on black and white), added to all three channels and clamped to
	 * [0, 1]; alpha kept.
	 * @note Not guarded: the creator sets it up while the rendering thread generates no program from it. Parameters
	 * reach the screen at the next generation of the post-processing program; refusals are traced as warnings
	 * under "FilmGrain".
	 */
	class FilmGrain final : public DirectPostProcessEffect
	{
		public:

			static constexpr auto ClassId{"FilmGrain"};

			/** @param intensity Grain amplitude (not checked). */
			explicit FilmGrain (float intensity) noexcept : m_intensity{intensity} { }

			[[nodiscard]]
			bool requestScreenSize () const noexcept override { return true; }

			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const override;

			[[nodiscard]] float intensity () const noexcept { return m_intensity; }
			[[nodiscard]] float size () const noexcept { return m_size; }

			void setIntensity (float value) noexcept { m_intensity = value; }
			/** @brief The coarse cell in pixels; refuses 0 or below (or NaN). */
			bool setSize (float value);

		private:

			float m_intensity;
			float m_size{1.0F};
	};
}
