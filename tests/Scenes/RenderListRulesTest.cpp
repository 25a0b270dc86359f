#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "Scenes/RenderListRules.hpp"

/* The sort keys and level choices of the scene's render lists, as plain values: what order a multimap iterated in
 * ascending key order draws items in, and which level of detail an item gets. */

namespace Ovl::Scenes::RenderListRules
{
	namespace
	{
		constexpr uint64_t Top{std::numeric_limits< uint64_t >::max()};

		/** @brief The distances of items inserted under a key, in the order a list keyed that way draws them. */
		template< typename key_t >
		std::vector< float >
		drawOrder (const std::vector< float > & distances, key_t key)
		{
			std::multimap< uint64_t, float > list;

			for ( const float distance : distances )
			{
				list.emplace(key(distance), distance);
			}

			std::vector< float > order;

			for ( const auto & entry : list )
			{
				order.push_back(entry.second);
			}

			return order;
		}
	}

	TEST(RenderListRules, DistanceKeysAreMillimetresTruncatedAndSafeOutsideTheRange)
	{
		struct Case
		{
			float distance;
			uint64_t frontToBack;
		};

		const Case cases[]{
			{0.0F, 0},
			{0.0004F, 0},
			{1.0F, 1000},
			{2.5009F, 2500},
			{65.5356F, 65535},
			{-3.0F, 0},
			{std::numeric_limits< float >::quiet_NaN(), 0},
			{std::numeric_limits< float >::infinity(), Top},
			{3.0e16F, Top}
		};

		for ( const auto & test : cases )
		{
			EXPECT_EQ(frontToBackKey(test.distance), test.frontToBack) << test.distance;
			EXPECT_EQ(backToFrontKey(test.distance), Top - test.frontToBack) << test.distance;
		}
	}

	TEST(RenderListRules, TranslucentItemsDrawFarthestFirstAndOneAtDistanceZeroLast)
	{
		EXPECT_EQ(drawOrder({3.0F, 0.0F, 40.0F, 0.5F, 12.0F}, backToFrontKey), (std::vector< float >{40.0F, 12.0F, 3.0F, 0.5F, 0.0F}));
		EXPECT_EQ(drawOrder({3.0F, 0.0F, 40.0F, 0.5F, 12.0F}, frontToBackKey), (std::vector< float >{0.0F, 0.5F, 3.0F, 12.0F, 40.0F}));
	}

	TEST(RenderListRules, StateKeysGroupByStateThenMaterialThenGeometryAndDrawEachGroupNearerFirst)
	{
		StateKeyInputs base;
		base.stateWord = StateLighting;
		base.hasMaterial = true;
		base.layoutHash = 0xABCD'0000'1234ULL;
		base.materialIdentity = 0x7F00'0000'5678ULL;
		base.geometryIdentity = 0x7F00'0000'9ABCULL;
		base.distance = 2.5F;

		/* The fields where the bits say: state ^ low hash bits, low material bits, low geometry bits, millimetres. */
		EXPECT_EQ(stateKey(base), ((uint64_t{StateLighting} ^ 0x1234ULL) << 48) | (0x5678ULL << 32) | (0x9ABCULL << 16) | 2500ULL);

		/* Without material: no hash mixed in and a zero material field. */
		auto bare = base;
		bare.hasMaterial = false;
		EXPECT_EQ(stateKey(bare), (uint64_t{StateLighting} << 48) | (0x9ABCULL << 16) | 2500ULL);

		/* The distance field saturates above 65.535 m, so far items of a group keep their group. */
		auto far = base;
		far.distance = 500.0F;
		EXPECT_EQ(stateKey(far) & 0xFFFF, 0xFFFFULL);
		EXPECT_EQ(stateKey(far) >> 16, stateKey(base) >> 16);

		auto atZero = base;
		atZero.distance = 0.0F;
		EXPECT_EQ(stateKey(atZero) & 0xFFFF, 0ULL);

		/* Items of two materials and one geometry, inserted in mixed order: one group per material, nearer first. */
		auto other = base;
		other.materialIdentity = 0x7F00'0000'0001ULL;
		std::multimap< uint64_t, int > list;
		const std::pair< float, const StateKeyInputs * > items[]{{9.0F, &base}, {1.0F, &other}, {3.0F, &base}, {0.5F, &base}, {4.0F, &other}};

		for ( int index = 0; index < 5; ++index )
		{
			auto inputs = *items[index].second;
			inputs.distance = items[index].first;
			list.emplace(stateKey(inputs), index);
		}

		std::vector< int > order;

		for ( const auto & entry : list )
		{
			order.push_back(entry.second);
		}

		EXPECT_EQ(order, (std::vector< int >{1, 4, 3, 2, 0}));

		EXPECT_EQ(stateKeyWithoutRenderable(2.5F), 2500ULL);
		EXPECT_EQ(stateKeyWithoutRenderable(70.0F), 0xFFFFULL);
	}

	TEST(RenderListRules, LevelOfDetailFollowsTheRadiusOverDistanceBoundsOfTheThreshold)
	{
		struct Case
		{
			float distance;
			float radius;
			float viewDistance;
			float threshold;
			uint32_t level;
		};

		/* With the default threshold 0.75 the bounds on radius ÷ distance are 0.5625, 0.375 and 0.1875. */
		const Case cases[]{
			{10.0F, 5.626F, 1000.0F, 0.75F, 0},
			{10.0F, 5.624F, 1000.0F, 0.75F, 1},
			{10.0F, 3.751F, 1000.0F, 0.75F, 1},
			{10.0F, 3.749F, 1000.0F, 0.75F, 2},
			{10.0F, 1.876F, 1000.0F, 0.75F, 2},
			{10.0F, 1.874F, 1000.0F, 0.75F, 3},
			{100.0F, 0.01F, 1000.0F, 0.75F, 3},
			/* A huge item near the eye. */
			{0.1F, 50.0F, 1000.0F, 0.75F, 0},
			/* Degenerate inputs give the full level. */
			{0.0F, 1.0F, 1000.0F, 0.75F, 0},
			{10.0F, 0.0F, 1000.0F, 0.75F, 0},
			{10.0F, -1.0F, 1000.0F, 0.75F, 0},
			{10.0F, 1.0F, 0.0F, 0.75F, 0},
			{10.0F, 1.0F, 1000.0F, 0.0F, 0},
			/* Another threshold moves the bounds: at 0.5 the bound of level 3 is 0.125. */
			{10.0F, 1.26F, 1000.0F, 0.5F, 2},
			{10.0F, 1.24F, 1000.0F, 0.5F, 3}
		};

		for ( const auto & test : cases )
		{
			EXPECT_EQ(levelOfDetail(test.distance, test.radius, test.viewDistance, test.threshold), test.level) << "distance " << test.distance << ", radius " << test.radius << ", view distance " << test.viewDistance << ", threshold " << test.threshold;
		}
	}

	TEST(RenderListRules, LevelOfDetailIsThatOfTheTwoDivisionsForEveryInputNearABoundOrFarFromIt)
	{
		/* The level as defined: r = radius ÷ distance ÷ threshold, the truncated (1 − r) × 4 capped at 3, 0 for
		 * undefined or non-positive inputs. */
		const auto byDivisions = [] (float distance, float radius, float viewDistance, float threshold) -> uint32_t {
			if ( !(radius > 0.0F) || !(distance > 0.0F) || !(viewDistance > 0.0F) )
			{
				return 0;
			}

			const float level = (1.0F - radius / distance / threshold) * 4.0F;

			return level > 0.0F ? std::min(static_cast< uint32_t >(std::min(level, 4.0F)), 3U) : 0U;
		};

		const auto check = [&byDivisions] (float distance, float radius, float threshold) {
			ASSERT_EQ(levelOfDetail(distance, radius, 1000.0F, threshold), byDivisions(distance, radius, 1000.0F, threshold)) << "distance " << distance << ", radius " << radius << ", threshold " << threshold;
		};

		/* Across each bound of r: the last few representable radii on either side, then a sweep well past the
		 * shortcut's margin on both sides. */
		for ( const float distance : {0.37F, 10.0F, 1234.5F, 3.0e5F} )
		{
			for ( const float threshold : {0.75F, 0.5F, 0.01F, 3.0F} )
			{
				for ( const float bound : {0.25F, 0.5F, 0.75F, 1.0F} )
				{
					const float atBound = bound * distance * threshold;
					float below = atBound;
					float above = atBound;

					for ( int step = 0; step < 64; ++step )
					{
						check(distance, below, threshold);
						check(distance, above, threshold);
						below = std::nextafter(below, 0.0F);
						above = std::nextafter(above, std::numeric_limits< float >::infinity());
					}

					for ( int step = -1000; step <= 1000; ++step )
					{
						check(distance, atBound * (1.0F + static_cast< float >(step) * 5.0e-6F), threshold);
					}
				}
			}
		}

		/* Products out of the normal range, infinities and NaN. */
		constexpr float Infinity{std::numeric_limits< float >::infinity()};
		constexpr float NaN{std::numeric_limits< float >::quiet_NaN()};
		constexpr float Largest{std::numeric_limits< float >::max()};
		constexpr float Tiny{std::numeric_limits< float >::denorm_min()};

		for ( const float distance : {Tiny, 1.0e-30F, 0.5F, 10.0F, 1.0e30F, Largest, Infinity, NaN} )
		{
			for ( const float radius : {Tiny, 1.0e-30F, 0.866F, 12.0F, 1.0e30F, Largest / 2.0F, Largest, Infinity, NaN} )
			{
				for ( const float threshold : {-0.75F, Tiny, 1.0e-39F, 1.0e-30F, 0.75F, 1.0e30F, Largest, Infinity, NaN} )
				{
					check(distance, radius, threshold);
				}
			}
		}
	}

	TEST(RenderListRules, AShadowBiasRaisesTheLevelUpToTheLastOneAndNeverBelowTheChosenOne)
	{
		struct Case
		{
			uint32_t level;
			uint32_t bias;
			uint32_t levelCount;
			uint32_t expected;
		};

		const Case cases[]{
			{0, 2, 4, 2},
			{3, 2, 4, 3},
			{1, 2, 4, 3},
			{2, 0, 1, 2},
			{0, 5, 1, 0},
			{0, 5, 0, 0},
			/* A chosen level above the renderable's last one is kept as it is. */
			{3, 1, 2, 3},
			{1, std::numeric_limits< uint32_t >::max(), 8, 7}
		};

		for ( const auto & test : cases )
		{
			EXPECT_EQ(biasedShadowLevel(test.level, test.bias, test.levelCount), test.expected) << "level " << test.level << ", bias " << test.bias << ", count " << test.levelCount;
		}
	}

	TEST(RenderListRules, StatisticsRowsStopAtSeven)
	{
		EXPECT_EQ(statisticsRow(0), 0U);
		EXPECT_EQ(statisticsRow(6), 6U);
		EXPECT_EQ(statisticsRow(7), 7U);
		EXPECT_EQ(statisticsRow(9), 7U);
	}
}
