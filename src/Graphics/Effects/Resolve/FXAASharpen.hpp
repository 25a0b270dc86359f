#pragma once

#include "FXAAParameters.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Resolve
{
	/**
	 * @brief FXAA followed by contrast-adaptive sharpening of its result, as one direct effect: the pixel is recomputed
	 * from the chain's input image (what direct effects before it did is replaced); clamped to [0, 1], alpha 1.
	 * @note The parameters are not checked. Any thread may build one; the program is generated on the rendering thread.
	 */
	class FXAASharpen final : public DirectPostProcessEffect, public FXAAParameters
	{
		public:

			/** @brief FXAA's three parameters (see FXAA), then the gain of the sharpening term. */
			explicit FXAASharpen (float subpixelQuality = 0.75F, float edgeThreshold = 0.166F, float edgeThresholdMin = 0.0833F, float sharpness = 0.5F) noexcept
				: FXAAParameters{subpixelQuality, edgeThreshold, edgeThresholdMin}, m_sharpness{sharpness}
			{

			}

			[[nodiscard]]
			bool overrideFragmentFetching () const noexcept override { return true; }

			/** @brief Declares FXAA's functions and sharpens their result; false when a declaration is refused. */
			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const override;

			[[nodiscard]] float sharpness () const noexcept { return m_sharpness; }

			void setSharpness (float value) noexcept { m_sharpness = value; }

		private:

			float m_sharpness;
	};
}
