#pragma once

#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Style
{
	/**
	 * @brief A tube's phosphor glow: a nine-tap blur of the chain's input (steps of `spread` pixels), its part above the
	 * threshold times the intensity, added to the chain colour and clamped to [0, 1]; alpha kept.
	 * @note Not guarded: the creator sets it up while the rendering thread generates no program from it. Parameters
	 * reach the screen at the next generation of the post-processing program; refusals are traced as warnings
	 * under "PhosphorBloom".
	 */
	class PhosphorBloom final : public DirectPostProcessEffect
	{
		public:

			static constexpr auto ClassId{"PhosphorBloom"};

			/**
			 * @param intensity Bloom strength (not checked).
			 * @param threshold Brightness above which the light blooms (not checked).
			 */
			PhosphorBloom (float intensity, float threshold) noexcept : m_intensity{intensity}, m_threshold{threshold} { }

			[[nodiscard]]
			bool requestScreenSize () const noexcept override { return true; }

			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const override;

			[[nodiscard]] float intensity () const noexcept { return m_intensity; }
			[[nodiscard]] float threshold () const noexcept { return m_threshold; }
			[[nodiscard]] float spread () const noexcept { return m_spread; }

			void setIntensity (float value) noexcept { m_intensity = value; }
			void setThreshold (float value) noexcept { m_threshold = value; }
			/** @brief The blur step in pixels; refuses 0 or below (or NaN). */
			bool setSpread (float value);

		private:

			float m_intensity;
			float m_threshold;
			float m_spread{2.0F};
	};
}
