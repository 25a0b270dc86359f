/*
 * Pins the cellular noise to fixed hashes and seeded values, then checks properties that hold for
 * other seeds: results within [0, 1], a pattern that repeats along each axis, and usable results
 * for coordinates far outside the integer range. Each test builds its own noise from a seed and a
 * period.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "Base/Algorithms/WorleyNoise.hpp"

using Ovl::Base::Algorithms::WorleyNoise;

TEST(WorleyNoiseTest, HashIsLowbias32)
{
	EXPECT_EQ(WorleyNoise< float >::hash(0), 0U);
	EXPECT_EQ(WorleyNoise< float >::hash(1), 0x688990c0U);
	EXPECT_EQ(WorleyNoise< float >::hash(2), 0xd1132181U);
	EXPECT_EQ(WorleyNoise< float >::hash(0xdeadbeefU), 0xe628c683U);
}

TEST(WorleyNoiseTest, SeededValuesAreFixed)
{
	/* Seed 1234, period 64; reference values computed independently in single precision. */
	struct Sample
	{
		float x;
		float y;
		float z;
		float expected;
	};

	const Sample samples[] = {
		{0.3F, 0.6F, 0.9F, 0.37790635228157043F},
		{1.25F, -3.75F, 10.125F, 0.6087636351585388F},
		{100.3F, 7.7F, -42.9F, 0.4514274597167969F},
		{-0.1F, 0.2F, 0.3F, 0.49019938707351685F},
	};

	const WorleyNoise< float > noise{1234, 64};

	for ( const auto & sample : samples )
	{
		EXPECT_EQ(noise.generate(sample.x, sample.y, sample.z), sample.expected) << sample.x << ", " << sample.y << ", " << sample.z;
	}
}

TEST(WorleyNoiseTest, ValuesStayWithinZeroAndOne)
{
	const WorleyNoise< float > noise{77, 8};
	// Starts at the upper bound so that the final check fails if the noise returns 1 everywhere or
	// never drops below 0.5.
	float lowest = 1.0F;

	for ( int index = 0; index < 2000; ++index )
	{
		const float value = noise.generate(static_cast< float >(index) * 0.173F, static_cast< float >(index % 37) * -0.31F, static_cast< float >(index % 11) * 0.7F);
		ASSERT_GE(value, 0.0F);
		ASSERT_LE(value, 1.0F);
		lowest = std::min(lowest, value);
	}

	EXPECT_LT(lowest, 0.5F);
}

TEST(WorleyNoiseTest, PatternRepeatsEveryPeriodIncludingNegativeCells)
{
	constexpr int32_t Period = 16;
	const WorleyNoise< float > noise{99, Period};

	// Runs from -20 to 19, so it crosses zero and goes past one period of 16 on the negative side.
	// Whole numbers this small add exactly in float, hence the exact comparisons.
	for ( int x = -20; x <= 20; x += 3 )
	{
		for ( int y = -2; y <= 2; ++y )
		{
			const auto fx = static_cast< float >(x);
			const auto fy = static_cast< float >(y);
			const float value = noise.generate(fx, fy, 5.0F);

			EXPECT_EQ(noise.generate(fx + Period, fy, 5.0F), value) << x << ", " << y;
			EXPECT_EQ(noise.generate(fx, fy - Period, 5.0F), value) << x << ", " << y;
			EXPECT_EQ(noise.generate(fx, fy, 5.0F + 3 * Period), value) << x << ", " << y;
		}
	}

	/* Fractions exact in float repeat exactly too. */
	EXPECT_EQ(noise.generate(-0.25F, 0.5F, 0.75F), noise.generate(15.75F, 0.5F, 0.75F));
}

TEST(WorleyNoiseTest, HugeCoordinatesStayDefined)
{
	const WorleyNoise< float > noise{5, 64};

	// These magnitudes do not fit in int32_t, and converting such a float straight to that type is
	// undefined in C++. NaN would fail both range checks.
	for ( const float coordinate : {3e9F, -3e9F, 1e20F, -3.4e38F} )
	{
		const float value = noise.generate(coordinate, -coordinate, 0.5F);
		EXPECT_GE(value, 0.0F);
		EXPECT_LE(value, 1.0F);
	}
}
