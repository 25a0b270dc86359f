#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Base/Severity.hpp"
#include "BuilderTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "TileWorld/Builder.hpp"
#include "TileWorld/Layout.hpp"
#include "TileWorld/Relief.hpp"
#include "TileWorldTesting.hpp"

namespace Ovl::TileWorld
{
	namespace
	{
		using Tests::arc;
		using Tests::builderWith;
		using Tests::cornerHeightAt;
		using Tests::layoutOf;
		using Tests::makeBuildingTile;
		using Tests::noiseRelief;
		using Tests::rectangle;
		using Tests::twoTriangleBuild;
		using Tests::worldOf;
		using Vector3 = RegionMesh::Vector3;

		/** @brief A tile that builds nothing of its own, only its zones' overlays. */
		std::shared_ptr< const TileInterface >
		zoneTile (std::string name, std::vector< Zone > zones)
		{
			return makeBuildingTile(std::move(name), [] (const TileContext &, SurfaceSink &) { return true; }, std::move(zones));
		}

		/** @brief The meshes of one slot. */
		std::vector< const RegionMesh * >
		meshesOf (const std::vector< RegionMesh > & meshes, uint32_t slot)
		{
			std::vector< const RegionMesh * > found;

			for ( const auto & mesh : meshes )
			{
				if ( mesh.slot == slot )
				{
					found.push_back(&mesh);
				}
			}

			return found;
		}

		/** @brief The face normal of a triangle, normalised. */
		Vector3
		faceNormal (const Shape & shape, const Shape::Triangle & triangle)
		{
			const auto & a = shape.vertices()[triangle.vertexIndices[0]].position;
			const auto & b = shape.vertices()[triangle.vertexIndices[1]].position;
			const auto & c = shape.vertices()[triangle.vertexIndices[2]].position;
			auto normal = Vector3::crossProduct(b - a, c - a);
			static_cast< void >(normal.tryNormalize());

			return normal;
		}

		/** @brief The triangles of a shape whose face normal is within 1e-4 of a direction. */
		std::vector< const Shape::Triangle * >
		facing (const Shape & shape, const Vector3 & direction)
		{
			std::vector< const Shape::Triangle * > found;

			for ( const auto & triangle : shape.triangles() )
			{
				if ( (faceNormal(shape, triangle) - direction).length() < 1e-4F )
				{
					found.push_back(&triangle);
				}
			}

			return found;
		}
	}

	TEST(TileWorldPlinthTest, ASingleCellWithARimGetsFourWallsInsetSideRimsAndABottom)
	{
		constexpr float Size{8.0F};
		constexpr float Half{Size * 0.5F};
		constexpr float Depth{1.5F};
		constexpr float RimHeight{0.4F};
		constexpr float RimWidth{0.5F};

		const auto layout = layoutOf(1, 1, Size, zoneTile("plain", {}));
		Relief relief;
		ASSERT_TRUE(relief.flatten(layout, 0.0F));
		ASSERT_TRUE(relief.setHeight(0, 0, 1.0F));
		ASSERT_TRUE(relief.setHeight(1, 0, 2.0F));
		ASSERT_TRUE(relief.setHeight(1, 1, -0.5F));
		ASSERT_TRUE(relief.setHeight(0, 1, 0.25F));
		auto builder = builderWith({"ground", "plinth"});
		ASSERT_TRUE(builder.setPlinth({1, Depth, RimHeight, RimWidth, true}));

		const auto meshes = builder.buildGeometry(layout, relief);
		ASSERT_TRUE(meshes.has_value());
		ASSERT_EQ(meshes->size(), 1U);
		const auto & mesh = meshes->front();
		const auto & shape = mesh.shape;
		EXPECT_EQ(mesh.slot, 1U);
		EXPECT_EQ(mesh.origin, Vector3(0.0F, 0.0F, 0.0F));
		/* Per border: a wall, a rim inner face and a rim top; then the bottom. Two triangles each. */
		EXPECT_EQ(shape.triangles().size(), 2U * (4 * 3 + 1));

		/* The bottom: at the relief minimum less the depth, facing down, the whole cell. */
		const float base = -0.5F - Depth;
		const auto bottom = facing(shape, {0.0F, -1.0F, 0.0F});
		ASSERT_EQ(bottom.size(), 2U);

		for ( const auto * triangle : bottom )
		{
			for ( const auto index : triangle->vertexIndices )
			{
				const auto & position = shape.vertices()[index].position;
				EXPECT_EQ(position.y(), base);
				EXPECT_EQ(std::abs(position.x()), Half);
				EXPECT_EQ(std::abs(position.z()), Half);
			}
		}

		/* The faces of a direction on one side of the cell: a wall faces out on its own side, a rim's inner face in. */
		const auto onSide = [&shape] (const Vector3 & normal, const Vector3 & side) {
			auto triangles = facing(shape, normal);
			std::erase_if(triangles, [&shape, &side] (const auto * triangle) { return Vector3::dotProduct(shape.vertices()[triangle->vertexIndices[0]].position, side) < 0.0F; });

			return triangles;
		};

		for ( const Vector3 & outward : {Vector3{0, 0, -1}, Vector3{0, 0, 1}, Vector3{-1, 0, 0}, Vector3{1, 0, 0}} )
		{
			/* The wall, from the relief plus the rim height down to the base. */
			const auto walls = onSide(outward, outward);
			ASSERT_EQ(walls.size(), 2U) << "outward " << outward;

			for ( const auto * triangle : walls )
			{
				for ( const auto index : triangle->vertexIndices )
				{
					const auto & position = shape.vertices()[index].position;
					const auto height = cornerHeightAt(layout, relief, worldOf(mesh, shape.vertices()[index]));
					ASSERT_TRUE(height.has_value());
					EXPECT_TRUE(position.y() == base || std::abs(position.y() - (*height + RimHeight)) < 1e-5F) << position;
					EXPECT_EQ(Vector3::dotProduct(position, outward), Half) << "on the border";
				}
			}

			/* The rim's inner face, facing inwards, a rim width inside: the north and south ones span the whole side,
			 * the west and east ones stop a rim width (along the edge) short of both ends. */
			const auto inner = onSide(-outward, outward);
			ASSERT_EQ(inner.size(), 2U) << "inward " << -outward;
			const bool sideRim = outward.x() != 0.0F;
			float lowest = Size;
			float highest = -Size;

			for ( const auto * triangle : inner )
			{
				for ( const auto index : triangle->vertexIndices )
				{
					const auto & position = shape.vertices()[index].position;
					EXPECT_NEAR(Vector3::dotProduct(position, outward), Half - RimWidth, 1e-5F);
					const float along = sideRim ? position.z() : position.x();
					lowest = std::min(lowest, along);
					highest = std::max(highest, along);
				}
			}

			/* The insets run along the sloping edge: their reach on the ground is the rim width times the edge's
			 * horizontal share. */
			const uint32_t column = outward.x() > 0.0F ? 1 : 0;
			const float rise = relief.height(column, 1) - relief.height(column, 0);
			const float reach = sideRim ? Half - RimWidth * Size / std::sqrt(Size * Size + rise * rise) : Half;
			EXPECT_NEAR(lowest, -reach, 1e-4F) << "inward " << -outward;
			EXPECT_NEAR(highest, reach, 1e-4F) << "inward " << -outward;
		}

		/* Nothing else but the four rim tops, two triangles each, facing up or sloping with the relief. */
		size_t upward = 0;

		for ( const auto & triangle : shape.triangles() )
		{
			upward += faceNormal(shape, triangle).y() > 0.5F ? 1 : 0;
		}

		EXPECT_EQ(upward, 8U);
	}

	TEST(TileWorldPlinthTest, WithoutRimsEachBorderCellGivesOneWallDownToTheBaseAndEveryRegionABottom)
	{
		const auto layout = layoutOf(16, 16, 4.0F, makeBuildingTile("ground", twoTriangleBuild()));
		const auto relief = noiseRelief(layout, 6.0F, 11);
		auto builder = builderWith({"ground", "plinth"});
		ASSERT_TRUE(builder.setPlinth({1, 2.0F, 0.0F, 0.5F, true}));
		const auto meshes = builder.buildGeometry(layout, relief);
		ASSERT_TRUE(meshes.has_value());

		const float base = relief.range().first - 2.0F;
		const auto plinths = meshesOf(*meshes, 1);
		ASSERT_EQ(plinths.size(), 4U) << "every region gets its bottom";
		size_t wallTriangles = 0;

		for ( const auto * mesh : plinths )
		{
			size_t bottoms = 0;

			for ( const auto & triangle : mesh->shape.triangles() )
			{
				const auto normal = faceNormal(mesh->shape, triangle);

				if ( normal.y() < -0.999F )
				{
					++bottoms;

					continue;
				}

				/* A wall: horizontal normal; its corners at their relief corners or at the base level. */
				EXPECT_NEAR(normal.y(), 0.0F, 1e-5F);
				++wallTriangles;

				for ( const auto index : triangle.vertexIndices )
				{
					const auto world = worldOf(*mesh, mesh->shape.vertices()[index]);
					const auto height = cornerHeightAt(layout, relief, world);
					ASSERT_TRUE(height.has_value()) << world;
					EXPECT_TRUE(world.y() == base || std::abs(world.y() - *height) < 1e-5F) << world;
					EXPECT_NEAR(std::max(std::abs(world.x()), std::abs(world.z())), 32.0F, 1e-4F) << "on the outer border";
				}
			}

			EXPECT_EQ(bottoms, 2U);
		}

		EXPECT_EQ(wallTriangles, 2U * 16 * 4);
	}

	TEST(TileWorldPlinthTest, ARimWiderThanATileIsRefusedByTheBuildWithItsWidthsAndATileWideOneBuildsFinite)
	{
		/* rim width, rim height, built. A rim without height draws no rim, so its width does not matter. */
		const std::vector< std::tuple< float, float, bool > > cases{
			{3e38F, 0.4F, false},
			{4.5F, 0.4F, false},
			{4.0F, 0.4F, true},
			{3e38F, 0.0F, true},
		};
		const auto layout = layoutOf(2, 2, 4.0F, makeBuildingTile("ground", twoTriangleBuild()));
		const auto relief = noiseRelief(layout, 2.0F, 5);

		for ( const auto & [width, height, built] : cases )
		{
			SCOPED_TRACE("rim " + Tests::streamed(width) + " × " + Tests::streamed(height));
			auto builder = builderWith({"ground", "plinth"});
			ASSERT_TRUE(builder.setPlinth({1, 1.0F, height, width, true}));
			const Tests::TraceCapture traces;
			const auto meshes = builder.buildGeometry(layout, relief);
			ASSERT_EQ(meshes.has_value(), built);
			const auto errors = Tests::tracedUnder(traces, Base::Severity::Error, Builder::TracerTag);

			if ( !built )
			{
				EXPECT_EQ(errors, std::vector< std::string >{"buildRegion(0): the plinth's rim (" + Tests::streamed(width) + " m) is wider than a tile (4 m) !"});

				continue;
			}

			EXPECT_TRUE(errors.empty());

			for ( const auto * mesh : meshesOf(*meshes, 1) )
			{
				EXPECT_TRUE(std::ranges::all_of(mesh->shape.vertices(), [] (const auto & vertex) { return vertex.position.isFinite() && vertex.textureCoordinates.isFinite(); }));
			}
		}
	}

	TEST(TileWorldOverlayTest, OverlaysFloatAboveTheTerrainOfTheirOwnCellWhateverTheRotation)
	{
		const std::vector< Zone > zones{rectangle(2, 3, 12, 9, Side::North, 5), arc(20, 18, 0, 9, -0.7F, 4.0F, false, 5), arc(16, 16, 6, 14, 1.0F, 6.2831855F, false, 5), rectangle(0, 0, 32, 32, Side::North, 6)};
		const auto tile = zoneTile("meadow", zones);
		const auto layout = layoutOf(5, 4, 6.0F, tile, [] (uint32_t x, uint32_t y) { return static_cast< Rotation >(x + 3 * y); });
		const auto relief = noiseRelief(layout, 7.0F, 21);
		auto builder = builderWith({"ground", "flowers"});
		ASSERT_TRUE(builder.setZoneOverlay(5, 1));

		const auto meshes = builder.buildGeometry(layout, relief);
		ASSERT_TRUE(meshes.has_value());
		ASSERT_EQ(meshes->size(), 1U) << "kind 6 has no overlay slot";
		const auto & mesh = meshes->front();
		ASSERT_GT(mesh.shape.triangles().size(), 20U * 100U);

		for ( const auto & vertex : mesh.shape.vertices() )
		{
			const auto world = worldOf(mesh, vertex);
			EXPECT_NEAR(world.y(), Tests::terrainAt(layout, relief, world.x(), world.z()) + 0.03, 1e-5) << world;
			EXPECT_EQ(vertex.normal, Vector3(0.0F, 1.0F, 0.0F));
		}

		for ( const auto & triangle : mesh.shape.triangles() )
		{
			EXPECT_GT(faceNormal(mesh.shape, triangle).y(), 0.0F) << "every overlay triangle faces up";
		}
	}

	TEST(TileWorldOverlayTest, RectanglesClipToTheTileArcsStartWithAFanAndTheFirstPairWins)
	{
		constexpr float Size{32.0F};
		const auto layout = layoutOf(1, 1, Size, zoneTile("strip", {rectangle(30, 4, 10, 1, Side::North, 2), arc(16, 16, 0, 3, 0.0F, 1.0F, false, 3)}));
		Relief relief;
		ASSERT_TRUE(relief.flatten(layout, 1.0F));
		auto builder = builderWith({"ground", "first", "second"});
		ASSERT_TRUE(builder.setZoneOverlay(2, 1));
		ASSERT_TRUE(builder.setZoneOverlay(2, 2));
		ASSERT_TRUE(builder.setZoneOverlay(3, 2));

		const auto meshes = builder.buildGeometry(layout, relief);
		ASSERT_TRUE(meshes.has_value());
		ASSERT_EQ(meshes->size(), 2U);

		/* Columns 30 and 31 of row 4 only (1 m units, the tile centred on the origin): two quads. */
		const auto & strip = (*meshes)[0];
		EXPECT_EQ(strip.slot, 1U);
		ASSERT_EQ(strip.shape.triangles().size(), 4U);

		for ( const auto & vertex : strip.shape.vertices() )
		{
			EXPECT_GE(vertex.position.x(), 30.0F - 16.0F);
			EXPECT_LE(vertex.position.x(), 32.0F - 16.0F);
			EXPECT_GE(vertex.position.z(), 4.0F - 16.0F);
			EXPECT_LE(vertex.position.z(), 5.0F - 16.0F);
			EXPECT_FLOAT_EQ(vertex.position.y(), 1.03F);
		}

		/* The arc of radius 3 over 1 radian: three segments in one ring, a fan about the centre. */
		const auto & fan = (*meshes)[1];
		EXPECT_EQ(fan.slot, 2U);
		ASSERT_EQ(fan.shape.triangles().size(), 3U);

		for ( const auto & triangle : fan.shape.triangles() )
		{
			const auto corners = triangle.vertexIndices;
			EXPECT_TRUE(std::ranges::any_of(corners, [&fan] (uint32_t index) { return fan.shape.vertices()[index].position == Vector3(0.0F, 1.03F, 0.0F); }));
		}
	}

	TEST(TileWorldOverlayTest, AnInvalidArcIsNamedOncePerCellAndDrawsNothing)
	{
		const float nan = std::numeric_limits< float >::quiet_NaN();
		const std::vector< std::pair< const char *, Zone > > arcs{
			{"sweep 0", arc(16, 16, 2, 8, 0.0F, 0.0F, false, 7)},
			{"NaN sweep", arc(16, 16, 2, 8, 0.0F, nan, false, 7)},
			{"sweep past 2π", arc(16, 16, 2, 8, 0.0F, 6.3F, false, 7)},
			{"equal radii", arc(16, 16, 8, 8, 0.0F, 1.0F, false, 7)},
			{"centre past the tile", arc(33, 16, 2, 8, 0.0F, 1.0F, false, 7)},
			{"start past 4π", arc(16, 16, 2, 8, -12.6F, 1.0F, false, 7)}
		};

		for ( const auto & [name, zone] : arcs )
		{
			const auto layout = layoutOf(2, 1, 4.0F, zoneTile("pond", {zone}));
			const auto relief = noiseRelief(layout, 1.0F, 2);
			auto builder = builderWith({"ground", "water"});
			ASSERT_TRUE(builder.setZoneOverlay(7, 1));
			Tests::TraceCapture traces;

			const auto meshes = builder.buildGeometry(layout, relief);
			ASSERT_TRUE(meshes.has_value()) << name;
			EXPECT_TRUE(meshes->empty()) << name;
			EXPECT_EQ(Tests::tracedUnder(traces, Base::Severity::Error, Builder::TracerTag), std::vector< std::string >(2, "Tile 'pond': an arc zone of kind 7 is not valid (radii, angles or centre) ! No overlay for it.")) << name;
		}
	}
}
