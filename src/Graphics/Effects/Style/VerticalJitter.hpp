#pragma once

#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Style
{
	/**
	 * @brief A film pull-down claw's unsteadiness: the whole image read from the chain's input shifted vertically by
	 * (n − 0.5) × amplitude, n a hash of the time drawn `speed` times a second (all four channels). It fetches the colour
	 * itself, so what direct effects before it did is replaced.
	 * @note Not guarded: the creator sets it up while the rendering thread generates no program from it. Parameters
	 * reach the screen at the next generation of the post-processing program; refusals are traced as warnings
	 * under "VerticalJitter".
	 */
	class VerticalJitter final : public DirectPostProcessEffect
	{
		public:

			static constexpr auto ClassId{"VerticalJitter"};

			/** @param amplitude Vertical shake in texture units (not checked). */
			explicit VerticalJitter (float amplitude) noexcept : m_amplitude{amplitude} { }

			[[nodiscard]]
			bool overrideFragmentFetching () const noexcept override { return true; }

			[[nodiscard]]
			bool requestScreenSize () const noexcept override { return true; }

			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const override;

			[[nodiscard]] float amplitude () const noexcept { return m_amplitude; }
			[[nodiscard]] float speed () const noexcept { return m_speed; }

			void setAmplitude (float value) noexcept { m_amplitude = value; }
			/** @brief New offsets per second; refuses 0 or below (or NaN). */
			bool setSpeed (float value);

		private:

			float m_amplitude;
			float m_speed{24.0F};
	};
}
