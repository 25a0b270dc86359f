#pragma once

#include <cstdint>

#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Style
{
	/**
	 * @brief Colour quantisation: each channel of the chain colour rounded to the nearest of `levels` steps of 1 / levels
	 * and clamped to [0, 1]; alpha kept.
	 * @note Not guarded: the creator sets it up while the rendering thread generates no program from it. Parameters
	 * reach the screen at the next generation of the post-processing program; refusals are traced as warnings
	 * under "Retro".
	 */
	class Retro final : public DirectPostProcessEffect
	{
		public:

			static constexpr auto ClassId{"Retro"};

			Retro () noexcept = default;

			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const override;

			[[nodiscard]] int32_t levels () const noexcept { return m_levels; }

			/** @brief Refuses a value outside [2, 256]. */
			bool setLevels (int32_t levels);

		private:

			int32_t m_levels{8};
	};
}
