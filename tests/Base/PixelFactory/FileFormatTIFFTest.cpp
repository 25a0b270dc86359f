#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/PixelFactory/FileFormatTIFF.hpp"
#include "Base/PixelFactory/FileIO.hpp"
#include "Support/PixelCodecTesting.hpp"

using namespace Ovl::Base::PixelFactory;
using namespace Ovl::Tests::PixelCodec;
using Ovl::Tests::readNetpbm;
using Ovl::Tests::runTool;

namespace
{
	using BytePixmap = Pixmap< uint8_t >;
	using TIFF = FileFormatTIFF< uint8_t >;

	class FileFormatTIFFTest : public SourcePicturesTest
	{
		protected:

			/** @brief Makes a TIFF of a source picture with ImageMagick, then recompresses it with tiffcp. */
			std::filesystem::path
			makeTiff (uint32_t channels, const std::string & compression, const std::string & name)
			{
				const auto plain = this->path("plain.tif");
				const auto file = this->path(name);
				EXPECT_EQ(runTool({"convert", this->source(channels).string(), "-compress", "None", plain.string()}), 0);
				EXPECT_EQ(runTool({"tiffcp", "-c", compression, plain.string(), file.string()}), 0);
				return file;
			}

			/** @brief The reference decode: tiff2rgba's RGBA image read back by Netpbm. */
			Ovl::Tests::NetpbmImage
			reference (const std::filesystem::path & file)
			{
				const auto rgba = this->path("rgba.tif");
				const auto colour = this->path("colour.ppm");
				const auto alpha = this->path("alpha.pgm");
				EXPECT_EQ(runTool({"tiff2rgba", "-c", "none", file.string(), rgba.string()}), 0);
				EXPECT_EQ(runTool({"tifftopnm", "-alphaout=" + alpha.string(), rgba.string()}, colour), 0);

				auto image = readNetpbm(colour);
				const auto alphaImage = readNetpbm(alpha);
				if ( !image.valid() || !alphaImage.valid() || image.depth != 3 )
				{
					return {};
				}

				std::vector< uint8_t > samples;
				samples.reserve(alphaImage.samples.size() * 4);
				for ( size_t pixel = 0; pixel < alphaImage.samples.size(); ++pixel )
				{
					samples.insert(samples.end(), image.samples.begin() + static_cast< ptrdiff_t >(pixel * 3), image.samples.begin() + static_cast< ptrdiff_t >(pixel * 3 + 3));
					samples.push_back(alphaImage.samples[pixel]);
				}
				image.samples = std::move(samples);
				image.depth = 4;
				return image;
			}
	};
}

TEST_F(FileFormatTIFFTest, FilesOfOtherProgramsDecodeLikeAnIndependentDecoder)
{
	OVALIS_REQUIRE_TOOLS("convert", "tiffcp", "tiff2rgba", "tifftopnm");

	struct Case
	{
		uint32_t channels;
		const char * compression;
	};

	const Case cases[] = {{3, "lzw"}, {3, "zip"}, {3, "packbits"}, {3, "jpeg"}, {1, "lzw"}, {1, "packbits"}, {4, "zip"}};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(std::to_string(entry.channels) + " channels, " + entry.compression);
		const auto file = this->makeTiff(entry.channels, entry.compression, std::string{"made."} + (entry.channels == 1 ? "TIFF" : "tif"));

		BytePixmap pixmap;
		ASSERT_TRUE(FileIO::read(file, pixmap));
		EXPECT_EQ(pixmap.channelMode(), ChannelMode::RGBA);
		expectSamePixels(pixmap, this->reference(file));

		if ( entry.channels == 1 )
		{
			for ( size_t index = 0; index < pixmap.elementCount(); index += 4 )
			{
				ASSERT_EQ(pixmap.data()[index], pixmap.data()[index + 1]);
				ASSERT_EQ(pixmap.data()[index], pixmap.data()[index + 2]);
				ASSERT_EQ(pixmap.data()[index + 3], 255);
			}
		}
	}
}

TEST_F(FileFormatTIFFTest, FloatingPointSamplesAreRefused)
{
	OVALIS_REQUIRE_TOOLS("convert");

	const auto file = this->path("float.tif");
	/* ImageMagick complains about a predictor tag it cannot set, yet writes the file. */
	runTool({"convert", this->source(3).string(), "-define", "quantum:format=floating-point", "-depth", "32", "-compress", "None", file.string()});
	ASSERT_TRUE(std::filesystem::exists(file));

	Ovl::Tests::CapturedLog capture;
	BytePixmap pixmap;
	EXPECT_FALSE(FileIO::read(file, pixmap));

	bool found = false;
	for ( const auto & message : capture.entries() )
	{
		found = found || message.message == "readStream(), this TIFF cannot be read as RGBA !";
	}
	EXPECT_TRUE(found);
}

TEST_F(FileFormatTIFFTest, WritingIsRefused)
{
	Ovl::Tests::CapturedLog capture;
	EXPECT_TRUE(encode< TIFF >(this->makePixmap(3)).empty());
	ASSERT_EQ(capture.entries().size(), 1U);
	EXPECT_EQ(capture.entries()[0].message, "writeStream(), writing TIFF is not supported. Use PNG for lossless output, or HDR for floating point.");

	BytePixmap pixmap;
	EXPECT_EQ(decodeFailure< TIFF >(bytesOf({'I', 'I', 42, 0}), pixmap), "readStream(), data is not a TIFF stream !");
}

TEST_F(FileFormatTIFFTest, TruncatedAndDamagedFilesFailCleanly)
{
	OVALIS_REQUIRE_TOOLS("convert", "tiffcp");

	for ( const char * compression : {"lzw", "packbits", "jpeg"} )
	{
		SCOPED_TRACE(compression);
		const auto file = this->makeTiff(3, compression, "damaged.tif");
		std::vector< std::byte > bytes;
		ASSERT_TRUE(Ovl::Base::IO::fileGetContents(file, bytes));

		/* ImageMagick puts the directory after the pixel data: any cut loses it or its tags. */
		expectRobustAgainstDamage< TIFF, BytePixmap >(bytes, Width, Height, 8);
	}
}
