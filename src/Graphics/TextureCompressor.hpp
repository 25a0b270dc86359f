#pragma once

#include <cstdint>
#include <vector>

namespace Ovl::Graphics
{
	/** @brief The block formats of the CPU compressor: BC7 for colour, BC5 for normal maps, BC4 for grey-scale data. */
	enum class BlockFormat : uint8_t
	{
		BC7 = 0,
		BC5 = 1,
		BC4 = 2
	};

	/**
	 * @brief One block-compressed mip level: ceil(width / 4) × ceil(height / 4) blocks in row-major order
	 * (16 bytes each in BC7 and BC5, 8 in BC4). Empty data means "no result".
	 */
	struct CompressedMipLevel
	{
		std::vector< uint8_t > data;
		uint32_t width{0};
		uint32_t height{0};
	};
}
