/*
 * Checks what a tile grid accepts, refuses and reports, and how rotated tiles show their sides. A
 * table of cases runs each call on a layout of its own and compares both the returned bool and the
 * full list of error texts, so a reworded message fails just as a wrong result does. The other
 * tests work out connection codes, turned directions and cell centres with their own arithmetic
 * and compare those with the answers. Order matters in the set-up: resizing empties the cells,
 * placing needs a grid, and validation reads what was placed.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Base/Severity.hpp"
#include "Support/TraceCapture.hpp"
#include "TileWorld/Layout.hpp"
#include "TileWorldTesting.hpp"

namespace Ovl::TileWorld
{
	namespace
	{
		using Tests::makeTile;

		// NaN fails every ordered comparison, while infinity passes a plain test for > 0, so the
		// two probe different halves of the rule "finite and > 0".
		constexpr float NaN{std::numeric_limits< float >::quiet_NaN()};
		constexpr float Infinity{std::numeric_limits< float >::infinity()};

		/* Own codes in the order north, east, south, west. */
		const auto Blank = makeTile("blank");

		/** @brief One call (or a short sequence ending with the call looked at) on a fresh layout, its result and the errors it traces. */
		struct LayoutCase
		{
			const char * name;
			// The calls chain their steps with &&, so a refused set-up step ends the sequence and
			// returns false as well. Where false is expected, the error list tells that apart from
			// the refusal the case is about.
			std::function< bool (Layout &) > call;
			bool expected;
			// Compared as a whole: the texts, their number and their order must match, and an
			// empty list means that no error may be traced.
			std::vector< std::string > errors;
		};

		/** @brief Resizes to width × depth cells of 10 m and fills every cell with the tile, rotation 0; false if anything refused. */
		bool
		fill (Layout & layout, uint32_t width, uint32_t depth, const std::shared_ptr< const TileInterface > & tile)
		{
			// Has to come before the placing, since a resize empties the cells even when the sizes
			// stay the same.
			if ( !layout.resize(width, depth, 10.0F) )
			{
				return false;
			}

			for ( uint32_t y = 0; y < depth; ++y )
			{
				for ( uint32_t x = 0; x < width; ++x )
				{
					if ( !layout.place(x, y, tile, 0) )
					{
						// Stops at the first refusal; the cells placed before it stay filled.
						return false;
					}
				}
			}

			return true;
		}

		const std::vector< LayoutCase > & layoutCases ()
		{
			// Built on the first call and kept until the program ends, so the returned reference
			// stays valid. The lambdas capture nothing and work on the layout they are handed.
			static const std::vector< LayoutCase > cases{
				{"the largest grid of 1 m tiles", [] (Layout & layout) { return layout.resize(512, 512, 1.0F) && layout.cells().size() == 512U * 512U; }, true, {}},
				{"513 cells on a side", [] (Layout & layout) { return layout.resize(513, 1, 1.0F); }, false, {"resize(513, 1, 1): refused (1 to 512 cells per side, a finite tile size > 0) !"}},
				{"0 cells on a side", [] (Layout & layout) { return layout.resize(4, 0, 2.5F); }, false, {"resize(4, 0, 2.5): refused (1 to 512 cells per side, a finite tile size > 0) !"}},
				{"a tile size of 0", [] (Layout & layout) { return layout.resize(4, 4, 0.0F); }, false, {"resize(4, 4, 0): refused (1 to 512 cells per side, a finite tile size > 0) !"}},
				{"a tile size of -1", [] (Layout & layout) { return layout.resize(4, 4, -1.0F); }, false, {"resize(4, 4, -1): refused (1 to 512 cells per side, a finite tile size > 0) !"}},
				{"a NaN tile size", [] (Layout & layout) { return layout.resize(4, 4, NaN); }, false, {"resize(4, 4, nan): refused (1 to 512 cells per side, a finite tile size > 0) !"}},
				{"an infinite tile size", [] (Layout & layout) { return layout.resize(4, 4, Infinity); }, false, {"resize(4, 4, inf): refused (1 to 512 cells per side, a finite tile size > 0) !"}},
				{"a subnormal tile size", [] (Layout & layout) { return layout.resize(3, 2, std::numeric_limits< float >::denorm_min()) && layout.cells().size() == 6; }, true, {}},
				{"a refused resize keeps the grid and its tiles", [] (Layout & layout) {
					// The && order puts the refused resize between the filling and the reads. Cell
					// (1, 2) is the last one of the 2 × 3 grid, so a shrunk or emptied grid would
					// show there. The refusal still traces its error although the case as a whole
					// returns true.
					return fill(layout, 2, 3, Blank) && !layout.resize(0, 0, 1.0F) && layout.width() == 2 && layout.depth() == 3 && layout.tileSize() == 10.0F && layout.cell(1, 2)->tile == Blank;
				}, true, {"resize(0, 0, 1): refused (1 to 512 cells per side, a finite tile size > 0) !"}},
				{"a resize to the same sizes empties every cell", [] (Layout & layout) { return fill(layout, 2, 2, Blank) && layout.resize(2, 2, 10.0F) && layout.validate(); }, false, {
					"validate(): the cell (0, 0) holds no tile !", "validate(): the cell (1, 0) holds no tile !", "validate(): the cell (0, 1) holds no tile !", "validate(): the cell (1, 1) holds no tile !"}},
				{"place out of the grid", [] (Layout & layout) { return layout.resize(2, 2, 10.0F) && layout.place(2, 0, Blank, 0); }, false, {"place(2, 0): refused (out of the 2 × 2 grid, or no tile) !"}},
				{"place without a tile", [] (Layout & layout) { return layout.resize(3, 2, 10.0F) && layout.place(1, 1, nullptr, 0); }, false, {"place(1, 1): refused (out of the 3 × 2 grid, or no tile) !"}},
				{"place on a layout never resized", [] (Layout & layout) { return layout.place(0, 0, Blank, 0); }, false, {"place(0, 0): refused (out of the 0 × 0 grid, or no tile) !"}},
				{"validate a layout never resized", [] (Layout & layout) { return layout.validate(); }, false, {"validate(): the layout is empty !"}},
				{"validate a blank 1 × 1 layout", [] (Layout & layout) { return fill(layout, 1, 1, Blank) && layout.validate(); }, true, {}},
				{"validate a 1 × 1 tile showing 1 on its own east", [] (Layout & layout) { return fill(layout, 1, 1, makeTile("east", {0, 1, 0, 0})) && layout.validate(); }, false, {
					"validate(): the cell (0, 0) carries 1 east / 0 south, its neighbours 0 / 0 !"}},
				{"validate a corner cell crossing both the west and the north border", [] (Layout & layout) { return fill(layout, 1, 1, makeTile("corner", {2, 0, 0, 2})) && layout.validate(); }, false, {
					"validate(): the cell (0, 0) connects through the west or north border !"}},
				{"validate a corner cell crossing the north border only", [] (Layout & layout) { return fill(layout, 1, 1, makeTile("north", {5, 0, 0, 0})) && layout.validate(); }, false, {
					"validate(): the cell (0, 0) connects through the west or north border !"}},
				{"validate every finding of every cell, in index order", [] (Layout & layout) {
					/* (0, 0) carries 7 east that (1, 0) does not show back; (1, 0) also crosses the north border; (0, 1) is empty. */
					return layout.resize(2, 2, 10.0F) && layout.place(0, 0, makeTile("a", {0, 7, 0, 0}), 0) && layout.place(1, 0, makeTile("b", {4, 0, 0, 0}), 0)
						&& layout.place(1, 1, Blank, 0) && layout.validate();
				}, false, {
					"validate(): the cell (0, 0) carries 7 east / 0 south, its neighbours 0 / 0 !",
					"validate(): the cell (1, 0) connects through the west or north border !",
					"validate(): the cell (0, 1) holds no tile !"}},
				{"validate codes above 127 as numbers", [] (Layout & layout) {
					// The south code 200 of (0, 0) meets the north code 65 of (0, 1). Written as a
					// character, 65 would appear as the letter A, and 200 held in a signed byte
					// would come out negative.
					return layout.resize(1, 2, 10.0F) && layout.place(0, 0, makeTile("high", {0, 0, 200, 0}), 0) && layout.place(0, 1, makeTile("low", {65, 0, 0, 0}), 0) && layout.validate();
				}, false, {"validate(): the cell (0, 0) carries 0 east / 200 south, its neighbours 0 / 65 !"}},
				{"validate a rotation of 5 acting as 1 (own north 3 shows east)", [] (Layout & layout) {
					// 5 mod 4 is 1, so own north (side 0) shows on world side 1, east, where it
					// meets the 3 on the neighbour's west. World north then shows own west, which
					// is 0, so nothing crosses the border.
					return layout.resize(2, 1, 10.0F) && layout.place(0, 0, makeTile("turned", {3, 0, 0, 0}), 5) && layout.place(1, 0, makeTile("west", {0, 0, 0, 3}), 0) && layout.validate();
				}, true, {}},
				{"validate a rotation of 4 acting as 0 (own north 3 stays north)", [] (Layout & layout) {
					// 4 mod 4 is 0, so the 3 stays on world north. East then shows 0 against the
					// neighbour's 3, and the north border is crossed too: two findings for one
					// cell, the mismatch first.
					return layout.resize(2, 1, 10.0F) && layout.place(0, 0, makeTile("turned", {3, 0, 0, 0}), 4) && layout.place(1, 0, makeTile("west", {0, 0, 0, 3}), 0) && layout.validate();
				}, false, {"validate(): the cell (0, 0) carries 0 east / 0 south, its neighbours 3 / 0 !", "validate(): the cell (0, 0) connects through the west or north border !"}},
			};

			return cases;
		}
	}

	// Failures from the whole table come from the same two expectations, so the case name is
	// attached to tell them apart.
	TEST(TileWorldLayoutTest, EdgeCasesReturnAndTraceExactly)
	{
		for ( const auto & testCase : layoutCases() )
		{
			SCOPED_TRACE(testCase.name);

			// Has to exist before the call, because the errors read from it below are traced while
			// the call runs.
			const Tests::TraceCapture traces;
			Layout layout;

			EXPECT_EQ(testCase.call(layout), testCase.expected);
			EXPECT_EQ(Tests::tracedUnder(traces, Base::Severity::Error, Layout::TracerTag), testCase.errors);
		}
	}

	TEST(TileWorldLayoutTest, WorldSidesShowTheOwnSidesTurnedBack)
	{
		/* Own codes 1 north, 2 east, 3 south, 4 west: the world side s shows the own side (s - r) mod 4. */
		const auto tile = makeTile("compass", {1, 2, 3, 4});

		// Runs to 7, past a full turn, so that rotations 4 to 7 are shown to act like 0 to 3.
		for ( uint32_t rotation = 0; rotation < 8; ++rotation )
		{
			Layout layout;
			// The centre of a 3 × 3 grid has a neighbour on all four sides, so no border plays a
			// part here.
			ASSERT_TRUE(layout.resize(3, 3, 10.0F));
			ASSERT_TRUE(layout.place(1, 1, tile, static_cast< Rotation >(rotation)));
			// The raw value is kept: a rotation of 6 reads back as 6, not 2. The reduction modulo
			// 4 belongs to the code that uses it.
			ASSERT_EQ(layout.cell(1, 1)->rotation, rotation) << "stored unchanged";

			for ( uint32_t side = 0; side < 4; ++side )
			{
				// Adding 4 first keeps the unsigned subtraction from going below 0. For rotation 5
				// and world side 0 this gives (0 + 4 - 1) % 4 = 3, plus 1 is 4, the own west code.
				EXPECT_EQ(layout.connections(1, 1, static_cast< Side >(side)), ((side + 4 - rotation % 4) % 4) + 1) << "rotation " << rotation << ", world side " << side;
			}
		}

		Layout layout;
		ASSERT_TRUE(layout.resize(2, 2, 10.0F));
		ASSERT_TRUE(layout.place(0, 0, tile, 0));
		// An empty cell and a place outside the grid both answer 0, the same code as a side
		// without a connection, so the code alone cannot tell these apart.
		EXPECT_EQ(layout.connections(1, 0, Side::North), 0) << "an empty cell";
		EXPECT_EQ(layout.connections(2, 0, Side::North), 0) << "outside the grid";
		EXPECT_EQ(layout.connections(0, 2, Side::North), 0) << "outside the grid";
		// Column 2 is the first one past a grid two cells wide. The result is a null pointer,
		// which a caller has to check before reading a tile or rotation.
		EXPECT_EQ(layout.cell(2, 0), nullptr);
		EXPECT_EQ(layout.cell(0, 2), nullptr);

		/* Own east turns to world south for r = 1: (x, z) becomes (x cos θ - z sin θ, x sin θ + z cos θ). */
		for ( uint32_t rotation = 0; rotation < 4; ++rotation )
		{
			const double angle = rotation * 3.14159265358979323846 / 2.0;
			// The rotation passed is 4 higher than the one behind the angle, so the function must
			// drop full turns. The components differ in size and sign, which exposes swapped axes:
			// for rotation 1, (0.6, -0.8) becomes (0.8, 0.6).
			const auto turned = turnToWorld(0.6F, -0.8F, static_cast< Rotation >(rotation + 4));
			EXPECT_NEAR(turned[0], 0.6 * std::cos(angle) + 0.8 * std::sin(angle), 1e-6);
			EXPECT_NEAR(turned[1], 0.6 * std::sin(angle) - 0.8 * std::cos(angle), 1e-6);

			/* The own side s faces the world side s + r, whose unit vector is the own side's vector turned. */
			for ( uint32_t side = 0; side < 4; ++side )
			{
				const auto own = sideDirection(static_cast< Side >(side));
				const auto world = sideDirection(worldSide(static_cast< Side >(side), static_cast< Rotation >(rotation)));
				const auto expected = turnToWorld(own[0], own[1], static_cast< Rotation >(rotation));
				// Compared without a tolerance: a quarter turn may swap and negate components but
				// must not round them. Own side 1 at rotation 1, for instance, faces world side 2.
				EXPECT_EQ(world, expected) << "rotation " << rotation << ", own side " << side;
				// The two mappings undo each other. Own side 3 at rotation 2 faces world side (3 +
				// 2) % 4 = 1, and (1 - 2) mod 4 leads back to 3.
				EXPECT_EQ(ownSide(worldSide(static_cast< Side >(side), static_cast< Rotation >(rotation)), static_cast< Rotation >(rotation)), static_cast< Side >(side));
			}

			// Corners move on by the rotation as sides do: at rotation 3, corner 1 lands on (1 +
			// 3) % 4 = 0.
			EXPECT_EQ(worldCorner(1, static_cast< Rotation >(rotation)), (1 + rotation) % 4) << "the own NE corner";
		}
	}

	TEST(TileWorldLayoutTest, CellCentresSitOnAGridCentredOnTheOrigin)
	{
		Layout layout;
		ASSERT_TRUE(layout.resize(2, 2, 10.0F));

		// Half a cell in from the corner of the grid: (0 + 0.5 - 2/2) · 10 = -5 on both axes.
		const auto first = layout.cellCentre(0, 0);
		EXPECT_EQ(first.x(), -5.0F);
		EXPECT_EQ(first.y(), 0.0F);
		EXPECT_EQ(first.z(), -5.0F);

		// Odd and unequal sides put a cell centre on the origin and expose swapped axes: x is (4 +
		// 0.5 - 2.5) · 4 = 8 and z is (2 + 0.5 - 1.5) · 4 = 4.
		ASSERT_TRUE(layout.resize(5, 3, 4.0F));
		const auto last = layout.cellCentre(4, 2);
		EXPECT_EQ(last.x(), 8.0F);
		EXPECT_EQ(last.z(), 4.0F);

		// Without a resize there are no cells, yet the tile size already holds its default.
		const Layout fresh;
		EXPECT_TRUE(fresh.cells().empty());
		EXPECT_EQ(fresh.tileSize(), Layout::DefaultTileSize);
	}
}
