#pragma once

#include <array>

#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Style
{
	/**
	 * @brief A lens's chromatic aberration: the red, green and blue of the pixel read from the chain's input at offsets of
	 * their own (linear mode: six offsets drawn at random within ±intensity; radial mode: along the direction from the
	 * centre, growing with the distance), optionally on barrel-distorted coordinates. It fetches the colour itself, so
	 * what direct effects before it did is replaced; alpha 1 (the input's alpha with barrel distortion alone).
	 * @note Not guarded: the creator sets it up while the rendering thread generates no program from it. Parameters
	 * reach the screen at the next generation of the post-processing program; refusals are traced as warnings
	 * under "ChromaticAberration". The offsets change only through the constructor and setIntensity().
	 */
	class ChromaticAberration final : public DirectPostProcessEffect
	{
		public:

			static constexpr auto ClassId{"ChromaticAberration"};

			/**
			 * @brief Draws the six offsets between −intensity and +intensity from a generator seeded by the system's random
			 * device. The intensity is not checked (0 gives six zero offsets).
			 */
			explicit ChromaticAberration (float intensity);

			[[nodiscard]]
			bool overrideFragmentFetching () const noexcept override { return true; }

			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const override;

			[[nodiscard]] float intensity () const noexcept { return m_intensity; }
			[[nodiscard]] bool radial () const noexcept { return m_radial; }
			[[nodiscard]] bool barrelDistortion () const noexcept { return m_barrelDistortion; }
			[[nodiscard]] float barrelStrength () const noexcept { return m_barrelStrength; }
			/** @brief Texture-space offsets of red (x, y), green (x, y) and blue (x, y). */
			[[nodiscard]] const std::array< float, 6 > & channelOffsets () const noexcept { return m_channelOffsets; }

			/** @brief Refuses 0 or below (or NaN); an accepted value draws six new offsets from a newly seeded generator. */
			bool setIntensity (float value);
			void setRadial (bool state) noexcept { m_radial = state; }
			void setBarrelDistortion (bool state) noexcept { m_barrelDistortion = state; }
			/** @brief Refuses a value below 0 (or NaN). */
			bool setBarrelStrength (float value);

		private:

			void drawOffsets ();

			float m_intensity;
			bool m_radial{false};
			bool m_barrelDistortion{false};
			float m_barrelStrength{0.1F};
			std::array< float, 6 > m_channelOffsets{};
	};
}
