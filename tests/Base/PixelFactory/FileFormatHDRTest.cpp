/*
 * Exercises the Radiance HDR reader and writer on files built byte by byte in memory. The hdr
 * helper joins header text and pixel bytes, decode and decodeFailure run the whole reader, and
 * scanline feeds raw bytes straight to the row decoder. The reader is covered from header to
 * resolution line to scanlines, each with its refusals. Files from the writer are then read back
 * and compared within the precision that a shared exponent allows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Base/PixelFactory/FileFormatHDR.hpp"
#include "Support/PixelCodecTesting.hpp"

using namespace Ovl::Base::PixelFactory;
using namespace Ovl::Tests::PixelCodec;

namespace
{
	using FloatPixmap = Pixmap< float >;
	using BytePixmap = Pixmap< uint8_t >;
	using FloatHDR = FileFormatHDR< float >;
	using ByteHDR = FileFormatHDR< uint8_t >;

	// Each int is narrowed to one byte, so values must lie in 0 to 255. Without pixels the result
	// is a header alone, enough for files refused before the first scanline.
	Bytes
	hdr (const std::string & header, std::initializer_list< int > pixels = {})
	{
		Bytes bytes;
		for ( const auto character : header )
		{
			bytes.push_back(static_cast< std::byte >(character));
		}
		for ( const auto value : pixels )
		{
			bytes.push_back(static_cast< std::byte >(value));
		}
		return bytes;
	}

	// The final empty line closes the header; tests append the resolution line right after it.
	const std::string Header = "#?RADIANCE\n# made by hand\nEXPOSURE=1.0\nFORMAT=32-bit_rle_rgbe\n\n";

	/* Reads one scanline from raw bytes. */
	bool
	scanline (const Bytes & bytes, uint32_t width, std::vector< uint8_t > & buffer)
	{
		// The stream reads from bytes directly, so the caller's vector must outlive this call.
		Ovl::Base::IO::MemoryStream stream{bytes.data(), bytes.size()};
		return FloatHDR::readScanline(stream, buffer, width);
	}
}

TEST(FileFormatHDRTest, PixelsDecodeWithTheSharedExponent)
{
	const auto file = hdr(Header + "-Y 1 +X 2\n", {128, 64, 0, 129, 255, 127, 0, 128});
	FloatPixmap floats;

	ASSERT_TRUE(decode< FloatHDR >(file, floats));
	EXPECT_EQ(floats.channelMode(), ChannelMode::RGB);
	// A component is (mantissa + 0.5) * 2^(exponent - 136). For 128 with exponent 129 that is
	// 128.5 / 128 = 1.00390625, so even a mantissa of 0 gives 0.00390625.
	EXPECT_EQ(floats.data()[0], 1.00390625F);
	EXPECT_EQ(floats.data()[1], 0.50390625F);
	EXPECT_EQ(floats.data()[2], 0.00390625F);

	BytePixmap bytes;
	ASSERT_TRUE(decode< ByteHDR >(file, bytes));
	// Bytes are truncated, not rounded: 0.00390625 * 255 = 0.996 becomes 0, and 255.5 / 256 * 255
	// = 254.5 becomes 254. The first red is above 1 and is held at 255.
	EXPECT_EQ(bytes.data(), (std::vector< uint8_t >{255, 128, 0, 254, 127, 0}));

	/* "#?RGBE" is accepted too, and an exponent of 0 is black. */
	ASSERT_TRUE(decode< FloatHDR >(hdr("#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n", {200, 200, 200, 0}), floats));
	EXPECT_EQ(floats.data(), (std::vector< float >{0.0F, 0.0F, 0.0F}));
}

TEST(FileFormatHDRTest, ResolutionLines)
{
	const auto parsed = FloatHDR::parseResolutionLine("-Y 512 +X 1024");
	ASSERT_TRUE(parsed.has_value());
	// The pair follows the file's order, height first and width second.
	EXPECT_EQ(parsed->first, 512U);
	EXPECT_EQ(parsed->second, 1024U);

	// Spaces are optional, tabs count as spaces, and leading zeros and text after the width are
	// accepted.
	EXPECT_TRUE(FloatHDR::parseResolutionLine("-Y0007+X\t3 trailing").has_value());
	EXPECT_FALSE(FloatHDR::parseResolutionLine("+Y 512 +X 1024").has_value());
	EXPECT_FALSE(FloatHDR::parseResolutionLine("-Y 512 -X 1024").has_value());
	EXPECT_FALSE(FloatHDR::parseResolutionLine("-Y +X 1024").has_value());
	// Twenty digits do not fit 64 bits, so parsing itself fails. 4294967296 does parse, and
	// readStream refuses it later against the dimension type.
	EXPECT_FALSE(FloatHDR::parseResolutionLine("-Y 99999999999999999999 +X 1").has_value());
}

TEST(FileFormatHDRTest, RefusalsAndTheirMessages)
{
	struct Case
	{
		const char * name;
		Bytes file;
		const char * message;
	};

	// The rows follow the order of the reader's checks: magic, format, resolution line, payload
	// size, pixels. In "huge", the pixel count still fits 64 bits, but four times as many bytes
	// would not. In "short scanline", 2x2 passes the payload check with 10 bytes; row 0 takes 8 of
	// them, and row 1, counted from 0, finds only 2.
	const Case cases[] = {
		{"no magic", hdr("RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n", {1, 1, 1, 128}), "FileFormatHDR::readStream(), invalid magic (expected '#?RADIANCE' or '#?RGBE') !"},
		{"empty", {}, "FileFormatHDR::readStream(), invalid magic (expected '#?RADIANCE' or '#?RGBE') !"},
		{"XYZE", hdr("#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 1 +X 1\n"), "FileFormatHDR::readStream(), unsupported format 'FORMAT=32-bit_rle_xyze' !"},
		{"carriage returns", hdr("#?RADIANCE\r\nFORMAT=32-bit_rle_rgbe\r\n\r\n-Y 1 +X 1\r\n"), "FileFormatHDR::readStream(), unsupported format 'FORMAT=32-bit_rle_rgbe\r' !"},
		{"no format", hdr("#?RADIANCE\nGAMMA=1\n\n-Y 1 +X 1\n", {1, 1, 1, 128}), "FileFormatHDR::readStream(), no 'FORMAT=32-bit_rle_rgbe' declaration !"},
		{"+Y", hdr(Header + "+Y 1 +X 1\n", {1, 1, 1, 128}), "FileFormatHDR::readStream(), unsupported resolution line '+Y 1 +X 1' (expected '-Y h +X w') !"},
		{"-X", hdr(Header + "-Y 1 -X 1\n", {1, 1, 1, 128}), "FileFormatHDR::readStream(), unsupported resolution line '-Y 1 -X 1' (expected '-Y h +X w') !"},
		{"zero", hdr(Header + "-Y 0 +X 1\n", {1, 1, 1, 128}), "FileFormatHDR::readStream(), unsupported resolution line '-Y 0 +X 1' (expected '-Y h +X w') !"},
		{"2^32", hdr(Header + "-Y 4294967296 +X 1\n", {1, 1, 1, 128}), "FileFormatHDR::readStream(), resolution line '-Y 4294967296 +X 1' exceeds the pixmap dimension type !"},
		{"payload", hdr(Header + "-Y 100 +X 100\n", {1, 1, 1, 128}), "FileFormatHDR::readStream(), declared resolution 100x100 exceeds the stream payload (4 bytes) !"},
		{"huge", hdr(Header + "-Y 4294967295 +X 4294967295\n", {1, 1, 1, 128}), "FileFormatHDR::readStream(), declared resolution 4294967295x4294967295 exceeds the stream payload (4 bytes) !"},
		{"short scanline", hdr(Header + "-Y 2 +X 2\n", {1, 1, 1, 128, 2, 2, 2, 128, 3, 3}), "FileFormatHDR::readStream(), unable to read the scanline 1 !"},
	};

	for ( const auto & entry : cases )
	{
		FloatPixmap pixmap;
		EXPECT_EQ(decodeFailure< FloatHDR >(entry.file, pixmap), entry.message) << entry.name;
	}
}

// A new-form scanline opens with 2, 2 and the width in two bytes, then stores each component as
// its own plane. A count above 128 is a run of count - 128 copies of the next byte (136 gives 8);
// a lower one announces that many literals. The buffer comes out interleaved, four bytes per
// pixel.
TEST(FileFormatHDRTest, NewRunLengthScanlines)
{
	/* Width 8: red as one run, green as literals, blue as a run and literals, exponents as a run. */
	const auto bytes = bytesOf({2, 2, 0, 8, 136, 100, 8, 1, 2, 3, 4, 5, 6, 7, 8, 132, 9, 4, 10, 11, 12, 13, 136, 128});
	std::vector< uint8_t > buffer;

	ASSERT_TRUE(scanline(bytes, 8, buffer));
	for ( size_t x = 0; x < 8; ++x )
	{
		EXPECT_EQ(buffer[x * 4], 100);
		EXPECT_EQ(buffer[x * 4 + 1], x + 1);
		// Blue is 132, 9 for four nines, then 4 and the literals 10 to 13.
		EXPECT_EQ(buffer[x * 4 + 2], x < 4 ? 9 : 10 + x - 4);
		EXPECT_EQ(buffer[x * 4 + 3], 128);
	}

	/* A count of 0, a run past the width and literals past the width fail. */
	EXPECT_FALSE(scanline(bytesOf({2, 2, 0, 8, 0}), 8, buffer));
	EXPECT_FALSE(scanline(bytesOf({2, 2, 0, 8, 137, 1}), 8, buffer));
	EXPECT_FALSE(scanline(bytesOf({2, 2, 0, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 8, buffer));
	// A run whose value byte lies past the end of the data.
	EXPECT_FALSE(scanline(bytesOf({2, 2, 0, 8, 136}), 8, buffer));
}

TEST(FileFormatHDRTest, FlatAndOldRunLengthScanlines)
{
	std::vector< uint8_t > buffer;

	/* Width 7 never uses the new form, even when the first pixel is 2, 2, 0, 7. */
	const auto flat = bytesOf({2, 2, 0, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 1, 1, 1, 3});
	// Four pixels are stored, then the marker 1, 1, 1, 3 repeats the last one three times: 4 + 3 =
	// 7. Index 24 is the first byte of that seventh pixel.
	ASSERT_TRUE(scanline(flat, 7, buffer));
	EXPECT_EQ(buffer[0], 2);
	EXPECT_EQ(buffer[3], 7);
	EXPECT_EQ(buffer[12], 9);
	EXPECT_EQ(buffer[24], 9);

	/* Consecutive repeat markers grow the count by 8 bits each: 1 + (1 << 8) repeats. */
	const Bytes oldForm = bytesOf({5, 6, 7, 8, 1, 1, 1, 1, 1, 1, 1, 1});
	ASSERT_TRUE(scanline(oldForm, 258, buffer));
	EXPECT_EQ(buffer[257 * 4], 5);
	// The same 1 + 257 pixels overrun a width of 257 by one, which is a failure and not a clipped
	// row.
	EXPECT_FALSE(scanline(oldForm, 257, buffer));

	/* A fifth consecutive marker would shift past 24 bits. */
	EXPECT_FALSE(scanline(bytesOf({5, 6, 7, 8, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1}), 100, buffer));
	// Three bytes cannot fill even one pixel of four.
	EXPECT_FALSE(scanline(bytesOf({5, 6, 7}), 1, buffer));
}

TEST(FileFormatHDRTest, WrittenFilesReadBackWithinRGBEPrecision)
{
	FloatPixmap pixmap{5, 3, ChannelMode::RGBA};
	for ( size_t index = 0; index < pixmap.pixelCount(); ++index )
	{
		const auto value = static_cast< float >(index);
		pixmap.data()[index * 4] = value * 7.3F;
		pixmap.data()[index * 4 + 1] = 0.001F * value;
		// Pixel 3 has a tiny blue beside a red of 21.9. The exponent follows the largest
		// component, so the blue is lost and must stay within the tolerance.
		pixmap.data()[index * 4 + 2] = index == 3 ? 1e-33F : 1000.0F / (value + 1.0F);
		pixmap.data()[index * 4 + 3] = 0.5F;
	}
	// A pixel this dark as a whole is written as black, which the exact check for 0 below relies
	// on.
	pixmap.data()[0] = pixmap.data()[1] = pixmap.data()[2] = 1e-33F;

	const auto file = encode< FloatHDR >(pixmap);
	FloatPixmap decoded;
	ASSERT_TRUE(decode< FloatHDR >(file, decoded));
	ASSERT_EQ(decoded.channelMode(), ChannelMode::RGB);
	ASSERT_EQ(decoded.width(), 5U);

	for ( size_t index = 0; index < pixmap.pixelCount(); ++index )
	{
		const float * original = pixmap.data().data() + index * 4;
		// Alpha is left out, because the file does not store it. That is also why the original
		// steps by 4 and the decoded data by 3.
		const float largest = std::max({original[0], original[1], original[2]});

		for ( size_t channel = 0; channel < 3; ++channel )
		{
			// The largest mantissa is at least 128, so one step is at most largest / 128: for 500
			// the step is 2 and the tolerance 3.9. The floor of 1e-32 serves pixel 0, where 1e-33
			// comes back as 0.
			EXPECT_NEAR(decoded.data()[index * 3 + channel], original[channel], std::max(largest / 128.0F, 1e-32F)) << index << ':' << channel;
		}
	}
	EXPECT_EQ(decoded.data()[0], 0.0F);

	/* Flipped rows come back in reverse order. */
	WriteOptions options;
	options.flipVertically = true;
	ASSERT_TRUE(decode< FloatHDR >(encode< FloatHDR >(pixmap, options), decoded));
	// With 5 pixels per row, pixel 10 opens the last of the three rows, so its red of 73 now comes
	// first.
	EXPECT_NEAR(decoded.data()[0], pixmap.data()[10 * 4], pixmap.data()[10 * 4] / 128.0F);
}

TEST(FileFormatHDRTest, WriterRefusals)
{
	// Has to exist before the encode calls, whose messages it collects in order.
	Ovl::Tests::CapturedLog capture;
	EXPECT_TRUE(encode< FloatHDR >(FloatPixmap{}).empty());
	EXPECT_TRUE(encode< ByteHDR >(BytePixmap{2, 2, ChannelMode::Grayscale}).empty());

	const auto messages = capture.entries();
	ASSERT_EQ(messages.size(), 2U);
	EXPECT_EQ(messages[0].message, "FileFormatHDR::writeStream(), pixmap parameter is invalid !");
	EXPECT_EQ(messages[1].message, "FileFormatHDR::writeStream(), only RGB/RGBA pixmaps can be written (alpha is dropped) !");
	EXPECT_EQ(messages[1].tag, "PixelFactory::FileFormatHDR");
}

TEST(FileFormatHDRTest, EightBitPixmapsRoundTripThroughRGBE)
{
	BytePixmap pixmap{4, 2, ChannelMode::RGB};
	for ( size_t index = 0; index < pixmap.elementCount(); ++index )
	{
		// The product reaches 23 * 33 = 759 and wraps modulo 256, which scatters bright and dark
		// values within a pixel.
		pixmap.data()[index] = static_cast< uint8_t >(index * 33);
	}

	BytePixmap decoded;
	ASSERT_TRUE(decode< ByteHDR >(encode< ByteHDR >(pixmap), decoded));
	for ( size_t index = 0; index < pixmap.elementCount(); ++index )
	{
		EXPECT_NEAR(decoded.data()[index], pixmap.data()[index], 2) << index;
	}
}

TEST(FileFormatHDRTest, TruncatedAndDamagedFilesFailCleanly)
{
	/* A file with new run-length scanlines: width 16. */
	Bytes file = hdr(Header + "-Y 3 +X 16\n");
	for ( int row = 0; row < 3; ++row )
	{
		// The marker 2, 2 and then the width as 0 * 256 + 16.
		for ( const auto value : {2, 2, 0, 16} )
		{
			file.push_back(static_cast< std::byte >(value));
		}
		for ( int component = 0; component < 4; ++component )
		{
			// Each plane is a run of 8 (136 - 128) and 8 literals, which together fill the width
			// of 16.
			file.push_back(std::byte{136});
			file.push_back(static_cast< std::byte >(component == 3 ? 130 : 40 + row));
			file.push_back(std::byte{8});
			for ( int x = 0; x < 8; ++x )
			{
				file.push_back(static_cast< std::byte >(x * 20 + component));
			}
		}
	}

	FloatPixmap check;
	// The intact file must decode first, or failures after damage would prove nothing.
	ASSERT_TRUE(decode< FloatHDR >(file, check));
	expectRobustAgainstDamage< FloatHDR, FloatPixmap >(file, 16, 3, file.size());
	expectRobustAgainstDamage< ByteHDR, BytePixmap >(file, 16, 3, file.size());
}
