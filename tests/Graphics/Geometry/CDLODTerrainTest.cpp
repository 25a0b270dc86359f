/*
 * Checks the parts of the terrain that need no graphics device: layout, quantised height levels,
 * node boxes, draw selection, clipmap upload plans and ray-tracing mesh. Expected values are
 * worked out here from the grid's floats or written as plain numbers. A load with the fake
 * services fails at its device step, after the tables are built, so its result is dropped where
 * the tables are wanted. Draw tests set the patch index count before preparing a frame. Upload
 * tests plan, apply the plan to a CPU image and commit it, and then count stale texels, since that
 * count reads the committed centres.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <json/value.h>

#include "Base/Math/Matrix.hpp"
#include "Graphics/Frustum.hpp"
#include "Graphics/Geometry/CDLODTerrainResource.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Graphics::Geometry
{
	namespace
	{
		using Grid = Interface::Grid;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Matrix4 = Base::Math::Matrix< 4, float >;

		// Stands for a range without limit while staying finite; it is also the start value of the
		// search for a node's lowest and highest height.
		constexpr float LargestFinite{std::numeric_limits< float >::max()};

		/** @brief A rolling test surface: two ripples and a slope, heights between about -30 and 50 m. */
		float
		surface (float x, float z)
		{
			return 12.0F * std::sin(x * 0.031F) * std::cos(z * 0.027F) + 0.04F * x - 0.02F * z + 3.0F * std::sin((x + z) * 0.21F);
		}

		/** @brief A grid of cells × cells cells of cellSize metres, centred on the origin, heights from surface(). */
		std::shared_ptr< const Grid >
		rollingGrid (uint32_t cells, float cellSize)
		{
			auto grid = std::make_shared< Grid >();
			EXPECT_TRUE(grid->initializeByCellSize(cells, cellSize));

			for ( uint32_t row = 0; row < grid->pointCount(); ++row )
			{
				for ( uint32_t column = 0; column < grid->pointCount(); ++column )
				{
					// Positions are centred: with 512 cells of 1 m, column 0 lies at x = -256 and
					// column 512 at x = 256.
					const auto position = grid->position(column, row);
					grid->heights()[column + row * grid->pointCount()] = surface(position[0], position[2]);
				}
			}

			grid->updateBoundingBox();

			return grid;
		}

		/** @brief The 16-bit quantisation the clipmaps hold, written out from its definition. */
		uint16_t
		referenceQuantize (float height, float minimum, float range)
		{
			// Worked in double, which keeps the reference's own error far below a step near a
			// rounding boundary. std::round takes halves away from zero, which is up for heights
			// above the minimum: 2.5 steps give 3.
			const double scaled = std::round((static_cast< double >(height) - minimum) * (65535.0 / range));

			// The clamp comes before the cast, as converting a double outside the range of
			// uint16_t is undefined. A NaN would pass through std::clamp, so this reference is
			// given finite heights only.
			return static_cast< uint16_t >(std::clamp(scaled, 0.0, 65535.0));
		}

		/** @brief 64-bit FNV-1a of a text. */
		uint64_t
		fnv1a64 (std::string_view text)
		{
			uint64_t hash = 14695981039346656037ULL;

			for ( const char character : text )
			{
				// The cast stops a negative char from spreading its sign over the upper bits. The
				// xor comes before the multiplication, and the 64-bit product is meant to wrap.
				hash ^= static_cast< uint8_t >(character);
				hash *= 1099511628211ULL;
			}

			return hash;
		}

		/** @brief The parameters of the small terrain most cases use: 512 cells of 1 m, 16-quad patches, 256-texel clip levels moving by 8. */
		CDLODTerrainParameters
		smallParameters ()
		{
			CDLODTerrainParameters parameters;
			parameters.patchQuads = 16;
			parameters.clipLevelTexels = 256;
			parameters.clipUpdateTexels = 8;
			parameters.detailDistance = 60.0F;

			return parameters;
		}

		/** @brief A loaded terrain of 512 cells of 1 m (6 levels of detail, 3 clip levels), its grid kept for the references. */
		class SmallTerrain : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					m_grid = rollingGrid(512, 1.0F);

					/* Without a renderer the load's GPU step fails; the tables are built before it. */
					m_terrain.load(m_grid, smallParameters());
					// A fatal failure in SetUp() keeps the test body from running, so no case goes
					// on with empty tables.
					ASSERT_EQ(m_terrain.cellCount(), 512U);
					ASSERT_EQ(m_terrain.lodLevelCount(), 6U);
					ASSERT_EQ(m_terrain.clipLevelCount(), 3U);
				}

				// The source floats, from which the tests derive expected heights without asking
				// the terrain.
				std::shared_ptr< const Grid > m_grid;
				CDLODTerrainResource m_terrain{Tests::FakeServiceProvider::instance(), "Small"};
		};
	}

	TEST(CDLODTerrainLayout, LevelCountsClipLevelsAndDetailDistanceFollowTheGridSize)
	{
		struct Case
		{
			const char * label;
			uint32_t cells;
			uint32_t patchQuads;
			// Patches per side halved down to one: 1024 / 64 = 16 gives 16, 8, 4, 2 and 1, so five
			// levels; 65536 / 2 = 32768, the 15th power of two, gives sixteen.
			uint32_t lodLevels;
			uint32_t clipLevels;
			// The smallest power of two, 256 at least, that holds the last level with its margin:
			// 256 cells need 256 + 64 + 5 = 325 samples, so 512 texels; 64 cells need 133, so 256.
			uint32_t clipTexels;
			// In metres. The clamped values equal half the clip level less 34 texels, less a patch
			// diagonal: 256 - 34 - 64 x 1.41421 = 131.49, and 128 - 34 - 90.51 = 3.49. The larger
			// terrains keep 384.
			float detailDistance;
		};

		const CDLODTerrainParameters defaults;

		for ( const auto & [label, cells, patchQuads, lodLevels, clipLevels, clipTexels, detailDistance] : {
			Case{"1024 cells: one clip level holds the whole terrain", 1024, 64, 5, 1, 2048, 384.0F},
			Case{"256 cells: the clip level shrinks to 512 texels, the distance is clamped", 256, 64, 3, 1, 512, 131.49034F},
			Case{"65536 cells", 65536, 64, 11, 7, 2048, 384.0F},
			Case{"65536 cells of 2-quad patches: 16 levels, accepted", 65536, 2, 16, 7, 2048, 384.0F},
			Case{"a single level of detail", 64, 64, 1, 1, 256, 3.4903412F}
		} )
		{
			SCOPED_TRACE(label);
			auto parameters = defaults;
			parameters.patchQuads = patchQuads;

			const auto layout = planCDLODTerrain("T", cells, 1.0F, parameters);
			// The streamed part is evaluated only when the assertion fails, so an empty optional
			// is not dereferenced on the normal path.
			ASSERT_FALSE(layout.error.has_value()) << *layout.error;
			EXPECT_EQ(layout.lodLevelCount, lodLevels);
			EXPECT_EQ(layout.clipLevelCount, clipLevels);
			EXPECT_EQ(layout.parameters.clipLevelTexels, clipTexels);
			EXPECT_NEAR(layout.parameters.detailDistance, detailDistance, 1e-3F);
			EXPECT_EQ(layout.lodRanges[lodLevels - 1], LargestFinite) << "the coarsest level reaches everywhere";
			// With a scale of 0 the morph has no end: start + 1 / scale, which the range test
			// below takes as the end, has no finite value here.
			EXPECT_EQ(layout.morphConstants[lodLevels - 1], (std::pair{1e30F, 0.0F})) << "the coarsest level does not morph";

			/* Every clip level's samples, with the moving margin, must fit: the last one holds its whole level. */
			EXPECT_LE((cells >> (clipLevels - 1)) + 2 * parameters.clipUpdateTexels + 5, layout.parameters.clipLevelTexels);
		}
	}

	TEST(CDLODTerrainLayout, AShortTerrainClampsTheDetailDistanceWithBothWarnings)
	{
		const auto layout = planCDLODTerrain("Hill", 256, 1.0F, CDLODTerrainParameters{});

		ASSERT_FALSE(layout.error.has_value());
		// The order is part of the comparison: the clamp is reported first, and the second warning
		// then speaks of the clamped 131.49 m, not of the 384 m asked for.
		EXPECT_EQ(layout.warnings, (std::vector< std::string >{
			"Terrain 'Hill': a detail distance of 384 m would outrun the clip levels, clamped to 131.49 m.",
			"Terrain 'Hill': a detail distance of 131.49 m is short for patches of 64 m — levels may meet two by two."
		}));

		// Over 1024 cells the clip level keeps its 2048 texels, so 384 m fit and neither warning
		// appears.
		const auto roomy = planCDLODTerrain("Hill", 1024, 1.0F, CDLODTerrainParameters{});
		EXPECT_TRUE(roomy.warnings.empty());
	}

	TEST(CDLODTerrainLayout, RefusalsNameTheTerrainAndTheFaultyValue)
	{
		struct Case
		{
			uint32_t cells;
			uint32_t patchQuads;
			uint32_t clipTexels;
			uint32_t update;
			const char * error;
		};

		// The last three cases have valid shapes and fail on counts: 131072 / 2 = 65536 patches a
		// side need 17 levels; 262144 cells are halved eleven times, to 128, before they fit 256
		// texels with the margin of 69; and 128 - 34 = 94 texels are less than the 181 m diagonal
		// of a 128-quad patch.
		for ( const auto & [cells, patchQuads, clipTexels, update, error] : {
			// The first six fail the grid rule: odd patches of 3 and 1 quads, cell counts of 1000
			// and 0, 32 cells under a 64-quad patch, and 48 quads, which do not divide 1024.
			Case{1024, 3, 2048, 32, "Terrain 'T': the grid's 1024 cells must be a power of two, and a power-of-two multiple of the patch (3 quads, even)."},
			Case{1024, 1, 2048, 32, "Terrain 'T': the grid's 1024 cells must be a power of two, and a power-of-two multiple of the patch (1 quads, even)."},
			Case{1000, 8, 2048, 32, "Terrain 'T': the grid's 1000 cells must be a power of two, and a power-of-two multiple of the patch (8 quads, even)."},
			Case{0, 64, 2048, 32, "Terrain 'T': the grid's 0 cells must be a power of two, and a power-of-two multiple of the patch (64 quads, even)."},
			Case{32, 64, 2048, 32, "Terrain 'T': the grid's 32 cells must be a power of two, and a power-of-two multiple of the patch (64 quads, even)."},
			Case{1024, 48, 2048, 32, "Terrain 'T': the grid's 1024 cells must be a power of two, and a power-of-two multiple of the patch (48 quads, even)."},
			Case{1024, 64, 2048, 257, "Terrain 'T': a clip level of 2048 texels (a power of two, at least 256) cannot move by 257 texels (at most an eighth of it)."},
			Case{1024, 64, 2048, 0, "Terrain 'T': a clip level of 2048 texels (a power of two, at least 256) cannot move by 0 texels (at most an eighth of it)."},
			Case{1024, 64, 128, 8, "Terrain 'T': a clip level of 128 texels (a power of two, at least 256) cannot move by 8 texels (at most an eighth of it)."},
			Case{1024, 64, 384, 8, "Terrain 'T': a clip level of 384 texels (a power of two, at least 256) cannot move by 8 texels (at most an eighth of it)."},
			Case{131072, 2, 2048, 32, "Terrain 'T': 17 levels of detail, 16 at most — use a larger patch."},
			Case{262144, 64, 256, 32, "Terrain 'T': 12 clip levels of 256 texels would be needed for 262144 cells, 8 at most."},
			Case{256, 128, 256, 32, "Terrain 'T': clip levels of 256 texels cannot hold patches of 128 quads (32 update texels) — no detail distance fits."}
		} )
		{
			CDLODTerrainParameters parameters;
			parameters.patchQuads = patchQuads;
			parameters.clipLevelTexels = clipTexels;
			parameters.clipUpdateTexels = update;

			const auto layout = planCDLODTerrain("T", cells, 1.0F, parameters);
			// A layout that is accepted has no error text, so the comparison falls back to the
			// word "accepted" and fails with it.
			EXPECT_EQ(layout.error.value_or("accepted"), error);
		}
	}

	TEST(CDLODTerrainLayout, RangesDoubleAndEachMorphEndsInsideItsLevel)
	{
		const auto layout = planCDLODTerrain("T", 1024, 1.0F, CDLODTerrainParameters{});

		// Doubling a float is exact, so the ranges compare with equality. The last level leaves
		// the series because the root node has to be in range from any distance.
		EXPECT_EQ(layout.lodRanges[0], 384.0F);
		EXPECT_EQ(layout.lodRanges[1], 768.0F);
		EXPECT_EQ(layout.lodRanges[2], 1536.0F);
		EXPECT_EQ(layout.lodRanges[3], 3072.0F);
		EXPECT_EQ(layout.lodRanges[4], LargestFinite);
		// A morph starts 66 % of the way from the previous range to its own: 0.66 x 384 = 253.44,
		// then 384 + 0.66 x 384 = 637.44.
		EXPECT_NEAR(layout.morphConstants[0].first, 253.44F, 1e-3F);
		EXPECT_NEAR(layout.morphConstants[1].first, 637.44F, 1e-3F);

		for ( uint32_t level = 0; level + 1 < layout.lodLevelCount; ++level )
		{
			const auto [start, scale] = layout.morphConstants[level];
			// The scale is the inverse of the morph's length, so this recovers its end: for level
			// 0, 253.44 + 0.99 x 130.56 = 382.69, just under the range of 384. The loop bound
			// keeps out the coarsest level, whose scale of 0 would be divided by.
			const float end = start + 1.0F / scale;
			const float previous = level == 0 ? 0.0F : layout.lodRanges[level - 1];

			EXPECT_GT(start, previous) << level;
			EXPECT_LT(end, layout.lodRanges[level]) << "the morph is complete before the level's range: " << level;
			EXPECT_NEAR(end - start, 0.99F * (layout.lodRanges[level] - start), 1e-2F) << level;
		}

		// Starts at the coarsest level and runs on through the unused entries of the fixed-size
		// array, which carry the same pair.
		for ( uint32_t level = layout.lodLevelCount - 1; level < CDLODMaximumLevelsOfDetail; ++level )
		{
			EXPECT_EQ(layout.morphConstants[level], (std::pair{1e30F, 0.0F})) << level;
		}
	}

	TEST(CDLODTerrainLayout, TheMorphRatioIsUsedWithinItsBounds)
	{
		struct Case
		{
			float ratio;
			// Expected start in metres: 384 times the ratio, which is held between 0 and 0.95, a
			// NaN counting as 0.
			float levelZeroStart;
		};

		for ( const auto & [ratio, levelZeroStart] : {Case{1.2F, 384.0F * 0.95F}, Case{0.95F, 384.0F * 0.95F}, Case{-0.5F, 0.0F}, Case{NAN, 0.0F}, Case{0.5F, 192.0F}} )
		{
			CDLODTerrainParameters parameters;
			parameters.morphStartRatio = ratio;

			const auto layout = planCDLODTerrain("T", 1024, 1.0F, parameters);
			EXPECT_NEAR(layout.morphConstants[0].first, levelZeroStart, 1e-3F) << ratio;
			// The upper bound keeps the morph's length above zero: at 0.95 it is 0.99 x 19.2 = 19
			// m, while a ratio of 1 would leave no length to invert.
			EXPECT_TRUE(std::isfinite(layout.morphConstants[0].second)) << ratio;
			EXPECT_GT(layout.morphConstants[0].second, 0.0F) << ratio;
		}
	}

	TEST(CDLODTerrainLayout, CellSizeScalesTheDistances)
	{
		/* 2 m cells: every metre figure doubles, the texel counts stay. */
		const auto layout = planCDLODTerrain("T", 256, 2.0F, CDLODTerrainParameters{});

		EXPECT_EQ(layout.parameters.clipLevelTexels, 512U);
		// (222 - 90.51) texels of 2 m make 262.98 m, still under the default 384 m, so the clamp
		// applies as it does with 1 m cells.
		EXPECT_NEAR(layout.parameters.detailDistance, 2.0F * 131.49034F, 2e-3F);
	}

	TEST(CDLODTerrainResource, IdentityAndTheRefusedLoads)
	{
		// Declared first: the counts below cover what is traced from here on by all the terrains
		// of this test.
		Tests::TraceCapture capture;
		CDLODTerrainResource terrain{Tests::FakeServiceProvider::instance(), "Refused"};

		EXPECT_STREQ(terrain.classLabel(), "CDLODTerrainResource");
		// The identifier is the hash of the class label, so a change of the label changes the
		// identifier too.
		EXPECT_EQ(terrain.classUID(), fnv1a64("CDLODTerrainResource"));
		EXPECT_TRUE(terrain.is(fnv1a64("CDLODTerrainResource")));
		EXPECT_FALSE(terrain.is(fnv1a64("VertexGridResource")));
		EXPECT_EQ(terrain.flags() & GeometryFlagsMask, EnableHeightfieldSurface);
		EXPECT_EQ(terrain.dedicatedRTVertexFlags(), 6U);
		EXPECT_TRUE(terrain.isAdaptiveLOD());
		EXPECT_EQ(terrain.topology(), Topology::TriangleList);
		EXPECT_FALSE(terrain.isCreated());

		EXPECT_FALSE(terrain.load());
		EXPECT_EQ(capture.count(Base::Severity::Warning, "CDLODTerrainResource", "This resource is not intended to be loaded by default!"), 1U);

		CDLODTerrainResource fromJson{Tests::FakeServiceProvider::instance(), "Json"};
		EXPECT_FALSE(fromJson.load(Json::Value{Json::objectValue}));
		EXPECT_EQ(capture.count(Base::Severity::Warning, "CDLODTerrainResource", "This resource is not intended to be loaded by a JSON file!"), 1U);

		CDLODTerrainResource withoutGrid{Tests::FakeServiceProvider::instance(), "Null"};
		EXPECT_FALSE(withoutGrid.load(nullptr, CDLODTerrainParameters{}));
		CDLODTerrainResource emptyGrid{Tests::FakeServiceProvider::instance(), "Empty"};
		EXPECT_FALSE(emptyGrid.load(std::make_shared< const Grid >(), CDLODTerrainParameters{}));
		// Two, one for the null pointer and one for the grid that was not initialised: both are
		// refused with the same message.
		EXPECT_EQ(capture.count(Base::Severity::Error, "CDLODTerrainResource", "The height grid is invalid !"), 2U);

		/* A refused layout fails the load with its message and builds no table. */
		CDLODTerrainResource odd{Tests::FakeServiceProvider::instance(), "Odd"};
		CDLODTerrainParameters parameters;
		parameters.patchQuads = 3;
		EXPECT_FALSE(odd.load(rollingGrid(48, 1.0F), parameters));
		EXPECT_EQ(capture.count(Base::Severity::Error, "CDLODTerrainResource", "Terrain 'Odd': the grid's 48 cells must be a power of two, and a power-of-two multiple of the patch (3 quads, even)."), 1U);
		EXPECT_TRUE(odd.nodeHeightRanges().empty());
		EXPECT_EQ(odd.levelHeight(0, 0, 0), 0U) << "no grid, nothing read";
	}

	TEST_F(SmallTerrain, TheLevelsHoldTheQuantisedGridAndItsHalvings)
	{
		/* Level 0 holds the grid's samples, the pyramid levels 1 and 2 its halvings. */
		EXPECT_EQ(m_terrain.heightLevelZero().side(), 513U);
		// The pyramid starts at level 1, so its index is the clip level less one. Each halving
		// keeps both end samples: 513, 257, 129.
		ASSERT_EQ(m_terrain.heightPyramid().size(), 2U);
		EXPECT_EQ(m_terrain.heightPyramid()[0].side(), 257U);
		EXPECT_EQ(m_terrain.heightPyramid()[1].side(), 129U);

		const float minimum = m_grid->boundingBox().minimum[1];
		const float range = m_grid->boundingBox().maximum[1] - minimum;
		EXPECT_EQ(m_terrain.minimumHeight(), minimum);
		EXPECT_FLOAT_EQ(m_terrain.heightRange(), range);

		// Level 2 is halved from level 1, not from the grid, and both stay in floats: quantising
		// comes last, so no 16-bit rounding is carried from one level to the next.
		const auto level1 = m_grid->halvedTent();
		const auto level2 = level1.halvedTent();

		/* Lattice coordinate 0 is the terrain's centre at every level. */
		for ( const auto & [x, z] : std::vector< std::pair< int64_t, int64_t > >{{0, 0}, {-256, -256}, {255, 100}, {256, 256}, {-17, 211}} )
		{
			// Adding half the cell count turns a centred lattice coordinate into a grid column:
			// (-17, 211) reads column 239, row 467. The offset halves with each level: 256, 128,
			// 64.
			EXPECT_EQ(m_terrain.levelHeight(0, x, z), referenceQuantize(m_grid->height(static_cast< uint32_t >(x + 256), static_cast< uint32_t >(z + 256)), minimum, range)) << x << ", " << z;
		}

		for ( const auto & [x, z] : std::vector< std::pair< int64_t, int64_t > >{{0, 0}, {-128, -128}, {128, 128}, {31, -77}} )
		{
			EXPECT_EQ(m_terrain.levelHeight(1, x, z), referenceQuantize(level1.height(static_cast< uint32_t >(x + 128), static_cast< uint32_t >(z + 128)), minimum, range)) << x << ", " << z;
		}

		for ( const auto & [x, z] : std::vector< std::pair< int64_t, int64_t > >{{0, 0}, {-64, 64}, {13, -5}} )
		{
			EXPECT_EQ(m_terrain.levelHeight(2, x, z), referenceQuantize(level2.height(static_cast< uint32_t >(x + 64), static_cast< uint32_t >(z + 64)), minimum, range)) << x << ", " << z;
		}

		/* The extremes of the grid take the ends of the 16-bit range. */
		uint16_t lowest = 65535;
		uint16_t highest = 0;

		// Both ends are included, 513 points a side, since an extreme may lie on an edge sample.
		for ( int64_t z = -256; z <= 256; ++z )
		{
			for ( int64_t x = -256; x <= 256; ++x )
			{
				lowest = std::min(lowest, m_terrain.levelHeight(0, x, z));
				highest = std::max(highest, m_terrain.levelHeight(0, x, z));
			}
		}

		// The grid's minimum maps to step 0 and its maximum to step 65535, so the levels use the
		// full 16 bits.
		EXPECT_EQ(lowest, 0U);
		EXPECT_EQ(highest, 65535U);
	}

	TEST(CDLODTerrainResource, EveryLevelSampleIsTheQuantisedGridOnATableOfTerrains)
	{
		struct Case
		{
			const char * name;
			// Height of one grid point; the random case alone draws from the engine, the others
			// ignore it.
			std::function< float (uint32_t column, uint32_t row, std::mt19937 & random) > height;
		};

		/* Every sample of every level against the grid's floats (and their halvings) quantised one at a time: a smooth
		 * terrain, random heights a hair from the rounding boundaries, a range of kilometres with a cliff, a few
		 * spikes on a plain. */
		for ( const auto & [name, height] : {
			// The second case puts heights near (k + 0.5) steps of a 130 m span above -40 m, where
			// a small arithmetic error would tip a sample by one step.
			Case{"rolling", [] (uint32_t column, uint32_t row, std::mt19937 &) { return surface(static_cast< float >(column), static_cast< float >(row)); }},
			Case{"random near boundaries", [] (uint32_t, uint32_t, std::mt19937 & random) { return static_cast< float >(-40.0 + (static_cast< double >(random() % 65535) + 0.5) * (130.0 / 65535.0)); }},
			Case{"kilometres and a cliff", [] (uint32_t column, uint32_t row, std::mt19937 &) { return (column > 300 ? 9000.0F : -5000.0F) + 700.0F * std::sin(static_cast< float >(row) * 0.05F); }},
			Case{"spikes on a plain", [] (uint32_t column, uint32_t row, std::mt19937 &) { return (column * 7 + row * 13) % 97 == 0 ? 250.0F : 1.0F; }}
		} )
		{
			auto grid = std::make_shared< Grid >();
			ASSERT_TRUE(grid->initializeByCellSize(512, 1.0F));
			// The standard fixes the engine's sequence for a seed, and the heights take it with %
			// and no library distribution, so they are the same on every platform.
			std::mt19937 random{41};

			for ( uint32_t row = 0; row < grid->pointCount(); ++row )
			{
				for ( uint32_t column = 0; column < grid->pointCount(); ++column )
				{
					grid->heights()[column + row * grid->pointCount()] = height(column, row, random);
				}
			}

			grid->updateBoundingBox();

			CDLODTerrainResource terrain{Tests::FakeServiceProvider::instance(), "Table"};
			terrain.load(grid, smallParameters());
			ASSERT_EQ(terrain.clipLevelCount(), 3U) << name;

			const float minimum = grid->boundingBox().minimum[1];
			const float range = grid->boundingBox().maximum[1] - minimum;
			// A working copy, replaced by its own halving each time the loop goes up a level; the
			// grid given to the terrain stays as it was.
			Grid level = *grid;

			for ( uint32_t index = 0; index < 3; ++index )
			{
				if ( index > 0 )
				{
					level = level.halvedTent();
				}

				// A level's lattice runs from -half to half, both included: half is 256, 128 and
				// 64 for the three levels.
				const auto half = static_cast< int64_t >(level.cellCount() / 2);
				size_t wrong = 0;

				for ( int64_t z = -half; z <= half; ++z )
				{
					for ( int64_t x = -half; x <= half; ++x )
					{
						wrong += terrain.levelHeight(index, x, z) != referenceQuantize(level.height(static_cast< uint32_t >(x + half), static_cast< uint32_t >(z + half)), minimum, range) ? 1U : 0U;
					}
				}

				EXPECT_EQ(wrong, 0U) << name << ", level " << index;
			}
		}
	}

	TEST_F(SmallTerrain, LatticeCoordinatesBeyondALevelReadItsEdge)
	{
		struct Case
		{
			uint32_t level;
			int64_t x;
			int64_t z;
			// The edge point whose height must come back, each axis being clamped on its own.
			int64_t edgeX;
			int64_t edgeZ;
		};

		// Half the smallest int64_t is a very distant coordinate that still leaves room to add an
		// offset without overflow. The others lie just past an edge or far beyond it.
		for ( const auto & [level, x, z, edgeX, edgeZ] : {
			Case{0, -1000, 0, -256, 0}, Case{0, 257, 300, 256, 256}, Case{0, std::numeric_limits< int64_t >::min() / 2, 5, -256, 5},
			Case{1, 129, -129, 128, -128}, Case{2, 1'000'000, -1'000'000, 64, -64}
		} )
		{
			EXPECT_EQ(m_terrain.levelHeight(level, x, z), m_terrain.levelHeight(level, edgeX, edgeZ)) << level << ": " << x << ", " << z;
		}

		/* A level the terrain does not have reads nothing. */
		EXPECT_EQ(m_terrain.levelHeight(3, 0, 0), 0U);
		// Level 40 also exceeds the 32 bits of a cell count, where a shift by the level would be
		// undefined, so it must be turned away before any such arithmetic.
		EXPECT_EQ(m_terrain.levelHeight(40, 0, 0), 0U);
	}

	TEST_F(SmallTerrain, ARowReadsWhatEachOfItsPointsReads)
	{
		struct Case
		{
			const char * name;
			int64_t x;
			// Number of points to read; with 0 the buffer must stay untouched.
			int64_t count;
		};

		/* Level 0 spans the lattice [-256, 256], level 1 [-128, 128], level 2 [-64, 64]: runs wholly before, across the
		 * first edge, inside, across the last edge, past it, and over both edges at once. */
		const std::vector< Case > cases{
			{"before", -2000, 40}, {"across the first edge", -300, 90}, {"inside", -37, 61}, {"one point", 5, 1},
			{"across the last edge", 230, 70}, {"past the last edge", 300, 17}, {"over both edges", -400, 800}, {"empty", 0, 0}
		};

		for ( uint32_t level = 0; level < 3; ++level )
		{
			for ( const auto & entry : cases )
			{
				// Rows -1000 and 1000 lie beyond all three levels and read their first and last
				// row; 77 is inside levels 0 and 1 but already past level 2's last row, 64.
				for ( const int64_t z : {int64_t{-1000}, int64_t{-3}, int64_t{0}, int64_t{77}, int64_t{1000}} )
				{
					/* A guard past the run shows a write beyond count. */
					std::vector< uint16_t > row(static_cast< size_t >(entry.count) + 1, 0xBEEF);
					m_terrain.levelRow(level, entry.x, z, entry.count, row.data());

					for ( int64_t index = 0; index < entry.count; ++index )
					{
						// The single-point read is the reference: however a row handles the part
						// past an edge, it must repeat the edge sample in the same places.
						ASSERT_EQ(row[static_cast< size_t >(index)], m_terrain.levelHeight(level, entry.x + index, z)) << "level " << level << ", " << entry.name << ", z " << z << ", point " << index;
					}

					EXPECT_EQ(row.back(), 0xBEEF) << "level " << level << ", " << entry.name << ": written past the run";
				}
			}
		}

		/* A level the terrain does not have reads zeros. */
		std::vector< uint16_t > missing(8, 0xBEEF);
		// The buffer starts full of 0xBEEF, so zeros show that the call writes them and does not
		// just return.
		m_terrain.levelRow(3, -4, 0, 8, missing.data());
		EXPECT_TRUE(std::ranges::all_of(missing, [] (uint16_t height) { return height == 0; }));
	}

	TEST(CDLODTerrainResource, TheQuantisationRoundsHalvesUpAndHoldsItsEnds)
	{
		/* A range of 65535 m from 0: one step per metre, so that the heights name the steps. */
		constexpr float Range{65535.0F};
		constexpr float Infinity{std::numeric_limits< float >::infinity()};

		struct Case
		{
			float height;
			uint16_t expected;
		};

		for ( const auto & [height, expected] : {
			// Halves go up: 0.5 to 1, 2.5 to 3 where rounding to even would give 2, and 65534.5 to
			// 65535. Heights outside the range take its ends, infinities included, and a NaN takes
			// 0.
			Case{-5.0F, 0}, Case{0.0F, 0}, Case{0.49F, 0}, Case{0.5F, 1}, Case{1.49F, 1}, Case{2.5F, 3}, Case{1000.5F, 1001},
			Case{65534.49F, 65534}, Case{65534.5F, 65535}, Case{65535.0F, 65535}, Case{70000.0F, 65535},
			Case{Infinity, 65535}, Case{-Infinity, 0}, Case{std::numeric_limits< float >::quiet_NaN(), 0}
		} )
		{
			EXPECT_EQ(quantizeCDLODHeight(height, 0.0F, Range), expected) << height;
		}

		/* Over a range of odd steps, against the quantisation written from its definition. */
		std::mt19937 random{5};
		// Wider than the range under test, -31.7 to 51.6, so some heights fall off each end and
		// are clamped.
		std::uniform_real_distribution< float > heights{-40.0F, 60.0F};

		for ( int index = 0; index < 10000; ++index )
		{
			const float height = heights(random);
			ASSERT_EQ(quantizeCDLODHeight(height, -31.7F, 83.3F), referenceQuantize(height, -31.7F, 83.3F)) << height;
		}

		/* A run gives what each of its heights gives alone, whatever its length (the lanes and the tail), edges among
		 * the random ones: NaN, infinities, exact halves and the ends of the range. */
		std::vector< float > run;

		// 4099 is three more than a multiple of 4 and of 8, so the full run ends in a tail that
		// does not fill a group of lanes.
		for ( int index = 0; index < 4099; ++index )
		{
			run.push_back(heights(random));
		}

		// A NaN in the first place, three in a row, and one in the last place, which belongs to
		// the tail.
		for ( const size_t at : {size_t{0}, size_t{5}, size_t{6}, size_t{7}, size_t{4098}} )
		{
			run[at] = std::numeric_limits< float >::quiet_NaN();
		}

		run[9] = Infinity;
		run[10] = -Infinity;
		run[11] = -31.7F;
		run[12] = -31.7F + 83.3F;

		// An empty run, runs shorter than four, exactly four, one more, and the long run with its
		// tail.
		for ( const size_t count : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{5}, size_t{4099}} )
		{
			// One guard element past the end; with a count of 0 the vector holds nothing but the
			// guard.
			std::vector< uint16_t > quantized(count + 1, 0xBEEF);
			quantizeCDLODHeights(run.data(), count, -31.7F, 83.3F, quantized.data());

			for ( size_t index = 0; index < count; ++index )
			{
				ASSERT_EQ(quantized[index], quantizeCDLODHeight(run[index], -31.7F, 83.3F)) << "run of " << count << ", height " << index << ": " << run[index];
			}

			EXPECT_EQ(quantized[count], 0xBEEF) << "run of " << count << ": written past its end";
		}

		/* Halves of the one-metre steps land exactly on the rounding: they go up in a run as alone. */
		std::vector< float > halves;

		for ( int step = 0; step < 64; ++step )
		{
			// A small whole number plus a half is exact in float, so nothing but the rounding rule
			// decides: 0.5 becomes 1 and 63.5 becomes 64, which is index + 1.
			halves.push_back(static_cast< float >(step) + 0.5F);
		}

		std::vector< uint16_t > rounded(halves.size());
		quantizeCDLODHeights(halves.data(), halves.size(), 0.0F, Range, rounded.data());

		for ( size_t index = 0; index < halves.size(); ++index )
		{
			EXPECT_EQ(rounded[index], index + 1) << halves[index];
		}
	}

	TEST(CDLODTerrainResource, ARunQuantisesAsEachHeightAloneNearEveryRoundingBoundary)
	{
		struct Case
		{
			const char * label;
			float minimum;
			// Height span in metres. It may be 0 or tiny, and both quantising functions must then
			// still agree.
			float range;
		};

		/* Ranges whose steps are coarse, fine, huge or degenerate (a flat grid, a scale past the float range). */
		for ( const auto & [label, minimum, range] : {
			Case{"terrain metres", -31.7F, 83.3F}, Case{"one metre a step", 0.0F, 65535.0F}, Case{"a millimetre", 1000.0F, 0.001F},
			Case{"continental", -1.0e6F, 2.5e6F}, Case{"flat", 5.0F, 0.0F}, Case{"a scale past float", 0.0F, 1.0e-36F},
			Case{"far from zero", 3.0e7F, 512.0F}
		} )
		{
			SCOPED_TRACE(label);
			// A range of 0 makes this infinite, and the boundary heights below then collapse onto
			// the minimum. A range of 1e-36 gives 6.6e40, beyond the largest float.
			const double scale = 65535.0 / static_cast< double >(range);
			std::mt19937 random{11};
			// Two steps past each end, so that boundaries outside the range are met as well.
			std::uniform_int_distribution< int > steps{-2, 65537};
			std::uniform_int_distribution< int > ulps{-6, 6};
			std::vector< float > heights;

			/* Each height a few float steps from a rounding boundary of the reference, the hard lanes for a single
			 * precision form; then plain random heights over and beyond the range. */
			for ( int index = 0; index < 20000; ++index )
			{
				// The boundary k + 0.5 turned back into metres: with one metre a step, k = 10
				// gives 10.5, the height where 10 changes to 11.
				auto height = static_cast< float >(static_cast< double >(minimum) + (steps(random) + 0.5) / scale);

				// Walks to a neighbouring float as many times as ulp says: -3 takes three steps
				// towards minus infinity, 0 leaves the boundary as it is.
				for ( int ulp = ulps(random); ulp != 0; ulp += ulp > 0 ? -1 : 1 )
				{
					height = std::nextafter(height, ulp > 0 ? std::numeric_limits< float >::infinity() : -std::numeric_limits< float >::infinity());
				}

				heights.push_back(std::isfinite(height) ? height : minimum);
			}

			// A tenth of the range beyond each end. With a range of 0 both bounds are the minimum,
			// which the distribution accepts.
			std::uniform_real_distribution< float > anywhere{minimum - range * 0.1F, minimum + range * 1.1F};

			// With these 4003 the run holds 24003 heights, three more than a multiple of 4, so it
			// too has a tail.
			for ( int index = 0; index < 4003; ++index )
			{
				heights.push_back(anywhere(random));
			}

			// The special values sit side by side, so a NaN, the infinities and the ends of the
			// range fall into the same or neighbouring lanes.
			heights[100] = std::numeric_limits< float >::quiet_NaN();
			heights[101] = std::numeric_limits< float >::infinity();
			heights[102] = -std::numeric_limits< float >::infinity();
			heights[103] = minimum;
			heights[104] = minimum + range;

			std::vector< uint16_t > quantized(heights.size());
			quantizeCDLODHeights(heights.data(), heights.size(), minimum, range, quantized.data());

			size_t differing = 0;

			for ( size_t index = 0; index < heights.size(); ++index )
			{
				// The counter moves only on a mismatch, and the first five are reported in detail
				// while the rest are just counted. The reference is the single-height function,
				// whose answers for a NaN and for a zero range the run has to share.
				if ( quantized[index] != quantizeCDLODHeight(heights[index], minimum, range) && differing++ < 5 )
				{
					ADD_FAILURE() << "height " << index << " (" << heights[index] << "): " << quantized[index] << " in a run, " << quantizeCDLODHeight(heights[index], minimum, range) << " alone";
				}
			}

			EXPECT_EQ(differing, 0U);
		}
	}

	TEST_F(SmallTerrain, NodeBoxesSpanTheirCellsAndTheHeightsUnderThem)
	{
		const auto & ranges = m_terrain.nodeHeightRanges();
		ASSERT_EQ(ranges.size(), 6U);

		for ( uint32_t level = 0; level < 6; ++level )
		{
			// 512 cells in patches of 16 are 32 nodes a side on level 0, halved at each level down
			// to the single root of level 5.
			const uint32_t nodes = 32U >> level;
			ASSERT_EQ(ranges[level].size(), static_cast< size_t >(nodes) * nodes) << level;
		}

		/* Against the grid itself: each node's range covers its samples, edges included. */
		for ( const auto & [level, nodeX, nodeZ] : std::vector< std::array< uint32_t, 3 > >{{0, 0, 0}, {0, 31, 31}, {0, 7, 20}, {2, 3, 1}, {4, 1, 0}, {5, 0, 0}} )
		{
			const uint32_t span = 16U << level;
			float lowest = LargestFinite;
			float highest = -LargestFinite;

			// The end is included because neighbouring nodes share their edge samples; a box built
			// without them could be too low for the ground it bounds.
			for ( uint32_t row = span * nodeZ; row <= span * (nodeZ + 1); ++row )
			{
				for ( uint32_t column = span * nodeX; column <= span * (nodeX + 1); ++column )
				{
					lowest = std::min(lowest, m_grid->height(column, row));
					highest = std::max(highest, m_grid->height(column, row));
				}
			}

			const auto box = m_terrain.nodeBox(level, nodeX, nodeZ);
			// Equality with the grid's floats holds only if the boxes are not built from the
			// rounded 16-bit heights.
			EXPECT_EQ(box.minimum[1], lowest) << level << " " << nodeX << " " << nodeZ;
			EXPECT_EQ(box.maximum[1], highest) << level << " " << nodeX << " " << nodeZ;
			// Node (3, 1) of level 2 spans 64 cells, so its x runs from 64 x 3 - 256 = -64 to 0.
			EXPECT_EQ(box.minimum[0], static_cast< float >(span * nodeX) - 256.0F);
			EXPECT_EQ(box.maximum[0], static_cast< float >(span * (nodeX + 1)) - 256.0F);
			EXPECT_EQ(box.minimum[2], static_cast< float >(span * nodeZ) - 256.0F);
			EXPECT_EQ(box.maximum[2], static_cast< float >(span * (nodeZ + 1)) - 256.0F);
		}

		/* The three quantised levels padded to whole tiles of 32 samples (513 to 544, 257 to 288, 129 to 160), each held in
		 * two orders of its tiles, then the node ranges. */
		EXPECT_EQ(m_terrain.memoryOccupied(), 2 * (544U * 544U + 288U * 288U + 160U * 160U) * sizeof(uint16_t) + (1024U + 256U + 64U + 16U + 4U + 1U) * 2 * sizeof(float));
	}

	TEST_F(SmallTerrain, WindowCentresSnapToTheUpdateStepAndStayOnTheirLevel)
	{
		struct Case
		{
			uint32_t level;
			float x;
			float z;
			// Expected centre in texels of the level, so on level 1 one unit is 2 m.
			int64_t centreX;
			int64_t centreZ;
		};

		/* Level 0 (1 m texels) moves by 8 texels within [-128, 129]; level 1 (2 m, 257 samples) only between 0 and 1; level 2 holds all its 129 samples. */
		for ( const auto & [level, x, z, centreX, centreZ] : {
			// Halves snap upwards: 4 m is half a step and goes to 8, -4 m goes to 0, and -20 m,
			// which is -2.5 steps, to -16. The clamp comes after the snap, so a centre at the edge
			// such as 129 need not be a multiple of 8. A NaN coordinate counts as 0 while the
			// other axis is still followed.
			Case{0, 0.0F, 0.0F, 0, 0}, Case{0, 3.9F, 4.0F, 0, 8}, Case{0, 11.9F, 12.0F, 8, 16},
			Case{0, -4.0F, -4.1F, 0, -8}, Case{0, -12.1F, -20.0F, -16, -16},
			Case{0, 1000.0F, -1000.0F, 129, -128}, Case{0, 1e30F, -1e30F, 129, -128}, Case{0, NAN, 5.0F, 0, 8},
			Case{1, 8.0F, -9.0F, 1, 0}, Case{1, 23.9F, 24.0F, 1, 1}, Case{1, -30.0F, 3.0F, 0, 0},
			Case{2, 200.0F, -150.0F, 0, 0}, Case{2, -1e9F, 1e9F, 0, 0}
		} )
		{
			EXPECT_EQ(m_terrain.levelCenterFor(level, Vector3{x, 50.0F, z}), (std::pair< int64_t, int64_t >{centreX, centreZ})) << level << ": " << x << ", " << z;
		}

		/* Whatever the camera, the 256-texel window of a level larger than it stays on the level's samples. */
		std::mt19937 random{45};
		std::uniform_real_distribution< float > coordinate{-700.0F, 700.0F};

		for ( int sample = 0; sample < 500; ++sample )
		{
			const Vector3 camera{coordinate(random), 0.0F, coordinate(random)};

			// Level 2 is left out: it has 129 samples, fewer than the window's 256 texels, so its
			// window has to reach past them.
			for ( uint32_t level = 0; level < 2; ++level )
			{
				const int64_t half = 512 >> (level + 1);
				const auto [cx, cz] = m_terrain.levelCenterFor(level, camera);

				for ( const int64_t centre : {cx, cz} )
				{
					EXPECT_GE(centre - 128 + half, 0);
					// The window's last texel is centre + 127. On level 0 the largest centre, 129,
					// gives sample 129 + 127 + 256 = 512, the last one.
					EXPECT_LE(centre + 128 - 1 + half, 2 * half) << "the window ends on the level's last sample at the latest";
				}
			}
		}
	}

	TEST(CDLODTerrainResource, AFlatGridQuantisesToZero)
	{
		auto grid = std::make_shared< Grid >();
		ASSERT_TRUE(grid->initializeByCellSize(512, 1.0F));
		std::ranges::fill(grid->heights(), 7.5F);
		grid->updateBoundingBox();

		CDLODTerrainResource terrain{Tests::FakeServiceProvider::instance(), "Flat"};
		terrain.load(grid, smallParameters());

		// A grid without relief gets a range of a millimetre, which keeps the division by the
		// range finite.
		EXPECT_EQ(terrain.heightRange(), 0.001F);
		EXPECT_EQ(terrain.minimumHeight(), 7.5F);
		ASSERT_EQ(terrain.heightPyramid().size(), 2U);

		for ( const auto * level : {&terrain.heightLevelZero(), &terrain.heightPyramid()[0], &terrain.heightPyramid()[1]} )
		{
			// Prefilled with 0xBEEF, so a zero can only have been read from the level.
			std::vector< uint16_t > samples(static_cast< size_t >(level->side()) * level->side(), 0xBEEF);
			level->readRows(0, 0, level->side(), level->side(), samples.data());
			EXPECT_TRUE(std::ranges::all_of(samples, [] (uint16_t height) { return height == 0; })) << level->side();
		}

		EXPECT_EQ(terrain.levelHeight(0, 13, -40), 0U);
		// Node boxes keep the true heights: a flat node has a box without thickness, not one
		// stretched to the 0.001 m range.
		EXPECT_EQ(terrain.nodeBox(3, 1, 1).minimum[1], 7.5F);
		EXPECT_EQ(terrain.nodeBox(3, 1, 1).maximum[1], 7.5F);
	}

	TEST(CDLODTerrainResource, TheTextureTransformMapsTheEdgesToTheGridsCoordinates)
	{
		// rollingGrid() hands out a const grid, so a copy is made whose texture mapping can be
		// set.
		auto grid = std::make_shared< Grid >(*rollingGrid(64, 2.0F));
		grid->setUVMultiplier(Base::Math::Vector< 2, float >{4.0F, 3.0F});
		grid->setUVOffset(Base::Math::Vector< 2, float >{0.25F, -0.5F});

		CDLODTerrainParameters parameters;
		parameters.patchQuads = 8;
		parameters.clipLevelTexels = 256;

		CDLODTerrainResource terrain{Tests::FakeServiceProvider::instance(), "Textured"};
		terrain.load(grid, parameters);

		// Two scales and two offsets: u = x * scaleU + offsetU and v = z * scaleV + offsetV, with
		// x and z in metres from the terrain's centre.
		const auto [scaleU, scaleV, offsetU, offsetV] = terrain.textureCoordinateTransform();

		/* The terrain's corners, where the grid's points (0, 0) and (64, 64) lie, take those points' coordinates. */
		for ( const auto & [column, row] : std::vector< std::pair< uint32_t, uint32_t > >{{0, 0}, {64, 64}, {16, 48}} )
		{
			const auto position = grid->position(column, row);
			const auto expected = grid->textureCoordinates(column, row);
			// Two opposite corners fix a linear map; the third point, whose column and row differ,
			// would show the two axes swapped.
			EXPECT_NEAR(position[0] * scaleU + offsetU, expected[0], 1e-5F) << column;
			EXPECT_NEAR(position[2] * scaleV + offsetV, expected[1], 1e-5F) << row;
		}
	}

	TEST(CDLODTerrainResource, PatchIndicesComeInFourQuartersEachQuadOnce)
	{
		const auto indices = generateCDLODPatchIndices(4);
		ASSERT_EQ(indices.size(), 96U);

		/* First quad of each quarter: quarter 1 starts at column 2, quarter 2 at row 2, quarter 3 at both. */
		EXPECT_EQ(std::vector< uint32_t >(indices.begin(), indices.begin() + 6), (std::vector< uint32_t >{0, 5, 6, 0, 6, 1}));
		// Each quarter is a run of 24 consecutive indices, so it can be drawn alone from its
		// offset. Vertices are numbered five to a row, which puts the start of quarter 1 at vertex
		// 2 and that of quarter 2 at vertex 10.
		EXPECT_EQ(std::vector< uint32_t >(indices.begin() + 24, indices.begin() + 30), (std::vector< uint32_t >{2, 7, 8, 2, 8, 3}));
		EXPECT_EQ(std::vector< uint32_t >(indices.begin() + 48, indices.begin() + 54), (std::vector< uint32_t >{10, 15, 16, 10, 16, 11}));
		EXPECT_EQ(std::vector< uint32_t >(indices.begin() + 72, indices.begin() + 78), (std::vector< uint32_t >{12, 17, 18, 12, 18, 13}));

		/* Over a larger patch: every quad appears exactly once, inside its own quarter. */
		constexpr uint32_t P{16};
		const auto large = generateCDLODPatchIndices(P);
		ASSERT_EQ(large.size(), P * P * 6);
		std::vector< int > seen(P * P, 0);

		// Goes quad by quad: six indices, two triangles.
		for ( size_t triangle = 0; triangle < large.size(); triangle += 6 )
		{
			// A quad's first index is its corner of lowest column and row; with 17 vertices a row,
			// remainder and quotient give the two.
			const uint32_t a = large[triangle];
			const uint32_t column = a % (P + 1);
			const uint32_t row = a / (P + 1);
			// The quarter follows from the place in the list: 1536 / 4 = 384 indices each.
			const uint32_t quarter = static_cast< uint32_t >(triangle / (large.size() / 4));

			ASSERT_LT(column, P);
			ASSERT_LT(row, P);
			// Bit 0 is the half by column and bit 1 the half by row, the numbering that coverage()
			// decodes below.
			EXPECT_EQ((column >= P / 2 ? 1U : 0U) + (row >= P / 2 ? 2U : 0U), quarter);
			EXPECT_EQ(large[triangle + 2], a + P + 2) << "split along the a-e diagonal";
			++seen[row * P + column];
		}

		EXPECT_TRUE(std::ranges::all_of(seen, [] (int count) { return count == 1; }));

		// A side of 0 has no quads, and an odd side has no middle line along which to cut the
		// quarters.
		for ( const uint32_t refused : {0U, 1U, 3U, 7U} )
		{
			EXPECT_TRUE(generateCDLODPatchIndices(refused).empty()) << refused;
		}
	}

	namespace
	{
		/** @brief How many draws cover each cell of the terrain, rasterised from the draws' footprints. */
		std::vector< int >
		coverage (const CDLODTerrainResource & terrain)
		{
			const uint32_t cells = terrain.cellCount();
			// Draw origins are in metres from the terrain's centre; adding this makes them count
			// from its first corner.
			const float half = static_cast< float >(cells) * terrain.cellSize() * 0.5F;
			const uint32_t quarterIndices = terrain.patchIndexCount() / 4;
			std::vector< int > counts(static_cast< size_t >(cells) * cells, 0);

			for ( const auto & selection : terrain.selections() )
			{
				// Rounded and not truncated, so that a quotient such as 127.9999 still names cell
				// 128.
				auto firstColumn = static_cast< uint32_t >(std::lround((selection.originX + half) / terrain.cellSize()));
				auto firstRow = static_cast< uint32_t >(std::lround((selection.originZ + half) / terrain.cellSize()));
				auto span = static_cast< uint32_t >(std::lround(selection.size / terrain.cellSize()));

				// A draw with fewer indices than the patch is taken for one quarter, and its first
				// index says which: of 1536 indices, 768 / 384 = 2 is the quarter of lower columns
				// and higher rows. The selection still gives the whole node's size, so the span is
				// halved here.
				if ( selection.indexCount != terrain.patchIndexCount() )
				{
					const uint32_t quarter = selection.firstIndex / quarterIndices;
					span /= 2;
					firstColumn += (quarter & 1U) * span;
					firstRow += (quarter >> 1U) * span;
				}

				for ( uint32_t row = firstRow; row < firstRow + span; ++row )
				{
					for ( uint32_t column = firstColumn; column < firstColumn + span; ++column )
					{
						++counts[static_cast< size_t >(row) * cells + column];
					}
				}
			}

			return counts;
		}

		/** @brief The box of one cell: its square and the height range of its four corners. */
		Interface::Box
		cellBox (const Grid & grid, uint32_t column, uint32_t row)
		{
			const auto a = grid.position(column, row);
			// The far corner is one point further on both axes, so column and row must stay below
			// the cell count.
			const auto b = grid.position(column + 1, row + 1);
			const float lowest = std::min({grid.height(column, row), grid.height(column + 1, row), grid.height(column, row + 1), grid.height(column + 1, row + 1)});
			const float highest = std::max({grid.height(column, row), grid.height(column + 1, row), grid.height(column, row + 1), grid.height(column + 1, row + 1)});

			Interface::Box box;
			box.minimum = {a[0], lowest, a[2]};
			box.maximum = {b[0], highest, b[2]};

			return box;
		}
	}

	TEST_F(SmallTerrain, DrawsCoverEveryVisibleCellOnceForRandomCameras)
	{
		// There is no device to hold the patch mesh, so its index count, 1536 for 16 x 16 quads,
		// is given by hand; with a count of 0 no node would be selected.
		m_terrain.setPatchIndexCount(16 * 16 * 6);

		std::mt19937 random{2026};
		// Reaches 44 m past the terrain on each side, so cameras off its edge are met too.
		std::uniform_real_distribution< float > coordinate{-300.0F, 300.0F};
		std::uniform_real_distribution< float > altitude{0.5F, 150.0F};
		std::uniform_real_distribution< float > turn{0.0F, 6.2831853F};

		for ( int sample = 0; sample < 200; ++sample )
		{
			const float x = coordinate(random);
			const float z = coordinate(random);
			const Vector3 camera{x, surface(x, z) + altitude(random), z};
			const float heading = turn(random);
			// One metre ahead and 0.3 m down, a view tilted about 17 degrees below the horizon.
			const Vector3 target{camera[0] + std::cos(heading), camera[1] - 0.3F, camera[2] + std::sin(heading)};

			Frustum frustum;
			// Projection times view, so that a point is taken into camera space first.
			frustum.update(Matrix4::perspectiveProjection(1.0F, 1.5F, 0.1F, 2000.0F) * Matrix4::lookAt(camera, target, Vector3{0.0F, 1.0F, 0.0F}));

			// Each camera runs without culling and then with it; the casts give both entries the
			// same type for the initialiser list.
			for ( const Frustum * used : {static_cast< const Frustum * >(nullptr), static_cast< const Frustum * >(&frustum)} )
			{
				SCOPED_TRACE(testing::Message() << "camera " << sample << (used != nullptr ? " with the frustum" : " without"));
				m_terrain.prepareAdaptiveRendering(camera, used, nullptr);
				ASSERT_EQ(m_terrain.getAdaptiveDrawCallCount(), m_terrain.selections().size());

				const auto counts = coverage(m_terrain);
				size_t missing = 0;
				size_t doubled = 0;

				for ( uint32_t row = 0; row < 512; ++row )
				{
					for ( uint32_t column = 0; column < 512; ++column )
					{
						const int count = counts[static_cast< size_t >(row) * 512 + column];
						// An overlap counts in any cell, seen or not; a gap counts only where the
						// camera could see it, since culled nodes leave their cells undrawn.
						doubled += count > 1 ? 1U : 0U;

						// The null test comes first and guards the call. A cell's box lies inside
						// its node's box, so a node that holds a visible cell may not be culled.
						if ( count == 0 && (used == nullptr || used->isSeeing(cellBox(*m_grid, column, row))) )
						{
							++missing;
						}
					}
				}

				EXPECT_EQ(missing, 0U);
				EXPECT_EQ(doubled, 0U);

				/* No draw is beyond its level's range. */
				for ( const auto & selection : m_terrain.selections() )
				{
					const auto level = static_cast< uint32_t >(selection.level);
					// The size is the whole node's side even when one quarter is drawn, so the
					// division gives the node's index: an origin of -128 with a size of 64 is node
					// 2.
					const auto box = m_terrain.nodeBox(level, static_cast< uint32_t >(std::lround((selection.originX + 256.0F) / selection.size)), static_cast< uint32_t >(std::lround((selection.originZ + 256.0F) / selection.size)));
					EXPECT_LE(distanceToBox(camera, box), m_terrain.lodRanges()[level]);
				}
			}
		}
	}

	TEST_F(SmallTerrain, FarAboveOneDrawLookingAwayNone)
	{
		m_terrain.setPatchIndexCount(16 * 16 * 6);

		// The ranges double from 60 m to 960 m on level 4, so a camera a million metres up is
		// outside all of them but the root's.
		m_terrain.prepareAdaptiveRendering(Vector3{10.0F, 1e6F, -20.0F}, nullptr, nullptr);
		ASSERT_EQ(m_terrain.getAdaptiveDrawCallCount(), 1U);
		// First index and index count: the root is drawn as one whole patch.
		EXPECT_EQ(m_terrain.getAdaptiveDrawCallRange(0), (std::array< uint32_t, 2 >{0, 1536}));
		// Origin x and z, side and level: the patch is stretched over 512 m from the corner at
		// -256.
		EXPECT_EQ(m_terrain.getAdaptiveDrawCallConstants(0), (std::array< float, 4 >{-256.0F, -256.0F, 512.0F, 5.0F}));

		/* Looking straight up from above the highest ground, the frustum sees no node. */
		const Vector3 camera{0.0F, 100.0F, 0.0F};
		Frustum frustum;
		// The view runs along y, and an up vector parallel to it would leave the view matrix
		// undefined, so z serves as up.
		frustum.update(Matrix4::perspectiveProjection(1.0F, 1.0F, 0.1F, 2000.0F) * Matrix4::lookAt(camera, Vector3{0.0F, 200.0F, 0.0F}, Vector3{0.0F, 0.0F, 1.0F}));
		m_terrain.prepareAdaptiveRendering(camera, &frustum, nullptr);
		EXPECT_EQ(m_terrain.getAdaptiveDrawCallCount(), 0U);

		/* Without the patch mesh nothing is selected. */
		m_terrain.setPatchIndexCount(0);
		// From this height a loaded mesh gave one draw above, so the empty selection can only come
		// from the index count of 0.
		m_terrain.prepareAdaptiveRendering(Vector3{0.0F, 1e6F, 0.0F}, nullptr, nullptr);
		EXPECT_EQ(m_terrain.getAdaptiveDrawCallCount(), 0U);
	}

	TEST_F(SmallTerrain, TheDetailWindowsFourQuartersAreLeftOut)
	{
		m_terrain.setPatchIndexCount(16 * 16 * 6);
		// Accepted because the level-0 morph starts at 0.66 x 60 = 39.6 m, farther away than the
		// window's 16.97 m corner.
		ASSERT_TRUE(m_terrain.enableDetailWindow(true));

		struct Case
		{
			float x;
			float z;
			// Index of the window's first quarter on x, from 0 to 62, as two of the 64 quarters
			// must fit.
			uint32_t quarterX;
			uint32_t quarterZ;
		};

		/* Quarters of 8 m, 64 per side: the window takes the 2 × 2 around the nearest quarter-grid vertex, inside the terrain. */
		for ( const auto & [x, z, quarterX, quarterZ] : {
			Case{0.0F, 0.0F, 31, 31}, Case{3.9F, -4.1F, 31, 30}, Case{-255.0F, 255.0F, 0, 62}, Case{-1000.0F, 1000.0F, 0, 62},
			Case{NAN, 100.0F, 0, 44}, Case{-252.0F, 250.0F, 0, 62}, Case{-247.0F, 243.0F, 0, 61}
		} )
		{
			SCOPED_TRACE(testing::Message() << x << ", " << z);
			const auto window = m_terrain.detailWindowFor(Vector3{x, 0.0F, z});
			ASSERT_TRUE(window.has_value());
			EXPECT_EQ(window->quarterX, quarterX);
			EXPECT_EQ(window->quarterZ, quarterZ);
			// Quarter 31 starts at 31 x 8 - 256 = -8 m.
			EXPECT_EQ(window->originX, static_cast< float >(quarterX) * 8.0F - 256.0F);
			EXPECT_EQ(window->originZ, static_cast< float >(quarterZ) * 8.0F - 256.0F);
			EXPECT_EQ(window->size, 16.0F);

			if ( std::isnan(x) )
			{
				// A NaN position gives no ground height to put the camera at, so only the choice
				// of the window is checked for it.
				continue;
			}

			/* Near the ground every cell but the window's is drawn once. */
			const Vector3 camera{x, surface(std::clamp(x, -256.0F, 256.0F), std::clamp(z, -256.0F, 256.0F)) + 2.0F, z};
			m_terrain.prepareAdaptiveRendering(camera, nullptr, nullptr);
			ASSERT_TRUE(m_terrain.lastDetailWindow().second);

			if ( std::abs(x) > 256.0F )
			{
				// From 744 m outside, no node is within level 0's range of 60 m, so the draws are
				// coarser than the quarters the window is made of; cells are counted for cameras
				// over the terrain.
				continue;
			}

			const auto counts = coverage(m_terrain);

			for ( uint32_t row = 0; row < 512; ++row )
			{
				for ( uint32_t column = 0; column < 512; ++column )
				{
					// Two quarters of 8 cells on each axis, so 16 columns and 16 rows from the
					// first quarter's corner.
					const bool inWindow = column >= quarterX * 8 && column < quarterX * 8 + 16 && row >= quarterZ * 8 && row < quarterZ * 8 + 16;
					ASSERT_EQ(counts[static_cast< size_t >(row) * 512 + column], inWindow ? 0 : 1) << column << ", " << row;
				}
			}
		}

		// Switching the window off has to close the hole again: the flag of the last frame is
		// cleared and all cells are drawn once.
		ASSERT_TRUE(m_terrain.enableDetailWindow(false));
		EXPECT_FALSE(m_terrain.detailWindowFor(Vector3{0.0F, 0.0F, 0.0F}).has_value());
		m_terrain.prepareAdaptiveRendering(Vector3{0.0F, 30.0F, 0.0F}, nullptr, nullptr);
		EXPECT_FALSE(m_terrain.lastDetailWindow().second);
		EXPECT_TRUE(std::ranges::all_of(coverage(m_terrain), [] (int count) { return count == 1; }));
	}

	TEST(CDLODTerrainResource, TheDetailWindowIsRefusedWhereItCannotFit)
	{
		Tests::TraceCapture capture;

		CDLODTerrainResource unloaded{Tests::FakeServiceProvider::instance(), "Unloaded"};
		EXPECT_FALSE(unloaded.enableDetailWindow(true));
		EXPECT_EQ(capture.count(Base::Severity::Warning, "CDLODTerrainResource", "Terrain 'Unloaded': too small for a detail window (load() it first; two level-0 quarters per side at least) !"), 1U);
		// Switching off is accepted even before a load; the conditions apply to switching on.
		EXPECT_TRUE(unloaded.enableDetailWindow(false));

		/* A 20 m detail distance starts the level-0 morph at 13.2 m, inside the window's 16.97 m corner. */
		auto parameters = smallParameters();
		parameters.detailDistance = 20.0F;
		CDLODTerrainResource close{Tests::FakeServiceProvider::instance(), "Close"};
		close.load(rollingGrid(512, 1.0F), parameters);
		ASSERT_EQ(close.lodLevelCount(), 6U);
		// The nearest quarter line is at most 4 m away and the window reaches 8 m past it, so 12 m
		// on each axis and 12 x 1.4142 = 16.97 m to the corner. The morph starts at 0.66 x 20 =
		// 13.2 m, before that.
		EXPECT_FALSE(close.enableDetailWindow(true));
		EXPECT_EQ(capture.count(Base::Severity::Warning, "CDLODTerrainResource", "Terrain 'Close': no detail window — the level-0 geomorph starts at 13.2 m, closer than the window's farthest corner (16.9706 m). Raise the detail distance or lower the patch size."), 1U);
		EXPECT_FALSE(close.detailWindowFor(Vector3{0.0F, 0.0F, 0.0F}).has_value());
	}

	namespace
	{
		/** @brief A CPU copy of the height clipmap: the staged heights written through the copy regions, layer by layer. */
		class ClipmapImage
		{
			public:

				// The entries are signed and start at -1, which no 16-bit height equals, so a
				// texel that no copy has reached counts as stale.
				ClipmapImage (uint32_t texels, uint32_t layers) : m_texels{texels}, m_texelsOf(layers, std::vector< int32_t >(static_cast< size_t >(texels) * texels, -1)) { }

				/** @brief Applies an upload as the GPU copy does; a region that leaves its layer fails the test. */
				void
				apply (const ClipmapUpload & upload)
				{
					for ( const auto & copy : upload.copies )
					{
						// Offsets are in bytes and must be multiples of four although a height
						// takes two, so a region that follows an odd number of heights needs
						// padding. A failed assertion leaves apply() only; the calling test goes
						// on with the failure recorded.
						ASSERT_EQ(copy.bufferOffset % 4, 0U);
						ASSERT_LT(copy.layer, m_texelsOf.size());
						// Checked before the casts below, which would turn a negative texel into a
						// huge unsigned one.
						ASSERT_GE(copy.texelX, 0);
						ASSERT_GE(copy.texelZ, 0);
						ASSERT_LE(static_cast< uint32_t >(copy.texelX) + copy.width, m_texels);
						ASSERT_LE(static_cast< uint32_t >(copy.texelZ) + copy.height, m_texels);
						ASSERT_LE(copy.bufferOffset / 2 + static_cast< uint64_t >(copy.width) * copy.height, upload.staging.size());

						for ( uint32_t row = 0; row < copy.height; ++row )
						{
							for ( uint32_t column = 0; column < copy.width; ++column )
							{
								// Staged rows are packed at the region's own width, image rows at
								// the layer's; halving the byte offset turns it into a number of
								// heights.
								m_texelsOf[copy.layer][(copy.texelZ + row) * m_texels + copy.texelX + column] = upload.staging[copy.bufferOffset / 2 + row * copy.width + column];
							}
						}
					}
				}

				/** @brief The number of texels of every layer's window that do not hold levelHeight() of their lattice point. */
				size_t
				staleTexels (const CDLODTerrainResource & terrain) const
				{
					const auto texels = static_cast< int64_t >(m_texels);
					size_t stale = 0;

					for ( uint32_t layer = 0; layer < terrain.clipLevelCount(); ++layer )
					{
						// The committed centres say which lattice points are expected, so counting
						// before the commit would check the previous window.
						const auto [centreX, centreZ] = terrain.clipCentres()[layer];

						for ( int64_t z = centreZ - texels / 2; z < centreZ + texels / 2; ++z )
						{
							for ( int64_t x = centreX - texels / 2; x < centreX + texels / 2; ++x )
							{
								// Brings a negative coordinate onto the ring: with 256 texels,
								// lattice -1 is texel 255.
								const auto slot = static_cast< size_t >((((z % texels) + texels) % texels) * texels + (((x % texels) + texels) % texels));
								stale += m_texelsOf[layer][slot] != terrain.levelHeight(layer, x, z) ? 1U : 0U;
							}
						}
					}

					return stale;
				}

				/** @brief The number of texels, over every layer, that differ from another image's (-1 for one never written). */
				[[nodiscard]]
				size_t
				differingTexels (const ClipmapImage & other) const
				{
					size_t differing = 0;

					// Both images must have the same size. Two entries of -1 are equal, so a texel
					// written in neither image is no difference, while one written in a single
					// image is.
					for ( size_t layer = 0; layer < m_texelsOf.size(); ++layer )
					{
						for ( size_t slot = 0; slot < m_texelsOf[layer].size(); ++slot )
						{
							differing += m_texelsOf[layer][slot] != other.m_texelsOf[layer][slot] ? 1U : 0U;
						}
					}

					return differing;
				}

			private:

				uint32_t m_texels;
				// One vector for each layer, its texels stored row by row.
				std::vector< std::vector< int32_t > > m_texelsOf;
		};

		/** @brief Whether every texel an upload wrote, and its four neighbours on the ring, lie in a bake region of its layer. */
		bool
		bakesCoverTheCopies (const ClipmapUpload & upload, uint32_t texels, uint32_t layers)
		{
			std::vector< std::vector< bool > > baked(layers, std::vector< bool >(static_cast< size_t >(texels) * texels, false));

			for ( const auto & bake : upload.bakes )
			{
				for ( int32_t row = bake.texelZ; row < bake.texelZ + bake.height; ++row )
				{
					for ( int32_t column = bake.texelX; column < bake.texelX + bake.width; ++column )
					{
						baked[bake.layer][static_cast< size_t >(row) * texels + column] = true;
					}
				}
			}

			const auto wrap = [texels] (int64_t value) { return static_cast< size_t >(((value % texels) + texels) % texels); };

			for ( const auto & copy : upload.copies )
			{
				for ( int64_t row = copy.texelZ; row < copy.texelZ + copy.height; ++row )
				{
					for ( int64_t column = copy.texelX; column < copy.texelX + copy.width; ++column )
					{
						// A normal is made from the four neighbouring heights, so a new height
						// also changes the normals beside it, and those texels need baking
						// although no copy wrote them.
						for ( const auto & [dx, dz] : std::array< std::pair< int64_t, int64_t >, 5 >{{{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}}} )
						{
							// Neighbours wrap with the ring: the one after texel 255 is texel 0,
							// so a strip on the seam needs baking on both sides of it.
							if ( !baked[copy.layer][wrap(row + dz) * texels + wrap(column + dx)] )
							{
								return false;
							}
						}
					}
				}
			}

			return true;
		}
	}

	TEST(CDLODClipmapStreaming, SpansSplitWhereTheyWrap)
	{
		struct Case
		{
			int64_t begin;
			int64_t end;
			// Texel, length and first lattice coordinate of each piece. A span no longer than the
			// ring crosses its seam once at most, hence two pieces at most.
			std::vector< ToroidalSegment > segments;
		};

		for ( const auto & [begin, end, segments] : {
			// Lattice -3 is texel 253, so [-3, 2) gives three texels at the ring's end and two at
			// its start. [-600, -520) starts at -600 + 768 = 168 and stays in one piece. An empty
			// or reversed span gives none.
			Case{-1024, 1024, {{1024, 1024, -1024}, {0, 1024, 0}}},
			Case{0, 8, {{0, 8, 0}}},
			Case{248, 257, {{248, 8, 248}, {0, 1, 256}}},
			Case{-3, 2, {{253, 3, -3}, {0, 2, 0}}},
			Case{-600, -520, {{168, 80, -600}}},
			Case{5, 5, {}},
			Case{9, 2, {}}
		} )
		{
			// The ring has 256 texels except for the span of 2048, which gets a ring of its own
			// length.
			EXPECT_EQ(toroidalSegments(begin, end, 256 * ((end - begin == 2048) ? 8 : 1)), segments) << begin << " " << end;
		}
	}

	TEST(CDLODClipmapStreaming, MovesSendStripsAndJumpsTheWholeWindow)
	{
		struct Case
		{
			const char * label;
			// Before the first upload the ring holds nothing usable, so the whole window is due
			// even where the two centres are equal.
			bool first;
			LatticePoint previous;
			LatticePoint next;
			// Corners as lowest x, lowest z, highest x, highest z, the highest excluded.
			std::vector< LatticeRect > rects;
		};

		for ( const auto & [label, first, previous, next, rects] : {
			// In the "+x -z" case each strip runs the full length of the new window, so the two
			// share the corner [128, 136) by [-144, -128), which is sent twice with the same
			// heights. From a move of 256 on, nothing of the old window remains and one rect holds
			// it all; at 248, eight columns are kept.
			Case{"first upload", true, {8, 8}, {8, 8}, {{-120, -120, 136, 136}}},
			Case{"still", false, {8, -8}, {8, -8}, {}},
			Case{"+x", false, {0, 0}, {8, 0}, {{128, -128, 136, 128}}},
			Case{"-x", false, {0, 0}, {-8, 0}, {{-136, -128, -128, 128}}},
			Case{"+x -z", false, {0, 0}, {8, -16}, {{128, -144, 136, 112}, {-120, -144, 136, -128}}},
			Case{"+z", false, {0, 0}, {0, 24}, {{-128, 128, 128, 152}}},
			Case{"a full window on x", false, {0, 0}, {256, 8}, {{128, -120, 384, 136}}},
			Case{"a full window on z", false, {0, 0}, {8, -256}, {{-120, -384, 136, -128}}},
			Case{"just short of a window", false, {0, 0}, {248, 0}, {{128, -128, 376, 128}}}
		} )
		{
			const auto planned = planClipLevelRects(first, previous, next, 256);
			EXPECT_EQ(std::vector< LatticeRect >(planned.begin(), planned.end()), rects) << label;
			// The plan comes in two forms, a list of fixed capacity and a vector, and both must
			// give the same rects in the same order.
			EXPECT_EQ(clipLevelRects(first, previous, next, 256), rects) << label;
		}
	}

	TEST(CDLODClipmapStreamingDeathTest, AThirdRectOfOneMoveAborts)
	{
		ClipLevelRects rects;
		rects.push({0, 0, 8, 8});
		rects.push({0, 0, 8, 8});
		// A move has one strip for each axis at most, which is where the limit of two comes from.
		// The third push runs in a child process, so this one survives it.
		EXPECT_DEATH(rects.push({0, 0, 8, 8}), "at most two rects");
	}

	TEST(CDLODClipmapStreaming, AFirstUploadOfA2048LevelStages8MiBInFourCopies)
	{
		CDLODTerrainResource terrain{Tests::FakeServiceProvider::instance(), "Wide"};
		terrain.load(rollingGrid(1024, 1.0F), CDLODTerrainParameters{});
		ASSERT_EQ(terrain.clipLevelCount(), 1U);
		ASSERT_EQ(terrain.parameters().clipLevelTexels, 2048U);

		const auto upload = terrain.planClipmapUpload(Vector3{300.0F, 10.0F, -700.0F});
		EXPECT_TRUE(upload.first);
		EXPECT_EQ(upload.bytes(), 8U << 20U);
		// Each region gives byte offset, layer, texel x, texel z, width and height. Lattice -1024
		// is texel 1024, so the window's first quadrant lands in the second half of the ring; a
		// quadrant takes 1024 x 1024 x 2 bytes, hence offsets 2 MiB apart.
		EXPECT_EQ(upload.copies, (std::vector< ClipmapCopyRegion >{
			{0, 0, 1024, 1024, 1024, 1024}, {2U << 20U, 0, 0, 1024, 1024, 1024}, {4U << 20U, 0, 1024, 0, 1024, 1024}, {6U << 20U, 0, 0, 0, 1024, 1024}
		}));
		EXPECT_EQ(upload.bakes, (std::vector< ClipmapBakeRegion >{
			{1024, 1024, 1024, 1024, 0}, {0, 1024, 1024, 1024, 0}, {1024, 0, 1024, 1024, 0}, {0, 0, 1024, 1024, 0}
		})) << "a window as wide as the ring has no border";
		EXPECT_EQ(upload.centres[0], (LatticePoint{0, 0})) << "the level fits whole: its centre never moves";

		/* The window holds the whole level; texels past the level's edge repeat the edge sample. */
		ClipmapImage image{2048, 1};
		image.apply(upload);
		terrain.commitClipmapUpload(upload);
		EXPECT_EQ(image.staleTexels(terrain), 0U);

		const auto after = terrain.planClipmapUpload(Vector3{-900.0F, 10.0F, 900.0F});
		EXPECT_FALSE(after.first);
		EXPECT_EQ(after.bytes(), 0U) << "a level that never moves sends nothing more";
		EXPECT_TRUE(after.copies.empty());
	}

	TEST(CDLODClipmapStreaming, StagingEqualsAPlainGatherOverRandomHeightsMovesAndWraps)
	{
		/* Random heights (a quarter of them a hair from a rounding boundary), 512 cells, three clip levels of 256 texels. */
		auto grid = std::make_shared< Grid >();
		ASSERT_TRUE(grid->initializeByCellSize(512, 1.0F));
		std::mt19937 random{23};
		std::uniform_real_distribution< float > anywhere{-40.0F, 90.0F};

		for ( auto & height : grid->heights() )
		{
			height = anywhere(random);
		}

		// The lowest and highest heights are set by hand so that the range is exactly 130 m; the
		// boundaries written below, at (k + 0.5) x 130 / 65535 above -40, depend on it.
		grid->heights()[0] = -40.0F;
		grid->heights()[1] = 90.0F;

		// Starting at 7 leaves the two heights set above untouched.
		for ( size_t index = 7; index < grid->heights().size(); index += 4 )
		{
			grid->heights()[index] = static_cast< float >(-40.0 + (static_cast< double >(random() % 65535) + 0.5) * (130.0 / 65535.0));
		}

		grid->updateBoundingBox();

		/* The levels' heights from the grid's floats and their halvings, quantised one at a time, the edges clamped. */
		const std::vector< Grid > halvings{*grid, grid->halvedTent(), grid->halvedTent().halvedTent()};
		const float minimum = grid->boundingBox().minimum[1];
		const float range = grid->boundingBox().maximum[1] - minimum;
		// Uses none of the terrain's tables, so a mistake common to levelHeight() and the staging
		// would still show.
		const auto referenceHeight = [&] (uint32_t level, int64_t x, int64_t z) {
			const auto & source = halvings[level];
			const auto cells = static_cast< int64_t >(source.cellCount());
			// Turns a centred coordinate into a sample index held to the level's edges: on level
			// 2, with 128 cells, -100 becomes -36 and then 0.
			const auto at = [cells] (int64_t coordinate) { return static_cast< uint32_t >(std::clamp(coordinate + cells / 2, int64_t{0}, cells)); };

			return referenceQuantize(source.height(at(x), at(z)), minimum, range);
		};

		struct Case
		{
			const char * name;
			uint32_t step;
		};

		/* Strips narrower than a tile of the stored levels and strips a tile wide on the tiles' columns. Strips on the
		 * tiles' columns are staged a tile column at a time, the others and whole windows row by row as the plain gather
		 * does: the same texels either way. */
		for ( const auto & [name, step] : {Case{"steps of 8", 8}, Case{"steps of 32", 32}} )
		{
			SCOPED_TRACE(name);
			auto parameters = smallParameters();
			parameters.clipUpdateTexels = step;
			CDLODTerrainResource terrain{Tests::FakeServiceProvider::instance(), "Random"};
			terrain.load(grid, parameters);
			ASSERT_EQ(terrain.clipLevelCount(), 3U);
			const auto texels = static_cast< int64_t >(terrain.parameters().clipLevelTexels);
			// The terrain's plans go to one image and the plain gathers to the other. Both keep
			// their texels over all the moves, so a strip put in the wrong place stays visible.
			ClipmapImage staged{static_cast< uint32_t >(texels), 3};
			ClipmapImage gathered{static_cast< uint32_t >(texels), 3};

			/* Written from the streaming rules alone: per rect, per wrapped row segment and column segment, an alignment
			 * texel when the offset is odd, then the segment's rows one lattice point at a time. */
			const auto plainGather = [&] (bool first, const std::array< LatticePoint, 8 > & from, const std::array< LatticePoint, 8 > & to) {
				std::vector< uint16_t > staging;
				std::vector< ClipmapCopyRegion > copies;

				for ( uint32_t level = 0; level < terrain.clipLevelCount(); ++level )
				{
					for ( const auto & rect : clipLevelRects(first, from[level], to[level], texels) )
					{
						// Rows on the outside and columns on the inside, the order in which the
						// regions of a whole window are expected.
						for ( const auto & rows : toroidalSegments(rect.minZ, rect.maxZ, texels) )
						{
							for ( const auto & columns : toroidalSegments(rect.minX, rect.maxX, texels) )
							{
								// One filler height after an odd count brings the next offset to a
								// multiple of four bytes: after 9 heights, 18 becomes 20.
								if ( staging.size() % 2 != 0 )
								{
									staging.push_back(0);
								}

								// The offset is taken after the filler and before the region's
								// heights are appended, so it points at the first of them.
								copies.push_back({staging.size() * 2, level, static_cast< int32_t >(columns.texel), static_cast< int32_t >(rows.texel), static_cast< uint32_t >(columns.length), static_cast< uint32_t >(rows.length)});

								for ( int64_t z = rows.lattice; z < rows.lattice + rows.length; ++z )
								{
									for ( int64_t x = columns.lattice; x < columns.lattice + columns.length; ++x )
									{
										staging.push_back(referenceHeight(level, x, z));
									}
								}
							}
						}
					}
				}

				return std::pair{staging, copies};
			};

			/* A first upload, steps on each axis and both, a wrap across the ring's seam, reads past the terrain's edges,
			 * a still frame and jumps of a whole window. */
			for ( const auto & camera : {
				Vector3{0.0F, 0.0F, 0.0F}, Vector3{8.0F, 0.0F, 0.0F}, Vector3{8.0F, 0.0F, -8.0F}, Vector3{31.0F, 0.0F, 17.0F},
				Vector3{40.0F, 0.0F, 40.0F}, Vector3{120.0F, 0.0F, 17.0F}, Vector3{250.0F, 0.0F, 130.0F}, Vector3{250.0F, 0.0F, 130.0F},
				Vector3{251.0F, 0.0F, 255.0F}, Vector3{-250.0F, 0.0F, -255.0F}, Vector3{-180.0F, 0.0F, 200.0F}
			} )
			{
				SCOPED_TRACE(testing::Message() << "camera at " << camera[0] << ", " << camera[2]);
				// Readiness and centres are read before the commit, which replaces both: they are
				// the state this plan starts from.
				const bool first = !terrain.isClipmapReady();
				const auto previous = terrain.clipCentres();
				const auto upload = terrain.planClipmapUpload(camera);
				// The gather is given the plan's own target centres, so this compares staging and
				// regions; the choice of centres has its own test.
				const auto [staging, copies] = plainGather(first, previous, upload.centres);

				EXPECT_EQ(upload.first, first);
				// Staging by tile columns changes the order of the heights, not their number.
				ASSERT_EQ(upload.staging.size(), staging.size());

				/* Whole windows (a first upload, jumps) are staged exactly as gathered. */
				bool wholeWindows = true;

				for ( uint32_t level = 0; level < terrain.clipLevelCount(); ++level )
				{
					for ( const auto & rect : clipLevelRects(first, previous[level], upload.centres[level], texels) )
					{
						// A still frame has no rects, so the flag stays true and two empty lists
						// are compared.
						wholeWindows = wholeWindows && rect.maxX - rect.minX == texels && rect.maxZ - rect.minZ == texels;
					}
				}

				if ( wholeWindows )
				{
					EXPECT_EQ(upload.copies, copies);
					// The place of the first mismatch is compared, not the two arrays, so a
					// failure prints one index instead of thousands of heights.
					const auto firstDifference = std::ranges::mismatch(upload.staging, staging).in1 - upload.staging.begin();
					EXPECT_EQ(firstDifference, static_cast< std::ptrdiff_t >(staging.size())) << "the first differing texel";
				}

				// Only the members that apply() reads are filled in.
				ClipmapUpload reference;
				reference.staging.assign(staging.begin(), staging.end());
				reference.copies = copies;
				gathered.apply(reference);
				staged.apply(upload);
				// Compared as images, since a strip may be cut into other regions, in another
				// order, than the plain gather's.
				EXPECT_EQ(staged.differingTexels(gathered), 0U);

				// The next camera's strips are planned from these centres, so each pass ends with
				// the commit.
				terrain.commitClipmapUpload(upload);
			}

			/* The same terrain staged through an upload kept from frame to frame stages the same bytes. */
			ClipmapUpload kept;
			// This overload fills an upload that the caller owns. Nothing is committed between the
			// two calls, so both plan the same move.
			terrain.planClipmapUpload(Vector3{0.0F, 0.0F, 0.0F}, kept);
			const auto fresh = terrain.planClipmapUpload(Vector3{0.0F, 0.0F, 0.0F});
			EXPECT_EQ(kept.copies, fresh.copies);
			EXPECT_TRUE(std::ranges::equal(kept.staging, fresh.staging));
		}
	}

	TEST_F(SmallTerrain, EveryTexelHoldsItsLatticeHeightAfterMovesWrapsAndJumps)
	{
		ClipmapImage image{256, 3};
		EXPECT_FALSE(m_terrain.isClipmapReady());

		struct Step
		{
			const char * label;
			Vector3 camera;
			// Copies expected over all three layers together.
			size_t copies;
			bool wraps;
		};

		/* Level 0 moves by 8 texels within [-128, 129], level 1 between 0 and 1, level 2 never. A strip or window whose
		 * span crosses the ring's seam takes two copies on that axis. */
		for ( const auto & [label, camera, copies, wraps] : {
			// 12 is four for each of three windows, cut by the seam on both axes. One step on x
			// moves level 0 by a strip and level 1 from 0 to 1, each cut in two along z, which
			// makes 4. The final jump takes two for level 0, whose new columns [-256, 0) do not
			// cross the seam, and two for level 1's step back to 0.
			Step{"first upload", Vector3{0.0F, 20.0F, 0.0F}, 12U, false},
			Step{"one step on x", Vector3{8.0F, 20.0F, 0.0F}, 4U, false},
			Step{"one step on both", Vector3{16.5F, 20.0F, -8.0F}, 4U, false},
			Step{"still, within the step", Vector3{19.0F, 20.0F, -5.0F}, 0U, false},
			Step{"towards the edge", Vector3{120.0F, 20.0F, -8.0F}, 2U, false},
			Step{"a strip across the ring's end", Vector3{250.0F, 20.0F, -8.0F}, 4U, true},
			Step{"a jump of the whole window", Vector3{-250.0F, 20.0F, -8.0F}, 4U, false}
		} )
		{
			SCOPED_TRACE(label);
			const auto upload = m_terrain.planClipmapUpload(camera);
			EXPECT_EQ(upload.copies.size(), copies);
			EXPECT_TRUE(bakesCoverTheCopies(upload, 256, 3));

			if ( wraps )
			{
				/* Level 0's centre goes from 120 to 129: lattice [248, 257) lands in texels 248 to 255, then 0. */
				const auto columns = [&upload] (int32_t texel, uint32_t width) {
					return std::ranges::count_if(upload.copies, [=] (const ClipmapCopyRegion & copy) { return copy.layer == 0 && copy.texelX == texel && copy.width == width; });
				};
				// Each column piece appears twice, since the z span [-136, 120) is itself cut at
				// 0.
				EXPECT_EQ(columns(248, 8), 2);
				EXPECT_EQ(columns(0, 1), 2);
			}

			image.apply(upload);
			m_terrain.commitClipmapUpload(upload);
			EXPECT_TRUE(m_terrain.isClipmapReady());
			EXPECT_EQ(image.staleTexels(m_terrain), 0U);
		}

		// -250 m would snap to -248 and is held at -128, where the window begins on the level's
		// first sample.
		EXPECT_EQ(m_terrain.clipCentres()[0], (LatticePoint{-128, -8}));
		EXPECT_EQ(m_terrain.clipCentres()[2], (LatticePoint{0, 0}));
	}

	TEST(CDLODClipmapStreaming, StripsOnTheTilesColumnsAreStagedATileColumnPerRegion)
	{
		/* 512 cells, clip levels of 256 texels moving by 32: level 0's centre moves on the tiles' columns within
		 * [-128, 129], level 1's between 0 and 1. */
		auto parameters = smallParameters();
		// 32 is also the side of a stored tile, so strips start on tile columns as long as the
		// clamp at 129 does not push the centre off them.
		parameters.clipUpdateTexels = 32;
		CDLODTerrainResource terrain{Tests::FakeServiceProvider::instance(), "Tiled"};
		terrain.load(rollingGrid(512, 1.0F), parameters);
		ASSERT_EQ(terrain.clipLevelCount(), 3U);

		/* Layer 0's regions as (texel x, texel z, width, height). */
		using Region = std::array< int64_t, 4 >;
		ClipmapImage image{256, 3};

		struct Step
		{
			const char * label;
			Vector3 camera;
			std::vector< Region > regions;
		};

		// At -200 m the centre is held at -128, so the move from 32 is 160 texels, five tiles. The
		// next step, to 128, is exactly 256 texels and therefore a whole window.
		for ( const auto & [label, camera, regions] : {
			Step{"first upload, whole windows", Vector3{0.0F, 0.0F, 0.0F}, {{128, 128, 128, 128}, {0, 128, 128, 128}, {128, 0, 128, 128}, {0, 0, 128, 128}}},
			/* Lattice x [128, 160): one tile column, its z span cut where it wraps. */
			Step{"one step on x", Vector3{32.0F, 0.0F, 0.0F}, {{128, 128, 32, 128}, {128, 0, 32, 128}}},
			/* Lattice z [128, 160) over x [-96, 160): one whole tile row, a region per tile. */
			Step{"one step on z", Vector3{32.0F, 0.0F, 32.0F}, {{160, 128, 32, 32}, {192, 128, 32, 32}, {224, 128, 32, 32}, {0, 128, 32, 32}, {32, 128, 32, 32}, {64, 128, 32, 32}, {96, 128, 32, 32}, {128, 128, 32, 32}}},
			/* Lattice x [-256, -96) over z [-96, 160): five tile columns crossing tile rows, in each z segment. */
			Step{"five steps back on x", Vector3{-200.0F, 0.0F, 32.0F}, {
				{0, 160, 32, 96}, {32, 160, 32, 96}, {64, 160, 32, 96}, {96, 160, 32, 96}, {128, 160, 32, 96},
				{0, 0, 32, 160}, {32, 0, 32, 160}, {64, 0, 32, 160}, {96, 0, 32, 160}, {128, 0, 32, 160}}},
			Step{"a jump of a whole window, on the tiles all the same", Vector3{120.0F, 0.0F, 32.0F}, {{0, 160, 256, 96}, {0, 0, 256, 160}}},
			/* Clamped to the terrain's edge at 129: one column off the tiles. */
			Step{"to the edge on x", Vector3{250.0F, 0.0F, 32.0F}, {{0, 160, 1, 96}, {0, 0, 1, 160}}},
			/* Lattice z [160, 257) over x [1, 257): off the tiles' columns, wrapped on both axes. */
			Step{"to the edge on z", Vector3{250.0F, 0.0F, 250.0F}, {{1, 160, 255, 96}, {0, 160, 1, 96}, {1, 0, 255, 1}, {0, 0, 1, 1}}}
		} )
		{
			SCOPED_TRACE(label);
			const auto upload = terrain.planClipmapUpload(camera);

			std::vector< Region > layerZero;

			for ( const auto & copy : upload.copies )
			{
				// Only layer 0 is spelt out; the other layers are covered by the bake check and
				// the stale count.
				if ( copy.layer == 0 )
				{
					layerZero.push_back({copy.texelX, copy.texelZ, copy.width, copy.height});
				}
			}

			// The order of the regions counts here, unlike in the comparison of images in the
			// random test.
			EXPECT_EQ(layerZero, regions);
			EXPECT_TRUE(bakesCoverTheCopies(upload, 256, 3));

			/* Over what the steps before wrote, every texel of every window holds its lattice height. */
			image.apply(upload);
			terrain.commitClipmapUpload(upload);
			EXPECT_EQ(image.staleTexels(terrain), 0U);
		}
	}

	TEST_F(SmallTerrain, AStillCameraStagesNothing)
	{
		// No image is filled: this test depends on the recorded centres alone.
		m_terrain.commitClipmapUpload(m_terrain.planClipmapUpload(Vector3{40.0F, 5.0F, 40.0F}));

		// 43.9 m and 36 m both still snap to 40, as 36 is half a step and goes up; the altitude
		// plays no part.
		for ( const auto & camera : {Vector3{40.0F, 5.0F, 40.0F}, Vector3{43.9F, 500.0F, 36.0F}} )
		{
			const auto upload = m_terrain.planClipmapUpload(camera);
			EXPECT_FALSE(upload.first);
			EXPECT_EQ(upload.bytes(), 0U);
			EXPECT_TRUE(upload.copies.empty());
			EXPECT_TRUE(upload.bakes.empty());
			EXPECT_EQ(upload.centres, m_terrain.clipCentres());
		}
	}

	TEST_F(SmallTerrain, AFailedSubmissionLeavesNoStaleTexel)
	{
		ClipmapImage image{256, 3};

		/* A failed first upload is sent whole again. */
		const auto lost = m_terrain.planClipmapUpload(Vector3{0.0F, 20.0F, 0.0F});
		EXPECT_TRUE(lost.first);
		EXPECT_FALSE(m_terrain.isClipmapReady());
		// Planning changes nothing in the terrain, so the same call gives the same whole upload
		// until one is committed.
		const auto retried = m_terrain.planClipmapUpload(Vector3{0.0F, 20.0F, 0.0F});
		EXPECT_TRUE(retried.first);
		EXPECT_EQ(retried.copies, lost.copies);

		image.apply(retried);
		m_terrain.commitClipmapUpload(retried);

		/* Two moves whose uploads are never submitted, then one that is: it covers all three. */
		for ( const auto & camera : {Vector3{8.0F, 20.0F, 0.0F}, Vector3{16.0F, 20.0F, 24.0F}} )
		{
			const auto failed = m_terrain.planClipmapUpload(camera);
			EXPECT_FALSE(failed.copies.empty());
		}

		EXPECT_EQ(m_terrain.clipCentres()[0], (LatticePoint{0, 0})) << "nothing was committed";

		// Planned from the last committed centre, (0, 0), so the strips are 24 texels wide on each
		// axis and include what the two lost uploads would have sent.
		const auto sent = m_terrain.planClipmapUpload(Vector3{24.0F, 20.0F, 24.0F});
		image.apply(sent);
		m_terrain.commitClipmapUpload(sent);
		EXPECT_EQ(m_terrain.clipCentres()[0], (LatticePoint{24, 24}));
		EXPECT_EQ(image.staleTexels(m_terrain), 0U);

		/* Released from the device, the next upload is a first one again. */
		m_terrain.destroyFromHardware(false);
		EXPECT_FALSE(m_terrain.isClipmapReady());
		// The camera still fits the old centres, so only the lost readiness can make this a first
		// upload.
		EXPECT_TRUE(m_terrain.planClipmapUpload(Vector3{24.0F, 20.0F, 24.0F}).first);
	}

	TEST(CDLODRayTracingProxy, TheStepHalvesTheResolutionUntilTheBudgetHolds)
	{
		struct Case
		{
			uint32_t cells;
			float extentMetres;
			uint32_t budget;
			// Side of the proxy in cells, cut down to a multiple of the step: 30 cells under 100
			// triangles need a step of 4 (7 x 7 x 2 = 98), which leaves 28. Less than one cell
			// gives one, and a NaN gives the whole grid.
			uint32_t extent;
			uint32_t step;
		};

		for ( const auto & [cells, extentMetres, budget, extent, step] : {
			// A proxy takes 2 x (extent / step) squared triangles. For 4096 cells a step of 4
			// gives 2097152 and a step of 8 gives 524288, the first within the default budget. A
			// budget of 0, 2 or 3 leaves a single cell.
			Case{4096, 4096.0F, DefaultGraphicsRayTracingTerrainBLASMaxTriangles, 4096, 8},
			Case{4096, 4096.0F, 0, 4096, 4096}, Case{4096, 4096.0F, 2, 4096, 4096}, Case{4096, 4096.0F, 3, 4096, 4096},
			Case{1024, 4096.0F, DefaultGraphicsRayTracingTerrainBLASMaxTriangles, 1024, 2},
			Case{100, 30.0F, 100, 28, 4},
			Case{100, 0.4F, 100, 1, 1},
			Case{100, NAN, 1000000, 100, 1}
		} )
		{
			const auto plan = planRayTracingProxy(cells, 1.0F, extentMetres, budget);
			EXPECT_EQ(plan.extent, extent) << cells << " " << extentMetres << " " << budget;
			EXPECT_EQ(plan.step, step) << cells << " " << extentMetres << " " << budget;
			// Computed in 64 bits, so the product does not overflow. A budget below 2 counts as 2,
			// as one cell is the least a proxy can hold.
			EXPECT_LE(2ULL * (plan.extent / plan.step) * (plan.extent / plan.step), std::max(budget, 2U));
		}
	}

	TEST(CDLODRayTracingProxy, TheDefaultProxyOfA4096CellTerrain)
	{
		const auto grid = rollingGrid(4096, 1.0F);
		CDLODTerrainResource terrain{Tests::FakeServiceProvider::instance(), "Proxy"};
		terrain.load(grid, CDLODTerrainParameters{});
		ASSERT_EQ(terrain.cellCount(), 4096U);
		EXPECT_EQ(terrain.rayTracingProxyThreshold(), 548.0F);

		std::vector< float > vertices;
		std::vector< uint32_t > indices;
		ASSERT_TRUE(terrain.buildRayTracingProxyMesh({0.0F, 0.0F}, DefaultGraphicsRayTracingTerrainBLASMaxTriangles, vertices, indices));
		// 4096 / 8 = 512 cells a side, so 513 x 513 vertices of 14 floats, and 2 x 512 x 512 =
		// 524288 triangles.
		ASSERT_EQ(vertices.size(), 513U * 513U * 14U);
		ASSERT_EQ(indices.size(), 524288U * 3U);
		EXPECT_LT(*std::ranges::max_element(indices), 513U * 513U);

		/* One grid point in 8: vertex (c, r) is grid point (8c, 8r), with a unit normal facing up and an orthogonal frame. */
		for ( const auto & [column, row] : std::vector< std::pair< uint32_t, uint32_t > >{{0, 0}, {512, 512}, {100, 300}, {511, 7}} )
		{
			// Floats 0 to 2 of a vertex are its position, 3 to 5 the tangent, 6 to 8 the binormal
			// and 9 to 11 the normal.
			const float * vertex = vertices.data() + (static_cast< size_t >(row) * 513 + column) * 14;
			EXPECT_NEAR(vertex[0], static_cast< float >(8 * column) - 2048.0F, 1e-3F);
			EXPECT_NEAR(vertex[2], static_cast< float >(8 * row) - 2048.0F, 1e-3F);
			// Equal and not just near: the proxy takes one grid point in eight as it is and does
			// not average those between.
			EXPECT_EQ(vertex[1], grid->height(8 * column, 8 * row));

			const Vector3 tangent{vertex[3], vertex[4], vertex[5]};
			const Vector3 binormal{vertex[6], vertex[7], vertex[8]};
			const Vector3 normal{vertex[9], vertex[10], vertex[11]};
			EXPECT_NEAR(Vector3::dotProduct(normal, normal), 1.0F, 1e-4F);
			EXPECT_GT(normal[1], 0.5F);
			EXPECT_NEAR(Vector3::dotProduct(binormal, normal), 0.0F, 1e-4F);
			EXPECT_NEAR(Vector3::dotProduct(binormal, tangent), 0.0F, 1e-4F);
		}

		/* Budget 0 counts as 2: one cell. */
		ASSERT_TRUE(terrain.buildRayTracingProxyMesh({0.0F, 0.0F}, 0, vertices, indices));
		EXPECT_EQ(vertices.size(), 4U * 14U);
		// Vertices 0 and 1 are the first row, 2 and 3 the next; the cell is split from 0 to 3, the
		// same diagonal as in the patches.
		EXPECT_EQ(indices, (std::vector< uint32_t >{0, 2, 3, 0, 3, 1}));

		CDLODTerrainResource empty{Tests::FakeServiceProvider::instance(), "Empty"};
		Tests::TraceCapture capture;
		EXPECT_FALSE(empty.buildRayTracingProxyMesh({0.0F, 0.0F}, 100, vertices, indices));
		// The vector still held the one-cell mesh of the call before, so a refused build has to
		// empty it.
		EXPECT_TRUE(vertices.empty());
		EXPECT_EQ(capture.count(Base::Severity::Error, "CDLODTerrainResource", "Terrain 'Empty': unable to cut the ray-tracing proxy window !"), 1U);
	}

	TEST(CDLODRayTracingProxy, ARebuildStartsOnlyBeyondTheThreshold)
	{
		/* A 1024 m proxy with a 300 m margin over 2048 cells: threshold 512 - 300 = 212 m; its window follows in whole cells. */
		auto parameters = CDLODTerrainParameters{};
		parameters.rayTracingProxyExtent = 1024.0F;
		parameters.rayTracingProxyMargin = 300.0F;
		CDLODTerrainResource terrain{Tests::FakeServiceProvider::instance(), "Follow"};
		terrain.load(rollingGrid(2048, 1.0F), parameters);
		ASSERT_EQ(terrain.rayTracingProxyThreshold(), 212.0F);

		struct Case
		{
			Vector3 camera;
			// New centre of the window in metres, or nothing while the current proxy still serves.
			std::optional< Base::Math::Vector< 2, float > > centre;
		};

		for ( const auto & [camera, centre] : {
			// Exactly 212 m is not beyond the threshold, and neither is (149, 149), 210.7 m away
			// in plan; height does not count, as the 900 m case shows. 212.5 m is not enough
			// either, 213 m is. 5000 m is held at 512, where a 1024 m window meets the edge of the
			// 2048 m terrain.
			Case{{212.0F, 50.0F, 0.0F}, std::nullopt},
			Case{{0.0F, 900.0F, -212.0F}, std::nullopt},
			Case{{149.0F, 0.0F, 149.0F}, std::nullopt},
			Case{{212.5F, 0.0F, 0.0F}, std::nullopt},
			Case{{213.0F, 0.0F, 0.0F}, Base::Math::Vector< 2, float >{213.0F, 0.0F}},
			Case{{-300.7F, 0.0F, 10.2F}, Base::Math::Vector< 2, float >{-301.0F, 10.0F}},
			Case{{5000.0F, 0.0F, -5000.0F}, Base::Math::Vector< 2, float >{512.0F, -512.0F}},
			Case{{NAN, 0.0F, 300.0F}, std::nullopt}
		} )
		{
			const auto answer = terrain.rayTracingProxyRebuildCentre(camera);
			// Fatal, so the answer is dereferenced below only when it holds a value.
			ASSERT_EQ(answer.has_value(), centre.has_value()) << camera[0] << ", " << camera[2];

			if ( centre.has_value() )
			{
				EXPECT_EQ((*answer)[0], (*centre)[0]);
				EXPECT_EQ((*answer)[1], (*centre)[1]);
			}
		}

		/* The proxy's margin never takes more than three quarters of its half extent. */
		parameters.rayTracingProxyMargin = 1e6F;
		CDLODTerrainResource wide{Tests::FakeServiceProvider::instance(), "Wide"};
		wide.load(rollingGrid(256, 1.0F), parameters);
		// The half extent is that of the 1024 m asked for, not of the 256 m grid: 512 - 0.75 x 512
		// = 128 m.
		EXPECT_EQ(wide.rayTracingProxyThreshold(), 128.0F);
	}
}
