/*
 * Pins down how Pixmap stores and guards its elements, by comparing small byte and float pictures
 * with element vectors worked out by hand. The vectors fix the element order, the rounding to
 * bytes and the default alpha at once. Two kinds of refusal are told apart: a zero dimension
 * leaves a pixmap as it was, while too many elements or a vector of the wrong length empties it,
 * which expectEmpty checks. Tests that look at messages create their CapturedLog before the calls
 * they observe. No pixmap is shared between tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Base/PixelFactory/Pixmap.hpp"
#include "Support/CapturedLog.hpp"

using namespace Ovl::Base::PixelFactory;
using Ovl::Tests::CapturedLog;

namespace
{
	using BytePixmap = Pixmap< uint8_t >;
	using FloatPixmap = Pixmap< float >;

	// The state of a default pixmap, and of one whose initialize was refused for its size or its
	// elements. The channel mode has to fall back to RGB too, not just the dimensions to zero.
	void
	expectEmpty (const BytePixmap & pixmap)
	{
		EXPECT_EQ(pixmap.width(), 0U);
		EXPECT_EQ(pixmap.height(), 0U);
		EXPECT_EQ(pixmap.channelMode(), ChannelMode::RGB);
		EXPECT_TRUE(pixmap.data().empty());
		EXPECT_FALSE(pixmap.isValid());
	}
}

TEST(PixmapTest, DefaultIsEmptyWithAnEmptyUpdatedArea)
{
	const BytePixmap pixmap;

	expectEmpty(pixmap);
	// The empty area is inverted, left and top at the largest uint32_t and right and bottom at
	// zero, so a minimum and maximum taken with the first written pixel gives exactly that pixel's
	// bounds.
	EXPECT_EQ(pixmap.updatedArea().left, 4294967295U);
	EXPECT_EQ(pixmap.updatedArea().top, 4294967295U);
	EXPECT_EQ(pixmap.updatedArea().right, 0U);
	EXPECT_EQ(pixmap.updatedArea().bottom, 0U);
}

TEST(PixmapTest, ZeroDimensionIsInvalidWithoutMessage)
{
	CapturedLog capture;

	const BytePixmap zero{0, 10, ChannelMode::RGBA};
	EXPECT_FALSE(zero.isValid());

	BytePixmap pixmap{2, 2, ChannelMode::Grayscale};
	// A zero dimension is turned down before anything is touched: the 2x2 grey picture keeps its
	// size, mode and 4 elements, unlike the refusal for too many elements.
	EXPECT_FALSE(pixmap.initialize(0, 10, ChannelMode::RGB));
	EXPECT_EQ(pixmap.width(), 2U);
	EXPECT_EQ(pixmap.channelMode(), ChannelMode::Grayscale);
	EXPECT_EQ(pixmap.elementCount(), 4U);
	EXPECT_TRUE(capture.entries().empty());
}

TEST(PixmapTest, ElementCountOfTwoToThe32IsRefusedWithItsMessage)
{
	CapturedLog capture;
	BytePixmap pixmap{2, 2, ChannelMode::RGBA};

	// 65536 x 65536 is 2^32, one more than the limit, and a 32-bit product would wrap to 0. The
	// earlier 2x2 content is gone after the refusal.
	EXPECT_FALSE(pixmap.initialize(65536, 65536, ChannelMode::Grayscale));
	expectEmpty(pixmap);

	const auto messages = capture.entries();
	// Fatal on purpose, since messages[0] is read right after.
	ASSERT_EQ(messages.size(), 1U);
	EXPECT_EQ(messages[0].severity, Ovl::Base::Severity::Error);
	EXPECT_EQ(messages[0].tag, "PixelFactory::Pixmap");
	EXPECT_EQ(messages[0].message, "Pixmap : 65536x65536 with 1 channels exceeds the 4294967295 elements a pixmap can address, refused !");

	/* Just below the limit, and the largest dimensions, which must not overflow the check. */
	EXPECT_TRUE(BytePixmap::elementCountFits(65535, 65536, ChannelMode::Grayscale));
	// The full product is close to 2^66, so even plain 64-bit arithmetic would wrap.
	EXPECT_FALSE(BytePixmap::elementCountFits(4294967295U, 4294967295U, ChannelMode::RGBA));
	// Channels count as well: 32768 x 32768 is 2^30 pixels, and four channels make 2^32 elements.
	EXPECT_FALSE(BytePixmap::elementCountFits(32768, 32768, ChannelMode::RGBA));

	// A constructor returns nothing, so its refusal shows only through isValid().
	const FloatPixmap refused{65536, 65536, ChannelMode::RGBA};
	EXPECT_FALSE(refused.isValid());
}

TEST(PixmapTest, NewPixmapsHaveOpaqueAlphaAndZeroColour)
{
	const BytePixmap rgba{3, 2, ChannelMode::RGBA};
	ASSERT_EQ(rgba.elementCount(), 24U);
	for ( size_t index = 0; index < rgba.elementCount(); ++index )
	{
		// In RGBA each fourth element, at index 3, 7, 11 and so on, is alpha.
		EXPECT_EQ(rgba.data()[index], index % 4 == 3 ? 255 : 0) << index;
	}
	// A new pixmap counts as updated all over. Right and bottom are exclusive, hence 3 and 2
	// rather than 2 and 1.
	EXPECT_EQ(rgba.updatedArea().right, 3U);
	EXPECT_EQ(rgba.updatedArea().bottom, 2U);

	// Opaque is 1 for floats, where it is 255 for bytes.
	const FloatPixmap greyAlpha{2, 2, ChannelMode::GrayscaleAlpha};
	EXPECT_EQ(greyAlpha.data(), (std::vector< float >{0, 1, 0, 1, 0, 1, 0, 1}));

	// 0.5 x 255 is 127.5 and is rounded up to 128; truncating would give 127.
	const BytePixmap coloured{2, 1, ChannelMode::RGB, Color< float >{1.0F, 0.5F, 0.0F}};
	EXPECT_EQ(coloured.data(), (std::vector< uint8_t >{255, 128, 0, 255, 128, 0}));
}

TEST(PixmapTest, InitializeKeepsElementsAndFillsAlpha)
{
	BytePixmap pixmap{1, 1, ChannelMode::Grayscale};
	pixmap.data()[0] = 7;

	// Still one pixel but now two channels: the 7 stays at index 0 and the added alpha element is
	// filled with 255.
	ASSERT_TRUE(pixmap.initialize(1, 1, ChannelMode::GrayscaleAlpha));
	EXPECT_EQ(pixmap.data(), (std::vector< uint8_t >{7, 255}));

	const std::vector< uint8_t > bytes{1, 2, 3, 4, 5, 6};
	ASSERT_TRUE(pixmap.initialize(2, 1, ChannelMode::RGB, bytes));
	EXPECT_EQ(pixmap.data(), bytes);

	// 2x2 RGB needs 12 elements and the vector holds 6.
	EXPECT_FALSE(pixmap.initialize(2, 2, ChannelMode::RGB, bytes));
	expectEmpty(pixmap);

	/* Elements handed over are taken as they are, without a copy; a vector of another length is refused. */
	std::vector< uint8_t > owned{9, 8, 7, 6};
	// Noted before the move, so that the comparison below proves the very same buffer changed
	// hands.
	const auto * storage = owned.data();
	ASSERT_TRUE(pixmap.initialize(1, 1, ChannelMode::RGBA, std::move(owned)));
	EXPECT_EQ(pixmap.data(), (std::vector< uint8_t >{9, 8, 7, 6}));
	EXPECT_EQ(pixmap.data().data(), storage);

	// 2x1 RGBA needs 8 elements, and 4 are offered.
	EXPECT_FALSE(pixmap.initialize(2, 1, ChannelMode::RGBA, std::vector< uint8_t >(4)));
	expectEmpty(pixmap);
}

TEST(PixmapTest, SetPixelConvertsByChannelMode)
{
	const Color< float > colour{1.0F, 0.5F, 0.0F, 0.25F};

	BytePixmap greyAlpha{1, 1, ChannelMode::GrayscaleAlpha};
	greyAlpha.setPixel(size_t{0}, colour);
	// The grey agrees with the mean (1 + 0.5 + 0) / 3 = 0.5, or 127.5 rounded to 128. Alpha is
	// 0.25 x 255 = 63.75, rounded to 64.
	EXPECT_EQ(greyAlpha.data(), (std::vector< uint8_t >{128, 64}));

	BytePixmap rgb{1, 1, ChannelMode::RGB};
	rgb.setPixel(size_t{0}, colour);
	// RGB has no place for the alpha of 0.25, which is dropped.
	EXPECT_EQ(rgb.data(), (std::vector< uint8_t >{255, 128, 0}));

	FloatPixmap rgba{1, 1, ChannelMode::RGBA};
	rgba.setPixel(size_t{0}, colour);
	EXPECT_EQ(rgba.data(), (std::vector< float >{1.0F, 0.5F, 0.0F, 0.25F}));
}

TEST(PixmapTest, UpdatedAreaGrowsByWrittenPixels)
{
	BytePixmap pixmap{10, 10, ChannelMode::RGB};
	// Without the reset the area would already cover the whole new picture and no growth could be
	// seen.
	pixmap.resetUpdatedArea();

	// The index is y x width + x, so the two writes land on (5, 2) and (1, 7).
	pixmap.setPixel(size_t{2 * 10 + 5}, White);
	pixmap.setPixel(size_t{7 * 10 + 1}, White);

	const auto & area = pixmap.updatedArea();
	// Left comes from the second pixel and top from the first, so the area is the union of both.
	// Right and bottom lie one past the furthest pixel: 5 + 1 and 7 + 1.
	EXPECT_EQ(area.left, 1U);
	EXPECT_EQ(area.top, 2U);
	EXPECT_EQ(area.right, 6U);
	EXPECT_EQ(area.bottom, 8U);
}

TEST(PixmapTest, FillChannelRefusesPositionsOutsideThePixel)
{
	BytePixmap rgb{2, 2, ChannelMode::RGB};
	const auto before = rgb.data();

	// RGB pixels hold no alpha element, so the call fails and must leave the neighbouring elements
	// alone.
	EXPECT_FALSE(rgb.fillChannel(Channel::Alpha, 9));
	EXPECT_EQ(rgb.data(), before);
	EXPECT_FALSE(BytePixmap{}.fillChannel(Channel::Red, 9));

	ASSERT_TRUE(rgb.fillChannel(Channel::Green, 9));
	EXPECT_EQ(rgb.data(), (std::vector< uint8_t >{0, 9, 0, 0, 9, 0, 0, 9, 0, 0, 9, 0}));

	BytePixmap grey{3, 1, ChannelMode::Grayscale};
	// The single element of a grey pixel answers to Channel::Red.
	ASSERT_TRUE(grey.fillChannel(Channel::Red, 4));
	EXPECT_EQ(grey.data(), (std::vector< uint8_t >{4, 4, 4}));
}

TEST(PixmapTest, FillTilesAPatternOverColourElementsOnly)
{
	const uint8_t pattern[]{10, 20};

	BytePixmap rgba{2, 1, ChannelMode::RGBA};
	ASSERT_TRUE(rgba.fill(pattern, 2));
	// The pattern runs on across pixels, 10 20 10 then 20 10 20. Alpha keeps its 255 and uses up
	// no pattern entry.
	EXPECT_EQ(rgba.data(), (std::vector< uint8_t >{10, 20, 10, 255, 20, 10, 20, 255}));

	BytePixmap greyAlpha{3, 1, ChannelMode::GrayscaleAlpha};
	const uint8_t three[]{1, 2};
	ASSERT_TRUE(greyAlpha.fill(three, 2));
	EXPECT_EQ(greyAlpha.data(), (std::vector< uint8_t >{1, 255, 2, 255, 1, 255}));

	BytePixmap rgb{1, 1, ChannelMode::RGB};
	const uint8_t longer[]{1, 2, 3, 4, 5};
	ASSERT_TRUE(rgb.fill(longer, 5));
	// A pattern longer than the picture is cut off after the 3 elements that exist.
	EXPECT_EQ(rgb.data(), (std::vector< uint8_t >{1, 2, 3}));

	BytePixmap grey{5, 1, ChannelMode::Grayscale};
	ASSERT_TRUE(grey.fill(pattern, 2));
	// Five elements are no multiple of two, so the last repeat stops halfway.
	EXPECT_EQ(grey.data(), (std::vector< uint8_t >{10, 20, 10, 20, 10}));

	EXPECT_FALSE(grey.fill(nullptr, 2));
	EXPECT_FALSE(grey.fill(pattern, 0));
}

TEST(PixmapTest, LinearSampleWrapsCoordinatesByTheirFraction)
{
	BytePixmap pixmap{5, 1, ChannelMode::Grayscale};
	const std::vector< uint8_t > ramp{0, 40, 80, 120, 160};
	ASSERT_TRUE(pixmap.initialize(5, 1, ChannelMode::Grayscale, ramp));

	const auto reference = pixmap.linearSample(0.25F, 0.5F);
	// A coordinate spans width - 1 steps: 0.25 x 4 = 1, the pixel holding 40.
	EXPECT_NEAR(reference.red(), 40.0F / 255.0F, 1e-6F);
	EXPECT_EQ(pixmap.linearSample(1.25F, 0.5F), reference);
	// The sign is dropped rather than wrapped: -0.25 samples like 0.25, where a floor-based
	// fraction would give 0.75 and the value 120.
	EXPECT_EQ(pixmap.linearSample(-0.25F, 0.5F), reference);
	// The fraction 0.75 x 4 = 3 selects the pixel holding 120.
	EXPECT_NEAR(pixmap.linearSample(-1.75F, 0.0F).red(), 120.0F / 255.0F, 1e-6F);
	// 0.125 x 4 = 0.5, halfway between 0 and 40.
	EXPECT_NEAR(pixmap.linearSample(0.125F, 0.0F).red(), 20.0F / 255.0F, 1e-6F);
	// Exactly 1.0 reaches the last pixel; taking its fraction would give 0 and the first one.
	EXPECT_NEAR(pixmap.linearSample(1.0F, 0.0F).red(), 160.0F / 255.0F, 1e-6F);

	BytePixmap single{1, 1, ChannelMode::RGBA, Color< float >{0.2F, 0.4F, 0.6F, 0.8F}};
	// With one pixel, width - 1 and height - 1 are zero, so any coordinate falls on it.
	EXPECT_EQ(single.linearSample(0.7F, 0.3F), single.pixel(size_t{0}));
}

TEST(PixmapTest, AverageColorIgnoresAlpha)
{
	BytePixmap rgba{2, 1, ChannelMode::RGBA};
	// Both pixels are fully transparent, so weighting by alpha would lose their colours. Red
	// averages (255 + 0) / 2, and blue is 51 / 255 = 0.2.
	const std::vector< uint8_t > bytes{255, 0, 51, 0, 0, 0, 51, 0};
	ASSERT_TRUE(rgba.initialize(2, 1, ChannelMode::RGBA, bytes));

	const auto average = rgba.averageColor();
	EXPECT_NEAR(average.red(), 0.5F, 1e-6F);
	EXPECT_NEAR(average.green(), 0.0F, 1e-6F);
	EXPECT_NEAR(average.blue(), 0.2F, 1e-6F);
	EXPECT_EQ(average.alpha(), 1.0F);

	const std::vector< uint8_t > grey{255, 0, 0, 0};
	BytePixmap greyAlpha;
	ASSERT_TRUE(greyAlpha.initialize(2, 1, ChannelMode::GrayscaleAlpha, grey));
	EXPECT_NEAR(greyAlpha.averageColor().green(), 0.5F, 1e-6F);

	// No pixels means nothing to divide by, and the answer is Black.
	EXPECT_EQ(BytePixmap{}.averageColor(), Black);
}

TEST(PixmapTest, MoveLeavesTheSourceWithoutElements)
{
	BytePixmap source{4, 4, ChannelMode::RGB};
	BytePixmap target;

	target = std::move(source);
	EXPECT_TRUE(target.isValid());
	EXPECT_EQ(target.elementCount(), 48U);
	// Reading the moved-from pixmap is intended: it has to report itself invalid, not keep
	// dimensions without elements.
	EXPECT_FALSE(source.isValid());

	// A copy takes the updated area along with the elements.
	const BytePixmap copy = target;
	EXPECT_EQ(copy.data(), target.data());
	EXPECT_EQ(copy.updatedArea().right, target.updatedArea().right);
}

TEST(PixmapTest, NoiseKeepsAlphaAndGreyNoiseHasEqualColours)
{
	BytePixmap rgba{16, 16, ChannelMode::RGBA};
	ASSERT_TRUE(rgba.noise(true));

	// One counter for each byte value, to tell varied noise from a constant fill.
	std::vector< int > seen(256, 0);
	for ( size_t index = 0; index < rgba.elementCount(); index += 4 )
	{
		ASSERT_EQ(rgba.data()[index], rgba.data()[index + 1]);
		ASSERT_EQ(rgba.data()[index], rgba.data()[index + 2]);
		ASSERT_EQ(rgba.data()[index + 3], 255);
		++seen[rgba.data()[index]];
	}
	/* 256 uniform draws hit well over a hundred distinct values. */
	EXPECT_GT(std::count_if(seen.begin(), seen.end(), [] (int count) { return count > 0; }), 100);

	BytePixmap colour{16, 16, ChannelMode::RGBA};
	ASSERT_TRUE(colour.noise(false));
	size_t unequal = 0;
	for ( size_t index = 0; index < colour.elementCount(); index += 4 )
	{
		unequal += colour.data()[index] != colour.data()[index + 1] ? 1 : 0;
		ASSERT_EQ(colour.data()[index + 3], 255);
	}
	// Two independent bytes match once in 256 draws, so about 255 of the 256 pixels should differ.
	// The bound of 200 leaves ample room for chance.
	EXPECT_GT(unequal, 200U);

	/* Two calls differ. */
	BytePixmap again{16, 16, ChannelMode::RGBA};
	ASSERT_TRUE(again.noise(false));
	// Fails if each call restarted from the same seed.
	EXPECT_NE(again.data(), colour.data());
	EXPECT_FALSE(BytePixmap{}.noise(false));
}

TEST(PixmapTest, PerlinNoiseIsSmoothAndKeepsAlpha)
{
	BytePixmap grey{64, 64, ChannelMode::GrayscaleAlpha};
	ASSERT_TRUE(grey.perlinNoise(4.0F, false));

	int largestStep = 0;
	for ( size_t y = 0; y < 64; ++y )
	{
		for ( size_t x = 0; x + 1 < 64; ++x )
		{
			// Two elements make a pixel here, so index + 2 is the right neighbour. The bound x + 1
			// < 64 keeps that neighbour in the same row.
			const auto index = (y * 64 + x) * 2;
			ASSERT_EQ(grey.data()[index + 1], 255);
			// Bytes are promoted to int before the subtraction, so a falling step is negative and
			// abs() gets its true size.
			largestStep = std::max(largestStep, std::abs(grey.data()[index] - grey.data()[index + 2]));
		}
	}
	/* Neighbours a sixteenth of a lattice cell apart stay close (no value wraps at these scales in practice). */
	EXPECT_LT(largestStep, 64);

	BytePixmap rgb{8, 8, ChannelMode::RGB};
	ASSERT_TRUE(rgb.perlinNoise(2.0F, true));
	for ( size_t index = 0; index < rgb.elementCount(); index += 3 )
	{
		ASSERT_EQ(rgb.data()[index], rgb.data()[index + 1]);
		ASSERT_EQ(rgb.data()[index], rgb.data()[index + 2]);
	}

	// A width of one is an edge case for any scaling by width - 1.
	BytePixmap line{1, 5, ChannelMode::Grayscale};
	EXPECT_TRUE(line.perlinNoise(3.0F, false));
	EXPECT_FALSE(BytePixmap{}.perlinNoise(1.0F, false));
}
