/*
 * Checks a height lattice laid over the corners of a tile grid: how noise fills it, how relaxation
 * brings its edges within the tiles' slope rules, and how heights are read back. A table covers
 * refusals with their exact error texts, and the other tests compare results with heights
 * recomputed here or with an independent measure of the worst edge. Data runs from a layout
 * through generate or flatten, which size the lattice, to constrain, which refuses a lattice of
 * another size or a cell without a tile. Solve joins generation and relaxation and lowers the
 * amplitude until the rules are met or the relief is flat. The last test hashes whole solves to
 * show that a seed fixes the result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Base/Algorithms/PerlinNoise.hpp"
#include "Base/NonCryptographicHash.hpp"
#include "Base/Severity.hpp"
#include "Support/TraceCapture.hpp"
#include "TileWorld/Layout.hpp"
#include "TileWorld/Relief.hpp"
#include "TileWorldTesting.hpp"

namespace Ovl::TileWorld
{
	namespace
	{
		using Tests::makeTile;
		using Tests::makeUniformLayout;
		using Tests::streamed;
		using Tests::worstEdgeExcess;

		constexpr float NaN{std::numeric_limits< float >::quiet_NaN()};
		constexpr float Infinity{std::numeric_limits< float >::infinity()};

		// States no slope rule and so takes the helper's default. Cases about a particular rule
		// make their own tile.
		const auto Gentle = makeTile("gentle");

		/** @brief A width × depth layout of tiles with rules and rotations drawn from the seed, two tiles in three with an axis. */
		Layout
		mixedLayout (uint32_t width, uint32_t depth, float tileSize, uint32_t seed)
		{
			// The engine's sequence for a seed is fixed by the C++ standard, but the
			// distribution's arithmetic is left to the library. Layouts drawn here are therefore
			// repeatable within one build, not sure to be equal across standard libraries.
			std::mt19937 random{seed};
			std::uniform_real_distribution< float > slope{0.05F, 0.6F};
			Layout layout;

			// A refused size leaves the new layout empty, and generate turns an empty layout down,
			// so the caller's own check fails.
			if ( !layout.resize(width, depth, tileSize) )
			{
				return layout;
			}

			for ( uint32_t y = 0; y < depth; ++y )
			{
				for ( uint32_t x = 0; x < width; ++x )
				{
					// Braces evaluate their items from left to right, which fixes the order of the
					// three draws; function arguments would not promise that. The axis slope is a
					// quarter of a second draw, so it lies between 0.0125 and 0.15.
					const SlopeRule rule{slope(random), slope(random) * 0.25F, static_cast< SlopeAxis >(random() % 3)};
					// Rotations run from 0 to 7, so some go past a full turn. The result can be
					// dropped because the cell lies inside the grid and the tile is not null.
					static_cast< void >(layout.place(x, y, makeTile("mixed", {}, rule), static_cast< Rotation >(random() % 8)));
				}
			}

			return layout;
		}

		/** @brief The FNV-1a hash of the relief's height bytes. */
		uint64_t
		heightHash (const Relief & relief)
		{
			// Stricter than comparing floats: 0 and -0 are equal as numbers but differ in their
			// bytes, and so in the hash.
			return Base::fnv1a64(relief.heights().data(), relief.heights().size() * sizeof(float));
		}

		/** @brief Lays out, solves and hashes the relief of a seed: everything its own. */
		uint64_t
		solvedHash (uint32_t seed)
		{
			const auto layout = mixedLayout(40, 30, 8.0F, seed);
			Relief relief;
			const auto report = relief.solve(layout, {60.0F, 90.0F, seed});

			// 0 stands for a solve without a report. If two seeds both ended here, their hashes
			// would be equal and the closing inequality of the last test would fail.
			return report.has_value() ? heightHash(relief) : 0;
		}

		/** @brief One call on a relief of a 4 × 4 layout of 16 m gentle tiles, its result and the errors it traces. */
		struct ReliefCase
		{
			const char * name;
			// The layout is shared by the whole table and therefore const. A case that needs other
			// tiles or sizes ignores it and builds its own.
			std::function< bool (const Layout &, Relief &) > call;
			bool expected;
			std::vector< std::string > errors;
		};

		const std::vector< ReliefCase > &
		reliefCases ()
		{
			static const std::vector< ReliefCase > cases{
				{"an amplitude of 1000", [] (const Layout & layout, Relief & relief) { return relief.generate(layout, {1000.0F, 64.0F, 1}) && relief.range().second <= 1000.0F; }, true, {}},
				{"an amplitude of 1000.5", [] (const Layout & layout, Relief & relief) { return relief.generate(layout, {1000.5F, 64.0F, 1}); }, false, {
					"generate(): refused (amplitude 1000.5 out of 0 to 1000, or wavelength 64 not > 0) !"}},
				{"a negative amplitude", [] (const Layout & layout, Relief & relief) { return relief.generate(layout, {-1.0F, 64.0F, 1}); }, false, {
					"generate(): refused (amplitude -1 out of 0 to 1000, or wavelength 64 not > 0) !"}},
				{"a NaN amplitude", [] (const Layout & layout, Relief & relief) { return relief.generate(layout, {NaN, 64.0F, 1}); }, false, {
					"generate(): refused (amplitude nan out of 0 to 1000, or wavelength 64 not > 0) !"}},
				{"a wavelength of 0", [] (const Layout & layout, Relief & relief) { return relief.generate(layout, {10.0F, 0.0F, 1}); }, false, {
					"generate(): refused (amplitude 10 out of 0 to 1000, or wavelength 0 not > 0) !"}},
				{"an infinite wavelength", [] (const Layout & layout, Relief & relief) { return relief.generate(layout, {10.0F, Infinity, 1}); }, false, {
					"generate(): refused (amplitude 10 out of 0 to 1000, or wavelength inf not > 0) !"}},
				{"a subnormal wavelength, which makes the noise coordinates infinite", [] (const Layout & layout, Relief & relief) {
					// The wavelength is > 0, yet the outer corners lie 32 m from the centre, and
					// 32 divided by about 1.4e-45 is past the largest float. The refusal uses the
					// same text as a wavelength that is not > 0.
					return relief.generate(layout, {10.0F, std::numeric_limits< float >::denorm_min(), 1});
				}, false, {"generate(): refused (amplitude 10 out of 0 to 1000, or wavelength " + streamed(std::numeric_limits< float >::denorm_min()) + " not > 0) !"}},
				{"a subnormal wavelength at amplitude 0, which reads no noise", [] (const Layout & layout, Relief & relief) {
					return relief.generate(layout, {0.0F, std::numeric_limits< float >::denorm_min(), 1}) && relief.range() == std::pair{0.0F, 0.0F};
				}, true, {}},
				{"tiles so large that the corners' world coordinates are infinite", [] (const Layout & /*layout*/, Relief & relief) {
					// The outer corners lie two tiles from the centre, at 6e38, past the largest
					// float of about 3.4e38.
					return relief.generate(makeUniformLayout(4, 4, 3e38F, Gentle), {10.0F, 64.0F, 1});
				}, false, {"generate(): refused (amplitude 10 out of 0 to 1000, or wavelength 64 not > 0) !"}},
				{"tiles so large that only the fine octave's coordinates are infinite", [] (const Layout & /*layout*/, Relief & relief) {
					// Here the corners reach 2e38 and stay finite, as does the coarse coordinate
					// after division by 1. The fine octave doubles it to 4e38, which overflows, so
					// checking the coarse coordinate alone would miss this.
					return relief.generate(makeUniformLayout(4, 4, 1e38F, Gentle), {10.0F, 1.0F, 1});
				}, false, {"generate(): refused (amplitude 10 out of 0 to 1000, or wavelength 1 not > 0) !"}},
				{"a refused generate keeps the heights", [] (const Layout & layout, Relief & relief) {
					// A first, accepted call gives the refused one something to lose. The heights
					// are copied before the second call, as a reference would follow a change and
					// compare equal to itself.
					const bool made = relief.generate(layout, {10.0F, 64.0F, 3});
					const auto before = relief.heights();
					return made && !relief.generate(layout, {10.0F, 0.0F, 3}) && relief.heights() == before;
				}, true, {"generate(): refused (amplitude 10 out of 0 to 1000, or wavelength 0 not > 0) !"}},
				{"an empty layout", [] (const Layout & /*layout*/, Relief & relief) { return relief.generate(Layout{}, {}); }, false, {"generate(): the layout is empty !"}},
				{"flatten an empty layout", [] (const Layout & /*layout*/, Relief & relief) { return relief.flatten(Layout{}, 1.0F); }, false, {
					"flatten(): the layout is empty or the height is not finite !"}},
				{"flatten to NaN", [] (const Layout & layout, Relief & relief) { return relief.flatten(layout, NaN) || !relief.heights().empty(); }, false, {
					"flatten(): the layout is empty or the height is not finite !"}},
				{"setHeight at x = width", [] (const Layout & layout, Relief & relief) { return relief.flatten(layout, 2.0F) && relief.setHeight(5, 0, 1.0F); }, false, {
					"setHeight(5, 0, 1): refused (outside the lattice or not finite) !"}},
				{"setHeight to infinity", [] (const Layout & layout, Relief & relief) { return relief.flatten(layout, 2.0F) && relief.setHeight(0, 4, -Infinity); }, false, {
					"setHeight(0, 4, -inf): refused (outside the lattice or not finite) !"}},
				{"setHeight on an empty relief", [] (const Layout & /*layout*/, Relief & relief) { return relief.setHeight(0, 0, 1.0F); }, false, {
					"setHeight(0, 0, 1): refused (outside the lattice or not finite) !"}},
				{"constrain an empty relief", [] (const Layout & layout, Relief & relief) { return relief.constrain(layout).converged; }, false, {
					"constrain(): the relief is not sized for this layout !"}},
				{"constrain a relief sized for another layout", [] (const Layout & layout, Relief & relief) {
					// 4 × 3 cells have 5 × 4 corners, the 4 × 4 layout has 5 × 5. The widths
					// agree, so the depth has to be compared as well.
					return relief.flatten(makeUniformLayout(4, 3, 16.0F, Gentle), 0.0F) && relief.constrain(layout).converged;
				}, false, {"constrain(): the relief is not sized for this layout !"}},
				{"constrain a layout with an empty cell", [] (const Layout & /*layout*/, Relief & relief) {
					Layout holed;
					// Four cells are empty, but one error is expected: constrain stops at the
					// first hole in index order, (1, 0), unlike validate on a layout, which lists
					// each of them.
					const bool made = holed.resize(3, 2, 16.0F) && holed.place(0, 0, Gentle, 0) && holed.place(2, 0, Gentle, 0);
					return made && relief.flatten(holed, 0.0F) && relief.constrain(holed).converged;
				}, false, {"constrain(): the cell (1, 0) holds no tile (validate the layout first) !"}},
				{"constrain a slope above 10", [] (const Layout & /*layout*/, Relief & relief) {
					// The relief is flat and breaks no slope, so the refusal comes from the rule
					// itself, before heights matter.
					const auto layout = makeUniformLayout(2, 2, 16.0F, makeTile("steep", {}, {10.5F, 1.0F, SlopeAxis::None}));
					return relief.flatten(layout, 0.0F) && relief.constrain(layout).converged;
				}, false, {"constrain(): the tile 'steep' states an invalid slope rule (10.5, 1) !"}},
				{"constrain a NaN axis slope", [] (const Layout & /*layout*/, Relief & relief) {
					const auto layout = makeUniformLayout(2, 2, 16.0F, makeTile("odd", {}, {1.0F, NaN, SlopeAxis::X}));
					return relief.flatten(layout, 0.0F) && relief.constrain(layout).converged;
				}, false, {"constrain(): the tile 'odd' states an invalid slope rule (1, nan) !"}},
				{"constrain a negative slope", [] (const Layout & /*layout*/, Relief & relief) {
					const auto layout = makeUniformLayout(2, 2, 16.0F, makeTile("pit", {}, {-0.5F, 1.0F, SlopeAxis::None}));
					return relief.flatten(layout, 0.0F) && relief.constrain(layout).converged;
				}, false, {"constrain(): the tile 'pit' states an invalid slope rule (-0.5, 1) !"}},
				{"constrain a steep tile among valid ones", [] (const Layout & /*layout*/, Relief & relief) {
					auto layout = makeUniformLayout(3, 3, 16.0F, Gentle);
					// The first slope, 1, is valid and the axis slope, 12, is not; one bad value
					// is enough. Four good cells come before (1, 1), so the check must go on past
					// the first cell.
					const bool placed = layout.place(1, 1, makeTile("spire", {}, {1.0F, 12.0F, SlopeAxis::Z}), 1);
					return placed && relief.flatten(layout, 0.0F) && relief.constrain(layout).converged;
				}, false, {"constrain(): the tile 'spire' states an invalid slope rule (1, 12) !"}},
				{"slopes of 0 and 10 are valid", [] (const Layout & /*layout*/, Relief & relief) {
					// Both ends of the range belong to it. A flat relief meets these limits
					// without moving, so convergence here shows that the rule was accepted.
					const auto layout = makeUniformLayout(2, 2, 16.0F, makeTile("edge", {}, {0.0F, 10.0F, SlopeAxis::Z}));
					return relief.flatten(layout, 0.0F) && relief.constrain(layout).converged;
				}, true, {}},
			};

			return cases;
		}
	}

	TEST(TileWorldReliefTest, EdgeCasesReturnAndTraceExactly)
	{
		const auto layout = makeUniformLayout(4, 4, 16.0F, Gentle);

		for ( const auto & testCase : reliefCases() )
		{
			SCOPED_TRACE(testCase.name);

			const Tests::TraceCapture traces;
			// New for each case, since several cases depend on a relief that has not been sized
			// yet.
			Relief relief;

			EXPECT_EQ(testCase.call(layout, relief), testCase.expected);
			EXPECT_EQ(Tests::tracedUnder(traces, Base::Severity::Error, Relief::TracerTag), testCase.errors);
		}
	}

	// The cell (1, 0) is left empty, while the level tile in (0, 0) has a corner raised to 40 m.
	// Relaxing cell by cell during the check would already have pulled that corner down before the
	// hole was found.
	TEST(TileWorldReliefTest, ARefusedConstrainTouchesNoHeight)
	{
		Layout layout;
		ASSERT_TRUE(layout.resize(2, 1, 16.0F));
		ASSERT_TRUE(layout.place(0, 0, makeTile("flat", {}, {0.0F, 0.0F, SlopeAxis::None}), 0));
		Relief relief;
		ASSERT_TRUE(relief.flatten(layout, 0.0F));
		ASSERT_TRUE(relief.setHeight(0, 0, 40.0F));

		const auto report = relief.constrain(layout);

		EXPECT_FALSE(report.converged);
		EXPECT_EQ(report.sweeps, 0U);
		// An infinite residual is above any tolerance, so a refusal cannot be taken for a relief
		// that meets its rules.
		EXPECT_EQ(report.residual, Infinity);
		EXPECT_EQ(relief.height(0, 0), 40.0F) << "the first cell's rule was read, but nothing moved";
	}

	TEST(TileWorldReliefTest, HeightsAreTwoOctavesOfTheSeededNoiseAtTheCorners)
	{
		constexpr float Amplitude{37.5F};
		constexpr float Wavelength{100.0F};
		constexpr float TileSize{12.5F};
		const auto layout = makeUniformLayout(64, 48, TileSize, Gentle);
		Relief relief;
		ASSERT_TRUE(relief.generate(layout, {Amplitude, Wavelength, 7}));
		// Heights sit on corners, so there is one more than there are cells along each side: 64 ×
		// 48 cells have 65 × 49 corners.
		ASSERT_EQ(relief.width(), 65U);
		ASSERT_EQ(relief.depth(), 49U);
		ASSERT_EQ(relief.heights().size(), 65U * 49U);

		// A second generator with the same seed, so the expected heights are computed apart from
		// the relief.
		const Base::Algorithms::PerlinNoise< float > noise{7};
		std::mt19937 pick{20261231};
		double spread = 0.0;

		for ( int sample = 0; sample < 200; ++sample )
		{
			const auto x = static_cast< uint32_t >(pick() % 65);
			const auto y = static_cast< uint32_t >(pick() % 49);
			/* The corner (x, y) lies at ((x - 64/2)·tileSize, (y - 48/2)·tileSize) in the world. */
			const float u = ((static_cast< float >(x) - 32.0F) * TileSize) / Wavelength;
			// For y = 0 this is (0 - 24) · 12.5 / 100 = -3, and for y = 48 it is 3, so the samples
			// lie on both sides of the noise origin.
			const float v = ((static_cast< float >(y) - 24.0F) * TileSize) / Wavelength;
			const double coarse = noise.generate(u, v, 0.37F);
			// Twice the frequency, and another third coordinate, so the fine octave reads a
			// different slice of the noise from the coarse one.
			const double fine = noise.generate(2.0F * u, 2.0F * v, 0.71F);
			// The coarse octave weighs twice the fine one, and the mean is stretched from 0 to 1
			// onto -1 to 1. With coarse 0.75 and fine 0.6 the mean is 0.7, which becomes 0.4 and
			// then 15 m.
			const double expected = (((2.0 * coarse + fine) / 3.0) * 2.0 - 1.0) * Amplitude;

			EXPECT_NEAR(relief.height(x, y), expected, 1e-6 * Amplitude) << "corner (" << x << ", " << y << ")";
			spread = std::max(spread, std::abs(expected));
		}

		// Without this, noise that was constant on both sides of the comparison would pass. Some
		// sample has to exceed 7.5 m.
		EXPECT_GT(spread, 0.2 * Amplitude) << "the samples see relief, not a plane";
	}

	TEST(TileWorldReliefTest, AConvergedReliefHoldsEveryEdgeToTheStricterRuleOfItsCells)
	{
		const auto layout = mixedLayout(24, 20, 4.0F, 11);
		Relief relief;
		ASSERT_TRUE(relief.generate(layout, {12.0F, 30.0F, 5}));
		// Makes the test meaningful: on a relief that already met the rules, a constrain that did
		// nothing would pass.
		ASSERT_GT(worstEdgeExcess(layout, relief), 1.0) << "the noise breaks the rules before the relaxation";

		const auto report = relief.constrain(layout);

		ASSERT_TRUE(report.converged);
		EXPECT_GT(report.sweeps, 1U);
		EXPECT_LE(report.residual, Relief::Tolerance);
		// Attempts and amplitude belong to solve; a direct constrain leaves both at 0.
		EXPECT_EQ(report.attempts, 0U);
		EXPECT_EQ(report.amplitude, 0.0F);
		// Measured from the layout and the heights, so the result does not rest on the residual
		// the relief reports about itself.
		EXPECT_LE(worstEdgeExcess(layout, relief), 0.001);
	}

	TEST(TileWorldReliefTest, AQuarterTurnLaysTheAxisRuleOnTheOtherWorldEdges)
	{
		/* Free along everything (10 m per metre) but the own X edges, which must stay level. */
		const auto tile = makeTile("terrace", {}, {10.0F, 0.0F, SlopeAxis::X});

		for ( uint32_t rotation = 0; rotation < 4; ++rotation )
		{
			SCOPED_TRACE(rotation);

			// On a 10 m edge the free slope allows a rise of 100 m, far above the 40 m of the
			// steepest edge set below. The level rule is thus what moves the corners.
			const auto layout = makeUniformLayout(1, 1, 10.0F, tile, static_cast< Rotation >(rotation));
			Relief relief;
			ASSERT_TRUE(relief.flatten(layout, 0.0F));
			/* NW 0, NE 10, SE 50, SW 40: every edge rises, and levelling one pair of opposite edges leaves the other pair steep. */
			ASSERT_TRUE(relief.setHeight(1, 0, 10.0F));
			ASSERT_TRUE(relief.setHeight(1, 1, 50.0F));
			ASSERT_TRUE(relief.setHeight(0, 1, 40.0F));

			const auto report = relief.constrain(layout);
			ASSERT_TRUE(report.converged);

			// The corners come in the order NW, NE, SE, SW, so north is 0 and 1, south 3 and 2,
			// west 0 and 3, east 1 and 2.
			const auto corners = relief.cellHeights(0, 0);
			const float north = std::abs(corners[0] - corners[1]);
			const float south = std::abs(corners[3] - corners[2]);
			const float west = std::abs(corners[0] - corners[3]);
			const float east = std::abs(corners[1] - corners[2]);

			// A half turn lays the X edges back on the world X direction, so rotation 2 acts like
			// 0 and 3 like 1.
			if ( rotation % 2 == 0 )
			{
				// Both bounds are needed: the first shows that the rule acts on this pair, the
				// second that it does not spread to the other.
				EXPECT_LE(std::max(north, south), 0.001F) << "the world X edges are the own X edges";
				EXPECT_GT(std::min(west, east), 1.0F) << "the world Z edges are free";
			}
			else
			{
				EXPECT_LE(std::max(west, east), 0.001F) << "the world Z edges are the own X edges";
				EXPECT_GT(std::min(north, south), 1.0F) << "the world X edges are free";
			}

			EXPECT_LE(worstEdgeExcess(layout, relief), 0.001);
		}
	}

	TEST(TileWorldReliefTest, EachRelaxationFollowsTheLayoutAsItIsThen)
	{
		/* Every step changes the cells' limits between two relaxations of the same relief; the edges are checked each
		 * time against the layout as it then stands. */
		const auto level = makeTile("level", {}, {0.0F, 0.0F, SlopeAxis::None});
		const auto terrace = makeTile("terrace", {}, {1.0F, 0.0F, SlopeAxis::X});
		auto layout = mixedLayout(6, 5, 4.0F, 21);
		Relief relief;
		ASSERT_TRUE(relief.generate(layout, {6.0F, 12.0F, 8}));

		// The lambdas hold the layout by reference, so they change the one that is relaxed next.
		// The empty first step relaxes it as it was generated. The last two keep 6 × 5 cells, so
		// the lattice still fits: one halves the tile size, and with it the rise a slope permits,
		// the other draws new rules.
		const std::vector< std::function< void () > > changes{
			[] { },
			[&] { ASSERT_TRUE(layout.place(2, 3, level, 0)); },
			[&] { ASSERT_TRUE(layout.place(4, 1, terrace, 0)); },
			[&] { ASSERT_TRUE(layout.place(4, 1, terrace, 3)); },
			[&] { layout = mixedLayout(6, 5, 2.0F, 21); },
			[&] { layout = mixedLayout(6, 5, 2.0F, 22); },
		};

		for ( size_t step = 0; step < changes.size(); ++step )
		{
			SCOPED_TRACE(step);

			changes[step]();
			// Corner (3, 3) belongs to the cell (2, 3), among others, so from the second step on
			// the level tile has a raised corner to pull down until new layouts replace it.
			ASSERT_TRUE(relief.setHeight(3, 3, 9.0F)) << "something to relax";
			const auto report = relief.constrain(layout);
			ASSERT_TRUE(report.converged);
			EXPECT_LE(worstEdgeExcess(layout, relief), 0.001);
		}

		/* A refusal forgets the list; the next relaxation of a good layout builds it again. */
		{
			const Tests::TraceCapture traces;
			Layout holed;
			// The size matches the relief, so the refusal comes from the empty cells and not from
			// the size check.
			ASSERT_TRUE(holed.resize(6, 5, 2.0F));
			EXPECT_FALSE(relief.constrain(holed).converged);
		}
		ASSERT_TRUE(relief.setHeight(1, 1, -9.0F));
		ASSERT_TRUE(relief.constrain(layout).converged);
		EXPECT_LE(worstEdgeExcess(layout, relief), 0.001);

		/* The same cells' limits in the same order, on a grid of another width: 6 × 5, then 5 × 6 cells. */
		const auto steady = makeTile("steady", {}, {0.3F, 0.1F, SlopeAxis::Z});
		const auto wide = makeUniformLayout(6, 5, 2.0F, steady);
		// Both grids have 30 cells and 42 corners with equal limits, so comparing counts or limits
		// cannot tell them apart. Edges kept from the wide grid would join the wrong corners in
		// this one.
		const auto turned = makeUniformLayout(5, 6, 2.0F, steady);
		ASSERT_TRUE(relief.generate(wide, {6.0F, 12.0F, 9}));
		ASSERT_TRUE(relief.constrain(wide).converged);
		EXPECT_LE(worstEdgeExcess(wide, relief), 0.001);
		// Taken after a relaxation, so whatever the relief keeps from it is copied too. The copy
		// and the relief then go through the same steps on the turned grid.
		Relief copy = relief;
		ASSERT_TRUE(copy.generate(turned, {6.0F, 12.0F, 9}));
		ASSERT_TRUE(copy.constrain(turned).converged);
		EXPECT_LE(worstEdgeExcess(turned, copy), 0.001);
		ASSERT_TRUE(relief.generate(turned, {6.0F, 12.0F, 9}));
		ASSERT_TRUE(relief.constrain(turned).converged);
		EXPECT_LE(worstEdgeExcess(turned, relief), 0.001);
		// Equal to the last bit, because both ran the same steps from the same noise.
		EXPECT_EQ(relief.heights(), copy.heights()) << "a copy relaxes as the relief it came from";
	}

	TEST(TileWorldReliefTest, CornersAtTheEndsOfTheFloatRangeRelaxToFiniteHeights)
	{
		const auto layout = makeUniformLayout(2, 1, 16.0F, Gentle);
		Relief relief;
		ASSERT_TRUE(relief.flatten(layout, 0.0F));
		/* Their difference is past the largest float. */
		ASSERT_TRUE(relief.setHeight(0, 0, 3e38F));
		// 3e38 - (-3e38) is 6e38, which a float can only hold as infinity. A relaxation that took
		// the difference in float would spread infinite or NaN heights.
		ASSERT_TRUE(relief.setHeight(1, 0, -3e38F));
		ASSERT_TRUE(relief.setHeight(2, 1, 3e38F));

		const auto report = relief.constrain(layout);

		EXPECT_TRUE(std::ranges::all_of(relief.heights(), [] (float height) { return std::isfinite(height); }));
		EXPECT_TRUE(std::isfinite(report.residual));
		EXPECT_TRUE(report.converged);
		EXPECT_LE(worstEdgeExcess(layout, relief), 0.001);
	}

	TEST(TileWorldReliefTest, SolveAtAmplitudeZeroIsFlatAtOnce)
	{
		const auto layout = mixedLayout(8, 8, 16.0F, 3);
		Relief relief;
		const Tests::TraceCapture traces;

		const auto report = relief.solve(layout, {0.0F, 64.0F, 9});

		ASSERT_TRUE(report.has_value());
		// One sweep is still needed to find that nothing has to move.
		EXPECT_EQ(report->sweeps, 1U);
		EXPECT_EQ(report->residual, 0.0F);
		EXPECT_TRUE(report->converged);
		// The first try counts, so success at once is 1, not 0.
		EXPECT_EQ(report->attempts, 1U);
		EXPECT_EQ(report->amplitude, 0.0F);
		EXPECT_EQ(relief.range(), (std::pair{0.0F, 0.0F}));
		EXPECT_EQ(relief.heights().size(), 81U);
		// Covers traces of every severity, not just errors: a solve that works at once stays
		// silent.
		EXPECT_TRUE(traces.entries().empty());
	}

	TEST(TileWorldReliefTest, SolveHalvesTheAmplitudeUntilLevelTilesConverge)
	{
		constexpr float Amplitude{1000.0F};
		// With both slopes at 0, every edge must be level, so the whole lattice has to come to one
		// height. That is the slowest demand to meet from a large amplitude.
		const auto layout = makeUniformLayout(64, 64, 16.0F, makeTile("level", {}, {0.0F, 0.0F, SlopeAxis::None}));
		Relief relief;
		const Tests::TraceCapture traces;

		const auto report = relief.solve(layout, {Amplitude, 768.0F, 1});

		ASSERT_TRUE(report.has_value());
		ASSERT_TRUE(report->converged);
		ASSERT_GE(report->attempts, 2U) << "1000 m of this relief cannot be levelled in 4096 sweeps";
		ASSERT_LE(report->attempts, Relief::MaximumAttempts);
		// The attempt n runs at 1000 / 2^(n - 1), so a success on the third means 250 m. Halving
		// is exact in float here, which allows an exact comparison.
		EXPECT_EQ(report->amplitude, Amplitude / static_cast< float >(1U << (report->attempts - 1)));

		const auto warnings = Tests::tracedUnder(traces, Base::Severity::Warning, Relief::TracerTag);
		// A failed attempt leaves one warning, and the one that converges adds none.
		ASSERT_EQ(warnings.size(), report->attempts - 1);

		for ( uint32_t attempt = 1; attempt < report->attempts; ++attempt )
		{
			const std::string prefix = "solve(): amplitude " + streamed(Amplitude / static_cast< float >(1U << (attempt - 1))) + " m left a ";
			// rfind with position 0 tests whether the text starts with the prefix. The violation
			// that follows is a measured value, so the text is checked around it.
			EXPECT_EQ(warnings[attempt - 1].rfind(prefix, 0), 0U) << warnings[attempt - 1];
			EXPECT_TRUE(warnings[attempt - 1].ends_with(" m violation after 4096 sweeps.")) << warnings[attempt - 1];
		}

		const auto [lowest, highest] = relief.range();
		// The farthest corners are joined by 64 edges along one axis and 64 along the other. With
		// up to 0.001 m left on each, their heights may differ by 0.128 m.
		EXPECT_LE(highest - lowest, 0.001F * 64.0F * 2.0F) << "level tiles pull the whole relief towards one height";
	}

	TEST(TileWorldReliefTest, SolveOfALayoutConstrainRefusesEndsFlatAfterFiveAttempts)
	{
		Layout layout;
		ASSERT_TRUE(layout.resize(2, 2, 16.0F));
		ASSERT_TRUE(layout.place(0, 0, Gentle, 0));
		Relief relief;
		const Tests::TraceCapture traces;

		const auto report = relief.solve(layout, {20.0F, 64.0F, 1});

		ASSERT_TRUE(report.has_value());
		EXPECT_FALSE(report->converged);
		EXPECT_EQ(report->residual, Infinity);
		// Five amplitudes from 20 m down to 1.25 m, then a last try on the flat relief. Constrain
		// refuses that one too, for the empty cell, so the report stays unconverged although the
		// heights are level.
		EXPECT_EQ(report->attempts, 6U);
		EXPECT_EQ(report->amplitude, 0.0F);
		EXPECT_EQ(relief.range(), (std::pair{0.0F, 0.0F}));
		// Six refusals, one for each attempt including the flat one, while the warnings below name
		// the five amplitudes and then the fallback.
		EXPECT_EQ(Tests::tracedUnder(traces, Base::Severity::Error, Relief::TracerTag), std::vector< std::string >(6, "constrain(): the cell (1, 0) holds no tile (validate the layout first) !"));
		EXPECT_EQ(Tests::tracedUnder(traces, Base::Severity::Warning, Relief::TracerTag), (std::vector< std::string >{
			"solve(): amplitude 20 m left a inf m violation after 0 sweeps.",
			"solve(): amplitude 10 m left a inf m violation after 0 sweeps.",
			"solve(): amplitude 5 m left a inf m violation after 0 sweeps.",
			"solve(): amplitude 2.5 m left a inf m violation after 0 sweeps.",
			"solve(): amplitude 1.25 m left a inf m violation after 0 sweeps.",
			"solve(): no amplitude met the slope rules after 4 halvings; the relief is flat."}));

		// The two refusals differ for the caller: when generate refuses there is no report, when
		// constrain refuses there is a report that did not converge.
		EXPECT_FALSE(relief.solve(Layout{}, {}).has_value()) << "generate refuses an empty layout";
	}

	TEST(TileWorldReliefTest, SurfaceHeightInterpolatesTheCellsCorners)
	{
		const auto layout = makeUniformLayout(4, 3, 10.0F, Gentle);
		Relief relief;
		ASSERT_TRUE(relief.generate(layout, {25.0F, 30.0F, 2}));

		/* The corner (1, 2) lies at world ((1 - 2)·10, (2 - 1.5)·10). */
		EXPECT_EQ(relief.surfaceHeight(layout, {-10.0F, 99.0F, 5.0F}), relief.height(1, 2));
		// The north-west outer corner of a 40 m × 30 m grid centred on the origin; the west and
		// north edges belong to the surface.
		EXPECT_EQ(relief.surfaceHeight(layout, {-20.0F, 0.0F, -15.0F}), relief.height(0, 0));

		/* A point a quarter of the way east and three quarters south in the cell (2, 0). */
		const auto corners = relief.cellHeights(2, 0);
		EXPECT_EQ(corners[0], relief.height(2, 0));
		EXPECT_EQ(corners[1], relief.height(3, 0));
		EXPECT_EQ(corners[2], relief.height(3, 1));
		EXPECT_EQ(corners[3], relief.height(2, 1));
		// Bilinear weights for a point 0.25 east and 0.75 south: 0.1875, 0.0625, 0.1875 and
		// 0.5625, which add up to 1.
		const double expected = 0.75 * 0.25 * corners[0] + 0.25 * 0.25 * corners[1] + 0.25 * 0.75 * corners[2] + 0.75 * 0.75 * corners[3];
		// x is (2.25 - 2) · 10 = 2.5 and z is (0.75 - 1.5) · 10 = -7.5.
		const auto inside = relief.surfaceHeight(layout, {2.5F, 0.0F, -7.5F});
		ASSERT_TRUE(inside.has_value());
		EXPECT_NEAR(*inside, expected, 1e-5);

		// The range is half open: at u = 4 the point would fall into a fifth cell, which does not
		// exist.
		EXPECT_FALSE(relief.surfaceHeight(layout, {20.0F, 0.0F, 0.0F}).has_value()) << "u = width, the east outer edge";
		EXPECT_FALSE(relief.surfaceHeight(layout, {0.0F, 0.0F, 15.0F}).has_value()) << "v = depth, the south outer edge";
		EXPECT_FALSE(relief.surfaceHeight(layout, {-20.5F, 0.0F, 0.0F}).has_value());
		// NaN compares false with both bounds, so a check written as "below 0 or past the end"
		// would let it through.
		EXPECT_FALSE(relief.surfaceHeight(layout, {NaN, 0.0F, 0.0F}).has_value());
		EXPECT_FALSE(relief.surfaceHeight(layout, {0.0F, 0.0F, Infinity}).has_value());
		// The point lies inside both grids, so the refusal rests on the depth, 4 cells against the
		// 3 the relief was sized for.
		EXPECT_FALSE(relief.surfaceHeight(makeUniformLayout(4, 4, 10.0F, Gentle), {0.0F, 0.0F, 0.0F}).has_value()) << "sized for another layout";

		/* The last lattice column as a cell: its east corners lie outside and read 0. */
		const auto last = relief.cellHeights(4, 1);
		EXPECT_EQ(last[0], relief.height(4, 1));
		EXPECT_EQ(last[1], 0.0F);
		EXPECT_EQ(last[2], 0.0F);
		EXPECT_EQ(last[3], relief.height(4, 2));
		// Adding 1 to the largest 32-bit value gives 0, so unchecked east corners would read
		// column 0.
		EXPECT_EQ(relief.cellHeights(std::numeric_limits< uint32_t >::max(), 0), (std::array{0.0F, 0.0F, 0.0F, 0.0F})) << "no wrap to the first column";
		EXPECT_EQ(relief.height(5, 0), 0.0F);

		const auto [lowest, highest] = relief.range();
		EXPECT_EQ(lowest, *std::ranges::min_element(relief.heights()));
		EXPECT_EQ(highest, *std::ranges::max_element(relief.heights()));
		EXPECT_LT(lowest, highest);
		// An empty relief has no lowest or highest height and answers 0 for both.
		EXPECT_EQ(Relief{}.range(), (std::pair{0.0F, 0.0F}));
	}

	TEST(TileWorldReliefTest, FixedSeedsGiveTheSameHeightBytesTwiceInThreadsAndInAnotherProcess)
	{
		// The last seed is the largest 32-bit value, the upper end of what a seed can be.
		for ( const uint32_t seed : {1U, 7U, 4294967295U} )
		{
			SCOPED_TRACE(seed);

			// The lambda holds its seed by value and redoes the layout, noise and relaxation on
			// each call, so no run can lean on the state of another.
			Tests::expectSameHashEverywhere([seed] { return solvedHash(seed); });
		}

		// Shows that the seed reaches the result; a constant hash would pass the checks above.
		EXPECT_NE(solvedHash(1), solvedHash(7));
	}
}
