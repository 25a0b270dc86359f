#pragma once

#include <cstdint>
#include <functional>

#include "Base/PixelFactory/Pixmap.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief Builds the mip levels of an 8-bit image on the CPU, one at a time, handing each to a callback.
	 * @note sRGB colour is reduced in linear light, normal maps are renormalised at every level, and binary alpha masks keep
	 * the alpha-test coverage of the base level. Pure functions: any thread, the callback runs on the caller's thread in
	 * level order. At most the current level, its successor and one treated copy are alive at once.
	 */
	class MipChain final
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"MipChain"};

			using Pixmap = Base::PixelFactory::Pixmap< uint8_t >;

			/** @brief How the content is treated. */
			struct Treatment
			{
				/** @brief The colour is sRGB-encoded: reduce it in linear light. */
				bool sRGB{false};
				/** @brief RGB holds a unit vector mapped from [−1, 1] to [0, 255]: renormalise each level. */
				bool normalMap{false};
				/** @brief Dilate colour under transparent texels and keep the alpha-test coverage of binary masks. */
				bool preserveAlphaCoverage{false};
			};

			/** @brief Receives (level index, level); answers false to stop the chain. */
			using LevelCallback = std::function< bool (uint32_t, const Pixmap &) >;

			MipChain () = delete;

			/**
			 * @brief Produces the levels, base first.
			 * @param levelCount 0 for the full chain; a count above the full chain is lowered to it.
			 * @return True when every level was produced and accepted. False with an Error for an invalid pixmap (valid: non-zero
			 * size, data, 1 or 4 channels) or a level that cannot be made; false silently when the callback refuses a level.
			 */
			static bool build (const Pixmap & pixmap, uint32_t levelCount, const Treatment & treatment, const LevelCallback & callback);

			/** @brief The number of levels of the full chain: floor(log2(max(width, height))) + 1; 0 for an empty size. */
			[[nodiscard]]
			static uint32_t fullLevelCount (uint32_t width, uint32_t height) noexcept;

			/** @brief A copy whose RGB vectors (pixmap taken as RGBA) are renormalised; alpha is kept. */
			[[nodiscard]]
			static Pixmap renormalizedNormals (const Pixmap & pixmap);
	};

	/** @brief The alpha rescale that keeps the alpha-test coverage of a binary mask through its mip levels. */
	class AlphaCoverage final
	{
		public:

			AlphaCoverage () = delete;

			/** @brief The fraction of texels whose alpha × scale reaches the reference × 255; 0 without alpha. */
			[[nodiscard]]
			static float coverage (const MipChain::Pixmap & pixmap, float scale, float alphaReference) noexcept;

			/**
			 * @brief Scales alpha (in place) so that the share of texels reaching the reference is as near the target as a
			 * 16-step search of the scale allows; a scale within 1 % of 1 leaves the pixmap unchanged.
			 * @note Does nothing without alpha (2 or 4 channels), for an invalid pixmap or a target not above 0.
			 */
			static void rescaleToCoverage (MipChain::Pixmap & pixmap, float targetCoverage, float alphaReference) noexcept;
	};
}
