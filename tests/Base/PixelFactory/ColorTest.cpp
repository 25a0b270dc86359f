/*
 * Checks colour arithmetic against values worked out by hand: clamping, text output,
 * interpolation, grey conversion, blending and the sRGB transfer curves. Tests that produce a
 * colour hand it to expectColor, which compares the four channels within a tolerance. The helpers
 * and tests share no mutable state, so the tests can run in any order. The byte encoder gets two
 * wider checks: a round trip over the 256 byte values and a sweep against referenceEncode, a
 * separate double-precision curve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "Base/PixelFactory/Color.hpp"

using namespace Ovl::Base::PixelFactory;

namespace
{
	// Uses EXPECT rather than ASSERT, so one call reports each channel that differs. Failures
	// point into this helper, not at the caller.
	void
	expectColor (const Color< float > & color, float red, float green, float blue, float alpha, float tolerance = 1e-6F)
	{
		EXPECT_NEAR(color.red(), red, tolerance);
		EXPECT_NEAR(color.green(), green, tolerance);
		EXPECT_NEAR(color.blue(), blue, tolerance);
		EXPECT_NEAR(color.alpha(), alpha, tolerance);
	}

	/* The sRGB curves of IEC 61966-2-1, in double precision, as the reference. */
	double
	referenceEncode (double linear)
	{
		// The straight segment near black and the power curve meet at 0.0031308, where both give
		// about 0.04045.
		return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
	}
}

TEST(ColorTest, ConstructionClampsComponentsAndDefaultsAlphaToOpaque)
{
	expectColor(Color< float >{1.5F, -0.2F, 0.5F}, 1.0F, 0.0F, 0.5F, 1.0F);
	expectColor(Color< float >{0.25F, 2.0F, -1.0F, 7.0F}, 0.25F, 1.0F, 0.0F, 1.0F);
	expectColor(Color< float >{0.1F, 0.2F, 0.3F, -0.5F}, 0.1F, 0.2F, 0.3F, 0.0F);
	// NaN has to become 0: had it survived the clamp, EXPECT_NEAR would fail, since no comparison
	// with NaN holds.
	expectColor(Color< float >{std::nanf(""), 0.5F, 0.5F}, 0.0F, 0.5F, 0.5F, 1.0F);
}

TEST(ColorTest, StreamOutputUsesFourDecimalsInFieldsOfSix)
{
	std::ostringstream out;
	// The trailing 1.5 would print as 1.5000 if the operator left its fixed notation or precision
	// on the stream.
	out << Red << '|' << Color< float >{0.5F, 0.25F, 0.125F, 0.0F} << '|' << 1.5;

	/* The caller's number formatting is left as it was. */
	EXPECT_EQ(out.str(), "Color(1.0000, 0.0000, 0.0000, 1.0000)|Color(0.5000, 0.2500, 0.1250, 0.0000)|1.5");
}

TEST(ColorTest, NamedConstants)
{
	expectColor(Black, 0, 0, 0, 1);
	expectColor(White, 1, 1, 1, 1);
	expectColor(Cyan, 0, 1, 1, 1);
	expectColor(Magenta, 1, 0, 1, 1);
	expectColor(TranslucentDarkGrey, 0.25F, 0.25F, 0.25F, 0.5F);
	expectColor(Transparent, 0, 0, 0, 0);
}

TEST(ColorTest, InterpolationsClampAndEase)
{
	expectColor(Color< float >::linearInterpolation(Black, White, 0.25F), 0.25F, 0.25F, 0.25F, 1.0F);
	// Factors outside 0 to 1 stop at the end colours; they do not extrapolate.
	expectColor(Color< float >::linearInterpolation(Black, White, 2.0F), 1, 1, 1, 1);
	expectColor(Color< float >::linearInterpolation(Black, White, -1.0F), 0, 0, 0, 1);

	// The eased factor is (1 - cos(pi * t)) / 2. At t = 0.5 it is 0.5, the same as linear; at 0.25
	// it is (1 - 0.7071068) / 2 = 0.1464466.
	const auto cosineHalf = Color< float >::cosineInterpolation(Black, White, 0.5F);
	const auto linearHalf = Color< float >::linearInterpolation(Black, White, 0.5F);
	expectColor(cosineHalf, linearHalf.red(), linearHalf.green(), linearHalf.blue(), 1.0F);
	expectColor(Color< float >::cosineInterpolation(Black, White, 0.25F), 0.1464466F, 0.1464466F, 0.1464466F, 1.0F, 1e-5F);

	const Color< float > c00{0, 0, 0, 1};
	const Color< float > c10{1, 0, 0, 1};
	const Color< float > c01{0, 1, 0, 0};
	const Color< float > c11{1, 1, 1, 0};
	// The centre is the mean of the four corners: blue is 1 in c11 alone, hence 0.25, and alpha is
	// (1 + 1 + 0 + 0) / 4 = 0.5.
	expectColor(Color< float >::bilinearInterpolation(c00, c10, c01, c11, 0.5F, 0.5F), 0.5F, 0.5F, 0.25F, 0.5F);
	// An asymmetric corner: swapping the two factors would return c01 instead of c10.
	expectColor(Color< float >::bilinearInterpolation(c00, c10, c01, c11, 1.0F, 0.0F), 1, 0, 0, 1);
}

TEST(ColorTest, LuminanceByMode)
{
	const Color< float > red{1, 0, 0};
	const Color< float > mixed{0.2F, 0.6F, 0.4F, 0.0F};

	struct Case
	{
		GrayscaleConversionMode mode;
		// Its meaning depends on the mode: for Decomposition 1 takes the largest component and 0
		// the smallest, for SingleChannel it is the channel index.
		int parameter;
		// Points at one of the two locals above, which have to outlive the table.
		const Color< float > * color;
		float expected;
	};

	// Red alone exposes the red weight of each luma formula. Desaturation is the middle of the
	// extremes, (1 + 0) / 2 = 0.5. The last row casts in a number instead of a named mode and
	// expects 0.
	const Case cases[] = {
		{GrayscaleConversionMode::Average, 0, &mixed, 0.4F},
		{GrayscaleConversionMode::Rec601Luma, 0, &red, 0.2989F},
		{GrayscaleConversionMode::Rec709Luma, 0, &red, 0.2126F},
		{GrayscaleConversionMode::AlternativeLuma, 0, &red, 0.222F},
		{GrayscaleConversionMode::Desaturation, 0, &red, 0.5F},
		{GrayscaleConversionMode::Decomposition, 1, &red, 1.0F},
		{GrayscaleConversionMode::Decomposition, 0, &red, 0.0F},
		{GrayscaleConversionMode::SingleChannel, 0, &mixed, 0.2F},
		{GrayscaleConversionMode::SingleChannel, 1, &mixed, 0.6F},
		{GrayscaleConversionMode::SingleChannel, 2, &red, 0.0F},
		{GrayscaleConversionMode::SingleChannel, 9, &mixed, 0.4F},
		{GrayscaleConversionMode::CustomShades, 0, &mixed, 0.4F},
		{GrayscaleConversionMode::CustomShades, 1, &mixed, 0.0F},
		{static_cast< GrayscaleConversionMode >(8), 0, &red, 0.0F},
	};

	for ( const auto & entry : cases )
	{
		EXPECT_NEAR(entry.color->luminance(entry.mode, entry.parameter), entry.expected, 1e-6F) << static_cast< int >(entry.mode) << " / " << entry.parameter;
	}
}

TEST(ColorTest, BlendModesMixByTopAlphaTimesOpacity)
{
	const Color< float > base{0.2F, 0.4F, 0.6F, 1.0F};
	const Color< float > top{1.0F, 1.0F, 1.0F, 0.5F};

	// The mixing factor is 0.5 * 1.0, so red is 0.2 + 0.5 * (1.0 - 0.2) = 0.6. Alpha is mixed in
	// the same way, from 1.0 towards 0.5.
	expectColor(Color< float >::blend(base, top, DrawPixelMode::Normal, 1.0F), 0.6F, 0.7F, 0.8F, 0.75F);
	expectColor(Color< float >::blend(base, top, DrawPixelMode::Multiply, 1.0F), 0.2F, 0.4F, 0.6F, 0.75F);
	// Replace ignores the factor and returns the top, alpha included.
	expectColor(Color< float >::blend(base, top, DrawPixelMode::Replace, 1.0F), 1, 1, 1, 0.5F);
	expectColor(Color< float >::blend(base, top, DrawPixelMode::Add, 1.0F), 0.6F, 0.7F, 0.8F, 1.0F);
	// An unknown mode returns the base unchanged.
	expectColor(Color< float >::blend(base, top, static_cast< DrawPixelMode >(11), 1.0F), 0.2F, 0.4F, 0.6F, 1.0F);

	const Color< float > opaqueTop{0.5F, 0.0F, 0.25F, 1.0F};
	// The inputs reach the edges of the formulas. Subtract stops at 0 for 0.2 - 0.5, and takes
	// alpha to 1 - 1 = 0. Divide gives 0 where the top is 0, and stops at 1 for 0.6 / 0.25 = 2.4.
	// Overlay doubles the product for the darker 0.2 and 0.4, but uses the inverted form for 0.6.
	struct Case
	{
		DrawPixelMode mode;
		float red, green, blue, alpha;
	};
	/* With an opaque top and opacity 1, the result is the blended colour itself. */
	const Case cases[] = {
		{DrawPixelMode::Subtract, 0.0F, 0.4F, 0.35F, 0.0F},
		{DrawPixelMode::Divide, 0.4F, 0.0F, 1.0F, 1.0F},
		{DrawPixelMode::Screen, 0.6F, 0.4F, 0.7F, 1.0F},
		{DrawPixelMode::Overlay, 0.2F, 0.0F, 1.0F - 2.0F * 0.4F * 0.75F, 1.0F},
		{DrawPixelMode::Difference, 0.3F, 0.4F, 0.35F, 1.0F},
		{DrawPixelMode::Darken, 0.2F, 0.0F, 0.25F, 1.0F},
		{DrawPixelMode::Lighten, 0.5F, 0.4F, 0.6F, 1.0F},
	};

	for ( const auto & entry : cases )
	{
		// Names the mode in the output, as the location inside expectColor is the same for each
		// entry.
		SCOPED_TRACE(static_cast< int >(entry.mode));
		expectColor(Color< float >::blend(base, opaqueTop, entry.mode, 1.0F), entry.red, entry.green, entry.blue, entry.alpha, 1e-5F);
		/* No opacity, no change. */
		expectColor(Color< float >::blend(base, opaqueTop, entry.mode, 0.0F), 0.2F, 0.4F, 0.6F, 1.0F);
	}
}

TEST(ColorTest, DivideKeepsBaseAlpha)
{
	// The alphas differ on purpose: mixing them would give 0.4 rather than 0.3.
	const Color< float > base{0.5F, 0.5F, 0.5F, 0.3F};
	const Color< float > top{1.0F, 0.0F, 0.5F, 0.5F};

	/* C = (0.5, 0, 1), mixed at t = 0.5; alpha stays the base's. */
	expectColor(Color< float >::blend(base, top, DrawPixelMode::Divide, 1.0F), 0.5F, 0.25F, 0.75F, 0.3F);
}

TEST(ColorTest, TransferCurvesMatchTheStandard)
{
	/* Values of IEC 61966-2-1. */
	EXPECT_NEAR(sRGBToLinear(0.04045F), 0.04045F / 12.92F, 1e-9F);
	EXPECT_NEAR(sRGBToLinear(0.5F), 0.2140411F, 1e-6F);
	EXPECT_NEAR(sRGBToLinear(1.0F), 1.0F, 1e-6F);
	EXPECT_NEAR(linearToSRGB(0.0031308F), 0.04044994F, 1e-7F);
	EXPECT_NEAR(linearToSRGB(0.5F), 0.7353570F, 1e-6F);
	EXPECT_NEAR(linearToSRGB(0.18F), 0.4613561F, 1e-6F);
	// Exact equality is right here, because results outside the range are set to the end value and
	// not computed.
	EXPECT_EQ(linearToSRGB(-1.0F), 0.0F);
	EXPECT_EQ(linearToSRGB(std::nanf("")), 0.0F);
	EXPECT_EQ(linearToSRGB(3.0F), 1.0F);
}

TEST(ColorTest, ByteTablesDecodeExactlyAtTheEnds)
{
	EXPECT_EQ(sRGBByteToLinear(0), 0.0F);
	EXPECT_EQ(sRGBByteToLinear(255), 1.0F);
	EXPECT_NEAR(sRGBByteToLinear(188), 0.5028865F, 1e-6F);
	EXPECT_EQ(sRGBByteDecodeTable()[128], sRGBByteToLinear(128));
}

TEST(ColorTest, ByteEncodingRoundTripsAndRoundsInTheEncodedDomain)
{
	EXPECT_EQ(linearToSRGBByte(0.0F), 0);
	EXPECT_EQ(linearToSRGBByte(-1.0F), 0);
	EXPECT_EQ(linearToSRGBByte(std::nanf("")), 0);
	EXPECT_EQ(linearToSRGBByte(1.0F), 255);
	EXPECT_EQ(linearToSRGBByte(2.0F), 255);
	// 0.7353570 * 255 = 187.516, which rounds up to 188.
	EXPECT_EQ(linearToSRGBByte(0.5F), 188);

	// The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
	for ( int byte = 0; byte < 256; ++byte )
	{
		EXPECT_EQ(linearToSRGBByte(sRGBByteToLinear(static_cast< uint8_t >(byte))), byte);
	}

	/* A dense sweep against the double-precision curve, away from the rounding boundaries. */
	for ( int step = 0; step <= 200000; ++step )
	{
		// Cubing crowds the samples near black, where the encoded curve is steepest.
		const double linear = std::pow(static_cast< double >(step) / 200000.0, 3.0);
		const double encoded = referenceEncode(linear) * 255.0;

		// So close to a half step, the narrowing to float may tip the result to either neighbour,
		// and both would be fair.
		if ( std::abs(encoded - std::floor(encoded) - 0.5) < 1e-3 )
		{
			continue;
		}

		// ASSERT stops at the first mismatch instead of printing up to 200001 of them.
		ASSERT_EQ(linearToSRGBByte(static_cast< float >(linear)), static_cast< int >(std::floor(encoded + 0.5))) << linear;
	}
}
