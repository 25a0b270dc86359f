/*
 * Checks the flat, closed and hollow primitives by comparing exact corners, colours and texture
 * coordinates, and by testing the mesh as a surface. Most tests build a shape with the options
 * from declaredAttributes, then read it through corner and cornerColor or pass it to
 * analyzeTopology. Tables of cases hold the generators as callables, so each shape is built inside
 * the loop that checks it. The later tests cover what happens with unusual input: zero or negative
 * sizes, swapped radii, zero segment counts and options applied to the result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/ShapeTopology.hpp"

using Ovl::Base::Severity;
using Ovl::Tests::expectNear;
using Ovl::Base::Math::Vector;
using namespace Ovl::Base::VertexFactory;
using namespace Ovl::Base::VertexFactory::ShapeGenerator;

namespace
{
	using ShapeF = Shape< float, uint32_t >;
	using Options = ShapeBuilderOptions< float >;
	using Vector2 = Vector< 2, float >;
	using Vector3 = Vector< 3, float >;
	using Vector4 = Vector< 4, float >;

	// Resolves the triangle's index into the vertex list and returns a reference into the shape,
	// which must stay alive while it is used.
	const Vector3 &
	corner (const ShapeF & shape, size_t triangle, size_t index)
	{
		return shape.vertices()[shape.triangles()[triangle].vertexIndices[index]].position;
	}

	// Colours have their own index list, separate from the vertex indices, so a corner's colour
	// cannot be looked up by its vertex index.
	const Vector4 &
	cornerColor (const ShapeF & shape, size_t triangle, size_t index)
	{
		return shape.vertexColors()[shape.triangles()[triangle].vertexColorIndices[index]];
	}

	/** @brief Options that keep every declared attribute: colours on, texture coordinates required. */
	Options
	declaredAttributes ()
	{
		Options options;
		options.enableVertexColor = true;
		options.enableTextureCoordinates = true;

		return options;
	}
}

/* Flat shapes. */

TEST(ShapeGeneratorTest, TriangleIsEquilateralFacingZ)
{
	const auto shape = generateTriangle(2.0F, declaredAttributes());

	ASSERT_EQ(shape.triangles().size(), 1U);
	// With side 2 the height is √3, and half of it, 0.8660254, lies on each side of y = 0. The
	// origin is therefore the middle of the height, not the centroid.
	EXPECT_EQ(corner(shape, 0, 0), (Vector3{0, 0.8660254F, 0}));
	EXPECT_EQ(corner(shape, 0, 1), (Vector3{-1, -0.8660254F, 0}));
	EXPECT_EQ(corner(shape, 0, 2), (Vector3{1, -0.8660254F, 0}));
	EXPECT_EQ(cornerColor(shape, 0, 0), (Vector4{1, 0, 0, 1}));
	EXPECT_EQ(cornerColor(shape, 0, 1), (Vector4{0, 1, 0, 1}));
	EXPECT_EQ(cornerColor(shape, 0, 2), (Vector4{0, 0, 1, 1}));
	EXPECT_EQ(shape.vertices()[0].normal, (Vector3{0, 0, 1}));
	// The stored normal says nothing about corner order, so the winding is checked separately by
	// recomputing the normal from the positions.
	expectNear(Vector3::normal(corner(shape, 0, 0), corner(shape, 0, 1), corner(shape, 0, 2)), {0, 0, 1});
}

TEST(ShapeGeneratorTest, QuadOfZeroHeightIsASquareStrip)
{
	// A height of 0 takes the width instead, which is why y runs from −1 to 1 below.
	const auto shape = generateQuad(2.0F, 0.0F, declaredAttributes());

	ASSERT_EQ(shape.triangles().size(), 2U);
	/* (A, B, C) then (C, B, D). */
	EXPECT_EQ(corner(shape, 0, 0), (Vector3{-1, -1, 0}));
	EXPECT_EQ(corner(shape, 0, 1), (Vector3{1, -1, 0}));
	EXPECT_EQ(corner(shape, 0, 2), (Vector3{-1, 1, 0}));
	EXPECT_EQ(corner(shape, 1, 0), (Vector3{-1, 1, 0}));
	EXPECT_EQ(corner(shape, 1, 1), (Vector3{1, -1, 0}));
	EXPECT_EQ(corner(shape, 1, 2), (Vector3{1, 1, 0}));
	EXPECT_EQ(cornerColor(shape, 1, 2), (Vector4{1, 1, 0, 1}));

	for ( size_t triangle = 0; triangle < 2; ++triangle )
	{
		expectNear(Vector3::normal(corner(shape, triangle, 0), corner(shape, triangle, 1), corner(shape, triangle, 2)), {0, 0, 1});
	}
}

TEST(ShapeGeneratorTest, PlaneCellsCoverTheRectangleFacingUp)
{
	const auto shape = generatePlane(4.0F, 2.0F, 4, 2, declaredAttributes());

	// 4 × 2 cells of two triangles each.
	ASSERT_EQ(shape.triangles().size(), 16U);
	/* Shared corners: (4 + 1) × (2 + 1) points. */
	EXPECT_EQ(shape.vertices().size(), 15U);
	EXPECT_EQ(shape.boundingBox().minimum, (Vector3{-2, 0, -1}));
	EXPECT_EQ(shape.boundingBox().maximum, (Vector3{2, 0, 1}));

	for ( const auto & vertex : shape.vertices() )
	{
		EXPECT_EQ(vertex.normal, (Vector3{0, 1, 0}));
		// u and v run from 0 to 1 along x and z. With a width of 4, a point at x = −1 gets (−1 +
		// 2) / 4 = 0.25.
		EXPECT_FLOAT_EQ(vertex.textureCoordinates[0], (vertex.position[0] + 2.0F) / 4.0F);
		EXPECT_FLOAT_EQ(vertex.textureCoordinates[1], (vertex.position[2] + 1.0F) / 2.0F);
	}

	for ( size_t triangle = 0; triangle < shape.triangles().size(); ++triangle )
	{
		expectNear(Vector3::normal(corner(shape, triangle, 0), corner(shape, triangle, 1), corner(shape, triangle, 2)), {0, 1, 0});
	}

	const auto topology = Ovl::Tests::analyzeTopology(shape);
	// The open rim has one edge per cell side: 2 × (4 + 2) = 12.
	EXPECT_EQ(topology.boundaryEdges, 12U);
	EXPECT_EQ(topology.badEdges, 0U);
}

TEST(ShapeGeneratorTest, DiskRadiiInEitherOrderGiveTheSameAnnulus)
{
	for ( const auto mapping : {CapUVMapping::None, CapUVMapping::Planar, CapUVMapping::PerSegment} )
	{
		const auto forward = generateDisk(1.0F, 0.5F, 6, 2, mapping, declaredAttributes());
		// Same arguments with the two radii swapped. The result must match vertex by vertex, not
		// merely cover the same area.
		const auto backward = generateDisk(0.5F, 1.0F, 6, 2, mapping, declaredAttributes());

		ASSERT_EQ(forward.triangles().size(), 24U);
		// Equal sizes are required before the loop below uses one index for both lists.
		ASSERT_EQ(forward.vertices().size(), backward.vertices().size());

		for ( size_t index = 0; index < forward.vertices().size(); ++index )
		{
			EXPECT_EQ(forward.vertices()[index].position, backward.vertices()[index].position);
			EXPECT_EQ(forward.vertices()[index].textureCoordinates, backward.vertices()[index].textureCoordinates);
		}

		for ( size_t triangle = 0; triangle < forward.triangles().size(); ++triangle )
		{
			// If swapped radii were not put in order, the rings would run the other way and the
			// triangles would face down.
			expectNear(Vector3::normal(corner(forward, triangle, 0), corner(forward, triangle, 1), corner(forward, triangle, 2)), {0, 1, 0});
		}
	}

	/* Per segment, every quad spans the whole texture. */
	const auto segments = generateDisk(0.5F, 1.0F, 6, 2, CapUVMapping::PerSegment, declaredAttributes());

	// 6 segments × 2 rings make 12 quads, and quad n owns triangles 2n and 2n + 1.
	for ( size_t quad = 0; quad < 12; ++quad )
	{
		const auto uv = [&] (size_t triangle, size_t index) {
			return segments.vertices()[segments.triangles()[triangle].vertexIndices[index]].textureCoordinates;
		};

		EXPECT_EQ(uv(2 * quad, 0), (Vector3{0, 0, 0}));
		EXPECT_EQ(uv(2 * quad, 1), (Vector3{1, 0, 0}));
		EXPECT_EQ(uv(2 * quad, 2), (Vector3{0, 1, 0}));
		// The second triangle's last corner is the only one that the first triangle lacks, and it
		// completes the unit square.
		EXPECT_EQ(uv(2 * quad + 1, 2), (Vector3{1, 1, 0}));
	}

	/* An inner radius of 0 is a full disk: its centre quads keep one degenerate triangle each. */
	const auto full = Ovl::Tests::analyzeTopology(generateDisk(0.0F, 1.0F, 8, 3, CapUVMapping::Planar, {}));
	// In each of the 8 innermost quads two corners fall on the centre, which flattens one triangle
	// to a line.
	EXPECT_EQ(full.degenerateFaces, 8U);
	// Only the outer rim is open, so the centre leaves no hole.
	EXPECT_EQ(full.boundaryEdges, 8U);
	// One centre point and 3 rings of 8 give 25 points. With 64 edges and 40 faces of non-zero
	// area, 25 − 64 + 40 = 1, the value for a disk.
	EXPECT_EQ(full.eulerCharacteristic(), 1);
}

TEST(ShapeGeneratorTest, ScreenQuadCoversClipSpace)
{
	const auto shape = generateScreenQuad();

	ASSERT_EQ(shape.triangles().size(), 2U);
	// The two triangles share the corners on their diagonal, so four vertices serve six corners.
	EXPECT_EQ(shape.vertices().size(), 4U);
	EXPECT_EQ(corner(shape, 0, 0), (Vector3{-1, -1, 0}));
	EXPECT_EQ(corner(shape, 1, 2), (Vector3{1, 1, 0}));
	EXPECT_EQ(shape.vertices()[shape.triangles()[1].vertexIndices[2]].textureCoordinates, (Vector3{1, 1, 0}));

	for ( const auto & vertex : shape.vertices() )
	{
		EXPECT_EQ(vertex.normal, (Vector3{0, 0, 1}));
	}
}

/* Closed shapes: watertight, consistently wound outward. */

TEST(ShapeGeneratorTest, ClosedPrimitivesAreWatertightAndWoundOutward)
{
	struct Case
	{
		const char * name;
		// Builds the shape when called. The lambdas below capture the options by reference, so the
		// options must outlive the table.
		std::function< ShapeF () > make;
		// 2 for a surface without a hole through it, 0 for one with a single hole, such as the
		// tube and the torus.
		long long euler;
		double volume;
		// Flat facets only approximate a curved solid, so round shapes need a wider margin than
		// boxes.
		double volumeTolerance;
	};

	const double pi = 3.14159265358979;
	const Options options = declaredAttributes();

	// Volumes are those of the ideal solids, except for the coarse sphere: 4 slices and 2 stacks
	// make an octahedron, whose volume 4/3 × 2³ equals 64 / 6. The cylinder with radii 1 and 0.5
	// uses the frustum formula πh/3 × (R² + Rr + r²), and the cone is its case r = 0. The torus
	// uses 2π²Rr².
	const Case cases[] = {
		{"cube", [&] { return generateCuboid(2.0F, 0.0F, -1.0F, options); }, 2, 8.0, 1e-4},
		{"box from corners", [&] { return generateCuboid(Vector3{1, 2, 3}, Vector3{-1, 0, 1}, options); }, 2, 8.0, 1e-4},
		{"sphere", [&] { return generateSphere(2.0F, 24, 12, options); }, 2, 4.0 / 3.0 * pi * 8.0, 1.5},
		{"coarse sphere", [&] { return generateSphere(-2.0F, 4, 2, options); }, 2, 8.0 * 8.0 / 6.0, 1e-3},
		{"hemisphere", [&] { return generateHemisphere(1.0F, 16, 6, options); }, 2, 2.0 / 3.0 * pi, 0.1},
		{"capsule", [&] { return generateCapsule(0.5F, 2.0F, 16, 4, options); }, 2, pi * 0.25 * 2.0 + 4.0 / 3.0 * pi * 0.125, 0.1},
		{"capsule without band", [&] { return generateCapsule(1.0F, 0.0F, 12, 3, options); }, 2, 4.0 / 3.0 * pi, 0.6},
		{"capped cylinder", [&] { return generateCylinder(1.0F, 0.5F, 2.0F, 16, 3, CapUVMapping::Planar, options); }, 2, pi * 2.0 / 3.0 * (1.0 + 0.5 + 0.25), 0.2},
		{"cone", [&] { return generateCylinder(1.0F, 0.0F, 3.0F, 16, 2, CapUVMapping::PerSegment, options); }, 2, pi / 3.0 * 3.0, 0.2},
		{"capped tube", [&] { return generateTube(1.0F, 0.5F, 2.0F, 24, 2, CapUVMapping::Planar, options); }, 0, pi * (1.0 - 0.25) * 2.0, 0.1},
		{"torus", [&] { return generateTorus(2.0F, 0.5F, 12, 24, options); }, 0, 2.0 * pi * pi * 2.0 * 0.25, 1.0},
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.name);

		const auto topology = Ovl::Tests::analyzeTopology(entry.make());

		EXPECT_TRUE(topology.isClosedAndConsistent()) << topology.boundaryEdges << " boundary, " << topology.badEdges << " bad edges";
		EXPECT_EQ(topology.eulerCharacteristic(), entry.euler);
		// The volume is signed, so this also catches a shape wound inward, which would come out
		// near the negative of the expected value.
		EXPECT_NEAR(topology.signedVolume, entry.volume, entry.volumeTolerance);
	}
}

TEST(ShapeGeneratorTest, CuboidDefaultsAndFaceOrder)
{
	const auto shape = generateCuboid(2.0F, 0.0F, -1.0F, declaredAttributes());

	ASSERT_EQ(shape.triangles().size(), 12U);
	// A height of 0 and a depth of −1 both fall back to the width of 2, giving a cube from −1 to
	// 1.
	EXPECT_EQ(shape.boundingBox().minimum, (Vector3{-1, -1, -1}));
	EXPECT_EQ(shape.boundingBox().maximum, (Vector3{1, 1, 1}));
	EXPECT_EQ(corner(shape, 0, 0), (Vector3{1, -1, -1}));
	EXPECT_EQ(corner(shape, 0, 1), (Vector3{1, 1, -1}));
	EXPECT_EQ(corner(shape, 0, 2), (Vector3{1, -1, 1}));
	EXPECT_EQ(shape.vertices()[shape.triangles()[0].vertexIndices[0]].normal, (Vector3{1, 0, 0}));

	/* Face normals in order +X, −X, +Y, −Y, +Z, −Z; texture coordinates per face; colours by octant. */
	const Vector3 normals[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

	for ( size_t face = 0; face < 6; ++face )
	{
		// Each face owns two consecutive triangles, so face 5 covers triangles 10 and 11.
		for ( size_t triangle = 2 * face; triangle < 2 * face + 2; ++triangle )
		{
			for ( size_t index = 0; index < 3; ++index )
			{
				const auto & vertex = shape.vertices()[shape.triangles()[triangle].vertexIndices[index]];
				const auto & p = vertex.position;

				EXPECT_EQ(vertex.normal, normals[face]);
				// Each channel is 1 on the positive side of its axis and 0 on the negative side.
				// The corner (1, −1, −1) is pure red.
				EXPECT_EQ(cornerColor(shape, triangle, index), (Vector4{p[0] > 0 ? 1.0F : 0.0F, p[1] > 0 ? 1.0F : 0.0F, p[2] > 0 ? 1.0F : 0.0F, 1}));
			}
		}
	}

	/* +X: u 1 at z = −1, v 0 at y = 1. */
	EXPECT_EQ(shape.vertices()[shape.triangles()[0].vertexIndices[0]].textureCoordinates, (Vector3{1, 1, 0}));
	// Corner 1 sits at y = 1, so v is 0 at the top of the face.
	EXPECT_EQ(shape.vertices()[shape.triangles()[0].vertexIndices[1]].textureCoordinates, (Vector3{1, 0, 0}));
	/* −Z: u 0 at x = 1. */
	EXPECT_EQ(shape.vertices()[shape.triangles()[10].vertexIndices[0]].textureCoordinates, (Vector3{0, 1, 0}));
}

TEST(ShapeGeneratorTest, SphereRadiusFallbacksAndSeam)
{
	struct Case
	{
		float radius;
		float expected;
	};

	// A negative radius counts by its magnitude, and a radius of 0 becomes 1.
	for ( const auto & entry : {Case{-2.0F, 2.0F}, Case{0.0F, 1.0F}} )
	{
		const auto shape = generateSphere(entry.radius, 4, 2, declaredAttributes());

		// 4 slices × 2 stacks × 2 triangles, with the flat ones at the poles included.
		ASSERT_EQ(shape.triangles().size(), 16U);

		for ( const auto & vertex : shape.vertices() )
		{
			EXPECT_NEAR(std::sqrt(vertex.position.squaredLength()), entry.expected, 1e-5F);
		}

		const auto topology = Ovl::Tests::analyzeTopology(shape);
		// Every quad here touches a pole, and each of the 8 has one triangle with two corners on
		// that pole.
		EXPECT_EQ(topology.degenerateFaces, 8U);

		/* The top pole quads keep a triangle with two pole corners of different u. */
		EXPECT_EQ(corner(shape, 0, 0), corner(shape, 0, 1));
		// The two corners share a position but not a u, so they must stay separate vertices.
		EXPECT_NE(shape.vertices()[shape.triangles()[0].vertexIndices[0]].textureCoordinates[0], shape.vertices()[shape.triangles()[0].vertexIndices[1]].textureCoordinates[0]);
	}

	/* The seam at φ = 0 (towards +Z) carries u = 1 on one side and about 0 on the other. */
	const auto shape = generateSphere(1.0F, 4, 2, declaredAttributes());
	// A list rather than a set, so that the number of stored vertices on the seam is checked as
	// well as their values.
	std::vector< float > seamU;

	for ( const auto & vertex : shape.vertices() )
	{
		// With 2 stacks the only ring between the poles is the equator, so this selects the copies
		// of the point (0, 0, 1).
		if ( std::abs(vertex.position[0]) < 1e-6F && vertex.position[2] > 0.5F )
		{
			seamU.push_back(vertex.textureCoordinates[0]);
		}
	}

	// Both elements are read next, so the size has to be confirmed first.
	ASSERT_EQ(seamU.size(), 2U);
	EXPECT_FLOAT_EQ(std::max(seamU[0], seamU[1]), 1.0F);
	EXPECT_NEAR(std::min(seamU[0], seamU[1]), 0.0F, 1e-6F);
}

TEST(ShapeGeneratorTest, CylinderCapsFollowTheMapping)
{
	struct Case
	{
		float topRadius;
		CapUVMapping mapping;
		size_t triangles;
	};

	// The side has 4 × 2 × 2 = 16 triangles and each cap adds 4. A top radius of 0 leaves nothing
	// to cap there, hence 16 + 4 = 20.
	const Case cases[] = {
		{0.5F, CapUVMapping::None, 16},
		{0.5F, CapUVMapping::Planar, 24},
		{0.5F, CapUVMapping::PerSegment, 24},
		{0.0F, CapUVMapping::Planar, 20},
	};

	for ( const auto & entry : cases )
	{
		const auto shape = generateCylinder(1.0F, entry.topRadius, 2.0F, 4, 2, entry.mapping, declaredAttributes());

		EXPECT_EQ(shape.triangles().size(), entry.triangles) << to_cstring(entry.mapping);
	}

	/* The side has no cap: two open rims. */
	const auto open = Ovl::Tests::analyzeTopology(generateCylinder(1.0F, 0.5F, 2.0F, 4, 2, CapUVMapping::None, {}));
	// Each rim has 4 edges, one per slice.
	EXPECT_EQ(open.boundaryEdges, 8U);

	/* Top cap colours are (position + 1) / 2, not normalised: green 1.5 at y = 2. */
	const auto capped = generateCylinder(1.0F, 0.5F, 2.0F, 4, 2, CapUVMapping::Planar, declaredAttributes());
	// The 16 side triangles come first, so this index is the first cap triangle. Its corner 2 is
	// the cap centre.
	const size_t firstTopCap = 16;

	EXPECT_EQ(corner(capped, firstTopCap, 2), (Vector3{0, 2, 0}));
	// Here (2 + 1) / 2 = 1.5. Colours are not clamped to 1.
	EXPECT_FLOAT_EQ(cornerColor(capped, firstTopCap, 2)[1], 1.5F);
	// Planar mapping puts the cap centre in the middle of the texture.
	EXPECT_EQ(capped.vertices()[capped.triangles()[firstTopCap].vertexIndices[2]].textureCoordinates, (Vector3{0.5F, 0.5F, 0}));
}

TEST(ShapeGeneratorTest, RoundShapesHaveTangentsAroundTheAxis)
{
	const auto cylinder = generateCylinder(1.0F, 1.0F, 2.0F, 8, 1, CapUVMapping::Planar, declaredAttributes());

	for ( const auto & vertex : cylinder.vertices() )
	{
		const auto & p = vertex.position;

		// With equal radii the side normals are horizontal, so a vertical normal singles out the
		// caps. Handling them first also keeps their centres, at distance 0 from the axis, away
		// from the division below.
		if ( vertex.normal[1] > 0.999999F )
		{
			EXPECT_EQ(vertex.tangent, (Vector3{1, 0, 0}));
		}
		else if ( vertex.normal[1] < -0.999999F )
		{
			EXPECT_EQ(vertex.tangent, (Vector3{-1, 0, 0}));
		}
		else
		{
			const float ground = std::sqrt(p[0] * p[0] + p[2] * p[2]);

			// The tangent is the direction of travel around Y. At (1, y, 0) it is (0, 0, 1).
			expectNear(vertex.tangent, {-p[2] / ground, 0, p[0] / ground});
			EXPECT_NEAR(Vector3::dotProduct(vertex.tangent, vertex.normal), 0.0F, 1e-5F);
		}
	}

	/* The capsule's poles keep the builder's tangent; every other vertex turns around Y. */
	const auto capsule = generateCapsule(1.0F, 1.0F, 8, 3, declaredAttributes());

	for ( const auto & vertex : capsule.vertices() )
	{
		const auto & p = vertex.position;
		const float ground = std::sqrt(p[0] * p[0] + p[2] * p[2]);

		// On the axis the direction around Y is undefined and the division would be by about 0, so
		// the poles are left out.
		if ( ground > 1e-6F )
		{
			expectNear(vertex.tangent, {-p[2] / ground, 0, p[0] / ground});
		}
	}
}

TEST(ShapeGeneratorTest, CapsTakeTheSecondaryMultiplierAndRestoreThePrimary)
{
	Options options = declaredAttributes();
	// The negative factor is kept as it stands for the side, where a u of 1 becomes −3.
	options.textureCoordinatesMultiplier = {-3, 3, 1};
	// Applies to the caps and is cleaned up first: the 0 for v takes the value 2, so 0.5 becomes 1
	// in both directions.
	options.secondaryTextureCoordinatesMultiplier = {2, 0, -4};

	// The side uses 4 × 1 × 2 = 8 triangles, so triangle 8 is the first of the caps.
	const auto shape = generateCylinder(1.0F, 1.0F, 1.0F, 4, 1, CapUVMapping::Planar, options);

	/* The top cap centre: (0.5, 0.5) × (2, 2, 4). */
	EXPECT_EQ(shape.vertices()[shape.triangles()[8].vertexIndices[2]].textureCoordinates, (Vector3{1, 1, 0}));
	/* A side vertex: u = 1 − j/4 (j = 0 → 1), v = 1 at the bottom ring, times (−3, 3, 1). */
	EXPECT_EQ(shape.vertices()[shape.triangles()[0].vertexIndices[0]].textureCoordinates, (Vector3{-3, 3, 0}));
}

TEST(ShapeGeneratorTest, TubeCountsAndOpenWalls)
{
	// Two walls of 6 × 3 quads make 36 quads, or 72 triangles.
	EXPECT_EQ(generateTube(1.0F, 0.5F, 2.0F, 6, 3, CapUVMapping::None, {}).triangles().size(), 72U);
	// The two ring-shaped caps add 6 quads each, 24 triangles in all. The radii are given in the
	// other order here and must not change the count.
	EXPECT_EQ(generateTube(0.5F, 1.0F, 2.0F, 6, 3, CapUVMapping::PerSegment, {}).triangles().size(), 96U);

	/* Without caps the walls leave four open rims; the inner wall faces the axis. */
	const auto open = Ovl::Tests::analyzeTopology(generateTube(1.0F, 0.5F, 2.0F, 6, 3, CapUVMapping::None, {}));
	// Four rims, two per wall, with 6 edges each.
	EXPECT_EQ(open.boundaryEdges, 24U);
	EXPECT_EQ(open.badEdges, 0U);

	const auto tube = generateTube(1.0F, 0.5F, 2.0F, 6, 1, CapUVMapping::None, declaredAttributes());

	for ( const auto & vertex : tube.vertices() )
	{
		const float ground = std::sqrt(vertex.position[0] * vertex.position[0] + vertex.position[2] * vertex.position[2]);
		// Cosine between the normal and the direction away from the axis: 1 points outward, −1
		// points to the axis.
		const float outward = (vertex.normal[0] * vertex.position[0] + vertex.normal[2] * vertex.position[2]) / ground;

		// 0.75 lies halfway between the radii 0.5 and 1, so it tells the two walls apart.
		EXPECT_NEAR(outward, ground > 0.75F ? 1.0F : -1.0F, 1e-5F);
	}
}

TEST(ShapeGeneratorTest, HollowedCubeIsAWhiteWatertightFrame)
{
	Options options = declaredAttributes();
	// Different factors for u and v, so that the limits checked below, 2 and 3, would reveal
	// swapped axes.
	options.textureCoordinatesMultiplier = {2, 3, 1};

	const auto planar = generateHollowedCube(2.0F, 0.5F, CapUVMapping::Planar, options);

	ASSERT_EQ(planar.triangles().size(), 96U);

	for ( const auto & color : planar.vertexColors() )
	{
		EXPECT_EQ(color, (Vector4{1, 1, 1, 1}));
	}

	for ( const auto & vertex : planar.vertices() )
	{
		// The planar projection must stay within one texture span per face, that is 0 to 1 before
		// the multiplier.
		EXPECT_GE(vertex.textureCoordinates[0], 0.0F);
		EXPECT_LE(vertex.textureCoordinates[0], 2.0F);
		EXPECT_GE(vertex.textureCoordinates[1], 0.0F);
		EXPECT_LE(vertex.textureCoordinates[1], 3.0F);
	}

	/* A frame of twelve bars: a closed surface of genus 5. */
	const auto topology = Ovl::Tests::analyzeTopology(planar);
	EXPECT_TRUE(topology.isClosedAndConsistent()) << topology.boundaryEdges << " boundary, " << topology.badEdges << " bad edges";
	// The Euler characteristic is 2 − 2 × genus. A cube's frame has 12 − 8 + 1 = 5 independent
	// loops, so 2 − 10 = −8.
	EXPECT_EQ(topology.eulerCharacteristic(), -8);
	/* Eight corner cubes of 0.125 and twelve bars of 1 × 0.5 × 0.5. */
	EXPECT_NEAR(topology.signedVolume, 4.0, 1e-4);

	/* Without the projection the outer trapezoids keep the piece's coordinates: v runs up to size / thickness. */
	for ( const auto mapping : {CapUVMapping::None, CapUVMapping::PerSegment} )
	{
		// Uses fresh options without the (2, 3, 1) multiplier, so the highest v is the plain ratio
		// 2 / 0.5 = 4.
		const auto piecewise = generateHollowedCube(2.0F, 0.5F, mapping, declaredAttributes());
		float highestV = 0.0F;

		for ( const auto & vertex : piecewise.vertices() )
		{
			highestV = std::max(highestV, vertex.textureCoordinates[1]);
		}

		EXPECT_FLOAT_EQ(highestV, 4.0F);
	}
}

TEST(ShapeGeneratorTest, OptionsActOnTheFinishedShape)
{
	Options flipped;
	flipped.flipGeometry = true;

	const auto inside = Ovl::Tests::analyzeTopology(generateSphere(1.0F, 8, 4, flipped));
	EXPECT_TRUE(inside.isClosedAndConsistent());
	// Flipping keeps the surface closed and turns the winding inward, which makes the volume
	// negative.
	EXPECT_LT(inside.signedVolume, 0.0);

	Options bottom;
	bottom.centerAtBottom = true;

	const auto raised = generateSphere(1.0F, 8, 4, bottom);
	// The sphere of radius 1 moves up by 1, so it rests on y = 0 and reaches y = 2.
	EXPECT_NEAR(raised.boundingBox().minimum[1], 0.0F, 1e-6F);
	EXPECT_NEAR(raised.boundingBox().maximum[1], 2.0F, 1e-6F);

	/* A global colour replaces the declared ones. */
	Options global;
	global.enableVertexColor = true;
	global.useGlobalVertexColor = true;
	global.globalVertexColor = {0.25F, 0.5F, 0.75F, 1};

	const auto tinted = generateTorus(1.0F, 0.25F, 6, 6, global);
	// One shared colour is stored instead of one per vertex, and the list must hold it before it
	// is read.
	ASSERT_EQ(tinted.vertexColors().size(), 1U);
	EXPECT_EQ(tinted.vertexColors()[0], global.globalVertexColor);
}

TEST(ShapeGeneratorTest, ZeroCountsGiveEmptyShapesOrTheRemainingParts)
{
	struct Case
	{
		const char * name;
		std::function< ShapeF () > make;
		size_t triangles;
		// True for the cases that end with no triangles at all. A part that survives makes the
		// reserved count non-zero and keeps the log quiet.
		bool reserveMessage;
	};

	// Surviving parts for 6 segments: the hemisphere's cap has 6 triangles, the capsule's band 6 ×
	// 2 = 12, the cylinder's two caps 2 × 6 = 12 and the tube's two ring caps 2 × 6 × 2 = 24.
	const Case cases[] = {
		{"plane without x cells", [] { return generatePlane(1.0F, 1.0F, 0, 4, {}); }, 0, true},
		{"plane without z cells", [] { return generatePlane(1.0F, 1.0F, 4, 0, {}); }, 0, true},
		{"disk without rings", [] { return generateDisk(1.0F, 0.5F, 8, 0, CapUVMapping::Planar, {}); }, 0, true},
		{"torus without tube segments", [] { return generateTorus(1.0F, 0.5F, 0, 8, {}); }, 0, true},
		{"sphere without slices", [] { return generateSphere(1.0F, 0, 4, {}); }, 0, true},
		{"sphere without stacks", [] { return generateSphere(1.0F, 4, 0, {}); }, 0, true},
		{"hemisphere without stacks keeps its cap", [] { return generateHemisphere(1.0F, 6, 0, {}); }, 6, false},
		{"capsule without stacks keeps its band", [] { return generateCapsule(1.0F, 2.0F, 6, 0, {}); }, 12, false},
		{"capsule without stacks nor height", [] { return generateCapsule(1.0F, 0.0F, 6, 0, {}); }, 0, true},
		{"cylinder without stacks keeps its caps", [] { return generateCylinder(1.0F, 1.0F, 1.0F, 6, 0, CapUVMapping::Planar, {}); }, 12, false},
		{"cylinder without stacks nor caps", [] { return generateCylinder(1.0F, 1.0F, 1.0F, 6, 0, CapUVMapping::None, {}); }, 0, true},
		{"tube without stacks keeps its caps", [] { return generateTube(1.0F, 0.5F, 1.0F, 6, 0, CapUVMapping::Planar, {}); }, 24, false},
		{"tube without stacks nor caps", [] { return generateTube(1.0F, 0.5F, 1.0F, 6, 0, CapUVMapping::None, {}); }, 0, true},
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.name);

		// Created before the shape and anew in each pass, so that the count covers the messages of
		// this case alone.
		const Ovl::Tests::CapturedLog log;
		const auto shape = entry.make();

		EXPECT_EQ(shape.triangles().size(), entry.triangles);
		// The message has to appear exactly once for an empty shape, and not at all when a part
		// remains.
		EXPECT_EQ(log.count(Severity::Error, "VertexFactory::Shape", "Shape::reserveData(), reserving data with triangle count equals to zero !"), entry.reserveMessage ? 1U : 0U);
	}
}
