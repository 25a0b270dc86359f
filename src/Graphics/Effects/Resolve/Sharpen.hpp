#pragma once

#include <string>

#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Resolve
{
	/**
	 * @brief Contrast-adaptive sharpening as a direct effect: the chain colour pushed away from the mean of its four
	 * neighbours in the chain's input, less where the local contrast is high; clamped to [0, 1], alpha 1.
	 * @note The sharpness is not checked. Any thread may build one; the program is generated on the rendering thread.
	 */
	class Sharpen final : public DirectPostProcessEffect
	{
		public:

			/** @param sharpness Gain of the sharpening term. */
			explicit Sharpen (float sharpness = 0.5F) noexcept : m_sharpness{sharpness} { }

			/**
			 * @brief The lines that sharpen the vec3 expression `centre` against the neighbours (0, −1), (0, +1), (+1, 0)
			 * and (−1, 0) texels away in the chain's input and write the result, alpha 1, to the chain colour.
			 */
			[[nodiscard]]
			static std::string sharpeningLines (const std::string & centre, float sharpness);

			/** @brief Adds the sharpening of the chain colour; always true. */
			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const override;

			[[nodiscard]] float sharpness () const noexcept { return m_sharpness; }

			void setSharpness (float value) noexcept { m_sharpness = value; }

		private:

			float m_sharpness;
	};
}
