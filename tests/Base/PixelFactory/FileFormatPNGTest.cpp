/*
 * Tests the PNG reader and writer, mostly against pngtopam as an independent decoder. Files come
 * from ImageMagick in many colour types and depths, or from the writer with varied options, and
 * are decoded by both sides for comparison. As PNG is lossless, written files must also return the
 * original pixels exactly. Other tests cover vertical flipping, the messages of refused files, and
 * cut or damaged data.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/PixelFactory/FileFormatPNG.hpp"
#include "Base/PixelFactory/FileIO.hpp"
#include "Support/PixelCodecTesting.hpp"

using namespace Ovl::Base::PixelFactory;
using namespace Ovl::Tests::PixelCodec;
using Ovl::Tests::readNetpbm;
using Ovl::Tests::runTool;

namespace
{
	using BytePixmap = Pixmap< uint8_t >;
	using PNG = FileFormatPNG< uint8_t >;

	// An empty subclass, which groups these tests under their own suite name.
	class FileFormatPNGTest : public SourcePicturesTest
	{
	};
}

TEST_F(FileFormatPNGTest, FilesOfOtherProgramsDecodeLikeAnIndependentDecoder)
{
	OVALIS_REQUIRE_TOOLS("convert", "pngtopam");

	struct Case
	{
		const char * name;
		uint32_t sourceChannels;
		std::vector< std::string > options;
		// May start with an ImageMagick format prefix such as PNG8:, which forces the colour type
		// and is not part of the file name.
		const char * target;
		ChannelMode expected;
	};

	const Case cases[] = {
		{"grey 8", 1, {"-define", "png:color-type=0", "-depth", "8"}, "grey8.png", ChannelMode::Grayscale},
		{"grey 16", 1, {"-define", "png:color-type=0", "-depth", "16"}, "grey16.png", ChannelMode::Grayscale},
		{"grey 1", 1, {"-threshold", "50%", "-define", "png:color-type=0", "-define", "png:bit-depth=1"}, "grey1.png", ChannelMode::Grayscale},
		{"grey alpha 8", 2, {"-define", "png:color-type=4", "-depth", "8"}, "greyalpha8.png", ChannelMode::GrayscaleAlpha},
		{"grey alpha 16", 2, {"-define", "png:color-type=4", "-depth", "16"}, "greyalpha16.png", ChannelMode::GrayscaleAlpha},
		{"palette", 3, {"-colors", "40"}, "PNG8:palette.png", ChannelMode::RGBA},
		{"rgb 8", 3, {}, "PNG24:rgb8.png", ChannelMode::RGB},
		{"rgb 16", 3, {"-depth", "16"}, "PNG48:rgb16.png", ChannelMode::RGB},
		{"rgba 8", 4, {}, "PNG32:rgba8.png", ChannelMode::RGBA},
		{"rgba 16 interlaced", 4, {"-depth", "16", "-interlace", "PNG"}, "PNG64:rgba16i.png", ChannelMode::RGBA},
		{"rgb interlaced", 3, {"-interlace", "PNG"}, "PNG24:rgb8i.png", ChannelMode::RGB},
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.name);

		std::string target = entry.target;
		// Splits the prefix from the name, because the directory has to go between them:
		// PNG8:palette.png becomes PNG8: followed by the full path of palette.png.
		const auto colon = target.find(':');
		const auto file = this->path(colon == std::string::npos ? target : target.substr(colon + 1));

		std::vector< std::string > arguments{"convert", this->source(entry.sourceChannels).string()};
		arguments.insert(arguments.end(), entry.options.begin(), entry.options.end());
		arguments.push_back(colon == std::string::npos ? file.string() : target.substr(0, colon + 1) + file.string());
		ASSERT_EQ(runTool(arguments), 0);

		const auto reference = this->path("reference.pam");
		// -alphapam keeps alpha as a channel of the output; without it the reference would hold
		// colour alone.
		ASSERT_EQ(runTool({"pngtopam", "-alphapam", file.string()}, reference), 0);

		BytePixmap pixmap;
		ASSERT_TRUE(FileIO::read(file, pixmap));
		/* A palette without transparency reads as RGB: the reference then has as many channels. */
		if ( entry.expected != ChannelMode::RGBA || entry.sourceChannels == 4 )
		{
			// Skipped only for the palette entry, the one row that expects RGBA from a source of
			// three channels.
			EXPECT_EQ(pixmap.channelMode(), entry.expected);
		}
		expectSamePixels(pixmap, readNetpbm(reference));
	}
}

TEST_F(FileFormatPNGTest, WrittenFilesAreValidAndReadBack)
{
	OVALIS_REQUIRE_TOOLS("pngcheck", "pngtopam");

	for ( uint32_t channels = 1; channels <= 4; ++channels )
	{
		for ( const uint8_t filter : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{4}, uint8_t{5}} )
		{
			SCOPED_TRACE(std::to_string(channels) + " channels, filter " + std::to_string(filter));

			WriteOptions options;
			options.pngFilter = filter;
			// Odd filter numbers are interlaced, so both layouts are written for each channel
			// count without another loop.
			options.pngInterlace = filter % 2 == 1;
			// Filter 3 carries the level 42, far above zlib's highest level of 9; the file must
			// still be valid.
			options.pngCompressionLevel = filter == 3 ? 42 : filter;

			const auto pixmap = this->makePixmap(channels);
			const auto file = this->path("written.png");
			ASSERT_TRUE(FileIO::write(pixmap, file, true, options));
			// pngcheck tests the chunk structure and checksums, which a tolerant decoder might let
			// pass.
			EXPECT_EQ(runTool({"pngcheck", "-q", file.string()}), 0);

			const auto reference = this->path("written.pam");
			ASSERT_EQ(runTool({"pngtopam", "-alphapam", file.string()}, reference), 0);
			// The source pixmap itself is compared with the reference, so a matching error in
			// writer and reader cannot hide.
			expectSamePixels(pixmap, readNetpbm(reference));

			BytePixmap decoded;
			ASSERT_TRUE(FileIO::read(file, decoded));
			EXPECT_EQ(decoded.channelMode(), pixmap.channelMode());
			EXPECT_EQ(decoded.data(), pixmap.data());
		}
	}
}

TEST_F(FileFormatPNGTest, FlippedFilesReadBackUpsideDown)
{
	const auto pixmap = this->makePixmap(3);
	WriteOptions options;
	options.flipVertically = true;

	BytePixmap decoded;
	ASSERT_TRUE(decode< PNG >(encode< PNG >(pixmap, options), decoded));
	for ( uint32_t row = 0; row < Height; ++row )
	{
		// The flip is done by the writer, so a plain decode gives row 0 equal to the original row
		// Height - 1. ASSERT ends the test at the first row that differs.
		ASSERT_EQ(std::vector< uint8_t >(decoded.row(row), decoded.row(row) + decoded.rowElementCount()),
			std::vector< uint8_t >(pixmap.row(Height - 1 - row), pixmap.row(Height - 1 - row) + pixmap.rowElementCount()));
	}
}

TEST_F(FileFormatPNGTest, RefusalsAndTheirMessages)
{
	BytePixmap pixmap;
	// Three bytes are fewer than the 8 of a signature; the next case has enough bytes, but the
	// wrong ones.
	EXPECT_EQ(decodeFailure< PNG >(bytesOf({0x89, 'P', 'N'}), pixmap), "readStream(), unable to read the PNG signature !");
	EXPECT_EQ(decodeFailure< PNG >(bytesOf({'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}), pixmap), "readStream(), data is not a PNG stream !");

	const auto file = encode< PNG >(this->makePixmap(3));
	ASSERT_FALSE(file.empty());

	/* Cut inside the header, then inside the image data. */
	EXPECT_EQ(decodeFailure< PNG >(Bytes{file.begin(), file.begin() + 20}, pixmap), "readStream(), PNG header error: the stream ended before the PNG data");
	// Dropping 40 bytes removes the end chunk of 12 and 28 bytes before it. The cut at 20 above
	// falls after the 8-byte signature, the chunk's length and type, and the 4-byte width.
	EXPECT_EQ(decodeFailure< PNG >(Bytes{file.begin(), file.end() - 40}, pixmap), "readStream(), PNG image error: the stream ended before the PNG data");

	/* A header declaring 1000000 × 1000000 pixels in a small stream: refused before any allocation. */
	auto huge = file;
	// Width and height are the first two fields of the header chunk, stored high byte first:
	// 0x000F4240 is 1000000.
	for ( const size_t offset : {16U, 20U} )
	{
		huge[offset] = std::byte{0x00};
		huge[offset + 1] = std::byte{0x0F};
		huge[offset + 2] = std::byte{0x42};
		huge[offset + 3] = std::byte{0x40};
	}
	const auto message = decodeFailure< PNG >(huge, pixmap);
	/* The header's checksum no longer matches: libpng may refuse first, which is as good. */
	EXPECT_TRUE(message == "readStream(), the declared size exceeds what the stream can hold !" || message.starts_with("readStream(), PNG header error: ")) << message;

	// Created after the decoding checks, so that their messages do not disturb the count of one.
	Ovl::Tests::CapturedLog capture;
	EXPECT_TRUE(encode< PNG >(BytePixmap{}).empty());
	ASSERT_EQ(capture.entries().size(), 1U);
	EXPECT_EQ(capture.entries()[0].message, "writeStream(), pixmap parameter is invalid !");
	EXPECT_EQ(capture.entries()[0].tag, "PixelFactory::FileFormatPNG");
}

// The 12 bytes taken off the size are the end chunk: length, type and checksum of 4 bytes each,
// with no data.
TEST_F(FileFormatPNGTest, TruncatedAndDamagedFilesFailCleanly)
{
	WriteOptions options;
	options.pngInterlace = true;
	const auto file = encode< PNG >(this->makePixmap(4), options);
	// An empty result would make the subtraction below wrap around to a huge size.
	ASSERT_FALSE(file.empty());

	/* Every cut before the end chunk loses data the decoder needs. */
	expectRobustAgainstDamage< PNG, BytePixmap >(file, Width, Height, file.size() - 12);
}
