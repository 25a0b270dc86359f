/*
 * Tests the JPEG reader and writer against djpeg, an independent decoder, and against exact log
 * messages. The source pictures are turned into files by ImageMagick or by the project's writer,
 * djpeg decodes the same file to a Netpbm reference, and the two decodings are compared. Comparing
 * decoder with decoder leaves the loss of compression out of the result. The remaining tests cover
 * quality clamping, refusals and damaged files.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/FileStream.hpp"
#include "Base/PixelFactory/FileFormatJpeg.hpp"
#include "Base/PixelFactory/FileIO.hpp"
#include "Support/PixelCodecTesting.hpp"

using namespace Ovl::Base::PixelFactory;
using namespace Ovl::Tests::PixelCodec;
using Ovl::Tests::readNetpbm;
using Ovl::Tests::runTool;

namespace
{
	using BytePixmap = Pixmap< uint8_t >;
	using Jpeg = FileFormatJpeg< uint8_t >;

	// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
	class FileFormatJpegTest : public SourcePicturesTest
	{
	};
}

TEST_F(FileFormatJpegTest, FilesOfOtherProgramsDecodeLikeAnIndependentDecoder)
{
	OVALIS_REQUIRE_TOOLS("convert", "djpeg");

	struct Case
	{
		const char * name;
		uint32_t sourceChannels;
		// Spliced between the input and output names on the convert command line, where they act
		// on the picture already loaded.
		std::vector< std::string > options;
		ChannelMode expected;
	};

	const Case cases[] = {
		{"baseline", 3, {"-quality", "85"}, ChannelMode::RGB},
		{"baseline 4:4:4", 3, {"-quality", "95", "-sampling-factor", "1x1"}, ChannelMode::RGB},
		{"progressive", 3, {"-quality", "70", "-interlace", "JPEG"}, ChannelMode::RGB},
		{"grey", 1, {"-quality", "80"}, ChannelMode::Grayscale},
		{"grey progressive", 1, {"-interlace", "JPEG"}, ChannelMode::Grayscale},
		/* ImageMagick writes CMYK as Adobe does, inverted: djpeg turns it into RGB. */
		{"cmyk", 3, {"-colorspace", "CMYK", "-quality", "90"}, ChannelMode::RGB},
		{"cmyk progressive", 3, {"-colorspace", "CMYK", "-interlace", "JPEG"}, ChannelMode::RGB},
		/* A file of several pieces of the file reader's 64 KiB. */
		{"many pieces", 3, {"-resize", "1200x900!", "-quality", "100"}, ChannelMode::RGB},
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.name);
		// The upper-case extension also checks that FileIO::read recognises the format regardless
		// of case. The file is replaced for each entry.
		const auto file = this->path("made.JPG");
		std::vector< std::string > arguments{"convert", this->source(entry.sourceChannels).string()};
		arguments.insert(arguments.end(), entry.options.begin(), entry.options.end());
		// The prefix tells ImageMagick the output format, so the file name plays no part in that
		// choice.
		arguments.push_back("JPEG:" + file.string());
		ASSERT_EQ(runTool(arguments), 0);

		const auto reference = this->path("reference.pnm");
		// With -pnm, djpeg writes a grey map for one channel and a pixel map for three, so the
		// reference follows the channel count of the file.
		ASSERT_EQ(runTool({"djpeg", "-pnm", "-outfile", reference.string(), file.string()}), 0);

		/* Through the front door (a file stream: read in pieces) and from memory (decoded in place). */
		BytePixmap fromFile;
		ASSERT_TRUE(FileIO::read(file, fromFile));
		EXPECT_EQ(fromFile.channelMode(), entry.expected);
		expectSamePixels(fromFile, readNetpbm(reference));

		std::vector< uint8_t > bytes;
		ASSERT_TRUE(Ovl::Base::IO::fileGetContents(file, bytes));
		BytePixmap fromMemory;
		ASSERT_TRUE(StreamIO::read(bytes.data(), bytes.size(), BytePixmap::Format::Jpeg, fromMemory));
		// How the bytes are delivered must not change a single pixel.
		EXPECT_EQ(fromMemory.data(), fromFile.data());
	}
}

TEST_F(FileFormatJpegTest, ACommentLongerThanAPieceOfTheFileReaderIsSkippedAcrossItsEnd)
{
	OVALIS_REQUIRE_TOOLS("convert", "wrjpgcom", "djpeg");

	const auto plain = this->path("plain.jpg");
	ASSERT_EQ(runTool({"convert", this->source(3).string(), "-quality", "90", plain.string()}), 0);
	/* Two comments of 64000 bytes (the longest wrjpgcom writes): the second spans the end of the first piece. */
	const auto once = this->path("once.jpg");
	const auto commented = this->path("commented.jpg");
	// wrjpgcom writes to its standard output, so the target is given to runTool and not to the
	// tool. Chaining the two calls stacks the comments: 64000 bytes could fit in a first piece of
	// 65536, but 128000 cannot.
	ASSERT_EQ(runTool({"wrjpgcom", "-comment", std::string(64000, 'c'), plain.string()}, once), 0);
	ASSERT_EQ(runTool({"wrjpgcom", "-comment", std::string(64000, 'd'), once.string()}, commented), 0);
	// Confirms that both comments are in the file before the result is relied on.
	ASSERT_GT(std::filesystem::file_size(commented), 128000U);

	const auto reference = this->path("commented.pnm");
	ASSERT_EQ(runTool({"djpeg", "-pnm", "-outfile", reference.string(), commented.string()}), 0);
	BytePixmap decoded;
	ASSERT_TRUE(FileIO::read(commented, decoded));
	expectSamePixels(decoded, readNetpbm(reference));
}

TEST_F(FileFormatJpegTest, WrittenFilesAreValidForAnIndependentDecoder)
{
	OVALIS_REQUIRE_TOOLS("djpeg");

	struct Case
	{
		uint32_t channels;
		// Signed and wider than the valid range of 0 to 100, so that 250 and -5 can be passed.
		int32_t quality;
		uint8_t subsampling;
		bool progressive;
		bool optimize;
	};

	const Case cases[] = {{3, 75, 0, false, true}, {3, 95, 1, true, false}, {3, 250, 2, false, true}, {3, -5, 3, true, true}, {1, 90, 3, false, false}, {1, 50, 0, true, true}};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(std::to_string(entry.channels) + " channels, quality " + std::to_string(entry.quality));
		WriteOptions options;
		options.jpegQuality = entry.quality;
		options.jpegChromaSubsampling = entry.subsampling;
		options.jpegProgressive = entry.progressive;
		options.jpegOptimizeCoding = entry.optimize;

		const auto pixmap = this->makePixmap(entry.channels);
		const auto file = this->path("written.jpeg");
		ASSERT_TRUE(FileIO::write(pixmap, file, true, options));

		const auto reference = this->path("written.pnm");
		ASSERT_EQ(runTool({"djpeg", "-pnm", "-outfile", reference.string(), file.string()}), 0);

		BytePixmap decoded;
		ASSERT_TRUE(FileIO::read(file, decoded));
		// The reference is djpeg's view of this same file, not the source pixmap, which a lossy
		// format would not match.
		expectSamePixels(decoded, readNetpbm(reference));

		/* Lossy, yet close to the original on average; quality 250 acts as 100. */
		if ( entry.quality > 0 )
		{
			// Mean absolute difference per element on the scale of 0 to 255. The entry with
			// quality -5 is left out, since the lowest quality promises no useful bound.
			double error = 0.0;
			for ( size_t index = 0; index < pixmap.elementCount(); ++index )
			{
				error += std::abs(static_cast< int >(pixmap.data()[index]) - static_cast< int >(decoded.data()[index]));
			}
			EXPECT_LT(error / static_cast< double >(pixmap.elementCount()), entry.quality >= 100 ? 8.0 : 16.0);
		}
	}
}

TEST_F(FileFormatJpegTest, QualityIsClampedToItsRange)
{
	const auto pixmap = this->makePixmap(3);
	WriteOptions options;

	options.jpegQuality = 250;
	// Compares whole files byte for byte, so an out-of-range quality must act exactly like the
	// nearest limit.
	const auto above = encode< Jpeg >(pixmap, options);
	options.jpegQuality = 100;
	EXPECT_EQ(above, encode< Jpeg >(pixmap, options));

	options.jpegQuality = -5;
	const auto below = encode< Jpeg >(pixmap, options);
	options.jpegQuality = 0;
	EXPECT_EQ(below, encode< Jpeg >(pixmap, options));
}

TEST_F(FileFormatJpegTest, RefusalsAndTheirMessages)
{
	Ovl::Tests::CapturedLog capture;
	// Four channels are refused, and encode then returns no bytes. The messages are checked in the
	// order of these two calls.
	EXPECT_TRUE(encode< Jpeg >(this->makePixmap(4)).empty());
	EXPECT_TRUE(encode< Jpeg >(BytePixmap{}).empty());
	const auto messages = capture.entries();
	ASSERT_EQ(messages.size(), 2U);
	EXPECT_EQ(messages[0].message, "writeStream(), only rgb and grayscale format is supported for now !");
	EXPECT_EQ(messages[1].message, "writeStream(), pixmap parameter is invalid !");
	EXPECT_EQ(messages[0].tag, "PixelFactory::FileFormatJpeg");

	BytePixmap pixmap;
	// 0x6e and 0x6f are the letters n and o that open the text.
	EXPECT_EQ(decodeFailure< Jpeg >(bytesOf({'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'}), pixmap), "readStream(), Not a JPEG file: starts with 0x6e 0x6f");

	/* A header declaring 65500 × 65500 pixels over a few hundred bytes. */
	auto file = encode< Jpeg >(this->makePixmap(1));
	for ( size_t index = 0; index + 8 < file.size(); ++index )
	{
		// FF C0 marks a baseline frame header. Two length bytes and one precision byte follow, so
		// the height is at offsets 5 and 6 and the width at 7 and 8. 0xFFDC is 65500, the largest
		// dimension libjpeg accepts, which leaves the refusal to the reader's own payload check.
		if ( file[index] == std::byte{0xFF} && file[index + 1] == std::byte{0xC0} )
		{
			file[index + 5] = std::byte{0xFF};
			file[index + 6] = std::byte{0xDC};
			file[index + 7] = std::byte{0xFF};
			file[index + 8] = std::byte{0xDC};
			break;
		}
	}
	EXPECT_EQ(decodeFailure< Jpeg >(file, pixmap), "readStream(), declared dimensions exceed the stream payload !");

	/* A file stream that holds nothing. */
	const auto empty = this->path("empty.jpg");
	{
		// The inner scope closes the writer before the file is opened again, leaving it with zero
		// bytes.
		Ovl::Base::IO::FileStream writer{empty, Ovl::Base::IO::FileStream::Mode::Write};
	}
	Ovl::Base::IO::FileStream stream{empty, Ovl::Base::IO::FileStream::Mode::Read};
	// A fresh capture, so that entry 0 belongs to this read and not to the earlier refusals.
	Ovl::Tests::CapturedLog emptyCapture;
	EXPECT_FALSE(Jpeg{}.readStream(stream, pixmap));
	ASSERT_FALSE(emptyCapture.entries().empty());
	EXPECT_EQ(emptyCapture.entries()[0].message, "readStream(), empty stream !");
}

TEST_F(FileFormatJpegTest, TruncatedAndDamagedFilesFailCleanly)
{
	WriteOptions options;
	// A progressive file spreads the picture over several scans, so damage reaches more of the
	// decoder's states.
	options.jpegProgressive = true;
	const auto file = encode< Jpeg >(this->makePixmap(3), options);
	ASSERT_FALSE(file.empty());

	/* libjpeg pads an image whose data ends early (with a warning); a cut inside the headers fails. */
	expectRobustAgainstDamage< Jpeg, BytePixmap >(file, Width, Height, 160);
}

TEST_F(FileFormatJpegTest, TruncatedAndDamagedCMYKFilesFailCleanly)
{
	OVALIS_REQUIRE_TOOL("convert");

	const auto file = this->path("cmyk.jpg");
	// The file comes from ImageMagick because the writer takes only RGB and grey pixmaps.
	ASSERT_EQ(runTool({"convert", this->source(3).string(), "-colorspace", "CMYK", "-interlace", "JPEG", file.string()}), 0);
	std::vector< std::byte > bytes;
	ASSERT_TRUE(Ovl::Base::IO::fileGetContents(file, bytes));

	expectRobustAgainstDamage< Jpeg, BytePixmap >(bytes, Width, Height, 160);
}
