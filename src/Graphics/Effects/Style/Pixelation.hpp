#pragma once

#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Style
{
	/**
	 * @brief Low-resolution blocks: each pixel takes the chain's input at the centre of its block of `pixelSize` pixels
	 * (all four channels). It fetches the colour itself, so what direct effects before it did is replaced.
	 * @note Not guarded: the creator sets it up while the rendering thread generates no program from it. Parameters
	 * reach the screen at the next generation of the post-processing program; refusals are traced as warnings
	 * under "Pixelation".
	 */
	class Pixelation final : public DirectPostProcessEffect
	{
		public:

			static constexpr auto ClassId{"Pixelation"};

			Pixelation () noexcept = default;

			[[nodiscard]]
			bool overrideFragmentFetching () const noexcept override { return true; }

			[[nodiscard]]
			bool requestScreenSize () const noexcept override { return true; }

			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const override;

			[[nodiscard]] float pixelSize () const noexcept { return m_pixelSize; }

			/** @brief The block size in pixels; refuses 0 or below (or NaN). */
			bool setPixelSize (float value);

		private:

			float m_pixelSize{4.0F};
	};
}
