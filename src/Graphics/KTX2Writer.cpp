/*
 * Checks a block-compressed mip chain, assembles it into a KTX 2.0 container in memory, and puts
 * the result on disk as the last step. The format gives the block size, which the chain check
 * needs to work out each level's expected byte count. The builder then takes the images and the
 * text entries before it serializes them. Each refusal is traced and ends the call before the file
 * is touched. The entries use the keys KTX2Decoder reads back, so both classes must agree on them.
 */
#include "KTX2Writer.hpp"

#include <string>
#include <vector>

#include "Base/IO.hpp"
#include "KTX2Container.hpp"
#include "KTX2Decoder.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/** @brief Bytes of a 4 × 4 block of the accepted formats: 8 for BC4, 16 for the others; 0 for any other format. */
		[[nodiscard]]
		uint32_t
		blockBytes (VkFormat format) noexcept
		{
			// Doubles as the list of accepted formats: write() refuses whatever gets 0 here, so a
			// new format needs its block size added and nothing else in this file's checks.
			switch ( format )
			{
				case VK_FORMAT_BC4_UNORM_BLOCK :
					return 8;

				case VK_FORMAT_BC5_UNORM_BLOCK :
				case VK_FORMAT_BC7_UNORM_BLOCK :
				case VK_FORMAT_BC7_SRGB_BLOCK :
					return 16;

				default :
					return 0;
			}
		}

		/** @brief Level 0 not empty, every level of its expected extent and byte count, 1 to 32 levels. */
		[[nodiscard]]
		bool
		isConsistentChain (std::span< const CompressedMipLevel > chain, uint32_t bytesPerBlock) noexcept
		{
			// The empty test comes first because front() on an empty span is undefined.
			if ( chain.empty() || chain.size() > KTX2::MaxLevels || chain.front().width == 0 || chain.front().height == 0 )
			{
				return false;
			}

			for ( uint32_t level = 0; level < chain.size(); ++level )
			{
				const auto & mipLevel = chain[level];
				const auto width = KTX2::levelExtent(chain.front().width, level);
				const auto height = KTX2::levelExtent(chain.front().height, level);
				// Partial blocks count as whole ones. A 10x6 level takes 3 x 2 = 6 blocks, 96
				// bytes at 16 per block, and a 1x1 level still takes one block. Widening to 64
				// bits before adding 3 keeps large extents from wrapping.
				const auto blocks = ((uint64_t{width} + 3) / 4) * ((uint64_t{height} + 3) / 4);

				// Extents are derived from level 0 for each level, so a skipped or repeated level
				// is caught even when its data fits its own stated size.
				if ( mipLevel.width != width || mipLevel.height != height || mipLevel.data.size() != blocks * bytesPerBlock )
				{
					return false;
				}
			}

			return true;
		}

		/** @brief A text value with its terminating NUL, as the engine's entries are stored. */
		[[nodiscard]]
		std::vector< uint8_t >
		textValue (std::string_view text)
		{
			std::vector< uint8_t > value{text.begin(), text.end()};
			// A string_view carries no terminator, so it is added by hand.
			// KTX2Decoder::readKeyValue() takes one NUL off again.
			value.push_back(0);

			return value;
		}
	}

	bool
	KTX2Writer::write (const std::filesystem::path & filepath, VkFormat format, std::span< const CompressedMipLevel > chain, uint32_t zstdLevel, std::string_view bakeFingerprint, bool binaryAlphaCoverage)
	{
		const auto bytesPerBlock = blockBytes(format);

		if ( bytesPerBlock == 0 )
		{
			TraceError{TracerTag} << "The format " << static_cast< int32_t >(format) << " is not a block format the writer handles (BC7, BC5, BC4) !";

			return false;
		}

		if ( !isConsistentChain(chain, bytesPerBlock) )
		{
			TraceError{TracerTag} << "The mip chain for '" << filepath << "' is empty, longer than 32 levels, or inconsistent with its format !";

			return false;
		}

		if ( zstdLevel > MaxZstdLevel )
		{
			TraceError{TracerTag} << "The zstd level " << zstdLevel << " is out of range (0 to 22) !";

			return false;
		}

		// Only the format, the extent and the level count are set; the other fields keep their
		// defaults.
		KTX2::Description description;
		description.vkFormat = static_cast< uint32_t >(format);
		description.width = chain.front().width;
		description.height = chain.front().height;
		description.levelCount = static_cast< uint32_t >(chain.size());

		std::string error;
		auto builder = KTX2::Builder::create(description, error);

		if ( !builder )
		{
			TraceError{TracerTag} << "Unable to create the KTX2 container for '" << filepath << "' : " << error;

			return false;
		}

		for ( uint32_t level = 0; level < chain.size(); ++level )
		{
			// The two zeros select layer 0 and face 0, the same image the decoder delivers.
			if ( !builder->setImage(level, 0, 0, chain[level].data, error) )
			{
				TraceError{TracerTag} << "Unable to store the level " << level << " of '" << filepath << "' : " << error;

				return false;
			}
		}

		if ( !builder->setKeyValue("KTXwriter", textValue("Ovalis"), error) )
		{
			TraceError{TracerTag} << "Unable to store the writer's name in '" << filepath << "' : " << error;

			return false;
		}

		// An empty fingerprint stores no entry at all, so a later readKeyValue() returns nothing
		// rather than an empty string.
		if ( !bakeFingerprint.empty() && !builder->setKeyValue(KTX2Decoder::BakeKey, textValue(bakeFingerprint), error) )
		{
			TraceError{TracerTag} << "Unable to store the bake fingerprint of '" << filepath << "' : " << error;

			return false;
		}

		// The mark is written only when true; the decoder takes its absence as false.
		if ( binaryAlphaCoverage && !builder->setKeyValue(KTX2Decoder::AlphaCoverageKey, textValue("binary"), error) )
		{
			TraceError{TracerTag} << "Unable to store the alpha coverage of '" << filepath << "' : " << error;

			return false;
		}

		std::vector< uint8_t > bytes;

		if ( !builder->serialize(zstdLevel, bytes, error) )
		{
			TraceError{TracerTag} << (zstdLevel != 0 ? "Unable to supercompress '" : "Unable to serialize the KTX2 container for '") << filepath << (zstdLevel != 0 ? "' with zstd : " : "' : ") << error;

			return false;
		}

		if ( bytes.empty() )
		{
			TraceError{TracerTag} << "Unable to serialize the KTX2 container for '" << filepath << "' : no data";

			return false;
		}

		// Copied because the file function is given std::byte. For a moment the container is held
		// in memory twice.
		const std::vector< std::byte > content{reinterpret_cast< const std::byte * >(bytes.data()), reinterpret_cast< const std::byte * >(bytes.data()) + bytes.size()};

		// The only step that reaches the disk, so a failure in any step above leaves an existing
		// file alone.
		if ( !Base::IO::filePutContentsAside(filepath, content, true) )
		{
			TraceError{TracerTag} << "Unable to write the KTX2 file '" << filepath << "' !";

			return false;
		}

		return true;
	}
}
