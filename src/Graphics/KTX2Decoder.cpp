/*
 * Turns the bytes of a KTX 2.0 container into engine data: a block-compressed mip chain, an RGBA
 * pixmap, or the text of one key/value entry. Both decode paths run the same steps in the same
 * order: openContainer() parses, firstDeliveredLevel() picks the starting level, admitLevels()
 * checks the budget on declared sizes, and only then does copyFirstImage() inflate or copy.
 * Key/value lookups skip the parser: keyValueSection() finds the section in the raw header and
 * findKeyValue() walks it. No state is kept between calls; the one thing shared with a caller is
 * the optional account in the options, which admitLevels() charges.
 */
#include "KTX2Decoder.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "Base/IO.hpp"
#include "KTX2Container.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/* The UNORM → sRGB pairs: BC1 RGB, BC1 RGBA, BC2, BC3, BC7, ETC2 RGB8, ETC2 RGB8A1, ETC2 RGBA8, ASTC 4×4. */
		constexpr std::array< std::pair< VkFormat, VkFormat >, 9 > SRGBPairs{{
			{VK_FORMAT_BC1_RGB_UNORM_BLOCK, VK_FORMAT_BC1_RGB_SRGB_BLOCK},
			{VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_BC1_RGBA_SRGB_BLOCK},
			{VK_FORMAT_BC2_UNORM_BLOCK, VK_FORMAT_BC2_SRGB_BLOCK},
			{VK_FORMAT_BC3_UNORM_BLOCK, VK_FORMAT_BC3_SRGB_BLOCK},
			{VK_FORMAT_BC7_UNORM_BLOCK, VK_FORMAT_BC7_SRGB_BLOCK},
			{VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK},
			{VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK, VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK},
			{VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK, VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK},
			{VK_FORMAT_ASTC_4x4_UNORM_BLOCK, VK_FORMAT_ASTC_4x4_SRGB_BLOCK},
		}};

		// Enough of the header to reach the two 4-byte fields read at 56 and 60, since 60 + 4 =
		// 64.
		constexpr size_t KeyValueHeaderBytes{64};

		// Goes through memcpy because the offset may not be aligned for a uint32_t. The value is
		// taken in the host's byte order, which matches the little-endian container on
		// little-endian machines. Nothing is checked here: the caller must already know that
		// offset + 4 lies within bytes.
		[[nodiscard]]
		uint32_t
		readU32 (std::span< const uint8_t > bytes, size_t offset) noexcept
		{
			uint32_t value = 0;
			std::memcpy(&value, bytes.data() + offset, sizeof(value));

			return value;
		}

		/** @brief The key/value section's place from the first 64 bytes of a container, when the header allows it. */
		[[nodiscard]]
		std::optional< std::pair< uint32_t, uint32_t > >
		keyValueSection (std::span< const uint8_t > header, uint64_t containerSize) noexcept
		{
			if ( header.size() < KeyValueHeaderBytes || !KTX2Decoder::isKTX2(header) )
			{
				return std::nullopt;
			}

			const auto offset = readU32(header, 56);
			const auto length = readU32(header, 60);

			// The offset is compared with the size before the subtraction, so containerSize -
			// offset cannot wrap. With a size of 1000 and an offset of 900, 100 bytes remain and a
			// length of 200 is refused. Testing offset + length instead would risk a 32-bit
			// overflow. A length of 0 means there are no entries to search.
			if ( length == 0 || length > KTX2Decoder::MaxKeyValueSectionBytes || offset > containerSize || containerSize - offset < length )
			{
				return std::nullopt;
			}

			return std::make_pair(offset, length);
		}

		/** @brief Looks a key up in a key/value section, entry by entry, stopping at the first malformed length. */
		[[nodiscard]]
		std::optional< std::string >
		findKeyValue (std::span< const uint8_t > section, std::string_view key)
		{
			uint64_t position = 0;

			// The subtraction relies on position never passing section.size(), which the break at
			// the end of the loop ensures.
			while ( section.size() - position >= sizeof(uint32_t) )
			{
				const auto length = readU32(section, position);
				const auto remaining = section.size() - position - sizeof(uint32_t);

				// The length comes from the container, so it is bounded before subspan(), which
				// does no checking itself. After a bad length the next entry cannot be located,
				// hence the end of the search rather than a skip.
				if ( length == 0 || length > remaining )
				{
					return std::nullopt;
				}

				const auto entry = section.subspan(position + sizeof(uint32_t), length);
				const auto nul = std::find(entry.begin(), entry.end(), uint8_t{0});

				// An entry is a key, a NUL, then the value. One without a NUL has no key to
				// compare and is passed over, while the search goes on with the next.
				if ( nul != entry.end() )
				{
					const std::string_view entryKey{reinterpret_cast< const char * >(entry.data()), static_cast< size_t >(nul - entry.begin())};

					if ( entryKey == key )
					{
						auto valueEnd = entry.end();

						// The first test is for an empty value, where the last byte of the entry
						// is the key's own NUL and must not be taken off. At most one NUL is
						// removed: "key\0binary\0" gives "binary", and a value ending in two NULs
						// keeps one.
						if ( valueEnd != nul + 1 && *(valueEnd - 1) == 0 )
						{
							--valueEnd;
						}

						return std::string{nul + 1, valueEnd};
					}
				}

				/* The next entry: the length field, the entry, then the padding to 4 bytes. */
				position += sizeof(uint32_t) + ((uint64_t{length} + 3) & ~uint64_t{3});

				// The last entry may come without its padding, which puts position past the end.
				// In a section of 9 bytes holding one entry of length 5, position becomes 4 + 8 =
				// 12; without this break, 9 - 12 would wrap to a huge unsigned number and the loop
				// would read outside the section.
				if ( position >= section.size() )
				{
					break;
				}
			}

			return std::nullopt;
		}

		/** @brief Parses a container, tracing the refusal; the level count gets its own message. */
		[[nodiscard]]
		std::optional< KTX2::Reader >
		openContainer (std::span< const uint8_t > bytes, const std::string & name)
		{
			if ( bytes.size() >= KTX2::HeaderBytes && KTX2Decoder::isKTX2(bytes) )
			{
				// Read straight from the header, ahead of the parser, so that an excessive count
				// is reported with its number. A stored 0 counts as one level. Shorter or
				// unrecognised input skips this block and is left to the parser to refuse.
				const auto levelCount = std::max(readU32(bytes, 40), 1U);

				if ( levelCount > KTX2::MaxLevels )
				{
					TraceError{KTX2Decoder::TracerTag} << "The KTX2 container '" << name << "' declares " << levelCount << " mip levels (1 to 32 expected) !";

					return std::nullopt;
				}
			}

			std::string error;
			auto reader = KTX2::Reader::parse(bytes, error);

			if ( !reader )
			{
				TraceError{KTX2Decoder::TracerTag} << "Unable to open the KTX2 container '" << name << "' : " << error;
			}

			return reader;
		}

		/** @brief The first level whose extent fits maxDimension (0: level 0); the last level when none does. */
		[[nodiscard]]
		uint32_t
		firstDeliveredLevel (const KTX2::Reader & reader, uint32_t maxDimension) noexcept
		{
			const auto & description = reader.description();
			const auto count = reader.storedLevelCount();

			if ( maxDimension == 0 )
			{
				return 0;
			}

			// Both sides must fit. For 4096x2048 and a limit of 1024, levels 0 (4096x2048) and 1
			// (2048x1024) are too wide, and level 2 (1024x512) is returned.
			for ( uint32_t level = 0; level < count; ++level )
			{
				if ( KTX2::levelExtent(description.width, level) <= maxDimension && KTX2::levelExtent(description.height, level) <= maxDimension )
				{
					return level;
				}
			}

			// The limit is a wish, not a condition: a 4096x4096 container with two levels and a
			// limit of 512 still delivers level 1, at 2048x2048. The pixel budget is what refuses
			// a picture. At least one stored level is assumed, as 0 - 1 would wrap.
			return count - 1;
		}

		/**
		 * @brief Whether the levels [first, end) may be read, judged on the level index before anything is inflated: the
		 * first within the pixel budget, each inflating to no more than a picture of the budget holds as RGBA, and all
		 * of them (with the extra bytes of what is made from them) counted on the options' account.
		 * @return False after one Error.
		 */
		[[nodiscard]]
		bool
		admitLevels (const KTX2::Reader & reader, uint32_t first, uint32_t end, const KTX2Decoder::Options & options, const std::string & name, uint64_t extraBytes)
		{
			const auto & description = reader.description();
			const uint64_t width = KTX2::levelExtent(description.width, first);
			// A height of 0 marks a one-dimensional image, counted as one row so that the pixel
			// count does not come out as zero.
			const uint64_t height = description.height == 0 ? 1 : KTX2::levelExtent(description.height, first);

			if ( !Base::PixelFactory::Internal::admitPicture(KTX2Decoder::TracerTag, {options.maxPixels, nullptr, name}, width, height) )
			{
				return false;
			}

			// Four bytes per RGBA pixel, so a budget of 1,000,000 pixels allows 4,000,000 bytes
			// per level. The product saturates at UINT64_MAX, as a wrapped one would give a very
			// large budget a tiny cap.
			const auto levelCap = options.maxPixels > UINT64_MAX / 4 ? UINT64_MAX : options.maxPixels * 4;
			uint64_t bytes = extraBytes;

			// The min() lets a caller name an end past the stored levels without reading an index
			// entry that does not exist.
			for ( auto level = first; level < std::min(end, reader.storedLevelCount()); ++level )
			{
				const auto & entry = reader.levelEntry(level);
				// Without supercompression the stored length is what will be copied; otherwise the
				// declared inflated length counts, because a small stored level can expand to a
				// large one.
				const auto levelBytes = reader.supercompression() == KTX2::Supercompression::None ? entry.byteLength : entry.uncompressedByteLength;

				if ( levelBytes > levelCap )
				{
					TraceError{KTX2Decoder::TracerTag} << "The level " << level << " of the KTX2 container '" << name << "' inflates to " << levelBytes <<
						" bytes, more than the " << levelCap << " bytes of a picture of the budget of " << options.maxPixels << " pixels (" <<
						Base::PixelFactory::MaxPixelsKey << "), refused !";

					return false;
				}

				bytes += levelBytes;
			}

			// The account is charged once, after all the levels have passed, so a chain refused
			// above reserves nothing. Without an account only the per-picture limits apply.
			return options.account == nullptr || options.account->reserve(KTX2Decoder::TracerTag, name, bytes);
		}

		/**
		 * @brief The bytes of layer 0, face 0 of a level (inflated first when supercompressed).
		 * @return False, traced, when the level cannot be read.
		 */
		bool
		copyFirstImage (const KTX2::Reader & reader, uint32_t level, const std::string & name, std::vector< uint8_t > & out)
		{
			const auto imageBytes = reader.imageBytes(level);

			// Stored levels are copied directly, and just the first image of them, so further
			// layers and faces never enter out.
			if ( reader.supercompression() == KTX2::Supercompression::None )
			{
				const auto stored = reader.storedLevelData(level);

				// This check must precede the iterator arithmetic below, which would otherwise run
				// past the stored bytes. An image size of 0 is refused too, so success always
				// means some data.
				if ( imageBytes == 0 || imageBytes > stored.size() )
				{
					TraceError{KTX2Decoder::TracerTag} << "The level " << level << " of the KTX2 container '" << name << "' overruns the payload !";

					return false;
				}

				out.assign(stored.begin(), stored.begin() + static_cast< std::ptrdiff_t >(imageBytes));

				return true;
			}

			std::string error;

			// Supercompression covers the level as a whole, so all its images are inflated into
			// out and the tail is cut off afterwards. The first image starts at byte 0, which
			// makes a plain resize() enough.
			if ( !reader.levelData(level, out, error) )
			{
				TraceError{KTX2Decoder::TracerTag} << "Unable to locate the level " << level << " of the KTX2 container '" << name << "' : " << error;

				return false;
			}

			// The size is checked again on the inflated bytes: a larger imageBytes would make the
			// resize() below grow the buffer and pad it with zeros instead of trimming it.
			if ( imageBytes == 0 || imageBytes > out.size() )
			{
				TraceError{KTX2Decoder::TracerTag} << "The level " << level << " of the KTX2 container '" << name << "' overruns the payload !";
				out.clear();

				return false;
			}

			out.resize(static_cast< size_t >(imageBytes));

			return true;
		}
	}

	bool
	KTX2Decoder::isKTX2 (std::span< const uint8_t > bytes) noexcept
	{
		// The size test comes first because this form of std::equal reads as many bytes as the
		// identifier has, without knowing where bytes ends.
		return bytes.size() >= KTX2::Identifier.size() && std::equal(KTX2::Identifier.begin(), KTX2::Identifier.end(), bytes.begin());
	}

	VkFormat
	KTX2Decoder::sRGBFormat (VkFormat format) noexcept
	{
		for ( const auto & [unorm, sRGB] : SRGBPairs )
		{
			if ( format == unorm )
			{
				return sRGB;
			}
		}

		// Formats outside the table come back unchanged, as do those already sRGB, so applying the
		// function twice gives the same result as once.
		return format;
	}

	VkFormat
	KTX2Decoder::unormFormat (VkFormat format) noexcept
	{
		for ( const auto & [unorm, sRGB] : SRGBPairs )
		{
			if ( format == sRGB )
			{
				return unorm;
			}
		}

		return format;
	}

	uint32_t
	KTX2Decoder::channelCount (VkFormat format) noexcept
	{
		// Folding to UNORM first means the table's sRGB formats need no cases of their own: BC7
		// sRGB becomes BC7 UNORM and gives 4.
		switch ( unormFormat(format) )
		{
			case VK_FORMAT_R8_UNORM :
			case VK_FORMAT_BC4_UNORM_BLOCK :
				return 1;

			case VK_FORMAT_R8G8_UNORM :
			case VK_FORMAT_BC5_UNORM_BLOCK :
				return 2;

			case VK_FORMAT_BC1_RGB_UNORM_BLOCK :
			case VK_FORMAT_BC6H_UFLOAT_BLOCK :
			case VK_FORMAT_BC6H_SFLOAT_BLOCK :
			case VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK :
				return 3;

			case VK_FORMAT_R8G8B8A8_UNORM :
			case VK_FORMAT_BC1_RGBA_UNORM_BLOCK :
			case VK_FORMAT_BC2_UNORM_BLOCK :
			case VK_FORMAT_BC3_UNORM_BLOCK :
			case VK_FORMAT_BC7_UNORM_BLOCK :
			case VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK :
			case VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK :
			case VK_FORMAT_ASTC_4x4_UNORM_BLOCK :
				return 4;

			default :
				return 0;
		}
	}

	std::optional< std::string >
	KTX2Decoder::readKeyValue (const std::filesystem::path & filepath, std::string_view key)
	{
		std::vector< std::byte > header;

		if ( !Base::IO::fileGetRange(filepath, 0, KeyValueHeaderBytes, header) )
		{
			return std::nullopt;
		}

		const std::span< const uint8_t > headerBytes{reinterpret_cast< const uint8_t * >(header.data()), header.size()};
		/* The section is checked against the file when it is read: fileGetRange() refuses a range past the end. */
		const auto section = keyValueSection(headerBytes, UINT64_MAX);

		if ( !section )
		{
			return std::nullopt;
		}

		std::vector< std::byte > bytes;

		// The length has already been held to MaxKeyValueSectionBytes by keyValueSection(), which
		// bounds this read whatever the header claims. The size comparison rejects a short read,
		// so the search never runs on a truncated section.
		if ( !Base::IO::fileGetRange(filepath, section->first, section->second, bytes) || bytes.size() != section->second )
		{
			return std::nullopt;
		}

		return findKeyValue({reinterpret_cast< const uint8_t * >(bytes.data()), bytes.size()}, key);
	}

	std::optional< std::string >
	KTX2Decoder::readKeyValue (std::span< const uint8_t > bytes, std::string_view key)
	{
		// The real size is passed here, and that check is what makes the subspan() below valid.
		const auto section = keyValueSection(bytes, bytes.size());

		if ( !section )
		{
			return std::nullopt;
		}

		return findKeyValue(bytes.subspan(section->first, section->second), key);
	}

	KTX2Decoder::Result
	KTX2Decoder::decodeCompressed (std::span< const uint8_t > bytes, const Options & options, const std::string & name)
	{
		const auto reader = openContainer(bytes, name);

		if ( !reader )
		{
			return {};
		}

		if ( !reader->format().blockCompressed )
		{
			TraceError{TracerTag} << "The KTX2 container '" << name << "' holds uncompressed data, it cannot feed the block-compressed path !";

			return {};
		}

		Result result;
		// The sRGB choice is dropped here: a BC7 sRGB container yields BC7 UNORM, and sRGBFormat()
		// gives the way back for a caller that wants the sRGB view of it.
		result.format = unormFormat(static_cast< VkFormat >(reader->description().vkFormat));

		if ( result.format == VK_FORMAT_UNDEFINED )
		{
			TraceError{TracerTag} << "The KTX2 container '" << name << "' yielded an undefined Vulkan format !";

			return {};
		}

		const auto & description = reader->description();
		const auto first = firstDeliveredLevel(*reader, options.maxDimension);

		// Must stay ahead of the copy loop, since copying is where memory is allocated and levels
		// are inflated.
		if ( !admitLevels(*reader, first, reader->storedLevelCount(), options, name, 0) )
		{
			return {};
		}

		result.levels.reserve(reader->storedLevelCount() - first);

		for ( auto level = first; level < reader->storedLevelCount(); ++level )
		{
			CompressedMipLevel mipLevel;

			// One unreadable level discards the whole chain, including the levels already copied,
			// so a caller never receives a chain with a gap or a missing tail.
			if ( !copyFirstImage(*reader, level, name, mipLevel.data) )
			{
				return {};
			}

			// The extent uses the container's own level number, not the position in result.levels.
			// With a width of 4096 and first at 2, levels[0] is container level 2 and is 1024
			// wide.
			mipLevel.width = KTX2::levelExtent(description.width, level);
			mipLevel.height = KTX2::levelExtent(description.height, level);
			result.levels.push_back(std::move(mipLevel));
		}

		if ( first > 0 )
		{
			TraceInfo{TracerTag} << "The KTX2 container '" << name << "' was clamped from " << description.width << "x" << description.height <<
				" down to " << result.levels.front().width << "x" << result.levels.front().height << " (" << first << " top level(s) dropped).";
		}

		// A missing entry or another value leaves the mask false and does not fail the decode. The
		// comparison works without a NUL because readKeyValue() has removed the one KTX2Writer
		// stores.
		const auto coverage = readKeyValue(bytes, AlphaCoverageKey);
		result.binaryAlphaMask = coverage.has_value() && *coverage == "binary";

		return result;
	}

	bool
	KTX2Decoder::decodeToPixmap (std::span< const uint8_t > bytes, const Options & options, const std::string & name, Base::PixelFactory::Pixmap< uint8_t > & out)
	{
		const auto reader = openContainer(bytes, name);

		if ( !reader )
		{
			return false;
		}

		const auto vkFormat = reader->description().vkFormat;

		/* Anything but 8-bit RGBA would be read as garbage pixels. */
		if ( vkFormat != VK_FORMAT_R8G8B8A8_UNORM && vkFormat != VK_FORMAT_R8G8B8A8_SRGB )
		{
			TraceError{TracerTag} << "The KTX2 container '" << name << "' holds the Vulkan format " << vkFormat << ", not 8-bit RGBA: it cannot become a pixmap !";

			return false;
		}

		const auto & description = reader->description();
		const auto level = firstDeliveredLevel(*reader, options.maxDimension);
		const auto width = KTX2::levelExtent(description.width, level);
		// Absent dimensions are stored as 0 and count as 1, so the size products below hold for
		// 1D, 2D and 3D containers alike.
		const auto height = description.height == 0 ? 1U : KTX2::levelExtent(description.height, level);
		const auto depth = description.depth == 0 ? 1U : KTX2::levelExtent(description.depth, level);
		std::vector< uint8_t > pixels;

		/* Only this level is read, and the pixmap made from it holds its first slice as RGBA. */
		if ( !admitLevels(*reader, level, level + 1, options, name, uint64_t{width} * height * 4) )
		{
			return false;
		}

		if ( !copyFirstImage(*reader, level, name, pixels) )
		{
			return false;
		}

		/* The image of a 3D level holds its depth slices one after the other: the pixmap is the first one. */
		uint64_t sliceBytes = 0;
		uint64_t imageBytes = 0;

		// The size must match exactly, so wrong dimensions cannot shift rows or leave pixels
		// undefined. For 256x256 with 4 slices, sliceBytes is 262,144 and imageBytes 1,048,576.
		// The products are formed with overflow checks because a wrapped one could match a small
		// buffer by chance.
		if ( __builtin_mul_overflow(uint64_t{width} * height, uint64_t{4}, &sliceBytes) || __builtin_mul_overflow(sliceBytes, uint64_t{depth}, &imageBytes) || pixels.size() != imageBytes )
		{
			TraceError{TracerTag} << "The level " << level << " of the KTX2 container '" << name << "' overruns the payload !";

			return false;
		}

		/* The first slice becomes the pixmap's own pixels: no second copy of a level. */
		pixels.resize(static_cast< size_t >(sliceBytes));

		// resize() keeps the capacity, and the vector is about to be moved into the pixmap, which
		// could then hold on to the memory of the dropped slices for its whole life.
		if ( depth > 1 )
		{
			pixels.shrink_to_fit();
		}

		// Built in a local and moved to out only at the end, which is how out stays untouched on
		// failure.
		Base::PixelFactory::Pixmap< uint8_t > pixmap;

		// The element count is checked before initialize() runs, and the short-circuit keeps
		// pixels from being moved when it does not fit.
		if ( !Base::PixelFactory::Pixmap< uint8_t >::elementCountFits(width, height, Base::PixelFactory::ChannelMode::RGBA) ||
			!pixmap.initialize(width, height, Base::PixelFactory::ChannelMode::RGBA, std::move(pixels)) )
		{
			TraceError{TracerTag} << "Unable to build a pixmap from the KTX2 container '" << name << "' !";

			return false;
		}

		out = std::move(pixmap);

		return true;
	}
}
