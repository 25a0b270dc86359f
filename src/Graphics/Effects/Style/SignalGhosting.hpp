#pragma once

#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Style
{
	/**
	 * @brief Multipath reception: the chain colour moved towards the chain's input `offset` to the right by the
	 * intensity, and optionally towards a second, weaker ghost 2.5 times farther; alpha kept.
	 * @note Not guarded: the creator sets it up while the rendering thread generates no program from it. Parameters
	 * reach the screen at the next generation of the post-processing program; refusals are traced as warnings
	 * under "SignalGhosting".
	 */
	class SignalGhosting final : public DirectPostProcessEffect
	{
		public:

			static constexpr auto ClassId{"SignalGhosting"};

			SignalGhosting () noexcept = default;

			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const override;

			[[nodiscard]] float intensity () const noexcept { return m_intensity; }
			[[nodiscard]] float offset () const noexcept { return m_offset; }
			[[nodiscard]] bool secondGhost () const noexcept { return m_secondGhost; }

			void setIntensity (float value) noexcept { m_intensity = value; }
			/** @brief Horizontal offset in texture units; refuses a value below 0 (or NaN). */
			bool setOffset (float value);
			void setSecondGhost (bool state) noexcept { m_secondGhost = state; }

		private:

			float m_intensity{0.1F};
			float m_offset{0.015F};
			bool m_secondGhost{false};
	};
}
