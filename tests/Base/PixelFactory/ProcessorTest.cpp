/*
 * Checks Processor's conversions, crops, transparent fills, resizes and reductions against tiny
 * pictures worked out by hand and, for larger random ones, against plain formulas in double
 * precision. Sources come from makePixmap and randomPixmap, whose fixed seeds make a failure
 * repeatable. Calls that accept a thread pool are run on the shared pool too, and must match the
 * serial result or the source exactly. Failure shows in two ways: conversions and resize return an
 * invalid pixmap, while crop, downsample, resampleTexture and fillTransparentColour return false.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "Base/PixelFactory/Processor.hpp"
#include "Base/ThreadPool.hpp"

using namespace Ovl::Base::PixelFactory;
using Ovl::Base::ThreadPool;

namespace
{
	using BytePixmap = Pixmap< uint8_t >;
	using FloatPixmap = Pixmap< float >;
	using ByteProcessor = Processor< uint8_t >;
	using FloatProcessor = Processor< float >;
	using Rectangle = Ovl::Base::Math::Space2D::AARectangle< uint32_t >;

	// Uses EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
	// If the byte count does not match the size, the failure is recorded and an invalid pixmap is
	// returned.
	BytePixmap
	makePixmap (uint32_t width, uint32_t height, ChannelMode mode, const std::vector< uint8_t > & bytes)
	{
		BytePixmap pixmap;
		EXPECT_TRUE(pixmap.initialize(width, height, mode, bytes));

		return pixmap;
	}

	BytePixmap
	randomPixmap (uint32_t width, uint32_t height, ChannelMode mode, uint32_t seed)
	{
		std::mt19937 engine{seed};
		// The value of the channel mode serves as the number of elements per pixel. The first cast
		// makes the whole product size_t, so it is not computed in 32 bits.
		std::vector< uint8_t > bytes(static_cast< size_t >(width) * height * static_cast< size_t >(mode));
		for ( auto & byte : bytes )
		{
			// The low eight bits are taken directly, since the output of mt19937 is fixed by the
			// standard while that of the standard distributions is not. A seed therefore gives the
			// same picture on any platform.
			byte = static_cast< uint8_t >(engine() & 0xFF);
		}

		return makePixmap(width, height, mode, bytes);
	}

	/* A thread pool with several workers, made once for the suite. */
	ThreadPool &
	pool ()
	{
		// Built on the first call and kept until the program ends, so the tests do not start new
		// workers each time.
		static ThreadPool instance{4};

		return instance;
	}

	// The sRGB curve on values from 0 to 1: a straight segment near black, a power above it. For
	// example 0.5 gives 0.7354, which is 187.5 as a byte.
	double
	referenceSRGBEncode (double linear)
	{
		return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
	}

	// The inverse of the curve above. The thresholds correspond: 0.04045 / 12.92 is about
	// 0.0031308.
	double
	referenceSRGBDecode (double encoded)
	{
		return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
	}
}

TEST(ProcessorTest, ConversionsOfAnInvalidSourceAreEmpty)
{
	const BytePixmap invalid;

	EXPECT_FALSE(ByteProcessor::toGrayscale(invalid, GrayscaleConversionMode::Average).isValid());
	EXPECT_FALSE(ByteProcessor::toGrayscaleAlpha(invalid, GrayscaleConversionMode::Average).isValid());
	EXPECT_FALSE(ByteProcessor::toRGB(invalid).isValid());
	EXPECT_FALSE(ByteProcessor::toRGBA(invalid).isValid());
	EXPECT_FALSE(ByteProcessor::extractChannel(invalid, Channel::Red).isValid());
}

TEST(ProcessorTest, ToRGBAKeepsOrAddsAlpha)
{
	const auto rgba = makePixmap(1, 1, ChannelMode::RGBA, {1, 2, 3, 4});
	// The source has its own alpha, so the argument 0.0 is ignored and the 4 survives.
	EXPECT_EQ(ByteProcessor::toRGBA(rgba, 0.0F).data(), rgba.data());
	EXPECT_EQ(ByteProcessor::toRGB(rgba).data(), (std::vector< uint8_t >{1, 2, 3}));

	const auto rgb = makePixmap(2, 1, ChannelMode::RGB, {10, 20, 30, 40, 50, 60});
	EXPECT_EQ(ByteProcessor::toRGBA(rgb, 0.5F).data(), (std::vector< uint8_t >{10, 20, 30, 128, 40, 50, 60, 128}));
	// An alpha above 1 is clamped; 3.0 x 255 = 765 would not fit a byte.
	EXPECT_EQ(ByteProcessor::toRGBA(rgb, 3.0F).data()[3], 255);

	const auto greyAlpha = makePixmap(1, 1, ChannelMode::GrayscaleAlpha, {90, 7});
	// Grey is repeated into the three colours, and its own alpha of 7 wins over the argument 1.0.
	EXPECT_EQ(ByteProcessor::toRGBA(greyAlpha, 1.0F).data(), (std::vector< uint8_t >{90, 90, 90, 7}));

	FloatPixmap floats{1, 1, ChannelMode::RGB};
	// Written straight into the elements to place a value above 1, which the conversion then
	// clamps to 1.0. Alpha defaults to opaque.
	floats.data() = {4.0F, 0.5F, 0.0F};
	EXPECT_EQ(FloatProcessor::toRGBA(floats).data(), (std::vector< float >{1.0F, 0.5F, 0.0F, 1.0F}));
}

TEST(ProcessorTest, ToGrayscaleUsesTheLuminanceModeAndIsTheSameInParallel)
{
	const auto red = makePixmap(1, 1, ChannelMode::RGB, {255, 0, 0});
	// The Rec. 709 weight of red is 0.2126, and 0.2126 x 255 = 54.2.
	EXPECT_EQ(ByteProcessor::toGrayscale(red, GrayscaleConversionMode::Rec709Luma).data(), (std::vector< uint8_t >{54}));

	// 41 rows do not divide evenly among four workers, so uneven shares are covered as well.
	const auto source = randomPixmap(67, 41, ChannelMode::RGBA, 3);
	const auto serial = ByteProcessor::toGrayscale(source, GrayscaleConversionMode::Rec601Luma);
	const auto parallel = ByteProcessor::toGrayscale(source, GrayscaleConversionMode::Rec601Luma, 0, &pool());
	EXPECT_EQ(serial.data(), parallel.data());
	EXPECT_EQ(serial.channelMode(), ChannelMode::Grayscale);

	const auto greyAlpha = ByteProcessor::toGrayscaleAlpha(makePixmap(1, 1, ChannelMode::RGBA, {30, 60, 90, 128}), GrayscaleConversionMode::Average);
	// (30 + 60 + 90) / 3 = 60, with the alpha carried over unchanged.
	EXPECT_EQ(greyAlpha.data(), (std::vector< uint8_t >{60, 128}));
}

TEST(ProcessorTest, SwapChannelsAndExtractChannel)
{
	const auto rgba = makePixmap(1, 1, ChannelMode::RGBA, {1, 2, 3, 4});
	// By default red and blue trade places and alpha stays last; with true the whole pixel is
	// reversed, alpha first.
	EXPECT_EQ(ByteProcessor::swapChannels(rgba).data(), (std::vector< uint8_t >{3, 2, 1, 4}));
	EXPECT_EQ(ByteProcessor::swapChannels(rgba, true).data(), (std::vector< uint8_t >{4, 3, 2, 1}));
	EXPECT_EQ(ByteProcessor::swapChannels(makePixmap(1, 1, ChannelMode::RGB, {1, 2, 3})).data(), (std::vector< uint8_t >{3, 2, 1}));
	// Grey with alpha has no red and blue to exchange, so it comes back as it was.
	EXPECT_EQ(ByteProcessor::swapChannels(makePixmap(1, 1, ChannelMode::GrayscaleAlpha, {1, 2})).data(), (std::vector< uint8_t >{1, 2}));

	const auto rgb = makePixmap(2, 1, ChannelMode::RGB, {1, 2, 3, 4, 5, 6});
	// A missing alpha reads as opaque, one 255 per pixel, instead of failing.
	EXPECT_EQ(ByteProcessor::extractChannel(rgb, Channel::Alpha).data(), (std::vector< uint8_t >{255, 255}));
	EXPECT_EQ(ByteProcessor::extractChannel(rgb, Channel::Blue).data(), (std::vector< uint8_t >{3, 6}));

	const auto greyAlpha = makePixmap(2, 1, ChannelMode::GrayscaleAlpha, {10, 11, 20, 21});
	// Grey stands in for whichever colour is asked for, so Blue yields 10 and 20 and not the alpha
	// beside them.
	EXPECT_EQ(ByteProcessor::extractChannel(greyAlpha, Channel::Blue).data(), (std::vector< uint8_t >{10, 20}));
	EXPECT_EQ(ByteProcessor::extractChannel(greyAlpha, Channel::Alpha).data(), (std::vector< uint8_t >{11, 21}));
	EXPECT_EQ(ByteProcessor::extractChannel(rgba, Channel::Alpha).data(), (std::vector< uint8_t >{4}));
}

TEST(ProcessorTest, CropCopiesRowsAndRefusesBadRectangles)
{
	const auto source = makePixmap(3, 3, ChannelMode::Grayscale, {1, 2, 3, 4, 5, 6, 7, 8, 9});
	BytePixmap output;

	// Right and bottom are exclusive: columns 1 and 2 of rows 1 and 2 hold 5, 6, 8 and 9.
	ASSERT_TRUE(ByteProcessor::crop(source, Rectangle{1, 1, 3, 3}, output));
	EXPECT_EQ(output.width(), 2U);
	EXPECT_EQ(output.data(), (std::vector< uint8_t >{5, 6, 8, 9}));

	const auto untouched = output.data();
	// In order: left at the width, top at the height, no width, no height, right past the edge,
	// bottom past the edge. Rectangles are refused, not trimmed to fit.
	const Rectangle refused[] = {{3, 0, 4, 1}, {0, 3, 1, 4}, {1, 1, 1, 2}, {1, 2, 2, 2}, {1, 1, 4, 2}, {0, 0, 2, 4}};
	for ( const auto & rectangle : refused )
	{
		EXPECT_FALSE(ByteProcessor::crop(source, rectangle, output)) << rectangle.left << ',' << rectangle.top << ',' << rectangle.right << ',' << rectangle.bottom;
	}
	// A refused crop must leave the earlier result in the output.
	EXPECT_EQ(output.data(), untouched);
}

TEST(ProcessorTest, FillTransparentColourPullsAndPushesOpaqueColours)
{
	auto pair = makePixmap(2, 1, ChannelMode::RGBA, {200, 100, 50, 255, 0, 0, 0, 0});
	ASSERT_TRUE(ByteProcessor::fillTransparentColour(pair, 128));
	// The pair shrinks to one coarse pixel holding the opaque colour, which is then pushed back
	// into the hidden pixel. Only colour is filled in: the alpha of 0 stays.
	EXPECT_EQ(pair.data(), (std::vector< uint8_t >{200, 100, 50, 255, 200, 100, 50, 0}));

	auto rgb = makePixmap(1, 1, ChannelMode::RGB, {1, 2, 3});
	// Without an alpha channel there is nothing to tell hidden pixels by.
	EXPECT_FALSE(ByteProcessor::fillTransparentColour(rgb, 128));
	// At a threshold of 0 no pixel could count as hidden, and the call is refused.
	EXPECT_FALSE(ByteProcessor::fillTransparentColour(pair, 0));

	auto transparent = makePixmap(2, 1, ChannelMode::RGBA, {9, 9, 9, 0, 8, 8, 8, 0});
	const auto before = transparent.data();
	// With no known colour to spread, the call succeeds and changes nothing.
	EXPECT_TRUE(ByteProcessor::fillTransparentColour(transparent, 1));
	EXPECT_EQ(transparent.data(), before);

	/* 4 × 1: two opaque colours at the ends; the hidden middle takes the nearest pyramid colour. */
	auto row = makePixmap(4, 1, ChannelMode::RGBA, {100, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200, 255});
	// A pixel whose alpha equals the threshold still counts as known, so 255 works here. Pixels 0
	// and 1 form one block and 2 and 3 the other, hence each hidden pixel takes the colour of its
	// own block.
	ASSERT_TRUE(ByteProcessor::fillTransparentColour(row, 255));
	EXPECT_EQ(row.data(), (std::vector< uint8_t >{100, 0, 0, 255, 100, 0, 0, 0, 0, 0, 200, 0, 0, 0, 200, 255}));
}

TEST(ProcessorTest, PullLevelAveragesKnownPixelsOfEachBlock)
{
	ByteProcessor::FillLevel level;
	// Both sides are odd, so the last column and row form partial blocks and the coarse size
	// rounds up: 5 x 3 becomes 3 x 2.
	level.width = 5;
	level.height = 3;
	// Colours take three entries per pixel and the known flags one, which is why the indices below
	// differ by a factor of three.
	level.colours.assign(15 * 3, 0);
	level.known.assign(15, 0);
	/* Known: (0, 0) = 10 and (1, 0) = 21 in the first block; (4, 2) = 50 alone in the last column. */
	level.colours[0] = 10;
	level.known[0] = 1;
	level.colours[3] = 21;
	level.known[1] = 1;
	level.colours[(2 * 5 + 4) * 3] = 50;
	level.known[2 * 5 + 4] = 1;

	const auto coarse = ByteProcessor::pullLevel(level);
	EXPECT_EQ(coarse.width, 3U);
	EXPECT_EQ(coarse.height, 2U);
	// Pixel (4, 2) halves to (2, 1), which is index 1 x 3 + 2 = 5. Blocks without a known pixel
	// stay unknown.
	EXPECT_EQ(coarse.known, (std::vector< uint8_t >{1, 0, 0, 0, 0, 1}));
	EXPECT_EQ(coarse.colours[0], 16); /* 15.5 rounds away from zero. */
	// The sum is divided by the number of known pixels, here one. Dividing by the block size would
	// darken the 50.
	EXPECT_EQ(coarse.colours[5 * 3], 50);
}

TEST(ProcessorTest, ResizeToTheSameSizeCopiesAndInvalidSourceFails)
{
	const auto source = randomPixmap(5, 4, ChannelMode::RGB, 1);
	EXPECT_EQ(ByteProcessor::resize(source, 5, 4, FilteringMode::Cubic).data(), source.data());
	EXPECT_FALSE(ByteProcessor::resize(BytePixmap{}, 5, 4, FilteringMode::Linear).isValid());
}

TEST(ProcessorTest, ResizeNearestAndLinearMapPositions)
{
	const auto square = makePixmap(2, 2, ChannelMode::Grayscale, {10, 20, 30, 40});
	const auto nearest = ByteProcessor::resize(square, 4, 4, FilteringMode::Nearest);
	// The step is (source - 1) / target = 0.25, so positions 0, 0.25, 0.5 and 0.75 round to pixels
	// 0, 0, 1 and 1.
	EXPECT_EQ(nearest.data(), (std::vector< uint8_t >{10, 10, 20, 20, 10, 10, 20, 20, 30, 30, 40, 40, 30, 30, 40, 40}));

	const auto row = makePixmap(2, 1, ChannelMode::Grayscale, {0, 255});
	// The same positions give 0, 63.75, 127.5 and 191.25, and linear filtering truncates them.
	EXPECT_EQ(ByteProcessor::resize(row, 4, 1, FilteringMode::Linear).data(), (std::vector< uint8_t >{0, 63, 127, 191}));
}

TEST(ProcessorTest, ResizeCubicHitsSourcePixelsAndReadsOutsideAsBlack)
{
	const auto grey = makePixmap(4, 1, ChannelMode::Grayscale, {128, 128, 128, 128});
	const auto resized = ByteProcessor::resize(grey, 4, 2, FilteringMode::Cubic);
	// The step is 3 / 4, so the columns sample 0, 0.75, 1.5 and 2.25. At 0.75 the left neighbour
	// lies outside and reads 0: 128 + 48 - 72 + 27 = 131. At 2.25 the same happens on the right.
	// With a single source row the vertical step is 0, so both rows are equal.
	EXPECT_EQ(resized.data(), (std::vector< uint8_t >{128, 131, 128, 131, 128, 131, 128, 131}));

	/* Outside neighbours of an RGBA source are opaque: alpha stays 255 where the colour brightens. */
	const auto rgba = makePixmap(4, 1, ChannelMode::RGBA, {128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255});
	const auto resizedRGBA = ByteProcessor::resize(rgba, 4, 2, FilteringMode::Cubic);
	EXPECT_EQ(resizedRGBA.data()[4], 131);
	EXPECT_EQ(resizedRGBA.data()[7], 255);
}

TEST(ProcessorTest, ResizeAgreesWithAReferenceAndWithItselfInParallel)
{
	// Width grows from 37 to 53 while height shrinks from 23 to 17, so one call covers both
	// directions.
	const auto source = randomPixmap(37, 23, ChannelMode::RGB, 7);
	const uint32_t width = 53;
	const uint32_t height = 17;
	// These follow (source - 1) / target, so the last column samples 52 x 36 / 53 = 35.3 and stops
	// short of source column 36.
	const float scaleX = 36.0F / 53.0F;
	const float scaleY = 22.0F / 17.0F;

	// Pixels outside the picture read as black, which matters for the cubic neighbours at the
	// borders.
	const auto at = [&source] (int64_t x, int64_t y, size_t c) -> double {
		if ( x < 0 || y < 0 || x >= 37 || y >= 23 )
		{
			return 0.0;
		}
		return source.data()[(static_cast< size_t >(y) * 37 + static_cast< size_t >(x)) * 3 + c];
	};

	// Catmull-Rom interpolation between p1 and p2: t = 0 gives p1 and t = 1 gives p2, with p0 and
	// p3 shaping the slopes.
	const auto catmullRom = [] (double p0, double p1, double p2, double p3, double t) {
		return p1 + 0.5 * t * (p2 - p0) + 0.5 * t * t * (2 * p0 - 5 * p1 + 4 * p2 - p3) + 0.5 * t * t * t * (-p0 + 3 * p1 - 3 * p2 + p3);
	};

	for ( const auto mode : {FilteringMode::Nearest, FilteringMode::Linear, FilteringMode::Cubic} )
	{
		SCOPED_TRACE(static_cast< int >(mode));
		const auto serial = ByteProcessor::resize(source, width, height, mode);
		const auto parallel = ByteProcessor::resize(source, width, height, mode, &pool());
		ASSERT_EQ(serial.data(), parallel.data());

		for ( uint32_t y = 0; y < height; ++y )
		{
			for ( uint32_t x = 0; x < width; ++x )
			{
				// The product is formed in float and widened afterwards. Near a whole number, a
				// position computed in double could fall on the other side and select other
				// pixels.
				const double sx = static_cast< float >(x) * scaleX;
				const double sy = static_cast< float >(y) * scaleY;
				const auto x0 = static_cast< int64_t >(std::floor(sx));
				const auto y0 = static_cast< int64_t >(std::floor(sy));
				const double fx = sx - static_cast< double >(x0);
				const double fy = sy - static_cast< double >(y0);

				for ( size_t c = 0; c < 3; ++c )
				{
					double expected = 0.0;

					switch ( mode )
					{
						case FilteringMode::Nearest :
							expected = at(std::llround(sx), std::llround(sy), c);
							break;

						case FilteringMode::Linear :
						{
							// Ceil rather than x0 + 1: on a whole position both neighbours are the
							// same pixel and the weight fx is 0.
							const auto x1 = static_cast< int64_t >(std::ceil(sx));
							const auto y1 = static_cast< int64_t >(std::ceil(sy));
							const double top = at(x0, y0, c) * (1 - fx) + at(x1, y0, c) * fx;
							const double bottom = at(x0, y1, c) * (1 - fx) + at(x1, y1, c) * fx;
							// Linear results are truncated, whereas the cubic case below rounds.
							expected = std::floor(top * (1 - fy) + bottom * fy);
							break;
						}

						case FilteringMode::Cubic :
						{
							double rows[4];
							for ( int64_t j = 0; j < 4; ++j )
							{
								// Four horizontal passes, over rows y0 - 1 to y0 + 2, give the
								// values that the vertical pass then blends by fy.
								rows[j] = catmullRom(at(x0 - 1, y0 - 1 + j, c), at(x0, y0 - 1 + j, c), at(x0 + 1, y0 - 1 + j, c), at(x0 + 2, y0 - 1 + j, c), fx);
							}
							// Cubic curves overshoot next to sharp steps, so the result can leave
							// the byte range and has to be clamped.
							expected = std::clamp(std::floor(catmullRom(rows[0], rows[1], rows[2], rows[3], fy) + 0.5), 0.0, 255.0);
							break;
						}
					}

					// One step of tolerance absorbs float against double arithmetic right at a
					// rounding or truncation boundary.
					ASSERT_NEAR(serial.data()[(static_cast< size_t >(y) * width + x) * 3 + c], expected, 1.0) << x << ',' << y << ',' << c;
				}
			}
		}
	}
}

TEST(ProcessorTest, ResampleTextureWrapsOrClampsItsEdges)
{
	/* A horizontal ramp: with wrap, the first column's left neighbour is the last column. */
	const auto source = makePixmap(4, 1, ChannelMode::Grayscale, {0, 0, 0, 240});
	BytePixmap wrapped;
	BytePixmap clamped;

	ASSERT_TRUE(ByteProcessor::resampleTexture(source, 8, 1, wrapped, true));
	ASSERT_TRUE(ByteProcessor::resampleTexture(source, 8, 1, clamped, false));
	// Measured between pixel centres, the first output column sits at 0.5 x 4 / 8 - 0.5 = -0.25, a
	// little left of the first source pixel. Only wrapping brings in the 240 there.
	EXPECT_GT(wrapped.data()[0], 0);
	EXPECT_EQ(clamped.data()[0], 0);
	/* ... and the last column's right neighbour is the first one. */
	EXPECT_LT(wrapped.data()[7], clamped.data()[7]);

	/* The same size reproduces the source exactly (every sample falls on a pixel centre). */
	const auto random = randomPixmap(9, 7, ChannelMode::RGBA, 11);
	BytePixmap same;
	ASSERT_TRUE(ByteProcessor::resampleTexture(random, 9, 7, same, true, &pool()));
	EXPECT_EQ(same.data(), random.data());

	BytePixmap refused;
	EXPECT_FALSE(ByteProcessor::resampleTexture(random, 0, 7, refused, false));
	EXPECT_FALSE(ByteProcessor::resampleTexture(BytePixmap{}, 2, 2, refused, false));
}

TEST(ProcessorTest, DownsampleRefusesGrowingAndCopiesTheSameSize)
{
	const auto source = randomPixmap(4, 4, ChannelMode::RGB, 5);
	BytePixmap output;

	// One larger side is enough for a refusal, even though the height is unchanged.
	EXPECT_FALSE(ByteProcessor::downsample(source, 5, 4, output, ReductionFilter::Box, false));
	EXPECT_FALSE(ByteProcessor::downsample(source, 0, 4, output, ReductionFilter::Box, false));
	// Kaiser filtering in linear light is requested, yet an unchanged size has to return the exact
	// bytes.
	ASSERT_TRUE(ByteProcessor::downsample(source, 4, 4, output, ReductionFilter::Kaiser, true));
	EXPECT_EQ(output.data(), source.data());
}

TEST(ProcessorTest, DownsampleBoxMatchesBlockAverages)
{
	const auto source = randomPixmap(64, 48, ChannelMode::RGBA, 9);

	for ( const bool sRGB : {false, true} )
	{
		SCOPED_TRACE(sRGB);
		BytePixmap output;
		ASSERT_TRUE(ByteProcessor::downsample(source, 32, 24, output, ReductionFilter::Box, sRGB));

		for ( size_t y = 0; y < 24; ++y )
		{
			for ( size_t x = 0; x < 32; ++x )
			{
				for ( size_t c = 0; c < 4; ++c )
				{
					double sum = 0.0;
					for ( size_t j = 0; j < 2; ++j )
					{
						for ( size_t i = 0; i < 2; ++i )
						{
							// Output pixel (x, y) covers the 2x2 source block starting at (2x,
							// 2y), in rows of 64 pixels.
							const double value = source.data()[((2 * y + j) * 64 + 2 * x + i) * 4 + c];
							// Colours are averaged as linear light, but alpha is no light
							// intensity and is averaged as stored, even with sRGB on.
							sum += sRGB && c < 3 ? referenceSRGBDecode(value / 255.0) : value;
						}
					}

					const double mean = sum / 4.0;
					// The mean lies in 0 to 1 for decoded colours and in 0 to 255 otherwise, so
					// only the first is scaled back.
					const double expected = sRGB && c < 3 ? std::round(referenceSRGBEncode(mean) * 255.0) : std::round(mean);

					// Plain means are quarters of whole numbers, which floating point holds
					// exactly, so no deviation is allowed. The sRGB curve may differ by one step.
					ASSERT_NEAR(output.data()[(y * 32 + x) * 4 + c], expected, sRGB && c < 3 ? 1.0 : 0.0) << x << ',' << y << ',' << c;
				}
			}
		}
	}
}

TEST(ProcessorTest, DownsampleInLinearLightGivesTheEncodedMean)
{
	const auto row = makePixmap(2, 1, ChannelMode::RGB, {0, 0, 0, 255, 255, 255});
	BytePixmap output;

	ASSERT_TRUE(ByteProcessor::downsample(row, 1, 1, output, ReductionFilter::Box, true));
	// Black and white average to 0.5 in linear light, which encodes to 187.5 and rounds to 188.
	// The plain byte mean below is 127.5, rounded to 128.
	EXPECT_EQ(output.data(), (std::vector< uint8_t >{188, 188, 188}));

	ASSERT_TRUE(ByteProcessor::downsample(row, 1, 1, output, ReductionFilter::Box, false));
	EXPECT_EQ(output.data(), (std::vector< uint8_t >{128, 128, 128}));

	const auto greyAlpha = makePixmap(2, 1, ChannelMode::GrayscaleAlpha, {0, 0, 255, 255});
	ASSERT_TRUE(ByteProcessor::downsample(greyAlpha, 1, 1, output, ReductionFilter::Box, true));
	// Grey is treated as a colour and goes through linear light, giving 188; alpha takes the plain
	// mean, 128.
	EXPECT_EQ(output.data(), (std::vector< uint8_t >{188, 128}));
}

TEST(ProcessorTest, DownsampleKaiserKeepsFlatImagesFlatAndFollowsAReferenceMipChain)
{
	BytePixmap flat{40, 30, ChannelMode::RGB, Color< float >{0.2F, 0.6F, 1.0F}};
	BytePixmap output;

	// 40 to 13 and 30 to 7 are not whole ratios, so the filter weights vary from pixel to pixel. A
	// flat picture stays flat only if they sum to one everywhere, borders included.
	ASSERT_TRUE(ByteProcessor::downsample(flat, 13, 7, output, ReductionFilter::Kaiser, true));
	for ( size_t index = 0; index < output.elementCount(); index += 3 )
	{
		ASSERT_NEAR(output.data()[index], 51, 1);
		ASSERT_NEAR(output.data()[index + 1], 153, 1);
		ASSERT_NEAR(output.data()[index + 2], 255, 1);
	}

	/* A mip chain of a smooth image stays close to the box chain (both low-pass the same signal). */
	std::vector< uint8_t > bytes(128 * 128);
	for ( size_t y = 0; y < 128; ++y )
	{
		for ( size_t x = 0; x < 128; ++x )
		{
			// Values stay between 27.5 and 227.5, so nothing clips, and a horizontal wave is about
			// 126 pixels long.
			bytes[y * 128 + x] = static_cast< uint8_t >(127.5 + 100.0 * std::sin(static_cast< double >(x) * 0.05) * std::cos(static_cast< double >(y) * 0.04));
		}
	}

	auto kaiserLevel = makePixmap(128, 128, ChannelMode::Grayscale, bytes);
	auto boxLevel = kaiserLevel;

	// Runs through sizes 64, 32, 16 and 8.
	for ( uint32_t size = 64; size >= 8; size /= 2 )
	{
		BytePixmap nextKaiser;
		BytePixmap nextBox;
		ASSERT_TRUE(ByteProcessor::downsample(kaiserLevel, size, size, nextKaiser, ReductionFilter::Kaiser, false));
		ASSERT_TRUE(ByteProcessor::downsample(boxLevel, size, size, nextBox, ReductionFilter::Box, false));

		for ( size_t index = 0; index < nextBox.elementCount(); ++index )
		{
			// The bound also covers drift, as each chain is built from its own previous level.
			ASSERT_NEAR(nextKaiser.data()[index], nextBox.data()[index], 6) << size << ':' << index;
		}

		// The level just made becomes the source of the next one, so the chains stay separate
		// throughout.
		kaiserLevel = std::move(nextKaiser);
		boxLevel = std::move(nextBox);
	}
}
