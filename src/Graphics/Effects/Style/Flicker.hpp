#pragma once

#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Style
{
	/**
	 * @brief An arc-lamp projector's unsteady light: the chain colour scaled by 1 + (n − 0.5) × intensity, n a hash of
	 * the time drawn `speed` times a second; alpha kept.
	 * @note Not guarded: the creator sets it up while the rendering thread generates no program from it. Parameters
	 * reach the screen at the next generation of the post-processing program; refusals are traced as warnings
	 * under "Flicker".
	 */
	class Flicker final : public DirectPostProcessEffect
	{
		public:

			static constexpr auto ClassId{"Flicker"};

			/** @param intensity Amplitude of the fluctuation (not checked). */
			explicit Flicker (float intensity) noexcept : m_intensity{intensity} { }

			[[nodiscard]]
			bool requestScreenSize () const noexcept override { return true; }

			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const override;

			[[nodiscard]] float intensity () const noexcept { return m_intensity; }
			[[nodiscard]] float speed () const noexcept { return m_speed; }

			void setIntensity (float value) noexcept { m_intensity = value; }
			/** @brief Fluctuations per second; refuses 0 or below (or NaN). */
			bool setSpeed (float value);

		private:

			float m_intensity;
			float m_speed{24.0F};
	};
}
