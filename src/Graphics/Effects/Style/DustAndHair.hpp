#pragma once

#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Style
{
	/**
	 * @brief The shadows of debris in a projector's gate: dust specks redrawn twice a second and curved hairs redrawn every
	 * 1/0.3 seconds, at places hashed from the time, darken the chain colour by the intensity; alpha kept.
	 * @note The counts are truncated to integers in the program. Not guarded: the creator sets it up while the rendering
	 * thread generates no program from it. Parameters reach the screen at the next generation of the post-processing
	 * program; refusals are traced as warnings under "DustAndHair".
	 */
	class DustAndHair final : public DirectPostProcessEffect
	{
		public:

			static constexpr auto ClassId{"DustAndHair"};

			/** @param intensity Darkening strength (not checked). */
			explicit DustAndHair (float intensity) noexcept : m_intensity{intensity} { }

			[[nodiscard]]
			bool requestScreenCoordinates () const noexcept override { return true; }

			[[nodiscard]]
			bool requestScreenSize () const noexcept override { return true; }

			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const override;

			[[nodiscard]] float intensity () const noexcept { return m_intensity; }
			[[nodiscard]] float dustCount () const noexcept { return m_dustCount; }
			[[nodiscard]] float hairCount () const noexcept { return m_hairCount; }

			void setIntensity (float value) noexcept { m_intensity = value; }
			/** @brief Refuses a value below 0 (or NaN). */
			bool setDustCount (float value);
			/** @brief Refuses a value below 0 (or NaN). */
			bool setHairCount (float value);

		private:

			float m_intensity;
			float m_dustCount{8.0F};
			float m_hairCount{2.0F};
	};
}
