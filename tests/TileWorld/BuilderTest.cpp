/*
 * Checks the geometry builder from slot declarations to the finished region meshes. Tiles whose
 * build is a lambda stand in for real ones, so a test decides what lands in each cell and can
 * record the context the builder hands over. Each test declares slots first, since tiles write
 * into them, then pairs a layout with a relief generated from that layout and compares the meshes
 * with positions, heights or hashes worked out here. Failures are checked twice, by the empty
 * result and by the exact error messages captured while the call ran.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "Base/Severity.hpp"
#include "BuilderTesting.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/TraceCapture.hpp"
#include "TileWorld/Builder.hpp"
#include "TileWorld/Layout.hpp"
#include "TileWorld/Relief.hpp"
#include "TileWorldTesting.hpp"

namespace Ovl::TileWorld
{
	namespace
	{
		using Tests::builderWith;
		using Tests::cornerHeightAt;
		using Tests::layoutOf;
		using Tests::makeBuildingTile;
		using Tests::noiseRelief;
		using Tests::slotNamed;
		using Tests::testMaterial;
		using Tests::worldOf;
		using Tests::twoTriangleBuild;
		using Vector3 = RegionMesh::Vector3;

		/** @brief The reference cell hash: fmix32 of the mixed coordinates. */
		uint32_t
		referenceCellHash (uint32_t x, uint32_t y, uint32_t seed)
		{
			// Unsigned products wrap modulo 2^32, which the hash relies on. Cell (0, 0)
			// contributes nothing here, so its value is the mix of the seed alone.
			uint32_t h = (x * 73856093U) ^ (y * 19349663U) ^ seed;
			h = (h ^ (h >> 16)) * 0x85EBCA6BU;
			h = (h ^ (h >> 13)) * 0xC2B2AE35U;

			return h ^ (h >> 16);
		}

		/** @brief A resolved triangle: the world positions, normals and texture coordinates of its corners. */
		using ResolvedTriangle = std::array< float, 27 >;

		/** @brief Every triangle of every mesh resolved in the world, with the cell its centroid lies in. */
		std::vector< std::pair< std::pair< uint32_t, uint32_t >, ResolvedTriangle > >
		resolvedTriangles (const Layout & layout, const std::vector< RegionMesh > & meshes)
		{
			std::vector< std::pair< std::pair< uint32_t, uint32_t >, ResolvedTriangle > > triangles;

			for ( const auto & mesh : meshes )
			{
				for ( const auto & triangle : mesh.shape.triangles() )
				{
					ResolvedTriangle resolved{};
					// The centroid gathers a third of each corner, so it relies on a default
					// vector being zero.
					Vector3 centroid;

					for ( size_t corner = 0; corner < 3; ++corner )
					{
						const auto & vertex = mesh.shape.vertices()[triangle.vertexIndices[corner]];
						const auto world = worldOf(mesh, vertex);
						centroid += world / 3.0F;

						for ( size_t axis = 0; axis < 3; ++axis )
						{
							// Nine floats per corner: position at +0, normal at +3, texture
							// coordinates at +6. The last value of corner 2 lands at 2 * 9 + 6 + 2
							// = 26, the end of the array.
							resolved[corner * 9 + axis] = world[axis];
							resolved[corner * 9 + 3 + axis] = vertex.normal[axis];
							resolved[corner * 9 + 6 + axis] = vertex.textureCoordinates[axis];
						}
					}

					// The centroid decides the cell because corners lie on borders shared with
					// other cells. The grid is centred on the origin: with 12 columns of 5 m, a
					// centroid at x = -12.5 gives -2.5 + 6 = 3.5, so column 3.
					const auto cellX = static_cast< uint32_t >(std::floor(centroid.x() / layout.tileSize() + layout.width() * 0.5F));
					const auto cellY = static_cast< uint32_t >(std::floor(centroid.z() / layout.tileSize() + layout.depth() * 0.5F));
					triangles.push_back({{cellX, cellY}, resolved});
				}
			}

			// Sorting by cell, then by the 27 floats, makes two results comparable whatever order
			// the meshes and their triangles came in.
			std::ranges::sort(triangles);

			return triangles;
		}

		/** @brief A layout of turned two-triangle tiles over a noise relief, built and hashed: everything its own. */
		uint64_t
		builtHash (uint32_t seed)
		{
			const auto tile = makeBuildingTile("ground", twoTriangleBuild());
			// The rotation varies from cell to cell, so the hash also covers turned geometry: cell
			// (2, 1) gets (6 + 1) % 4 = 3.
			const auto layout = layoutOf(20, 12, 6.0F, tile, [] (uint32_t x, uint32_t y) { return static_cast< Rotation >((x * 3 + y) % 4); });
			const auto relief = noiseRelief(layout, 5.0F, seed);
			auto builder = builderWith({"ground", "spare"});
			builder.setSeed(seed);
			const auto meshes = builder.buildGeometry(layout, relief);

			// A failed or an empty build both give 0, whatever the seed.
			return meshes.has_value() && !meshes->empty() ? Tests::regionMeshHash(*meshes) : 0;
		}
	}

	TEST(TileWorldBuilderTest, DeclarationsAndTheirRefusals)
	{
		// This capture spans both builders below, so the expected list holds the refusals of the
		// first builder, then those of the second, in call order.
		Tests::TraceCapture traces;
		Builder builder;

		for ( uint32_t index = 0; index < Builder::MaximumSlots; ++index )
		{
			// Slots are numbered in declaration order from 0. Tiles address their surfaces by that
			// number.
			ASSERT_EQ(builder.declareSurface(slotNamed("slot")), std::optional< uint32_t >{index});
		}

		EXPECT_FALSE(builder.declareSurface(slotNamed("sixty-fifth")).has_value());

		Builder fresh;
		// Each of these three declarations breaks one condition: no material, a NaN contact value,
		// an infinite one.
		EXPECT_FALSE(fresh.declareSurface({"bare", nullptr}).has_value());
		EXPECT_FALSE(fresh.declareSurface({"wobbly", testMaterial(), std::numeric_limits< float >::quiet_NaN()}).has_value());
		EXPECT_FALSE(fresh.declareSurface({"sticky", testMaterial(), 0.5F, std::numeric_limits< float >::infinity()}).has_value());
		// A refused declaration leaves no slot behind, so it uses up no index.
		EXPECT_TRUE(fresh.slots().empty());
		EXPECT_EQ(Tests::tracedUnder(traces, Base::Severity::Error, Builder::TracerTag), (std::vector< std::string >{
			"declareSurface('sixty-fifth'): refused (64 slots at most, a material, finite contact values) !",
			"declareSurface('bare'): refused (64 slots at most, a material, finite contact values) !",
			"declareSurface('wobbly'): refused (64 slots at most, a material, finite contact values) !",
			"declareSurface('sticky'): refused (64 slots at most, a material, finite contact values) !"
		}));

		/* Plinths against three declared slots. */
		auto three = builderWith({"a", "b", "c"});
		const float nan = std::numeric_limits< float >::quiet_NaN();
		// Slot, depth, rim height, rim width, enabled. Depth and rim height may be 0, as the first
		// row shows, but a rim width of 0 is refused. Slot 3 is the first one past the three
		// declared.
		const std::vector< std::tuple< PlinthParameters, bool > > plinths{
			{{0, 0.0F, 0.0F, 0.5F, true}, true},
			{{2, 3.0F, 1.0F, 0.25F, false}, true},
			{{3, 1.0F, 0.0F, 0.5F, true}, false},
			{{0, 1.0F, 0.0F, 0.0F, true}, false},
			{{0, -0.5F, 0.0F, 0.5F, true}, false},
			{{0, 1.0F, -1.0F, 0.5F, true}, false},
			{{0, nan, 0.0F, 0.5F, true}, false},
			{{0, 1.0F, 0.0F, std::numeric_limits< float >::infinity(), true}, false}
		};

		for ( const auto & [parameters, accepted] : plinths )
		{
			// A new capture per row keeps the messages of earlier rows out of the comparison.
			Tests::TraceCapture plinthTraces;
			// A copy, so it still holds the old parameters after the call. The second row leaves
			// slot 2 in place and the refused rows name slot 3 or 0, so a refusal that stored its
			// slot would show.
			const auto before = three.plinth();
			EXPECT_EQ(three.setPlinth(parameters), accepted) << "slot " << parameters.slot << ", depth " << parameters.depth << ", rim " << parameters.rimHeight << " × " << parameters.rimWidth;

			if ( accepted )
			{
				EXPECT_EQ(three.plinth().slot, parameters.slot);
				EXPECT_EQ(three.plinth().enabled, parameters.enabled);
			}
			else
			{
				EXPECT_EQ(three.plinth().slot, before.slot);
				EXPECT_EQ(Tests::tracedUnder(plinthTraces, Base::Severity::Error, Builder::TracerTag), std::vector< std::string >{"setPlinth(): refused (an undeclared slot, or a negative / non-finite size) !"});
			}
		}

		/* Overlays: an undeclared slot, then the 65th. */
		Tests::TraceCapture overlayTraces;
		// Slots 0 to 2 exist, so 3 is the first undeclared one.
		EXPECT_FALSE(three.setZoneOverlay(4, 3));

		for ( uint32_t index = 0; index < Builder::MaximumZoneOverlays; ++index )
		{
			// The modulo keeps the slot within the three declared, so no call here is refused for
			// its slot.
			ASSERT_TRUE(three.setZoneOverlay(index, index % 3));
		}

		// Slot 0 is declared, so the full table is the cause. The loop already gave 7 an overlay:
		// once full, the table refuses even a repeated first argument.
		EXPECT_FALSE(three.setZoneOverlay(7, 0));
		EXPECT_EQ(three.zoneOverlays().size(), Builder::MaximumZoneOverlays);
		EXPECT_EQ(Tests::tracedUnder(overlayTraces, Base::Severity::Error, Builder::TracerTag), (std::vector< std::string >{
			"setZoneOverlay(4, 3): refused (an undeclared slot, or 64 overlays already) !",
			"setZoneOverlay(7, 0): refused (an undeclared slot, or 64 overlays already) !"
		}));
	}

	TEST(TileWorldBuilderTest, RegionsCoverTheGridInBlocksOfEightRowByRow)
	{
		// Both sides are divided by 8 and rounded up: 9 × 8 gives 2 * 1, 17 × 9 gives 3 * 2, and
		// 512 × 512 gives 64 * 64 = 4096.
		const std::vector< std::tuple< uint32_t, uint32_t, uint32_t > > counts{{9, 8, 2}, {16, 16, 4}, {1, 1, 1}, {17, 9, 6}, {512, 512, 4096}};

		for ( const auto & [width, depth, expected] : counts )
		{
			Layout layout;
			ASSERT_TRUE(layout.resize(width, depth, 4.0F));
			EXPECT_EQ(Builder::regionCount(layout), expected) << width << " × " << depth;
		}

		EXPECT_EQ(Builder::regionCount(Layout{}), 0U);

		/* A 9-wide layout: the second region holds the last column alone, each region its own meshes about its own centre. */
		const auto tile = makeBuildingTile("ground", twoTriangleBuild());
		const auto layout = layoutOf(9, 8, 4.0F, tile);
		const auto relief = noiseRelief(layout, 3.0F, 5);
		const auto builder = builderWith({"ground", "unused"});
		const auto meshes = builder.buildGeometry(layout, relief);
		ASSERT_TRUE(meshes.has_value());
		ASSERT_EQ(meshes->size(), 2U) << "the slot no tile writes to gives no mesh";
		EXPECT_EQ((*meshes)[0].region, 0U);
		EXPECT_EQ((*meshes)[1].region, 1U);
		EXPECT_EQ((*meshes)[0].slot, 0U);
		EXPECT_EQ((*meshes)[1].slot, 0U);
		// Two triangles per tile: 64 tiles in the full block, 8 in the single column.
		EXPECT_EQ((*meshes)[0].shape.triangles().size(), 2U * 8 * 8);
		EXPECT_EQ((*meshes)[1].shape.triangles().size(), 2U * 8);

		const auto range = Builder::regionRange(layout, 1);
		// The upper bounds are exclusive: x from 8 to 9 is column 8 alone, and y from 0 to 8 is
		// eight rows.
		EXPECT_EQ(std::tie(range.x0, range.y0, range.x1, range.y1), std::make_tuple(8U, 0U, 9U, 8U));
		/* The mean of the centres of (8, 0) and (8, 7): X of column 8 (16 m east of the origin), Z 0. */
		EXPECT_EQ((*meshes)[1].origin, Vector3(16.0F, 0.0F, 0.0F));
		// Columns 0 to 7 centre on 4 tiles from the west edge, and the grid's centre is at 4.5, so
		// (4 - 4.5) * 4 = -2. Y stays 0 because the heights live in the vertices.
		EXPECT_EQ((*meshes)[0].origin, Vector3(-2.0F, 0.0F, 0.0F));

		for ( const auto & vertex : (*meshes)[1].shape.vertices() )
		{
			const auto world = worldOf((*meshes)[1], vertex);
			// Column 8 spans (8 - 4.5) * 4 = 14 to (9 - 4.5) * 4 = 18.
			EXPECT_GE(world.x(), 14.0F - 1e-4F);
			EXPECT_LE(world.x(), 18.0F + 1e-4F);
			// The optional has a value as long as the vertex stands on a lattice corner, which
			// holds for this tile: it places vertices at its four corners and nowhere else.
			EXPECT_NEAR(world.y(), *cornerHeightAt(layout, relief, world), 1e-4F) << "every corner at its relief height";
		}
	}

	TEST(TileWorldBuilderTest, ATurnedTileLandsWhereItsRotationPutsItAndSeesItsOwnCornersAndNeighbours)
	{
		constexpr float TileSize{10.0F};
		constexpr float Half{TileSize * 0.5F};
		constexpr uint32_t Seed{0xC0FFEEU};

		// Values 4 to 7 are expected to land like 0 to 3, while the context must still report the
		// number as placed.
		for ( Rotation rotation = 0; rotation < 8; ++rotation )
		{
			/* One triangle at the tile's own NE corner at that corner's height; the contexts recorded. */
			auto contexts = std::make_shared< std::vector< TileContext > >();
			// The lambda holds the shared pointer by value, so copies of the build function keep
			// recording into the same vector.
			const auto tile = makeBuildingTile("corner", [contexts] (const TileContext & context, SurfaceSink & sink) {
				contexts->push_back(context);
				// Context heights run NW, NE, SE, SW, so index 1 is the tile's own north-east
				// corner.
				const float height = context.heights[1];
				// The legs differ, 2 m west and 1 m south, so a wrong turn or swapped axes moves
				// at least one corner. The triangle is level, so turning it about the vertical
				// must leave its normal vertical.
				Tests::appendTriangles(*sink.surface(0), {{Vector3{Half, height, -Half}, Vector3{Half - 2.0F, height, -Half}, Vector3{Half, height, -Half + 1.0F}}});

				return true;
			});
			// Just the centre cell is turned. Its neighbours keep rotation 0, which lets the
			// checks tell the centre from the cells around it.
			const auto layout = layoutOf(3, 3, TileSize, tile, [rotation] (uint32_t x, uint32_t y) { return x == 1 && y == 1 ? rotation : Rotation{0}; });
			const auto relief = noiseRelief(layout, 4.0F, 9);
			auto builder = builderWith({"ground"});
			builder.setSeed(Seed);
			const auto meshes = builder.buildGeometry(layout, relief);
			ASSERT_TRUE(meshes.has_value());
			// Nine cells fit in one region and one slot is written, hence one mesh.
			ASSERT_EQ(meshes->size(), 1U);
			ASSERT_EQ(contexts->size(), 9U);

			/* The centre cell, read back from the world: own (x, z) turned by θ = r·90° (x cos − z sin, x sin + z cos). */
			const double angle = (rotation % 4) * std::numbers::pi / 2.0;
			const auto turn = [angle] (double x, double z) {
				return std::array< double, 2 >{x * std::cos(angle) - z * std::sin(angle), x * std::sin(angle) + z * std::cos(angle)};
			};
			// Contexts are recorded row by row, so cell (x, y) is at y * 3 + x: the centre is 4
			// and cell (0, 1) is 3.
			const auto & centreContext = (*contexts)[4];
			EXPECT_EQ(centreContext.x, 1U);
			EXPECT_EQ(centreContext.y, 1U);
			EXPECT_EQ(centreContext.rotation, rotation);
			EXPECT_EQ(centreContext.seed, referenceCellHash(1, 1, Seed));
			EXPECT_EQ(centreContext.tileSize, TileSize);
			EXPECT_EQ(centreContext.centre, Vector3(0.0F, 0.0F, 0.0F));

			/* Own corners NW, NE, SE, SW turned into the world: the context's heights are the relief there. */
			const std::array< std::array< double, 2 >, 4 > ownCorners{{{-Half, -Half}, {Half, -Half}, {Half, Half}, {-Half, Half}}};

			for ( size_t corner = 0; corner < 4; ++corner )
			{
				const auto world = turn(ownCorners[corner][0], ownCorners[corner][1]);
				// Sine and cosine leave tiny errors in the turned position. The lookup rounds to
				// the nearest lattice corner, so the height itself can be compared exactly.
				const auto expected = cornerHeightAt(layout, relief, {static_cast< float >(world[0]), 0.0F, static_cast< float >(world[1])});
				ASSERT_TRUE(expected.has_value());
				EXPECT_EQ(centreContext.heights[corner], *expected) << "rotation " << int{rotation} << ", own corner " << corner;
			}

			/* The neighbour across each own side: the cell its turned outward direction points at. */
			const std::array< std::array< double, 2 >, 4 > ownOutwards{{{0, -1}, {1, 0}, {0, 1}, {-1, 0}}};

			for ( size_t side = 0; side < 4; ++side )
			{
				const auto world = turn(ownOutwards[side][0], ownOutwards[side][1]);
				// At rotation 1 the own north (0, -1) turns to (1, 0), which is cell (2, 1). The
				// centre of a 3 × 3 grid has a neighbour on all four sides, so the pointer can be
				// dereferenced.
				const auto * expected = layout.cell(static_cast< uint32_t >(1 + std::lround(world[0])), static_cast< uint32_t >(1 + std::lround(world[1])));
				EXPECT_EQ(centreContext.neighbours[side].tile, expected->tile.get());
				EXPECT_EQ(centreContext.neighbours[side].rotation, 0U);
			}

			/* The cell (0, 1): its own side facing world west sees nothing; the cell (1, 0) sees the centre's rotation. */
			const auto & westContext = (*contexts)[3];
			// Cell (0, 1) is not turned, so its own west is the world's, beyond the grid, where
			// the neighbour's tile is null. Its east neighbour is the centre cell.
			EXPECT_EQ(westContext.neighbours[static_cast< size_t >(Side::West)].tile, nullptr);
			EXPECT_EQ(westContext.neighbours[static_cast< size_t >(Side::East)].rotation, rotation);

			/* The centre cell's triangle: its three corners where the test turns them. */
			const auto & mesh = meshes->front();
			const std::array< std::array< double, 2 >, 3 > ownPoints{{{Half, -Half}, {Half - 2.0, -Half}, {Half, -Half + 1.0}}};
			// Each tile adds one triangle and tiles are merged row by row, so the centre cell's
			// triangle is the fifth.
			const auto & triangle = mesh.shape.triangles()[4];

			for ( size_t corner = 0; corner < 3; ++corner )
			{
				const auto world = worldOf(mesh, mesh.shape.vertices()[triangle.vertexIndices[corner]]);
				const auto expected = turn(ownPoints[corner][0], ownPoints[corner][1]);
				EXPECT_NEAR(world.x(), expected[0], 1e-5) << "rotation " << int{rotation} << ", corner " << corner;
				EXPECT_NEAR(world.z(), expected[1], 1e-5) << "rotation " << int{rotation} << ", corner " << corner;
				// Exact, unlike X and Z: the turn is about the vertical axis and must not touch
				// the height.
				EXPECT_EQ(world.y(), centreContext.heights[1]);
			}

			const auto normal = mesh.shape.vertices()[triangle.vertexIndices[0]].normal;
			// The absolute value accepts either facing; what is checked is that the normal stays
			// vertical.
			EXPECT_NEAR(std::abs(normal.y()), 1.0F, 1e-6F);
		}
	}

	TEST(TileWorldBuilderTest, EveryFailureEmptiesTheWholeGeometryAndNamesItsCause)
	{
		const auto ground = makeBuildingTile("ground", twoTriangleBuild());
		const auto cliff = makeBuildingTile("cliff", [] (const TileContext &, SurfaceSink &) { return false; });
		const auto broken = makeBuildingTile("broken", [] (const TileContext &, SurfaceSink & sink) {
			/* A triangle naming a vertex that does not exist: the merge refuses it. */
			auto * shape = sink.surface(0);
			// The build still returns true, so the bad index 5 comes to light when the tile is
			// merged, not as a refusal by the tile.
			shape->vertices().emplace_back();
			shape->triangles().push_back({});
			shape->triangles().back().vertexIndices = {0, 0, 5};

			return true;
		});

		struct Case
		{
			const char * name;
			// Takes both objects by reference, so a case can replace the relief as well as edit
			// the layout.
			std::function< void (Layout &, Relief &) > change;
			// The errors expected, complete and in order: the cause first, then the region that
			// gave up.
			std::vector< std::string > messages;
		};

		const std::vector< Case > cases{
			{"a refusing tile in the first region", [&] (Layout & layout, Relief &) { layout.place(3, 2, cliff, 1); }, {
				"buildTiles(): the tile 'cliff' refused to build at (3, 2) !",
				"buildRegion(0): its tiles failed !"}},
			{"a refusing tile in the last region, after another built", [&] (Layout & layout, Relief &) { layout.place(12, 5, cliff, 0); }, {
				"buildTiles(): the tile 'cliff' refused to build at (12, 5) !",
				"buildRegion(1): its tiles failed !"}},
			{"a cell without a tile", [&] (Layout & layout, Relief &) {
				// Resizing to the same dimensions empties the cells and keeps the relief's size
				// valid, so the hole left at (9, 6) is the failure reported. Column 9 belongs to
				// region 1.
				static_cast< void >(layout.resize(16, 8, 4.0F));
				for ( uint32_t y = 0; y < 8; ++y ) { for ( uint32_t x = 0; x < 16; ++x ) { if ( x != 9 || y != 6 ) { layout.place(x, y, ground, 0); } } }
			}, {
				"buildTiles(): the cell (9, 6) holds no tile (validate the layout first) !",
				"buildRegion(1): its tiles failed !"}},
			{"a tile whose geometry cannot be merged", [&] (Layout & layout, Relief &) { layout.place(0, 7, broken, 2); }, {
				"buildTiles(): unable to merge the tile 'broken' at (0, 7) !",
				"buildRegion(0): its tiles failed !"}},
			{"a relief of another layout", [&] (Layout & layout, Relief & relief) {
				// One column fewer gives a relief of another size. Both regions would be refused,
				// yet the single message for region 0 shows that the build stops at the first
				// failure.
				Layout other = layoutOf(15, 8, 4.0F, ground);
				relief = noiseRelief(other, 1.0F, 1);
				static_cast< void >(layout);
			}, {"buildRegion(0): the relief is not sized for the layout, or no such region !"}}
		};

		for ( const auto & [name, change, messages] : cases )
		{
			auto layout = layoutOf(16, 8, 4.0F, ground);
			auto relief = noiseRelief(layout, 2.0F, 3);
			change(layout, relief);
			const auto builder = builderWith({"ground"});
			// Capturing starts after the setup, so the list holds what the build itself reports.
			Tests::TraceCapture traces;

			// When region 1 fails, region 0 has already been built, and the result must still be
			// empty rather than partial.
			EXPECT_FALSE(builder.buildGeometry(layout, relief).has_value()) << name;
			EXPECT_EQ(Tests::tracedUnder(traces, Base::Severity::Error, Builder::TracerTag), messages) << name;
		}

		/* A region past the count is refused; a layout without cells builds to nothing. */
		const auto layout = layoutOf(16, 8, 4.0F, ground);
		const auto relief = noiseRelief(layout, 2.0F, 3);
		Tests::TraceCapture traces;
		// 16 × 8 cells make regions 0 and 1, so 2 is the first index out of range.
		EXPECT_FALSE(builderWith({"ground"}).buildRegion(layout, relief, 2).has_value());
		EXPECT_EQ(Tests::tracedUnder(traces, Base::Severity::Error, Builder::TracerTag), std::vector< std::string >{"buildRegion(2): the relief is not sized for the layout, or no such region !"});
		// Nothing to build is a success: the optional holds an empty vector, unlike the empty
		// optional of a failure.
		const auto empty = builderWith({"ground"}).buildGeometry(Layout{}, Relief{});
		ASSERT_TRUE(empty.has_value());
		EXPECT_TRUE(empty->empty());
	}

	TEST(TileWorldBuilderTest, FixedSeedsGiveTheSameRegionMeshesTwiceInThreadsAndInAnotherProcess)
	{
		for ( const uint32_t seed : {1U, 7U, 0xFFFFFFFFU} )
		{
			SCOPED_TRACE(seed);
			// The seed is captured by value and each call builds its own tile, layout, relief and
			// builder, so concurrent runs share none of them.
			Tests::expectSameHashEverywhere([seed] { return builtHash(seed); });
		}

		// Equal hashes alone would also come from builds that all fail, since each gives 0. Two
		// seeds that differ rule that out and show that the seed reaches the geometry.
		EXPECT_NE(builtHash(1), builtHash(7));
	}

	TEST(TileWorldBuilderTest, ReplacingOneTileChangesNoTriangleOfAnotherCell)
	{
		const auto ground = makeBuildingTile("ground", twoTriangleBuild());
		/* A raised tile of four triangles about its centre. */
		const auto mound = makeBuildingTile("mound", [] (const TileContext & context, SurfaceSink & sink) {
			const float half = context.tileSize * 0.5F;
			// One metre above the highest corner, so the four sides rise to the top on any relief.
			// The outer corners stay at their relief heights.
			const Vector3 top{0.0F, *std::ranges::max_element(context.heights) + 1.0F, 0.0F};
			const Vector3 northWest{-half, context.heights[0], -half};
			const Vector3 northEast{half, context.heights[1], -half};
			const Vector3 southEast{half, context.heights[2], half};
			const Vector3 southWest{-half, context.heights[3], half};
			Tests::appendTriangles(*sink.surface(0), {{northWest, top, northEast}, {northEast, top, southEast}, {southEast, top, southWest}, {southWest, top, northWest}});

			return true;
		});

		for ( const uint32_t seed : {1U, 7U, 0xFFFFFFFFU} )
		{
			// Cell (3, 5) gets (3 + 10) % 4 = 1, the rotation the mound is later placed with, so
			// the tile is the one thing that changes there.
			auto layout = layoutOf(12, 10, 5.0F, ground, [] (uint32_t x, uint32_t y) { return static_cast< Rotation >((x + 2 * y) % 4); });
			const auto relief = noiseRelief(layout, 4.0F, seed);
			auto builder = builderWith({"ground"});
			builder.setSeed(seed);
			const auto before = builder.buildGeometry(layout, relief);
			ASSERT_TRUE(layout.place(3, 5, mound, 1));
			const auto after = builder.buildGeometry(layout, relief);
			ASSERT_TRUE(before.has_value() && after.has_value());

			// Compares resolved triangles rather than raw meshes, because two extra triangles in
			// one cell shift the vertex and triangle indices of what follows in the same mesh.
			const auto othersOf = [&layout] (const std::vector< RegionMesh > & meshes) {
				auto triangles = resolvedTriangles(layout, meshes);
				std::erase_if(triangles, [] (const auto & entry) { return entry.first == std::pair< uint32_t, uint32_t >{3, 5}; });

				return triangles;
			};

			// The floats are compared exactly: a neighbour's positions, normals and texture
			// coordinates may not move even by rounding.
			EXPECT_EQ(othersOf(*before), othersOf(*after)) << "seed " << seed;
			// The mound's four triangles replace two, so 12 * 10 * 2 = 240 becomes 242. This also
			// shows that the replacement took effect.
			EXPECT_EQ(resolvedTriangles(layout, *before).size() + 2, resolvedTriangles(layout, *after).size());
		}
	}
}
