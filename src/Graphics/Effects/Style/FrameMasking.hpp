#pragma once

#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Style
{
	/**
	 * @brief A tube's rounded frame: the chain colour masked outside a rectangle of the screen's proportions with rounded
	 * corners (radius in units of the screen height), with a soft edge inside it; alpha kept.
	 * @note Not guarded: the creator sets it up while the rendering thread generates no program from it. Parameters
	 * reach the screen at the next generation of the post-processing program; refusals are traced as warnings
	 * under "FrameMasking".
	 */
	class FrameMasking final : public DirectPostProcessEffect
	{
		public:

			static constexpr auto ClassId{"FrameMasking"};

			/** @param cornerRadius Corner radius in screen-height units (not checked). */
			explicit FrameMasking (float cornerRadius) noexcept : m_cornerRadius{cornerRadius} { }

			[[nodiscard]]
			bool requestScreenSize () const noexcept override { return true; }

			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const override;

			[[nodiscard]] float cornerRadius () const noexcept { return m_cornerRadius; }
			[[nodiscard]] float edgeSoftness () const noexcept { return m_edgeSoftness; }

			/** @brief Refuses a value outside (0, 0.5] (or NaN). */
			bool setCornerRadius (float value);
			/** @brief Refuses 0 or below (or NaN). */
			bool setEdgeSoftness (float value);

		private:

			float m_cornerRadius;
			float m_edgeSoftness{0.01F};
	};
}
