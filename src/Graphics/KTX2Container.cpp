/*
 * Reads and writes KTX 2.0 texture containers held in memory. Reader::parse() walks the fixed
 * header, the data format descriptor, the key/value section and the level index in that order,
 * since each step relies on offsets, a format or a shape that an earlier one checked; the
 * accessors then index the borrowed bytes without repeating those checks. Builder works the other
 * way: create() fixes the shape and allocates the levels, the setters fill them in, and
 * serialize() computes the section offsets and emits the bytes. Both sides share formatInfo() for
 * block layouts, checkShape() for consistency rules and the same size arithmetic, so a level's
 * byte count is derived in one place.
 */
#include "KTX2Container.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

#include <zstd.h>

namespace Ovl::Graphics::KTX2
{
	namespace
	{
		/* The data format descriptor: the total size (u32), then the basic block: vendor and type (u32),
		 * version and block size (u16 each), four bytes of model, primaries, transfer and flags, four texel block
		 * dimensions, eight plane sizes, then 16 bytes per sample. */
		constexpr uint32_t DescriptorBlockHeaderBytes{24};
		constexpr uint32_t DescriptorSampleBytes{16};
		// Reader refuses a first block of another version, and Builder writes this one.
		constexpr uint16_t DescriptorVersion{2};

		/* Sample channel qualifiers. */
		constexpr uint8_t SampleLinear{0x10};
		constexpr uint8_t SampleSigned{0x40};

		// Channel ids occupy the low four bits, so the qualifier bits above can be combined with
		// them by OR: alpha with the linear qualifier is 15 | 0x10 = 0x1F.
		constexpr uint8_t ChannelRed{0};
		constexpr uint8_t ChannelGreen{1};
		constexpr uint8_t ChannelBlue{2};
		constexpr uint8_t ChannelAlpha{15};

		// Written for every texture by dataFormatDescriptor(); the reader stores the value it
		// finds without comparing it.
		constexpr uint8_t PrimariesBT709{1};

		// Does no bounds check, so the caller must first have proved that four bytes exist at the
		// offset. memcpy allows an unaligned offset, and the value is taken in the byte order of
		// the host, which has to be little-endian to match the file.
		[[nodiscard]]
		uint32_t
		readU32 (std::span< const uint8_t > bytes, uint64_t offset) noexcept
		{
			uint32_t value = 0;
			std::memcpy(&value, bytes.data() + offset, sizeof(value));

			return value;
		}

		// Same preconditions as readU32(), for eight bytes. The level index entries and the global
		// data fields need the full 64 bits.
		[[nodiscard]]
		uint64_t
		readU64 (std::span< const uint8_t > bytes, uint64_t offset) noexcept
		{
			uint64_t value = 0;
			std::memcpy(&value, bytes.data() + offset, sizeof(value));

			return value;
		}

		// Writes the object representation of the value, so the width on disk is exactly
		// sizeof(value_t). Callers name the type explicitly because a bare literal such as 0 would
		// otherwise be deduced as int.
		template< typename value_t >
		void
		append (std::vector< uint8_t > & out, value_t value)
		{
			uint8_t raw[sizeof(value_t)];
			std::memcpy(raw, &value, sizeof(value_t));
			out.insert(out.end(), raw, raw + sizeof(value_t));
		}

		// Overwrites bytes that already exist and does not grow the vector: the range from offset
		// to offset + sizeof(value_t) must lie within its current size.
		template< typename value_t >
		void
		patch (std::vector< uint8_t > & out, size_t offset, value_t value)
		{
			std::memcpy(out.data() + offset, &value, sizeof(value_t));
		}

		/** @brief True when [offset, offset + length) lies inside a buffer of size bytes (no overflow possible). */
		[[nodiscard]]
		bool
		rangeInside (uint64_t offset, uint64_t length, uint64_t size) noexcept
		{
			// The first test guarantees that the subtraction cannot wrap, which adding offset and
			// length could. With size 100, offset 90 and length 20, the second test compares 20
			// with 10 and fails.
			return offset <= size && length <= size - offset;
		}

		/** @brief The levels a texture of that extent can have: floor(log2(largest extent)) + 1. */
		[[nodiscard]]
		uint32_t
		maximumLevels (const Description & description) noexcept
		{
			// The zeros of unused dimensions drop out of the maximum. For 640 x 480 the largest
			// extent is 640, whose bit width is 10, hence 10 levels; if all three extents are 0
			// the result is 0.
			const auto largest = std::max({description.width, description.height, description.depth});

			return static_cast< uint32_t >(std::bit_width(largest));
		}

		/** @brief The bytes of one face of one layer at a level; false when the product overflows 64 bits. */
		[[nodiscard]]
		bool
		computeImageBytes (const Description & description, const FormatInfo & format, uint32_t level, uint64_t & result) noexcept
		{
			const uint64_t width = levelExtent(description.width, level);
			// An unused dimension counts as one row or one slice; otherwise its 0 would make the
			// whole product 0.
			const uint64_t height = description.height == 0 ? 1 : levelExtent(description.height, level);
			const uint64_t depth = description.depth == 0 ? 1 : levelExtent(description.depth, level);
			// Rounds up to whole blocks, since a partly covered block is stored in full. A 10 x 10
			// level with 4 x 4 blocks of 8 bytes has (10 + 3) / 4 = 3 blocks each way, so 72
			// bytes. The operands are 64-bit, so the addition cannot wrap even for the largest
			// 32-bit extent.
			const uint64_t blocksX = (width + format.blockWidth - 1) / format.blockWidth;
			const uint64_t blocksY = (height + format.blockHeight - 1) / format.blockHeight;

			uint64_t bytes = 0;

			// The chain stops at the first overflow, and result may then hold a truncated product,
			// so callers must test the return value before using it.
			return !__builtin_mul_overflow(blocksX, blocksY, &bytes) &&
				!__builtin_mul_overflow(bytes, depth, &bytes) &&
				!__builtin_mul_overflow(bytes, uint64_t{format.blockBytes}, &result);
		}

		/** @brief The bytes of a whole level: every layer and face; false on overflow. */
		[[nodiscard]]
		bool
		computeLevelBytes (const Description & description, const FormatInfo & format, uint32_t level, uint64_t & result) noexcept
		{
			uint64_t image = 0;
			// A layer count of 0 means "not an array" but one layer is still stored. The count in
			// the description is left alone because the header has to keep the difference between
			// 0 and 1.
			const uint64_t layers = description.layerCount == 0 ? 1 : description.layerCount;

			return computeImageBytes(description, format, level, image) &&
				!__builtin_mul_overflow(image, uint64_t{description.faceCount}, &result) &&
				!__builtin_mul_overflow(result, layers, &result);
		}

		/** @brief The checks that a reader and a writer share on a shape. */
		[[nodiscard]]
		bool
		checkShape (const Description & description, const FormatInfo & format, std::string & error)
		{
			// Tested first so that the later rules can assume a width of at least 1, which also
			// makes maximumLevels() return at least 1.
			if ( description.width == 0 )
			{
				error = "the pixel width is 0";

				return false;
			}

			if ( description.height == 0 && description.depth != 0 )
			{
				error = "a texture without height cannot have a depth";

				return false;
			}

			if ( description.faceCount != 1 && description.faceCount != 6 )
			{
				error = "the face count " + std::to_string(description.faceCount) + " is neither 1 nor 6";

				return false;
			}

			// The depth must be 0 here, not 1: a depth of 1 already declares a 3D texture.
			if ( description.faceCount == 6 && (description.width != description.height || description.depth != 0) )
			{
				error = "a cubemap must be square and two-dimensional";

				return false;
			}

			if ( format.blockCompressed && (description.height == 0 || description.depth != 0) )
			{
				error = "a block-compressed texture must be two-dimensional";

				return false;
			}

			// A level count of 0 passes, because it asks for generation and one level is stored.
			// For 256 x 256 the limit is 9, so a count of 10 is refused.
			if ( description.levelCount > MaxLevels || description.levelCount > maximumLevels(description) )
			{
				error = "the level count " + std::to_string(description.levelCount) + " exceeds the " + std::to_string(std::min(MaxLevels, maximumLevels(description))) + " levels of its extent";

				return false;
			}

			return true;
		}

		struct ASTCBlock
		{
			uint8_t width;
			uint8_t height;
		};

		// The order matters: formatInfo() finds an entry by halving the distance of a format
		// number from the first ASTC one, so each entry stands for two consecutive formats.
		constexpr std::array< ASTCBlock, 14 > ASTCBlocks{{
			{4, 4}, {5, 4}, {5, 5}, {6, 5}, {6, 6}, {8, 5}, {8, 6}, {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}
		}};
	}

	// Maps the numeric format values to block layouts by range. A nonzero colour model is also the
	// sign that Builder can describe the format: create() refuses those with model 0, while Reader
	// accepts them. Giving a format a model here therefore requires matching samples in
	// dataFormatDescriptor().
	std::optional< FormatInfo >
	formatInfo (uint32_t vkFormat) noexcept
	{
		// An uncompressed format is treated as a 1 x 1 block, so the same block arithmetic serves
		// both kinds. The model defaults to 0, which makes the format read only.
		const auto plain = [] (uint32_t bytes, uint8_t model = 0, bool sRGB = false) {
			return FormatInfo{bytes, 1, 1, model, false, sRGB};
		};
		const auto block = [] (uint32_t bytes, uint8_t model, bool sRGB, uint8_t width = 4, uint8_t height = 4) {
			return FormatInfo{bytes, width, height, model, true, sRGB};
		};

		/* 8-bit channels: UNORM, SNORM, USCALED, SSCALED, UINT, SINT, SRGB in each run of seven. */
		if ( vkFormat >= 9 && vkFormat <= 15 )
		{
			// In this run the first and last values, 9 and 15, get a model and can be written; the
			// five between them can be read but not written.
			return plain(1, vkFormat == 9 || vkFormat == 15 ? ColorModelRGBSDA : 0, vkFormat == 15);
		}

		if ( vkFormat >= 16 && vkFormat <= 22 )
		{
			return plain(2, vkFormat == 16 || vkFormat == 22 ? ColorModelRGBSDA : 0, vkFormat == 22);
		}

		// Two runs of seven are covered at once, so the sRGB member is the last of each: 29 and
		// 36.
		if ( vkFormat >= 23 && vkFormat <= 36 )
		{
			return plain(3, 0, vkFormat == 29 || vkFormat == 36);
		}

		if ( vkFormat >= 37 && vkFormat <= 50 )
		{
			// Of the two runs in this range, the first alone has writable members, 37 and 43. The
			// value 50 is sRGB too but keeps model 0.
			return plain(4, vkFormat == 37 || vkFormat == 43 ? ColorModelRGBSDA : 0, vkFormat == 43 || vkFormat == 50);
		}

		if ( vkFormat == 1 )
		{
			return plain(1);
		}

		if ( (vkFormat >= 2 && vkFormat <= 8) || (vkFormat >= 70 && vkFormat <= 76) )
		{
			return plain(2);
		}

		// The ranges from here on are grouped by bytes per texel, not by number, so the values of
		// one group are not contiguous.
		if ( (vkFormat >= 51 && vkFormat <= 69) || (vkFormat >= 77 && vkFormat <= 83) || (vkFormat >= 98 && vkFormat <= 100) || vkFormat == 122 || vkFormat == 123 )
		{
			return plain(4);
		}

		if ( vkFormat >= 84 && vkFormat <= 90 )
		{
			return plain(6);
		}

		if ( (vkFormat >= 91 && vkFormat <= 97) || (vkFormat >= 101 && vkFormat <= 103) || (vkFormat >= 110 && vkFormat <= 112) )
		{
			return plain(8);
		}

		if ( vkFormat >= 104 && vkFormat <= 106 )
		{
			return plain(12);
		}

		if ( (vkFormat >= 107 && vkFormat <= 109) || (vkFormat >= 113 && vkFormat <= 115) )
		{
			return plain(16);
		}

		if ( vkFormat >= 116 && vkFormat <= 118 )
		{
			return plain(24);
		}

		if ( vkFormat >= 119 && vkFormat <= 121 )
		{
			return plain(32);
		}

		switch ( vkFormat )
		{
			/* BC1 RGB, BC1 RGBA (the descriptor's BC1A model), BC2, BC3: UNORM then SRGB. */
			case 131 : case 133 : return block(8, 128, false);
			case 132 : case 134 : return block(8, 128, true);
			case 135 : return block(16, 129, false);
			case 136 : return block(16, 129, true);
			case 137 : return block(16, 130, false);
			case 138 : return block(16, 130, true);
			/* BC4 and BC5: UNORM then SNORM. */
			case 139 : case 140 : return block(8, 131, false);
			case 141 : case 142 : return block(16, 132, false);
			/* BC6H has no descriptor here: read only. */
			case 143 : case 144 : return block(16, 0, false);
			case 145 : return block(16, 134, false);
			case 146 : return block(16, 134, true);
			/* ETC2 and EAC: read only. */
			case 147 : case 149 : return block(8, 0, false);
			case 148 : case 150 : return block(8, 0, true);
			case 151 : return block(16, 0, false);
			case 152 : return block(16, 0, true);
			case 153 : case 154 : return block(8, 0, false);
			case 155 : case 156 : return block(16, 0, false);

			default :
				break;
		}

		/* ASTC: fourteen block sizes, each UNORM then SRGB, read only. */
		if ( vkFormat >= 157 && vkFormat <= 184 )
		{
			// The 28 values form 14 pairs. For 166 the index is 9: 9 / 2 = 4 selects the 6 x 6
			// block, and the odd remainder marks it as sRGB.
			const auto index = vkFormat - 157;
			const auto & astc = ASTCBlocks[index / 2];

			return block(16, 0, index % 2 == 1, astc.width, astc.height);
		}

		return std::nullopt;
	}

	/* Reader. */

	std::optional< Reader >
	Reader::parse (std::span< const uint8_t > bytes, std::string & error)
	{
		// Has to come before any read, because the header fields below are fetched at fixed
		// offsets up to byte 80 without further checks.
		if ( bytes.size() < HeaderBytes )
		{
			error = "the data is shorter than the 80-byte header";

			return std::nullopt;
		}

		if ( !std::equal(Identifier.begin(), Identifier.end(), bytes.begin()) )
		{
			error = "the data does not begin with the KTX 2.0 identifier";

			return std::nullopt;
		}

		Reader reader;
		// Stores a view, not a copy; the sections read later are slices of these same bytes.
		reader.m_bytes = bytes;

		auto & description = reader.m_description;
		description.vkFormat = readU32(bytes, 12);
		description.typeSize = readU32(bytes, 16);
		description.width = readU32(bytes, 20);
		description.height = readU32(bytes, 24);
		description.depth = readU32(bytes, 28);
		description.layerCount = readU32(bytes, 32);
		description.faceCount = readU32(bytes, 36);
		description.levelCount = readU32(bytes, 40);
		const auto scheme = readU32(bytes, 44);
		reader.m_dfdOffset = readU32(bytes, 48);
		reader.m_dfdLength = readU32(bytes, 52);
		reader.m_kvdOffset = readU32(bytes, 56);
		reader.m_kvdLength = readU32(bytes, 60);
		reader.m_sgdOffset = readU64(bytes, 64);
		reader.m_sgdLength = readU64(bytes, 72);

		/* The descriptor first: it tells a Basis Universal payload apart from a merely unknown format. */
		const uint32_t storedLevels = std::max(description.levelCount, 1U);

		if ( description.levelCount > MaxLevels )
		{
			error = "the level count " + std::to_string(description.levelCount) + " exceeds " + std::to_string(MaxLevels);

			return std::nullopt;
		}

		if ( description.levelCount > maximumLevels(description) )
		{
			error = "the level count " + std::to_string(description.levelCount) + " exceeds the " + std::to_string(maximumLevels(description)) + " levels of its extent";

			return std::nullopt;
		}

		// Every section must start at or after this point. As the level count was bounded to 32
		// above, the value is at most 80 + 32 * 24 = 848.
		reader.m_indexEnd = HeaderBytes + uint64_t{storedLevels} * LevelIndexEntryBytes;

		if ( reader.m_indexEnd > bytes.size() )
		{
			error = "the level index passes the end of the data";

			return std::nullopt;
		}

		if ( !reader.readDataFormat(error) )
		{
			return std::nullopt;
		}

		// Switches on the raw number and converts it to the enum once it is known to match a
		// supported scheme, so m_supercompression cannot hold another value.
		switch ( scheme )
		{
			case static_cast< uint32_t >(Supercompression::None) :
			case static_cast< uint32_t >(Supercompression::Zstandard) :
				reader.m_supercompression = static_cast< Supercompression >(scheme);
				break;

			case static_cast< uint32_t >(Supercompression::BasisLZ) :
				error = "the payload is Basis Universal (BasisLZ/ETC1S), which this engine does not transcode";

				return std::nullopt;

			case static_cast< uint32_t >(Supercompression::ZLIB) :
				error = "the zlib supercompression is not supported (zstd is)";

				return std::nullopt;

			default :
				error = "the supercompression scheme " + std::to_string(scheme) + " is unknown";

				return std::nullopt;
		}

		// Separate from the BasisLZ case because a UASTC payload can be stored with no
		// supercompression or with zstd, and then the descriptor's colour model is what reveals
		// it.
		if ( reader.m_dataFormat.colorModel == ColorModelUASTC || reader.m_dataFormat.colorModel == ColorModelETC1S )
		{
			error = "the payload is Basis Universal (UASTC or ETC1S), which this engine does not transcode";

			return std::nullopt;
		}

		// Comes after the Basis Universal tests, since such files usually leave the format
		// undefined and would otherwise be refused with a less helpful reason.
		if ( description.vkFormat == 0 )
		{
			error = "the Vulkan format is undefined (0)";

			return std::nullopt;
		}

		const auto format = formatInfo(description.vkFormat);

		if ( !format )
		{
			error = "the Vulkan format " + std::to_string(description.vkFormat) + " is not one this reader knows";

			return std::nullopt;
		}

		// The format, the description and the supercompression must all be set before
		// readLevelIndex(), which derives the expected size of each level from them.
		reader.m_format = *format;

		if ( !checkShape(description, reader.m_format, error) )
		{
			return std::nullopt;
		}

		if ( reader.m_sgdLength != 0 )
		{
			error = "supercompression global data is present without BasisLZ";

			return std::nullopt;
		}

		if ( !reader.readKeyValues(error) || !reader.readLevelIndex(error) )
		{
			return std::nullopt;
		}

		return reader;
	}

	// Needs m_indexEnd and the descriptor's offset and length. It checks the first block and
	// extracts its fixed fields; the samples are counted but not interpreted, and the fields are
	// not compared with the Vulkan format.
	bool
	Reader::readDataFormat (std::string & error)
	{
		const uint64_t minimum = sizeof(uint32_t) + DescriptorBlockHeaderBytes;

		// The lower bound on the offset keeps the descriptor from overlapping the header or the
		// level index. The minimum length guarantees that the total size and the fixed 24 bytes of
		// the block can be read below.
		if ( m_dfdLength < minimum || m_dfdOffset < m_indexEnd || !rangeInside(m_dfdOffset, m_dfdLength, m_bytes.size()) )
		{
			error = "the data format descriptor (offset " + std::to_string(m_dfdOffset) + ", " + std::to_string(m_dfdLength) + " bytes) lies outside the data or is too short";

			return false;
		}

		if ( readU32(m_bytes, m_dfdOffset) != m_dfdLength )
		{
			error = "the data format descriptor's total size disagrees with the header";

			return false;
		}

		const uint64_t block = uint64_t{m_dfdOffset} + sizeof(uint32_t);
		const auto vendorAndType = readU32(m_bytes, block);
		// Two 16-bit fields fetched as one word: the version is in the low half and the block size
		// in the high half.
		const auto versionAndSize = readU32(m_bytes, block + 4);
		const auto version = static_cast< uint16_t >(versionAndSize & 0xFFFFU);
		const auto blockSize = versionAndSize >> 16;

		if ( vendorAndType != 0 || version != DescriptorVersion )
		{
			error = "the first descriptor block is not a Khronos basic format block of version 2";

			return false;
		}

		// The order protects the unsigned subtraction: a block below 24 bytes is refused before 24
		// is taken away. A size of 88 leaves 64, which is four samples; a size of 90 leaves 66 and
		// is refused.
		if ( blockSize < DescriptorBlockHeaderBytes || blockSize > m_dfdLength - sizeof(uint32_t) || (blockSize - DescriptorBlockHeaderBytes) % DescriptorSampleBytes != 0 )
		{
			error = "the basic descriptor block size " + std::to_string(blockSize) + " does not fit its section";

			return false;
		}

		m_dataFormat.colorModel = m_bytes[block + 8];
		m_dataFormat.colorPrimaries = m_bytes[block + 9];
		m_dataFormat.transferFunction = m_bytes[block + 10];
		m_dataFormat.flags = m_bytes[block + 11];

		for ( size_t index = 0; index < 4; ++index )
		{
			// These bytes hold each dimension minus one, as the descriptor encodes them, so a 4 x
			// 4 block reads as 3, 3, 0, 0.
			m_dataFormat.texelBlockDimension[index] = m_bytes[block + 12 + index];
		}

		m_dataFormat.bytesPlane0 = m_bytes[block + 16];
		m_dataFormat.sampleCount = (blockSize - DescriptorBlockHeaderBytes) / DescriptorSampleBytes;

		return true;
	}

	// Splits the section into entries, each a 32-bit length followed by a key, a NUL and the
	// value. Duplicate keys are kept in file order. With an empty section the offset is not looked
	// at, so it may hold anything.
	bool
	Reader::readKeyValues (std::string & error)
	{
		if ( m_kvdLength == 0 )
		{
			return true;
		}

		if ( m_kvdOffset < m_indexEnd || !rangeInside(m_kvdOffset, m_kvdLength, m_bytes.size()) )
		{
			error = "the key/value section (offset " + std::to_string(m_kvdOffset) + ", " + std::to_string(m_kvdLength) + " bytes) lies outside the data";

			return false;
		}

		const auto section = m_bytes.subspan(m_kvdOffset, m_kvdLength);
		uint64_t position = 0;

		while ( position < section.size() )
		{
			if ( section.size() - position < sizeof(uint32_t) )
			{
				error = "a key/value entry length passes the end of its section";

				return false;
			}

			const auto length = readU32(section, position);
			position += sizeof(uint32_t);

			// Refusing a length of 0 leaves at least one byte for the NUL, and comparing with the
			// remaining bytes avoids an addition that could pass the end.
			if ( length == 0 || length > section.size() - position )
			{
				error = "a key/value entry of " + std::to_string(length) + " bytes passes the end of its section";

				return false;
			}

			const auto entry = section.subspan(position, length);
			// The first NUL ends the key; later ones belong to the value, which may be empty when
			// the NUL is the last byte of the entry.
			const auto nul = std::find(entry.begin(), entry.end(), uint8_t{0});

			if ( nul == entry.end() )
			{
				error = "a key/value entry has no NUL after its key";

				return false;
			}

			const auto keyLength = static_cast< size_t >(nul - entry.begin());

			m_keyValues.emplace_back(std::string{reinterpret_cast< const char * >(entry.data()), keyLength}, std::vector< uint8_t >{nul + 1, entry.end()});

			/* Padding to 4 bytes; a last entry without its padding is tolerated. */
			position += length;
			// The padding is not part of the length: an entry of 9 bytes is followed by 3 more,
			// one of 8 by none. The clamp makes the loop end exactly at the section's size when
			// the last padding is absent.
			position = std::min< uint64_t >(section.size(), position + ((4 - length % 4) % 4));
		}

		return true;
	}

	// Checks each level against the size its shape demands, so the accessors can slice m_bytes and
	// allocate output by these entries. The index itself was shown to lie inside the data when
	// parse() computed m_indexEnd.
	bool
	Reader::readLevelIndex (std::string & error)
	{
		const uint32_t storedLevels = std::max(m_description.levelCount, 1U);
		m_levels.resize(storedLevels);

		for ( uint32_t level = 0; level < storedLevels; ++level )
		{
			const uint64_t entryOffset = HeaderBytes + uint64_t{level} * LevelIndexEntryBytes;
			auto & entry = m_levels[level];
			entry.byteOffset = readU64(m_bytes, entryOffset);
			entry.byteLength = readU64(m_bytes, entryOffset + 8);
			entry.uncompressedByteLength = readU64(m_bytes, entryOffset + 16);

			const auto name = "the level " + std::to_string(level);
			uint64_t expected = 0;

			// For a 4 x 4 array of three layers at 4 bytes per texel, level 0 must be 64 * 3 = 192
			// bytes.
			if ( !computeLevelBytes(m_description, m_format, level, expected) )
			{
				error = name + " is too large to address";

				return false;
			}

			if ( entry.byteLength == 0 )
			{
				error = name + " is empty";

				return false;
			}

			if ( entry.byteOffset < m_indexEnd || !rangeInside(entry.byteOffset, entry.byteLength, m_bytes.size()) )
			{
				error = name + " (offset " + std::to_string(entry.byteOffset) + ", " + std::to_string(entry.byteLength) + " bytes) lies outside the data";

				return false;
			}

			if ( entry.uncompressedByteLength != expected )
			{
				error = name + " declares " + std::to_string(entry.uncompressedByteLength) + " bytes where its format and extent need " + std::to_string(expected);

				return false;
			}

			// Without supercompression the stored and declared lengths have to agree, because
			// levelData() then hands out the stored bytes unchanged.
			if ( m_supercompression == Supercompression::None && entry.byteLength != expected )
			{
				error = name + " stores " + std::to_string(entry.byteLength) + " bytes where its format and extent need " + std::to_string(expected);

				return false;
			}

			// Limits what levelData() will allocate. Levels stored as they are need no such limit,
			// since their size is already bounded by the data.
			if ( m_supercompression != Supercompression::None && expected > MaxInflatedLevelBytes )
			{
				error = name + " would inflate to " + std::to_string(expected) + " bytes, more than a level may take";

				return false;
			}
		}

		return true;
	}

	uint64_t
	Reader::imageBytes (uint32_t level) const noexcept
	{
		uint64_t bytes = 0;

		/* parse() checked every level's product. */
		static_cast< void >(computeImageBytes(m_description, m_format, level, bytes));

		return bytes;
	}

	// Returns a slice of the bytes given to parse(), valid for as long as they are. A level that
	// does not exist gives an empty span, which cannot be confused with a stored level because
	// parse() refuses empty ones.
	std::span< const uint8_t >
	Reader::storedLevelData (uint32_t level) const noexcept
	{
		if ( level >= m_levels.size() )
		{
			return {};
		}

		const auto & entry = m_levels[level];

		return m_bytes.subspan(entry.byteOffset, entry.byteLength);
	}

	bool
	Reader::levelData (uint32_t level, std::vector< uint8_t > & out, std::string & error) const
	{
		out.clear();

		if ( level >= m_levels.size() )
		{
			error = "the level " + std::to_string(level) + " does not exist";

			return false;
		}

		const auto stored = this->storedLevelData(level);
		const auto expected = m_levels[level].uncompressedByteLength;

		if ( m_supercompression == Supercompression::None )
		{
			out.assign(stored.begin(), stored.end());

			return true;
		}

		/* zstd: the frame must announce, and then produce, exactly the declared size. */
		const auto announced = ZSTD_getFrameContentSize(stored.data(), stored.size());

		if ( announced == ZSTD_CONTENTSIZE_ERROR || (announced != ZSTD_CONTENTSIZE_UNKNOWN && announced != expected) )
		{
			error = "the level " + std::to_string(level) + " is not a zstd stream of " + std::to_string(expected) + " bytes";

			return false;
		}

		out.resize(static_cast< size_t >(expected));

		// The output capacity is the declared size, so a stream that would produce more makes zstd
		// return an error, and one that produces less is caught by comparing produced with
		// expected.
		const auto produced = ZSTD_decompress(out.data(), out.size(), stored.data(), stored.size());

		if ( ZSTD_isError(produced) != 0U || produced != expected )
		{
			error = "the level " + std::to_string(level) + " does not inflate to its " + std::to_string(expected) + " bytes" +
				(ZSTD_isError(produced) != 0U ? std::string{" ("} + ZSTD_getErrorName(produced) + ")" : std::string{});
			out.clear();

			return false;
		}

		return true;
	}

	// Searches linearly and returns a pointer into m_keyValues, so the result must not be used
	// after this Reader is gone.
	const std::vector< uint8_t > *
	Reader::findValue (std::string_view key) const noexcept
	{
		for ( const auto & [entryKey, value] : m_keyValues )
		{
			if ( entryKey == key )
			{
				return &value;
			}
		}

		return nullptr;
	}

	/* Builder. */

	std::optional< Builder >
	Builder::create (const Description & description, std::string & error)
	{
		const auto format = formatInfo(description.vkFormat);

		// The colour model test narrows the known formats to those dataFormatDescriptor() has
		// samples for.
		if ( !format || format->colorModel == 0 )
		{
			error = "the writer has no data format descriptor for the Vulkan format " + std::to_string(description.vkFormat);

			return std::nullopt;
		}

		if ( !checkShape(description, *format, error) )
		{
			return std::nullopt;
		}

		Builder builder;
		builder.m_description = description;
		// Overrides the caller's value. The formats that reach this line have 8-bit channels or
		// are block-compressed, and the standard gives both a type size of 1.
		builder.m_description.typeSize = 1;
		builder.m_format = *format;

		const uint32_t storedLevels = std::max(description.levelCount, 1U);

		for ( uint32_t level = 0; level < storedLevels; ++level )
		{
			uint64_t levelBytes = 0;
			uint64_t imageBytes = 0;

			// Uses the same limit as the reader, so a level accepted here is not refused for its
			// size when it is read back supercompressed. It also keeps the allocation below at 1
			// GiB per level or less.
			if ( !computeLevelBytes(description, *format, level, levelBytes) || !computeImageBytes(description, *format, level, imageBytes) || levelBytes > MaxInflatedLevelBytes )
			{
				error = "the level " + std::to_string(level) + " is too large";

				return std::nullopt;
			}

			builder.m_levels.emplace_back(static_cast< size_t >(levelBytes), uint8_t{0});
			builder.m_imageBytes.push_back(imageBytes);
		}

		return builder;
	}

	bool
	Builder::setImage (uint32_t level, uint32_t layer, uint32_t face, std::span< const uint8_t > bytes, std::string & error)
	{
		const uint32_t layers = m_description.layerCount == 0 ? 1 : m_description.layerCount;

		if ( level >= m_levels.size() || layer >= layers || face >= m_description.faceCount )
		{
			error = "the image (level " + std::to_string(level) + ", layer " + std::to_string(layer) + ", face " + std::to_string(face) + ") does not exist";

			return false;
		}

		const auto imageBytes = m_imageBytes[level];

		// An exact match is required: the images are packed without gaps, so a longer one would
		// run into the next face or layer. For a 3D texture one call supplies all the depth slices
		// of the level.
		if ( bytes.size() != imageBytes )
		{
			error = "the image of level " + std::to_string(level) + " takes " + std::to_string(imageBytes) + " bytes, not " + std::to_string(bytes.size());

			return false;
		}

		/* Within a level: layer after layer, each face after face. */
		const auto offset = (uint64_t{layer} * m_description.faceCount + face) * imageBytes;
		std::copy(bytes.begin(), bytes.end(), m_levels[level].begin() + static_cast< std::ptrdiff_t >(offset));

		return true;
	}

	bool
	Builder::setKeyValue (std::string_view key, std::span< const uint8_t > value, std::string & error)
	{
		// The key is ended by a NUL in the file, so one inside it would cut the key short and push
		// the rest into the value.
		if ( key.empty() || key.find('\0') != std::string_view::npos )
		{
			error = "a key must be non-empty text without NUL";

			return false;
		}

		// The sum is the entry length that serialize() writes as 32 bits; the 1 is the NUL after
		// the key.
		if ( key.size() + 1 + value.size() > UINT32_MAX )
		{
			error = "the entry '" + std::string{key} + "' is too large";

			return false;
		}

		m_keyValues.insert_or_assign(std::string{key}, std::vector< uint8_t >{value.begin(), value.end()});

		return true;
	}

	// Builds the descriptor in the layout readDataFormat() parses: the total size, the 24-byte
	// block header and 16 bytes per sample. With four samples the block is 24 + 64 = 88 bytes and
	// the total is 92.
	std::vector< uint8_t >
	Builder::dataFormatDescriptor () const
	{
		struct Sample
		{
			uint16_t bitOffset;
			// Holds the length minus one, as the descriptor encodes it: 7 for 8 bits, 63 for 64
			// and 127 for 128.
			uint8_t bitLength;
			uint8_t channel;
			uint32_t upper;
		};

		std::vector< Sample > samples;
		const auto vkFormat = m_description.vkFormat;
		const bool sRGB = m_format.sRGB;
		// Alpha is not sRGB-encoded even in an sRGB format, so its sample carries the linear
		// qualifier there.
		const uint8_t alphaChannel = ChannelAlpha | (sRGB ? SampleLinear : 0);

		if ( !m_format.blockCompressed )
		{
			/* 8 bits per channel: R, RG or RGBA. */
			const uint8_t channels[]{ChannelRed, ChannelGreen, ChannelBlue, alphaChannel};

			// One byte is one channel here, so blockBytes doubles as the channel count. It is at
			// most 4 for the formats create() lets through, which keeps the index inside the
			// array.
			for ( uint32_t index = 0; index < m_format.blockBytes; ++index )
			{
				samples.push_back({static_cast< uint16_t >(index * 8), 7, channels[index], 255});
			}
		}
		else
		{
			switch ( vkFormat )
			{
				/* BC1 RGB (colour) and RGBA (the "alpha present" channel). */
				case 131 : case 132 : samples.push_back({0, 63, 0, UINT32_MAX}); break;
				case 133 : case 134 : samples.push_back({0, 63, 1, UINT32_MAX}); break;
				/* BC2 and BC3: the alpha half, then the colour half. */
				case 135 : case 136 : case 137 : case 138 :
					samples.push_back({0, 63, alphaChannel, UINT32_MAX});
					samples.push_back({64, 63, 0, UINT32_MAX});
					break;
				case 139 : samples.push_back({0, 63, ChannelRed, UINT32_MAX}); break;
				case 140 : samples.push_back({0, 63, ChannelRed | SampleSigned, 0x7FFFFFFF}); break;
				case 141 :
					samples.push_back({0, 63, ChannelRed, UINT32_MAX});
					samples.push_back({64, 63, ChannelGreen, UINT32_MAX});
					break;
				case 142 :
					samples.push_back({0, 63, ChannelRed | SampleSigned, 0x7FFFFFFF});
					samples.push_back({64, 63, ChannelGreen | SampleSigned, 0x7FFFFFFF});
					break;
				default :
					/* BC7: one 128-bit colour sample. */
					samples.push_back({0, 127, 0, UINT32_MAX});
					break;
			}
		}

		const auto blockSize = static_cast< uint32_t >(DescriptorBlockHeaderBytes + samples.size() * DescriptorSampleBytes);
		std::vector< uint8_t > out;
		out.reserve(sizeof(uint32_t) + blockSize);

		append< uint32_t >(out, static_cast< uint32_t >(sizeof(uint32_t) + blockSize));
		append< uint32_t >(out, 0);
		append< uint16_t >(out, DescriptorVersion);
		append< uint16_t >(out, static_cast< uint16_t >(blockSize));
		out.push_back(m_format.colorModel);
		out.push_back(PrimariesBT709);
		out.push_back(sRGB ? TransferSRGB : TransferLinear);
		out.push_back(0);
		// Block dimensions are stored minus one, so 4 becomes 3 and the 1 of an uncompressed
		// format becomes 0.
		out.push_back(static_cast< uint8_t >(m_format.blockWidth - 1));
		out.push_back(static_cast< uint8_t >(m_format.blockHeight - 1));
		out.push_back(0);
		out.push_back(0);
		out.push_back(static_cast< uint8_t >(m_format.blockBytes));
		// The sizes of planes 1 to 7, unused because all data lies in plane 0.
		out.insert(out.end(), 7, uint8_t{0});

		for ( const auto & sample : samples )
		{
			const bool signedSample = (sample.channel & SampleSigned) != 0;

			append< uint16_t >(out, sample.bitOffset);
			out.push_back(sample.bitLength);
			out.push_back(sample.channel);
			append< uint32_t >(out, 0);
			// A signed sample spans 0x80000000 to 0x7FFFFFFF, an unsigned one starts at 0. The
			// zero written just before is the sample position.
			append< uint32_t >(out, signedSample ? 0x80000000U : 0U);
			append< uint32_t >(out, sample.upper);
		}

		return out;
	}

	// Leaves the builder unchanged, so it can be called again with another zstd level. The output
	// is cleared at the start and filled after the last step that can report an error, so a
	// reported failure leaves it empty.
	bool
	Builder::serialize (uint32_t zstdLevel, std::vector< uint8_t > & out, std::string & error) const
	{
		out.clear();

		if ( zstdLevel > static_cast< uint32_t >(ZSTD_maxCLevel()) )
		{
			error = "the zstd level " + std::to_string(zstdLevel) + " is out of range";

			return false;
		}

		/* The payloads, supercompressed when asked. */
		std::vector< std::vector< uint8_t > > compressed;
		const bool supercompress = zstdLevel != 0;

		if ( supercompress )
		{
			compressed.reserve(m_levels.size());

			for ( size_t level = 0; level < m_levels.size(); ++level )
			{
				const auto & raw = m_levels[level];
				// Sized for the worst case, so that compression cannot fail for lack of room, then
				// cut to the size actually produced.
				std::vector< uint8_t > packed(ZSTD_compressBound(raw.size()));
				const auto size = ZSTD_compress(packed.data(), packed.size(), raw.data(), raw.size(), static_cast< int >(zstdLevel));

				if ( ZSTD_isError(size) != 0U )
				{
					error = "zstd failed on the level " + std::to_string(level) + " (" + ZSTD_getErrorName(size) + ")";

					return false;
				}

				packed.resize(size);
				compressed.push_back(std::move(packed));
			}
		}

		// Both operands are lvalues, so this refers to one of the two vectors without copying the
		// levels.
		const auto & payloads = supercompress ? compressed : m_levels;

		/* The key/value section, sorted by key, each entry padded to 4 bytes. */
		std::vector< uint8_t > keyValues;

		// The map iterates in key order, which provides the sorting; insertion order has no
		// influence on the output.
		for ( const auto & [key, value] : m_keyValues )
		{
			const auto length = static_cast< uint32_t >(key.size() + 1 + value.size());

			append< uint32_t >(keyValues, length);
			keyValues.insert(keyValues.end(), key.begin(), key.end());
			keyValues.push_back(0);
			keyValues.insert(keyValues.end(), value.begin(), value.end());
			keyValues.insert(keyValues.end(), (4 - length % 4) % 4, uint8_t{0});
		}

		const auto descriptor = this->dataFormatDescriptor();
		const auto levelCount = static_cast< uint32_t >(m_levels.size());
		// The descriptor follows the index directly. The header, the index entries and the
		// descriptor are all multiples of 4 bytes long, so the key/value section starts aligned
		// without padding.
		const uint64_t dfdOffset = HeaderBytes + uint64_t{levelCount} * LevelIndexEntryBytes;
		const uint64_t kvdOffset = dfdOffset + descriptor.size();
		// Raw levels start at a multiple of both the block size and 4: 1-byte texels give 4,
		// 16-byte blocks give 16. Compressed levels need no alignment, and 1 makes the padding
		// below come out as 0.
		const uint64_t alignment = supercompress ? 1 : std::lcm(uint64_t{m_format.blockBytes}, uint64_t{4});

		// Counts one full alignment per level as an upper bound for its padding, so the vector
		// need not grow while the levels are appended.
		out.reserve(kvdOffset + keyValues.size() + std::accumulate(payloads.begin(), payloads.end(), size_t{0}, [alignment] (size_t sum, const auto & payload) { return sum + payload.size() + alignment; }));
		out.insert(out.end(), Identifier.begin(), Identifier.end());

		// The order must match the offsets parse() reads: 13 fields of 4 bytes take the header
		// from byte 12 to byte 64. The level count is the caller's, possibly 0, and not the number
		// of stored levels.
		for ( const auto field : {m_description.vkFormat, m_description.typeSize, m_description.width, m_description.height, m_description.depth,
			m_description.layerCount, m_description.faceCount, m_description.levelCount, static_cast< uint32_t >(supercompress ? Supercompression::Zstandard : Supercompression::None),
			static_cast< uint32_t >(dfdOffset), static_cast< uint32_t >(descriptor.size()),
			static_cast< uint32_t >(keyValues.empty() ? 0 : kvdOffset), static_cast< uint32_t >(keyValues.size())} )
		{
			append< uint32_t >(out, field);
		}

		/* No supercompression global data. */
		append< uint64_t >(out, 0);
		append< uint64_t >(out, 0);

		// The two 64-bit zeros complete the 80-byte header, so this equals HeaderBytes. The index
		// is reserved as zeros because the level offsets are not known until the padding is
		// settled.
		const auto indexOffset = out.size();
		out.resize(out.size() + levelCount * LevelIndexEntryBytes, 0);
		out.insert(out.end(), descriptor.begin(), descriptor.end());
		out.insert(out.end(), keyValues.begin(), keyValues.end());

		/* The smallest level first, each at a multiple of the alignment. */
		for ( auto level = levelCount; level-- > 0; )
		{
			// With one level of 16-byte blocks, a single sample and no entries, the sections end
			// at 80 + 24 + 44 = 148, and 12 bytes of padding move the level to 160.
			out.resize(out.size() + (alignment - out.size() % alignment) % alignment, 0);

			// Index entries stay in level order, largest first, although the payloads are laid out
			// in reverse.
			const auto entry = indexOffset + level * LevelIndexEntryBytes;
			patch< uint64_t >(out, entry, out.size());
			patch< uint64_t >(out, entry + 8, payloads[level].size());
			// Taken from the raw level even when the payload is compressed; readLevelIndex()
			// compares this field with the size computed from the shape.
			patch< uint64_t >(out, entry + 16, m_levels[level].size());

			out.insert(out.end(), payloads[level].begin(), payloads[level].end());
		}

		return true;
	}
}
