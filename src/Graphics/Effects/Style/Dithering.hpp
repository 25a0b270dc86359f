#pragma once

#include <cstdint>
#include <vector>

#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Style
{
	/**
	 * @brief Ordered dithering: the threshold of a Bayer matrix (2 × 2, 4 × 4 or 8 × 8) at the pixel, less one half,
	 * times the intensity, added to the chain colour (not clamped); alpha kept.
	 * @note Not guarded: the creator sets it up while the rendering thread generates no program from it. Parameters
	 * reach the screen at the next generation of the post-processing program; refusals are traced as warnings
	 * under "Dithering".
	 */
	class Dithering final : public DirectPostProcessEffect
	{
		public:

			static constexpr auto ClassId{"Dithering"};

			Dithering () noexcept = default;

			/**
			 * @brief The Bayer index matrix of size 2, 4 or 8 in row order (M2 = (0, 2), (3, 1); M2k made of the blocks
			 * 4 Mk, 4 Mk + 2, 4 Mk + 3, 4 Mk + 1); any other size gives the 4 × 4 matrix. Pure.
			 */
			[[nodiscard]]
			static std::vector< int32_t > bayerMatrix (int32_t size);

			/** @brief The size the matrix is drawn with: 2 or 8 as given, 4 for anything else. */
			[[nodiscard]]
			static int32_t effectiveMatrixSize (int32_t size) noexcept { return size == 2 || size == 8 ? size : 4; }

			[[nodiscard]]
			bool requestScreenSize () const noexcept override { return true; }

			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const override;

			[[nodiscard]] float intensity () const noexcept { return m_intensity; }
			[[nodiscard]] int32_t matrixSize () const noexcept { return m_matrixSize; }

			void setIntensity (float value) noexcept { m_intensity = value; }
			/** @brief Refuses anything but 2, 4 and 8. */
			bool setMatrixSize (int32_t size);

		private:

			float m_intensity{0.15F};
			int32_t m_matrixSize{4};
	};
}
