#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "Base/IO.hpp"
#include "Base/PixelFactory/FileIO.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl::Base::PixelFactory;
using Ovl::Tests::CapturedLog;

namespace
{
	using BytePixmap = Pixmap< uint8_t >;
	using FloatPixmap = Pixmap< float >;

	BytePixmap
	makePixmap (uint32_t width, uint32_t height, ChannelMode mode, const std::vector< uint8_t > & bytes)
	{
		BytePixmap pixmap;
		EXPECT_TRUE(pixmap.initialize(width, height, mode, bytes));
		return pixmap;
	}

	/** @brief The only message logged by an operation, or an empty text when there is not exactly one. */
	template< typename operation_t >
	std::string
	onlyMessage (operation_t && operation, bool & result)
	{
		CapturedLog capture;
		result = operation();
		const auto entries = capture.entries();
		return entries.size() == 1 ? entries[0].message : std::string{};
	}

	class FileIOTest : public ::testing::Test
	{
		protected:

			Ovl::Tests::ScratchDirectory m_scratch;
			const BytePixmap m_picture = makePixmap(3, 2, ChannelMode::RGB, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
	};
}

TEST_F(FileIOTest, ExtensionsMatchInAnyLetterCase)
{
	for ( const char * name : {"image.png", "image.PNG", "picture.Tga", "photo.JPG", "photo.jpeg", "lossless.WebP"} )
	{
		SCOPED_TRACE(name);
		const auto file = m_scratch / name;
		ASSERT_TRUE(FileIO::write(m_picture, file));

		BytePixmap decoded;
		ASSERT_TRUE(FileIO::read(file, decoded));
		EXPECT_EQ(decoded.width(), 3U);
		EXPECT_EQ(decoded.channelMode(), ChannelMode::RGB);
	}
}

TEST_F(FileIOTest, UnhandledExtensionsAndMissingFiles)
{
	const auto path = [this] (const char * name) { return (m_scratch / name).string(); };
	bool result = true;
	BytePixmap pixmap;

	EXPECT_EQ(onlyMessage([&] { return FileIO::write(m_picture, m_scratch / "image.tiff"); }, result), "PixelFactory::FileIO::write(), the file '" + path("image.tiff") + "' format is not handled !");
	EXPECT_FALSE(result);
	EXPECT_FALSE(std::filesystem::exists(m_scratch / "image.tiff"));

	EXPECT_EQ(onlyMessage([&] { return FileIO::read(m_scratch / "missing.png", pixmap); }, result), "PixelFactory::FileIO::read(), the file '" + path("missing.png") + "' doesn't exist !");

	for ( const char * name : {"noextension", "image.bmp"} )
	{
		ASSERT_TRUE(Ovl::Base::IO::filePutContents(m_scratch / name, std::string{"data"}));
		EXPECT_EQ(onlyMessage([&] { return FileIO::read(m_scratch / name, pixmap); }, result), "PixelFactory::FileIO::read(), the file '" + path(name) + "' format is not handled !");
		EXPECT_FALSE(result);
	}

	/* An 8-bit-only format asked for a float pixmap; the existence check comes first. */
	ASSERT_TRUE(FileIO::write(m_picture, m_scratch / "image.png"));
	FloatPixmap floats;
	EXPECT_EQ(onlyMessage([&] { return FileIO::read(m_scratch / "image.png", floats); }, result), "PixelFactory::FileIO::read(), PNG requires an 8-bit pixmap !");
	EXPECT_EQ(onlyMessage([&] { return FileIO::read(m_scratch / "other.png", floats); }, result), "PixelFactory::FileIO::read(), the file '" + path("other.png") + "' doesn't exist !");
}

/* The formats read whole refuse a file past their limit (a sparse one: gigabytes that cost nothing) before reading it,
 * naming the file, its size and the cap. */
TEST_F(FileIOTest, AWholeReadPictureFilePastItsLimitIsRefusedBeforeItIsRead)
{
	bool result = true;
	BytePixmap pixmap;

	for ( const auto & [name, kind, limit] : std::vector< std::tuple< const char *, const char *, uint64_t > >{
		{"past.jpg", "JPEG", FileIO::MaxJPEGFileBytes}, {"past.JPEG", "JPEG", FileIO::MaxJPEGFileBytes}, {"past.webp", "WebP", FileIO::MaxWebPFileBytes}} )
	{
		const auto path = m_scratch / name;
		ASSERT_TRUE(Ovl::Base::IO::filePutContents(path, std::string{}));
		std::filesystem::resize_file(path, limit + 1);
		EXPECT_EQ(onlyMessage([&] { return FileIO::read(path, pixmap); }, result),
			std::string{"The "} + kind + " file '" + path.string() + "' is " + std::to_string(limit + 1) + " bytes, above the cap of " + std::to_string(limit) + " bytes, refused !");
		EXPECT_FALSE(result) << name;
	}
}

TEST_F(FileIOTest, WritingReplacesAFileWholeAndOnlyWhenAllowed)
{
	const auto file = m_scratch / "image.tga";
	ASSERT_TRUE(FileIO::write(m_picture, file));

	std::vector< uint8_t > before;
	ASSERT_TRUE(Ovl::Base::IO::fileGetContents(file, before));

	const auto other = makePixmap(1, 1, ChannelMode::RGB, {9, 9, 9});
	bool result = true;
	EXPECT_EQ(onlyMessage([&] { return FileIO::write(other, file); }, result), "PixelFactory::FileIO::write(), the file '" + file.string() + "' already exists !");
	EXPECT_FALSE(result);

	/* An encoding failure leaves the old file in place. */
	const BytePixmap greyAlpha{2, 2, ChannelMode::GrayscaleAlpha};
	EXPECT_FALSE(FileIO::write(greyAlpha, file, true));

	std::vector< uint8_t > after;
	ASSERT_TRUE(Ovl::Base::IO::fileGetContents(file, after));
	EXPECT_EQ(after, before);

	ASSERT_TRUE(FileIO::write(other, file, true));
	BytePixmap decoded;
	ASSERT_TRUE(FileIO::read(file, decoded));
	EXPECT_EQ(decoded.data(), other.data());

	/* Nothing but the target is left beside it. */
	size_t entries = 0;
	for ( const auto & entry : std::filesystem::directory_iterator{m_scratch.path()} )
	{
		static_cast< void >(entry);
		++entries;
	}
	EXPECT_EQ(entries, 1U);

	/* No directory is created for the target. */
	CapturedLog capture;
	EXPECT_FALSE(FileIO::write(other, m_scratch / "missing" / "image.png", true));
	EXPECT_FALSE(std::filesystem::exists(m_scratch / "missing"));
}

TEST_F(FileIOTest, FloatHDRFilesReadWithOptions)
{
	const auto file = m_scratch / "light.hdr";
	ASSERT_TRUE(FileIO::write(m_picture, file));

	FloatPixmap floats;
	ReadOptions options;
	options.flipVertically = true;
	options.channelMode = ChannelMode::RGBA;
	ASSERT_TRUE(FileIO::read(file, floats, options));
	EXPECT_EQ(floats.channelMode(), ChannelMode::RGBA);
	EXPECT_NEAR(floats.data()[0], 10.0F / 255.0F, 1e-3F);
	EXPECT_EQ(floats.data()[3], 1.0F);
}

TEST_F(FileIOTest, DecodingFromMemory)
{
	bool result = true;
	BytePixmap pixmap;
	const uint8_t byte = 0;

	EXPECT_EQ(onlyMessage([&] { return StreamIO::read(nullptr, 10, BytePixmap::Format::PNG, pixmap); }, result), "PixelFactory::StreamIO::read(), empty input buffer !");
	EXPECT_EQ(onlyMessage([&] { return StreamIO::read(&byte, 0, BytePixmap::Format::PNG, pixmap); }, result), "PixelFactory::StreamIO::read(), empty input buffer !");
	EXPECT_EQ(onlyMessage([&] { return StreamIO::read(&byte, 1, BytePixmap::Format::None, pixmap); }, result), "PixelFactory::StreamIO::read(), unhandled format !");
	EXPECT_EQ(onlyMessage([&] { return StreamIO::read(&byte, 1, static_cast< BytePixmap::Format >(5), pixmap); }, result), "PixelFactory::StreamIO::read(), unhandled format !");
	EXPECT_FALSE(result);

	const auto file = m_scratch / "image.tga";
	ASSERT_TRUE(FileIO::write(m_picture, file));
	std::vector< uint8_t > bytes;
	ASSERT_TRUE(Ovl::Base::IO::fileGetContents(file, bytes));

	ReadOptions options;
	options.channelMode = ChannelMode::Grayscale;
	ASSERT_TRUE(StreamIO::read(bytes.data(), bytes.size(), BytePixmap::Format::Targa, pixmap, options));
	EXPECT_EQ(pixmap.data(), (std::vector< uint8_t >{2, 5, 8, 11, 14, 17}));
}

TEST(ApplyReadOptionsTest, StepsRunInOrder)
{
	ReadOptions premultiply;
	premultiply.premultiplyAlpha = true;

	auto rgb = makePixmap(1, 1, ChannelMode::RGB, {200, 100, 1});
	ASSERT_TRUE(applyReadOptions(rgb, premultiply));
	EXPECT_EQ(rgb.data(), (std::vector< uint8_t >{200, 100, 1}));

	auto rgba = makePixmap(1, 1, ChannelMode::RGBA, {200, 100, 1, 128});
	ASSERT_TRUE(applyReadOptions(rgba, premultiply));
	EXPECT_EQ(rgba.data(), (std::vector< uint8_t >{100, 50, 0, 128}));

	FloatPixmap floats{1, 1, ChannelMode::GrayscaleAlpha};
	floats.data() = {0.8F, 0.5F};
	ASSERT_TRUE(applyReadOptions(floats, premultiply));
	EXPECT_EQ(floats.data(), (std::vector< float >{0.4F, 0.5F}));

	ReadOptions expand;
	expand.channelMode = ChannelMode::RGBA;
	expand.premultiplyAlpha = true;
	auto grey = makePixmap(2, 1, ChannelMode::Grayscale, {10, 20});
	ASSERT_TRUE(applyReadOptions(grey, expand));
	EXPECT_EQ(grey.data(), (std::vector< uint8_t >{10, 10, 10, 255, 20, 20, 20, 255}));

	ReadOptions flip;
	flip.flipVertically = true;
	auto single = makePixmap(2, 1, ChannelMode::Grayscale, {1, 2});
	ASSERT_TRUE(applyReadOptions(single, flip));
	EXPECT_EQ(single.data(), (std::vector< uint8_t >{1, 2}));
	auto three = makePixmap(1, 3, ChannelMode::Grayscale, {1, 2, 3});
	ASSERT_TRUE(applyReadOptions(three, flip));
	EXPECT_EQ(three.data(), (std::vector< uint8_t >{3, 2, 1}));

	/* An unknown layout value keeps the decoded one. */
	ReadOptions unknown;
	unknown.channelMode = static_cast< ChannelMode >(9);
	ASSERT_TRUE(applyReadOptions(three, unknown));
	EXPECT_EQ(three.channelMode(), ChannelMode::Grayscale);

	BytePixmap empty;
	EXPECT_FALSE(applyReadOptions(empty, flip));
}
