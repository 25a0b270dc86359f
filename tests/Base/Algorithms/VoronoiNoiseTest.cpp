/*
 * Checks the pair of distances that evaluate returns, nearest first, against fixed reference
 * values and against geometry. The helper rebuilds a cell's feature point from the noise's own
 * permutation table, and evaluating the noise at that point must give a nearest distance of
 * exactly zero. The last test uses the same helper to steer a look-up to the far end of the
 * 514-entry table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Base/Algorithms/VoronoiNoise.hpp"

using Ovl::Base::Algorithms::VoronoiNoise;

namespace
{
	/* The feature point of a cell, computed with every look-up reduced to the 256-entry period. */
	std::array< float, 3 >
	featurePoint (const VoronoiNoise< float > & noise, int i, int j, int k)
	{
		const auto p = [&noise] (uint32_t index) { return noise.permutation()[index % 256]; };
		// Casting to unsigned and masking wraps negative cells into 0 to 255, so cell -3 becomes
		// 253. The unwrapped i, j and k are still added below, which puts the point back in its
		// own cell.
		const auto I = static_cast< uint32_t >(i) & 255U;
		const auto J = static_cast< uint32_t >(j) & 255U;
		const auto K = static_cast< uint32_t >(k) & 255U;

		// Dividing by 256 and adding a small cell index is exact in float, which is why the tests
		// can ask for a distance of exactly zero.
		return {
			static_cast< float >(p(K + p(J + p(I)))) / 256.0F + static_cast< float >(i),
			static_cast< float >(p(K + 1 + p(J + 1 + p(I + 1)))) / 256.0F + static_cast< float >(j),
			static_cast< float >(p(K + 2 + p(J + 2 + p(I + 2)))) / 256.0F + static_cast< float >(k),
		};
	}
}

TEST(VoronoiNoiseTest, SeededDistancesAreFixed)
{
	struct Sample
	{
		float x;
		float y;
		float z;
		float nearest;
		float second;
	};

	/* Seed 5489; reference values computed independently in single precision. */
	const Sample samples[] = {
		{0.3F, 0.6F, 0.9F, 0.6069357395172119F, 0.8082800507545471F},
		{1.25F, -3.75F, 10.125F, 0.33561939001083374F, 0.6990987062454224F},
		{100.3F, 7.7F, -42.9F, 0.35236474871635437F, 0.8429467678070068F},
		{-0.1F, 0.2F, 0.3F, 0.7192957997322083F, 0.75855553150177F},
	};

	const VoronoiNoise< float > noise{5489};

	for ( const auto & sample : samples )
	{
		const auto [nearest, second] = noise.evaluate(sample.x, sample.y, sample.z);
		EXPECT_EQ(nearest, sample.nearest) << sample.x << ", " << sample.y << ", " << sample.z;
		EXPECT_EQ(second, sample.second) << sample.x << ", " << sample.y << ", " << sample.z;
	}
}

TEST(VoronoiNoiseTest, SecondDistanceIsNeverSmaller)
{
	const VoronoiNoise< float > noise{31};

	for ( int index = 0; index < 1000; ++index )
	{
		const auto [nearest, second] = noise.evaluate(static_cast< float >(index) * 0.37F, static_cast< float >(index) * -0.19F, static_cast< float >(index % 13) * 0.5F);
		ASSERT_GE(nearest, 0.0F);
		ASSERT_GE(second, nearest);
	}
}

TEST(VoronoiNoiseTest, FeaturePointIsAtDistanceZero)
{
	const VoronoiNoise< float > noise{2024};

	for ( const auto & cell : {std::array< int, 3 >{0, 0, 0}, std::array< int, 3 >{5, -3, 12}, std::array< int, 3 >{-40, 7, 255}} )
	{
		const auto point = featurePoint(noise, cell[0], cell[1], cell[2]);
		EXPECT_EQ(noise.evaluate(point[0], point[1], point[2]).first, 0.0F);
	}
}

TEST(VoronoiNoiseTest, LookUpsPastTheLatticePeriodReadThePeriodicEntries)
{
	for ( const uint32_t seed : {1U, 5489U, 77777U} )
	{
		const VoronoiNoise< float > noise{seed};
		const auto & table = noise.permutation();

		ASSERT_EQ(table.size(), 514U);
		EXPECT_EQ(table[512], table[0]);
		EXPECT_EQ(table[513], table[1]);

		/* Choose I so that p[I + 2] = 255: with J = 255 the third look-up reaches entry 512. */
		const auto where = static_cast< int >(std::find(table.begin(), table.begin() + 256, 255U) - table.begin());
		// The mask handles a 255 found at position 0 or 1: position 1 gives i = 255, and i + 2
		// then reads entry 257. The index reached later is J + 2 + p[I + 2] = 255 + 2 + 255 = 512.
		const int i = (where - 2) & 255;
		ASSERT_EQ(table[static_cast< size_t >(i + 2)], 255U);

		const auto point = featurePoint(noise, i, 255, 3);
		EXPECT_EQ(noise.evaluate(point[0], point[1], point[2]).first, 0.0F) << "seed " << seed;
	}
}
