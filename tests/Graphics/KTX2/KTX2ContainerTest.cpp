/*
 * Tests the KTX2 reader, builder and decoder on bytes made in memory, from valid files through
 * damaged ones to random noise. A small valid container is the usual starting point; tests
 * overwrite single fields at known offsets and check that parsing fails with the expected reason.
 * Parsing checks the structure, while inflating a zstd level happens later in levelData, so
 * corrupt compressed data is tested there. The decoder is run on many of the same bytes, to show
 * that it refuses what the reader refuses. Images are filled from a seed made of level, layer and
 * face, which makes a misplaced image visible.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <zstd.h>

#include "Graphics/KTX2Container.hpp"
#include "Graphics/KTX2Decoder.hpp"
#include "KTX2Testing.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using namespace Ovl::Graphics;
using namespace Ovl::Tests::KTX2Testing;

namespace
{
	// Vulkan format numbers as the file stores them, so that tests can patch and compare raw
	// 32-bit values.
	constexpr uint32_t BC7{145};
	constexpr uint32_t BC4{139};
	constexpr uint32_t RGBA8{37};

	/* Header fields. */
	constexpr size_t VkFormatField{12};
	// Byte offsets from the start of the file, as the KTX2 standard lays out its header. The
	// fields patched through them are 32 bits wide, except for SGDLengthField, which is 64 bits
	// wide.
	constexpr size_t WidthField{20};
	constexpr size_t HeightField{24};
	constexpr size_t DepthField{28};
	constexpr size_t FaceCountField{36};
	constexpr size_t LevelCountField{40};
	constexpr size_t SchemeField{44};
	constexpr size_t DFDOffsetField{48};
	constexpr size_t DFDLengthField{52};
	constexpr size_t KVDOffsetField{56};
	constexpr size_t KVDLengthField{60};
	constexpr size_t SGDLengthField{72};

	[[nodiscard]]
	size_t
	levelField (uint32_t level, size_t member)
	{
		// The index follows the header, and each entry holds three 64-bit values: member 0 is the
		// offset, 1 the stored length and 2 the inflated length. With the standard's 80-byte
		// header and 24-byte entries, level 1 and member 2 give 80 + 24 + 16 = 120.
		return KTX2::HeaderBytes + level * KTX2::LevelIndexEntryBytes + member * 8;
	}

	/** @brief The small valid file every hostile case starts from: BC7 8 × 8, two levels, one entry. */
	[[nodiscard]]
	std::vector< uint8_t >
	smallContainer ()
	{
		// Level 0 has 2 × 2 blocks (64 bytes) and level 1 has one (16 bytes). The entry takes 28
		// bytes: 20 for the key, its NUL, and 7 for the value with its own NUL. Several cases
		// below use these sizes, so changing the shape or the entry means revising them.
		return makeContainer(shape2D(BC7, 8, 8, 2), 0, {{"Ovalis.AlphaCoverage", withNul("binary")}});
	}

	// Keeps only the verdict and the reason, for tests that do not need the reader itself.
	struct ParseOutcome
	{
		bool parsed{false};
		std::string error;
	};

	[[nodiscard]]
	ParseOutcome
	parse (const std::vector< uint8_t > & bytes)
	{
		ParseOutcome outcome;
		outcome.parsed = KTX2::Reader::parse(bytes, outcome.error).has_value();

		return outcome;
	}

	/** @brief Reads everything a reader offers: every level inflated, every entry looked up. */
	void
	readEverything (const KTX2::Reader & reader)
	{
		std::vector< uint8_t > data;
		std::string error;

		for ( uint32_t level = 0; level < reader.storedLevelCount(); ++level )
		{
			// Failure is allowed, because a mutated file can parse and still hold a zstd level
			// that does not inflate. A success must deliver exactly the length declared in the
			// index.
			if ( reader.levelData(level, data, error) )
			{
				EXPECT_EQ(data.size(), reader.levelEntry(level).uncompressedByteLength);
			}
		}

		static_cast< void >(reader.findValue("Ovalis.AlphaCoverage"));
	}
}

TEST(KTX2ContainerTest, SmallContainerReadsBackItsShapeImagesAndEntries)
{
	const auto bytes = smallContainer();
	std::string error;
	const auto reader = KTX2::Reader::parse(bytes, error);

	ASSERT_TRUE(reader.has_value()) << error;
	EXPECT_EQ(reader->description().vkFormat, BC7);
	EXPECT_EQ(reader->description().width, 8u);
	EXPECT_EQ(reader->description().height, 8u);
	EXPECT_EQ(reader->storedLevelCount(), 2u);
	EXPECT_EQ(reader->supercompression(), KTX2::Supercompression::None);
	EXPECT_EQ(reader->dataFormat().colorModel, 134);
	EXPECT_EQ(reader->dataFormat().transferFunction, KTX2::TransferLinear);
	EXPECT_EQ(reader->dataFormat().bytesPlane0, 16);

	std::vector< uint8_t > level;
	ASSERT_TRUE(reader->levelData(0, level, error)) << error;
	// The seed depends on the level, so reading the wrong level fails even where sizes would
	// agree.
	EXPECT_EQ(level, pattern(64, imageSeed(0, 0, 0)));
	ASSERT_TRUE(reader->levelData(1, level, error)) << error;
	EXPECT_EQ(level, pattern(16, imageSeed(1, 0, 0)));

	const auto * coverage = reader->findValue("Ovalis.AlphaCoverage");
	ASSERT_NE(coverage, nullptr);
	// The value keeps its trailing NUL: the reader returns the stored bytes unchanged.
	EXPECT_EQ(std::string(coverage->begin(), coverage->end()), withNul("binary"));

	/* Levels are laid out smallest first, each at a multiple of the block size. */
	EXPECT_LT(reader->levelEntry(1).byteOffset, reader->levelEntry(0).byteOffset);
	EXPECT_EQ(reader->levelEntry(0).byteOffset % 16, 0u);
	EXPECT_EQ(reader->levelEntry(1).byteOffset % 16, 0u);
}

TEST(KTX2ContainerTest, CubemapsArraysAndZstdKeepEveryImageInItsPlace)
{
	struct Case
	{
		const char * name;
		uint32_t vkFormat;
		uint32_t size;
		uint32_t levels;
		uint32_t layers;
		uint32_t faces;
		uint32_t zstdLevel;
	};

	// A layer count of 0 means the texture is not an array, and a zstd level of 0 stores the
	// images uncompressed. Sizes 12 and 5 are not powers of two, so lower levels end in partial
	// blocks or odd extents: 12 becomes 6, which takes 2 × 2 blocks of BC4.
	const std::vector< Case > cases{
		{"BC7 cubemap chain", BC7, 16, 5, 0, 6, 0},
		{"BC7 cubemap chain in zstd", BC7, 16, 5, 0, 6, 19},
		{"BC4 array of three", BC4, 12, 4, 3, 1, 0},
		{"BC4 array of three in zstd", BC4, 12, 4, 3, 1, 3},
		{"RGBA8 cubemap array", RGBA8, 5, 3, 2, 6, 0},
		{"RGBA8 cubemap array in zstd", RGBA8, 5, 3, 2, 6, 1},
	};

	for ( const auto & testCase : cases )
	{
		auto description = shape2D(testCase.vkFormat, testCase.size, testCase.size, testCase.levels);
		description.layerCount = testCase.layers;
		description.faceCount = testCase.faces;

		const auto bytes = makeContainer(description, testCase.zstdLevel);
		std::string error;
		const auto reader = KTX2::Reader::parse(bytes, error);

		ASSERT_TRUE(reader.has_value()) << testCase.name << ": " << error;
		EXPECT_EQ(reader->supercompression(), testCase.zstdLevel == 0 ? KTX2::Supercompression::None : KTX2::Supercompression::Zstandard) << testCase.name;
		// A texture that is not an array is still read as one layer, so the loops below run at
		// least once.
		EXPECT_EQ(reader->layers(), std::max(testCase.layers, 1U)) << testCase.name;
		EXPECT_EQ(reader->description().faceCount, testCase.faces) << testCase.name;

		for ( uint32_t level = 0; level < testCase.levels; ++level )
		{
			std::vector< uint8_t > data;
			ASSERT_TRUE(reader->levelData(level, data, error)) << testCase.name << ": " << error;

			const auto image = imageSize(description, level);
			ASSERT_EQ(reader->imageBytes(level), image) << testCase.name;
			ASSERT_EQ(data.size(), image * reader->layers() * testCase.faces) << testCase.name;

			for ( uint32_t layer = 0; layer < reader->layers(); ++layer )
			{
				for ( uint32_t face = 0; face < testCase.faces; ++face )
				{
					// Within a level, the faces of one layer lie together, then the next layer
					// follows. With six faces, layer 1 and face 2 is image 1 × 6 + 2 = 8.
					const auto offset = static_cast< std::ptrdiff_t >((layer * testCase.faces + face) * image);
					const std::vector< uint8_t > stored(data.begin() + offset, data.begin() + offset + static_cast< std::ptrdiff_t >(image));

					EXPECT_EQ(stored, pattern(image, imageSeed(level, layer, face))) << testCase.name << " level " << level << " layer " << layer << " face " << face;
				}
			}

			// Alignment is checked for plain levels only; a supercompressed level may begin at any
			// byte.
			if ( testCase.zstdLevel == 0 )
			{
				const auto alignment = testCase.vkFormat == BC4 ? 8u : testCase.vkFormat == RGBA8 ? 4u : 16u;
				EXPECT_EQ(reader->levelEntry(level).byteOffset % alignment, 0u) << testCase.name;
			}
		}
	}
}

TEST(KTX2ContainerTest, HostileFieldsAreRefusedWithTheirReason)
{
	using Mutation = std::function< void (std::vector< uint8_t > &) >;

	// One way to spoil a valid file, with a part of the reason that the reader must report.
	// Matching the reason shows that the intended check fired and not some other one.
	struct Case
	{
		const char * name;
		Mutation mutate;
		const char * reason;
	};

	const auto kvdEntry = [] (const std::vector< uint8_t > & bytes) { return static_cast< size_t >(field< uint32_t >(bytes, KVDOffsetField)); };
	// Skips the 32-bit total size at the head of the descriptor, so offsets in the cases count
	// from the first block: 6 is the block size and 8 the colour model. Subtracting 4 leads back
	// to the total.
	const auto dfdBlock = [] (const std::vector< uint8_t > & bytes) { return static_cast< size_t >(field< uint32_t >(bytes, DFDOffsetField)) + 4; };

	// Offsets close to the top of the integer range test for wrap-around: 0xFFFFFFF0 plus a small
	// length is a small number again in 32 bits. Four levels suit an 8 × 8 extent, but their index
	// runs over the descriptor. An entry of 20 bytes ends right after the key, before its NUL.
	// Width 4096 needs 1024 × 2 blocks of 16 bytes, which is 32768. The largest extent has 2^30 ×
	// 2^30 blocks, whose byte size of 2^64 wraps to 0 in 64 bits.
	const std::vector< Case > cases{
		{"identifier", [] (auto & bytes) { bytes[5] = '1'; }, "KTX 2.0 identifier"},
		{"undefined format", [] (auto & bytes) { patch< uint32_t >(bytes, VkFormatField, 0); }, "undefined (0)"},
		{"unknown format", [] (auto & bytes) { patch< uint32_t >(bytes, VkFormatField, 9999); }, "not one this reader knows"},
		{"zero width", [] (auto & bytes) { patch< uint32_t >(bytes, WidthField, 0); }, "pixel width is 0"},
		{"depth without height", [] (auto & bytes) { patch< uint32_t >(bytes, HeightField, 0); patch< uint32_t >(bytes, DepthField, 4); }, "without height"},
		{"three-dimensional BC7", [] (auto & bytes) { patch< uint32_t >(bytes, DepthField, 4); }, "must be two-dimensional"},
		{"two faces", [] (auto & bytes) { patch< uint32_t >(bytes, FaceCountField, 2); }, "face count 2"},
		{"oblong cubemap", [] (auto & bytes) { patch< uint32_t >(bytes, FaceCountField, 6); patch< uint32_t >(bytes, HeightField, 4); }, "must be square"},
		{"33 levels", [] (auto & bytes) { patch< uint32_t >(bytes, LevelCountField, 33); }, "level count 33 exceeds 32"},
		{"all levels of 32 bits", [] (auto & bytes) { patch< uint32_t >(bytes, LevelCountField, UINT32_MAX); }, "exceeds 32"},
		{"more levels than the extent has", [] (auto & bytes) { patch< uint32_t >(bytes, LevelCountField, 5); }, "exceeds the 4 levels of its extent"},
		{"index over the descriptor", [] (auto & bytes) { patch< uint32_t >(bytes, LevelCountField, 4); }, "data format descriptor"},
		{"BasisLZ", [] (auto & bytes) { patch< uint32_t >(bytes, SchemeField, 1); }, "Basis Universal"},
		{"zlib", [] (auto & bytes) { patch< uint32_t >(bytes, SchemeField, 3); }, "zlib"},
		{"unknown scheme", [] (auto & bytes) { patch< uint32_t >(bytes, SchemeField, 77); }, "scheme 77 is unknown"},
		{"UASTC model", [dfdBlock] (auto & bytes) { bytes[dfdBlock(bytes) + 8] = KTX2::ColorModelUASTC; }, "Basis Universal"},
		{"descriptor far away", [] (auto & bytes) { patch< uint32_t >(bytes, DFDOffsetField, 0xFFFFFFF0U); }, "lies outside"},
		{"descriptor of 4 GiB", [] (auto & bytes) { patch< uint32_t >(bytes, DFDLengthField, UINT32_MAX); }, "lies outside"},
		{"descriptor in the header", [] (auto & bytes) { patch< uint32_t >(bytes, DFDOffsetField, 8); }, "lies outside"},
		{"descriptor total disagrees", [dfdBlock] (auto & bytes) { patch< uint32_t >(bytes, dfdBlock(bytes) - 4, 40); }, "total size disagrees"},
		{"descriptor block too large", [dfdBlock] (auto & bytes) { patch< uint16_t >(bytes, dfdBlock(bytes) + 6, 0xFFFF); }, "does not fit"},
		{"descriptor block too small", [dfdBlock] (auto & bytes) { patch< uint16_t >(bytes, dfdBlock(bytes) + 6, 8); }, "does not fit"},
		{"vendor descriptor", [dfdBlock] (auto & bytes) { patch< uint32_t >(bytes, dfdBlock(bytes), 1); }, "basic format block"},
		{"key/value section far away", [] (auto & bytes) { patch< uint32_t >(bytes, KVDOffsetField, 0xFFFFFFF0U); }, "key/value section"},
		{"key/value section of 4 GiB", [] (auto & bytes) { patch< uint32_t >(bytes, KVDLengthField, UINT32_MAX); }, "key/value section"},
		{"entry of length 0", [kvdEntry] (auto & bytes) { patch< uint32_t >(bytes, kvdEntry(bytes), 0); }, "entry of 0 bytes"},
		{"entry of 4 GiB", [kvdEntry] (auto & bytes) { patch< uint32_t >(bytes, kvdEntry(bytes), UINT32_MAX); }, "passes the end of its section"},
		{"entry one byte too long", [kvdEntry] (auto & bytes) { patch< uint32_t >(bytes, kvdEntry(bytes), 29); }, "passes the end of its section"},
		{"entry length cut", [] (auto & bytes) { patch< uint32_t >(bytes, KVDLengthField, 2); }, "length passes the end"},
		{"key without NUL", [kvdEntry] (auto & bytes) { patch< uint32_t >(bytes, kvdEntry(bytes), 20); }, "no NUL after its key"},
		{"global data without BasisLZ", [] (auto & bytes) { patch< uint64_t >(bytes, SGDLengthField, 16); }, "global data"},
		{"level far away", [] (auto & bytes) { patch< uint64_t >(bytes, levelField(0, 0), 0xFFFFFFFFFFFFFFF0ULL); }, "lies outside"},
		{"level of 2^64 bytes", [] (auto & bytes) { patch< uint64_t >(bytes, levelField(0, 1), UINT64_MAX); }, "lies outside"},
		{"level in the header", [] (auto & bytes) { patch< uint64_t >(bytes, levelField(1, 0), 0); }, "lies outside"},
		{"empty level", [] (auto & bytes) { patch< uint64_t >(bytes, levelField(1, 1), 0); }, "level 1 is empty"},
		{"short level", [] (auto & bytes) { patch< uint64_t >(bytes, levelField(0, 1), 48); }, "stores 48 bytes where its format and extent need 64"},
		{"long level", [] (auto & bytes) { patch< uint64_t >(bytes, levelField(1, 1), 32); patch< uint64_t >(bytes, levelField(1, 2), 32); }, "declares 32 bytes where its format and extent need 16"},
		{"inflated length lies", [] (auto & bytes) { patch< uint64_t >(bytes, levelField(0, 2), 65); }, "declares 65 bytes"},
		{"extent larger than the data", [] (auto & bytes) { patch< uint32_t >(bytes, WidthField, 4096); }, "need 32768"},
		{"extent beyond 64-bit products", [] (auto & bytes) { patch< uint32_t >(bytes, WidthField, UINT32_MAX); patch< uint32_t >(bytes, HeightField, UINT32_MAX); }, "too large to address"},
	};

	for ( const auto & testCase : cases )
	{
		// Every case gets a fresh file, so mutations never add up.
		auto bytes = smallContainer();
		testCase.mutate(bytes);

		const auto outcome = parse(bytes);

		EXPECT_FALSE(outcome.parsed) << testCase.name;
		EXPECT_NE(outcome.error.find(testCase.reason), std::string::npos) << testCase.name << ": " << outcome.error;

		/* The decoder refuses the same bytes with one Error and no result. */
		const Tests::TraceCapture log;
		// The capture opened just before sees only this call, as parse() ran earlier.
		EXPECT_FALSE(KTX2Decoder::decodeCompressed(bytes, {}, "hostile").isValid()) << testCase.name;

		size_t errors = 0;
		for ( const auto & entry : log.entries() )
		{
			// The conditional covers the whole comparison, so an entry counts only if it is an
			// error and carries the decoder's tag.
			errors += entry.severity == Base::Severity::Error && entry.tag == KTX2Decoder::TracerTag ? 1 : 0;
		}
		EXPECT_EQ(errors, 1u) << testCase.name;
	}
}

TEST(KTX2ContainerTest, EveryTruncationIsRefused)
{
	// Both storage forms are cut, raw first and then zstd, since a compressed level has separate
	// stored and inflated lengths.
	for ( const auto zstdLevel : {0U, 3U} )
	{
		const auto bytes = makeContainer(shape2D(BC7, 8, 8, 2), zstdLevel, {{"Ovalis.AlphaCoverage", withNul("binary")}});

		// Proves that the complete file is valid, so each failure below comes from the missing
		// bytes.
		ASSERT_TRUE(parse(bytes).parsed);

		for ( size_t length = 0; length < bytes.size(); ++length )
		{
			/* A copy of exactly that length, so that the sanitizers see any read past it. */
			const std::vector< uint8_t > truncated(bytes.begin(), bytes.begin() + static_cast< std::ptrdiff_t >(length));
			const Tests::TraceCapture log;

			// Even one missing byte is refused at parse time. The largest level lies last, so its
			// range in the index then passes the end of the file, and nothing needs to be inflated
			// to notice it.
			EXPECT_FALSE(parse(truncated).parsed) << "zstd " << zstdLevel << " length " << length;
			EXPECT_FALSE(KTX2Decoder::decodeCompressed(truncated, {}, "truncated").isValid()) << length;
		}
	}
}

TEST(KTX2ContainerTest, DamagedZstdLevelsFailToInflateWithoutOverrun)
{
	const auto description = shape2D(BC7, 16, 16, 1);
	// 16 × 16 pixels are 4 × 4 blocks of 16 bytes, hence 256 bytes, the size that the reasons
	// below refer to.
	const auto raw = pattern(imageSize(description, 0), 7);

	/* A frame that states no content size and produces twice the declared bytes. */
	std::vector< uint8_t > doubled{raw};
	doubled.insert(doubled.end(), raw.begin(), raw.end());
	std::vector< uint8_t > streamed(ZSTD_compressBound(doubled.size()));
	auto * context = ZSTD_createCCtx();
	// Compressing in one call normally records the content size in the frame. With the flag off, a
	// reader can learn the true size only while inflating.
	ASSERT_EQ(ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0), 0u);
	const auto streamedSize = ZSTD_compress2(context, streamed.data(), streamed.size(), doubled.data(), doubled.size());
	ZSTD_freeCCtx(context);
	ASSERT_EQ(ZSTD_isError(streamedSize), 0u);
	// The buffer was allocated for the worst case, so it is cut to the bytes actually written.
	// Leftover bytes would become part of the payload.
	streamed.resize(streamedSize);

	/* A frame that states the content size of twice the bytes. */
	std::vector< uint8_t > announced(ZSTD_compressBound(doubled.size()));
	announced.resize(ZSTD_compress(announced.data(), announced.size(), doubled.data(), doubled.size(), 1));

	struct Case
	{
		const char * name;
		std::vector< uint8_t > payload;
		const char * reason;
	};

	// The first and last cases share a message because both fail when the frame's stated size is
	// compared with the index. The middle one states no size and gets as far as inflating, where
	// the output limit stops it.
	const std::vector< Case > cases{
		{"garbage", pattern(40, 3), "is not a zstd stream"},
		{"frame without size, too much data", streamed, "does not inflate"},
		{"frame announcing another size", announced, "is not a zstd stream of 256 bytes"},
	};

	for ( const auto & testCase : cases )
	{
		/* Swap the level's payload: the index keeps the declared inflated size of 256 bytes. */
		auto bytes = makeContainer(description, 1);
		const auto offset = field< uint64_t >(bytes, levelField(0, 0));
		// The file has a single level and its data comes last, so cutting at its offset removes
		// just the payload. The new one may have another length, so the stored length in the index
		// is patched to match.
		bytes.resize(static_cast< size_t >(offset));
		bytes.insert(bytes.end(), testCase.payload.begin(), testCase.payload.end());
		patch< uint64_t >(bytes, levelField(0, 1), testCase.payload.size());

		std::string error;
		const auto reader = KTX2::Reader::parse(bytes, error);
		// Parsing succeeds here on purpose: ranges and declared sizes agree, and the damage lies
		// inside the compressed bytes.
		ASSERT_TRUE(reader.has_value()) << testCase.name << ": " << error;

		std::vector< uint8_t > data;
		EXPECT_FALSE(reader->levelData(0, data, error)) << testCase.name;
		EXPECT_NE(error.find(testCase.reason), std::string::npos) << testCase.name << ": " << error;
		// A failed read leaves no partial output that a caller could mistake for a level.
		EXPECT_TRUE(data.empty()) << testCase.name;

		const Tests::TraceCapture log;
		EXPECT_FALSE(KTX2Decoder::decodeCompressed(bytes, {}, "damaged").isValid()) << testCase.name;
		EXPECT_EQ(log.entries().size(), 1u) << testCase.name;
	}
}

TEST(KTX2ContainerTest, AZstdLevelTooLargeToInflateIsRefusedBeforeAnyAllocation)
{
	/* 262144 × 262144 BC7 would inflate to 64 GiB from a few bytes of header. */
	auto bytes = makeContainer(shape2D(BC7, 8, 8, 1), 1);
	patch< uint32_t >(bytes, WidthField, 262144);
	patch< uint32_t >(bytes, HeightField, 262144);
	// 262144 / 4 = 65536 blocks per side. The inflated length is patched to agree with the extent,
	// so the size limit is what refuses the file and not a mismatch. The first factor is 64 bits
	// wide because 65536 × 65536 wraps to 0 in 32 bits.
	patch< uint64_t >(bytes, levelField(0, 2), uint64_t{65536} * 65536 * 16);

	const auto outcome = parse(bytes);

	EXPECT_FALSE(outcome.parsed);
	EXPECT_NE(outcome.error.find("more than a level may take"), std::string::npos) << outcome.error;
}

TEST(KTX2ContainerTest, RandomBytesNeverCrashTheReader)
{
	/* Deterministic: under the sanitizers this proves every read is bounded. */
	uint32_t seed = 424242;
	// A linear congruential generator; unsigned overflow is defined and wraps. The lowest eight
	// bits repeat with a short period, so they are shifted away, which leaves 24-bit values.
	const auto next = [&seed] {
		seed = seed * 1664525U + 1013904223U;
		return seed >> 8;
	};

	// Even rounds mutate the uncompressed file and odd rounds the zstd one.
	const std::vector< std::vector< uint8_t > > originals{
		smallContainer(),
		makeContainer(shape2D(BC7, 8, 8, 2), 5, {{"Ovalis.Bake", withNul("fingerprint")}}),
	};

	size_t parsed = 0;

	for ( int round = 0; round < 3000; ++round )
	{
		/* A valid file with a few random bytes changed, often in the header and index where they matter most. */
		auto bytes = originals[static_cast< size_t >(round) % originals.size()];
		const auto changes = 1 + next() % 4;

		for ( uint32_t change = 0; change < changes; ++change )
		{
			// Two rounds in three stay within the first 220 bytes. Header and index take 80 + 2 ×
			// 24 = 128 of these, and the descriptor and key/value data follow. Every third round
			// may hit any byte of the file.
			const auto span = round % 3 == 0 ? bytes.size() : 220;
			bytes[next() % std::min(span, bytes.size())] = static_cast< uint8_t >(next());
		}

		/* Now and then a random length as well. */
		if ( round % 5 == 0 )
		{
			// The new length lies between 0 and the old size plus 63, so the file is either cut or
			// padded with zeros. It comes after the byte changes, which need a file that is not
			// empty for their modulo.
			bytes.resize(next() % (bytes.size() + 64));
		}

		std::string error;
		const auto reader = KTX2::Reader::parse(bytes, error);

		if ( reader )
		{
			++parsed;
			readEverything(*reader);
		}

		const Tests::TraceCapture log;
		// Results are ignored here and below, because a mutated file may be valid or not. What
		// counts is that the calls return.
		static_cast< void >(KTX2Decoder::decodeCompressed(bytes, {KTX2Decoder::Options{next() % 16}}, "random"));
		static_cast< void >(KTX2Decoder::readKeyValue(bytes, "Ovalis.AlphaCoverage"));
	}

	/* Pure noise after a valid identifier. */
	for ( int round = 0; round < 500; ++round )
	{
		// The identifier lets the noise past the first check. Fewer than 68 more bytes leave the
		// 80-byte header incomplete, and longer noise reaches the field checks.
		std::vector< uint8_t > bytes(KTX2::Identifier.begin(), KTX2::Identifier.end());
		const auto size = next() % 400;

		for ( uint32_t index = 0; index < size; ++index )
		{
			bytes.push_back(static_cast< uint8_t >(next()));
		}

		std::string error;
		const auto reader = KTX2::Reader::parse(bytes, error);

		if ( reader )
		{
			readEverything(*reader);
		}

		const Tests::TraceCapture log;
		static_cast< void >(KTX2Decoder::decodeCompressed(bytes, {}, "noise"));
	}

	/* Some mutations leave a valid file (a changed pixel), so the readers' success paths ran too. */
	EXPECT_GT(parsed, 0u);
}

TEST(KTX2ContainerTest, BuilderRefusesShapesAndImagesItCannotWrite)
{
	struct Case
	{
		const char * name;
		KTX2::Description description;
		const char * reason;
	};

	// The height is half the width, so making it a cubemap afterwards breaks the rule that faces
	// are square.
	auto cube = shape2D(BC7, 8, 4, 1);
	cube.faceCount = 6;

	// The extents are checked as well as the formats: 8 × 8 has only the levels 8, 4, 2 and 1, and
	// 65536 × 65536 pixels of 4 bytes are 16 GiB in one level.
	const std::vector< Case > cases{
		{"format without descriptor", shape2D(147, 8, 8, 1), "no data format descriptor for the Vulkan format 147"},
		{"unknown format", shape2D(5000, 8, 8, 1), "Vulkan format 5000"},
		{"zero width", shape2D(BC7, 0, 8, 1), "width is 0"},
		{"oblong cubemap", cube, "must be square"},
		{"too many levels", shape2D(BC7, 8, 8, 5), "exceeds the 4 levels"},
		{"huge level", shape2D(RGBA8, 65536, 65536, 1), "too large"},
	};

	for ( const auto & testCase : cases )
	{
		std::string error;
		EXPECT_FALSE(KTX2::Builder::create(testCase.description, error).has_value()) << testCase.name;
		EXPECT_NE(error.find(testCase.reason), std::string::npos) << testCase.name << ": " << error;
	}

	std::string error;
	auto builder = KTX2::Builder::create(shape2D(BC7, 8, 8, 2), error);
	ASSERT_TRUE(builder.has_value()) << error;

	// The arguments are level, layer and face. With two levels, one layer and one face, the
	// highest valid indices are 1, 0 and 0, so each of the first three calls goes one past one
	// limit.
	EXPECT_FALSE(builder->setImage(2, 0, 0, pattern(16, 1), error));
	EXPECT_FALSE(builder->setImage(0, 1, 0, pattern(64, 1), error));
	EXPECT_FALSE(builder->setImage(0, 0, 1, pattern(64, 1), error));
	EXPECT_FALSE(builder->setImage(0, 0, 0, pattern(63, 1), error));
	EXPECT_NE(error.find("takes 64 bytes, not 63"), std::string::npos) << error;
	EXPECT_FALSE(builder->setKeyValue("", {}, error));
	// A NUL ends the key in the file, so one inside it would cut the key short. The explicit
	// length is needed here, because a string_view made from the literal alone would stop at that
	// NUL.
	EXPECT_FALSE(builder->setKeyValue(std::string_view{"a\0b", 3}, {}, error));

	std::vector< uint8_t > out;
	// zstd's highest regular compression level is 22. No image has been accepted so far and the
	// next call still succeeds, so refused calls leave the builder usable and unset images do not
	// stop it.
	EXPECT_FALSE(builder->serialize(23, out, error));
	EXPECT_TRUE(builder->serialize(22, out, error)) << error;
}
