/*
 * Checks how buildInstanceClusters() splits a set of copies into cubic cells and gives each cell a
 * static entity holding one MultipleVisuals component. The tests build into a scene, then read the
 * result back through the entity names, "<set>/cell-<number>", where the numbers start at 0 and
 * follow the key order of the cells. Messages are checked with a TraceCapture created just before
 * the call under test. A set name can be used only once per scene, so the tests that loop over
 * successful builds make a new scene for each case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Base/Severity.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Scenes/Component/MultipleVisuals.hpp"
#include "Scenes/Component/VisualTesting.hpp"
#include "Scenes/InstanceClusters.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Frame = Base::Math::CartesianFrame< float >;
		using Base::Severity;

		// The traces are looked up under this tag, so it must stay equal to the one the clustering
		// code logs with.
		constexpr auto Tag{"InstanceCluster"};

		[[nodiscard]]
		std::vector< Frame >
		copiesAt (const std::vector< Vector3 > & positions)
		{
			std::vector< Frame > copies;

			for ( const auto & position : positions )
			{
				copies.emplace_back(position);
			}

			return copies;
		}

		/** @brief The copies each cell entity draws, in cell order (-1 for a cell without its visuals). */
		[[nodiscard]]
		std::vector< long >
		copiesPerCell (const Scene & scene, const std::string & baseName, size_t cells)
		{
			std::vector< long > counts;

			for ( size_t cell = 0; cell < cells; ++cell )
			{
				const auto entity = scene.findStaticEntity(baseName + "/cell-" + std::to_string(cell));
				// The entity must hold exactly one component and it must be a MultipleVisuals; the
				// cast gives null for another type. A missing entity, an extra component and a
				// wrong type all end as -1, which no real count can equal.
				const auto visuals = entity != nullptr && entity->componentCount() == 1 ? std::dynamic_pointer_cast< Component::MultipleVisuals >(entity->components().front()) : nullptr;
				counts.push_back(visuals != nullptr ? static_cast< long >(visuals->instanceCount()) : -1);
			}

			return counts;
		}

		class InstanceClustersTest : public ::testing::Test
		{
			protected:

				// The test framework builds a new fixture for each test, so every test starts with
				// an empty scene.
				Scene m_scene{Tests::makeScene("ClusterScene", 5000.0F)};
				// A box one unit wide centred on its origin. The copies' positions alone decide
				// the cells in these tests, and the same renderable is shared by all the scenes a
				// test makes.
				std::shared_ptr< Tests::BoxedRenderable > m_renderable{std::make_shared< Tests::BoxedRenderable >(Vector3::fill(-0.5F), Vector3::fill(0.5F))};
		};

		TEST_F(InstanceClustersTest, ASpreadSetIsSplitIntoCellsSizedFromItsAreaAndTheTarget)
		{
			/* 5000 copies on a 100 × 50 lattice over [0, 99] × [0, 98]: e = √(99 × 98 × 1024 ÷ 5000) ≈ 44.58, 3 cells per axis. */
			std::vector< Vector3 > positions;

			for ( int x = 0; x < 100; ++x )
			{
				for ( int z = 0; z < 50; ++z )
				{
					// x advances by 1 and z by 2, which gives the spread of 99 by 98 units. y
					// stays 0, so the cells form a single layer.
					positions.push_back({static_cast< float >(x), 0.0F, static_cast< float >(2 * z)});
				}
			}

			Tests::TraceCapture traces;
			const auto cells = buildInstanceClusters(m_scene, "Grass", m_renderable, copiesAt(positions), {});
			ASSERT_EQ(cells, 9U);
			// The text pins the numbers: the edge is √1986.97 = 44.5754, and the average 5000 ÷ 9
			// = 555.6 is printed without its fraction. Along x the last key is floor(99 ÷ 44.5754)
			// = 2, hence 3 cells per axis.
			EXPECT_EQ(traces.count(Severity::Info, Tag, "Grass: 5000 instances split into 9 cells of 44.5754 units (555 per cell on average)."), 1U);

			/* Every copy lands in one cell; the first cell (lowest key) holds x, z < 44.58 and sits at its copies' centroid. */
			long total = 0;

			// A cell without its visuals adds -1 to the sum, so it shows here as well as a lost or
			// duplicated copy.
			for ( const auto count : copiesPerCell(m_scene, "Grass", cells) )
			{
				total += count;
			}

			EXPECT_EQ(total, 5000);
			const auto first = m_scene.findStaticEntity("Grass/cell-0");
			ASSERT_NE(first, nullptr);
			/* x 0..44 (45 columns), z 0..44 even (23 rows): centroid (22, 0, 22). */
			EXPECT_EQ(copiesPerCell(m_scene, "Grass", 1).front(), 45 * 23);
			EXPECT_NEAR(first->getWorldCoordinates().position()[0], 22.0F, 1e-3F);
			EXPECT_NEAR(first->getWorldCoordinates().position()[2], 22.0F, 1e-3F);

			/* The visuals draw the copies at frames relative to the centroid. */
			const auto visuals = std::dynamic_pointer_cast< Component::MultipleVisuals >(first->components().front());
			ASSERT_NE(visuals, nullptr);
			EXPECT_EQ(visuals->name(), "Grass/cell-0/Visuals");
			// The first position pushed is (0, 0, 0), so its frame relative to the centroid at x =
			// 22 is at -22. This also relies on the copies keeping their input order within a
			// cell.
			EXPECT_NEAR(visuals->localCoordinates().front().position()[0], -22.0F, 1e-3F);
		}

		struct EdgeCase
		{
			const char * name;
			std::vector< Vector3 > positions;
			InstanceClusterOptions options;
			/* The copies of each cell in key order (x, then y, then z). */
			std::vector< long > cells;
			/* The x of the first cell's centroid. */
			float firstX;
		};

		// Makes options that set only the target and the two edge bounds; the remaining members
		// keep their defaults. Equal bounds fix the edge whatever the spread, which lets a case
		// choose its cells directly.
		[[nodiscard]]
		InstanceClusterOptions
		bounds (uint64_t target, float minimum, float maximum)
		{
			InstanceClusterOptions options;
			options.targetInstancesPerCell = target;
			options.minimumCellSize = minimum;
			options.maximumCellSize = maximum;

			return options;
		}

		TEST_F(InstanceClustersTest, TheCellEdgeIsHeldToItsBoundsAndTheGridIsCubic)
		{
			const EdgeCase cases[] = {
				/* No horizontal area: the maximum edge, one cell however tall the line. */
				{"a vertical line", {{5, 0, 5}, {5, 300, 5}, {5, 600, 5}}, bounds(1, 1.0F, 4096.0F), {3}, 5.0F},
				/* √(0.09 × 1 ÷ 4) = 0.15, raised to the minimum 1. */
				{"an edge below the minimum", {{0, 0, 0}, {0.3F, 0, 0}, {0, 0, 0.3F}, {0.3F, 0, 0.3F}}, bounds(1, 1.0F, 4096.0F), {4}, 0.15F},
				/* √(10⁶ × 10⁶ ÷ 2) ≈ 7.1e5, held to 2: two cells 1000 apart. */
				{"an edge above the maximum", {{0, 0, 0}, {1000, 0, 1000}}, bounds(1000000, 1.0F, 2.0F), {1, 1}, 0.0F},
				/* floor(-0.5) = -1: the negative copy's cell comes first. */
				{"negative coordinates floor", {{0.5F, 0, 0.5F}, {-0.5F, 0, 0.5F}}, bounds(1, 1.0F, 1.0F), {1, 1}, -0.5F},
				/* Same column, heights 0 and 2e: two cells. */
				{"the grid is cubic, not columnar", {{0.5F, 0, 0.5F}, {0.5F, 2, 0.5F}}, bounds(1, 1.0F, 1.0F), {1, 1}, 0.5F},
			};

			for ( const auto & testCase : cases )
			{
				SCOPED_TRACE(testCase.name);
				// Each case builds a set named "Set", whose cell names would already be taken in a
				// shared scene.
				Scene scene{Tests::makeScene("EdgeScene", 5000.0F)};

				const auto cells = buildInstanceClusters(scene, "Set", m_renderable, copiesAt(testCase.positions), testCase.options);
				ASSERT_EQ(cells, testCase.cells.size());
				EXPECT_EQ(copiesPerCell(scene, "Set", cells), testCase.cells);
				// Comparing the scene's total shows that the build left no entity besides the
				// cells it counted.
				EXPECT_EQ(scene.staticEntityCount(), cells);

				const auto first = scene.findStaticEntity("Set/cell-0");
				ASSERT_NE(first, nullptr);
				// The centroid is the mean of the copies and not the middle of the cell: the four
				// copies at x = 0, 0.3, 0 and 0.3 give 0.15 in a cell 1 unit wide.
				EXPECT_NEAR(first->getWorldCoordinates().position()[0], testCase.firstX, 1e-5F);
			}
		}

		TEST_F(InstanceClustersTest, InvalidOptionsOrNothingToPlaceMakeNoEntity)
		{
			const auto copies = copiesAt({{0, 0, 0}, {1, 0, 1}});

			struct InvalidCase
			{
				InstanceClusterOptions options;
				const char * error;
			};

			// One case per rule: the target must not be 0, the minimum edge must be above 0, and
			// the minimum must not exceed the maximum.
			const InvalidCase cases[] = {
				{bounds(0, 1.0F, 4096.0F), "Invalid clustering options: target 0 per cell, bounds [1, 4096]."},
				{bounds(16, 0.0F, 4096.0F), "Invalid clustering options: target 16 per cell, bounds [0, 4096]."},
				{bounds(16, 8.0F, 4.0F), "Invalid clustering options: target 16 per cell, bounds [8, 4]."},
			};

			for ( const auto & testCase : cases )
			{
				// A capture per case, so that each count covers a single call.
				Tests::TraceCapture traces;
				EXPECT_EQ(buildInstanceClusters(m_scene, "Bad", m_renderable, copies, testCase.options), 0U);
				EXPECT_EQ(traces.count(Severity::Error, Tag, testCase.error), 1U) << testCase.error;
			}

			/* No renderable or no copy: 0, silently. */
			Tests::TraceCapture traces;
			EXPECT_EQ(buildInstanceClusters(m_scene, "Bad", nullptr, copies, {}), 0U);
			EXPECT_EQ(buildInstanceClusters(m_scene, "Bad", m_renderable, {}, {}), 0U);
			EXPECT_TRUE(traces.entries().empty());
			// The scene was shared by every call of this test, so a zero here covers the invalid
			// options as well as the empty inputs.
			EXPECT_EQ(m_scene.staticEntityCount(), 0U);
		}

		/* Copies that fit no cell (a non-finite or huge position, or a key past 64 bits with a tiny edge) are skipped with
		 * one warning giving their count; the others are clustered exactly as they are without them. */
		TEST_F(InstanceClustersTest, CopiesThatFitNoCellAreSkippedAndTheOthersClusterAlone)
		{
			constexpr auto NaN{std::numeric_limits< float >::quiet_NaN()};
			constexpr auto Infinity{std::numeric_limits< float >::infinity()};

			struct SkipCase
			{
				const char * name;
				std::vector< Vector3 > good;
				std::vector< Vector3 > bad;
				InstanceClusterOptions options;
				const char * warning;
			};

			// The edge must come from the kept copies alone. Four copies over 40 by 40 units with
			// a target of 1 give √(1600 × 1 ÷ 4) = 20, while counting all 7 would give about 15.1.
			// The second case puts one of its bad values in y, so the range holds for the height
			// too, although the height plays no part in the area. When nothing is kept there is no
			// area, and the warning shows the maximum edge, 4096.
			const SkipCase cases[] = {
				{"non-finite coordinates", {{0, 0, 0}, {40, 0, 0}, {0, 0, 40}, {40, 0, 40}}, {{NaN, 0, 0}, {0, Infinity, 0}, {0, 0, -Infinity}}, bounds(1, 1.0F, 4096.0F),
					"Set: 3 of the 7 copies are skipped (a position not finite, beyond 1e+15 or in no representable cell of 20 units)."},
				/* Kept, the far copy would stretch the spread to the maximum edge and put every copy in one cell. */
				{"a coordinate beyond the range", {{0, 0, 0}, {40, 0, 0}, {0, 0, 40}, {40, 0, 40}}, {{1.0e30F, 0, 0}, {0, -2.0e15F, 0}}, bounds(1, 1.0F, 4096.0F),
					"Set: 2 of the 6 copies are skipped (a position not finite, beyond 1e+15 or in no representable cell of 20 units)."},
				/* 10⁶ ÷ 10⁻³⁰ has no int64 key. */
				{"a key past 64 bits", {{0, 0, 0}, {1.0e-29F, 0, 0}}, {{1.0e6F, 0, 0}}, bounds(1, 1.0e-30F, 1.0e-30F),
					"Set: 1 of the 3 copies are skipped (a position not finite, beyond 1e+15 or in no representable cell of 1e-30 units)."},
				{"no copy fits", {}, {{NaN, NaN, NaN}, {Infinity, 0, 0}}, bounds(1, 1.0F, 4096.0F),
					"Set: 2 of the 2 copies are skipped (a position not finite, beyond 1e+15 or in no representable cell of 4096 units)."},
			};

			for ( const auto & testCase : cases )
			{
				SCOPED_TRACE(testCase.name);
				Scene alone{Tests::makeScene("Alone", 5000.0F)};
				// The reference: the same good copies and options in a scene of their own. With no
				// good copy there is nothing to build and the expected number of cells is 0.
				const auto aloneCells = testCase.good.empty() ? 0U : buildInstanceClusters(alone, "Set", m_renderable, copiesAt(testCase.good), testCase.options);

				/* The bad copies interleaved with the good ones. */
				std::vector< Vector3 > mixed;

				// Each round adds a bad copy before the good one, and the longer list supplies the
				// tail: 3 bad and 4 good give B G B G B G G. Every mixed set therefore starts with
				// a copy that must be skipped, which would show if the first copy were used to
				// start the extents.
				for ( size_t index = 0; index < std::max(testCase.good.size(), testCase.bad.size()); ++index )
				{
					if ( index < testCase.bad.size() ) { mixed.push_back(testCase.bad[index]); }
					if ( index < testCase.good.size() ) { mixed.push_back(testCase.good[index]); }
				}

				Scene scene{Tests::makeScene("Mixed", 5000.0F)};
				// Created after the reference build, so that only the traces of the mixed build
				// are counted.
				Tests::TraceCapture traces;
				const auto cells = buildInstanceClusters(scene, "Set", m_renderable, copiesAt(mixed), testCase.options);

				EXPECT_EQ(traces.count(Severity::Warning, Tag, testCase.warning), 1U);
				// The loop below looks up each cell in both scenes and uses the result without a
				// null check, so the test must stop here when the numbers differ.
				ASSERT_EQ(cells, aloneCells);
				EXPECT_EQ(copiesPerCell(scene, "Set", cells), copiesPerCell(alone, "Set", aloneCells));
				EXPECT_EQ(scene.staticEntityCount(), cells);

				for ( size_t cell = 0; cell < cells; ++cell )
				{
					const auto name = "Set/cell-" + std::to_string(cell);
					// Compared exactly and not within a tolerance: a skipped copy must leave no
					// trace in a centroid, not even a rounding difference.
					EXPECT_EQ(scene.findStaticEntity(name)->getWorldCoordinates().position(), alone.findStaticEntity(name)->getWorldCoordinates().position()) << name;
				}
			}
		}

		TEST_F(InstanceClustersTest, EachCellDrawsWithTheOptionsDistancesAndLighting)
		{
			struct DistanceCase
			{
				float drawDistance;
				float shadowDistance;
				uint32_t shadowLODBias;
				Graphics::RenderableInstance::Lighting lighting;
				/* What the instance holds: 0 is unbounded. */
				float drawFar;
				float shadowFar;
			};

			// A negative distance is stored as 0, so -5 and 0 both mean unbounded. The draw and
			// shadow distances are treated separately: the last case keeps 30 for drawing while
			// its shadow distance of -1 becomes 0.
			const DistanceCase cases[] = {
				{1000.0F, 200.0F, 0, Graphics::RenderableInstance::Lighting::Enabled, 1000.0F, 200.0F},
				{-5.0F, 0.0F, 2, Graphics::RenderableInstance::Lighting::Disabled, 0.0F, 0.0F},
				{30.0F, -1.0F, 1, Graphics::RenderableInstance::Lighting::Enabled, 30.0F, 0.0F},
			};

			for ( const auto & testCase : cases )
			{
				Scene scene{Tests::makeScene("DistanceScene", 5000.0F)};
				InstanceClusterOptions options;
				options.drawDistance = testCase.drawDistance;
				options.shadowDistance = testCase.shadowDistance;
				options.shadowLODBias = testCase.shadowLODBias;
				options.lighting = testCase.lighting;

				// A single copy has no area and always makes one cell, so the options under test
				// are read from "cell-0" alone.
				ASSERT_EQ(buildInstanceClusters(scene, "Set", m_renderable, copiesAt({{0, 0, 0}}), options), 1U);
				const auto entity = scene.findStaticEntity("Set/cell-0");
				ASSERT_NE(entity, nullptr);
				ASSERT_EQ(entity->componentCount(), 1U);
				const auto instance = entity->components().front()->getRenderableInstance();
				ASSERT_NE(instance, nullptr);
				EXPECT_FLOAT_EQ(instance->drawNearDistance(), 0.0F);
				EXPECT_FLOAT_EQ(instance->drawFarDistance(), testCase.drawFar);
				EXPECT_FLOAT_EQ(instance->shadowCastingDistance(), testCase.shadowFar);
				EXPECT_EQ(instance->shadowLevelOfDetailBias(), testCase.shadowLODBias);
				// The lighting choice reaches the instance as a flag, so it is compared as a
				// boolean: Enabled sets it and Disabled leaves it clear.
				EXPECT_EQ(instance->isFlagEnabled(Graphics::RenderableInstance::Abstract::EnableLighting), testCase.lighting == Graphics::RenderableInstance::Lighting::Enabled);
			}
		}

		TEST_F(InstanceClustersTest, ASecondSetOfTheSameNameFindsEveryCellTaken)
		{
			// With the edge fixed at 1, the x keys are 0 and 5, so the set makes two cells of one
			// copy each.
			const auto copies = copiesAt({{0.5F, 0, 0.5F}, {5.5F, 0, 0.5F}});
			ASSERT_EQ(buildInstanceClusters(m_scene, "Rocks", m_renderable, copies, bounds(1, 1.0F, 1.0F)), 2U);

			Tests::TraceCapture traces;
			EXPECT_EQ(buildInstanceClusters(m_scene, "Rocks", m_renderable, copies, bounds(1, 1.0F, 1.0F)), 0U);
			/* The numbering does not move on past a refused cell: both cells try "cell-0". */
			EXPECT_EQ(traces.count(Severity::Warning, Tag, "Unable to create the entity of cell Rocks/cell-0."), 2U);
			// The two entities of the first set are still there, and the refused set added none.
			EXPECT_EQ(m_scene.staticEntityCount(), 2U);
		}
	}
}
