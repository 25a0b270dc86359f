/*
 * Checks a seeded three-dimensional Perlin noise whose results lie between 0 and 1. Some cases
 * inspect the permutation table, which follows from the seed, and others the values computed from
 * it: fixed references, exact halves at integer points, a period of 256 along each axis, and
 * finite results for huge coordinates. Values are compared exactly, so both the shuffle and the
 * order of float operations matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "Base/Algorithms/PerlinNoise.hpp"

using Ovl::Base::Algorithms::PerlinNoise;

namespace
{
	// One reference point: the seed of the table, the coordinates and the exact result.
	struct Sample
	{
		uint32_t seed;
		float x;
		float y;
		float z;
		float expected;
	};
}

TEST(PerlinNoiseTest, SeededValuesAreFixed)
{
	/* Reference values of the algorithm in single precision, computed independently. */
	const Sample samples[] = {
		{5489, 0.3F, 0.6F, 0.9F, 0.44165125489234924F},
		{5489, 1.25F, -3.75F, 10.125F, 0.5724372863769531F},
		{5489, 100.3F, 7.7F, -42.9F, 0.34286320209503174F},
		{5489, -0.1F, 0.2F, 0.3F, 0.6735354065895081F},
		{5489, -1000.7F, 3.1F, 255.9F, 0.7209481000900269F},
		{42, 0.3F, 0.6F, 0.9F, 0.48930203914642334F},
		{42, 1.25F, -3.75F, 10.125F, 0.7068767547607422F},
		{42, 100.3F, 7.7F, -42.9F, 0.8162813186645508F},
		{42, -0.1F, 0.2F, 0.3F, 0.25471946597099304F},
		{42, -1000.7F, 3.1F, 255.9F, 0.46647024154663086F},
	};

	for ( const auto & sample : samples )
	{
		const PerlinNoise< float > noise{sample.seed};
		EXPECT_EQ(noise.generate(sample.x, sample.y, sample.z), sample.expected) << sample.seed << " (" << sample.x << ", " << sample.y << ", " << sample.z << ")";
	}
}

TEST(PerlinNoiseTest, PermutationTableIsTheShuffledLatticeTwice)
{
	const PerlinNoise< float > noise{5489};
	const auto & table = noise.permutation();

	/* The portable shuffle of 0..255 with MT19937 seeded by 5489 begins so. */
	const std::array< uint32_t, 8 > head{32, 129, 4, 155, 90, 127, 220, 126};
	EXPECT_TRUE(std::equal(head.begin(), head.end(), table.begin()));

	// 256 entries, all below 256 and none repeated, can only be each value once.
	std::array< bool, 256 > seen{};
	for ( size_t index = 0; index < 256; ++index )
	{
		ASSERT_LT(table[index], 256U);
		EXPECT_FALSE(seen[table[index]]);
		seen[table[index]] = true;
		// The second half mirrors the first: entry 300 equals entry 44.
		EXPECT_EQ(table[index + 256], table[index]);
	}
}

TEST(PerlinNoiseTest, IntegerCoordinatesGiveExactlyHalf)
{
	const PerlinNoise< float > noise{77};

	const std::array< std::array< float, 3 >, 5 > points{{{0, 0, 0}, {1, 2, 3}, {-5, 17, -255}, {256, -256, 1024}, {-1e6F, 3e6F, 7}}};

	for ( const auto & point : points )
	{
		// At a lattice point the offsets to that point are zero, so the gradients contribute
		// nothing. The raw noise of 0 lands in the middle of the 0 to 1 range.
		EXPECT_EQ(noise.generate(point[0], point[1], point[2]), 0.5F);
	}
}

TEST(PerlinNoiseTest, LatticeRepeatsEvery256Units)
{
	const PerlinNoise< float > noise{9};

	/* Fractions exact in float, so the shifted point has the same fractional part. */
	for ( const float fraction : {0.125F, 0.5F, 0.8125F} )
	{
		const float value = noise.generate(3 + fraction, 10 + fraction, -7 + fraction);
		// Each line moves one axis by 256: 3 to 259, then 10 to -246, then -7 to 249.
		EXPECT_EQ(noise.generate(259 + fraction, 10 + fraction, -7 + fraction), value);
		EXPECT_EQ(noise.generate(3 + fraction, -246 + fraction, -7 + fraction), value);
		EXPECT_EQ(noise.generate(3 + fraction, 10 + fraction, 249 + fraction), value);
	}
}

TEST(PerlinNoiseTest, SameSeedSameValuesOtherSeedOtherValues)
{
	const PerlinNoise< float > first{1000};
	const PerlinNoise< float > twin{1000};
	const PerlinNoise< float > other{1001};

	int differences = 0;

	for ( int index = 0; index < 100; ++index )
	{
		const float x = static_cast< float >(index) * 0.37F;
		const float y = static_cast< float >(index) * -0.11F;
		const float z = static_cast< float >(index) * 0.05F;
		const float value = first.generate(x, y, z);

		ASSERT_EQ(twin.generate(x, y, z), value);
		ASSERT_GE(value, 0.0F);
		ASSERT_LE(value, 1.0F);
		// Index 0 is the origin, where both seeds give 0.5, so the count cannot reach 100. The
		// check below asks for a clear majority instead.
		differences += other.generate(x, y, z) != value ? 1 : 0;
	}

	EXPECT_GT(differences, 50);
}

TEST(PerlinNoiseTest, HugeCoordinatesStayDefined)
{
	const PerlinNoise< float > noise{3};

	// All of these lie outside the 32-bit signed range, and the last is close to the largest
	// float. Converting such a float directly to a 32-bit int is undefined in C++.
	for ( const float coordinate : {3e9F, -3e9F, 1e20F, -1e30F, 3.4e38F} )
	{
		const float value = noise.generate(coordinate, 0.5F, -coordinate);
		EXPECT_TRUE(std::isfinite(value));
		EXPECT_GE(value, 0.0F);
		EXPECT_LE(value, 1.0F);
	}
}

TEST(PerlinNoiseTest, DefaultTableIsTheReferencePermutationTwice)
{
	const PerlinNoise< float > noise;
	const auto & table = noise.permutation();

	EXPECT_EQ(table[0], 151U);
	EXPECT_EQ(table[1], 160U);
	EXPECT_EQ(table[2], 137U);
	EXPECT_EQ(table[3], 91U);
	EXPECT_EQ(table[255], 180U);

	std::array< bool, 256 > seen{};

	for ( size_t index = 0; index < 256; ++index )
	{
		ASSERT_LT(table[index], 256U);
		EXPECT_FALSE(seen[table[index]]) << "value " << table[index] << " repeated";
		seen[table[index]] = true;
		EXPECT_EQ(table[index + 256], table[index]);
	}

	// Seed 0 is a seed like another and must not select the default table.
	EXPECT_NE(table, PerlinNoise< float >{0}.permutation());
}
