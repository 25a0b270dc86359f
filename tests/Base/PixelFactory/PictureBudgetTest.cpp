#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Base/PixelFactory/FileIO.hpp"
#include "Base/PixelFactory/Processor.hpp"
#include "Support/AddressSpaceLimit.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"

/* Pictures of billions of pixels in a few bytes, and what a reader does with them: the header's dimensions are judged
 * against the pixel budget before anything is allocated for the pixels; a conversion whose output the pixmap refuses
 * writes nothing; the pictures of one model are counted together. */

using namespace Ovl::Base::PixelFactory;
using Ovl::Tests::CapturedLog;

namespace
{
	using BytePixmap = Pixmap< uint8_t >;

	/** @brief The Error messages logged under a tag. */
	std::vector< std::string >
	errorsOf (const CapturedLog & capture, std::string_view tag)
	{
		std::vector< std::string > errors;

		for ( const auto & entry : capture.entries() )
		{
			if ( entry.severity == Ovl::Base::Severity::Error && entry.tag == tag )
			{
				errors.push_back(entry.message);
			}
		}

		return errors;
	}

	/** @brief The refusal of a picture past the budget, as the readers word it. */
	std::string
	budgetRefusal (const std::string & source, uint64_t width, uint64_t height, uint64_t budget)
	{
		return "The picture '" + source + "' is " + std::to_string(width) + "x" + std::to_string(height) + " (" + std::to_string(width * height) +
			" pixels), above the budget of " + std::to_string(budget) + " pixels (Core/Import/ImageMaxPixels), refused !";
	}

	/** @brief Writes a picture of picture_bombs.py (the host runs' maker) into the scratch directory. */
	std::filesystem::path
	makeBomb (const Ovl::Tests::ScratchDirectory & scratch, const std::string & kind, uint32_t side, const std::string & name)
	{
		const auto path = scratch / name;
		EXPECT_EQ(Ovl::Tests::runTool({Ovl::Tests::PythonInterpreter, OVALIS_PICTURE_BOMBS_SCRIPT, kind, std::to_string(side), path.string()}), 0) << kind;

		return path;
	}
}

TEST(PictureBudgetTest, EveryReaderRefusesAPicturePastTheBudgetFromItsHeaderBeforeAllocatingItsPixels)
{
	OVALIS_REQUIRE_TOOLS("convert");

	struct Case
	{
		const char * kind;
		uint32_t side;
		const char * file;
		const char * tag;
	};

	/* Each passes the readers' older plausibility checks (a byte of file per so many pixels): only the budget stops it.
	 * The raw ones are sparse files of 2.7 to 3.6 GB. */
	const Case cases[] = {
		{"png-rgb", 32768, "rgb.png", "PixelFactory::FileFormatPNG"},
		{"png-1bit", 32768, "bits.png", "PixelFactory::FileFormatPNG"},
		{"png-palette", 30000, "palette.png", "PixelFactory::FileFormatPNG"},
		{"jpeg-grey", 32768, "grey.jpg", "PixelFactory::FileFormatJpeg"},
		{"jpeg-rgb", 30000, "colour.jpeg", "PixelFactory::FileFormatJpeg"},
		{"tga-rle", 32768, "runs.tga", "PixelFactory::FileFormatTarga"},
		{"tga-raw", 30000, "raw.tga", "PixelFactory::FileFormatTarga"},
		{"hdr-rle", 30000, "runs.hdr", "PixelFactory::FileFormatHDR"},
		{"hdr-raw", 30000, "raw.hdr", "PixelFactory::FileFormatHDR"},
		{"tiff-deflate", 30000, "deflated.tiff", "PixelFactory::FileFormatTIFF"},
		{"tiff-raw", 30000, "raw.tif", "PixelFactory::FileFormatTIFF"},
		{"webp", 16383, "lossless.webp", "PixelFactory::FileFormatWebP"},
	};

	const Ovl::Tests::ScratchDirectory scratch;

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.file);
		const auto path = makeBomb(scratch, testCase.kind, testCase.side, testCase.file);

		/* As the viewers read: made RGBA. Any allocation for the pixels would pass the limit and fail. */
		ReadOptions options{};
		options.channelMode = ChannelMode::RGBA;
		BytePixmap pixmap;
		CapturedLog capture;
		bool read = true;

		if ( Ovl::Tests::AddressSpaceLimit::unsupportedReason() == nullptr )
		{
			const Ovl::Tests::AddressSpaceLimit limit{uint64_t{256} << 20};
			ASSERT_TRUE(limit.applied());
			read = FileIO::read(path, pixmap, options);
		}
		else
		{
			read = FileIO::read(path, pixmap, options);
		}

		EXPECT_FALSE(read);
		EXPECT_FALSE(pixmap.isValid());
		EXPECT_EQ(errorsOf(capture, testCase.tag), std::vector< std::string >{budgetRefusal(path.string(), testCase.side, testCase.side, DefaultMaxPixels)});
	}
}

TEST(PictureBudgetTest, APictureOfExactlyTheBudgetIsReadAndOnePixelLessRefusesIt)
{
	OVALIS_REQUIRE_TOOLS("convert");

	const Ovl::Tests::ScratchDirectory scratch;
	const auto source = scratch / "source.png";
	ASSERT_EQ(Ovl::Tests::runTool({"convert", "-size", "64x32", "gradient:red-blue", source.string()}), 0);

	struct Case
	{
		const char * file;
		const char * tag;
	};

	const Case cases[] = {
		{"picture.png", "PixelFactory::FileFormatPNG"},
		{"picture.jpg", "PixelFactory::FileFormatJpeg"},
		{"picture.tga", "PixelFactory::FileFormatTarga"},
		{"picture.webp", "PixelFactory::FileFormatWebP"},
		{"picture.tiff", "PixelFactory::FileFormatTIFF"},
		{"picture.hdr", "PixelFactory::FileFormatHDR"},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.file);
		const auto path = scratch / testCase.file;
		ASSERT_EQ(Ovl::Tests::runTool({"convert", source.string(), path.string()}), 0);

		ReadOptions options{};
		options.maxPixels = 64 * 32;
		BytePixmap pixmap;
		ASSERT_TRUE(FileIO::read(path, pixmap, options));
		EXPECT_EQ(pixmap.width(), 64U);
		EXPECT_EQ(pixmap.height(), 32U);

		options.maxPixels = 64 * 32 - 1;
		CapturedLog capture;
		EXPECT_FALSE(FileIO::read(path, pixmap, options));
		EXPECT_EQ(errorsOf(capture, testCase.tag), std::vector< std::string >{budgetRefusal(path.string(), 64, 32, 64 * 32 - 1)});
	}

	/* A picture in memory is named by what holds it, or not at all. */
	std::vector< uint8_t > bytes;
	ASSERT_TRUE(Ovl::Base::IO::fileGetContents(scratch / "picture.png", bytes));
	BytePixmap pixmap;
	ReadOptions options{};
	options.maxPixels = 100;
	CapturedLog capture;
	EXPECT_FALSE(StreamIO::read(bytes.data(), bytes.size(), BytePixmap::Format::PNG, pixmap, options, "image #3 of 'model.glb'"));
	EXPECT_FALSE(StreamIO::read(bytes.data(), bytes.size(), BytePixmap::Format::PNG, pixmap, options));
	const std::vector< std::string > expected{budgetRefusal("image #3 of 'model.glb'", 64, 32, 100), "The picture is 64x32 (2048 pixels), above the budget of 100 pixels (Core/Import/ImageMaxPixels), refused !"};
	EXPECT_EQ(errorsOf(capture, "PixelFactory::FileFormatPNG"), expected);
}

TEST(PictureBudgetTest, TheAccountOfAModelsPicturesRefusesThePictureThatWouldPassItsCapacity)
{
	const Ovl::Tests::ScratchDirectory scratch;
	BytePixmap picture{16, 16, ChannelMode::RGB};
	ASSERT_TRUE(FileIO::write(picture, scratch / "a.png"));
	ASSERT_TRUE(FileIO::write(picture, scratch / "b.tga"));
	ASSERT_TRUE(FileIO::write(picture, scratch / "c.png"));

	/* Each picture counts its RGBA bytes, 16 x 16 x 4 = 1024: two fit in 2047 + 1 bytes, a third does not. */
	PictureAccount account{2048, "/models/scene.gltf", "Core/Import/ModelImagesMaxBytes"};
	ReadOptions options{};
	options.account = &account;
	BytePixmap pixmap;
	CapturedLog capture;

	EXPECT_TRUE(FileIO::read(scratch / "a.png", pixmap, options));
	EXPECT_TRUE(FileIO::read(scratch / "b.tga", pixmap, options));
	EXPECT_FALSE(FileIO::read(scratch / "c.png", pixmap, options));
	EXPECT_EQ(account.held(), 2048U);
	EXPECT_EQ(errorsOf(capture, "PixelFactory::FileFormatPNG"), std::vector< std::string >{"The picture '" + (scratch / "c.png").string() +
		"' needs 1024 bytes, and the pictures of '/models/scene.gltf' hold 2048 bytes already: together above their budget of 2048 bytes (Core/Import/ModelImagesMaxBytes), refused !"});

	/* Loading threads share one account: of 64 reservations of 100 bytes on 1000, exactly 10 are taken. */
	PictureAccount shared{1000, "shared"};
	std::atomic< int > taken{0};
	std::vector< std::thread > threads;
	const CapturedLog quiet;

	for ( int thread = 0; thread < 8; ++thread )
	{
		threads.emplace_back([&shared, &taken] {
			for ( int index = 0; index < 8; ++index )
			{
				taken += shared.reserve("Test", "picture", 100) ? 1 : 0;
			}
		});
	}

	for ( auto & thread : threads )
	{
		thread.join();
	}

	EXPECT_EQ(taken.load(), 10);
	EXPECT_EQ(shared.held(), 1000U);
}

TEST(PictureBudgetTest, AConversionWhoseOutputThePixmapRefusesReturnsTheEmptyPixmapAndWritesNothing)
{
	/* 32768 x 32768 grey fits the elements a pixmap addresses; four channels of it do not (a 1 GiB source). */
	const BytePixmap grey{32768, 32768, ChannelMode::Grayscale};
	ASSERT_TRUE(grey.isValid());

	CapturedLog capture;
	const auto rgba = Processor< uint8_t >::toRGBA(grey, 1.0F);

	EXPECT_FALSE(rgba.isValid());
	EXPECT_EQ(rgba.elementCount(), 0U);
	EXPECT_EQ(errorsOf(capture, "PixelFactory::Pixmap"), std::vector< std::string >{"Pixmap : 32768x32768 with 4 channels exceeds the 4294967295 elements a pixmap can address, refused !"});
}
