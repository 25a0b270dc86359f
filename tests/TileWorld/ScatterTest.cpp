/*
 * Checks scatter(), which fills the zones of a layout's tiles with placements, against counts,
 * positions, facings and random draws worked out independently here. Most tests build a layout
 * from test tiles, give it a flat, generated or solved relief of the same size, scatter, and
 * compare the returned list by index. Those comparisons rely on the order of the list: cells row
 * by row, then the zones of a tile in their own order, then the points of a zone row by row. World
 * positions are turned back into a tile's own 1/32 units where a test should not depend on the
 * rotation. Whole lists are compared through a hash of their exact bits, and refusals through the
 * exact text traced under the scatter's tag.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Base/NonCryptographicHash.hpp"
#include "Base/Severity.hpp"
#include "Support/TraceCapture.hpp"
#include "TileWorld/Layout.hpp"
#include "TileWorld/Relief.hpp"
#include "TileWorld/Scatter.hpp"
#include "TileWorldTesting.hpp"

namespace Ovl::TileWorld
{
	namespace
	{
		using Tests::arc;
		using Tests::makeTile;
		using Tests::rectangle;
		using Tests::makeUniformLayout;

		constexpr float NaN{std::numeric_limits< float >::quiet_NaN()};
		// One text covers every refused parameter. It is compared whole, so any change of wording
		// or of a quoted limit in the library has to be repeated here.
		constexpr auto Refusal{"scatter(): refused (spacing ≥ 0.25 m, jitter 0 to 0.5, a margin ≥ 0, a minimum per zone ≤ 64, the relief sized for the layout) !"};
		constexpr auto PointLimit{"scatter(): more than 1048576 points, refused !"};

		/** @brief A flat relief at 0 sized for the layout. */
		Relief
		flatRelief (const Layout & layout)
		{
			// The relief must be flattened with the layout it is later scattered with, since
			// scatter() refuses a relief sized for another one.
			Relief relief;
			static_cast< void >(relief.flatten(layout, 0.0F));

			return relief;
		}

		/** @brief fmix32 of MurmurHash3 over the spatial hash of the cell, as the reference writes it. */
		uint32_t
		referenceCellSeed (uint32_t x, uint32_t y, uint32_t seed)
		{
			// The products wrap modulo 2^32 by design, which is why everything stays uint32_t; a
			// wider type would give other seeds. For the cell (0, 0) both products vanish and only
			// the seed is mixed.
			uint32_t h = (x * 73856093U) ^ (y * 19349663U) ^ seed;
			h ^= h >> 16;
			h *= 0x85ebca6bU;
			h ^= h >> 13;
			h *= 0xc2b2ae35U;
			h ^= h >> 16;

			return h;
		}

		/** @brief A jitter draw: 2·((t >> 8)·2^-24) − 1. */
		double
		jitterOf (uint32_t output)
		{
			// Only the top 24 bits count, and the result lies in [-1, 1): an output of 0 gives -1,
			// 0x80000000 gives 0, and the largest output gives 1 - 2^-23.
			return 2.0 * (static_cast< double >(output >> 8) / 16777216.0) - 1.0;
		}

		/** @brief The own coordinates (1/32 units) of a world point of a cell turned by r: the inverse of the tile's turn. */
		std::array< double, 2 >
		ownCoordinates (const Layout & layout, uint32_t x, uint32_t y, Rotation rotation, const Placement::Vector3 & position)
		{
			// The steps undo the placing in reverse: take away the cell's centre, turn back, then
			// move the origin from the centre to the tile's corner and scale to units. The height
			// plays no part.
			const auto centre = layout.cellCentre(x, y);
			const double worldX = position.x() - centre.x();
			const double worldZ = position.z() - centre.z();
			/* World (wx, wz) of an own offset (lx, lz): r = 1 gives (−lz, lx), so lx = wz and lz = −wx. */
			std::array< double, 2 > local{worldX, worldZ};

			// The remainder lets callers pass a turn count above 3, as the layouts of some tests
			// do.
			switch ( rotation % 4 )
			{
				case 1 :
					local = {worldZ, -worldX};
					break;

				case 2 :
					local = {-worldX, -worldZ};
					break;

				case 3 :
					local = {-worldZ, worldX};
					break;

				default :
					break;
			}

			// On a 32 m tile a unit is 1 m, so a point at the cell's centre has the local offset 0
			// and the own coordinate (0 + 16) / 1 = 16.
			const double unit = layout.tileSize() / 32.0;

			return {(local[0] + layout.tileSize() * 0.5) / unit, (local[1] + layout.tileSize() * 0.5) / unit};
		}

		/** @brief The FNV-1a hash of every field of every placement. */
		uint64_t
		placementHash (const std::vector< Placement > & placements)
		{
			// The fields are copied into plain words, nine per placement, so that padding inside a
			// Placement can never reach the hash. The order of the placements counts as well as
			// their values.
			std::vector< uint32_t > words;
			words.reserve(placements.size() * 9);

			for ( const auto & placement : placements )
			{
				for ( const float value : {placement.position.x(), placement.position.y(), placement.position.z(), placement.facing.x(), placement.facing.y(), placement.facing.z()} )
				{
					// The bits are hashed, not the numeric value, so two runs must agree to the
					// last bit; even 0 and -0 would differ.
					uint32_t bits = 0;
					std::memcpy(&bits, &value, sizeof(bits));
					words.push_back(bits);
				}

				words.push_back(placement.variant);
				words.push_back(placement.x);
				words.push_back(placement.y);
			}

			return Base::fnv1a64(words.data(), words.size() * sizeof(uint32_t));
		}

		/** @brief A layout of tiles with rectangles and arcs over a solved relief, scattered and hashed: everything its own. */
		uint64_t
		scatteredHash (uint32_t seed)
		{
			// Layout, tile and relief are all local, which lets several threads run this function
			// at once. A result of 0 means that a step failed or nothing was placed, and
			// expectSameHashEverywhere() rejects it.
			const auto tile = makeTile("meadow", {}, {}, {rectangle(1, 2, 20, 9, Side::East), arc(16, 16, 6, 12, -1.0F, 4.0F), rectangle(24, 4, 6, 26, Side::South)});
			Layout layout;

			if ( !layout.resize(12, 10, 12.0F) )
			{
				return 0;
			}

			for ( uint32_t y = 0; y < 10; ++y )
			{
				for ( uint32_t x = 0; x < 12; ++x )
				{
					// The formula gives all four rotations: along the first row x = 0, 1, 2, 3
					// yields 0, 3, 2, 1.
					static_cast< void >(layout.place(x, y, tile, static_cast< Rotation >((x * 3 + y) % 4)));
				}
			}

			Relief relief;

			if ( !relief.solve(layout, {8.0F, 40.0F, seed}).has_value() )
			{
				return 0;
			}

			// The values are positional: kind, spacing, jitter, margin, seed, minimum per zone,
			// filter. Reordering the fields of ScatterParameters would silently change their
			// meaning here.
			const auto placements = scatter(layout, relief, {0, 1.1F, 0.4F, 0.3F, seed, 2, ZoneFilter::All});

			// An empty scatter counts as a failure too, because equal hashes of nothing would
			// prove nothing.
			return placements.has_value() && !placements->empty() ? placementHash(*placements) : 0;
		}

		/** @brief Pearson's statistic of samples in [0, 1) over equal bins. */
		double
		chiSquare (const std::vector< double > & samples, size_t bins)
		{
			std::vector< double > counts(bins, 0.0);

			for ( const double sample : samples )
			{
				// Offsets rebuilt from float positions can stray just outside [0, 1). With 20
				// bins, 1.00005 would land in bin 20 and is held at 19, while -0.00005 truncates
				// to bin 0.
				counts[std::min(static_cast< size_t >(sample * static_cast< double >(bins)), bins - 1)] += 1.0;
			}

			// The statistic divides by this count, so the samples must not be empty. The 102400
			// samples over 20 bins used below expect 5120 per bin.
			const double expected = static_cast< double >(samples.size()) / static_cast< double >(bins);
			double statistic = 0.0;

			for ( const double count : counts )
			{
				statistic += (count - expected) * (count - expected) / expected;
			}

			return statistic;
		}
	}

	// Each case changes one thing from the defaults, so a refusal can only come from that one. The
	// limits are tried on both sides: 0.25 and 0.2, 0.5 and 0.51, 64 and 65.
	TEST(TileWorldScatterTest, ParametersAtTheirLimits)
	{
		const auto layout = makeUniformLayout(2, 2, 8.0F, makeTile("lawn", {}, {}, {rectangle(0, 0, 32, 32)}));
		const auto relief = flatRelief(layout);
		const auto otherRelief = flatRelief(makeUniformLayout(3, 2, 8.0F, makeTile("lawn")));

		struct ParameterCase
		{
			const char * name;
			ScatterParameters parameters;
			const Relief * relief;
			bool accepted;
		};

		// NaN has cases of its own because every ordered comparison with it is false: a check
		// written as "below the minimum" would let it through.
		const std::vector< ParameterCase > cases{
			{"spacing 0.25", {.spacing = 0.25F}, &relief, true},
			{"spacing 0.2", {.spacing = 0.2F}, &relief, false},
			{"spacing NaN", {.spacing = NaN}, &relief, false},
			{"spacing infinite", {.spacing = std::numeric_limits< float >::infinity()}, &relief, false},
			{"jitter 0.5", {.jitter = 0.5F}, &relief, true},
			{"jitter 0.51", {.jitter = 0.51F}, &relief, false},
			{"jitter -0.1", {.jitter = -0.1F}, &relief, false},
			{"jitter NaN", {.jitter = NaN}, &relief, false},
			{"margin -1", {.margin = -1.0F}, &relief, false},
			{"margin NaN", {.margin = NaN}, &relief, false},
			{"minimum per zone 64", {.minimumPerZone = 64}, &relief, true},
			{"minimum per zone 65", {.minimumPerZone = 65}, &relief, false},
			{"a relief of another layout", {}, &otherRelief, false},
			{"filter 3", {.filter = static_cast< ZoneFilter >(3)}, &relief, true},
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.name);

			// A new capture per case keeps the message of one refusal out of the next comparison.
			const Tests::TraceCapture traces;
			const auto placements = scatter(layout, *testCase.relief, testCase.parameters);

			EXPECT_EQ(placements.has_value(), testCase.accepted);
			// A refused call must trace its error exactly once, and an accepted one must trace no
			// error under this tag.
			EXPECT_EQ(Tests::tracedUnder(traces, Base::Severity::Error, ScatterTracerTag), testCase.accepted ? std::vector< std::string >{} : std::vector< std::string >{Refusal});
		}

		// An unknown filter is not a refusal: the call succeeds with an empty list, which callers
		// must tell apart from a missing one.
		const auto none = scatter(layout, relief, {.filter = static_cast< ZoneFilter >(3)});
		ASSERT_TRUE(none.has_value());
		EXPECT_TRUE(none->empty()) << "filter 3 selects no zone";
		// Both sides are empty here and so agree in size, yet the call still has to fail.
		EXPECT_FALSE(scatter(Layout{}, Relief{}, {}).has_value()) << "an empty relief is not sized";
	}

	TEST(TileWorldScatterTest, WithoutJitterRectanglePointsSitAtTheCentresOfTheirSteps)
	{
		/* A 32 × 32 zone on a 32 m tile at spacing 8: 4 × 4 points at 4, 12, 20 and 28 units, rows outer. */
		for ( uint32_t rotation = 0; rotation < 4; ++rotation )
		{
			SCOPED_TRACE(rotation);

			// Only the rotation changes between rounds, so after ownCoordinates() the same
			// expected points hold for all four.
			const auto layout = makeUniformLayout(1, 1, 32.0F, makeTile("square", {}, {}, {rectangle(0, 0, 32, 32, Side::East)}), static_cast< Rotation >(rotation));
			const auto placements = scatter(layout, flatRelief(layout), {.spacing = 8.0F, .jitter = 0.0F});
			ASSERT_TRUE(placements.has_value());
			ASSERT_EQ(placements->size(), 16U);

			for ( size_t index = 0; index < 16; ++index )
			{
				const auto & placement = (*placements)[index];
				const auto own = ownCoordinates(layout, 0, 0, static_cast< Rotation >(rotation), placement.position);
				// The index splits into column and row: index 6 is column 2, row 1, hence (20,
				// 12). Without jitter a point sits half a step, 4 units, into its step.
				EXPECT_NEAR(own[0], 4.0 + 8.0 * static_cast< double >(index % 4), 1e-5) << index;
				EXPECT_NEAR(own[1], 4.0 + 8.0 * static_cast< double >(index / 4), 1e-5) << index;
				EXPECT_EQ(placement.position.y(), 0.0F);
				EXPECT_EQ(placement.x, 0U);
				EXPECT_EQ(placement.y, 0U);
				/* Own east faces the world side 1 + r. */
				const std::array< std::array< float, 3 >, 4 > facings{{{1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}}};
				// The comparison is exact, so a quarter turn has to yield clean 0 and ±1 with no
				// rounding residue from a sine or cosine.
				EXPECT_EQ(placement.facing.x(), facings[rotation][0]);
				EXPECT_EQ(placement.facing.y(), 0.0F);
				EXPECT_EQ(placement.facing.z(), facings[rotation][2]);
			}
		}

		/* A rectangle 2 units wide and 20 deep at spacing 10 with at least 3: nx = max(nearest(2/10), 1) = 1, nz = max(nearest(20/10), 3) = 3. */
		const auto layout = makeUniformLayout(1, 1, 32.0F, makeTile("strip", {}, {}, {rectangle(5, 6, 2, 20)}));
		// The minimum applies along the longer side only, here the depth; across it a zone gets at
		// least one point.
		const auto placements = scatter(layout, flatRelief(layout), {.spacing = 10.0F, .jitter = 0.0F, .minimumPerZone = 3});
		ASSERT_TRUE(placements.has_value());
		ASSERT_EQ(placements->size(), 3U);

		for ( size_t index = 0; index < 3; ++index )
		{
			const auto own = ownCoordinates(layout, 0, 0, 0, (*placements)[index].position);
			EXPECT_NEAR(own[0], 6.0, 1e-5);
			// Three steps of 20/3 units starting at 6 put the points at about 9.33, 16 and 22.67.
			EXPECT_NEAR(own[1], 6.0 + (static_cast< double >(index) + 0.5) * 20.0 / 3.0, 1e-5);
		}

		/* A margin of half the zone's width skips it. */
		const auto skipped = scatter(layout, flatRelief(layout), {.spacing = 10.0F, .jitter = 0.0F, .margin = 1.0F, .minimumPerZone = 3});
		// The margin is taken from both sides: 2 units less 2 × 1 leave no width. The minimum of 3
		// does not bring such a zone back, and skipping it is still a success.
		ASSERT_TRUE(skipped.has_value());
		EXPECT_TRUE(skipped->empty());
	}

	// Recomputes one placement from the seed alone. It ties down the cell hash, the generator, the
	// order of the draws and the step formula, so a change to any of them, which would move
	// existing scatters, fails here.
	TEST(TileWorldScatterTest, TheFirstPlacementOfACellFollowsItsHashedStream)
	{
		constexpr uint32_t Seed{12345};
		const auto tile = makeTile("bed", {}, {}, {rectangle(4, 6, 20, 14, Side::West, 2)});
		Layout layout;
		ASSERT_TRUE(layout.resize(6, 8, 20.0F));

		for ( uint32_t y = 0; y < 8; ++y )
		{
			for ( uint32_t x = 0; x < 6; ++x )
			{
				// The turn count is passed unreduced and reaches 12 in the last cell, so the
				// layout has to accept counts above 3.
				ASSERT_TRUE(layout.place(x, y, tile, static_cast< Rotation >(x + y)));
			}
		}

		Relief relief;
		ASSERT_TRUE(relief.generate(layout, {15.0F, 50.0F, 3}));

		// The kind must match the 2 given to the zone above, or the zone would be filtered out.
		const auto placements = scatter(layout, relief, {.kind = 2, .spacing = 3.0F, .jitter = 0.4F, .margin = 1.5F, .seed = Seed});
		ASSERT_TRUE(placements.has_value());
		// The first placement is needed because the cell's stream starts with it; later ones would
		// require skipping draws.
		const auto first = std::ranges::find_if(*placements, [] (const Placement & placement) { return placement.x == 3 && placement.y == 5; });
		ASSERT_NE(first, placements->end());

		/* The cell (3, 5) holds its tile turned by 8 quarter turns: none. Unit 20/32 m; margin 1.5 m = 2.4 units;
		 * ex = 20 − 4.8, ez = 14 − 4.8; nx = nearest(0.625·15.2/3) = 3, nz = nearest(0.625·9.2/3) = 2. */
		std::mt19937 stream{referenceCellSeed(3, 5, Seed)};
		// The order of these three draws is part of the contract: jitter along x, jitter along z,
		// then the variant as the raw output. Separate statements keep that order fixed.
		const double jitterX = jitterOf(stream());
		const double jitterZ = jitterOf(stream());
		const uint32_t variant = stream();
		const double unit = 20.0 / 32.0;
		const double margin = 1.5 / unit;
		// With jitterX = 0 this is 4 + 2.4 + 0.5 × 15.2 / 3, about 8.93 units. The jitter moves
		// the point by at most 0.4 of a step either way.
		const double ownX = 4.0 + margin + (0.5 + 0.4 * jitterX) * (20.0 - 2.0 * margin) / 3.0;
		const double ownZ = 6.0 + margin + (0.5 + 0.4 * jitterZ) * (14.0 - 2.0 * margin) / 2.0;
		/* The cell's centre is ((3.5 − 3)·20, (5.5 − 4)·20). */
		const double worldX = 10.0 + ownX * unit - 10.0;
		const double worldZ = 30.0 + ownZ * unit - 10.0;

		EXPECT_NEAR(first->position.x(), worldX, 1e-4);
		EXPECT_NEAR(first->position.z(), worldZ, 1e-4);
		EXPECT_EQ(first->variant, variant);
		/* Own west faces the world west. */
		EXPECT_EQ(first->facing.x(), -1.0F);
		EXPECT_EQ(first->facing.z(), 0.0F);

		/* Y follows the relief: the test's own bilinear reading of the cell's corners. */
		const double u = worldX / 20.0 + 3.0 - 3.0;
		// Dividing by the tile size and adding half the layout's depth, 4, gives lattice
		// coordinates; taking away the cell's row, 5, leaves the fraction within the cell.
		const double v = worldZ / 20.0 + 4.0 - 5.0;
		// The weights sum to 1, and each corner's height counts fully when the point lies on that
		// corner. Position and height are thus checked against the same relief the scatter read.
		const double bilinear = (1 - u) * (1 - v) * relief.height(3, 5) + u * (1 - v) * relief.height(4, 5) + u * v * relief.height(4, 6) + (1 - u) * v * relief.height(3, 6);
		EXPECT_NEAR(first->position.y(), bilinear, 1e-3);

		/* Every cell holds 3 × 2 points of the same tile, in row-by-row order of the cells. */
		ASSERT_EQ(placements->size(), 48U * 6U);
		// The cell (3, 5) follows 5 × 6 + 3 = 33 full cells, so its first point has the index 198.
		EXPECT_EQ(first - placements->begin(), (5 * 6 + 3) * 6);
	}

	// At jitter 0.5 a point may fall anywhere in its step, since 0.5 + 0.5·j covers [0, 1) for j
	// in [-1, 1). The test checks both those bounds and that no part of the step is favoured.
	TEST(TileWorldScatterTest, FullJitterOffsetsAreUniformWithinTheirSteps)
	{
		/* 10 × 10 tiles of 32 m with a full 32 × 32 zone at spacing 1: 1024 points per cell, steps of one unit. */
		const auto layout = makeUniformLayout(10, 10, 32.0F, makeTile("field", {}, {}, {rectangle(0, 0, 32, 32)}));
		const auto placements = scatter(layout, flatRelief(layout), {.spacing = 1.0F, .jitter = 0.5F, .seed = 99});
		ASSERT_TRUE(placements.has_value());
		ASSERT_EQ(placements->size(), 102400U);

		std::vector< double > offsetsX;
		std::vector< double > offsetsZ;

		for ( size_t index = 0; index < placements->size(); ++index )
		{
			const auto & placement = (*placements)[index];
			const auto own = ownCoordinates(layout, placement.x, placement.y, 0, placement.position);
			// Every cell gives 1024 points, so the remainder is the index within the cell: 1059
			// becomes 35, which is column 3, row 1. Taking column and row away leaves the offset
			// inside the step.
			const size_t inCell = index % 1024;
			offsetsX.push_back(own[0] - static_cast< double >(inCell % 32));
			offsetsZ.push_back(own[1] - static_cast< double >(inCell / 32));
		}

		// The tolerance covers the rounding of float positions, which reach 160 m from the origin
		// here.
		EXPECT_TRUE(std::ranges::all_of(offsetsX, [] (double offset) { return offset > -1e-4 && offset < 1.0 + 1e-4; }));
		EXPECT_TRUE(std::ranges::all_of(offsetsZ, [] (double offset) { return offset > -1e-4 && offset < 1.0 + 1e-4; }));
		/* 19 degrees of freedom, 99.9 %. */
		EXPECT_LT(chiSquare(offsetsX, 20), 43.8);
		EXPECT_LT(chiSquare(offsetsZ, 20), 43.8);
	}

	TEST(TileWorldScatterTest, QuarterJitterKeepsNeighboursApartAndEveryZoneFull)
	{
		// A zone with the grid it must produce, worked out by hand rather than read back from the
		// scatter.
		struct Field
		{
			Zone zone;
			uint32_t columns;
			uint32_t rows;
		};

		/* Tiles of 24 m (unit 0.75 m), spacing 1.7 m, margin 0.6 m (0.8 units), at least 5 along the main direction.
		 * 20 × 9: nx = nearest(0.75·18.4/1.7) = 8, nz = max(nearest(0.75·7.4/1.7), 1) = 3.
		 * 3 × 30 (deeper): nx = max(nearest(0.75·1.4/1.7), 1) = 1, nz = max(nearest(0.75·28.4/1.7), 5) = 13.
		 * 6 × 6: nx = max(nearest(0.75·4.4/1.7), 5) = 5, nz = nearest(0.75·4.4/1.7) = 2. */
		const std::vector< Field > fields{{rectangle(2, 1, 20, 9), 8, 3}, {rectangle(27, 1, 3, 30), 1, 13}, {rectangle(10, 20, 6, 6), 5, 2}};
		// The zones keep the order of the fields, because the walk over the placements below
		// relies on it. The square zone shows that a tie between width and depth gives the minimum
		// to the width.
		std::vector< Zone > zones;

		for ( const auto & field : fields )
		{
			zones.push_back(field.zone);
		}

		Layout layout;
		ASSERT_TRUE(layout.resize(6, 5, 24.0F));

		for ( uint32_t y = 0; y < 5; ++y )
		{
			for ( uint32_t x = 0; x < 6; ++x )
			{
				ASSERT_TRUE(layout.place(x, y, makeTile("plot", {}, {}, zones), static_cast< Rotation >(x * 7 + y)));
			}
		}

		const auto placements = scatter(layout, flatRelief(layout), {.spacing = 1.7F, .jitter = 0.25F, .margin = 0.6F, .seed = 4, .minimumPerZone = 5});
		ASSERT_TRUE(placements.has_value());

		size_t perCell = 0;

		for ( const auto & field : fields )
		{
			perCell += field.columns * field.rows;
		}

		// The fields give 24 + 13 + 10 = 47 points per cell, 1410 in all. The exact count also
		// proves that jitter drops no point.
		ASSERT_EQ(placements->size(), perCell * 30);
		size_t index = 0;

		for ( uint32_t cell = 0; cell < 30; ++cell )
		{
			for ( const auto & field : fields )
			{
				const double unit = 0.75;
				// The 1.6 is the margin of 0.8 units on both sides. For the first field the step
				// is 18.4 / 8 × 0.75 = 1.725 m.
				const double stepX = (field.zone.width - 1.6) / field.columns * unit;
				const double stepZ = (field.zone.depth - 1.6) / field.rows * unit;

				for ( uint32_t row = 0; row < field.rows; ++row )
				{
					for ( uint32_t column = 0; column < field.columns; ++column )
					{
						const auto & placement = (*placements)[index + row * field.columns + column];
						EXPECT_EQ(placement.x, cell % 6);
						EXPECT_EQ(placement.y, cell / 6);

						if ( column + 1 < field.columns )
						{
							const auto & east = (*placements)[index + row * field.columns + column + 1];
							// Each point moves at most a quarter of a step, so two neighbours come
							// no closer than 1 - 2 × 0.25 = half a step, 0.8625 m for the first
							// field. Distances survive rotation, so world positions serve without
							// turning them back.
							EXPECT_GE(std::hypot(east.position.x() - placement.position.x(), east.position.z() - placement.position.z()), 0.5 * stepX - 1e-4);
						}

						if ( row + 1 < field.rows )
						{
							const auto & south = (*placements)[index + (row + 1) * field.columns + column];
							EXPECT_GE(std::hypot(south.position.x() - placement.position.x(), south.position.z() - placement.position.z()), 0.5 * stepZ - 1e-4);
						}
					}
				}

				// Moves on to the next zone's block; it must run once per field, after all its
				// points were read.
				index += field.columns * field.rows;
			}
		}
	}

	// Shows that jitter and margin act along the arc only: the distance to the centre stays the
	// mean of both radii, even at full jitter.
	TEST(TileWorldScatterTest, ArcsSpreadAtTheirMidRadiusFacingOutwardsOrTowardsTheirCentre)
	{
		for ( const bool inward : {false, true} )
		{
			for ( uint32_t rotation = 0; rotation < 4; ++rotation )
			{
				SCOPED_TRACE(std::to_string(rotation) + (inward ? " inward" : " outward"));

				const auto layout = makeUniformLayout(1, 1, 16.0F, makeTile("pond", {}, {}, {arc(12, 20, 4, 10, 0.3F, 2.5F, inward)}), static_cast< Rotation >(rotation));
				const auto placements = scatter(layout, flatRelief(layout), {.spacing = 1.0F, .jitter = 0.5F, .margin = 0.5F, .seed = 8});
				ASSERT_TRUE(placements.has_value());
				/* r = 7 units = 3.5 m; L = 3.5·2.5 − 1 = 7.75 m; n = nearest(7.75) = 8. */
				ASSERT_EQ(placements->size(), 8U);

				// A single cell is centred on the world origin, so the turned own offset (-2, 2)
				// is already the world position of the arc's centre.
				const auto centre = turnToWorld(12.0F * 0.5F - 8.0F, 20.0F * 0.5F - 8.0F, static_cast< Rotation >(rotation));

				for ( const auto & placement : *placements )
				{
					const double towardsX = centre[0] - placement.position.x();
					const double towardsZ = centre[1] - placement.position.z();
					const double distance = std::hypot(towardsX, towardsZ);
					// The vectors above point at the centre, so an inward arc keeps their
					// direction and an outward one reverses it.
					const double sign = inward ? 1.0 : -1.0;
					EXPECT_NEAR(distance, 3.5, 1e-4);
					EXPECT_NEAR(placement.facing.x(), sign * towardsX / distance, 1e-5);
					EXPECT_NEAR(placement.facing.z(), sign * towardsZ / distance, 1e-5);
					EXPECT_EQ(placement.facing.y(), 0.0F);
				}
			}
		}
	}

	TEST(TileWorldScatterTest, ZonesAreFilteredByKindAndShapeAndInvalidArcsSkipped)
	{
		auto otherKind = rectangle(0, 0, 16, 16);
		otherKind.kind = 9;
		// The arc fields stay valid and only the shape is unknown, so the counts below show how
		// the shape alone is treated.
		auto oddShape = arc(16, 16, 2, 6, 0.0F, 3.0F);
		oddShape.shape = static_cast< ZoneShape >(5);
		/* Too far, inverted radii, no sweep, too long a sweep, a start past 4π, a NaN start. */
		const std::vector< Zone > invalidArcs{arc(33, 0, 1, 4, 0.0F, 1.0F), arc(8, 8, 5, 5, 0.0F, 1.0F), arc(8, 8, 1, 4, 0.0F, 0.0F), arc(8, 8, 1, 4, 0.0F, 6.3F),
			arc(8, 8, 1, 4, 12.6F, 1.0F), arc(8, 8, 1, 4, NaN, 1.0F)};
		std::vector< Zone > zones{rectangle(0, 0, 16, 16), arc(16, 16, 2, 6, 0.0F, 3.0F), otherKind, oddShape};
		// The invalid arcs come after the valid zones and keep the default kind, so nothing but
		// their own values can exclude them.
		zones.insert(zones.end(), invalidArcs.begin(), invalidArcs.end());

		Layout layout;
		ASSERT_TRUE(layout.resize(3, 1, 16.0F));
		ASSERT_TRUE(layout.place(0, 0, makeTile("mixed", {}, {}, zones), 0));
		/* The cell (1, 0) holds no tile and gives nothing; the cell (2, 0) holds the same tile. */
		ASSERT_TRUE(layout.place(2, 0, makeTile("mixed", {}, {}, zones), 0));
		const auto relief = flatRelief(layout);
		// The capture covers all four scatters below, since none of them may trace anything.
		const Tests::TraceCapture traces;

		/* Rectangle: 8 m at spacing 2: 4 × 4. Arc: r = 4 units = 2 m, L = 6 m: 3 points. */
		const auto all = scatter(layout, relief, {.spacing = 2.0F});
		const auto rectangles = scatter(layout, relief, {.spacing = 2.0F, .filter = ZoneFilter::Rectangles});
		// The filter for arcs wants exactly that shape, so the shape 5, which fills like an arc
		// when all zones are taken, is left out here.
		const auto arcs = scatter(layout, relief, {.spacing = 2.0F, .filter = ZoneFilter::Arcs});
		// Only the zone with kind 9 matches, which gives its 16 points in each of the two cells;
		// the other calls use the default kind and never see it.
		const auto kindNine = scatter(layout, relief, {.kind = 9, .spacing = 2.0F});

		ASSERT_TRUE(all.has_value() && rectangles.has_value() && arcs.has_value() && kindNine.has_value());
		EXPECT_EQ(all->size(), 2U * (16 + 3 + 3)) << "the shape 5 is taken as an arc";
		EXPECT_EQ(rectangles->size(), 2U * 16);
		EXPECT_EQ(arcs->size(), 2U * 3);
		EXPECT_EQ(kindNine->size(), 2U * 16);
		EXPECT_TRUE(std::ranges::none_of(*all, [] (const Placement & placement) { return placement.x == 1; }));
		EXPECT_TRUE(traces.entries().empty()) << "skipped zones say nothing";
	}

	// The limit is inclusive, and passing it returns no partial list. The two layouts differ by a
	// single point, so an off-by-one in the check shows up.
	TEST(TileWorldScatterTest, PassingThePointLimitRefusesTheWholeScatterOnce)
	{
		/* 32 × 32 units of a 256 m tile at spacing 0.25: 1024 × 1024 points, the limit exactly. */
		const auto square = makeTile("vast", {}, {}, {rectangle(0, 0, 32, 32)});
		/* A sliver of arc worth less than a point, raised to the minimum of one. */
		const auto sliver = makeTile("sliver", {}, {}, {arc(16, 16, 0, 1, 0.0F, 0.001F)});
		// The sliver is 4 m × 0.001 = 0.004 m long, which rounds to 0 points at this spacing; the
		// minimum of 1 makes it count.
		const ScatterParameters parameters{.spacing = 0.25F, .jitter = 0.0F, .minimumPerZone = 1};

		{
			const auto layout = makeUniformLayout(1, 1, 256.0F, square);
			const Tests::TraceCapture traces;
			const auto placements = scatter(layout, flatRelief(layout), parameters);
			ASSERT_TRUE(placements.has_value());
			// Compared with the library's own constant, while the refusal text spells the number
			// out; both have to change together.
			EXPECT_EQ(placements->size(), MaximumPlacements);
			EXPECT_TRUE(traces.entries().empty());
		}

		{
			Layout layout;
			ASSERT_TRUE(layout.resize(2, 1, 256.0F));
			ASSERT_TRUE(layout.place(0, 0, square, 0));
			// The sliver lies in the second cell, so the limit is passed only after a full cell
			// was counted. The total has to run across cells, not per cell or zone.
			ASSERT_TRUE(layout.place(1, 0, sliver, 0));
			const Tests::TraceCapture traces;
			const auto placements = scatter(layout, flatRelief(layout), parameters);
			EXPECT_FALSE(placements.has_value()) << "1048577 points";
			EXPECT_EQ(Tests::tracedUnder(traces, Base::Severity::Error, ScatterTracerTag), std::vector< std::string >{PointLimit});
		}

		/* Tiles near the float range make counts no integer holds: refused at once. */
		for ( const float tileSize : {1e30F, 3e38F} )
		{
			SCOPED_TRACE(tileSize);

			const auto layout = makeUniformLayout(1, 1, tileSize, square);
			const Tests::TraceCapture traces;
			const auto start = std::chrono::steady_clock::now();
			const auto placements = scatter(layout, flatRelief(layout), parameters);
			// The time limit shows that the refusal comes from counting, not from producing points
			// until the limit is hit.
			EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds{100});
			EXPECT_FALSE(placements.has_value());
			EXPECT_EQ(Tests::tracedUnder(traces, Base::Severity::Error, ScatterTracerTag), std::vector< std::string >{PointLimit});
		}
	}

	// Each cell draws from a stream of its own. With one stream for the whole layout, a tile with
	// another number of points would shift the draws of every later cell.
	TEST(TileWorldScatterTest, ReplacingOneTileMovesNoPointOfAnotherCell)
	{
		const auto tile = makeTile("meadow", {}, {}, {rectangle(1, 2, 20, 9, Side::East), arc(16, 16, 6, 12, -1.0F, 4.0F)});
		const auto other = makeTile("garden", {}, {}, {rectangle(0, 0, 32, 32), arc(10, 10, 0, 9, 0.0F, 6.0F)});
		auto layout = makeUniformLayout(5, 4, 10.0F, tile, 1);
		Relief relief;
		// The relief is generated once and kept for both scatters. Solving it again after the
		// replacement could change heights and hide what is tested.
		ASSERT_TRUE(relief.generate(layout, {3.0F, 25.0F, 6}));
		const ScatterParameters parameters{.spacing = 0.8F, .jitter = 0.5F, .seed = 7};

		const auto before = scatter(layout, relief, parameters);
		ASSERT_TRUE(layout.place(2, 1, other, 3));
		const auto after = scatter(layout, relief, parameters);
		ASSERT_TRUE(before.has_value() && after.has_value());

		// Drops the replaced cell and keeps the order of the rest, which the hash depends on.
		const auto othersOf = [] (const std::vector< Placement > & placements) {
			std::vector< Placement > kept;
			std::ranges::copy_if(placements, std::back_inserter(kept), [] (const Placement & placement) { return placement.x != 2 || placement.y != 1; });
			return kept;
		};

		EXPECT_EQ(placementHash(othersOf(*before)), placementHash(othersOf(*after)));
		EXPECT_EQ(othersOf(*before).size(), othersOf(*after).size());
		// Guards the test itself: if the replacement had no effect, the equal hashes above would
		// mean nothing.
		EXPECT_NE(placementHash(*before), placementHash(*after));
	}

	TEST(TileWorldScatterTest, FixedSeedsGiveTheSamePlacementsTwiceInThreadsAndInAnotherProcess)
	{
		// The last seed is the largest uint32_t, where any arithmetic on the seed wraps.
		for ( const uint32_t seed : {1U, 7U, 4294967295U} )
		{
			SCOPED_TRACE(seed);

			// The seed is captured by value, and the call shares nothing else, so the helper may
			// run it in a child process and in four threads at once.
			Tests::expectSameHashEverywhere([seed] { return scatteredHash(seed); });
		}

		// Without this, a scatter that ignored its seed would pass the loop above.
		EXPECT_NE(scatteredHash(1), scatteredHash(7));
	}
}
