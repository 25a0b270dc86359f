#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Base/PixelFactory/FileFormatTarga.hpp"
#include "Support/PixelCodecTesting.hpp"

using namespace Ovl::Base::PixelFactory;
using namespace Ovl::Tests::PixelCodec;

namespace
{
	using BytePixmap = Pixmap< uint8_t >;
	using Targa = FileFormatTarga< uint8_t >;

	/** @brief An 18-byte header followed by the given payload. */
	Bytes
	targa (int imageType, int width, int height, int depth, int descriptor, std::initializer_list< int > payload, int colorMapType = 0,
		int firstEntry = 0, int mapLength = 0, int entrySize = 0, int idLength = 0)
	{
		Bytes bytes = bytesOf({idLength, colorMapType, imageType, firstEntry & 0xFF, firstEntry >> 8, mapLength & 0xFF, mapLength >> 8, entrySize,
			0, 0, 0, 0, width & 0xFF, width >> 8, height & 0xFF, height >> 8, depth, descriptor});
		for ( const auto value : payload )
		{
			bytes.push_back(static_cast< std::byte >(value));
		}
		return bytes;
	}

	BytePixmap
	makePixmap (uint32_t width, uint32_t height, ChannelMode mode, const std::vector< uint8_t > & bytes)
	{
		BytePixmap pixmap;
		EXPECT_TRUE(pixmap.initialize(width, height, mode, bytes));
		return pixmap;
	}
}

TEST(FileFormatTargaTest, TrueColourIsTurnedUprightAndIntoRGBOrder)
{
	/* File rows bottom-up: first file row (blue, green, red) is the picture's bottom row. */
	const auto file = targa(2, 2, 2, 24, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
	BytePixmap pixmap;

	ASSERT_TRUE(decode< Targa >(file, pixmap));
	EXPECT_EQ(pixmap.channelMode(), ChannelMode::RGB);
	EXPECT_EQ(pixmap.data(), (std::vector< uint8_t >{9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}));

	/* Bit 5: top-down; bit 4: right to left. */
	ASSERT_TRUE(decode< Targa >(targa(2, 2, 2, 24, 0x20, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), pixmap));
	EXPECT_EQ(pixmap.data(), (std::vector< uint8_t >{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
	ASSERT_TRUE(decode< Targa >(targa(2, 2, 2, 24, 0x30, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), pixmap));
	EXPECT_EQ(pixmap.data(), (std::vector< uint8_t >{6, 5, 4, 3, 2, 1, 12, 11, 10, 9, 8, 7}));
}

TEST(FileFormatTargaTest, SixteenBitColourAndItsAttributeBit)
{
	/* 0x7FFF: white without the attribute bit; 0x801F: blue with it. */
	BytePixmap pixmap;
	ASSERT_TRUE(decode< Targa >(targa(2, 2, 1, 16, 0x21, {0xFF, 0x7F, 0x1F, 0x80}), pixmap));
	EXPECT_EQ(pixmap.channelMode(), ChannelMode::RGBA);
	EXPECT_EQ(pixmap.data(), (std::vector< uint8_t >{255, 255, 255, 0, 0, 0, 255, 255}));

	ASSERT_TRUE(decode< Targa >(targa(2, 2, 1, 16, 0x20, {0xFF, 0x7F, 0x1F, 0x80}), pixmap));
	EXPECT_EQ(pixmap.channelMode(), ChannelMode::RGB);
	EXPECT_EQ(pixmap.data(), (std::vector< uint8_t >{255, 255, 255, 0, 0, 255}));

	/* 5-bit values expand by repeating their high bits: 16 → 132. */
	const uint8_t word[2]{0x00, 0x02}; /* green = 16 */
	EXPECT_EQ(Targa::decodeTrueColor(word, 15, 0), 0xFF008400U);
	EXPECT_EQ(Targa::decodeTrueColor(word, 8, 0), 0xFF000000U);
}

TEST(FileFormatTargaTest, ColourMappedImages)
{
	/* Map of two 24-bit entries starting at index 10: red, green. */
	const auto file = targa(1, 2, 1, 8, 0x20, {0, 0, 255, 0, 255, 0, 11, 10}, 1, 10, 2, 24);
	BytePixmap pixmap;
	ASSERT_TRUE(decode< Targa >(file, pixmap));
	EXPECT_EQ(pixmap.data(), (std::vector< uint8_t >{0, 255, 0, 255, 0, 0}));

	const auto outside = targa(1, 2, 1, 8, 0x20, {0, 0, 255, 0, 255, 0, 9, 10}, 1, 10, 2, 24);
	EXPECT_EQ(decodeFailure< Targa >(outside, pixmap), "readStream(), a colour index outside the colour map !");
	EXPECT_FALSE(pixmap.isValid());

	const auto past = targa(9, 2, 1, 8, 0x20, {0, 0, 255, 0, 255, 0, 0x81, 12}, 1, 10, 2, 24);
	EXPECT_EQ(decodeFailure< Targa >(past, pixmap), "readStream(), a colour index outside the colour map !");

	/* A true-colour file may carry a map: it is skipped. */
	ASSERT_TRUE(decode< Targa >(targa(2, 1, 1, 24, 0, {9, 9, 9, 1, 2, 3}, 1, 0, 1, 24), pixmap));
	EXPECT_EQ(pixmap.data(), (std::vector< uint8_t >{3, 2, 1}));

	/* The identification field is skipped. */
	ASSERT_TRUE(decode< Targa >(targa(3, 1, 1, 8, 0, {'i', 'd', 77}, 0, 0, 0, 0, 2), pixmap));
	EXPECT_EQ(pixmap.data(), (std::vector< uint8_t >{77}));
}

TEST(FileFormatTargaTest, GreyImagesWithAndWithoutAlpha)
{
	BytePixmap pixmap;
	ASSERT_TRUE(decode< Targa >(targa(3, 2, 1, 16, 0x20, {10, 20, 30, 40}), pixmap));
	EXPECT_EQ(pixmap.channelMode(), ChannelMode::GrayscaleAlpha);
	EXPECT_EQ(pixmap.data(), (std::vector< uint8_t >{10, 20, 30, 40}));

	/* Run-length grey: a run of 3 then a raw packet of 1, crossing rows. */
	ASSERT_TRUE(decode< Targa >(targa(11, 2, 2, 8, 0x20, {0x82, 5, 0x00, 6}), pixmap));
	EXPECT_EQ(pixmap.data(), (std::vector< uint8_t >{5, 5, 5, 6}));
}

TEST(FileFormatTargaTest, RunPacketsPastTheLastPixelAreCutShort)
{
	BytePixmap pixmap;
	ASSERT_TRUE(decode< Targa >(targa(10, 2, 1, 24, 0, {0xFF, 1, 2, 3}), pixmap));
	EXPECT_EQ(pixmap.data(), (std::vector< uint8_t >{3, 2, 1, 3, 2, 1}));
}

TEST(FileFormatTargaTest, RefusalsAndTheirMessages)
{
	struct Case
	{
		const char * name;
		Bytes file;
		const char * message;
	};

	const Case cases[] = {
		{"empty", {}, "readStream(), unable to read the Targa header !"},
		{"header only", targa(2, 1, 1, 24, 0, {}), "readStream(), declared dimensions exceed the stream payload !"},
		{"zero width", targa(2, 0, 1, 24, 0, {1, 2, 3}), "readStream(), declared dimensions exceed the stream payload !"},
		{"too many pixels", targa(10, 200, 1, 24, 0, {0xFF}), "readStream(), declared dimensions exceed the stream payload !"},
		{"truncated data", targa(2, 1, 1, 24, 0, {1, 2}), "readStream(), the uncompressed pixel data exceeds the stream !"},
		{"type 0", targa(0, 1, 1, 24, 0, {1, 2, 3}), "readStream(), no pixel data !"},
		{"type 4", targa(4, 1, 1, 24, 0, {1, 2, 3}), "readStream(), unhandled type of Targa file !"},
		{"type 12", targa(12, 1, 1, 24, 0, {1, 2, 3}), "readStream(), unhandled type of Targa file !"},
		{"depth 20", targa(2, 1, 1, 20, 0, {1, 2, 3}), "readStream(), unsupported pixel depth !"},
		{"grey depth 24", targa(3, 1, 1, 24, 0, {1, 2, 3}), "readStream(), unsupported pixel depth !"},
		{"mapped depth 24", targa(1, 1, 1, 24, 0, {1, 2, 3}, 1, 0, 1, 24), "readStream(), unsupported pixel depth !"},
		{"map type 2", targa(1, 1, 1, 8, 0, {1, 2, 3, 0}, 2, 0, 1, 24), "readStream(), unknown colour map type !"},
		{"true colour map type 2", targa(2, 1, 1, 24, 0, {1, 2, 3}, 2), "readStream(), unknown colour map type !"},
		{"mapped without map", targa(1, 1, 1, 8, 0, {0, 1, 2, 3}), "readStream(), a colour-mapped image without a valid colour map !"},
		{"mapped entry size 8", targa(1, 1, 1, 8, 0, {0, 1, 2, 3}, 1, 0, 1, 8), "readStream(), a colour-mapped image without a valid colour map !"},
		{"identification cut", targa(2, 1, 1, 24, 0, {1, 2, 3}, 0, 0, 0, 0, 200), "readStream(), unable to read the Targa identification !"},
		{"map cut", targa(2, 1, 1, 24, 0, {1, 2, 3}, 1, 0, 600, 32), "readStream(), unable to read the colour map !"},
		{"packet header cut", targa(10, 3, 1, 24, 0, {0x80, 1, 2, 3}), "readStream(), unable to read RLE packet header !"},
		{"packet data cut", targa(10, 3, 1, 24, 0, {0x02, 1, 2, 3, 4}), "readStream(), unable to read RLE pixel data !"},
	};

	for ( const auto & entry : cases )
	{
		BytePixmap pixmap;
		EXPECT_EQ(decodeFailure< Targa >(entry.file, pixmap), entry.message) << entry.name;
	}
}

TEST(FileFormatTargaTest, WriterRefusesWhatAHeaderCannotHold)
{
	const auto failure = [] (const BytePixmap & pixmap) {
		Ovl::Tests::CapturedLog capture;
		EXPECT_TRUE(encode< Targa >(pixmap).empty());
		const auto messages = capture.entries();
		return messages.empty() ? std::string{} : messages.front().message;
	};

	EXPECT_EQ(failure(BytePixmap{}), "FileFormatTarga::writeStream(), pixmap parameter is invalid !");
	EXPECT_EQ(failure(BytePixmap{2, 2, ChannelMode::GrayscaleAlpha}), "FileFormatTarga::writeStream(), unhandled color channel format to write a Targa image.");

	/* 65536 pixels wide would be stored as 0: refused rather than written with a wrong size. */
	const BytePixmap wide{65536, 1, ChannelMode::Grayscale};
	EXPECT_EQ(failure(wide), "FileFormatTarga::writeStream(), the pixmap is larger than 65535 pixels on a side, which a Targa header cannot hold !");

	const BytePixmap widest{65535, 1, ChannelMode::Grayscale};
	const auto file = encode< Targa >(widest);
	ASSERT_EQ(file.size(), 18U + 65535U);
	EXPECT_EQ(file[12], std::byte{0xFF});
	EXPECT_EQ(file[13], std::byte{0xFF});
}

TEST(FileFormatTargaTest, RunLengthPacketsOfTheWriter)
{
	WriteOptions options;
	options.targaRLE = true;

	const BytePixmap same{130, 1, ChannelMode::RGB, Color< float >{1.0F, 0.0F, 0.0F}};
	EXPECT_EQ(encode< Targa >(same, options), (Bytes{bytesOf({0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 130, 0, 1, 0, 24, 0, 0xFF, 0, 0, 255, 0x81, 0, 0, 255})}));

	const auto mixed = makePixmap(5, 1, ChannelMode::Grayscale, {1, 2, 3, 4, 4});
	const auto file = encode< Targa >(mixed, options);
	const Bytes packets{file.begin() + 18, file.end()};
	EXPECT_EQ(packets, bytesOf({0x02, 1, 2, 3, 0x81, 4}));

	/* The last pixel joins a raw packet when it differs from its predecessor. */
	const auto tail = makePixmap(3, 1, ChannelMode::Grayscale, {7, 7, 9});
	const auto tailFile = encode< Targa >(tail, options);
	EXPECT_EQ((Bytes{tailFile.begin() + 18, tailFile.end()}), bytesOf({0x81, 7, 0x00, 9}));
}

TEST(FileFormatTargaTest, WrittenFilesReadBackForEveryLayout)
{
	std::vector< uint8_t > bytes(37 * 5 * 4);
	for ( size_t index = 0; index < bytes.size(); ++index )
	{
		/* Runs and noise mixed. */
		bytes[index] = static_cast< uint8_t >(index % 7 < 3 ? 50 : (index * 31) & 0xFF);
	}

	for ( const auto mode : {ChannelMode::Grayscale, ChannelMode::RGB, ChannelMode::RGBA} )
	{
		const auto pixmap = makePixmap(37, 5, mode, std::vector< uint8_t >(bytes.begin(), bytes.begin() + 37 * 5 * static_cast< int >(mode)));

		for ( const bool runLength : {false, true} )
		{
			SCOPED_TRACE(std::to_string(static_cast< int >(mode)) + (runLength ? " RLE" : " raw"));
			WriteOptions options;
			options.targaRLE = runLength;

			BytePixmap decoded;
			ASSERT_TRUE(decode< Targa >(encode< Targa >(pixmap, options), decoded));
			EXPECT_EQ(decoded.channelMode(), mode);
			EXPECT_EQ(decoded.data(), pixmap.data());

			options.flipVertically = true;
			ASSERT_TRUE(decode< Targa >(encode< Targa >(pixmap, options), decoded));
			EXPECT_EQ(std::vector< uint8_t >(decoded.row(0), decoded.row(0) + decoded.rowElementCount()),
				std::vector< uint8_t >(pixmap.row(4), pixmap.row(4) + pixmap.rowElementCount()));
		}
	}
}

TEST(FileFormatTargaTest, TruncatedAndDamagedFilesFailCleanly)
{
	std::vector< uint8_t > bytes(9 * 7 * 4);
	for ( size_t index = 0; index < bytes.size(); ++index )
	{
		bytes[index] = static_cast< uint8_t >(index % 9 < 4 ? 200 : index * 13);
	}
	const auto pixmap = makePixmap(9, 7, ChannelMode::RGBA, bytes);

	WriteOptions options;
	expectRobustAgainstDamage< Targa, BytePixmap >(encode< Targa >(pixmap, options), 9, 7, 18 + 9 * 7 * 4);

	options.targaRLE = true;
	const auto runLength = encode< Targa >(pixmap, options);
	expectRobustAgainstDamage< Targa, BytePixmap >(runLength, 9, 7, runLength.size());

	/* A colour-mapped run-length file with 16-bit indices. */
	const auto mapped = targa(9, 3, 2, 16, 0, {0, 0, 255, 0, 255, 0, 255, 0, 0, 0x82, 1, 0, 0x01, 2, 0, 0, 0}, 1, 0, 3, 24);
	expectRobustAgainstDamage< Targa, BytePixmap >(mapped, 3, 2, mapped.size() - 1);
}
