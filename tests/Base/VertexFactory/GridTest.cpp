/*
 * Checks a square height grid from its set-up through cell lookup, sampling, windows and coarser
 * copies to the terrain operations that rewrite its heights. Small grids are used, so that
 * expected values can be worked out by hand from one layout: n cells give n + 1 points a side,
 * stored row by row and centred on the origin before the offset is added. makeGrid() fills a grid
 * from a formula and makeImage() repeats one pixel over an image. Where messages matter, a log
 * capture is made after the grids are set up, so its counts cover only the calls under test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Base/Algorithms/PerlinNoise.hpp"
#include "Base/VertexFactory/Grid.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/ShapeTopology.hpp"

using Ovl::Base::Severity;
using Ovl::Tests::expectNear;
using Ovl::Base::Math::Vector;
using Ovl::Base::PixelFactory::ChannelMode;
using Ovl::Base::PixelFactory::Pixmap;
using namespace Ovl::Base::VertexFactory;

namespace
{
	using GridF = Grid< float, uint32_t >;
	using Vector2 = Vector< 2, float >;
	using Vector3 = Vector< 3, float >;

	// The tag the captured messages are matched with. A message under another tag is not counted,
	// which is why the diamond-square test reads its entry directly.
	constexpr auto TracerTag{"VertexFactory::Grid"};

	/** @brief A grid of the given cells of size 1 whose height is given by a function of (x, y). */
	template< typename function_t >
	GridF
	makeGrid (uint32_t cells, function_t && height)
	{
		GridF grid;
		// EXPECT and not ASSERT: a gtest ASSERT returns without a value, which does not compile in
		// a function that returns a grid.
		EXPECT_TRUE(grid.initializeByCellSize(cells, 1.0F));

		for ( uint32_t y = 0; y < grid.pointCount(); ++y )
		{
			for ( uint32_t x = 0; x < grid.pointCount(); ++x )
			{
				// The row stride is the point count, not the cell count: with 4 cells, point (1,
				// 2) is stored at 1 + 2 * 5 = 11.
				grid.heights()[x + y * grid.pointCount()] = height(x, y);
			}
		}

		// The heights were written straight into the array, so the box is recomputed before the
		// grid is handed out.
		grid.updateBoundingBox();

		return grid;
	}

	// The pixel must hold at least one byte, because its size is the divisor of the modulo below.
	// It needs one byte per channel of the mode for all pixels to be the same.
	Pixmap< uint8_t, uint32_t >
	makeImage (uint32_t width, uint32_t height, ChannelMode mode, const std::vector< uint8_t > & pixel)
	{
		Pixmap< uint8_t, uint32_t > image{width, height, mode};

		for ( size_t index = 0; index < image.data().size(); ++index )
		{
			// With {90, 255} in a grey-alpha image, the even bytes become 90 (grey) and the odd
			// ones 255 (alpha).
			image.data()[index] = pixel[index % pixel.size()];
		}

		return image;
	}
}

/* Initialisation. */

TEST(GridTest, DefaultGridIsEmptyAndInvalid)
{
	const GridF grid;

	EXPECT_FALSE(grid.isValid());
	EXPECT_EQ(grid.cellCount(), 0U);
	EXPECT_EQ(grid.pointCount(), 0U);
	EXPECT_EQ(grid.cellSize(), 2.0F);
	// A stored default and not a product: 0 cells of size 2 would give a half size of 0.
	EXPECT_EQ(grid.halfSize(), 1.0F);
	EXPECT_EQ(grid.uvMultiplier(), (Vector2{1, 1}));
	// The empty box is inverted, its maximum at the lowest float and its minimum at the highest,
	// so the first point merged into it replaces both.
	EXPECT_EQ(grid.boundingBox().maximum, Vector3::fill(-std::numeric_limits< float >::max()));
	EXPECT_EQ(grid.boundingBox().minimum, Vector3::fill(std::numeric_limits< float >::max()));
	EXPECT_EQ(grid.boundingSphere().radius, 0.0F);
}

TEST(GridTest, InitializeByGridSizeLaysOutPointsAndBounds)
{
	GridF grid;

	ASSERT_TRUE(grid.initializeByGridSize(100.0F, 4));

	EXPECT_TRUE(grid.isValid());
	EXPECT_EQ(grid.cellCount(), 4U);
	EXPECT_EQ(grid.pointCount(), 5U);
	EXPECT_EQ(grid.heights().size(), 25U);
	// 100 / 4 = 25 per cell, and the grid reaches 50 to each side of the origin.
	EXPECT_EQ(grid.cellSize(), 25.0F);
	EXPECT_EQ(grid.halfSize(), 50.0F);
	EXPECT_EQ(grid.position(0U, 0U), (Vector3{-50, 0, -50}));
	EXPECT_EQ(grid.position(4U, 4U), (Vector3{50, 0, 50}));
	// The single index runs row by row: 7 = 2 + 1 * 5 is column 2 of row 1, so X = 2 * 25 - 50 = 0
	// and Z = 1 * 25 - 50 = -25.
	EXPECT_EQ(grid.position(size_t{7}), (Vector3{0, 0, -25}));
	EXPECT_EQ(grid.boundingBox().minimum, (Vector3{-50, 0, -50}));
	EXPECT_EQ(grid.boundingBox().maximum, (Vector3{50, 0, 50}));
	// Half the longest side of the box (100 / 2), not half its diagonal, which would be about
	// 70.7.
	EXPECT_EQ(grid.boundingSphere().radius, 50.0F);
	// Texture coordinates are the point index over the cell count: 2 / 4 and 4 / 4.
	EXPECT_EQ(grid.textureCoordinates(2, 4), (Vector2{0.5F, 1.0F}));
}

TEST(GridTest, InitializeByCellSizeUsesTheGivenCellSize)
{
	GridF grid;

	ASSERT_TRUE(grid.initializeByCellSize(3, 2.5F));

	EXPECT_EQ(grid.pointCount(), 4U);
	EXPECT_EQ(grid.cellSize(), 2.5F);
	// 3 cells of 2.5 make 7.5, half of which lies on each side of the origin. The last point of a
	// row is therefore at 3 * 2.5 - 3.75 = 3.75.
	EXPECT_EQ(grid.halfSize(), 3.75F);
	EXPECT_EQ(grid.position(3U, 0U), (Vector3{3.75F, 0, -3.75F}));
}

TEST(GridTest, RefusedInitializationsLogAndKeepTheGrid)
{
	const float inf = std::numeric_limits< float >::infinity();
	const float nan = std::numeric_limits< float >::quiet_NaN();

	struct Case
	{
		// Chooses the initializer. The two take their arguments in opposite order, (size, count)
		// and (count, size), hence the swap where they are called.
		bool bySize;
		float size;
		uint32_t count;
		const char * message;
	};

	// The limit follows from a 32-bit point count: 65534 cells give 65535² = 4294836225 points,
	// which fits, while 65535 cells give 65536² = 2^32, one more than uint32_t can hold. Both
	// strings must outlive the table below, which keeps only their c_str() pointers.
	const std::string bySizeLimit = "Grid::initializeByGridSize(), the grid division 65535 exceeds 65534 (the point count would overflow the index type) !";
	const std::string byCellLimit = "Grid::initializeByCellSize(), the cell count 70000 exceeds 65534 (the point count would overflow the index type) !";

	// Each entry has a single bad argument, so the expected message is unambiguous. NaN has its
	// own entries because it compares false with everything, so a test for "size <= 0" alone would
	// let it pass.
	const Case cases[] = {
		{true, 0.0F, 4, "Grid::initializeByGridSize(), the grid size parameter must be finite and positive !"},
		{true, -3.0F, 4, "Grid::initializeByGridSize(), the grid size parameter must be finite and positive !"},
		{true, inf, 4, "Grid::initializeByGridSize(), the grid size parameter must be finite and positive !"},
		{true, nan, 4, "Grid::initializeByGridSize(), the grid size parameter must be finite and positive !"},
		{true, 10.0F, 0, "Grid::initializeByGridSize(), the grid division parameter must be at least 1 !"},
		{true, 10.0F, 65535, bySizeLimit.c_str()},
		{false, 1.0F, 0, "Grid::initializeByCellSize(), the cell count parameter must be at least 1 !"},
		{false, 1.0F, 70000, byCellLimit.c_str()},
		{false, 0.0F, 4, "Grid::initializeByCellSize(), the cell size parameter must be finite and positive !"},
		{false, nan, 4, "Grid::initializeByCellSize(), the cell size parameter must be finite and positive !"},
		{false, -inf, 4, "Grid::initializeByCellSize(), the cell size parameter must be finite and positive !"},
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.message);

		GridF grid;
		ASSERT_TRUE(grid.initializeByCellSize(2, 1.0F));
		// A mark in the centre of the 3 x 3 points: a refused call that cleared or resized the
		// heights would lose it.
		grid.heights()[4] = 7.0F;

		// Made after the successful set-up, so the expected count of one belongs to the refused
		// call alone.
		const Ovl::Tests::CapturedLog log;
		const bool result = entry.bySize ? grid.initializeByGridSize(entry.size, entry.count) : grid.initializeByCellSize(entry.count, entry.size);

		EXPECT_FALSE(result);
		EXPECT_EQ(log.size(), 1U);
		EXPECT_EQ(log.count(Severity::Error, TracerTag, entry.message), 1U);
		EXPECT_EQ(grid.cellCount(), 2U);
		EXPECT_EQ(grid.heights()[4], 7.0F);
	}
}

TEST(GridTest, ReinitializingKeepsTheUVMultiplierAndResetsThePlacement)
{
	GridF grid;
	ASSERT_TRUE(grid.initializeByCellSize(2, 1.0F));
	// The scalar form sets both components, as the check for {4, 4} shows.
	grid.setUVMultiplier(4.0F);
	grid.setOffset({10, 20});
	grid.heights()[0] = 3.0F;

	// The second set-up changes both size and cell count. Offset and heights go back to zero,
	// while the UV multiplier survives.
	ASSERT_TRUE(grid.initializeByGridSize(8.0F, 4));

	EXPECT_EQ(grid.uvMultiplier(), (Vector2{4, 4}));
	EXPECT_EQ(grid.offset(), (Vector2{0, 0}));
	EXPECT_EQ(grid.heights()[0], 0.0F);
	// The kept multiplier is applied over the new cell count: 1 / 4 * 4 = 1 and 2 / 4 * 4 = 2.
	EXPECT_EQ(grid.textureCoordinates(1, 2), (Vector2{1, 2}));
}

/* Cells and triangles. */

TEST(GridTest, QuadGivesTheFourCornersOrReportsTheOverflow)
{
	GridF grid;
	ASSERT_TRUE(grid.initializeByCellSize(4, 1.0F));

	// The corners come as the point itself, the one a row further, the one a column further, then
	// both. With 5 points a row, 2 + 1 * 5 = 7 leads to 12, 8 and 13.
	EXPECT_EQ(grid.quad(2, 1), (std::array< uint32_t, 4 >{7, 12, 8, 13}));

	const Ovl::Tests::CapturedLog log;

	// Column 4 exists for points (0 to 4) but not for cells (0 to 3). The result is four zeros, so
	// a caller has to tell it from a real quad by its equal corners.
	EXPECT_EQ(grid.quad(4, 0), (std::array< uint32_t, 4 >{0, 0, 0, 0}));
	EXPECT_EQ(grid.quad(0, 9), (std::array< uint32_t, 4 >{0, 0, 0, 0}));
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "Grid::quad(), quad indexes X:4, Y:0 overflows 4 !"), 1U);
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "Grid::quad(), quad indexes X:0, Y:9 overflows 4 !"), 1U);
}

TEST(GridTest, RegionVisitsUpwardTrianglesOfTheCellsUnderIt)
{
	// The two axes rise at different rates, so swapped columns and rows would show up in the
	// positions compared below.
	GridF grid = makeGrid(4, [] (uint32_t x, uint32_t y) {
		return static_cast< float >(x * 10 + y);
	});
	// The region is given in placed coordinates: cell column 1 starts at X = 1 - 2 + 100 = 99.
	grid.setOffset({100, 0});

	struct Visit
	{
		Vector3 a;
		Vector3 b;
		Vector3 c;
		uint32_t column;
		uint32_t row;
		uint8_t triangle;
	};

	std::vector< Visit > visits;
	const auto record = [&] (const Vector3 & a, const Vector3 & b, const Vector3 & c, uint32_t column, uint32_t row, uint8_t triangle) {
		visits.push_back({a, b, c, column, row, triangle});
	};

	/* Cell (1, 2) of the placed grid spans X 99..100 and Z 0..1. */
	ASSERT_EQ(grid.forEachTriangleInRegion(99.2F, 0.2F, 99.8F, 0.7F, record), 2U);
	// Fatal on failure, because the checks below index both entries.
	ASSERT_EQ(visits.size(), 2U);

	EXPECT_EQ(visits[0].column, 1U);
	EXPECT_EQ(visits[0].row, 2U);
	EXPECT_EQ(visits[0].triangle, 0);
	// The two triangles of a cell share the diagonal from (1, 3) to (2, 2): the first holds corner
	// (1, 2), the second corner (2, 3).
	EXPECT_EQ(visits[0].a, grid.position(1U, 2U));
	EXPECT_EQ(visits[0].b, grid.position(1U, 3U));
	EXPECT_EQ(visits[0].c, grid.position(2U, 2U));
	EXPECT_EQ(visits[1].triangle, 1);
	EXPECT_EQ(visits[1].a, grid.position(1U, 3U));
	EXPECT_EQ(visits[1].b, grid.position(2U, 3U));
	EXPECT_EQ(visits[1].c, grid.position(2U, 2U));

	for ( const auto & visit : visits )
	{
		// The Y part of the cross product tells which side the winding faces. For the first
		// triangle the edges are (0, 1, 1) and (1, 10, 0), whose product is (-10, 1, -1): upward,
		// however steep the slope.
		EXPECT_GE(Vector3::crossProduct(visit.b - visit.a, visit.c - visit.a)[1], 0.0F);
	}

	/* A region larger than the grid is clamped to its cells. */
	EXPECT_EQ(grid.forEachTriangleInRegion(-1000.0F, -1000.0F, 1000.0F, 1000.0F, record), 32U);
}

TEST(GridTest, RegionOutsideInvertedOrNotFiniteVisitsNothing)
{
	GridF grid;
	ASSERT_TRUE(grid.initializeByCellSize(4, 1.0F));

	const float nan = std::numeric_limits< float >::quiet_NaN();
	// Each row is min X, min Z, max X, max Z for a grid that spans -2 to 2 on both axes: two
	// regions beside it in X, one past it in Z, one inverted on each axis, then a NaN and an
	// infinity. The infinite bound is refused and not clamped, unlike a large finite one.
	const float bounds[][4] = {
		{5.0F, 0.0F, 6.0F, 1.0F},
		{-9.0F, 0.0F, -3.0F, 1.0F},
		{0.0F, 2.5F, 1.0F, 9.0F},
		{1.0F, 0.0F, 0.0F, 1.0F},
		{0.0F, 1.0F, 1.0F, 0.0F},
		{nan, 0.0F, 1.0F, 1.0F},
		{0.0F, 0.0F, std::numeric_limits< float >::infinity(), 1.0F},
	};

	size_t calls = 0;

	for ( const auto & region : bounds )
	{
		EXPECT_EQ(grid.forEachTriangleInRegion(region[0], region[1], region[2], region[3], [&] (auto &&...) { ++calls; }), 0U);
	}

	// Checks the callback itself, since a returned count of 0 would not prove that it was never
	// run.
	EXPECT_EQ(calls, 0U);
	EXPECT_EQ(GridF{}.forEachTriangleInRegion(0.0F, 0.0F, 1.0F, 1.0F, [&] (auto &&...) { ++calls; }), 0U);
}

/* Normals, tangents and sampling. */

TEST(GridTest, FlatGridNormalsPointUpAndTangentsAlongX)
{
	GridF grid;
	ASSERT_TRUE(grid.initializeByCellSize(3, 1.0F));

	for ( uint32_t y = 0; y < grid.pointCount(); ++y )
	{
		for ( uint32_t x = 0; x < grid.pointCount(); ++x )
		{
			// The loop includes the border points, which lack a neighbour on one or two sides and
			// still must give the same vectors.
			const auto position = grid.position(x, y);

			EXPECT_EQ(grid.normal(x, y, position), (Vector3{0, 1, 0})) << x << ", " << y;
			expectNear(grid.tangent(x, y, position, grid.textureCoordinates3D(x, y)), {1, 0, 0});
		}
	}
}

TEST(GridTest, SlopedGridNormalsLeanAgainstTheSlopeEverywhere)
{
	/* Height 0.5 × X: the plane's normal is (-0.5, 1, 0) normalised, at corners, edges and inside. */
	const GridF grid = makeGrid(3, [] (uint32_t x, uint32_t) {
		return 0.5F * static_cast< float >(x);
	});
	// For a height h(x, z) the upward normal is (-dh/dx, 1, -dh/dz) before normalising. With a
	// slope of 0.5 along X this gives about (-0.447, 0.894, 0).
	const Vector3 expected = Vector3{-0.5F, 1.0F, 0.0F}.normalized();

	for ( uint32_t y = 0; y < grid.pointCount(); ++y )
	{
		for ( uint32_t x = 0; x < grid.pointCount(); ++x )
		{
			expectNear(grid.normal(x, y, grid.position(x, y)), expected);
		}
	}

	// A place between points, which must agree with the normals at the points because the whole
	// surface is one plane.
	expectNear(grid.getNormalAt(0.3F, -0.7F), expected);
}

TEST(GridTest, HeightAtBlendsTheCellAndClampsToTheBorder)
{
	/* Heights 2x + 3y at cell size 1: bilinear interpolation is exact on that plane. */
	GridF grid = makeGrid(4, [] (uint32_t x, uint32_t y) {
		return 2.0F * static_cast< float >(x) + 3.0F * static_cast< float >(y);
	});
	/* The offset is not subtracted by the samplers. */
	grid.setOffset({50, 50});

	EXPECT_NEAR(grid.getHeightAt(-2.0F, -2.0F), 0.0F, 1e-3F);
	// Adding the half size 2 gives cell coordinates (1.25, 2.5), hence 2 * 1.25 + 3 * 2.5 = 10.
	// The fraction on both axes makes all four corners of the cell count.
	EXPECT_NEAR(grid.getHeightAt(-0.75F, 0.5F), 2.0F * 1.25F + 3.0F * 2.5F, 1e-4F);
	// X is clamped to column 0 while Z stays at row 2, so only 3 * 2 = 6 remains.
	EXPECT_NEAR(grid.getHeightAt(-100.0F, 0.0F), 3.0F * 2.0F, 1e-3F);
	// Exactly on the last point (4, 4), past which there is no cell: 2 * 4 + 3 * 4 = 20. Places
	// far outside end on the same corner.
	EXPECT_NEAR(grid.getHeightAt(2.0F, 2.0F), 20.0F, 1e-3F);
	EXPECT_NEAR(grid.getHeightAt(1e9F, 1e9F), 20.0F, 1e-3F);
	EXPECT_EQ(GridF{}.getHeightAt(0.0F, 0.0F), 0.0F);
}

TEST(GridTest, BoundingBoxFollowsHeightsAndOffset)
{
	GridF grid = makeGrid(2, [] (uint32_t x, uint32_t y) {
		return x == 1 && y == 1 ? 9.0F : -1.0F;
	});
	grid.setOffset({10, -10});
	// Called after both the heights and the offset are set, as the box holds placed coordinates: X
	// is 10 ± 1 and Z is -10 ± 1.
	grid.updateBoundingBox();

	EXPECT_EQ(grid.boundingBox().minimum, (Vector3{9, -1, -11}));
	EXPECT_EQ(grid.boundingBox().maximum, (Vector3{11, 9, -9}));
	// The box measures 2 x 10 x 2, and half its longest side is 5. Here the height decides the
	// radius, not the ground size.
	EXPECT_EQ(grid.boundingSphere().radius, 5.0F);
	EXPECT_EQ(grid.boundingSphere().centre, (Vector3{0, 0, 0}));
	// The third texture coordinate is the height's place within the box: (9 + 1) / 10 = 1 for the
	// peak and (-1 + 1) / 10 = 0 for the rest.
	EXPECT_FLOAT_EQ(grid.textureCoordinates3D(1, 1)[2], 1.0F);
	EXPECT_FLOAT_EQ(grid.textureCoordinates3D(0, 0)[2], 0.0F);
}

/* Windows and coarser copies. */

TEST(GridTest, SubGridLargerThanTheSourceCopiesItWhole)
{
	const GridF source = makeGrid(4, [] (uint32_t x, uint32_t y) {
		// Gives each point its own storage index as height, 0 to 24, so comparing the arrays also
		// proves the order of the points.
		return static_cast< float >(x + 5 * y);
	});

	// The requested 100 cells are cut to the 4 that exist. A window as large as the source leaves
	// no room to move, so the requested centre has no effect and the offset stays 0.
	const GridF copy = source.subGrid({0.3F, -0.2F}, 100, 0);

	EXPECT_EQ(copy.cellCount(), 4U);
	EXPECT_EQ(copy.heights(), source.heights());
	EXPECT_EQ(copy.offset(), (Vector2{0, 0}));
	EXPECT_EQ(copy.uvOffset(), (Vector2{0, 0}));
	EXPECT_EQ(copy.uvMultiplier(), (Vector2{1, 1}));
	EXPECT_EQ(copy.boundingBox().maximum[1], 24.0F);
}

TEST(GridTest, SubGridCentreSnapsToTheStepWithinTheAllowedRange)
{
	GridF grid;
	ASSERT_TRUE(grid.initializeByCellSize(64, 1.0F));

	/* Centre index 6 (coordinate 6 - 32 + 0.5). */
	const Vector2 centre{-25.5F, -25.5F};

	// Index 6 snaps to 8, a multiple of the step 4, and 8 - 32 = -24. Steps of 0 and 1 both leave
	// the index at 6, which gives 6 - 32 = -26.
	EXPECT_EQ(grid.subGridCenter(centre, 8, 4), (Vector2{-24, -24}));
	EXPECT_EQ(grid.subGridCenter(centre, 8, 0), (Vector2{-26, -26}));
	EXPECT_EQ(grid.subGridCenter(centre, 8, 1), (Vector2{-26, -26}));
	/* Near the borders the window stays inside the grid (allowed range 4 to 60). */
	EXPECT_EQ(grid.subGridCenter({-40, 40}, 8, 4), (Vector2{-28, 28}));
	// A NaN component ends at the low limit, index 4 (4 - 32 = -28), and the other component is
	// still handled on its own: 0 is index 32, coordinate 0.
	EXPECT_EQ(grid.subGridCenter({std::numeric_limits< float >::quiet_NaN(), 0}, 8, 0), (Vector2{-28, 0}));
}

TEST(GridTest, SubGridContinuesHeightsAndTextureCoordinates)
{
	GridF source = makeGrid(8, [] (uint32_t x, uint32_t y) {
		// Column and row can both be read back from a height, as x stays below 100: 507 is column
		// 7 of row 5.
		return static_cast< float >(x + 100 * y);
	});
	// Multiplier and offset differ per axis, so a window that mixed up the axes or dropped one of
	// them would fail.
	source.setUVMultiplier(Vector2{2, 4});
	source.setUVOffset({0.5F, 0.25F});

	/* Centre index (5, 3), window of 4 cells: points 3..7 by 1..5. */
	const GridF window = source.subGrid({1.5F, -0.5F}, 4, 0);

	ASSERT_EQ(window.cellCount(), 4U);
	EXPECT_EQ(window.cellSize(), 1.0F);
	// The window's centre point (5, 3) less the source's centre (4, 4). With this offset the
	// window's points keep the places they have in the source.
	EXPECT_EQ(window.offset(), (Vector2{1, -1}));

	for ( uint32_t y = 0; y < window.pointCount(); ++y )
	{
		for ( uint32_t x = 0; x < window.pointCount(); ++x )
		{
			EXPECT_EQ(window.height(x, y), source.height(x + 3, y + 1));
			EXPECT_EQ(window.position(x, y), source.position(x + 3, y + 1));
			// The window divides its index by 4 cells, the source by 8, so the window's own
			// multiplier and offset must make up the difference. The two routes may round
			// differently, hence the tolerance.
			EXPECT_NEAR(window.textureCoordinates(x, y)[0], source.textureCoordinates(x + 3, y + 1)[0], 1e-6F);
			EXPECT_NEAR(window.textureCoordinates(x, y)[1], source.textureCoordinates(x + 3, y + 1)[1], 1e-6F);
		}
	}

	// The height range is that of the window alone: 3 + 100 * 1 = 103 to 7 + 100 * 5 = 507.
	EXPECT_EQ(window.boundingBox().minimum, (Vector3{-1, 103, -3}));
	EXPECT_EQ(window.boundingBox().maximum, (Vector3{3, 507, 1}));
}

TEST(GridTest, SubGridOfNoCellsFailsWithTheInitializationMessage)
{
	GridF grid;
	ASSERT_TRUE(grid.initializeByCellSize(4, 1.0F));

	const Ovl::Tests::CapturedLog log;

	EXPECT_FALSE(grid.subGrid({0, 0}, 0, 0).isValid());
	// A window cannot have more cells than its source, so an empty source also leads to a count of
	// 0. Both calls end in the same initializer message, which is therefore expected twice.
	EXPECT_FALSE(GridF{}.subGrid({0, 0}, 4, 0).isValid());
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "Grid::initializeByCellSize(), the cell count parameter must be at least 1 !"), 2U);
}

TEST(GridTest, CoarsenedKeepsEveryStepthPoint)
{
	GridF source = makeGrid(8, [] (uint32_t x, uint32_t y) {
		// Curved along X on purpose: averaging columns 1 to 3 would give 14 / 3, whereas keeping
		// column 2 gives 4.
		return static_cast< float >(x * x + y);
	});
	source.setOffset({3, 4});
	source.setUVMultiplier(5.0F);

	const GridF coarse = source.coarsened(2);

	ASSERT_EQ(coarse.cellCount(), 4U);
	EXPECT_EQ(coarse.cellSize(), 2.0F);
	EXPECT_EQ(coarse.offset(), (Vector2{3, 4}));
	// The coarse grid covers the same ground from edge to edge, so its texture settings carry over
	// unscaled.
	EXPECT_EQ(coarse.uvMultiplier(), (Vector2{5, 5}));

	for ( uint32_t y = 0; y < coarse.pointCount(); ++y )
	{
		for ( uint32_t x = 0; x < coarse.pointCount(); ++x )
		{
			EXPECT_EQ(coarse.height(x, y), source.height(2 * x, 2 * y));
			EXPECT_EQ(coarse.position(x, y), source.position(2 * x, 2 * y));
		}
	}

	// The outline is unchanged, 3 ± 4 by 4 ± 4, and the highest point (8, 8) is among those kept:
	// 64 + 8 = 72.
	EXPECT_EQ(coarse.boundingBox().minimum, (Vector3{-1, 0, 0}));
	EXPECT_EQ(coarse.boundingBox().maximum, (Vector3{7, 72, 8}));
}

TEST(GridTest, CoarsenedAndHalvedRefuseCellCountsTheyCannotSplit)
{
	GridF eight;
	ASSERT_TRUE(eight.initializeByCellSize(8, 1.0F));
	GridF odd;
	ASSERT_TRUE(odd.initializeByCellSize(3, 1.0F));
	GridF one;
	ASSERT_TRUE(one.initializeByCellSize(1, 1.0F));

	const Ovl::Tests::CapturedLog log;

	EXPECT_FALSE(eight.coarsened(3).isValid());
	// Zero needs its own refusal ahead of any divisibility test, since an integer modulo by zero
	// is undefined.
	EXPECT_FALSE(eight.coarsened(0).isValid());
	EXPECT_FALSE(odd.halvedTent().isValid());
	EXPECT_FALSE(one.halvedTent().isValid());

	EXPECT_EQ(log.count(Severity::Error, TracerTag, "Grid::coarsened(), the step (3) must divide the cell count (8) !"), 1U);
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "Grid::coarsened(), the step (0) must divide the cell count (8) !"), 1U);
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "Grid::halvedTent(), the cell count (3) must be even and at least 2 !"), 1U);
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "Grid::halvedTent(), the cell count (1) must be even and at least 2 !"), 1U);
}

TEST(GridTest, HalvedTentAveragesWithRepeatedBorderPoints)
{
	/* Heights 0..8 row by row on a 2-cell grid. */
	const GridF source = makeGrid(2, [] (uint32_t x, uint32_t y) {
		return static_cast< float >(x + 3 * y);
	});

	const GridF half = source.halvedTent();

	ASSERT_EQ(half.cellCount(), 1U);
	EXPECT_EQ(half.cellSize(), 2.0F);

	/* Point (0, 0): rows 0, 0, 1 and columns 0, 0, 1 with weights 1/4, 1/2, 1/4. */
	const auto tent = [&] (int x, int y) {
		// Takes signed indexes because the kernel reaches -1, which an unsigned type would turn
		// into a huge value that clamps to the wrong border.
		const auto at = [&] (int i, int j) {
			return source.height(static_cast< uint32_t >(std::clamp(i, 0, 2)), static_cast< uint32_t >(std::clamp(j, 0, 2)));
		};
		float sum = 0.0F;
		const float weights[] = {0.25F, 0.5F, 0.25F};

		for ( int j = -1; j <= 1; ++j )
		{
			for ( int i = -1; i <= 1; ++i )
			{
				// The nine weight products add up to 1, so a constant relief would keep its
				// height.
				sum += weights[i + 1] * weights[j + 1] * at(x + i, y + j);
			}
		}

		return sum;
	};

	EXPECT_FLOAT_EQ(half.height(0, 0), tent(0, 0));
	// Each coarse point lies over the source point at twice its index, so coarse (1, 0) is
	// compared with the tent around (2, 0).
	EXPECT_FLOAT_EQ(half.height(1, 0), tent(2, 0));
	EXPECT_FLOAT_EQ(half.height(0, 1), tent(0, 2));
	EXPECT_FLOAT_EQ(half.height(1, 1), tent(2, 2));
	// Fixed numbers keep the test from resting on its own tent() alone. At (0, 0) the column and
	// row means are both 0.25, so 0.25 + 3 * 0.25 = 1. At (2, 2) both are 1.75, so 1.75 + 3 * 1.75
	// = 7.
	EXPECT_FLOAT_EQ(half.height(0, 0), 1.0F);
	EXPECT_FLOAT_EQ(half.height(1, 1), 7.0F);
}

/* Terrain operations. */

TEST(GridTerrainTest, ModesCombineValueAndHeight)
{
	struct Case
	{
		PointTransformationMode mode;
		float expected;
	};

	// The arguments are the present height 6 and the new value 2, in that order, which matters for
	// 6 - 2 = 4 and 6 / 2 = 3. A mode outside the five named ones returns the height as it was.
	const Case cases[] = {
		{PointTransformationMode::Replace, 2.0F},
		{PointTransformationMode::Add, 8.0F},
		{PointTransformationMode::Subtract, 4.0F},
		{PointTransformationMode::Multiply, 12.0F},
		{PointTransformationMode::Divide, 3.0F},
		{static_cast< PointTransformationMode >(5), 6.0F},
	};

	for ( const auto & entry : cases )
	{
		EXPECT_EQ(GridF::combine(entry.mode, 6.0F, 2.0F), entry.expected) << to_cstring(entry.mode);
	}

	EXPECT_EQ(pointTransformationModeFromName("Multiply"), PointTransformationMode::Multiply);
	EXPECT_EQ(pointTransformationModeFromName("Replace"), PointTransformationMode::Replace);
	// Names are matched with their case, and an unknown one gives an empty optional instead of a
	// default mode.
	EXPECT_FALSE(pointTransformationModeFromName("replace").has_value());
}

TEST(GridTerrainTest, FrameworksVisitEveryPointRowByRow)
{
	GridF grid;
	ASSERT_TRUE(grid.initializeByCellSize(2, 1.0F));

	std::vector< std::array< float, 4 > > visits;

	grid.applyTransformationWithUV([&] (uint32_t x, uint32_t y, float u, float v) {
		visits.push_back({static_cast< float >(x), static_cast< float >(y), u, v});
	});

	ASSERT_EQ(visits.size(), 9U);
	EXPECT_EQ(visits[1], (std::array< float, 4 >{1, 0, 0.5F, 0}));
	// Visit 5 is column 2 of row 1 with 3 points a row. U and V are the index over the 2 cells, so
	// they reach 1 on the last point.
	EXPECT_EQ(visits[5], (std::array< float, 4 >{2, 1, 1, 0.5F}));

	size_t calls = 0;
	GridF{}.applyTransformation([&] (uint32_t, uint32_t) { ++calls; });
	GridF{}.applyTransformationWithUV([&] (uint32_t, uint32_t, float, float) { ++calls; });
	EXPECT_EQ(calls, 0U);
}

TEST(GridTerrainTest, DisplacementOfAUniformImageGivesItsValueEverywhere)
{
	struct Case
	{
		const char * name;
		uint32_t width;
		uint32_t height;
		ChannelMode mode;
		std::vector< uint8_t > pixel;
		float expected;
	};

	// The one-pixel and one-row images leave the filters without neighbours on one or both axes.
	// In the RGBA case (30 + 60 + 90) / 3 = 60; counting the zero alpha would give 45.
	const Case cases[] = {
		{"grey 128", 20, 24, ChannelMode::Grayscale, {128}, 128.0F / 255.0F},
		{"one pixel", 1, 1, ChannelMode::Grayscale, {200}, 200.0F / 255.0F},
		{"one row", 5, 1, ChannelMode::Grayscale, {60}, 60.0F / 255.0F},
		{"grey-alpha uses the first channel", 3, 3, ChannelMode::GrayscaleAlpha, {90, 255}, 90.0F / 255.0F},
		{"RGBA uses the mean of RGB", 3, 2, ChannelMode::RGBA, {30, 60, 90, 0}, 60.0F / 255.0F},
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.name);

		GridF grid;
		ASSERT_TRUE(grid.initializeByCellSize(6, 1.0F));
		// Starting from 1 instead of 0 shows that the mode is applied: grey 128 must give 1 +
		// 0.502 * 10 = 6.02, where replacing would give 5.02.
		grid.heights().assign(grid.heights().size(), 1.0F);

		grid.applyDisplacementMapping(makeImage(entry.width, entry.height, entry.mode, entry.pixel), 10.0F, PointTransformationMode::Add);

		for ( const float value : grid.heights() )
		{
			// Fatal, so that a wrong image reports one height and not all 49.
			ASSERT_NEAR(value, 1.0F + entry.expected * 10.0F, 1e-4F);
		}

		EXPECT_NEAR(grid.boundingBox().minimum[1], 1.0F + entry.expected * 10.0F, 1e-4F);
		EXPECT_NEAR(grid.boundingBox().maximum[1], 1.0F + entry.expected * 10.0F, 1e-4F);
	}
}

TEST(GridTerrainTest, DisplacementMapsImageCornersToGridCorners)
{
	/* A horizontal ramp 0..250 over 26 columns: linear ramps survive de-quantisation, smoothing and Catmull-Rom. */
	Pixmap< uint8_t, uint32_t > image{26, 9, ChannelMode::Grayscale};

	for ( uint32_t row = 0; row < 9; ++row )
	{
		for ( uint32_t column = 0; column < 26; ++column )
		{
			// The last column holds 25 * 10 = 250, so the ramp stays within a byte and never
			// wraps.
			image.data()[row * 26 + column] = static_cast< uint8_t >(column * 10);
		}
	}

	GridF grid;
	ASSERT_TRUE(grid.initializeByCellSize(5, 1.0F));
	grid.applyDisplacementMapping(image, 1.0F, PointTransformationMode::Replace);

	for ( uint32_t y = 0; y < grid.pointCount(); ++y )
	{
		for ( uint32_t x = 0; x < grid.pointCount(); ++x )
		{
			// The 5 cells span the 25 steps between the first and last column, 5 columns each.
			// Every grid column thus rises by 50 levels, and x = 5 lands exactly on the last
			// column, 250 / 255.
			EXPECT_NEAR(grid.height(x, y), static_cast< float >(x) * 50.0F / 255.0F, 2e-3F) << x << ", " << y;
		}
	}
}

TEST(GridTerrainTest, DisplacementRefusesAnUnusableImageOrGrid)
{
	GridF grid;
	ASSERT_TRUE(grid.initializeByCellSize(2, 1.0F));
	grid.heights()[3] = 5.0F;

	const Ovl::Tests::CapturedLog log;

	grid.applyDisplacementMapping(Pixmap< uint8_t, uint32_t >{}, 1.0F, PointTransformationMode::Replace);

	GridF empty;
	// The image is usable here and the grid is not. Both refusals share one message, hence the
	// expected count of 2.
	empty.applyDisplacementMapping(makeImage(2, 2, ChannelMode::Grayscale, {9}), 1.0F, PointTransformationMode::Replace);

	EXPECT_EQ(log.count(Severity::Error, TracerTag, "Grid::applyDisplacementMapping(), Pixmap is not usable !"), 2U);
	EXPECT_EQ(grid.heights()[3], 5.0F);
	EXPECT_FALSE(empty.isValid());
}

TEST(GridTerrainTest, DiamondSquareNeedsAPowerOfTwoCellCount)
{
	GridF grid;
	// 6 cells make 7 points a side, and 7 - 1 = 6 is no power of two. The 8 cells used further
	// down make 9 points, and 8 = 2^3 is accepted.
	ASSERT_TRUE(grid.initializeByCellSize(6, 1.0F));

	DiamondSquareParams< float > params;
	params.factor = 3.0F;
	params.seed = 7;

	{
		const Ovl::Tests::CapturedLog log;

		grid.applyDiamondSquare(params, PointTransformationMode::Replace);

		EXPECT_EQ(log.size(), 1U);
		EXPECT_EQ(log.entries().at(0).tag, "Algorithms::DiamondSquare");
		// rfind() with position 0 can only match at the start, so this is a prefix test and the
		// rest of the message stays free.
		EXPECT_EQ(log.entries().at(0).message.rfind("The size minus one must be a power of two! (size:7", 0), 0U);
		// The refused run leaves the 7 * 7 = 49 heights at zero even though the mode is Replace.
		EXPECT_EQ(grid.heights(), std::vector< float >(49, 0.0F));
	}

	ASSERT_TRUE(grid.initializeByCellSize(8, 1.0F));
	grid.applyDiamondSquare(params, PointTransformationMode::Replace);

	// Starting at 0 hides nothing, because the extremes are expected on either side of it.
	float low = 0.0F;
	float high = 0.0F;

	for ( const float value : grid.heights() )
	{
		EXPECT_GE(value, -3.0F);
		EXPECT_LE(value, 3.0F);
		low = std::min(low, value);
		high = std::max(high, value);
	}

	/* Normalised to [-1, 1] before the factor: the extremes are reached. */
	EXPECT_FLOAT_EQ(low, -3.0F);
	EXPECT_FLOAT_EQ(high, 3.0F);
	EXPECT_EQ(grid.boundingBox().minimum[1], low);
	EXPECT_EQ(grid.boundingBox().maximum[1], high);

	/* The same seed gives the same relief. */
	GridF again;
	ASSERT_TRUE(again.initializeByCellSize(8, 1.0F));
	again.applyDiamondSquare(params, PointTransformationMode::Replace);
	EXPECT_EQ(again.heights(), grid.heights());
}

TEST(GridTerrainTest, PerlinNoiseSamplesTheReferenceNoiseAcrossTheGrid)
{
	GridF grid;
	ASSERT_TRUE(grid.initializeByCellSize(8, 1.0F));
	grid.heights().assign(grid.heights().size(), 10.0F);
	// Moves the box up to height 10 first. The noise call only widens the box it finds, which
	// would otherwise still be that of the flat grid at height 0.
	grid.updateBoundingBox();

	grid.applyPerlinNoise(3.0F, 2.0F, PointTransformationMode::Subtract);

	// Built without a seed, and expected to match the noise the grid uses for this operation.
	const Ovl::Base::Algorithms::PerlinNoise< float > noise;
	float low = 10.0F;

	for ( uint32_t y = 0; y < grid.pointCount(); ++y )
	{
		for ( uint32_t x = 0; x < grid.pointCount(); ++x )
		{
			const float u = static_cast< float >(x) / 8.0F;
			const float v = static_cast< float >(y) / 8.0F;

			// The first argument scales the 0 to 1 coordinates and the second the result: column 4
			// is sampled at 4 / 8 * 3 = 1.5, and the noise value times 2 is taken from 10.
			EXPECT_FLOAT_EQ(grid.height(x, y), 10.0F - noise.generate(u * 3.0F, v * 3.0F, 0.0F) * 2.0F);
			low = std::min(low, grid.height(x, y));
		}
	}

	/* The box is only widened: its top stays at 10 although no height may reach it now. */
	EXPECT_EQ(grid.boundingBox().maximum[1], 10.0F);
	EXPECT_EQ(grid.boundingBox().minimum[1], low);
}

TEST(GridTerrainTest, FractalNoiseRefusesBadParametersWithoutChange)
{
	// In order: wavelength, amplitude, height offset, lacunarity, gain, octaves and seed.
	const FractalNoiseParams< float > valid{10.0F, 1.0F, 0.0F, 2.0F, 0.5F, 4, 1};
	const float inf = std::numeric_limits< float >::infinity();

	// Nine copies of the valid set, each spoilt in one field only, so that a refusal can come from
	// nothing else. The limits themselves are covered: a gain of 0 or 1 and a lacunarity of 1 are
	// refused.
	std::vector< FractalNoiseParams< float > > refused(9, valid);
	refused[0].octaves = 17;
	refused[1].octaves = 0;
	refused[2].gain = 1.0F;
	refused[3].gain = 0.0F;
	refused[4].lacunarity = 1.0F;
	refused[5].wavelength = 0.0F;
	refused[6].amplitude = inf;
	refused[7].heightOffset = std::numeric_limits< float >::quiet_NaN();
	refused[8].wavelength = -inf;

	GridF grid;
	ASSERT_TRUE(grid.initializeByCellSize(4, 1.0F));

	const Ovl::Tests::CapturedLog log;

	for ( size_t index = 0; index < refused.size(); ++index )
	{
		EXPECT_FALSE(grid.applyFractalNoise(refused[index], PointTransformationMode::Replace)) << index;
	}

	GridF empty;
	EXPECT_FALSE(empty.applyFractalNoise(valid, PointTransformationMode::Replace));

	EXPECT_EQ(grid.heights(), std::vector< float >(25, 0.0F));
	// These refusals are silent, unlike those of the initializers: the returned false is the only
	// sign a caller gets.
	EXPECT_EQ(log.size(), 0U);
}

TEST(GridTerrainTest, FractalNoiseOfOneOctaveIsTheScaledSeededNoiseAtPlacedPositions)
{
	GridF grid;
	ASSERT_TRUE(grid.initializeByCellSize(4, 1.5F));
	grid.setOffset({7, -3});

	const FractalNoiseParams< float > params{10.0F, 4.0F, 1.0F, 2.0F, 0.5F, 1, 99};

	ASSERT_TRUE(grid.applyFractalNoise(params, PointTransformationMode::Replace));

	const Ovl::Base::Algorithms::PerlinNoise< float > noise{99};
	float low = std::numeric_limits< float >::max();
	float high = -low;

	for ( uint32_t y = 0; y < grid.pointCount(); ++y )
	{
		for ( uint32_t x = 0; x < grid.pointCount(); ++x )
		{
			// The noise is taken at the placed X and Z, offset included: column 2 lies at 2 * 1.5
			// - 3 + 7 = 7. Reading the position after the heights changed does no harm, as only
			// its Y depends on them.
			const Vector3 placed = grid.position(x, y);
			// The factor 0.1 is one over the wavelength 10. Doubling and subtracting 1 centres the
			// noise on zero before amplitude and height offset are applied: a noise value of 0.75
			// gives 0.5 * 4 + 1 = 3.
			const float expected = (2.0F * noise.generate(placed[0] * 0.1F, placed[2] * 0.1F, 0.5F) - 1.0F) * 4.0F + 1.0F;

			EXPECT_NEAR(grid.height(x, y), expected, 1e-5F);
			low = std::min(low, grid.height(x, y));
			high = std::max(high, grid.height(x, y));
		}
	}

	EXPECT_EQ(grid.boundingBox().minimum[1], low);
	EXPECT_EQ(grid.boundingBox().maximum[1], high);
}

TEST(GridTerrainTest, FractalNoiseContinuesAcrossNeighbouringGrids)
{
	/* Two grids side by side share their common column of points. */
	GridF left;
	ASSERT_TRUE(left.initializeByCellSize(4, 1.0F));
	GridF right = left;
	// The left grid spans X from -2 to 2 and the right one from 2 to 6, so column 4 of the first
	// and column 0 of the second both lie at X = 2.
	right.setOffset({4, 0});

	const FractalNoiseParams< float > params{3.0F, 2.0F, 0.0F, 2.0F, 0.5F, 5, 3};

	ASSERT_TRUE(left.applyFractalNoise(params, PointTransformationMode::Replace));
	ASSERT_TRUE(right.applyFractalNoise(params, PointTransformationMode::Replace));

	for ( uint32_t y = 0; y < left.pointCount(); ++y )
	{
		// Holds only because the noise depends on the place and the parameters, not on the index
		// within a grid.
		EXPECT_FLOAT_EQ(left.height(4, y), right.height(0, y));
	}
}

TEST(GridTerrainTest, EdgeFalloffReachesTheEdgeHeightOnTheBorder)
{
	GridF grid;
	ASSERT_TRUE(grid.initializeByCellSize(4, 1.0F));
	grid.heights().assign(grid.heights().size(), 5.0F);

	// The first parameter is accepted at 0 and refused at 1 and below 0; the edge height must be
	// finite. None of the refused calls may touch the heights, which is checked before the
	// accepted one.
	EXPECT_FALSE(grid.applyEdgeFalloff({1.0F, -2.0F}));
	EXPECT_FALSE(grid.applyEdgeFalloff({-0.1F, -2.0F}));
	EXPECT_FALSE(grid.applyEdgeFalloff({0.0F, std::numeric_limits< float >::infinity()}));
	EXPECT_FALSE(GridF{}.applyEdgeFalloff({0.0F, -2.0F}));
	EXPECT_EQ(grid.heights(), std::vector< float >(25, 5.0F));

	ASSERT_TRUE(grid.applyEdgeFalloff({0.0F, -2.0F}));

	for ( uint32_t y = 0; y < grid.pointCount(); ++y )
	{
		for ( uint32_t x = 0; x < grid.pointCount(); ++x )
		{
			const bool border = x == 0 || y == 0 || x == 4 || y == 4;

			if ( border )
			{
				// Compared exactly: on the border nothing of the old height 5 may remain blended
				// in.
				EXPECT_EQ(grid.height(x, y), -2.0F) << x << ", " << y;
			}
			else
			{
				EXPECT_GT(grid.height(x, y), -2.0F);
				EXPECT_LE(grid.height(x, y), 5.0F);
			}
		}
	}

	// The centre is the farthest point from every border and keeps its height untouched.
	EXPECT_EQ(grid.height(2, 2), 5.0F);
	EXPECT_EQ(grid.boundingBox().minimum[1], -2.0F);
	EXPECT_EQ(grid.boundingBox().maximum[1], 5.0F);
}

TEST(GridTerrainTest, UnknownModeLeavesEveryHeight)
{
	GridF grid = makeGrid(4, [] (uint32_t x, uint32_t y) {
		return static_cast< float >(x) - static_cast< float >(y);
	});
	// A copy, since heights() gives access to the very array that the operations write.
	const auto before = grid.heights();
	const auto unknown = static_cast< PointTransformationMode >(5);

	grid.applyPerlinNoise(2.0F, 3.0F, unknown);
	// 4 cells are a power of two, so the size is no reason for refusal and the unknown mode alone
	// must keep the heights.
	grid.applyDiamondSquare({}, unknown);
	// Still returns true: the parameters are valid, and an unknown mode does not count as a
	// failure.
	ASSERT_TRUE(grid.applyFractalNoise({10.0F, 1.0F, 0.0F, 2.0F, 0.5F, 4, 1}, unknown));
	grid.applyDisplacementMapping(makeImage(2, 2, ChannelMode::Grayscale, {9}), 1.0F, unknown);

	EXPECT_EQ(grid.heights(), before);
}

/* Image preparation. */

TEST(GridTerrainTest, DequantizeStaysWithinToleranceAndSmoothsSteps)
{
	struct Case
	{
		int64_t width;
		int64_t height;
	};

	/* One level (small) and several levels (large). */
	const Case cases[] = {{9, 5}, {1, 7}, {70, 45}};
	// Half of one 8-bit step, the largest error that rounding to a level can cause. The exact
	// value thus lies within this distance of each input sample.
	const float tolerance = 0.5F / 255.0F;

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(std::to_string(entry.width) + " x " + std::to_string(entry.height));

		/* A gentle diagonal ramp quantised to 8-bit steps: terraces. */
		std::vector< float > input(static_cast< size_t >(entry.width * entry.height));

		for ( int64_t y = 0; y < entry.height; ++y )
		{
			for ( int64_t x = 0; x < entry.width; ++x )
			{
				// One column adds 0.0011 * 255 = 0.28 of a level, so rounding makes terraces
				// between three and four columns wide with a full step between them.
				const float exact = 0.3F + 0.0011F * static_cast< float >(x) + 0.0007F * static_cast< float >(y);

				input[static_cast< size_t >(y * entry.width + x)] = std::round(exact * 255.0F) / 255.0F;
			}
		}

		// dequantize() works in place, so the input is kept apart for the comparison.
		auto output = input;
		GridF::dequantize(output, entry.width, entry.height, tolerance);

		float inputJump = 0.0F;
		float outputJump = 0.0F;

		for ( size_t index = 0; index < input.size(); ++index )
		{
			EXPECT_LE(std::abs(output[index] - input[index]), tolerance * 1.0001F);

			// Skips pairs that straddle two rows: at width 9, index 8 ends a row and index 9
			// starts the next one.
			if ( index + 1 < input.size() && (index + 1) % static_cast< size_t >(entry.width) != 0 )
			{
				inputJump = std::max(inputJump, std::abs(input[index + 1] - input[index]));
				outputJump = std::max(outputJump, std::abs(output[index + 1] - output[index]));
			}
		}

		// An image one column wide has no horizontal pairs. Both jumps would stay 0, and the
		// strict comparison would fail.
		if ( entry.width > 1 )
		{
			/* The 1/255 steps are spread out. */
			EXPECT_LT(outputJump, inputJump * 0.75F);
		}
	}
}

TEST(GridTerrainTest, SmoothBinomialKeepsRampsUpToTheEdges)
{
	const int64_t width = 7;
	const int64_t height = 4;
	std::vector< float > ramp(width * height);

	for ( int64_t y = 0; y < height; ++y )
	{
		for ( int64_t x = 0; x < width; ++x )
		{
			ramp[static_cast< size_t >(y * width + x)] = 2.0F * static_cast< float >(x) - 3.0F * static_cast< float >(y) + 1.0F;
		}
	}

	auto smoothed = ramp;
	// Three passes would add up any pull at the borders. Repeating the edge sample, for instance,
	// would turn the row start 1, 1, 1, 3, 5 with weights 1, 4, 6, 4, 1 into 28 / 16 = 1.75
	// instead of 1.
	GridF::smoothBinomial(smoothed, width, height, 3);

	for ( size_t index = 0; index < ramp.size(); ++index )
	{
		EXPECT_NEAR(smoothed[index], ramp[index], 1e-4F) << index;
	}

	/* A spike spreads with the binomial weights in the interior. */
	std::vector< float > spike(81, 0.0F);
	// Index 40 is the centre (4, 4) of the 9 x 9 samples, far enough from the borders for the
	// 5-wide kernel. The height 256 cancels the 16 * 16 divisor.
	spike[40] = 256.0F;
	GridF::smoothBinomial(spike, 9, 9, 1);
	// The weights are products of the row 1, 4, 6, 4, 1: the centre gets 6 * 6 = 36, its side
	// neighbour 6 * 4 = 24, and the diagonal one (50 = 40 + 9 + 1) 4 * 4 = 16.
	EXPECT_FLOAT_EQ(spike[40], 256.0F * 36.0F / 256.0F);
	EXPECT_FLOAT_EQ(spike[41], 256.0F * 24.0F / 256.0F);
	EXPECT_FLOAT_EQ(spike[50], 256.0F * 16.0F / 256.0F);

	/* A single sample is left alone; a short array is refused with a message. */
	std::vector< float > single{4.0F};
	GridF::smoothBinomial(single, 1, 1, 2);
	EXPECT_EQ(single[0], 4.0F);

	const Ovl::Tests::CapturedLog log;
	std::vector< float > shortArray(5, 1.0F);
	// 3 x 2 needs 6 samples and the array has 5. Both functions must refuse before they index it,
	// with one message each.
	GridF::smoothBinomial(shortArray, 3, 2, 1);
	GridF::dequantize(shortArray, 3, 2, 0.1F);
	EXPECT_EQ(log.size(), 2U);
	EXPECT_EQ(shortArray, std::vector< float >(5, 1.0F));
}
