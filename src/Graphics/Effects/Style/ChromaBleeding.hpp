#pragma once

#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Style
{
	/**
	 * @brief An analog signal's low-bandwidth chroma: the luma of the chain colour kept, its chroma taken from a
	 * horizontal five-tap blur of the chain's input, mixed in by the intensity; alpha kept.
	 * @note Not guarded: the creator sets it up while the rendering thread generates no program from it. Parameters
	 * reach the screen at the next generation of the post-processing program; refusals are traced as warnings
	 * under "ChromaBleeding".
	 */
	class ChromaBleeding final : public DirectPostProcessEffect
	{
		public:

			static constexpr auto ClassId{"ChromaBleeding"};

			/** @param intensity Strength of the bleed (not checked). */
			explicit ChromaBleeding (float intensity) noexcept : m_intensity{intensity} { }

			[[nodiscard]]
			bool requestScreenSize () const noexcept override { return true; }

			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const override;

			[[nodiscard]] float intensity () const noexcept { return m_intensity; }
			[[nodiscard]] float spread () const noexcept { return m_spread; }

			void setIntensity (float value) noexcept { m_intensity = value; }
			/** @brief The blur step in pixels; refuses 0 or below (or NaN). */
			bool setSpread (float value);

		private:

			float m_intensity;
			float m_spread{3.0F};
	};
}
