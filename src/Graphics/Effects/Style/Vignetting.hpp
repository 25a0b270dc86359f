#pragma once

#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Style
{
	/**
	 * @brief Darkening towards the border: the chain colour times 1 − smoothstep(radius, radius + softness, d) ×
	 * intensity, d the distance from the centre in screen-height units, measured with the norm of exponent 2 × roundness
	 * (roundness 1: the Euclidean distance, a circle; larger: squarer); alpha kept.
	 * @note Not guarded: the creator sets it up while the rendering thread generates no program from it. Parameters
	 * reach the screen at the next generation of the post-processing program; refusals are traced as warnings
	 * under "Vignetting".
	 */
	class Vignetting final : public DirectPostProcessEffect
	{
		public:

			static constexpr auto ClassId{"Vignetting"};

			/**
			 * @param intensity Darkening at the border (not checked).
			 * @param radius Distance from the centre where the darkening starts (not checked).
			 */
			Vignetting (float intensity, float radius) noexcept : m_intensity{intensity}, m_radius{radius} { }

			[[nodiscard]]
			bool requestScreenSize () const noexcept override { return true; }

			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const override;

			[[nodiscard]] float intensity () const noexcept { return m_intensity; }
			[[nodiscard]] float radius () const noexcept { return m_radius; }
			[[nodiscard]] float softness () const noexcept { return m_softness; }
			[[nodiscard]] float roundness () const noexcept { return m_roundness; }

			void setIntensity (float value) noexcept { m_intensity = value; }
			void setRadius (float value) noexcept { m_radius = value; }
			/** @brief Width of the transition; refuses 0 or below (or NaN). */
			bool setSoftness (float value);
			/** @brief Refuses 0 or below (or NaN). */
			bool setRoundness (float value);

		private:

			float m_intensity;
			float m_radius;
			float m_softness{0.5F};
			float m_roundness{1.0F};
	};
}
