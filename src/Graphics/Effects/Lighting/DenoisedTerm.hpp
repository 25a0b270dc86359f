#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <volk.h>

#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Lighting
{
	/**
	 * @brief The three targets of a screen-space term that the shared denoise blurs and the shared combine applies: the
	 * raw term, the horizontal blur and the blurred term (all readable by a copy), and the two contributions that hand
	 * them on. A new target holds zeros, so both contributions are empty until a pass into the raw term was recorded
	 * after create(); afterwards a frame that records nothing combines what the targets last held.
	 * @note Rendering thread only, as the effect that owns it.
	 */
	class DenoisedTerm final
	{
		public:

			/** @brief The names of the three targets and the Error traced when each cannot be made. */
			struct Names
			{
				const char * raw;
				const char * blurH;
				const char * blurV;
				const char * rawFailure;
				const char * blurHFailure;
				const char * blurVFailure;
			};

			/** @brief The three targets of that size and format; false, with the Error of the first that fails under the tag. */
			bool create (Renderer & renderer, uint32_t width, uint32_t height, VkFormat format, const Names & names, const char * tag);

			/** @brief Destroys the targets (blurred term first) and forgets any recorded pass. Safe on targets not made. */
			void destroy () noexcept;

			/** @brief Notes that a pass into the raw term was recorded: the contributions are not empty from now on. */
			void noteRecorded () noexcept { m_recorded = true; }

			/** @brief The raw term through the horizontal blur into the blurred term, under that name; empty before a recorded pass. */
			[[nodiscard]]
			IndirectPostProcessEffect::DenoiseContribution denoiseContribution (const char * name, const char * code, const std::array< float, 4 > & dynamics);

			/** @brief The blurred term as the texture "Tex" with the material properties, dynamics vector 0 = (intensity, 0, 0, 0); empty before a recorded pass. */
			[[nodiscard]]
			IndirectPostProcessEffect::CombineContribution combineContribution (const char * name, const char * code, float intensity) const;

			[[nodiscard]] const IntermediateRenderTarget & raw () const noexcept { return m_raw; }
			[[nodiscard]] const IntermediateRenderTarget & blurH () const noexcept { return m_blurH; }
			[[nodiscard]] const IntermediateRenderTarget & blurV () const noexcept { return m_blurV; }

		private:

			IntermediateRenderTarget m_raw;
			IntermediateRenderTarget m_blurH;
			IntermediateRenderTarget m_blurV;
			/* Whether a pass was recorded since create(): the targets hold a term only then. */
			bool m_recorded{false};
	};
}
