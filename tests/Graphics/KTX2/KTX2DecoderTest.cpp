/*
 * Builds KTX2 containers in memory, changes chosen header fields by byte offset, and checks what
 * KTX2Decoder returns and logs for them. Pixel data comes from pattern() seeded by
 * imageSeed(level, layer, face), so a test can tell which stored level reached the result.
 * Refusals are checked by the exact text logged under the decoder's tag, with a log capture that
 * must be alive before the call it observes. The key/value tests go round the normal writer: they
 * compose raw entries by hand, append them to a container and point its header at them.
 */
#include <gtest/gtest.h>

#include <string>
#include <functional>
#include <optional>
#include <vector>

#include "Base/IO.hpp"
#include "Graphics/KTX2Decoder.hpp"
#include "KTX2Testing.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using namespace Ovl::Graphics;
using namespace Ovl::Tests::KTX2Testing;

namespace
{
	// Log checks match severity, tag and full text together, so rewording a decoder message breaks
	// these tests.
	constexpr auto Tag{KTX2Decoder::TracerTag};

	// Sets the dimension limit and leaves the other options at their defaults.
	[[nodiscard]]
	KTX2Decoder::Options
	limit (uint32_t maxDimension)
	{
		KTX2Decoder::Options options;
		options.maxDimension = maxDimension;

		return options;
	}

	// The returned span borrows the string's memory, so the string must outlive it. A temporary
	// passed inside one full expression lives long enough.
	[[nodiscard]]
	std::span< const uint8_t >
	bytesOf (const std::string & text)
	{
		return {reinterpret_cast< const uint8_t * >(text.data()), text.size()};
	}

	/** @brief A container whose key/value section is exactly the given bytes (the section read straight from the header). */
	[[nodiscard]]
	std::vector< uint8_t >
	withSection (const std::string & section)
	{
		// One 4x4 block is the smallest BC7 picture, which leaves the section as the part that
		// varies.
		auto bytes = makeContainer(shape2D(145, 4, 4, 1));
		// The offset is the size before the insertion, which is where the section will begin.
		const auto offset = static_cast< uint32_t >(bytes.size());
		bytes.insert(bytes.end(), section.begin(), section.end());
		// In the KTX2 header, the 32-bit words at 56 and 60 hold the offset and the length of the
		// key/value section.
		patch< uint32_t >(bytes, 56, offset);
		patch< uint32_t >(bytes, 60, static_cast< uint32_t >(section.size()));

		return bytes;
	}

	/** @brief One raw entry: the length, the bytes, the padding. */
	[[nodiscard]]
	std::string
	entry (const std::string & keyAndValue)
	{
		// The length word counts the key, its NUL and the value, but neither itself nor the
		// padding.
		std::string out(4, '\0');
		const auto length = static_cast< uint32_t >(keyAndValue.size());
		std::memcpy(out.data(), &length, 4);
		out += keyAndValue;
		// Entries are padded to a multiple of 4. A length of 14 gets 2 bytes, and the outer modulo
		// turns the 4 that a length of 16 would give into 0.
		out.append((4 - length % 4) % 4, '\0');

		return out;
	}
}

TEST(KTX2DecoderTest, LargeChainIsClampedToTheMaximumDimension)
{
	/* 4096 × 4096 BC7, 13 levels, zstd so that the file stays small. */
	const auto bytes = makeContainer(shape2D(145, 4096, 4096, 13), 1);

	{
		const Tests::TraceCapture log;
		const auto result = KTX2Decoder::decodeCompressed(bytes, limit(4096), "Large");

		// The limit equals the width, so nothing is dropped: the limit is inclusive.
		ASSERT_TRUE(result.isValid());
		EXPECT_EQ(result.levels.size(), 13u);
		EXPECT_EQ(result.levels.front().width, 4096u);
		EXPECT_EQ(result.levels.back().width, 1u);
		EXPECT_FALSE(log.anyContains("clamped"));
	}

	const Tests::TraceCapture log;
	const auto result = KTX2Decoder::decodeCompressed(bytes, limit(1024), "Large");

	// Levels 0 (4096) and 1 (2048) exceed 1024, so the result starts at stored level 2 and keeps
	// 13 - 2 = 11 levels.
	ASSERT_EQ(result.levels.size(), 11u);
	EXPECT_EQ(result.levels.front().width, 1024u);
	EXPECT_EQ(result.levels.front().height, 1024u);
	// A 1024 pixel side is 256 blocks of 4 pixels, at 16 bytes a block. The seed names level 2 of
	// the container, which shows that the data moved along with the dimensions.
	EXPECT_EQ(result.levels.front().data, pattern(256 * 256 * 16, imageSeed(2, 0, 0)));
	EXPECT_EQ(log.count(Base::Severity::Info, Tag, "The KTX2 container 'Large' was clamped from 4096x4096 down to 1024x1024 (2 top level(s) dropped)."), 1u);
}

TEST(KTX2DecoderTest, FirstLevelFollowsTheLargerSideAndTheLastLevelWhenNoneFits)
{
	// Halving 2048 down to 1 takes 12 levels, so this chain is complete.
	const auto bytes = makeContainer(shape2D(145, 2048, 512, 12));

	const auto clamped = KTX2Decoder::decodeCompressed(bytes, limit(256), "Wide");
	ASSERT_TRUE(clamped.isValid());
	// The widths run 2048, 1024, 512, 256: the fourth level is the first whose larger side fits,
	// leaving 12 - 3 = 9 levels. The height of 512 alone would have fitted one level after 512, at
	// 256, which is too early for the width.
	EXPECT_EQ(clamped.levels.front().width, 256u);
	EXPECT_EQ(clamped.levels.front().height, 64u);
	EXPECT_EQ(clamped.levels.size(), 9u);

	/* Only three levels stored: none fits 16, the last one is delivered. */
	const auto short3 = makeContainer(shape2D(145, 2048, 512, 3));
	const auto last = KTX2Decoder::decodeCompressed(short3, limit(16), "Short");
	ASSERT_EQ(last.levels.size(), 1u);
	EXPECT_EQ(last.levels.front().width, 512u);
	EXPECT_EQ(last.levels.front().height, 128u);
}

TEST(KTX2DecoderTest, SRGBContainersDecodeToTheirUNORMFormat)
{
	// Format 146 is the sRGB variant of BC7 and 145 its UNORM partner. The result reports the
	// partner, and sRGBFormat() leads back to the sRGB variant.
	const auto result = KTX2Decoder::decodeCompressed(makeContainer(shape2D(146, 8, 8, 1)), {}, "Colour");

	ASSERT_TRUE(result.isValid());
	EXPECT_EQ(result.format, VK_FORMAT_BC7_UNORM_BLOCK);
	EXPECT_EQ(KTX2Decoder::sRGBFormat(VK_FORMAT_BC7_UNORM_BLOCK), VK_FORMAT_BC7_SRGB_BLOCK);
	EXPECT_EQ(KTX2Decoder::sRGBFormat(VK_FORMAT_ASTC_4x4_UNORM_BLOCK), VK_FORMAT_ASTC_4x4_SRGB_BLOCK);
	// BC5 has no sRGB variant in Vulkan, so the format comes back unchanged.
	EXPECT_EQ(KTX2Decoder::sRGBFormat(VK_FORMAT_BC5_UNORM_BLOCK), VK_FORMAT_BC5_UNORM_BLOCK);
	EXPECT_EQ(KTX2Decoder::unormFormat(VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK), VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK);
}

TEST(KTX2DecoderTest, ChannelCountsFollowTheUNORMPartner)
{
	// Pairs of Vulkan format number and expected channel count. Zero is the answer for formats
	// that are not handled here, including the signed BC4 and BC5 variants (140, 142), undefined
	// (0) and a number far outside the core range. 43, the sRGB form of RGBA8, also gives 0
	// although 37 gives 4.
	const std::vector< std::pair< int, uint32_t > > cases{
		{9, 1}, {139, 1}, {16, 2}, {141, 2}, {131, 3}, {132, 3}, {143, 3}, {144, 3}, {147, 3}, {37, 4}, {133, 4}, {135, 4},
		{137, 4}, {145, 4}, {146, 4}, {149, 4}, {151, 4}, {157, 4}, {158, 4}, {140, 0}, {142, 0}, {43, 0}, {0, 0}, {100000, 0},
	};

	for ( const auto & [format, channels] : cases )
	{
		EXPECT_EQ(KTX2Decoder::channelCount(static_cast< VkFormat >(format)), channels) << format;
	}
}

TEST(KTX2DecoderTest, RefusalsNameTheirReason)
{
	struct Case
	{
		const char * name;
		std::vector< uint8_t > bytes;
		std::string message;
	};

	auto levels33 = makeContainer(shape2D(145, 8, 8, 1));
	// The word at 40 is the level count; 33 is one more than the 32 the decoder accepts.
	patch< uint32_t >(levels33, 40, 33);

	auto uastc = makeContainer(shape2D(145, 8, 8, 1));
	// Basis payloads carry an undefined format in the header, so the colour model in the data
	// format descriptor has to identify them. The word at 48 gives the descriptor's offset, and
	// the model byte follows 4 bytes of total size and 8 bytes of block header, hence the 12.
	patch< uint32_t >(uastc, 12, 0);
	uastc[field< uint32_t >(uastc, 48) + 12] = 166;

	auto basisLZ = makeContainer(shape2D(145, 8, 8, 1));
	// The word at 44 is the supercompression scheme, where 1 means BasisLZ.
	patch< uint32_t >(basisLZ, 44, 1);

	const std::vector< Case > cases{
		{"uncompressed", makeContainer(shape2D(37, 8, 8, 1)), "The KTX2 container 'Case' holds uncompressed data, it cannot feed the block-compressed path !"},
		{"33 levels", levels33, "The KTX2 container 'Case' declares 33 mip levels (1 to 32 expected) !"},
		{"UASTC", uastc, "Unable to open the KTX2 container 'Case' : the payload is Basis Universal (UASTC or ETC1S), which this engine does not transcode"},
		{"BasisLZ", basisLZ, "Unable to open the KTX2 container 'Case' : the payload is Basis Universal (BasisLZ/ETC1S), which this engine does not transcode"},
		{"not a container", std::vector< uint8_t >(100, 7), "Unable to open the KTX2 container 'Case' : the data does not begin with the KTX 2.0 identifier"},
	};

	for ( const auto & testCase : cases )
	{
		const Tests::TraceCapture log;
		const auto result = KTX2Decoder::decodeCompressed(testCase.bytes, {}, "Case");

		// A refusal leaves the result empty with an undefined format, and logs its reason exactly
		// once.
		EXPECT_TRUE(result.levels.empty()) << testCase.name;
		EXPECT_EQ(result.format, VK_FORMAT_UNDEFINED) << testCase.name;
		EXPECT_EQ(log.count(Base::Severity::Error, Tag, testCase.message), 1u) << testCase.name;
	}
}

TEST(KTX2DecoderTest, BinaryAlphaMaskNeedsTheExactValue)
{
	// The terminating NUL is optional, but the text itself must match in case and length: a
	// trailing space is enough to lose the flag.
	const std::vector< std::pair< std::string, bool > > cases{
		{withNul("binary"), true},
		{"binary", true},
		{withNul("Binary"), false},
		{withNul("binary "), false},
		{"", false},
	};

	for ( const auto & [value, expected] : cases )
	{
		const auto result = KTX2Decoder::decodeCompressed(makeContainer(shape2D(145, 4, 4, 1), 0, {{"Ovalis.AlphaCoverage", value}}), {}, "Mask");

		ASSERT_TRUE(result.isValid()) << value;
		EXPECT_EQ(result.binaryAlphaMask, expected) << value;
	}

	// Without the entry the flag stays false.
	EXPECT_FALSE(KTX2Decoder::decodeCompressed(makeContainer(shape2D(145, 4, 4, 1)), {}, "Mask").binaryAlphaMask);
}

TEST(KTX2DecoderTest, ReadKeyValueWalksTheEntries)
{
	struct Case
	{
		const char * name;
		std::string section;
		// An absent value means the key was not found, which differs from an empty string: a key
		// with nothing after its NUL is found and empty.
		std::optional< std::string > value;
	};

	// A single trailing NUL is removed from a value, so of five bytes "a", NUL, "b", NUL, NUL four
	// remain. An entry lacking the NUL after its key is stepped over, whereas a bad length ends
	// the walk because the next entry can no longer be located. In the last case the second entry
	// holds 12 + 3 = 15 bytes, so it takes 4 + 15 + 1 = 20 with padding; cutting it to 19 removes
	// just the padding byte.
	const std::vector< Case > cases{
		{"after another entry", entry(withNul("KTXwriter") + withNul("x")) + entry(withNul("Ovalis.Bake") + withNul("abc")), "abc"},
		{"value without NUL", entry(withNul("Ovalis.Bake") + "abc"), "abc"},
		{"only the key", entry(withNul("Ovalis.Bake")), ""},
		{"value holding NULs", entry(withNul("Ovalis.Bake") + std::string{"a\0b\0\0", 5}), std::string{"a\0b\0", 4}},
		{"a longer key is another key", entry(withNul("Ovalis.Bakery") + withNul("no")), std::nullopt},
		{"a shorter key is another key", entry(withNul("Ovalis.Bak") + withNul("no")), std::nullopt},
		{"entry without NUL skipped", entry("Ovalis.Bake") + entry(withNul("Ovalis.Bake") + withNul("second")), "second"},
		{"length 0 ends the search", std::string(4, '\0') + entry(withNul("Ovalis.Bake") + withNul("x")), std::nullopt},
		{"length past the section ends the search", std::string{"\xff\xff\xff\x7f", 4} + entry(withNul("Ovalis.Bake") + withNul("x")), std::nullopt},
		{"missing padding at the end", entry(withNul("A") + withNul("b")) + entry(withNul("Ovalis.Bake") + withNul("cd")).substr(0, 19), "cd"},
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(KTX2Decoder::readKeyValue(withSection(testCase.section), "Ovalis.Bake"), testCase.value) << testCase.name;
	}
}

TEST(KTX2DecoderTest, ReadKeyValueRefusesHeadersThatDoNotHoldTheSection)
{
	const auto section = entry(withNul("Ovalis.Bake") + withNul("v"));
	const auto valid = withSection(section);
	// Proves the starting bytes readable, so that each refusal below comes from its own mutation.
	ASSERT_EQ(KTX2Decoder::readKeyValue(valid, "Ovalis.Bake"), "v");

	// The header words used end at byte 64, so 63 bytes are one too few. The section closes the
	// file, so one more byte of length overruns it. With the offset at UINT32_MAX, a 32-bit sum
	// with the 20 byte length would wrap to 19 and seem to fit. The last case also enlarges the
	// file, so the section lies within it and its size, 1 MiB plus one byte, is the reason left.
	const std::vector< std::pair< const char *, std::function< void (std::vector< uint8_t > &) > > > cases{
		{"short", [] (auto & bytes) { bytes.resize(63); }},
		{"identifier", [] (auto & bytes) { bytes[0] = 0; }},
		{"empty section", [] (auto & bytes) { patch< uint32_t >(bytes, 60, 0); }},
		{"section past the end", [] (auto & bytes) { patch< uint32_t >(bytes, 60, field< uint32_t >(bytes, 60) + 1); }},
		{"offset past the end", [] (auto & bytes) { patch< uint32_t >(bytes, 56, UINT32_MAX); }},
		{"section above 1 MiB", [] (auto & bytes) { patch< uint32_t >(bytes, 60, 1048577); bytes.resize(bytes.size() + 1048576); }},
	};

	for ( const auto & [name, mutate] : cases )
	{
		// Mutations work on a fresh copy, so they do not add up.
		auto bytes = valid;
		mutate(bytes);
		EXPECT_FALSE(KTX2Decoder::readKeyValue(bytes, "Ovalis.Bake").has_value()) << name;
	}
}

TEST(KTX2DecoderTest, TwoMebibyteSectionIsIgnoredInMemoryAndOnDisk)
{
	// Twice the 1 MiB that a section may hold. The small container carries the same wanted entry,
	// so the size of the section makes the difference.
	const std::string big(2 * 1048576, 'x');
	const auto bytes = makeContainer(shape2D(145, 4, 4, 1), 0, {{"Ovalis.Bake", withNul("kept")}, {"Padding", big}});
	const auto small = makeContainer(shape2D(145, 4, 4, 1), 0, {{"Ovalis.Bake", withNul("kept")}});

	EXPECT_FALSE(KTX2Decoder::readKeyValue(bytes, "Ovalis.Bake").has_value());
	EXPECT_EQ(KTX2Decoder::readKeyValue(small, "Ovalis.Bake"), "kept");

	const Tests::ScratchDirectory scratch;
	const auto bigPath = scratch / "big.ktx2";
	const auto smallPath = scratch / "small.ktx2";
	ASSERT_TRUE(Base::IO::filePutContents(bigPath, bytes));
	ASSERT_TRUE(Base::IO::filePutContents(smallPath, small));

	// The overload taking a path must agree with the one taking bytes, and a file that does not
	// exist gives no value either.
	EXPECT_FALSE(KTX2Decoder::readKeyValue(bigPath, "Ovalis.Bake").has_value());
	EXPECT_EQ(KTX2Decoder::readKeyValue(smallPath, "Ovalis.Bake"), "kept");
	EXPECT_FALSE(KTX2Decoder::readKeyValue(scratch / "missing.ktx2", "Ovalis.Bake").has_value());

	/* A file cut inside its section: the short read gives no value. */
	const std::vector< uint8_t > cut(small.begin(), small.begin() + field< uint32_t >(small, 56) + 8);
	// The header still announces the full section, but 8 bytes of it are left.
	ASSERT_TRUE(Base::IO::filePutContents(scratch / "cut.ktx2", cut));
	EXPECT_FALSE(KTX2Decoder::readKeyValue(scratch / "cut.ktx2", "Ovalis.Bake").has_value());
}

TEST(KTX2DecoderTest, PixmapsComeFromRGBA8Containers)
{
	// Runs the same checks on plain and on zstd-packed levels.
	for ( const auto zstdLevel : {0U, 9U} )
	{
		const auto bytes = makeContainer(shape2D(37, 6, 3, 3), zstdLevel);
		Base::PixelFactory::Pixmap< uint8_t > pixmap;

		ASSERT_TRUE(KTX2Decoder::decodeToPixmap(bytes, {}, "Pixels", pixmap));
		EXPECT_EQ(pixmap.width(), 6u);
		EXPECT_EQ(pixmap.height(), 3u);
		EXPECT_EQ(pixmap.channelCount(), 4u);
		EXPECT_EQ(pixmap.data(), pattern(6 * 3 * 4, imageSeed(0, 0, 0)));

		// The levels are 6x3, 3x1 and 1x1. With a limit of 2 the second is still too wide, so
		// level 2 is taken. The pixmap is reused on purpose: its former contents must be replaced.
		ASSERT_TRUE(KTX2Decoder::decodeToPixmap(bytes, limit(2), "Pixels", pixmap));
		EXPECT_EQ(pixmap.width(), 1u);
		EXPECT_EQ(pixmap.height(), 1u);
		EXPECT_EQ(pixmap.data(), pattern(4, imageSeed(2, 0, 0)));
	}

	const Tests::TraceCapture log;
	Base::PixelFactory::Pixmap< uint8_t > untouched;
	EXPECT_FALSE(KTX2Decoder::decodeToPixmap(makeContainer(shape2D(145, 8, 8, 1)), {}, "Blocks", untouched));
	// A refused decode leaves the caller's pixmap as it was, here still invalid.
	EXPECT_FALSE(untouched.isValid());
	EXPECT_EQ(log.count(Base::Severity::Error, Tag, "The KTX2 container 'Blocks' holds the Vulkan format 145, not 8-bit RGBA: it cannot become a pixmap !"), 1u);
}

TEST(KTX2DecoderTest, IdentifierCheckNeedsTwelveBytes)
{
	const std::vector< uint8_t > identifier(KTX2::Identifier.begin(), KTX2::Identifier.end());

	EXPECT_TRUE(KTX2Decoder::isKTX2(identifier));
	EXPECT_FALSE(KTX2Decoder::isKTX2(std::span{identifier}.first(11)));
	// The KTX 1.1 identifier is also twelve bytes long and differs in its version characters, so a
	// check of the length or of the first letters would let it through.
	EXPECT_FALSE(KTX2Decoder::isKTX2(bytesOf("\xABKTX 11\xBB\r\n\x1A\n")));
}

TEST(KTX2DecoderTest, ALevelPastThePixelBudgetOrItsAccountIsRefusedFromTheLevelIndexBeforeItIsInflated)
{
	/* A few bytes of zstd declaring a level of 1 GiB (the most a level may inflate to), for each path out of a container. */
	const auto inflating = [] (uint32_t vkFormat, uint32_t side, uint64_t inflated) {
		auto bytes = makeContainer(shape2D(vkFormat, 64, 64, 1), 3);
		// The words at 20 and 24 are width and height. The first level index entry follows the
		// header, and its third 64-bit value, 16 bytes in, is the inflated size.
		patch< uint32_t >(bytes, 20, side);
		patch< uint32_t >(bytes, 24, side);
		patch< uint64_t >(bytes, KTX2::HeaderBytes + 16, inflated);

		return bytes;
	};
	// The declared sizes agree with the dimensions: 16384 x 16384 pixels at 4 bytes, and 32768 x
	// 32768 pixels at 16 bytes per 4x4 block, are both 1 GiB.
	const auto rgbaBomb = inflating(37, 16384, uint64_t{1} << 30);
	const auto blockBomb = inflating(145, 32768, uint64_t{1} << 30);
	const std::string budget{" pixels), above the budget of 134217728 pixels (Core/Import/ImageMaxPixels), refused !"};

	/* The budget's refusals are the pixel factory's own, logged as its readers log. */
	{
		const Tests::CapturedLog log;
		Base::PixelFactory::Pixmap< uint8_t > pixmap;
		EXPECT_FALSE(KTX2Decoder::decodeToPixmap(rgbaBomb, {}, "rgba.ktx2", pixmap));
		EXPECT_FALSE(KTX2Decoder::decodeCompressed(blockBomb, {}, "blocks.ktx2").isValid());
		EXPECT_FALSE(pixmap.isValid());
		EXPECT_EQ(log.count(Base::Severity::Error, Tag, "The picture 'rgba.ktx2' is 16384x16384 (268435456" + budget), 1u);
		EXPECT_EQ(log.count(Base::Severity::Error, Tag, "The picture 'blocks.ktx2' is 32768x32768 (1073741824" + budget), 1u);
		// Two lines in total: neither refusal is followed by a second error from a later step.
		EXPECT_EQ(log.entries().size(), 2u);
	}

	/* A first level within the budget whose level holds more than such a picture: the layers of an array. */
	auto layered = shape2D(37, 64, 64, 1);
	layered.layerCount = 4;
	KTX2Decoder::Options options;
	// The header's 64x64 picture uses the budget exactly and passes, but 4 layers of 16384 bytes
	// make a level of 65536, against 4096 pixels x 4 bytes = 16384.
	options.maxPixels = 64 * 64;

	{
		const Tests::TraceCapture log;
		Base::PixelFactory::Pixmap< uint8_t > pixmap;
		EXPECT_FALSE(KTX2Decoder::decodeToPixmap(makeContainer(layered, 3), options, "layers.ktx2", pixmap));
		EXPECT_EQ(log.count(Base::Severity::Error, Tag, "The level 0 of the KTX2 container 'layers.ktx2' inflates to 65536 bytes, more than the 16384 bytes of a picture of the budget of 4096 pixels (Core/Import/ImageMaxPixels), refused !"), 1u);
	}

	/* Each pixmap counts its level (16 KiB) and what it becomes (16 KiB) on the model's account of 48 KiB: one fits. */
	Base::PixelFactory::PictureAccount account{49152, "model.gltf", "Core/Import/ModelImagesMaxBytes"};
	// The options hold a pointer, so the account must outlive the decodes that use them. Both
	// calls below share it.
	options.account = &account;
	const auto single = makeContainer(shape2D(37, 64, 64, 1), 3);
	const Tests::CapturedLog log;
	Base::PixelFactory::Pixmap< uint8_t > first;
	Base::PixelFactory::Pixmap< uint8_t > second;
	EXPECT_TRUE(KTX2Decoder::decodeToPixmap(single, options, "first.ktx2", first));
	EXPECT_FALSE(KTX2Decoder::decodeToPixmap(single, options, "second.ktx2", second));
	EXPECT_TRUE(first.isValid());
	// The first decode holds 32768 of 49152 bytes. The second needs as much again, 65536 in total,
	// and being refused it adds nothing to the account.
	EXPECT_EQ(account.held(), 32768u);
	EXPECT_EQ(log.count(Base::Severity::Error, Tag, "The picture 'second.ktx2' needs 32768 bytes, and the pictures of 'model.gltf' hold 32768 bytes already: together above their budget of 49152 bytes (Core/Import/ModelImagesMaxBytes), refused !"), 1u);
}
