#pragma once

#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Style
{
	/**
	 * @brief A tape's tracking error: a band passing down the frame `speed` times a second (wrapping round) displaces rows
	 * of the chain's input sideways, by steps of four rows renewed 30 times a second, and adds luma noise, both scaled by
	 * the intensity; optionally the head-switching tear and glow at the bottom of the frame, which do not depend on the
	 * intensity; alpha kept.
	 * @note Not guarded: the creator sets it up while the rendering thread generates no program from it. Parameters
	 * reach the screen at the next generation of the post-processing program; refusals are traced as warnings
	 * under "VHSAberration".
	 */
	class VHSAberration final : public DirectPostProcessEffect
	{
		public:

			static constexpr auto ClassId{"VHSAberration"};

			/** @param intensity Overall strength (not checked). */
			explicit VHSAberration (float intensity) noexcept : m_intensity{intensity} { }

			[[nodiscard]]
			bool requestScreenSize () const noexcept override { return true; }

			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const override;

			[[nodiscard]] float intensity () const noexcept { return m_intensity; }
			[[nodiscard]] float bandHeight () const noexcept { return m_bandHeight; }
			[[nodiscard]] float displacement () const noexcept { return m_displacement; }
			[[nodiscard]] float speed () const noexcept { return m_speed; }
			[[nodiscard]] bool headSwitching () const noexcept { return m_headSwitching; }
			[[nodiscard]] float headSwitchHeight () const noexcept { return m_headSwitchHeight; }
			[[nodiscard]] float headSwitchIntensity () const noexcept { return m_headSwitchIntensity; }

			void setIntensity (float value) noexcept { m_intensity = value; }
			/** @brief Screen fraction; refuses a value outside (0, 1] (or NaN). */
			bool setBandHeight (float value);
			/** @brief Refuses a value below 0 (or NaN). */
			bool setDisplacement (float value);
			/** @brief Band passes per second. */
			void setSpeed (float value) noexcept { m_speed = value; }
			void setHeadSwitching (bool state) noexcept { m_headSwitching = state; }
			/** @brief Screen fraction; refuses a value outside (0, 1] (or NaN). */
			bool setHeadSwitchHeight (float value);
			void setHeadSwitchIntensity (float value) noexcept { m_headSwitchIntensity = value; }

		private:

			float m_intensity;
			float m_bandHeight{0.08F};
			float m_displacement{0.02F};
			float m_speed{0.15F};
			bool m_headSwitching{false};
			float m_headSwitchHeight{0.025F};
			float m_headSwitchIntensity{0.7F};
	};
}
