#pragma once

#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Style
{
	/**
	 * @brief A cathode-ray tube's aperture grille: a red, green and blue stripe mask repeating every 3 × scale pixels
	 * across, with a darker gap every 2 × scale rows, mixed into the chain colour by the intensity; alpha kept.
	 * @note Not guarded: the creator sets it up while the rendering thread generates no program from it. Parameters
	 * reach the screen at the next generation of the post-processing program; refusals are traced as warnings
	 * under "CRTPhosphor".
	 */
	class CRTPhosphor final : public DirectPostProcessEffect
	{
		public:

			static constexpr auto ClassId{"CRTPhosphor"};

			CRTPhosphor () noexcept = default;

			[[nodiscard]]
			bool requestScreenSize () const noexcept override { return true; }

			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const override;

			[[nodiscard]] float intensity () const noexcept { return m_intensity; }
			[[nodiscard]] float scale () const noexcept { return m_scale; }

			void setIntensity (float value) noexcept { m_intensity = value; }
			/** @brief Pixels of one mask step; refuses 0 or below (or NaN). */
			bool setScale (float value);

		private:

			float m_intensity{0.15F};
			float m_scale{1.0F};
	};
}
