/*
 * Checks the lightmap layout and the attribute smoothing of a shape processor on small shapes
 * whose results can be worked out by hand. Most tests build a shape of separate triangles, run the
 * layout on it in place and read the texture coordinates back through the triangle's indices,
 * since the layout gives the triangles new vertices. The expected numbers follow one path: a
 * triangle is laid flat with its first edge along x, the flat boxes are packed in rows with the
 * tallest first, and the whole is scaled into the unit square. Smoothing is also tested alone, on
 * vertices without triangles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/VertexFactory/ShapeProcessor.hpp"
#include "Support/MeshSurface.hpp"

using namespace Ovl::Base::VertexFactory;
using Ovl::Tests::makeTriangle;

namespace
{
	using TestShape = Shape< float, uint32_t >;
	using Processor = ShapeProcessor< float, uint32_t >;
	using Vector3 = TestShape::Vector3;
	using Vertex = TestShape::Vertex;

	/* A shape of unconnected triangles, three vertices each. */
	TestShape
	makeSoup (const std::vector< std::array< Vector3, 3 > > & corners)
	{
		TestShape shape;

		for ( const auto & triangle : corners )
		{
			// Must be read before the corners are pushed: it is the index the first of them will
			// get, so a second triangle is given vertices 3, 4 and 5.
			const auto first = static_cast< uint32_t >(shape.vertices().size());

			for ( const auto & position : triangle )
			{
				// Written straight into the list, without addVertex(), so corners with equal
				// attributes stay separate vertices. The normal is +Z whichever way the triangle
				// really faces.
				shape.vertices().push_back(Vertex{position, Vector3{0, 0, 1}, Vector3{0, 0, 0}});
			}

			shape.triangles().push_back(makeTriangle(first, first + 1, first + 2));
		}

		// The lists are filled by hand, so the group has to be as well: one range over all
		// triangles.
		shape.groups() = {{0, static_cast< uint32_t >(corners.size())}};

		return shape;
	}

	/* Texture coordinates (u, v) of a triangle's corners. */
	std::array< std::array< float, 2 >, 3 >
	uvOf (const TestShape & shape, size_t triangle)
	{
		std::array< std::array< float, 2 >, 3 > result{};

		for ( size_t corner = 0; corner < 3; ++corner )
		{
			// Going through the triangle's indices matters after a layout, when the triangle no
			// longer points at the vertices it was built with.
			const auto & uv = shape.vertices()[shape.triangles()[triangle].vertexIndices[corner]].textureCoordinates;
			result[corner] = {uv[0], uv[1]};
		}

		return result;
	}

	using UV = std::array< std::array< float, 2 >, 3 >;
}

TEST(ShapeProcessorTest, RightTriangleFillsTheUnitSquareCorner)
{
	// Flat width and height are both 1 and there is no padding, so the scale is 1 and the
	// coordinates equal the x and y of the positions.
	auto shape = makeSoup({{Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{0, 1, 0}}});

	ASSERT_TRUE(Processor(&shape, 0.0001F).generateLightmapUV(0.0F));

	EXPECT_EQ(uvOf(shape, 0), (UV{{{0, 0}, {1, 0}, {0, 1}}}));
	/* Three new vertices after the three old ones, edges rebuilt only when the shape had some. */
	EXPECT_EQ(shape.vertices().size(), 6U);
	EXPECT_EQ(shape.triangles()[0].vertexIndices, (std::array< uint32_t, 3 >{3, 4, 5}));
	EXPECT_TRUE(shape.hasTextureCoordinates());
}

TEST(ShapeProcessorTest, CornerProjectingBeforeTheFirstIsShifted)
{
	/* The third corner projects to x = -1 on the first edge. */
	auto shape = makeSoup({{Vector3{0, 0, 0}, Vector3{2, 0, 0}, Vector3{-1, 1, 0}}});

	ASSERT_TRUE(Processor(&shape, 0.0001F).generateLightmapUV(0.0F));

	/* Flat corners (1, 0), (3, 0), (0, 1); width 3, scaled by 1 / 3. */
	const auto uv = uvOf(shape, 0);
	const UV expected{{{1.0F / 3.0F, 0}, {1, 0}, {0, 1.0F / 3.0F}}};

	for ( size_t corner = 0; corner < 3; ++corner )
	{
		// The tolerance below would accept a value just under zero, such as -1e-7; this bound does
		// not.
		EXPECT_GE(uv[corner][0], 0.0F);
		EXPECT_NEAR(uv[corner][0], expected[corner][0], 1e-6F);
		EXPECT_NEAR(uv[corner][1], expected[corner][1], 1e-6F);
	}
}

TEST(ShapeProcessorTest, SecondTriangleStartsANewRowWhenTheFirstFillsIt)
{
	// Two flat boxes of 1 by 1 cover an area of 2, which is where the √2 in the row limit below
	// comes from.
	auto shape = makeSoup({{Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{0, 1, 0}}, {Vector3{5, 0, 0}, Vector3{6, 0, 0}, Vector3{5, 1, 0}}});

	ASSERT_TRUE(Processor(&shape, 0.0001F).generateLightmapUV(0.0F));

	/* Row limit 1.3 × √2 ≈ 1.838 < 2: the second goes to (0, 1); scale 1 / 2. */
	EXPECT_EQ(uvOf(shape, 0), (UV{{{0, 0}, {0.5F, 0}, {0, 0.5F}}}));
	EXPECT_EQ(uvOf(shape, 1), (UV{{{0, 0.5F}, {0.5F, 0.5F}, {0, 1}}}));
}

TEST(ShapeProcessorTest, TallestTriangleComesFirstAndPaddingSeparates)
{
	auto shape = makeSoup({{Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{0, 0.5F, 0}}, {Vector3{0, 0, 1}, Vector3{1, 0, 1}, Vector3{0, 2, 1}}});

	ASSERT_TRUE(Processor(&shape, 0.0001F).generateLightmapUV(0.1F));

	/* The tall one sits at the origin; the short one follows on the same row after the padding. */
	const auto tall = uvOf(shape, 1);
	const auto small = uvOf(shape, 0);

	EXPECT_EQ(tall[0], (std::array< float, 2 >{0, 0}));
	// The tall triangle is 1 wide before scaling, so tall[1][0] is the scale itself. The short one
	// starts at 1 + 0.1 flat units, which is tall[1][0] + 0.1 × tall[1][0] in texture space.
	EXPECT_NEAR(small[0][0], tall[1][0] + 0.1F * tall[1][0], 1e-6F);
	EXPECT_EQ(small[0][1], 0.0F);
}

TEST(ShapeProcessorTest, DegenerateTrianglesLeaveTheShapeUnchanged)
{
	// The first triangle has two corners in one place, the second has three corners on a line;
	// neither has an area to lay out.
	auto shape = makeSoup({{Vector3{0, 0, 0}, Vector3{0, 0, 0}, Vector3{0, 1, 0}}, {Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{2, 0, 0}}});
	const auto before = shape;

	EXPECT_FALSE(Processor(&shape, 0.0001F).generateLightmapUV(0.002F));
	// Has to hold before the memory comparison, which reads as many bytes from both lists.
	// Comparing bytes also notices changes that == would miss, such as 0 turning into -0.
	ASSERT_EQ(shape.vertices().size(), before.vertices().size());
	EXPECT_EQ(std::memcmp(shape.vertices().data(), before.vertices().data(), sizeof(Vertex) * before.vertices().size()), 0);
	EXPECT_EQ(shape.triangles()[0].vertexIndices, before.triangles()[0].vertexIndices);

	TestShape empty;
	EXPECT_FALSE(Processor(&empty, 0.0001F).generateLightmapUV(0.002F));
}

TEST(ShapeProcessorTest, LightmapVerticesKeepSkinningAndSmoothSharedPlaces)
{
	/* Two triangles of a folded quad share an edge through distinct vertices: after the layout their copies are smoothed together. */
	auto shape = makeSoup({{Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{0, 1, 0}}, {Vector3{1, 0, 0}, Vector3{0, 0, 1}, Vector3{0, 1, 0}}});

	// All vertices get the same influences and weights, so a copy can be checked without knowing
	// which vertex it came from.
	for ( auto & vertex : shape.vertices() )
	{
		vertex.influences = {2, 4, -1, -1};
		vertex.weights = {0.5F, 0.5F, 0, 0};
	}

	// The lists were filled directly, so the flag is still unset, and the tangent computation
	// refuses a shape without it. Triangles come before vertices because the vertex step sums up
	// what the triangles hold.
	shape.setHasTextureCoordinates(true);
	shape.computeTriangleTBNSpace();
	shape.computeVertexTBNSpace();

	ASSERT_TRUE(Processor(&shape, 0.0001F).generateLightmapUV(0.002F));

	const auto & vertices = shape.vertices();

	// Vertices 0 to 5 are the ones from makeSoup(); the layout's copies follow them.
	for ( size_t index = 6; index < vertices.size(); ++index )
	{
		EXPECT_EQ(vertices[index].influences, (std::array< int32_t, 4 >{2, 4, -1, -1}));
		EXPECT_EQ(vertices[index].weights[0], 0.5F);
	}

	/* Every vertex at (1, 0, 0) carries the same normal afterwards. */
	const Vector3 * shared = nullptr;

	for ( const auto & vertex : vertices )
	{
		if ( vertex.position == Vector3{1, 0, 0} )
		{
			if ( shared == nullptr )
			{
				shared = &vertex.normal;
			}

			// Exact equality is intended: vertices that share a place receive one common average,
			// not averages computed one by one.
			EXPECT_EQ(vertex.normal, *shared);
		}
	}
}

TEST(ShapeProcessorTest, SmoothingAveragesNormalsAndTangentsByPlace)
{
	struct Case
	{
		const char * name;
		Vector3 firstNormal;
		Vector3 secondNormal;
		Vector3 expected;
	};

	// Normals are summed, then normalized: (1, 1, 0) gives 0.7071 twice. Opposite normals cancel
	// to a zero sum, which stays zero, and a sum that is not finite also ends as zero.
	const std::vector< Case > cases{
		{"perpendicular normals", {1, 0, 0}, {0, 1, 0}, {0.70710677F, 0.70710677F, 0}},
		{"opposite normals", {1, 0, 0}, {-1, 0, 0}, {0, 0, 0}},
		{"not finite", {INFINITY, 0, 0}, {0, 1, 0}, {0, 0, 0}},
	};

	for ( const auto & [name, firstNormal, secondNormal, expected] : cases )
	{
		// With a step of 0.0001 the x values are 3000, 3000.4 and 3000.6 steps, rounding to 3000,
		// 3000 and 3001, so the third vertex must keep its own normal.
		TestShape shape;
		/* The first two lie within half a step of each other; the third stands apart. */
		shape.vertices() = {Vertex{Vector3{0.3F, 0, 0}, firstNormal, Vector3{0.1F, 0.2F, 0}}, Vertex{Vector3{0.30004F, 0, 0}, secondNormal, Vector3{0.7F, 0.8F, 0}}, Vertex{Vector3{0.30006F, 0, 0}, Vector3{0, 0, 1}, Vector3{0, 0, 0}}};

		Processor(&shape, 0.0001F).smoothVertexAttributesByPosition();

		for ( size_t index = 0; index < 2; ++index )
		{
			EXPECT_NEAR(shape.vertices()[index].normal[0], expected[0], 1e-6F) << name;
			EXPECT_NEAR(shape.vertices()[index].normal[1], expected[1], 1e-6F) << name;
			EXPECT_NEAR(shape.vertices()[index].normal[2], expected[2], 1e-6F) << name;
		}

		/* Tangents (1, 0, 0) twice stay (1, 0, 0); positions and texture coordinates stay. */
		EXPECT_EQ(shape.vertices()[0].tangent, (Vector3{1, 0, 0})) << name;
		EXPECT_EQ(shape.vertices()[1].position, (Vector3{0.30004F, 0, 0})) << name;
		EXPECT_EQ(shape.vertices()[1].textureCoordinates, (Vector3{0.7F, 0.8F, 0})) << name;
		EXPECT_EQ(shape.vertices()[2].normal, (Vector3{0, 0, 1})) << name;
	}
}

TEST(ShapeProcessorTest, AtlasPlacesDoNotOverlapAndFitTheUnitSquare)
{
	auto shape = Ovl::Tests::makeRollingPatch({6, 0, 0, false});
	const auto triangleCount = shape.triangles().size();

	ASSERT_TRUE(Processor(&shape, 0.0001F).generateLightmapUV(0.01F));

	/* Texture-space bounding boxes of the laid-out triangles, shrunk a little against rounding at shared padding lines. */
	std::vector< std::array< float, 4 > > boxes;

	for ( size_t triangle = 0; triangle < triangleCount; ++triangle )
	{
		const auto uv = uvOf(shape, triangle);
		// Starts inverted, minimum at 1 and maximum at 0, so the first corner replaces both; this
		// works because the coordinates stay within 0 to 1.
		std::array< float, 4 > box{1, 1, 0, 0};

		for ( const auto & corner : uv )
		{
			EXPECT_GE(corner[0], 0.0F);
			EXPECT_LE(corner[0], 1.0F);
			EXPECT_GE(corner[1], 0.0F);
			EXPECT_LE(corner[1], 1.0F);
			box = {std::min(box[0], corner[0]), std::min(box[1], corner[1]), std::max(box[2], corner[0]), std::max(box[3], corner[1])};
		}

		// Two boxes that touch on a line end up 2e-5 apart and do not count as overlapping.
		boxes.push_back({box[0] + 1e-5F, box[1] + 1e-5F, box[2] - 1e-5F, box[3] - 1e-5F});
	}

	for ( size_t first = 0; first < boxes.size(); ++first )
	{
		for ( size_t second = first + 1; second < boxes.size(); ++second )
		{
			const auto & a = boxes[first];
			const auto & b = boxes[second];
			// Boxes overlap only if their ranges meet on both axes; being apart on one of them is
			// enough to make this false.
			const auto overlap = a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];

			ASSERT_FALSE(overlap) << "triangles " << first << " and " << second;
		}
	}
}
