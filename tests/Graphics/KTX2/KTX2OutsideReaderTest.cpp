/*
 * Cross-checks the engine's KTX2 code against ktx-parse in both directions, through a Node script
 * run as a separate process. Files written by the engine are dumped by the script as JSON and
 * compared with the engine's own reader. In the other direction, a JSON description is turned into
 * a file by the script, then read and decoded by the engine. Binary data crosses the process
 * boundary as hexadecimal text, and images are seeded by level, layer and face so that a misplaced
 * one is noticed. The fixture checks for the tools first and gives each test its scratch
 * directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <json/json.h>
#include <zstd.h>

#include "Base/FastJSON.hpp"
#include "Base/IO.hpp"
#include "Graphics/KTX2Container.hpp"
#include "Graphics/KTX2Decoder.hpp"
#include "Graphics/KTX2Writer.hpp"
#include "KTX2Testing.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl;
using namespace Ovl::Graphics;
using namespace Ovl::Tests::KTX2Testing;

/* The ktx-parse package (an outside KTX2 reader and writer) reads what we write and writes what we read. */
namespace
{
	const std::string ClientScript{std::string{OVALIS_KTX_PARSE_CLIENT_DIR} + "/ktx2.mjs"};

	// Writes two lowercase digits per byte, high half first, so 0xAB becomes "ab". The results are
	// compared as text with the script's output, so the letter case matters.
	[[nodiscard]]
	std::string
	toHex (std::span< const uint8_t > bytes)
	{
		static constexpr char Digits[]{"0123456789abcdef"};
		std::string text;
		text.reserve(bytes.size() * 2);

		for ( const auto byte : bytes )
		{
			text.push_back(Digits[byte >> 4]);
			text.push_back(Digits[byte & 15]);
		}

		return text;
	}

	[[nodiscard]]
	std::string
	toHex (std::string_view text)
	{
		// The size is passed explicitly, so NULs inside or at the end of the text are converted
		// too. The uint8_t pointer makes the braces fit the span overload and not this one, which
		// avoids recursion.
		return toHex({reinterpret_cast< const uint8_t * >(text.data()), text.size()});
	}

	/** @brief ktx-parse's view of a file, or null after a recorded failure. */
	[[nodiscard]]
	Json::Value
	readWithKtxParse (const Tests::ScratchDirectory & scratch, const std::filesystem::path & file)
	{
		// The name is fixed, so each read replaces the output of the one before; the JSON is
		// parsed before returning.
		const auto output = scratch / "ktx-parse-read.json";
		const auto status = Tests::runTool({"node", ClientScript, "read", file.string()}, output);

		// ASSERT macros need a function returning void, so failures here are recorded and the
		// function carries on to return a value.
		EXPECT_EQ(status, 0) << "ktx-parse could not read " << file;

		std::string text;
		// The result is dropped because a failed read leaves no usable JSON, which the check on
		// the parsed root then reports along with the text.
		static_cast< void >(Base::IO::fileGetContents(output, text));
		const auto root = Base::FastJSON::getRootFromString(text, 64, false);

		EXPECT_TRUE(root.has_value()) << text;

		return root.value_or(Json::Value{});
	}

	/** @brief Checks that ktx-parse sees the same shape, descriptor, entries and levels as our reader. */
	void
	expectSameAsOurReader (const Json::Value & outside, const std::vector< uint8_t > & bytes, const char * name)
	{
		std::string error;
		const auto reader = KTX2::Reader::parse(bytes, error);
		// An ASSERT leaves this helper, not the test that called it: the caller goes on with its
		// next step or case. The stop is needed because the reader is dereferenced just below.
		ASSERT_TRUE(reader.has_value()) << name << ": " << error;

		const auto & description = reader->description();
		EXPECT_EQ(outside["vkFormat"].asUInt(), description.vkFormat) << name;
		EXPECT_EQ(outside["typeSize"].asUInt(), description.typeSize) << name;
		EXPECT_EQ(outside["pixelWidth"].asUInt(), description.width) << name;
		EXPECT_EQ(outside["pixelHeight"].asUInt(), description.height) << name;
		EXPECT_EQ(outside["pixelDepth"].asUInt(), description.depth) << name;
		EXPECT_EQ(outside["layerCount"].asUInt(), description.layerCount) << name;
		EXPECT_EQ(outside["faceCount"].asUInt(), description.faceCount) << name;
		EXPECT_EQ(outside["levelCount"].asUInt(), description.levelCount) << name;
		EXPECT_EQ(outside["supercompressionScheme"].asUInt(), static_cast< uint32_t >(reader->supercompression())) << name;
		EXPECT_EQ(outside["colorModel"].asUInt(), reader->dataFormat().colorModel) << name;
		EXPECT_EQ(outside["transferFunction"].asUInt(), reader->dataFormat().transferFunction) << name;
		EXPECT_EQ(outside["bytesPlane0"].asUInt(), reader->dataFormat().bytesPlane0) << name;

		// Equal counts, together with a match for each of our keys, also rule out entries that the
		// outside reader alone sees.
		ASSERT_EQ(outside["keyValue"].size(), reader->keyValues().size()) << name;

		for ( const auto & [key, value] : reader->keyValues() )
		{
			EXPECT_EQ(outside["keyValue"][key].asString(), toHex(value)) << name << " key " << key;
		}

		// Compares against the number of levels stored, which can differ from the header's count:
		// a count of 0 still comes with one stored level.
		ASSERT_EQ(outside["levels"].size(), reader->storedLevelCount()) << name;

		for ( uint32_t level = 0; level < reader->storedLevelCount(); ++level )
		{
			const auto & outsideLevel = outside["levels"][level];
			std::vector< uint8_t > data;
			// Gives the level's inflated bytes. The index entry keeps both sizes, so for a zstd
			// level byteLength is the packed size while the data compared below has the
			// uncompressed one.
			ASSERT_TRUE(reader->levelData(level, data, error)) << name << ": " << error;

			EXPECT_EQ(outsideLevel["byteLength"].asUInt64(), reader->levelEntry(level).byteLength) << name << " level " << level;
			EXPECT_EQ(outsideLevel["uncompressedByteLength"].asUInt64(), reader->levelEntry(level).uncompressedByteLength) << name << " level " << level;
			EXPECT_EQ(outsideLevel["data"].asString(), toHex(data)) << name << " level " << level;
		}
	}

	/** @brief Writes a container with ktx-parse's own writer from a description; true on success. */
	bool
	writeWithKtxParse (const Tests::ScratchDirectory & scratch, const Json::Value & container, const std::filesystem::path & file)
	{
		const auto containerPath = scratch / "ktx-parse-container.json";

		if ( !Base::IO::filePutContents(containerPath, Json::writeString(Json::StreamWriterBuilder{}, container)) )
		{
			return false;
		}

		// The tool's exit status is the sole sign of success; the file itself is checked when the
		// caller reads it back.
		return Tests::runTool({"node", ClientScript, "write", containerPath.string(), file.string()}) == 0;
	}

	/** @brief A ktx-parse description whose images are pattern(imageSeed()), the levels zstd-packed when asked. */
	[[nodiscard]]
	Json::Value
	describe (const KTX2::Description & description, bool zstd, const std::map< std::string, std::string > & keyValues)
	{
		// No depth is set here, so a volume needs a description of its own.
		Json::Value container;
		container["vkFormat"] = description.vkFormat;
		container["pixelWidth"] = description.width;
		container["pixelHeight"] = description.height;
		container["layerCount"] = description.layerCount;
		container["faceCount"] = description.faceCount;
		container["levelCount"] = description.levelCount;
		// In KTX2, scheme 2 is Zstandard and 0 means no supercompression.
		container["supercompressionScheme"] = zstd ? 2 : 0;

		// A level count of 0 asks the loader to generate the chain and still stores the base
		// level, hence at least one turn. A layer count of 0 likewise means a plain picture, not
		// an empty one.
		for ( uint32_t level = 0; level < std::max(description.levelCount, 1U); ++level )
		{
			std::vector< uint8_t > raw;

			for ( uint32_t layer = 0; layer < std::max(description.layerCount, 1U); ++layer )
			{
				// KTX2 orders the images of a level by layer, then by face. A cubemap array of 2
				// layers therefore stores the six faces of layer 0 before those of layer 1.
				for ( uint32_t face = 0; face < description.faceCount; ++face )
				{
					const auto image = pattern(imageSize(description, level), imageSeed(level, layer, face));
					raw.insert(raw.end(), image.begin(), image.end());
				}
			}

			Json::Value entry;
			// The size is recorded before packing, because the file's level index needs it and the
			// packed bytes alone do not show it here.
			entry["uncompressedByteLength"] = static_cast< Json::UInt64 >(raw.size());

			if ( zstd )
			{
				// The buffer starts at zstd's worst case and is then cut to the length actually
				// written, so that no unused tail ends up in the file.
				std::vector< uint8_t > packed(ZSTD_compressBound(raw.size()));
				packed.resize(ZSTD_compress(packed.data(), packed.size(), raw.data(), raw.size(), 3));
				entry["data"] = toHex(packed);
			}
			else
			{
				entry["data"] = toHex(raw);
			}

			container["levels"].append(entry);
		}

		for ( const auto & [key, value] : keyValues )
		{
			// Values are taken as they are: a caller who wants a terminating NUL must include it.
			container["keyValue"][key] = toHex(value);
		}

		return container;
	}

	[[nodiscard]]
	std::vector< uint8_t >
	readFile (const std::filesystem::path & path)
	{
		std::vector< uint8_t > bytes;
		// A failed read is recorded without stopping the test, so the caller receives whatever was
		// read and its own checks follow.
		EXPECT_TRUE(Base::IO::fileGetContents(path, bytes)) << path;

		return bytes;
	}

	// GoogleTest builds a new fixture for each test, so the scratch directory is not shared and
	// equal file names in two tests cannot collide. Within one test, the case names must differ
	// because they become file names.
	class KTX2OutsideReaderTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				OVALIS_REQUIRE_TOOL("node");
				// Node alone is not enough: the package has to be installed beside the script.
				OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_KTX_PARSE_CLIENT_DIR} + "/node_modules/ktx-parse"), "The ktx-parse client");
			}

			Tests::ScratchDirectory m_scratch;
	};
}

TEST_F(KTX2OutsideReaderTest, KtxParseReadsTheWritersFilesWithTheSameLevelsAndEntries)
{
	struct Case
	{
		const char * name;
		VkFormat format;
		// Must agree with the format, since it sizes the generated chain: 16 bytes for BC7 and
		// BC5, 8 for BC4.
		uint32_t bytesPerBlock;
		uint32_t width;
		uint32_t height;
		uint32_t levels;
		uint32_t zstdLevel;
		const char * fingerprint;
		bool binary;
	};

	// The level counts are full chains: 40x24 goes 40, 20, 10, 5, 2, 1, which is six. The 13x7
	// case has sides that are not multiples of 4, so partial blocks count as whole: 4 x 2 blocks
	// of 8 bytes, 64 bytes for its first level.
	const std::vector< Case > cases{
		{"BC7 chain", VK_FORMAT_BC7_UNORM_BLOCK, 16, 64, 16, 7, 0, "sources:Rock.png#1;settings:2", true},
		{"BC7 sRGB chain in zstd", VK_FORMAT_BC7_SRGB_BLOCK, 16, 40, 24, 6, 19, "", false},
		{"BC5 in zstd", VK_FORMAT_BC5_UNORM_BLOCK, 16, 16, 16, 5, 3, "normal", true},
		{"BC4 odd sizes", VK_FORMAT_BC4_UNORM_BLOCK, 8, 13, 7, 4, 0, "", false},
	};

	for ( const auto & testCase : cases )
	{
		const auto path = m_scratch / (std::string{testCase.name} + ".ktx2");
		ASSERT_TRUE(KTX2Writer::write(path, testCase.format, makeChain(testCase.width, testCase.height, testCase.levels, testCase.bytesPerBlock), testCase.zstdLevel, testCase.fingerprint, testCase.binary));

		const auto outside = readWithKtxParse(m_scratch, path);
		// Both readers work from the file on disk, so the comparison covers what was really
		// written and not a copy in memory.
		expectSameAsOurReader(outside, readFile(path), testCase.name);

		/* The engine's entries as ktx-parse sees them: text followed by one NUL, only when asked for. */
		const auto & keyValue = outside["keyValue"];
		// An empty fingerprint must leave the entry out altogether, not store an empty one.
		EXPECT_EQ(keyValue.isMember("Ovalis.Bake"), !std::string_view{testCase.fingerprint}.empty()) << testCase.name;
		EXPECT_EQ(keyValue.isMember("Ovalis.AlphaCoverage"), testCase.binary) << testCase.name;

		if ( keyValue.isMember("Ovalis.Bake") )
		{
			EXPECT_EQ(keyValue["Ovalis.Bake"].asString(), toHex(withNul(testCase.fingerprint))) << testCase.name;
		}

		if ( testCase.binary )
		{
			EXPECT_EQ(keyValue["Ovalis.AlphaCoverage"].asString(), toHex(withNul("binary"))) << testCase.name;
		}
	}
}

TEST_F(KTX2OutsideReaderTest, KtxParseReadsCubemapsAndArraysOfTheContainerWriter)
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

	// Six faces make a cubemap, and zero layers mean that the texture is not an array. With 2
	// layers and 6 faces, each level of the cubemap array holds 12 images.
	const std::vector< Case > cases{
		{"BC7 cubemap chain", 145, 16, 5, 0, 6, 0},
		{"BC7 sRGB cubemap in zstd", 146, 8, 4, 0, 6, 5},
		{"BC4 array", 139, 12, 2, 3, 1, 0},
		{"BC5 cubemap array in zstd", 141, 8, 3, 2, 6, 2},
		{"RGBA8 array", 37, 5, 3, 4, 1, 0},
	};

	for ( const auto & testCase : cases )
	{
		auto description = shape2D(testCase.vkFormat, testCase.size, testCase.size, testCase.levels);
		description.layerCount = testCase.layers;
		description.faceCount = testCase.faces;

		const auto bytes = makeContainer(description, testCase.zstdLevel, {{"Ovalis.Bake", withNul("cube")}});
		const auto path = m_scratch / (std::string{testCase.name} + ".ktx2");
		ASSERT_TRUE(Base::IO::filePutContents(path, bytes));

		expectSameAsOurReader(readWithKtxParse(m_scratch, path), bytes, testCase.name);
	}
}

TEST_F(KTX2OutsideReaderTest, FilesOfKtxParsesWriterDecodeWithTheSameLevels)
{
	struct Case
	{
		const char * name;
		KTX2::Description description;
		bool zstd;
	};

	// Three levels of an 8x8 cubemap stop at 2x2, so incomplete chains are covered as well.
	auto cubemap = shape2D(146, 8, 8, 3);
	cubemap.faceCount = 6;
	auto array = shape2D(139, 16, 8, 4);
	array.layerCount = 3;
	// A level count of 0 leaves the chain to be generated: one level is stored and one is expected
	// back.
	auto generated = shape2D(145, 16, 16, 0);

	const std::vector< Case > cases{
		{"BC7 chain", shape2D(145, 8, 8, 2), false},
		{"BC7 sRGB cubemap", cubemap, false},
		{"BC4 array in zstd", array, true},
		{"BC7 chain in zstd", shape2D(145, 32, 8, 6), true},
		{"one level to generate", generated, false},
	};

	for ( const auto & testCase : cases )
	{
		const auto path = m_scratch / (std::string{testCase.name} + ".ktx2");
		ASSERT_TRUE(writeWithKtxParse(m_scratch, describe(testCase.description, testCase.zstd, {{"Ovalis.AlphaCoverage", withNul("binary")}, {"Ovalis.Bake", withNul("outside")}}), path)) << testCase.name;

		const auto bytes = readFile(path);
		std::string error;
		const auto reader = KTX2::Reader::parse(bytes, error);
		ASSERT_TRUE(reader.has_value()) << testCase.name << ": " << error;

		/* Every image where the outside writer put it. */
		const auto & description = testCase.description;

		for ( uint32_t level = 0; level < reader->storedLevelCount(); ++level )
		{
			std::vector< uint8_t > data;
			ASSERT_TRUE(reader->levelData(level, data, error)) << testCase.name << ": " << error;

			// All images of a level have the same size, so a running offset finds them.
			const auto image = imageSize(description, level);
			size_t offset = 0;

			for ( uint32_t layer = 0; layer < reader->layers(); ++layer )
			{
				// The offset advances with the face and is not reset between layers. In the BC4
				// array, level 0 is 16x8, or 4 x 2 blocks of 8 bytes: 64 bytes per layer, so layer
				// 2 starts at 128.
				for ( uint32_t face = 0; face < description.faceCount; ++face, offset += image )
				{
					// Stops before iterators are formed past the end of a level that is too short.
					ASSERT_LE(offset + image, data.size());
					EXPECT_EQ(std::vector< uint8_t >(data.begin() + static_cast< std::ptrdiff_t >(offset), data.begin() + static_cast< std::ptrdiff_t >(offset + image)),
						pattern(image, imageSeed(level, layer, face))) << testCase.name << " level " << level;
				}
			}
		}

		/* The decoder's chain: layer 0, face 0 of every level, with the engine's entries. */
		const auto result = KTX2Decoder::decodeCompressed(bytes, {}, testCase.name);
		ASSERT_TRUE(result.isValid()) << testCase.name;
		EXPECT_EQ(result.levels.size(), std::max(description.levelCount, 1U)) << testCase.name;
		// The cubemap is stored as sRGB, so its expected format is the UNORM partner; for the
		// other cases the stored format is already UNORM.
		EXPECT_EQ(result.format, KTX2Decoder::unormFormat(static_cast< VkFormat >(description.vkFormat))) << testCase.name;
		EXPECT_TRUE(result.binaryAlphaMask) << testCase.name;
		// Compares the base level's first image alone: for a cubemap or an array, the remaining
		// faces and layers must not follow it in the data.
		EXPECT_EQ(result.levels.front().data, pattern(imageSize(description, 0), imageSeed(0, 0, 0))) << testCase.name;
		EXPECT_EQ(KTX2Decoder::readKeyValue(path, KTX2Decoder::BakeKey), "outside") << testCase.name;
	}
}

TEST_F(KTX2OutsideReaderTest, RGBA8FilesOfKtxParsesWriterBecomePixmaps)
{
	const auto path = m_scratch / "Pixels.ktx2";
	// Format 43 is RGBA8 in sRGB, which a pixmap accepts as it does the UNORM form 37. The second
	// level must not leak into the result, which is 5 x 3 x 4 = 60 bytes.
	ASSERT_TRUE(writeWithKtxParse(m_scratch, describe(shape2D(43, 5, 3, 2), false, {}), path));

	Base::PixelFactory::Pixmap< uint8_t > pixmap;
	ASSERT_TRUE(KTX2Decoder::decodeToPixmap(readFile(path), {}, "Pixels", pixmap));
	EXPECT_EQ(pixmap.width(), 5u);
	EXPECT_EQ(pixmap.height(), 3u);
	EXPECT_EQ(pixmap.data(), pattern(5 * 3 * 4, imageSeed(0, 0, 0)));
}

/* A 3D RGBA8 file of ktx-parse's writer becomes the pixmap of its first depth slice, at the level the limit chooses;
 * its slices are distinct, so a slice taken from the wrong place or the whole level shows. */
TEST_F(KTX2OutsideReaderTest, VolumeFilesOfKtxParsesWriterBecomeThePixmapOfTheirFirstSlice)
{
	constexpr uint32_t Width{5};
	constexpr uint32_t Height{3};
	constexpr uint32_t Depth{4};
	constexpr uint32_t Levels{2};

	/* The slices of each level, pattern(level * 1000 + slice + 1) each. */
	const auto slice = [] (uint32_t level, uint32_t index) {
		// Level 0 uses seeds 1 to 4 and level 1 uses 1001 and 1002, so no two slices share a seed.
		// A slice is 60 bytes at level 0 and 2 x 1 x 4 = 8 bytes at level 1.
		return pattern(size_t{KTX2::levelExtent(Width, level)} * KTX2::levelExtent(Height, level) * 4, level * 1000U + index + 1U);
	};

	struct Case
	{
		const char * name;
		uint32_t vkFormat;
		bool zstd;
		uint32_t maxDimension;
		uint32_t expectedLevel;
	};

	// A limit of 0 means no clamping. With a limit of 2, the 5x3 level is too wide and the 2x1
	// level fits, so level 1 is expected.
	const std::vector< Case > cases{
		{"RGBA8 volume", 37, false, 0, 0},
		{"RGBA8 sRGB volume in zstd", 43, true, 0, 0},
		{"RGBA8 volume clamped to its second level", 37, false, 2, 1},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);

		Json::Value container;
		container["vkFormat"] = testCase.vkFormat;
		container["pixelWidth"] = Width;
		container["pixelHeight"] = Height;
		container["pixelDepth"] = Depth;
		// Zero layers and one face, with a depth above zero, describe a 3D texture.
		container["layerCount"] = 0;
		container["faceCount"] = 1;
		container["levelCount"] = Levels;
		container["supercompressionScheme"] = testCase.zstd ? 2 : 0;

		for ( uint32_t level = 0; level < Levels; ++level )
		{
			std::vector< uint8_t > raw;

			// Depth shrinks with the level like the other sides, so level 0 stores 4 slices and
			// level 1 stores 2, first slice first.
			for ( uint32_t index = 0; index < KTX2::levelExtent(Depth, level); ++index )
			{
				const auto bytes = slice(level, index);
				raw.insert(raw.end(), bytes.begin(), bytes.end());
			}

			Json::Value entry;
			entry["uncompressedByteLength"] = static_cast< Json::UInt64 >(raw.size());

			if ( testCase.zstd )
			{
				// The slices of a level are packed together as one zstd frame, so the whole level
				// is inflated before its first slice can be taken.
				std::vector< uint8_t > packed(ZSTD_compressBound(raw.size()));
				packed.resize(ZSTD_compress(packed.data(), packed.size(), raw.data(), raw.size(), 3));
				entry["data"] = toHex(packed);
			}
			else
			{
				entry["data"] = toHex(raw);
			}

			container["levels"].append(entry);
		}

		const auto path = m_scratch / (std::string{testCase.name} + ".ktx2");
		ASSERT_TRUE(writeWithKtxParse(m_scratch, container, path));

		/* The outside reader agrees that the file is a volume (asked once: each run of the client costs a second). */
		if ( &testCase == &cases.front() )
		{
			// The loop binds its cases by reference, so comparing addresses identifies the first
			// one; a loop by value would never match.
			EXPECT_EQ(readWithKtxParse(m_scratch, path)["pixelDepth"].asUInt(), Depth);
		}

		KTX2Decoder::Options options;
		options.maxDimension = testCase.maxDimension;
		Base::PixelFactory::Pixmap< uint8_t > pixmap;
		ASSERT_TRUE(KTX2Decoder::decodeToPixmap(readFile(path), options, testCase.name, pixmap));
		EXPECT_EQ(pixmap.width(), KTX2::levelExtent(Width, testCase.expectedLevel));
		EXPECT_EQ(pixmap.height(), KTX2::levelExtent(Height, testCase.expectedLevel));
		// Comparing the complete data also checks its size: one slice of 60 bytes at level 0, not
		// the 240 bytes of all four.
		EXPECT_EQ(pixmap.data(), slice(testCase.expectedLevel, 0));
	}
}
