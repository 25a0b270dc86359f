/*
 * Pins the height maps of the diamond-square generator, which must be the same for a given seed
 * and parameters. One case replays the algorithm by hand with the same random engine, and others
 * compare against fixed numbers or a second generator. The rest check which sizes are refused and
 * with what message, how a map is normalized, and how out-of-range parameters behave. Most
 * comparisons of heights are exact, so a change in the order of draws or of float operations makes
 * them fail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "Base/Algorithms/DiamondSquare.hpp"
#include "Base/PortableRandom.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/NumericLocale.hpp"

using Ovl::Base::Algorithms::DiamondSquare;

TEST(DiamondSquareTest, SizeThreeRunsOneLevelByHand)
{
	DiamondSquare< float > generator{5489};
	ASSERT_TRUE(generator.generate(3, 0.5F, 1.0F, false));
	ASSERT_EQ(generator.size(), 3U);

	/* Corners from [-3, 3), then one centre and four edge midpoints with amplitude floor(3 / 2) * 0.5. */
	std::mt19937 engine{5489};
	// The engine is captured by reference, so each call consumes from one sequence. The calls
	// below must therefore follow the generator's own order.
	const auto draw = [&engine] (float amplitude) { return Ovl::Base::PortableRandom::uniformReal(engine, -amplitude, amplitude); };

	std::vector< float > expected(9);
	// The map is stored row by row, so indices 0, 2, 6 and 8 are the corners of the 3 by 3 grid.
	expected[0] = draw(3);
	expected[2] = draw(3);
	expected[6] = draw(3);
	expected[8] = draw(3);
	/* Both diagonals of the centre have no far neighbours: plain means. */
	expected[4] = ((expected[0] + expected[8]) * 0.5F + (expected[2] + expected[6]) * 0.5F) * 0.5F + draw(0.5F);
	/* Square step: column 0 from row 1, column 1 from row 0 (rows 0 and 2), column 2 from row 1. */
	expected[3] = (expected[0] + expected[6]) * 0.5F + draw(0.5F);
	// Index 1 is drawn after index 3 because the step goes column by column. Filling the edges in
	// index order would hand each midpoint another displacement.
	expected[1] = (expected[0] + expected[2]) * 0.5F + draw(0.5F);
	expected[7] = (expected[6] + expected[8]) * 0.5F + draw(0.5F);
	expected[5] = (expected[2] + expected[8]) * 0.5F + draw(0.5F);

	EXPECT_EQ(generator.heightMap(), expected);

	/* Reference values computed independently. */
	const std::vector< float > pinned{1.8883419036865234F, 0.26397764682769775F, -2.187138319015503F, 2.6304144859313965F, 0.6634884476661682F,
		0.043815672397613525F, 2.434751510620117F, 1.9434354305267334F, 2.0100512504577637F};
	EXPECT_EQ(generator.heightMap(), pinned);
}

TEST(DiamondSquareTest, SeededMapIsFixed)
{
	DiamondSquare< float > generator{7};
	ASSERT_TRUE(generator.generate(17, 0.8F, 1.0F, false));

	const auto & map = generator.heightMap();
	ASSERT_EQ(map.size(), 17U * 17U);
	EXPECT_EQ(map[0], -14.405519485473633F);
	EXPECT_EQ(map[1], -14.130292892456055F);
	EXPECT_EQ(map[2], -13.942279815673828F);
	EXPECT_EQ(map[3], -12.785966873168945F);
	EXPECT_EQ(map[4], -11.492509841918945F);

	// Summed in double so that the total reflects all 289 heights without adding float rounding of
	// its own.
	double sum = 0;
	for ( const float value : map )
	{
		sum += value;
	}
	EXPECT_DOUBLE_EQ(sum, -1092.303893595934);

	DiamondSquare< float > twin{7};
	ASSERT_TRUE(twin.generate(17, 0.8F, 1.0F, false));
	EXPECT_EQ(twin.heightMap(), map);
}

TEST(DiamondSquareTest, EveryPointIsWritten)
{
	// One generator serves all the sizes, so each call must also replace the map of the previous
	// size.
	DiamondSquare< float > generator{11};

	for ( const uint64_t size : {3U, 5U, 9U, 33U, 65U} )
	{
		ASSERT_TRUE(generator.generate(size, 1.0F, 0.5F, false));
		ASSERT_EQ(generator.heightMap().size(), size * size);

		/* Each point receives its own random displacement: none keeps the 0 of the fresh map. */
		for ( uint64_t y = 0; y < size; ++y )
		{
			for ( uint64_t x = 0; x < size; ++x )
			{
				ASSERT_NE(generator.value(x, y), 0.0F) << size << ": " << x << ", " << y;
				ASSERT_TRUE(std::isfinite(generator.value(x, y)));
			}
		}
	}
}

TEST(DiamondSquareTest, BadSizesAreRefusedWithOneMessage)
{
	struct Case
	{
		uint64_t size;
		const char * message;
	};

	// 6 and 16 fail because 5 and 15 are not powers of two. The last size minus one is exactly
	// 2^32, so it passes that rule and only the upper bound can refuse it.
	const Case cases[] = {
		{0, "The size must be at least 3! (size:0, roughness:0.5)"},
		{2, "The size must be at least 3! (size:2, roughness:0.5)"},
		{6, "The size minus one must be a power of two! (size:6, roughness:0.5)"},
		{16, "The size minus one must be a power of two! (size:16, roughness:0.5)"},
		{(uint64_t{1} << 32) + 1, "The size is too large! (size:4294967297, roughness:0.5)"},
	};

	DiamondSquare< float > generator{1};
	ASSERT_TRUE(generator.generate(5, 1.0F, 1.0F, false));
	// A copy, not a reference, so it still holds the valid 5 by 5 map if a refused call alters the
	// generator.
	const auto before = generator.heightMap();

	for ( const auto & entry : cases )
	{
		// A new capture for each case keeps the expected count at one message.
		const Ovl::Tests::CapturedLog log;

		EXPECT_FALSE(generator.generate(entry.size, 0.5F, 1.0F, false));

		const auto messages = log.entries();
		ASSERT_EQ(messages.size(), 1U) << entry.size;
		EXPECT_EQ(messages[0].severity, Ovl::Base::Severity::Error);
		EXPECT_EQ(messages[0].tag, "Algorithms::DiamondSquare");
		EXPECT_EQ(messages[0].message, entry.message);
		EXPECT_EQ(generator.size(), 5U);
		EXPECT_EQ(generator.heightMap(), before);
	}
}

TEST(DiamondSquareTest, MessageNumbersIgnoreTheProcessLocale)
{
	// Must stay alive while the message is formatted. The text has to keep the point in 0.25 and
	// show 1026 without grouping.
	const Ovl::Tests::ScopedCommaDecimalLocale locale;
	const Ovl::Tests::CapturedLog log;

	DiamondSquare< float > generator{1};
	EXPECT_FALSE(generator.generate(1025 + 1, 0.25F, 1.0F, false));

	const auto messages = log.entries();
	ASSERT_EQ(messages.size(), 1U);
	EXPECT_EQ(messages[0].message, "The size minus one must be a power of two! (size:1026, roughness:0.25)");
}

TEST(DiamondSquareTest, NormalizedMapSpansMinusOneToOne)
{
	DiamondSquare< float > generator{7};
	ASSERT_TRUE(generator.generate(17, 0.8F, 1.0F, true));

	const auto [minimum, maximum] = std::minmax_element(generator.heightMap().begin(), generator.heightMap().end());
	EXPECT_EQ(*minimum, -1.0F);
	EXPECT_EQ(*maximum, 1.0F);
	// Same seed and parameters as the raw map in SeededMapIsFixed, where this point is about
	// -14.13.
	EXPECT_EQ(generator.heightMap()[1], -0.9769904017448425F);
}

TEST(DiamondSquareTest, FlatMapNormalizesToZeros)
{
	/* Equal corners and no displacement: every point equals the corners up to rounding. */
	DiamondSquare< float > generator{3, true};
	ASSERT_TRUE(generator.equalCorners());
	// Zero roughness removes the displacement, leaving at most rounding differences between
	// points. Normalizing must give zeros here, not stretch those differences over the whole
	// range.
	ASSERT_TRUE(generator.generate(33, 0.0F, 1.0F, true));

	for ( const float value : generator.heightMap() )
	{
		ASSERT_EQ(value, 0.0F);
	}
}

TEST(DiamondSquareTest, EqualCornersShareOneValue)
{
	DiamondSquare< float > generator{8};
	generator.setEqualCorners(true);
	ASSERT_TRUE(generator.generate(9, 0.5F, 1.0F, false));

	// In a map of size 9 the last row and column have index 8.
	EXPECT_EQ(generator.value(8, 0), generator.value(0, 0));
	EXPECT_EQ(generator.value(0, 8), generator.value(0, 0));
	EXPECT_EQ(generator.value(8, 8), generator.value(0, 0));
}

TEST(DiamondSquareTest, OutOfRangeParametersActAsTheirLimits)
{
	// Pairs the parameters given with the in-range ones that must produce the same map.
	struct Case
	{
		float roughness;
		float decay;
		float equivalentRoughness;
		float equivalentDecay;
	};

	/* Roughness is clamped to [0, 1]; a negative decay keeps the amplitude (as decay 0 does). */
	const Case cases[] = {
		{2.5F, 1.0F, 1.0F, 1.0F},
		{-1.0F, 1.0F, 0.0F, 1.0F},
		{std::nanf(""), 1.0F, 0.0F, 1.0F},
		{0.7F, -3.0F, 0.7F, 0.0F},
	};

	// A NaN roughness must act as 0, which a plain clamp would not ensure, since every ordered
	// comparison with NaN is false.
	for ( const auto & entry : cases )
	{
		// Both generators share a seed, so they draw the same numbers and only the parameters
		// could make the maps differ.
		DiamondSquare< float > tested{21};
		DiamondSquare< float > reference{21};
		ASSERT_TRUE(tested.generate(17, entry.roughness, entry.decay, false));
		ASSERT_TRUE(reference.generate(17, entry.equivalentRoughness, entry.equivalentDecay, false));
		EXPECT_EQ(tested.heightMap(), reference.heightMap()) << entry.roughness << " " << entry.decay;
	}
}
