#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/PixelFactory/FileFormatWebP.hpp"
#include "Base/PixelFactory/FileIO.hpp"
#include "Support/PixelCodecTesting.hpp"

using namespace Ovl::Base::PixelFactory;
using namespace Ovl::Tests::PixelCodec;
using Ovl::Tests::readNetpbm;
using Ovl::Tests::runTool;

namespace
{
	using BytePixmap = Pixmap< uint8_t >;
	using WebP = FileFormatWebP< uint8_t >;

	class FileFormatWebPTest : public SourcePicturesTest
	{
	};
}

TEST_F(FileFormatWebPTest, FilesOfOtherProgramsDecodeLikeAnIndependentDecoder)
{
	OVALIS_REQUIRE_TOOLS("convert", "cwebp", "dwebp");

	struct Case
	{
		const char * name;
		uint32_t sourceChannels;
		std::vector< std::string > options;
		ChannelMode expected;
	};

	const Case cases[] = {
		{"lossy", 3, {"-q", "80"}, ChannelMode::RGB},
		{"lossy with alpha", 4, {"-q", "60"}, ChannelMode::RGBA},
		{"lossless", 3, {"-lossless"}, ChannelMode::RGB},
		{"lossless with alpha", 4, {"-lossless", "-exact"}, ChannelMode::RGBA},
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.name);
		const auto png = this->path("source.png");
		ASSERT_EQ(runTool({"convert", this->source(entry.sourceChannels).string(), png.string()}), 0);

		const auto file = this->path("made.webp");
		std::vector< std::string > arguments{"cwebp", "-quiet"};
		arguments.insert(arguments.end(), entry.options.begin(), entry.options.end());
		arguments.insert(arguments.end(), {png.string(), "-o", file.string()});
		ASSERT_EQ(runTool(arguments), 0);

		const auto reference = this->path("reference.pam");
		ASSERT_EQ(runTool({"dwebp", "-quiet", file.string(), "-pam", "-o", reference.string()}), 0);

		BytePixmap pixmap;
		ASSERT_TRUE(FileIO::read(file, pixmap));
		EXPECT_EQ(pixmap.channelMode(), entry.expected);
		expectSamePixels(pixmap, readNetpbm(reference));

		std::vector< uint8_t > bytes;
		ASSERT_TRUE(Ovl::Base::IO::fileGetContents(file, bytes));
		BytePixmap fromMemory;
		ASSERT_TRUE(StreamIO::read(bytes.data(), bytes.size(), BytePixmap::Format::WebP, fromMemory));
		EXPECT_EQ(fromMemory.data(), pixmap.data());
	}
}

TEST_F(FileFormatWebPTest, WrittenFilesAreLosslessAndValid)
{
	OVALIS_REQUIRE_TOOLS("dwebp");

	for ( const uint32_t channels : {3U, 4U} )
	{
		SCOPED_TRACE(channels);
		const auto pixmap = this->makePixmap(channels);
		const auto file = this->path("written.webp");
		ASSERT_TRUE(FileIO::write(pixmap, file, true));

		const auto reference = this->path("written.pam");
		ASSERT_EQ(runTool({"dwebp", "-quiet", file.string(), "-pam", "-o", reference.string()}), 0);
		expectSamePixels(pixmap, readNetpbm(reference));

		BytePixmap decoded;
		ASSERT_TRUE(FileIO::read(file, decoded));
		EXPECT_EQ(decoded.channelMode(), pixmap.channelMode());
		EXPECT_EQ(decoded.data(), pixmap.data());
	}
}

TEST_F(FileFormatWebPTest, RefusalsAndTheirMessages)
{
	Ovl::Tests::CapturedLog capture;
	EXPECT_TRUE(encode< WebP >(BytePixmap{}).empty());
	EXPECT_TRUE(encode< WebP >(this->makePixmap(1)).empty());
	EXPECT_TRUE(encode< WebP >(this->makePixmap(2)).empty());
	const auto messages = capture.entries();
	ASSERT_EQ(messages.size(), 3U);
	EXPECT_EQ(messages[0].message, "PixelFactory::FileFormatWebP::writeStream(), the pixmap is invalid !");
	EXPECT_EQ(messages[1].message, "PixelFactory::FileFormatWebP::writeStream(), WebP handles RGB and RGBA only, this pixmap is grayscale !");

	BytePixmap pixmap;
	EXPECT_EQ(decodeFailure< WebP >(bytesOf({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'Q'}), pixmap), "PixelFactory::FileFormatWebP::readStream(), not a valid WebP bitstream !");
	EXPECT_EQ(decodeFailure< WebP >({}, pixmap), "PixelFactory::FileFormatWebP, the stream is empty !");
}

TEST_F(FileFormatWebPTest, TruncatedAndDamagedFilesFailCleanly)
{
	const auto lossless = encode< WebP >(this->makePixmap(4));
	ASSERT_FALSE(lossless.empty());
	expectRobustAgainstDamage< WebP, BytePixmap >(lossless, Width, Height, lossless.size());
}
