#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <volk.h>

#include "Base/PixelFactory/FileFormatInterface.hpp"
#include "Base/PixelFactory/Pixmap.hpp"
#include "TextureCompressor.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief Reads KTX 2.0 containers: a block-compressed mip chain ready for upload, an 8-bit RGBA pixmap, single
	 * key/value entries, and the sRGB partners and channel counts of Vulkan formats.
	 * @note Stateless: every function may run on any thread. Containers are outside input: every field is checked
	 * before use, and failures are Errors under "KTX2Decoder" with an empty result. Basis Universal payloads are
	 * refused (this engine does not transcode them).
	 */
	class KTX2Decoder final
	{
		public:

			static constexpr auto TracerTag{"KTX2Decoder"};

			/** @brief The key of the bake fingerprint (text followed by one NUL). */
			static constexpr auto BakeKey{"Ovalis.Bake"};
			/** @brief The key of the binary alpha-coverage mark (the value "binary" followed by one NUL). */
			static constexpr auto AlphaCoverageKey{"Ovalis.AlphaCoverage"};
			/** @brief The largest key/value section readKeyValue() reads. */
			static constexpr uint32_t MaxKeyValueSectionBytes{1048576};

			struct Options
			{
				/** @brief The largest width and height wanted for the first delivered level; 0 means no limit. */
				uint32_t maxDimension{0};
				/**
				 * @brief The largest width x height of the first delivered level; no delivered level may inflate to more
				 * bytes than a picture of that many pixels holds as RGBA. Checked on the level index, before inflating.
				 */
				uint64_t maxPixels{Base::PixelFactory::DefaultMaxPixels};
				/** @brief The account the delivered levels' bytes are counted on (with the other pictures of a model), or null. */
				Base::PixelFactory::PictureAccount * account{nullptr};
			};

			/** @brief A block-compressed chain; empty levels or a format of 0 mean failure. */
			struct Result
			{
				std::vector< CompressedMipLevel > levels;
				/** @brief Always the UNORM member of an sRGB pair. */
				VkFormat format{VK_FORMAT_UNDEFINED};
				bool binaryAlphaMask{false};

				[[nodiscard]]
				bool isValid () const noexcept { return !levels.empty() && format != VK_FORMAT_UNDEFINED; }
			};

			KTX2Decoder () = delete;

			/** @brief True when the bytes hold at least 12 bytes and begin with the KTX 2.0 identifier. */
			[[nodiscard]]
			static bool isKTX2 (std::span< const uint8_t > bytes) noexcept;

			/** @brief The sRGB partner of the nine UNORM block formats that have one; the argument otherwise. */
			[[nodiscard]]
			static VkFormat sRGBFormat (VkFormat format) noexcept;

			/** @brief The UNORM partner of those nine sRGB formats; the argument otherwise. */
			[[nodiscard]]
			static VkFormat unormFormat (VkFormat format) noexcept;

			/** @brief The channels a format holds (an sRGB member counts as its UNORM partner): 1 to 4, or 0 when unknown. */
			[[nodiscard]]
			static uint32_t channelCount (VkFormat format) noexcept;

			/**
			 * @brief The value of a key/value entry (less one final NUL), reading only the header and the key/value
			 * section of the file, never the payload.
			 * @return Nothing for a missing key, a file that is not a container, or a section above 1 MiB.
			 */
			[[nodiscard]]
			static std::optional< std::string > readKeyValue (const std::filesystem::path & filepath, std::string_view key);

			/** @brief readKeyValue() on a container held in memory. */
			[[nodiscard]]
			static std::optional< std::string > readKeyValue (std::span< const uint8_t > bytes, std::string_view key);

			/**
			 * @brief The block-compressed chain of layer 0, face 0, from the first level within options.maxDimension.
			 * @param name The container's name in messages.
			 * @return An empty result on any failure (traced).
			 */
			[[nodiscard]]
			static Result decodeCompressed (std::span< const uint8_t > bytes, const Options & options, const std::string & name);

			/**
			 * @brief The first level within options.maxDimension of an 8-bit RGBA container as a 4-channel pixmap.
			 * @return False (traced) on any failure, a container of another format included; out is then untouched.
			 */
			static bool decodeToPixmap (std::span< const uint8_t > bytes, const Options & options, const std::string & name, Base::PixelFactory::Pixmap< uint8_t > & out);
	};
}
