#pragma once

#include <string>

#include "FXAAParameters.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Resolve
{
	/**
	 * @brief Fast approximate anti-aliasing (FXAA 3.11, quality search of twelve steps) as a direct effect: the pixel is
	 * recomputed from the chain's input image, so whatever direct effects before it did is replaced; alpha becomes 1.
	 * @note The parameters are not checked. Any thread may build one; the program is generated on the rendering thread.
	 */
	class FXAA final : public DirectPostProcessEffect, public FXAAParameters
	{
		public:

			/** @brief The two GLSL functions FXAA and FXAASharpen call. */
			static constexpr auto LumaFunctionName{"ov_fxaaLuma"};
			static constexpr auto FunctionName{"ov_fxaa"};

			/** @brief The parameters, see FXAAParameters. */
			explicit FXAA (float subpixelQuality = 0.75F, float edgeThreshold = 0.166F, float edgeThresholdMin = 0.0833F) noexcept
				: FXAAParameters{subpixelQuality, edgeThreshold, edgeThresholdMin}
			{

			}

			/**
			 * @brief Declares ov_fxaaLuma and ov_fxaa on the fragment stage (a second declaration keeps the first).
			 * @return false as soon as a declaration is refused.
			 */
			static bool declareFunctions (Tessaline::FragmentShader & fragmentShader);

			/**
			 * @brief The GLSL call of ov_fxaa on the chain's input at this pixel, texel size 1 / frame size, with the three
			 * parameters as literals: a vec3.
			 */
			[[nodiscard]]
			static std::string callCode (const FXAAParameters & parameters);

			[[nodiscard]]
			bool overrideFragmentFetching () const noexcept override { return true; }

			/** @brief Declares the functions and sets the chain colour to their result; false when a declaration is refused. */
			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const override;
	};
}
