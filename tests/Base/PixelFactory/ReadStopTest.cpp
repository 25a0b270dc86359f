#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>

#include "Base/PixelFactory/FileIO.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl::Base::PixelFactory;
using Ovl::Base::Severity;
using Ovl::Tests::CapturedLog;

namespace
{
	/* A gradient of 2048 rows: a reader that does not look at the stop decodes them all. */
	Pixmap< uint8_t >
	gradient ()
	{
		constexpr uint32_t Side{2048};
		Pixmap< uint8_t > pixmap;
		EXPECT_TRUE(pixmap.initialize(Side, Side, ChannelMode::RGB));

		for ( uint32_t y = 0; y < Side; ++y )
		{
			auto * row = pixmap.row(y);

			for ( uint32_t x = 0; x < Side; ++x )
			{
				row[3 * x] = static_cast< uint8_t >(x);
				row[3 * x + 1] = static_cast< uint8_t >(y);
				row[3 * x + 2] = static_cast< uint8_t >(x ^ y);
			}
		}

		return pixmap;
	}
}

/* Each picture reader that decodes row by row, given a load whose stop is requested, gives up: false, nothing but the
 * one Info line telling the read cancelled (no Error); the same file reads whole without a stop. */
TEST(PictureReadStopTest, EveryRowReaderGivesUpWhenItsLoadIsAskedToStop)
{
	struct Case
	{
		const char * fileName;
		WriteOptions options;
	};

	WriteOptions interlaced;
	interlaced.pngInterlace = true;
	WriteOptions runLength;
	runLength.targaRLE = true;

	const Case cases[]{
		{"picture.png", {}},
		{"interlaced.png", interlaced},
		{"picture.jpg", {}},
		{"picture.tga", {}},
		{"packed.tga", runLength},
		{"picture.hdr", {}},
	};

	Ovl::Tests::ScratchDirectory scratch;
	const auto source = gradient();

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.fileName);

		const auto path = scratch.path() / testCase.fileName;
		ASSERT_TRUE(FileIO::write(source, path, false, testCase.options));

		Pixmap< uint8_t > whole;
		ASSERT_TRUE(FileIO::read(path, whole));
		EXPECT_EQ(whole.width(), source.width());

		std::stop_source stopSource;
		stopSource.request_stop();
		ReadOptions options;
		options.stopToken = stopSource.get_token();

		const CapturedLog log;
		Pixmap< uint8_t > stopped;

		EXPECT_FALSE(FileIO::read(path, stopped, options));
		EXPECT_EQ(log.count(Severity::Info, FileIO::ClassId, "PixelFactory::FileIO::read(), the read of '" + path.string() + "' is cancelled: its load was asked to stop."), 1U);
		EXPECT_EQ(log.size(), 1U);
	}
}
