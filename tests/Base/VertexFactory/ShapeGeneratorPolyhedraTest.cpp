/*
 * Checks the regular solids and the geodesic sphere against known geometry: counts, closed
 * surface, outward winding, edge lengths, angles, volumes and texture layout. The tests build a
 * shape, reach its corners through cornerVertex and hand the whole mesh to analyzeTopology for
 * edge and volume figures. Positions are compared on a rounded grid wherever vertices that share a
 * place but differ in normal must count as one point. The tests share no state, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Base/VertexFactory/ShapeGeneratorPolyhedra.hpp"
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
	using Vector3 = Vector< 3, float >;

	// Goes from triangle to vertex index to vertex, because a triangle stores indices only. The
	// result refers into the shape, so the shape must outlive it.
	const ShapeVertex< float > &
	cornerVertex (const ShapeF & shape, size_t triangle, size_t index)
	{
		return shape.vertices()[shape.triangles()[triangle].vertexIndices[index]];
	}

	// Flat shading repeats a point for each face around it, so vertices are snapped to a grid of
	// 1e-4 and collected in a set. A coordinate of 1.5 becomes 15000, and copies with different
	// normals collapse into one entry.
	size_t
	distinctPositions (const ShapeF & shape)
	{
		std::set< std::tuple< long, long, long > > positions;

		for ( const auto & vertex : shape.vertices() )
		{
			positions.emplace(std::lround(vertex.position[0] * 1e4F), std::lround(vertex.position[1] * 1e4F), std::lround(vertex.position[2] * 1e4F));
		}

		return positions.size();
	}
}

TEST(ShapeGeneratorPolyhedraTest, PolyhedraAreClosedFlatAndOnTheirSphere)
{
	struct Case
	{
		const char * name;
		// Takes the radius as an argument so that the sizes in the table hold for whatever radius
		// the loop picks.
		std::function< ShapeF (float) > make;
		size_t triangles;
		size_t points;
	};

	// Triangles, then distinct points. The dodecahedron has 12 pentagons cut into 3 triangles
	// each, hence 36 triangles on 20 points.
	const Case cases[] = {
		{"tetrahedron", [] (float r) { return generateTetrahedron(r, {}); }, 4, 4},
		{"octahedron", [] (float r) { return generateOctahedron(r, {}); }, 8, 6},
		{"dodecahedron", [] (float r) { return generateDodecahedron(r, {}); }, 36, 20},
		{"icosahedron", [] (float r) { return generateIcosahedron(r, {}); }, 20, 12},
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.name);

		const float radius = 1.5F;
		const auto shape = entry.make(radius);

		// A wrong count ends the whole test here, so the remaining solids are not examined.
		ASSERT_EQ(shape.triangles().size(), entry.triangles);
		EXPECT_EQ(distinctPositions(shape), entry.points);

		const auto topology = Ovl::Tests::analyzeTopology(shape);
		EXPECT_TRUE(topology.isClosedAndConsistent()) << topology.boundaryEdges << " boundary, " << topology.badEdges << " bad edges";
		// V − E + F is 2 for a surface shaped like a sphere. The triangulated dodecahedron gives
		// 20 − 54 + 36 = 2.
		EXPECT_EQ(topology.eulerCharacteristic(), 2);
		// The sign depends on the winding: a closed mesh wound inward would give a negative
		// volume.
		EXPECT_GT(topology.signedVolume, 0.0);

		for ( size_t triangle = 0; triangle < shape.triangles().size(); ++triangle )
		{
			const auto & a = cornerVertex(shape, triangle, 0);
			const auto & b = cornerVertex(shape, triangle, 1);
			const auto & c = cornerVertex(shape, triangle, 2);
			const Vector3 faceNormal = Vector3::normal(a.position, b.position, c.position);

			/* Flat shading: the three corners carry the face normal, which the winding agrees with. */
			expectNear(a.normal, faceNormal, 2e-5F);
			// Exact equality holds because the corners must carry one and the same value, while
			// the comparison with the recomputed normal needs a tolerance.
			EXPECT_EQ(a.normal, b.normal);
			EXPECT_EQ(a.normal, c.normal);

			for ( const auto * vertex : {&a, &b, &c} )
			{
				EXPECT_NEAR(std::sqrt(vertex->position.squaredLength()), radius, 2e-5F);
			}
		}
	}
}

/* Checked against the classical measures of the regular solids of circumradius 1: the edges between
 * distinct face planes, their common length, the dihedral angle across them and the enclosed volume. */
TEST(ShapeGeneratorPolyhedraTest, PolyhedraMatchTheClassicalSolids)
{
	const double sqrt5 = std::sqrt(5.0);
	// Edge length for circumradius 1, about 1.05146.
	const double icosahedronEdge = 4.0 / std::sqrt(10.0 + 2.0 * sqrt5);
	// Edge length for circumradius 1, about 0.71364.
	const double dodecahedronEdge = 4.0 / (std::sqrt(3.0) * (1.0 + sqrt5));

	struct Case
	{
		const char * name;
		ShapeF shape;
		size_t edges;
		// Edges of the solid itself, without the diagonals that only split a face into triangles.
		double edgeLength;
		double dihedral;
		double volume;
	};

	// Angles are interior ones: about 70.5° for the tetrahedron, 109.5° for the octahedron, 116.6°
	// for the dodecahedron and 138.2° for the icosahedron.
	const Case cases[] = {
		{"tetrahedron", generateTetrahedron(1.0F, {}), 6, std::sqrt(8.0 / 3.0), std::acos(1.0 / 3.0), 8.0 * std::sqrt(3.0) / 27.0},
		{"octahedron", generateOctahedron(1.0F, {}), 12, std::sqrt(2.0), std::acos(-1.0 / 3.0), 4.0 / 3.0},
		{"dodecahedron", generateDodecahedron(1.0F, {}), 30, dodecahedronEdge, std::acos(-1.0 / sqrt5), (15.0 + 7.0 * sqrt5) / 4.0 * std::pow(dodecahedronEdge, 3)},
		{"icosahedron", generateIcosahedron(1.0F, {}), 30, icosahedronEdge, std::acos(-sqrt5 / 3.0), 5.0 * (3.0 + sqrt5) / 12.0 * std::pow(icosahedronEdge, 3)},
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.name);

		using Key = std::tuple< long, long, long >;
		// Rounding gives an ordered, exact key, so that copies of a point held by neighbouring
		// faces meet in the maps below.
		const auto key = [] (const Vector3 & point) { return Key{std::lround(point[0] * 1e4F), std::lround(point[1] * 1e4F), std::lround(point[2] * 1e4F)}; };

		/* Each undirected edge with the normals of the triangles on it. */
		std::map< std::pair< Key, Key >, std::vector< Vector3 > > edgeNormals;
		std::map< std::pair< Key, Key >, float > edgeLengths;

		for ( size_t triangle = 0; triangle < entry.shape.triangles().size(); ++triangle )
		{
			for ( size_t corner = 0; corner < 3; ++corner )
			{
				const auto & a = cornerVertex(entry.shape, triangle, corner);
				const auto & b = cornerVertex(entry.shape, triangle, (corner + 1) % 3);
				const auto from = key(a.position);
				const auto to = key(b.position);
				// Two neighbouring triangles walk their common edge in opposite directions.
				// Putting the smaller key first makes both land on the same entry.
				const auto edge = from < to ? std::pair{from, to} : std::pair{to, from};

				// One corner's normal is enough, since flat shading gives the three corners the
				// same one.
				edgeNormals[edge].push_back(a.normal);
				edgeLengths[edge] = std::sqrt((b.position - a.position).squaredLength());
			}
		}

		size_t edges = 0;

		for ( const auto & [edge, normals] : edgeNormals )
		{
			// Two triangles per edge means neither a hole nor an extra sheet. It must hold before
			// both normals are read.
			ASSERT_EQ(normals.size(), 2U);

			const double cosine = Vector3::dotProduct(normals[0], normals[1]);

			/* The diagonals of the dodecahedron's pentagons join coplanar triangles. */
			if ( cosine > 1.0 - 1e-5 )
			{
				continue;
			}

			++edges;
			EXPECT_NEAR(edgeLengths[edge], entry.edgeLength, 1e-4);
			// The angle between outward normals is the supplement of the interior angle. For the
			// octahedron the cosine is 1/3, so π − 70.5° gives 109.5°.
			EXPECT_NEAR(std::numbers::pi - std::acos(cosine), entry.dihedral, 1e-4);
		}

		// The dodecahedron has 54 triangle edges, of which 12 × 2 are pentagon diagonals, leaving
		// 30.
		EXPECT_EQ(edges, entry.edges);
		EXPECT_NEAR(Ovl::Tests::analyzeTopology(entry.shape).signedVolume, entry.volume, 1e-4);
	}
}

// Pins the order of faces and corners, which the symmetric checks above would not notice if it
// changed.
TEST(ShapeGeneratorPolyhedraTest, TetrahedronAndOctahedronTables)
{
	const auto tetrahedron = generateTetrahedron(1.0F, {});

	EXPECT_EQ(cornerVertex(tetrahedron, 0, 1).position, (Vector3{0, 1, 0}));
	// The apex is at y = 1 and the centre is the origin, so the opposite face lies a third of the
	// radius below it.
	EXPECT_FLOAT_EQ(tetrahedron.boundingBox().minimum[1], -0.33333334F);
	EXPECT_EQ(cornerVertex(tetrahedron, 0, 0).normal, (Vector3{0, 0.33333334F, -0.94280905F}));
	EXPECT_EQ(cornerVertex(tetrahedron, 3, 2).textureCoordinates, (Vector3{0.5F, 0, 0}));

	const auto octahedron = generateOctahedron(2.0F, {});

	// Face 0 joins the +Z, +X and +Y points at the requested radius, so it fills the all-positive
	// octant.
	EXPECT_EQ(cornerVertex(octahedron, 0, 0).position, (Vector3{0, 0, 2}));
	EXPECT_EQ(cornerVertex(octahedron, 0, 1).position, (Vector3{2, 0, 0}));
	EXPECT_EQ(cornerVertex(octahedron, 0, 2).position, (Vector3{0, 2, 0}));
	// Each component is −1/√3: face 6 looks into the all-negative octant, and the radius of 2 must
	// not scale its normal.
	EXPECT_EQ(cornerVertex(octahedron, 6, 0).normal, (Vector3{-0.57735026F, -0.57735026F, -0.57735026F}));

	/* Colours are (position / radius + 1) / 2. */
	EXPECT_EQ(octahedron.vertexColors()[octahedron.triangles()[0].vertexColorIndices[1]], (Vector< 4, float >{1, 0.5F, 0.5F, 1}));
}

TEST(ShapeGeneratorPolyhedraTest, DodecahedronPentagonsShareTheirTextureLayout)
{
	const auto shape = generateDodecahedron(1.0F, {});

	expectNear(cornerVertex(shape, 0, 0).normal, {0, 0.850651F, 0.525731F});

	/* Fan (k0, k1, k2), (k0, k2, k3), (k0, k3, k4) of every pentagon. */
	const float expected[5][2] = {{1, 0.5F}, {0.618034F, 1}, {0, 0.809017F}, {0, 0.190983F}, {0.618034F, 0}};

	for ( size_t pentagon = 0; pentagon < 12; ++pentagon )
	{
		SCOPED_TRACE(pentagon);

		// Faces are stored as runs of three triangles, so pentagon 11 uses triangles 33 to 35.
		const size_t first = pentagon * 3;
		// The first triangle supplies k0, k1 and k2. Each later one repeats k0 and the previous
		// corner, so only its last corner is new.
		const ShapeVertex< float > * k[5] = {
			&cornerVertex(shape, first, 0), &cornerVertex(shape, first, 1), &cornerVertex(shape, first, 2),
			&cornerVertex(shape, first + 1, 2), &cornerVertex(shape, first + 2, 2)
		};

		for ( size_t index = 0; index < 5; ++index )
		{
			EXPECT_NEAR(k[index]->textureCoordinates[0], expected[index][0], 1e-4F);
			EXPECT_NEAR(k[index]->textureCoordinates[1], expected[index][1], 1e-4F);
		}
	}
}

TEST(ShapeGeneratorPolyhedraTest, GeodesicSphereCountsAtEveryDepth)
{
	for ( uint32_t depth = 0; depth <= 5; ++depth )
	{
		SCOPED_TRACE("depth " + std::to_string(depth));

		const auto shape = generateGeodesicSphere(3.0F, depth, {});
		// Each subdivision replaces a triangle with four, and shifting by 2 × depth multiplies by
		// 4^depth. Depth 2 gives 20 << 4 = 320.
		const size_t faces = size_t{20} << (2 * depth);

		ASSERT_EQ(shape.triangles().size(), faces);

		/* A closed sphere: 10 × 4^depth + 2 points, 30 × 4^depth edges. */
		const auto topology = Ovl::Tests::analyzeTopology(shape, 1e-5);
		EXPECT_TRUE(topology.isClosedAndConsistent()) << topology.boundaryEdges << " boundary, " << topology.badEdges << " bad edges";
		EXPECT_EQ(topology.degenerateFaces, 0U);
		// At depth 1 there are 80 faces, so 42 points and 120 edges, and 42 − 120 + 80 = 2.
		EXPECT_EQ(topology.vertices, faces / 2 + 2);
		EXPECT_EQ(topology.edges, faces * 3 / 2);
		EXPECT_EQ(topology.eulerCharacteristic(), 2);
		EXPECT_GT(topology.signedVolume, 0.0);

		for ( const auto & vertex : shape.vertices() )
		{
			ASSERT_NEAR(std::sqrt(vertex.position.squaredLength()), 3.0F, 1e-5F);
			ASSERT_NEAR(std::sqrt(vertex.normal.squaredLength()), 1.0F, 1e-5F);
			// On a sphere centred at the origin the unit normal is the position divided by the
			// radius, here 3.
			expectNear(vertex.normal, vertex.position / 3.0F, 1e-5F);
		}
	}
}

TEST(ShapeGeneratorPolyhedraTest, GeodesicSphereStartsFromTheClassicIcosahedron)
{
	const auto shape = generateGeodesicSphere(2.0F, 0, {});

	ASSERT_EQ(shape.triangles().size(), 20U);
	// The unit coordinates satisfy 0.52573² + 0.85065² = 1, so multiplying by 2 puts the corner on
	// the requested radius.
	expectNear(cornerVertex(shape, 0, 0).position, Vector3{-0.52573111F, 0, 0.85065081F} * 2.0F);
	expectNear(cornerVertex(shape, 0, 1).position, Vector3{0.52573111F, 0, 0.85065081F} * 2.0F);
	expectNear(cornerVertex(shape, 0, 2).position, Vector3{0, 0.85065081F, 0.52573111F} * 2.0F);

	/* Colours stay those of the unit sphere. */
	const auto & color = shape.vertexColors()[shape.triangles()[0].vertexColorIndices[2]];
	// Green comes from y = 0.85065 before scaling, about 0.9253. The scaled y of 1.7013 would give
	// about 1.35.
	EXPECT_NEAR(color[1], (0.85065081F + 1.0F) * 0.5F, 1e-6F);
}

TEST(ShapeGeneratorPolyhedraTest, GeodesicSeamAndPoleCoordinates)
{
	// One subdivision is needed: the poles and the point (0, 0, 1) are midpoints of icosahedron
	// edges, so they do not exist at depth 0.
	const auto shape = generateGeodesicSphere(1.0F, 1, {});
	std::set< float > seamU;
	// Counts triangle corners lying on a pole, not distinct points.
	size_t poles = 0;

	for ( size_t triangle = 0; triangle < shape.triangles().size(); ++triangle )
	{
		for ( size_t index = 0; index < 3; ++index )
		{
			const auto & vertex = cornerVertex(shape, triangle, index);
			const auto & p = vertex.position;

			/* The point (0, 0, 1) lies on the seam: u = 1 on one side, 0 on the other. */
			if ( std::abs(p[0]) < 1e-6F && std::abs(p[1]) < 1e-6F && p[2] > 0.99F )
			{
				seamU.insert(vertex.textureCoordinates[0]);
			}

			/* A pole takes the mean u of its triangle's other corners. */
			if ( p[0] * p[0] + p[2] * p[2] < 1e-8F )
			{
				++poles;

				// Modulo 3 picks the two other corners whichever corner holds the pole.
				const float others = (cornerVertex(shape, triangle, (index + 1) % 3).textureCoordinates[0] + cornerVertex(shape, triangle, (index + 2) % 3).textureCoordinates[0]) * 0.5F;

				EXPECT_FLOAT_EQ(vertex.textureCoordinates[0], others);
				EXPECT_NEAR(vertex.textureCoordinates[1], p[1] > 0 ? 0.0F : 1.0F, 2e-4F);
			}
		}
	}

	EXPECT_EQ(seamU, (std::set< float >{0.0F, 1.0F}));
	// Each pole is an edge midpoint where six triangles meet, and 2 × 6 = 12.
	EXPECT_EQ(poles, 12U);

	/* Texture coordinates never jump by more than half a turn inside a triangle. */
	for ( size_t triangle = 0; triangle < shape.triangles().size(); ++triangle )
	{
		const float u0 = cornerVertex(shape, triangle, 0).textureCoordinates[0];
		const float u1 = cornerVertex(shape, triangle, 1).textureCoordinates[0];
		const float u2 = cornerVertex(shape, triangle, 2).textureCoordinates[0];

		// A triangle across the seam with u values of 0.95 and 0.05 would span 0.9 and smear
		// nearly the whole texture backwards.
		EXPECT_LE(std::max({u0, u1, u2}) - std::min({u0, u1, u2}), 0.5F);
	}
}

TEST(ShapeGeneratorPolyhedraTest, GeodesicDepthIsClampedWithAMessage)
{
	// Must exist before the generator runs, since the message is emitted during that call.
	const Ovl::Tests::CapturedLog log;
	const auto shape = generateGeodesicSphere(1.0F, 9, {});

	// This is 20 × 4^8. Depth 9 would have given four times as many, 5242880.
	EXPECT_EQ(shape.triangles().size(), 1310720U);
	EXPECT_EQ(log.count(Severity::Error, "VertexFactory::ShapeGenerator", "requires(), depth 9 clamped to 8 to prevent excessive computation."), 1U);
}
