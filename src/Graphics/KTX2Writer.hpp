#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include <volk.h>

#include "TextureCompressor.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief Stores a block-compressed mip chain (BC7, BC5 or BC4) in a KTX 2.0 file, optionally supercompressed with
	 * zstd, tagged with the bake fingerprint ("Ovalis.Bake") and the binary alpha-coverage mark ("Ovalis.AlphaCoverage").
	 * @note Stateless: callable from any thread. Failures are Errors under "KTX2Writer".
	 */
	class KTX2Writer final
	{
		public:

			static constexpr auto TracerTag{"KTX2Writer"};

			/** @brief The highest zstd level accepted. */
			static constexpr uint32_t MaxZstdLevel{22};

			KTX2Writer () = delete;

			/**
			 * @brief Writes the chain (level 0 first, 1 to 32 levels, each level half the previous one) as one 2D image.
			 * @param format VK_FORMAT_BC4_UNORM_BLOCK, VK_FORMAT_BC5_UNORM_BLOCK, VK_FORMAT_BC7_UNORM_BLOCK or VK_FORMAT_BC7_SRGB_BLOCK.
			 * @param zstdLevel 0 stores the levels as they are; 1 to 22 supercompresses them.
			 * @param bakeFingerprint Stored as "Ovalis.Bake" when not empty.
			 * @param binaryAlphaCoverage Stores "Ovalis.AlphaCoverage" = "binary" when true.
			 * @return True when the file was written. The file is replaced atomically (written beside it, then
			 * renamed), missing parent directories are created; a failure leaves any previous file as it was.
			 */
			static bool write (const std::filesystem::path & filepath, VkFormat format, std::span< const CompressedMipLevel > chain, uint32_t zstdLevel, std::string_view bakeFingerprint, bool binaryAlphaCoverage);
	};
}
