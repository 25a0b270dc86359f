/*
 * Writes mip chains to real files in a scratch directory through KTX2Writer::write(), then reads
 * them back by two routes. KTX2::Reader shows what the container stores (raw format,
 * supercompression, entries), while KTX2Decoder shows what a loader would get (levels, format,
 * mask flag, fingerprint). The chains come from makeChain(), whose seeded bytes differ from level
 * to level, so swapped levels would fail the comparisons. The remaining tests cover refused input,
 * where an error must be logged and no file may appear, and replacement of an existing target.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Base/IO.hpp"
#include "Graphics/KTX2Container.hpp"
#include "Graphics/KTX2Decoder.hpp"
#include "Graphics/KTX2Writer.hpp"
#include "KTX2Testing.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using namespace Ovl::Graphics;
using namespace Ovl::Tests::KTX2Testing;

namespace
{
	constexpr auto Tag{KTX2Writer::TracerTag};

	// Uses EXPECT_TRUE because the ASSERT macros of GoogleTest return without a value, which does
	// not compile in a function that returns one. After a failed read the caller still goes on,
	// and its own parse or decode assertion ends the test.
	[[nodiscard]]
	std::vector< uint8_t >
	readFile (const std::filesystem::path & path)
	{
		std::vector< uint8_t > bytes;
		EXPECT_TRUE(Base::IO::fileGetContents(path, bytes)) << path;

		return bytes;
	}
}

TEST(KTX2WriterTest, OneTexelSRGBChainGivesAPlainContainer)
{
	const Tests::ScratchDirectory scratch;
	const auto path = scratch / "Tiny.Color.ktx2";
	// One texel still takes a whole 4x4 block: (1 + 3) / 4 = 1 block in each direction, so the
	// level holds 16 bytes.
	const auto chain = makeChain(1, 1, 1, 16);

	ASSERT_TRUE(KTX2Writer::write(path, VK_FORMAT_BC7_SRGB_BLOCK, chain, 0, "", false));

	const auto bytes = readFile(path);
	std::string error;
	const auto reader = KTX2::Reader::parse(bytes, error);

	ASSERT_TRUE(reader.has_value()) << error;
	// 146 is the numeric value of VK_FORMAT_BC7_SRGB_BLOCK: the container keeps the sRGB format as
	// it was passed.
	EXPECT_EQ(reader->description().vkFormat, 146u);
	EXPECT_EQ(reader->description().width, 1u);
	EXPECT_EQ(reader->description().height, 1u);
	// In KTX2 a depth and a layer count of 0 mean "not 3D" and "not an array", whereas the face
	// count of a plain 2D texture is 1.
	EXPECT_EQ(reader->description().depth, 0u);
	EXPECT_EQ(reader->description().layerCount, 0u);
	EXPECT_EQ(reader->description().faceCount, 1u);
	EXPECT_EQ(reader->storedLevelCount(), 1u);
	EXPECT_EQ(reader->supercompression(), KTX2::Supercompression::None);
	EXPECT_EQ(reader->dataFormat().transferFunction, KTX2::TransferSRGB);
	// An empty fingerprint and a false binary flag add no entry at all, rather than entries with
	// empty values.
	EXPECT_EQ(reader->findValue(KTX2Decoder::BakeKey), nullptr);
	EXPECT_EQ(reader->findValue(KTX2Decoder::AlphaCoverageKey), nullptr);

	std::vector< uint8_t > level;
	ASSERT_TRUE(reader->levelData(0, level, error));
	EXPECT_EQ(level, chain.front().data);

	/* No temporary file is left beside it. */
	size_t files = 0;
	for ( [[maybe_unused]] const auto & entry : std::filesystem::directory_iterator{scratch.path()} )
	{
		++files;
	}
	EXPECT_EQ(files, 1u);
}

TEST(KTX2WriterTest, ChainsReadBackThroughTheDecoderWithTheirEntries)
{
	struct Case
	{
		const char * name;
		VkFormat format;
		uint32_t bytesPerBlock;
		uint32_t width;
		uint32_t height;
		uint32_t levels;
		uint32_t zstdLevel;
		const char * fingerprint;
		bool binary;
	};

	// The cases vary the block size, the chain length and the compression together. 64x16 with 7
	// levels and 20x12 with 5 go down to 1x1, while 32x32 with 3 stops early. For 7x5 in BC4,
	// level 0 has 2 x 2 blocks of 8 bytes, so 32 bytes, which checks the rounding up to whole
	// blocks.
	const std::vector< Case > cases{
		{"BC7 chain", VK_FORMAT_BC7_UNORM_BLOCK, 16, 64, 16, 7, 0, "sources:abc;settings:1", true},
		{"BC7 sRGB chain in zstd", VK_FORMAT_BC7_SRGB_BLOCK, 16, 20, 12, 5, 22, "", true},
		{"BC5 partial chain", VK_FORMAT_BC5_UNORM_BLOCK, 16, 32, 32, 3, 3, "normals", false},
		{"BC4 odd sizes in zstd", VK_FORMAT_BC4_UNORM_BLOCK, 8, 7, 5, 3, 1, "", false},
	};

	const Tests::ScratchDirectory scratch;

	for ( const auto & testCase : cases )
	{
		const auto path = scratch / (std::string{testCase.name} + ".ktx2");
		const auto chain = makeChain(testCase.width, testCase.height, testCase.levels, testCase.bytesPerBlock);

		ASSERT_TRUE(KTX2Writer::write(path, testCase.format, chain, testCase.zstdLevel, testCase.fingerprint, testCase.binary)) << testCase.name;

		const auto bytes = readFile(path);
		const auto result = KTX2Decoder::decodeCompressed(bytes, {}, testCase.name);

		ASSERT_TRUE(result.isValid()) << testCase.name;
		// The decoder reports the format mapped by unormFormat(), so the expected value goes
		// through the same mapping instead of being the format that was written.
		EXPECT_EQ(result.format, KTX2Decoder::unormFormat(testCase.format)) << testCase.name;
		EXPECT_EQ(result.binaryAlphaMask, testCase.binary) << testCase.name;
		ASSERT_EQ(result.levels.size(), chain.size()) << testCase.name;

		for ( size_t level = 0; level < chain.size(); ++level )
		{
			EXPECT_EQ(result.levels[level].width, chain[level].width) << testCase.name;
			EXPECT_EQ(result.levels[level].height, chain[level].height) << testCase.name;
			EXPECT_EQ(result.levels[level].data, chain[level].data) << testCase.name << " level " << level;
		}

		const auto fingerprint = KTX2Decoder::readKeyValue(path, KTX2Decoder::BakeKey);

		// A fingerprint that was not given must read back as no value, which is distinct from an
		// empty string.
		if ( std::string_view{testCase.fingerprint}.empty() )
		{
			EXPECT_FALSE(fingerprint.has_value()) << testCase.name;
		}
		else
		{
			EXPECT_EQ(fingerprint, testCase.fingerprint) << testCase.name;
		}

		// The container is parsed a second time because the compression scheme and the raw entries
		// are checked on the reader, not on the decoded result.
		std::string error;
		const auto reader = KTX2::Reader::parse(bytes, error);
		ASSERT_TRUE(reader.has_value()) << error;
		EXPECT_EQ(reader->supercompression(), testCase.zstdLevel == 0 ? KTX2::Supercompression::None : KTX2::Supercompression::Zstandard) << testCase.name;
		EXPECT_EQ(reader->findValue(KTX2Decoder::AlphaCoverageKey) != nullptr, testCase.binary) << testCase.name;

		if ( testCase.binary )
		{
			EXPECT_EQ(reader->findValue(KTX2Decoder::AlphaCoverageKey)->size(), 7u) << testCase.name;
		}
	}
}

TEST(KTX2WriterTest, RefusedChainsWriteNothing)
{
	struct Case
	{
		const char * name;
		VkFormat format;
		std::vector< CompressedMipLevel > chain;
		uint32_t zstdLevel;
		std::string message;
	};

	// The levels are 16, 8 and 4 texels wide. A width of 7 still rounds up to 2 blocks like 8
	// does, so the byte count stays right and only a check of the extents can refuse this chain.
	auto wrongLevel = makeChain(16, 16, 3, 16);
	wrongLevel[1].width = 7;

	// 8x8 is 4 blocks: 64 bytes here, where BC4 with its 8 bytes per block needs 32.
	auto bc4With16Bytes = makeChain(8, 8, 1, 16);

	// 1 + 32 copies give 33 levels, one past the limit. Each is a valid 1x1 level, so the length
	// is the only reason to refuse.
	auto longChain = makeChain(1, 1, 1, 16);
	for ( int index = 0; index < 32; ++index )
	{
		longChain.push_back(longChain.front());
	}

	auto emptyLevel0 = makeChain(4, 4, 1, 16);
	emptyLevel0.front().width = 0;

	// Expected texts are matched as endings, because this message quotes the path before it and
	// the path changes with the scratch directory.
	const std::string mipChain{"' is empty, longer than 32 levels, or inconsistent with its format !"};

	const std::vector< Case > cases{
		{"BC5 SNORM", VK_FORMAT_BC5_SNORM_BLOCK, makeChain(4, 4, 1, 16), 0, "The format 142 is not a block format the writer handles (BC7, BC5, BC4) !"},
		{"RGBA8", VK_FORMAT_R8G8B8A8_UNORM, makeChain(4, 4, 1, 16), 0, "The format 37 is not a block format the writer handles (BC7, BC5, BC4) !"},
		{"33 levels", VK_FORMAT_BC7_UNORM_BLOCK, longChain, 0, mipChain},
		{"level 1 of the wrong size", VK_FORMAT_BC7_UNORM_BLOCK, wrongLevel, 0, mipChain},
		{"BC4 with 16 bytes per block", VK_FORMAT_BC4_UNORM_BLOCK, bc4With16Bytes, 0, mipChain},
		{"empty chain", VK_FORMAT_BC7_UNORM_BLOCK, {}, 0, mipChain},
		{"empty level 0", VK_FORMAT_BC7_UNORM_BLOCK, emptyLevel0, 0, mipChain},
		{"zstd 23", VK_FORMAT_BC7_UNORM_BLOCK, makeChain(4, 4, 1, 16), 23, "The zstd level 23 is out of range (0 to 22) !"},
	};

	const Tests::ScratchDirectory scratch;

	for ( const auto & testCase : cases )
	{
		const auto path = scratch / "Refused.Color.ktx2";
		const Tests::TraceCapture log;

		EXPECT_FALSE(KTX2Writer::write(path, testCase.format, testCase.chain, testCase.zstdLevel, "x", true)) << testCase.name;
		EXPECT_FALSE(std::filesystem::exists(path)) << testCase.name;

		bool found = false;
		for ( const auto & entry : log.entries() )
		{
			const auto & message = entry.message;
			// The size comparison must come first: the subtraction is unsigned and would wrap for
			// a message shorter than the expected ending, and compare() throws on a position past
			// the end.
			found = found || (entry.severity == Base::Severity::Error && entry.tag == Tag && message.size() >= testCase.message.size() &&
				message.compare(message.size() - testCase.message.size(), testCase.message.size(), testCase.message) == 0);
		}
		EXPECT_TRUE(found) << testCase.name;
	}
}

TEST(KTX2WriterTest, MissingDirectoriesAreCreatedAndAFailedWriteKeepsThePreviousFile)
{
	const Tests::ScratchDirectory scratch;
	const auto path = scratch / "baked" / "set" / "Rock.Color.ktx2";
	const auto chain = makeChain(8, 8, 4, 16);

	ASSERT_TRUE(KTX2Writer::write(path, VK_FORMAT_BC7_UNORM_BLOCK, chain, 0, "first", false));
	EXPECT_EQ(KTX2Decoder::readKeyValue(path, KTX2Decoder::BakeKey), "first");

	/* Replaced whole. */
	ASSERT_TRUE(KTX2Writer::write(path, VK_FORMAT_BC7_UNORM_BLOCK, chain, 5, "second", false));
	EXPECT_EQ(KTX2Decoder::readKeyValue(path, KTX2Decoder::BakeKey), "second");

	/* A target that is a directory cannot be replaced. */
	const auto directory = scratch / "Blocked.Color.ktx2";
	std::filesystem::create_directories(directory);

	// Capturing starts after the two successful writes, so the message looked for below can only
	// come from the blocked one.
	const Tests::TraceCapture log;
	EXPECT_FALSE(KTX2Writer::write(directory, VK_FORMAT_BC7_UNORM_BLOCK, chain, 0, "", false));
	EXPECT_TRUE(log.anyContains("Unable to write the KTX2 file '"));
	EXPECT_TRUE(std::filesystem::is_directory(directory));
	EXPECT_EQ(KTX2Decoder::readKeyValue(path, KTX2Decoder::BakeKey), "second");
}
