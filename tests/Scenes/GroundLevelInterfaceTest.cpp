/*
 * Checks the walk over a ground grid's triangles and the heights and normals read from it, against
 * a sloped plane whose values follow from one formula. slopedGrid() writes that plane into the
 * grid's points and plane() repeats the formula for the expectations, so the two must change
 * together. The walks hand their triangles to a Recorder, which is then compared with what is
 * expected. An empty grid or a coordinate that is not finite must give height 0, an upward normal
 * and no triangle.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "Scenes/GroundLevelInterface.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using Box = Base::Math::Space3D::AACuboid< float >;
		using Triangle = GroundTriangleVisitor::Triangle;

		constexpr float NaN{std::numeric_limits< float >::quiet_NaN()};
		constexpr float Infinity{std::numeric_limits< float >::infinity()};

		/* A visitor that keeps what it is given. */
		class Recorder final : public GroundTriangleVisitor
		{
			public:

				void
				onTriangle (const Triangle & triangle, uint32_t triangleIndex) override
				{
					triangles.push_back(triangle);
					indices.push_back(triangleIndex);
				}

				// Parallel to indices: entry i of both comes from the same call. Nothing clears
				// them, so a Recorder serves one walk.
				std::vector< Triangle > triangles;
				std::vector< uint32_t > indices;
		};

		/* 8 × 8 cells of 1 m over [-4, 4]², each point as high as 0.5 x + 0.25 z + 3 (its placed position), so that no
		 * border point is at height 0 and every height tells where it was read. */
		GroundGrid
		slopedGrid ()
		{
			GroundGrid grid;
			// The ASSERT macros need a function returning void, so a failure here is reported and
			// the function carries on.
			EXPECT_TRUE(grid.initializeByGridSize(8.0F, 8));

			for ( uint32_t row = 0; row < grid.pointCount(); ++row )
			{
				for ( uint32_t column = 0; column < grid.pointCount(); ++column )
				{
					// Heights are stored row by row, and pointCount() is the number of points per
					// side, one more than the cells: 9 for 8 cells.
					const auto placed = grid.position(column, row);
					grid.heights()[column + row * grid.pointCount()] = 0.5F * placed[0] + 0.25F * placed[2] + 3.0F;
				}
			}

			// The heights were written straight into the array, so the box is brought up to date
			// once they are all in place.
			grid.updateBoundingBox();

			return grid;
		}

		float
		plane (float x, float z)
		{
			return 0.5F * x + 0.25F * z + 3.0F;
		}

		Box
		rectangle (float minX, float minZ, float maxX, float maxZ, float minY = -1.0F, float maxY = 1.0F)
		{
			// The box takes its maximum corner first, the reverse of this helper's parameters. The
			// bounds are passed on unsorted, which lets the cases build inverted rectangles.
			return Box{{maxX, maxY, maxZ}, {minX, minY, minZ}};
		}
	}

	TEST(GroundGridWalk, TwoTrianglesPerCellUnderTheRectangleWhateverItsHeight)
	{
		struct Case
		{
			const char * name;
			Box box;
			size_t triangles;
		};

		const std::vector< Case > cases{
			/* Columns 2 to 5 and rows 3 to 5. */
			{"inside cells", rectangle(-1.5F, -0.5F, 1.5F, 1.5F), 24},
			{"one point", rectangle(0.3F, 0.3F, 0.3F, 0.3F), 2},
			{"whole grid and beyond", rectangle(-100.0F, -100.0F, 100.0F, 100.0F), 128},
			{"Y extent far above and inverted", rectangle(-1.5F, -0.5F, 1.5F, 1.5F, 500.0F, -500.0F), 24},
			{"inverted in X", rectangle(1.5F, -0.5F, -1.5F, 1.5F), 0},
			{"off the grid", rectangle(5.0F, 5.0F, 9.0F, 9.0F), 0},
			{"NaN corner", rectangle(NaN, -0.5F, 1.5F, 1.5F), 0},
			{"infinite side", rectangle(-1.5F, -0.5F, 1.5F, Infinity), 0},
		};

		const auto grid = slopedGrid();

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.name);

			Recorder recorder;
			EXPECT_EQ(visitGridTriangles(grid, entry.box, recorder), entry.triangles);
			EXPECT_EQ(recorder.triangles.size(), entry.triangles) << "the count is what the visitor received";
		}
	}

	TEST(GroundGridWalk, TrianglesLieOnTheGridFaceUpAndCarryTheirCellIndex)
	{
		const auto grid = slopedGrid();

		Recorder recorder;
		ASSERT_EQ(visitGridTriangles(grid, rectangle(-4.0F, -4.0F, 4.0F, 4.0F), recorder), 128U);

		std::set< uint32_t > indices;

		for ( size_t index = 0; index < recorder.triangles.size(); ++index )
		{
			const auto & corners = recorder.triangles[index].vertices;
			// The cross product of the two edges leaving the first corner points up only when the
			// corners wind the right way, so this checks the winding order.
			const auto normal = Base::Math::Vector< 3, float >::crossProduct(corners[1] - corners[0], corners[2] - corners[0]);

			EXPECT_GT(normal[1], 0.0F) << "triangle " << index << " faces down";

			// The centroid is used because it lies strictly inside the cell, whereas a corner is
			// shared with neighbouring cells and could floor into the wrong one.
			float centreX = 0.0F;
			float centreZ = 0.0F;

			for ( const auto & corner : corners )
			{
				EXPECT_NEAR(corner[1], plane(corner[0], corner[2]), 1e-5F) << "a corner off the grid";
				centreX += corner[0] / 3.0F;
				centreZ += corner[2] / 3.0F;
			}

			/* The index names the cell the triangle covers: 2 × (row × 8 + column) and 0 or 1. */
			const auto column = static_cast< uint32_t >(std::floor(centreX + 4.0F));
			const auto row = static_cast< uint32_t >(std::floor(centreZ + 4.0F));
			// Halving drops the 0 or 1 that tells a cell's two triangles apart: column 2 of row 3
			// has indices 52 and 53, and both give 26.
			EXPECT_EQ(recorder.indices[index] / 2, row * 8 + column) << "triangle " << index;

			indices.insert(recorder.indices[index]);
		}

		// With 128 different unsigned values and a largest of 127, the indices are exactly 0 to
		// 127, without gaps.
		EXPECT_EQ(indices.size(), 128U) << "each triangle its own index";
		EXPECT_EQ(*indices.rbegin(), 127U);
	}

	TEST(GroundGridQueries, HeightsAreBilinearAndClampedInsideTheBorder)
	{
		const auto grid = slopedGrid();

		/* A plane is reproduced exactly by bilinear interpolation. */
		for ( const auto & [x, z] : {std::pair{0.0F, 0.0F}, std::pair{-3.7F, 2.2F}, std::pair{1.25F, -0.6F}} )
		{
			EXPECT_NEAR(gridLevelAt(grid, x, z), plane(x, z), 1e-5F) << x << ", " << z;
		}

		/* Beyond the grid: the nearest border cell, 0.0001 inside the edge. */
		EXPECT_NEAR(gridLevelAt(grid, 50.0F, -50.0F), plane(4.0F - 0.0001F, -4.0F + 0.0001F), 1e-4F);
		// Only x is clamped here, z keeps its own value: 0.5 × -3.9999 + 0.25 + 3 = 1.25005.
		EXPECT_NEAR(gridLevelAt(grid, -7.0F, 1.0F), plane(-4.0F + 0.0001F, 1.0F), 1e-4F);
	}

	TEST(GroundGridQueries, CoordinatesThatAreNotFiniteAnswerTheFlatDefaults)
	{
		const auto grid = slopedGrid();

		for ( const auto & [x, z] : {std::pair{NaN, 0.5F}, std::pair{0.5F, NaN}, std::pair{Infinity, 0.5F}, std::pair{0.5F, -Infinity}, std::pair{NaN, NaN}} )
		{
			SCOPED_TRACE(testing::Message{} << x << ", " << z);

			/* Clamped, such a coordinate would read a border cell, whose heights are all above 0. */
			EXPECT_EQ(gridLevelAt(grid, x, z), 0.0F);

			const auto normal = gridNormalAt(grid, x, z);
			EXPECT_EQ(normal[0], 0.0F);
			EXPECT_EQ(normal[1], 1.0F);
			EXPECT_EQ(normal[2], 0.0F);
		}

		/* The normal of the plane y = 0.5 x + 0.25 z + 3 elsewhere. */
		const auto normal = gridNormalAt(grid, 0.5F, 0.5F);
		// A surface y = f(x, z) has the normal (-df/dx, 1, -df/dz), here (-0.5, 1, -0.25), of
		// length √1.3125 ≈ 1.1456.
		const float length = std::sqrt(0.25F + 1.0F + 0.0625F);
		EXPECT_NEAR(normal[0], -0.5F / length, 1e-4F);
		EXPECT_NEAR(normal[1], 1.0F / length, 1e-4F);
		EXPECT_NEAR(normal[2], -0.25F / length, 1e-4F);
	}

	TEST(GroundGridQueries, AnEmptyGridAnswersTheFlatDefaults)
	{
		const GroundGrid empty;
		Recorder recorder;

		EXPECT_EQ(gridLevelAt(empty, 1.0F, 2.0F), 0.0F);
		EXPECT_EQ(gridNormalAt(empty, 1.0F, 2.0F)[1], 1.0F);
		EXPECT_EQ(visitGridTriangles(empty, rectangle(-1.0F, -1.0F, 1.0F, 1.0F), recorder), 0U);
	}
}
