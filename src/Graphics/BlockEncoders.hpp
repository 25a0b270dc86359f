#pragma once

#include <cstddef>
#include <cstdint>

namespace Ovl::Graphics::BlockEncoders
{
	/** @brief The bytes of one 4 × 4 RGBA8 tile, row by row, four bytes a texel. */
	static constexpr size_t TileBytes{64};

	/** @brief The bytes of a BC7 or BC5 block. */
	static constexpr size_t BC7BlockBytes{16};
	static constexpr size_t BC5BlockBytes{16};

	/** @brief The bytes of a BC4 block. */
	static constexpr size_t BC4BlockBytes{8};

	/** @brief Builds the encoders' process-wide tables now rather than at the first block. Any thread, any number of times. */
	void prepareTables () noexcept;

	/**
	 * @brief Encodes one 4 × 4 RGBA8 tile as a BC7 block.
	 * @note Searches modes 0 to 7 (the three-colour-channel modes only for opaque tiles; mode 7 only for translucent
	 * ones), the partitions a line-fit estimate ranks best, endpoints by principal axis then least squares with every
	 * p-bit choice and an index-aware rounding, then walks the endpoints of the best few candidates to a local minimum;
	 * it minimises the squared error of the four channels with equal weights, an opaque tile keeping alpha 255 exactly.
	 * A pure function of the tile: the same bytes on every thread. Any thread.
	 */
	void encodeBC7 (const uint8_t * tile, uint8_t * block) noexcept;

	/**
	 * @brief Encodes 16 one-byte values as a BC4 block.
	 * @param texels The first value; the next ones follow every stride bytes (4 for a channel of an RGBA tile).
	 * @note Tries both endpoint orders (eight interpolated values, or six with exact 0 and 255) and searches three codes
	 * around the extremes of each. Any thread.
	 */
	void encodeBC4 (const uint8_t * texels, size_t stride, uint8_t * block) noexcept;

	/** @brief Encodes the red and green channels of a 4 × 4 RGBA8 tile as a BC5 block (two BC4 blocks). Any thread. */
	void encodeBC5 (const uint8_t * tile, uint8_t * block) noexcept;
}
