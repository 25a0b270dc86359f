/*
 * Builds gems through each cut's generator and checks the resulting triangle meshes as solids, as
 * measured proportions and as exact corner positions. One table of named builders feeds both the
 * solidity test and the determinism test, while the other tests choose their own parameters so
 * that the expected coordinates can be worked out by hand. Small helpers look up corners, points
 * and flat faces in a shape, and the tests combine them with the shared topology analysis. The
 * tests do not depend on each other or on their order. The last one writes gems to disk and
 * compares what two command line programs report with the shape in memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Base/FileStream.hpp"
#include "Base/VertexFactory/FileFormatSTL.hpp"
#include "Base/VertexFactory/ShapeGeneratorGems.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/MeshFormatTesting.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/ShapeTopology.hpp"

using Ovl::Base::Severity;
using Ovl::Base::Math::Vector;
using Ovl::Tests::expectNear;
using namespace Ovl::Base::VertexFactory;
using namespace Ovl::Base::VertexFactory::ShapeGenerator;

namespace
{
	using ShapeF = Shape< float, uint32_t >;
	using Vector3 = Vector< 3, float >;
	using Color = Vector< 4, float >;

	// The refusal and tier tests count error messages under this tag, so a generator logging under
	// another one fails them.
	constexpr auto TracerTag{"VertexFactory::ShapeGenerator"};

	// The builders in the tables refer to this object when they are called, not when the table is
	// filled, so it has to stay constant for the whole run, also while several threads read it.
	const ShapeBuilderOptions< float > Defaults{};

	/* Every corner kept as it is: the shared-vertex builder merges corners whose keys (quantised by 0.0001) agree,
	 * which closes the finest slivers at needle tips. */
	const ShapeBuilderOptions< float > Unshared = [] {
		// Calling the lambda on the spot lets the object be const although one of its fields is
		// set after construction.
		ShapeBuilderOptions< float > options;
		options.shareVertices = false;

		return options;
	}();

	// The angle is worked out in double and rounded to float once at the end, so the expected
	// value carries a single rounding.
	float
	tanDegrees (double degrees)
	{
		return static_cast< float >(std::tan(degrees * 3.14159265358979323846 / 180.0));
	}

	// Goes through the triangle's index list, so index is 0 to 2 and neither argument is checked.
	// The result refers into the shape, which must outlive it: do not pass a temporary.
	const ShapeVertex< float > &
	corner (const ShapeF & shape, size_t triangle, size_t index)
	{
		return shape.vertices()[shape.triangles()[triangle].vertexIndices[index]];
	}

	// Colours have their own index list per triangle, separate from the vertex indices, so a
	// corner's colour cannot be looked up with its vertex index.
	const Color &
	cornerColor (const ShapeF & shape, size_t triangle, size_t index)
	{
		return shape.vertexColors()[shape.triangles()[triangle].vertexColorIndices[index]];
	}

	/** @brief Whether some vertex lies within the tolerance of the point. */
	bool
	hasPoint (const ShapeF & shape, const Vector3 & point, float tolerance = 2e-6F)
	{
		// The tolerance applies to each axis on its own, so the accepted region is a small cube
		// around the point. A shape without vertices has no point.
		return std::any_of(shape.vertices().begin(), shape.vertices().end(), [&] (const auto & vertex) {
			return std::abs(vertex.position[0] - point[0]) <= tolerance && std::abs(vertex.position[1] - point[1]) <= tolerance && std::abs(vertex.position[2] - point[2]) <= tolerance;
		});
	}

	/** @brief The distinct positions of the vertices at one height, as (x, z). */
	std::set< std::pair< float, float > >
	pointsAtHeight (const ShapeF & shape, float y, float tolerance = 1e-6F)
	{
		// A facet's corners repeat positions used by its neighbours, with other normals. The set
		// folds these repeats into one, but only when x and z are equal as floats: two points a
		// rounding step apart count twice. Tests that count ring points therefore also check that
		// a ring is reused exactly.
		std::set< std::pair< float, float > > points;

		for ( const auto & vertex : shape.vertices() )
		{
			if ( std::abs(vertex.position[1] - y) <= tolerance )
			{
				points.emplace(vertex.position[0], vertex.position[2]);
			}
		}

		return points;
	}

	/** @brief The indices of the triangles whose three corners lie at one height. */
	std::vector< size_t >
	flatTrianglesAt (const ShapeF & shape, float y)
	{
		// Heights are compared exactly, so callers pass a value read from the shape, such as its
		// box maximum, or one that is stored exactly. A crown triangle with two corners on the
		// table is left out because its third lies lower.
		std::vector< size_t > result;

		for ( size_t triangle = 0; triangle < shape.triangles().size(); ++triangle )
		{
			if ( corner(shape, triangle, 0).position[1] == y && corner(shape, triangle, 1).position[1] == y && corner(shape, triangle, 2).position[1] == y )
			{
				result.push_back(triangle);
			}
		}

		return result;
	}

	// Twice the signed area seen in the (x, z) plane. For a = (0, 0), b = (1, 0), c = (0, 1) it
	// gives 1 · 1 − 0 · 0 = 1, and that triangle's normal points to −Y; a triangle facing +Y gives
	// a negative value.
	double
	doubleAreaXZ (const Vector3 & a, const Vector3 & b, const Vector3 & c)
	{
		return (static_cast< double >(b[0]) - a[0]) * (static_cast< double >(c[2]) - a[2]) - (static_cast< double >(b[2]) - a[2]) * (static_cast< double >(c[0]) - a[0]);
	}

	// One row of the table. The shape is built only when make is called, so each test, and each
	// thread of the determinism test, gets its own copy.
	struct GemCase
	{
		std::string name;
		std::function< ShapeF () > make;
		// The count as generated, with collapsed triangles included: the emerald without a corner
		// cut still has 76.
		size_t triangles;
		/** @brief Some facets collapse (a corner cut or ratio at the end of its range): welded away, not counted. */
		bool collapsedFacets{false};
	};

	/** @brief Every cut at the proportions of its reference example and at the edges of its parameter ranges. */
	std::vector< GemCase >
	gemTable ()
	{
		// A table fan of n − 2 triangles, a crown band of 2n and a pavilion fan of n around the
		// apex add up to 4n − 2. With 8 segments that is 6 + 16 + 8 = 30.
		const auto outline = [] (uint64_t segments) { return size_t{4} * segments - 2; };

		// Step cuts with rings of p points have two flat faces of p − 2 triangles and, for each
		// tier, one crown and one pavilion band of 2p. Emerald with 2 tiers: 2 · 6 + 4 · 16 = 76;
		// baguette with 5: 2 · 2 + 10 · 8 = 84; trillion with 3: 2 · 4 + 6 · 12 = 80. A rose has n
		// − 2 on top, 2n between neighbouring rows and n at the apex: 5 rings of 48 make 46 + 4 ·
		// 96 + 48 = 478.
		return {
			{"diamond reference", [] { return generateDiamondCutGem(1.0F, 8, 0.6F, 34.5F, 40.75F, Defaults); }, 30},
			{"diamond 3 segments", [] { return generateDiamondCutGem(1.0F, 3, 0.6F, 34.5F, 40.75F, Defaults); }, 10},
			{"diamond 96 segments", [] { return generateDiamondCutGem(2.5F, 96, 0.53F, 34.5F, 40.75F, Defaults); }, outline(96)},
			{"diamond small table", [] { return generateDiamondCutGem(1.0F, 16, 0.05F, 34.5F, 40.75F, Defaults); }, outline(16)},
			{"diamond wide table", [] { return generateDiamondCutGem(1.0F, 16, 0.95F, 34.5F, 40.75F, Defaults); }, outline(16)},
			{"diamond flat angles", [] { return generateDiamondCutGem(1.0F, 16, 0.6F, 1.0F, 1.0F, Defaults); }, outline(16)},
			{"diamond steep angles", [] { return generateDiamondCutGem(1.0F, 16, 0.6F, 85.0F, 85.0F, Defaults); }, outline(16)},
			{"diamond flat crown", [] { return generateDiamondCutGem(1.0F, 16, 0.6F, 0.0F, 40.75F, Defaults); }, outline(16)},
			{"diamond table of 0", [] { return generateDiamondCutGem(1.0F, 16, 0.0F, 34.5F, 40.75F, Defaults); }, outline(16), true},
			{"diamond table of 1", [] { return generateDiamondCutGem(1.0F, 16, 1.0F, 34.5F, 40.75F, Defaults); }, outline(16), true},

			{"emerald reference", [] { return generateEmeraldCutGem(2.0F, 1.0F, 0.8F, 0.6F, 0.3F, 2, Defaults); }, 76},
			{"emerald 1 tier", [] { return generateEmeraldCutGem(2.0F, 1.0F, 0.8F, 0.6F, 0.3F, 1, Defaults); }, 44},
			{"emerald 7 tiers", [] { return generateEmeraldCutGem(1.0F, 2.0F, 1.5F, 0.6F, 0.3F, 7, Defaults); }, 236},
			{"emerald small table", [] { return generateEmeraldCutGem(2.0F, 1.0F, 0.8F, 0.05F, 0.3F, 2, Defaults); }, 76},
			{"emerald full table", [] { return generateEmeraldCutGem(2.0F, 1.0F, 0.8F, 1.0F, 0.3F, 2, Defaults); }, 76},
			{"emerald deep corner cut", [] { return generateEmeraldCutGem(2.0F, 1.0F, 0.8F, 0.6F, 0.99F, 2, Defaults); }, 76},
			{"emerald no corner cut", [] { return generateEmeraldCutGem(2.0F, 1.0F, 0.8F, 0.6F, 0.0F, 2, Defaults); }, 76, true},
			{"emerald whole corner cut", [] { return generateEmeraldCutGem(2.0F, 1.0F, 0.8F, 0.6F, 1.0F, 2, Defaults); }, 76, true},
			{"emerald table of 0", [] { return generateEmeraldCutGem(2.0F, 1.0F, 0.8F, 0.0F, 0.3F, 2, Defaults); }, 76, true},
			{"asscher", [] { return generateEmeraldCutGem(2.0F, 2.0F, 1.2F, 0.6F, 0.35F, 3, Defaults); }, 108},

			{"baguette 1 tier", [] { return generateBaguetteCutGem(2.0F, 1.0F, 0.8F, 0.6F, 1, Defaults); }, 20},
			{"baguette 5 tiers", [] { return generateBaguetteCutGem(0.5F, 3.0F, 0.4F, 0.6F, 5, Defaults); }, 84},
			{"baguette small table", [] { return generateBaguetteCutGem(2.0F, 1.0F, 0.8F, 0.05F, 2, Defaults); }, 36},
			{"baguette wide table", [] { return generateBaguetteCutGem(2.0F, 1.0F, 0.8F, 0.95F, 2, Defaults); }, 36},

			{"princess reference", [] { return generatePrincessCutGem(2.0F, 0.8F, 0.6F, 0.3F, 2, Defaults); }, 76},
			{"princess 1 tier", [] { return generatePrincessCutGem(2.0F, 0.8F, 0.6F, 0.3F, 1, Defaults); }, 44},
			{"princess 5 tiers", [] { return generatePrincessCutGem(2.0F, 1.5F, 0.6F, 0.3F, 5, Defaults); }, 172},
			{"princess square culet", [] { return generatePrincessCutGem(2.0F, 0.8F, 0.6F, 0.0F, 2, Defaults); }, 76},
			{"princess diamond culet", [] { return generatePrincessCutGem(2.0F, 0.8F, 0.6F, 0.5F, 2, Defaults); }, 76},
			{"princess star culet", [] { return generatePrincessCutGem(2.0F, 0.8F, 0.6F, 0.9F, 2, Defaults); }, 76},
			{"princess sharp star culet", [] { return generatePrincessCutGem(2.0F, 0.8F, 0.6F, 0.99F, 1, Defaults); }, 44},
			{"princess small table", [] { return generatePrincessCutGem(2.0F, 0.8F, 0.05F, 0.3F, 2, Defaults); }, 76},

			{"trillion reference", [] { return generateTrillionCutGem(1.0F, 1.0F, 0.5F, 0.0F, 1, Defaults); }, 32, true},
			{"trillion 1 tier", [] { return generateTrillionCutGem(1.0F, 1.0F, 0.5F, 0.2F, 1, Defaults); }, 32},
			{"trillion cut corners", [] { return generateTrillionCutGem(1.0F, 1.0F, 0.5F, 0.2F, 2, Defaults); }, 56},
			{"trillion deep corner cut", [] { return generateTrillionCutGem(1.5F, 0.7F, 0.6F, 0.85F, 3, Defaults); }, 80},
			{"trillion small table", [] { return generateTrillionCutGem(1.0F, 1.0F, 0.05F, 0.2F, 2, Defaults); }, 56},
			{"trillion wide table", [] { return generateTrillionCutGem(1.0F, 1.0F, 0.95F, 0.2F, 2, Defaults); }, 56},

			{"oval reference", [] { return generateOvalCutGem(1.0F, 1.0F, 8, 0.5F, 45.0F, 45.0F, Defaults); }, 30},
			{"oval 3 segments", [] { return generateOvalCutGem(2.0F, 1.0F, 3, 0.5F, 45.0F, 45.0F, Defaults); }, 10},
			{"oval long", [] { return generateOvalCutGem(1.0F, 3.0F, 64, 0.3F, 20.0F, 60.0F, Defaults); }, outline(64)},

			{"cushion ellipse", [] { return generateCushionCutGem(1.5F, 1.0F, 2.0F, 32, 0.55F, 35.0F, 41.0F, Defaults); }, outline(32)},
			{"cushion squared", [] { return generateCushionCutGem(1.5F, 1.0F, 4.0F, 32, 0.55F, 35.0F, 41.0F, Defaults); }, outline(32)},
			{"cushion almost square", [] { return generateCushionCutGem(1.0F, 1.0F, 12.0F, 64, 0.55F, 35.0F, 41.0F, Defaults); }, outline(64)},
			{"cushion rhombus", [] { return generateCushionCutGem(1.0F, 1.0F, 1.0F, 32, 0.55F, 35.0F, 41.0F, Defaults); }, outline(32)},
			{"cushion pinched", [] { return generateCushionCutGem(1.0F, 1.0F, 0.5F, 48, 0.55F, 35.0F, 41.0F, Defaults); }, outline(48)},

			{"marquise ellipse", [] { return generateMarquiseCutGem(2.0F, 1.0F, 1.0F, 32, 0.5F, 35.0F, 41.0F, Defaults); }, outline(32)},
			{"marquise pointed", [] { return generateMarquiseCutGem(2.0F, 1.0F, 2.0F, 32, 0.5F, 35.0F, 41.0F, Defaults); }, outline(32)},
			{"marquise sharp", [] { return generateMarquiseCutGem(2.0F, 1.0F, 3.0F, 32, 0.5F, 35.0F, 41.0F, Defaults); }, outline(32)},
			{"marquise needle", [] { return generateMarquiseCutGem(2.0F, 0.8F, 5.0F, 48, 0.5F, 35.0F, 41.0F, Defaults); }, outline(48)},

			{"marquise many segments", [] { return generateMarquiseCutGem(2.0F, 1.0F, 3.0F, 96, 0.5F, 35.0F, 41.0F, Unshared); }, outline(96)},

			{"pear round", [] { return generatePearCutGem(1.5F, 1.0F, 1.0F, 32, 0.5F, 35.0F, 41.0F, Defaults); }, outline(32)},
			{"pear pointed", [] { return generatePearCutGem(1.5F, 1.0F, 2.0F, 64, 0.5F, 35.0F, 41.0F, Defaults); }, outline(64)},
			{"pear sharp", [] { return generatePearCutGem(1.5F, 1.0F, 3.0F, 32, 0.5F, 35.0F, 41.0F, Defaults); }, outline(32)},
			{"pear needle", [] { return generatePearCutGem(1.5F, 1.0F, 5.0F, 48, 0.5F, 35.0F, 41.0F, Defaults); }, outline(48)},

			{"heart 3 segments", [] { return generateHeartCutGem(1.0F, 3, 0.5F, 45.0F, 45.0F, Defaults); }, 10},
			{"heart 4 segments", [] { return generateHeartCutGem(1.0F, 4, 0.5F, 45.0F, 45.0F, Defaults); }, 14},
			{"heart 32 segments", [] { return generateHeartCutGem(1.0F, 32, 0.5F, 35.0F, 41.0F, Defaults); }, outline(32)},
			{"heart 128 segments", [] { return generateHeartCutGem(2.0F, 128, 0.5F, 35.0F, 41.0F, Defaults); }, outline(128)},
			{"heart 200 segments", [] { return generateHeartCutGem(1.0F, 200, 0.5F, 35.0F, 41.0F, Unshared); }, outline(200)},
			{"heart small table", [] { return generateHeartCutGem(1.0F, 32, 0.05F, 35.0F, 41.0F, Defaults); }, outline(32)},
			{"heart wide table", [] { return generateHeartCutGem(1.0F, 32, 0.95F, 35.0F, 41.0F, Defaults); }, outline(32)},

			{"rose 1 ring", [] { return generateRoseCutGem(1.0F, 0.5F, 1, 8, Defaults); }, 14},
			{"rose reference", [] { return generateRoseCutGem(1.0F, 0.5F, 2, 8, Defaults); }, 30},
			{"rose 3 segments", [] { return generateRoseCutGem(1.0F, 2.0F, 3, 3, Defaults); }, 16},
			{"rose fine", [] { return generateRoseCutGem(1.0F, 0.6F, 5, 48, Defaults); }, 478},
		};
	}
}

/* Closed (every edge between two triangles crossing it in opposite directions, V − E + F = 2), outward-wound with a
 * positive volume, flat-shaded with the winding's normal, and every triangle's front towards the outside. Positions
 * are welded only when equal: the bands share their rings exactly. */
TEST(ShapeGeneratorGemsTest, EveryCutIsAClosedOutwardSolid)
{
	for ( const auto & entry : gemTable() )
	{
		// Adds the cut's name to each failure below, which would otherwise show only the line
		// inside the loop.
		SCOPED_TRACE(entry.name);

		const auto shape = entry.make();

		// An assertion leaves the whole test, so after a wrong count the remaining cuts are not
		// examined.
		ASSERT_EQ(shape.triangles().size(), entry.triangles);

		// Flat shading gives one place several vertices with different normals, so neighbouring
		// facets do not share indices and their edges can only be matched by position.
		const auto topology = Ovl::Tests::analyzeTopology(shape, 1e-12);

		EXPECT_TRUE(topology.isClosedAndConsistent()) << topology.boundaryEdges << " boundary, " << topology.badEdges << " bad edges";
		// For the diamond with 8 segments: 8 table points, 8 girdle points and the apex make V =
		// 17, with E = 45 and F = 30, so 17 − 45 + 30 = 2. A hole through the solid or a second
		// separate part would change the sum.
		EXPECT_EQ(topology.eulerCharacteristic(), 2);
		// The edge check alone would also accept a solid turned completely inside out; the sign of
		// the volume tells the two apart.
		EXPECT_GT(topology.signedVolume, 0.0);

		if ( !entry.collapsedFacets )
		{
			// Only rows not marked as collapsing must be free of triangles without area, so a new
			// row at the end of a range needs the mark.
			EXPECT_EQ(topology.degenerateFaces, 0U);
		}

		// Comparing with an empty list, and not only its size, makes a failure print the indices
		// of the offending triangles.
		EXPECT_EQ(Ovl::Tests::inwardFacingTriangles(shape), std::vector< size_t >{});

		for ( size_t triangle = 0; triangle < shape.triangles().size(); ++triangle )
		{
			const auto & a = corner(shape, triangle, 0);
			const auto & b = corner(shape, triangle, 1);
			const auto & c = corner(shape, triangle, 2);

			/* Flat shading; the builder's welding (keys quantised by 0.0001) may hand a corner the normal of a neighbour in the same plane. */
			expectNear(a.normal, b.normal, 1e-4F);
			expectNear(a.normal, c.normal, 1e-4F);

			// The normal is recomputed from the winding. A collapsed triangle has no direction of
			// its own, so a zero normal is skipped and not compared.
			if ( const auto faceNormal = Vector3::normal(a.position, b.position, c.position); faceNormal.squaredLength() > 0 )
			{
				// Checking one corner is enough, since the other two were just compared with it.
				// For unit normals a product of 0.9999 allows about 0.8 degrees between them.
				EXPECT_GT(Vector3::dotProduct(a.normal, faceNormal), 0.9999F) << "triangle " << triangle;
			}

			for ( size_t index = 0; index < 3; ++index )
			{
				const auto & uv = corner(shape, triangle, index).textureCoordinates;

				// Holds for flat faces and bands alike: both coordinates stay in 0 … 1 and the
				// unused third one is 0.
				EXPECT_TRUE(uv[0] >= 0 && uv[0] <= 1 && uv[1] >= 0 && uv[1] <= 1 && uv[2] == 0) << "triangle " << triangle;
				EXPECT_EQ(cornerColor(shape, triangle, index)[3], 1.0F);
			}
		}
	}
}

/* The proportions every cut is defined by: the table at the crown height above the girdle plane, the culet or apex at
 * the pavilion depth below it, the table the girdle scaled by tableRatio, and the girdle the widest outline. */
TEST(ShapeGeneratorGemsTest, TableCrownAndPavilionFollowTheParameters)
{
	// Kept in double and apart from the float helper, so the expected heights are not rounded
	// before they are compared.
	const auto slope = [] (double degrees) { return std::tan(degrees * 3.14159265358979323846 / 180.0); };
	// Crown height of the cuts given by angles: the horizontal run from girdle to table times the
	// slope. The diamond below has (1.5 − 0.825) · 0.6873 ≈ 0.464. For cuts with two semi-axes the
	// mean radius is their average, 1.25 for 1.5 and 1.
	const auto brilliant = [&] (double mean, double tableRatio) { return (mean - mean * tableRatio) * slope(34.5); };

	// The shapes are built while the array is filled, and the expected values are written next to
	// them so each row can be checked by hand.
	struct Case
	{
		const char * name;
		ShapeF shape;
		float tableRatio;
		double crownHeight;
		double pavilionDepth;
		// Distinct positions, not vertices: 4 for the rectangle, 6 for the triangle with cut
		// corners, 8 for emerald and princess, and one per segment for the others. The table has
		// to have as many.
		size_t girdlePoints;
	};

	// Step cuts put a quarter of the height above the girdle and three quarters below: 0.9 gives
	// 0.225 and 0.675, 0.5 gives 0.125 and 0.375. The others derive both from angles, so their
	// total height is not a parameter.
	const Case cases[] = {
		{"diamond", generateDiamondCutGem(1.5F, 24, 0.55F, 34.5F, 40.75F, Defaults), 0.55F, brilliant(1.5, 0.55), 1.5 * slope(40.75), 24},
		{"emerald", generateEmeraldCutGem(2.0F, 1.2F, 0.9F, 0.6F, 0.3F, 2, Defaults), 0.6F, 0.225, 0.675, 8},
		{"baguette", generateBaguetteCutGem(2.0F, 0.7F, 0.5F, 0.65F, 3, Defaults), 0.65F, 0.125, 0.375, 4},
		{"princess", generatePrincessCutGem(1.5F, 1.2F, 0.7F, 0.4F, 2, Defaults), 0.7F, 0.3, 0.9, 8},
		{"trillion", generateTrillionCutGem(1.2F, 0.8F, 0.6F, 0.15F, 2, Defaults), 0.6F, 0.2, 0.6, 6},
		{"oval", generateOvalCutGem(1.5F, 1.0F, 24, 0.55F, 34.5F, 41.0F, Defaults), 0.55F, brilliant(1.25, 0.55), 1.25 * slope(41.0), 24},
		{"cushion", generateCushionCutGem(1.5F, 1.0F, 4.0F, 24, 0.55F, 34.5F, 41.0F, Defaults), 0.55F, brilliant(1.25, 0.55), 1.25 * slope(41.0), 24},
		{"marquise", generateMarquiseCutGem(2.0F, 1.0F, 3.0F, 24, 0.5F, 34.5F, 41.0F, Defaults), 0.5F, brilliant(1.5, 0.5), 1.5 * slope(41.0), 24},
		{"pear", generatePearCutGem(1.5F, 1.0F, 3.0F, 24, 0.5F, 34.5F, 41.0F, Defaults), 0.5F, brilliant(1.25, 0.5), 1.25 * slope(41.0), 24},
		{"heart", generateHeartCutGem(1.2F, 32, 0.5F, 34.5F, 41.0F, Defaults), 0.5F, 0.15 * 1.2 * slope(34.5), 0.5 * 1.2 * slope(41.0), 32},
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.name);

		const auto & box = entry.shape.boundingBox();

		EXPECT_NEAR(box.maximum[1], entry.crownHeight, 2e-6);
		EXPECT_NEAR(box.minimum[1], -entry.pavilionDepth, 2e-6);

		// With a tolerance of 0 the girdle has to lie at exactly y = 0; a point slightly off would
		// be missing from the count.
		const auto girdle = pointsAtHeight(entry.shape, 0, 0);
		// The height is read back from the box instead of computed, so the exact comparison meets
		// the very float stored in the vertices.
		const auto table = pointsAtHeight(entry.shape, box.maximum[1], 0);

		ASSERT_EQ(girdle.size(), entry.girdlePoints);
		ASSERT_EQ(table.size(), entry.girdlePoints);

		/* Every table point is a girdle point scaled by the ratio; the girdle holds the extremes across. */
		for ( const auto & [x, z] : table )
		{
			// Ring order plays no part here: a table point may match any girdle point. The equal
			// counts checked above keep the table from being only a part of the scaled outline.
			EXPECT_TRUE(std::any_of(girdle.begin(), girdle.end(), [&] (const auto & point) {
				return std::abs(point.first * entry.tableRatio - x) <= 2e-6F && std::abs(point.second * entry.tableRatio - z) <= 2e-6F;
			})) << x << ", " << z;
		}

		// Starting from 0 is sound because the outline surrounds the origin, so each minimum is
		// negative and each maximum positive.
		float widest[4] = {0, 0, 0, 0};

		for ( const auto & [x, z] : girdle )
		{
			widest[0] = std::min(widest[0], x);
			widest[1] = std::max(widest[1], x);
			widest[2] = std::min(widest[2], z);
			widest[3] = std::max(widest[3], z);
		}

		// The comparison is exact since both sides come from the same stored coordinates. A crown
		// or pavilion vertex reaching beyond the girdle would widen the box and fail here.
		EXPECT_EQ(widest[0], box.minimum[0]);
		EXPECT_EQ(widest[1], box.maximum[0]);
		EXPECT_EQ(widest[2], box.minimum[2]);
		EXPECT_EQ(widest[3], box.maximum[2]);
	}

	/* The outline cuts reach their semi-axes on the axes; the rose its radius on its top face, its height at the apex. */
	for ( const auto & shape : {generateOvalCutGem(1.5F, 1.0F, 24, 0.55F, 34.5F, 41.0F, Defaults), generateCushionCutGem(1.5F, 1.0F, 4.0F, 24, 0.55F, 34.5F, 41.0F, Defaults), generateMarquiseCutGem(1.5F, 1.0F, 3.0F, 24, 0.55F, 34.5F, 41.0F, Defaults), generatePearCutGem(1.5F, 1.0F, 3.0F, 24, 0.55F, 34.5F, 41.0F, Defaults)} )
	{
		// Only x and z matter, so y is set to 0 on both sides; the crown heights differ from cut
		// to cut. The 24 segments are a multiple of four, which puts an outline point on each half
		// axis, where the semi-axis is reached.
		expectNear({shape.boundingBox().maximum[0], 0, shape.boundingBox().maximum[2]}, {1.5F, 0, 1}, 1e-6F);
		expectNear({shape.boundingBox().minimum[0], 0, shape.boundingBox().minimum[2]}, {-1.5F, 0, -1}, 1e-6F);
	}

	const auto rose = generateRoseCutGem(1.2F, 0.6F, 3, 16, Defaults);

	// The maximum y is 0: the rose has its flat face in the girdle plane and extends only
	// downwards to its apex.
	expectNear(rose.boundingBox().maximum, {1.2F, 0, 1.2F}, 1e-6F);
	expectNear(rose.boundingBox().minimum, {-1.2F, -0.6F, -1.2F}, 1e-6F);
}

TEST(ShapeGeneratorGemsTest, DiamondProportions)
{
	const auto shape = generateDiamondCutGem(1.0F, 8, 0.6F, 34.5F, 40.75F, Defaults);
	// The crown slopes from radius 1 to radius 0.6, a run of 0.4.
	const float tableHeight = 0.4F * tanDegrees(34.5);

	ASSERT_EQ(shape.triangles().size(), 30U);
	EXPECT_NEAR(shape.boundingBox().maximum[1], tableHeight, 2e-6F);
	// Compares the expected value itself with a plain number, so a mistake in the tangent helper
	// cannot hide by appearing on both sides. The apex depth gets the same treatment two lines
	// further on.
	EXPECT_NEAR(tableHeight, 0.2749F, 1e-4F);
	EXPECT_NEAR(shape.boundingBox().minimum[1], -tanDegrees(40.75), 2e-6F);
	EXPECT_NEAR(shape.boundingBox().minimum[1], -0.8617F, 1e-4F);
	expectNear(shape.boundingBox().maximum, {1, tableHeight, 1}, 2e-6F);
	expectNear(shape.boundingBox().minimum, {-1, -tanDegrees(40.75), -1}, 2e-6F);

	/* The table: 6 triangles at the table's height, every vertex of them facing +Y, on the circle of radius 0.6. */
	const float top = shape.boundingBox().maximum[1];
	// The box maximum is the stored table height, which the exact height test needs; the computed
	// value may differ in the last digit.
	const auto table = flatTrianglesAt(shape, top);

	EXPECT_EQ(table.size(), 6U);

	for ( const size_t triangle : table )
	{
		for ( size_t index = 0; index < 3; ++index )
		{
			const auto & vertex = corner(shape, triangle, index);

			// Exact equality: the welding of nearby corners must not tilt the table's normal, not
			// even slightly.
			EXPECT_EQ(vertex.normal, (Vector3{0, 1, 0}));
			EXPECT_NEAR(std::hypot(vertex.position[0], vertex.position[2]), 0.6F, 1e-6F);
		}
	}

	EXPECT_TRUE(hasPoint(shape, {0, -tanDegrees(40.75), 0}));
	// The girdle vertices belong to several facets, yet they fall on 8 positions, one for each
	// segment.
	EXPECT_EQ(pointsAtHeight(shape, 0).size(), 8U);
}

TEST(ShapeGeneratorGemsTest, StepCutRingsAndHeights)
{
	/* Emerald 2 × 1 × 0.8: table at 0.2 on half-sizes 0.6 × 0.3 with the corners cut by 0.09, culet at −0.6. */
	const auto emerald = generateEmeraldCutGem(2.0F, 1.0F, 0.8F, 0.6F, 0.3F, 2, Defaults);

	// Two tiers give 12 triangles for the flat faces and 64 for the four bands; the points below
	// only mean something for this build.
	ASSERT_EQ(emerald.triangles().size(), 76U);
	EXPECT_FLOAT_EQ(emerald.boundingBox().maximum[1], 0.2F);
	EXPECT_FLOAT_EQ(emerald.boundingBox().minimum[1], -0.6F);
	expectNear(emerald.boundingBox().maximum, {1, 0.2F, 0.5F});

	// The corner cut is taken off both half-sizes: 0.6 − 0.09 = 0.51 and 0.3 − 0.09 = 0.21. Six of
	// the eight table points are enough to show the cut on several sides.
	for ( const auto & point : std::vector< Vector3 >{{0.51F, 0.2F, -0.3F}, {0.6F, 0.2F, -0.21F}, {0.6F, 0.2F, 0.21F}, {0.51F, 0.2F, 0.3F}, {-0.51F, 0.2F, 0.3F}, {-0.6F, 0.2F, -0.21F}} )
	{
		EXPECT_TRUE(hasPoint(emerald, point)) << point[0] << ", " << point[2];
	}

	/* The girdle corners are cut by 0.15 (0.3 of the half depth) on both sides; the culet has half-sizes 0.1 × 0.05. */
	EXPECT_TRUE(hasPoint(emerald, {0.85F, 0, -0.5F}));
	// The other end of the same cut edge: x stays at the half width 1 and z goes back from 0.5 to
	// 0.35.
	EXPECT_TRUE(hasPoint(emerald, {1, 0, -0.35F}));
	// The culet shrinks its corner cut along with it: 0.3 · 0.05 = 0.015, which gives 0.05 − 0.015
	// = 0.035 here and 0.1 − 0.015 = 0.085 in the next check.
	EXPECT_TRUE(hasPoint(emerald, {0.1F, -0.6F, 0.035F}));
	EXPECT_TRUE(hasPoint(emerald, {0.085F, -0.6F, 0.05F}));
	EXPECT_EQ(pointsAtHeight(emerald, -0.6F).size(), 8U);

	/* Width 1, depth 2: the corner cut follows the depth, 0.18 on a table of half-sizes 0.3 × 0.6. */
	const auto upright = generateEmeraldCutGem(1.0F, 2.0F, 0.8F, 0.6F, 0.3F, 1, Defaults);

	// 0.3 − 0.18 = 0.12, and below 0.6 − 0.18 = 0.42. A cut measured on the width would be 0.09
	// and give 0.21 and 0.51, so these two points tell the rules apart; the wider emerald above
	// cannot show on its own whether depth or the smaller side counts.
	EXPECT_TRUE(hasPoint(upright, {0.12F, 0.2F, -0.6F}));
	EXPECT_TRUE(hasPoint(upright, {0.3F, 0.2F, -0.42F}));

	/* The baguette: four-point rings, its culet at 0.1 of the girdle. */
	const auto baguette = generateBaguetteCutGem(2.0F, 1.0F, 0.8F, 0.6F, 1, Defaults);

	// The whole ring is compared, so an additional or missing point fails as well as a misplaced
	// one. The set sorts its pairs, and the order written here has no influence.
	EXPECT_EQ(pointsAtHeight(baguette, 0.2F), (std::set< std::pair< float, float > >{{-0.6F, -0.3F}, {-0.6F, 0.3F}, {0.6F, -0.3F}, {0.6F, 0.3F}}));
	EXPECT_EQ(pointsAtHeight(baguette, 0), (std::set< std::pair< float, float > >{{-1, -0.5F}, {-1, 0.5F}, {1, -0.5F}, {1, 0.5F}}));
	EXPECT_TRUE(hasPoint(baguette, {0.1F, -0.6F, 0.05F}));

	/* Princess: halfway down the pavilion, edges at 0.525 and corners at 0.5175; the culet at 0.05 and 0.035. */
	const auto princess = generatePrincessCutGem(2.0F, 0.8F, 0.6F, 0.3F, 2, Defaults);

	// Straight interpolation from girdle to culet: edge midpoints go from 1 to 0.05, halfway (1 +
	// 0.05) / 2 = 0.525. Corners go from 1 to 0.05 · (1 − 0.3) = 0.035, halfway (1 + 0.035) / 2 =
	// 0.5175. The inset thus grows from nothing at the girdle to its full share at the culet.
	EXPECT_TRUE(hasPoint(princess, {0, -0.3F, -0.525F}));
	EXPECT_TRUE(hasPoint(princess, {0.5175F, -0.3F, -0.5175F}));
	EXPECT_TRUE(hasPoint(princess, {-0.525F, -0.3F, 0}));
	EXPECT_TRUE(hasPoint(princess, {0, -0.6F, 0.05F}));
	EXPECT_TRUE(hasPoint(princess, {0.035F, -0.6F, 0.035F}));
	expectNear(princess.boundingBox().maximum, {1, 0.2F, 1});

	/* Without an inset every ring is a square. */
	const auto square = generatePrincessCutGem(2.0F, 0.8F, 0.6F, 0.0F, 2, Defaults);

	// With inset 0 the corners keep the full 0.05 and 0.525 on both axes. At 0.5 they would lie on
	// the line between neighbouring edge midpoints, and beyond that the ring becomes a star.
	EXPECT_TRUE(hasPoint(square, {0.05F, -0.6F, -0.05F}));
	EXPECT_TRUE(hasPoint(square, {0.525F, -0.3F, 0.525F}));

	/* Trillion: the table on the triangle of circumradius 0.5 at 0.25, the girdle on 1 at 0, the culet on 0.1 at −0.75. */
	const auto trillion = generateTrillionCutGem(1.0F, 1.0F, 0.5F, 0.0F, 1, Defaults);

	ASSERT_EQ(trillion.triangles().size(), 32U);
	EXPECT_TRUE(hasPoint(trillion, {0, 0.25F, 0.5F}));
	// The triangle's corners are 120° apart with one on +Z: 0.5 · sin 120° = 0.4330 and 0.5 · cos
	// 120° = −0.25.
	EXPECT_TRUE(hasPoint(trillion, {0.4330127F, 0.25F, -0.25F}));
	EXPECT_TRUE(hasPoint(trillion, {-0.8660254F, 0, -0.5F}));
	EXPECT_TRUE(hasPoint(trillion, {0, 0, 1}));
	EXPECT_TRUE(hasPoint(trillion, {0, -0.75F, 0.1F}));
	// Without a corner cut the two points at each corner coincide, so the ring of six shows only
	// three positions although its triangles are still generated.
	EXPECT_EQ(pointsAtHeight(trillion, 0.25F).size(), 3U);

	/* Cut corners: each corner of the triangle becomes two points cornerCut × radius away along its edges. */
	const auto cut = generateTrillionCutGem(1.0F, 1.0F, 0.5F, 0.2F, 1, Defaults);
	// The uncut girdle corners. Their difference points along the edge, and normalising it makes
	// the distance below independent of the edge length of about 1.732.
	const Vector3 top{0, 0, 1};
	const Vector3 left{-0.8660254F, 0, -0.5F};

	// Works out to (0, 1) + 0.2 · (−0.5, −0.8660) = (−0.1, 0.8268) in (x, z).
	EXPECT_TRUE(hasPoint(cut, top + (left - top).normalized() * 0.2F));
	EXPECT_EQ(pointsAtHeight(cut, 0).size(), 6U);

	/* Heights follow 0.25 × height above and 0.75 × height below the girdle. */
	const auto tall = generateTrillionCutGem(2.0F, 2.0F, 0.5F, 0.2F, 2, Defaults);

	// A height of 2 gives 0.5 and −1.5, independent of the radius and the number of tiers.
	EXPECT_FLOAT_EQ(tall.boundingBox().maximum[1], 0.5F);
	EXPECT_FLOAT_EQ(tall.boundingBox().minimum[1], -1.5F);
}

TEST(ShapeGeneratorGemsTest, OutlineCutsShareTheOvalConstruction)
{
	const auto oval = generateOvalCutGem(1.0F, 1.0F, 8, 0.5F, 45.0F, 45.0F, Defaults);

	/* Table of radius 0.5 at 0.5 (tan 45° is 1), girdle of radius 1, apex at −1. */
	ASSERT_EQ(oval.triangles().size(), 30U);
	EXPECT_FLOAT_EQ(oval.boundingBox().maximum[1], 0.5F);
	EXPECT_FLOAT_EQ(oval.boundingBox().minimum[1], -1.0F);
	EXPECT_TRUE(hasPoint(oval, {0.5F, 0.5F, 0}));
	EXPECT_TRUE(hasPoint(oval, {0, 0, 1}));
	EXPECT_TRUE(hasPoint(oval, {0, -1, 0}));

	/* The oval keeps the plain fan from the first table point: (T1, T0, T2) first. */
	EXPECT_EQ(corner(oval, 0, 1).position, (Vector3{0.5F, 0.5F, 0}));
	// T1 is the table point at 45°: 0.5 · cos 45° = 0.3535. The middle corner of the triangle is
	// the fan's centre T0, which gives the winding that faces +Y.
	expectNear(corner(oval, 0, 0).position, {0.35355339F, 0.5F, 0.35355339F});

	/* Colours map ±1 / inverseExtent onto 0 … 1: the girdle point (−1, 0, 0) is (0, 0.5, 0.5, 1). */
	for ( size_t triangle = 0; triangle < oval.triangles().size(); ++triangle )
	{
		for ( size_t index = 0; index < 3; ++index )
		{
			const auto & position = corner(oval, triangle, index).position;
			const auto & color = cornerColor(oval, triangle, index);

			// The table point (0.5, 0.5, 0), for instance, has the colour (0.75, 0.75, 0.5). The
			// height goes through the same mapping as x and z.
			expectNear({color[0], color[1], color[2]}, (position + Vector3{1, 1, 1}) * 0.5F, 1e-6F);
		}
	}

	/* A cushion of squareness 2, a marquise and a pear of sharpness 1 are the oval, point for point. */
	const auto reference = generateOvalCutGem(1.5F, 1.0F, 24, 0.55F, 35.0F, 41.0F, Defaults);
	// Equality is exact, so at these neutral values the special outlines have to yield the very
	// floats of the plain ellipse; a result that is only close does not pass.
	const std::vector< std::pair< std::string, ShapeF > > twins{
		{"cushion", generateCushionCutGem(1.5F, 1.0F, 2.0F, 24, 0.55F, 35.0F, 41.0F, Defaults)},
		{"marquise", generateMarquiseCutGem(1.5F, 1.0F, 1.0F, 24, 0.55F, 35.0F, 41.0F, Defaults)},
		{"pear", generatePearCutGem(1.5F, 1.0F, 1.0F, 24, 0.55F, 35.0F, 41.0F, Defaults)},
	};

	for ( const auto & [name, twin] : twins )
	{
		SCOPED_TRACE(name);
		// The loops index both shapes with the reference's triangle count, so unequal counts have
		// to end the test here.
		ASSERT_EQ(twin.triangles().size(), reference.triangles().size());

		for ( size_t triangle = 0; triangle < reference.triangles().size(); ++triangle )
		{
			for ( size_t index = 0; index < 3; ++index )
			{
				// Asserted, because one shifted point would otherwise report a failure for each
				// triangle after it.
				ASSERT_EQ(corner(twin, triangle, index).position, corner(reference, triangle, index).position);
				ASSERT_EQ(corner(twin, triangle, index).textureCoordinates, corner(reference, triangle, index).textureCoordinates);
			}
		}
	}

	/* The table's texture coordinates come from the angle alone: a squarer cushion maps the same disc. */
	const auto cushion = generateCushionCutGem(1.5F, 1.0F, 6.0F, 24, 0.55F, 35.0F, 41.0F, Defaults);

	// The first 24 − 2 = 22 triangles are the table. Band facets are left out, because their
	// coordinates follow the facet's size, which does change with the squareness.
	for ( size_t triangle = 0; triangle < 22; ++triangle )
	{
		for ( size_t index = 0; index < 3; ++index )
		{
			EXPECT_EQ(corner(cushion, triangle, index).textureCoordinates, corner(reference, triangle, index).textureCoordinates);
		}
	}
}

TEST(ShapeGeneratorGemsTest, OutlineShapes)
{
	/* Marquise: the tips on the X axis, the widest point on Z; cushion of squareness 4 at 45°: √cos 45° of each radius. */
	const auto marquise = generateMarquiseCutGem(2.0F, 1.0F, 3.0F, 16, 0.5F, 35.0F, 41.0F, Defaults);

	// With 16 segments the outline has a point at each quarter turn, so both tips and the widest
	// points are present.
	EXPECT_TRUE(hasPoint(marquise, {2, 0, 0}));
	EXPECT_TRUE(hasPoint(marquise, {0, 0, 1}, 1e-6F));
	EXPECT_TRUE(hasPoint(marquise, {-2, 0, 0}, 1e-6F));

	const auto cushion = generateCushionCutGem(2.0F, 1.0F, 4.0F, 8, 0.5F, 35.0F, 41.0F, Defaults);
	// A squareness of 4 raises the cosine to the power 2 / 4, a square root, while 2 would leave
	// it as it is. At 45° sine and cosine agree, so one factor serves both axes: the point is
	// about (1.682, 0.841) and not (1.414, 0.707).
	const float root = std::sqrt(std::cos(0.78539816F));

	EXPECT_NEAR(root, 0.841F, 1e-3F);
	EXPECT_TRUE(hasPoint(cushion, {2 * root, 0, root}, 1e-6F));

	/* Pear of sharpness 3: exponent ≈ 2.707 at 45° and ≈ 1.293 at 135°. */
	const auto pear = generatePearCutGem(2.0F, 1.0F, 3.0F, 8, 0.5F, 35.0F, 41.0F, Defaults);
	// Both cos 45° and sin 45°. It also appears in the exponents below, which are 2 + cos θ for
	// this sharpness.
	const double half = std::sqrt(0.5);

	// 0.7071 to the power 2.707 is about 0.391, while on the other side the power 1.293 leaves
	// about 0.639. The pear is therefore narrow towards +X and round towards −X.
	EXPECT_TRUE(hasPoint(pear, {static_cast< float >(2 * half), 0, static_cast< float >(std::pow(half, 2 + half))}, 2e-6F));
	EXPECT_TRUE(hasPoint(pear, {static_cast< float >(-2 * half), 0, static_cast< float >(std::pow(half, 2 - half))}, 2e-6F));

	/* Heart of size 1: cleft (0.3125, 0), widest at (0.25, ±1), tip at (−1.0625, 0). */
	const auto heart = generateHeartCutGem(1.0F, 4, 0.5F, 45.0F, 45.0F, Defaults);

	// Four segments give exactly one outline point per quarter turn, which are the four named
	// places.
	for ( const auto & point : std::vector< Vector3 >{{0.3125F, 0, 0}, {0.25F, 0, 1}, {-1.0625F, 0, 0}, {0.25F, 0, -1}} )
	{
		EXPECT_TRUE(hasPoint(heart, point, 1e-6F)) << point[0] << ", " << point[2];
	}

	/* The heart's crown is 0.15 × size × tan(crownAngle) whatever the table; its apex 0.5 × size × tan(pavilionAngle) deep. */
	for ( const float tableRatio : {0.2F, 0.5F, 0.9F} )
	{
		// Size 2 and 45° make the expectations plain: 0.15 · 2 = 0.3, 0.5 · 2 = 1 and the tip at 2
		// · −1.0625 = −2.125. The brilliant rule would instead let the crown shrink as the table
		// grows.
		const auto shape = generateHeartCutGem(2.0F, 32, tableRatio, 45.0F, 45.0F, Defaults);

		EXPECT_FLOAT_EQ(shape.boundingBox().maximum[1], 0.3F);
		EXPECT_FLOAT_EQ(shape.boundingBox().minimum[1], -1.0F);
		EXPECT_NEAR(shape.boundingBox().minimum[0], -2.125F, 1e-6F);
	}

	/* Rose: one ring goes straight from the rim to the apex. */
	const auto single = generateRoseCutGem(1.0F, 0.5F, 1, 8, Defaults);

	// 6 triangles on top and 8 down to the apex, with no band between them.
	ASSERT_EQ(single.triangles().size(), 14U);
	EXPECT_EQ(pointsAtHeight(single, 0).size(), 8U);
	EXPECT_EQ(pointsAtHeight(single, -0.5F).size(), 1U);

	/* Two rings of 8: the second row of radius 0.5 at −0.125; the top face's coordinates from the angle. */
	const auto rose = generateRoseCutGem(1.0F, 0.5F, 2, 8, Defaults);

	ASSERT_EQ(rose.triangles().size(), 30U);

	for ( const auto & [x, z] : pointsAtHeight(rose, -0.125F) )
	{
		EXPECT_NEAR(std::hypot(x, z), 0.5F, 1e-6F);
	}

	// The loop above would also pass if no point lay at this height, so the count is what proves
	// that the row exists.
	EXPECT_EQ(pointsAtHeight(rose, -0.125F).size(), 8U);
	EXPECT_EQ(corner(rose, 0, 1).position, (Vector3{1, 0, 0}));
	EXPECT_EQ(corner(rose, 0, 1).textureCoordinates, (Vector3{1, 0.5F, 0}));
	// The point at 45° maps to 0.5 + 0.5 · cos 45° = 0.85355 in both coordinates.
	expectNear(corner(rose, 0, 0).textureCoordinates, {0.85355339F, 0.85355339F, 0});

	/* The rose's colours use max(height, radius): the rim point (1, 0, 0) is (1, 0.5, 0.5). */
	EXPECT_EQ(cornerColor(rose, 0, 1), (Color{1, 0.5F, 0.5F, 1}));
}

/* Where an outline is not convex at the table's first point (sharp marquise and pear tips, a pinched cushion) or a
 * princess culet is a star, a fan from that point would fold back over itself; the flat faces are tiled instead,
 * with the same number of triangles, all facing out and covering the outline once. */
TEST(ShapeGeneratorGemsTest, NonConvexFlatFacesAreTiledWithoutFolds)
{
	// Here top selects the face to examine: the table for the pointed outlines, the culet for the
	// princess, whose star is at the bottom.
	struct Case
	{
		const char * name;
		ShapeF shape;
		bool top;
	};

	const Case cases[] = {
		{"marquise", generateMarquiseCutGem(2.0F, 1.0F, 3.0F, 32, 0.5F, 35.0F, 41.0F, Defaults), true},
		{"pear", generatePearCutGem(1.5F, 1.0F, 4.0F, 64, 0.5F, 35.0F, 41.0F, Defaults), true},
		{"cushion", generateCushionCutGem(1.0F, 1.0F, 0.5F, 48, 0.5F, 35.0F, 41.0F, Defaults), true},
		{"princess", generatePrincessCutGem(2.0F, 0.8F, 0.6F, 0.9F, 2, Defaults), false},
	};

	for ( const auto & [name, shape, top] : cases )
	{
		SCOPED_TRACE(name);

		const float y = top ? shape.boundingBox().maximum[1] : shape.boundingBox().minimum[1];
		const auto flat = flatTrianglesAt(shape, y);
		// The exact height keeps points of neighbouring rings out; the ring's size sets the
		// expected number of triangles.
		const auto ring = pointsAtHeight(shape, y, 0);

		// A simple polygon of n points splits into n − 2 triangles, however it is tiled: 30 for
		// the marquise's 32.
		ASSERT_EQ(flat.size(), ring.size() - 2);

		double tiled = 0;

		for ( const size_t triangle : flat )
		{
			const double area = doubleAreaXZ(corner(shape, triangle, 0).position, corner(shape, triangle, 1).position, corner(shape, triangle, 2).position);

			/* Facing +Y means clockwise in (x, z). */
			EXPECT_LT(top ? area : -area, 0.0) << "triangle " << triangle;
			expectNear(corner(shape, triangle, 0).normal, {0, top ? 1.0F : -1.0F, 0}, 1e-6F);
			// Absolute values are added so that a folded triangle cannot cancel out another one.
			// With overlaps the sum would exceed the outline's area.
			tiled += std::abs(area);
		}

		/* The ring's own area from its points in angle order. */
		std::vector< std::pair< float, float > > points(ring.begin(), ring.end());
		// The set is ordered by x, which is not the order around the ring. Sorting by angle
		// restores it only for outlines that each ray from the centre crosses once; a new case has
		// to keep to that.
		std::sort(points.begin(), points.end(), [] (const auto & a, const auto & b) { return std::atan2(a.second, a.first) < std::atan2(b.second, b.first); });

		double area = 0;

		// The shoelace sum, closed by the remainder that leads the last point back to the first.
		// It stays doubled, like the triangle areas, so neither side is halved. Ascending angles
		// make it positive, and it can therefore scale the tolerance.
		for ( size_t index = 0; index < points.size(); ++index )
		{
			const auto & [x0, z0] = points[index];
			const auto & [x1, z1] = points[(index + 1) % points.size()];

			area += static_cast< double >(x0) * z1 - static_cast< double >(x1) * z0;
		}

		EXPECT_NEAR(tiled, area, 1e-6 * area);
	}
}

TEST(ShapeGeneratorGemsTest, FacetTextureCoordinatesSpanTheLargerSide)
{
	/* After the emerald's table fan (6 triangles), every band facet is a pair of triangles (L[k], U[k], L[n]), (L[n], U[k], U[n]). */
	const auto shape = generateEmeraldCutGem(2.0F, 1.0F, 0.8F, 0.6F, 0.3F, 2, Defaults);

	// Steps over the 32 band facets, triangles 6 to 69. The bound stops before the last six, which
	// are the culet and have no partner triangles.
	for ( size_t first = 6; first + 6 < shape.triangles().size(); first += 2 )
	{
		SCOPED_TRACE(first);

		// The running minimum and maximum start at the opposite ends of 0 … 1, so the first corner
		// replaces them.
		float maximumU = 0;
		float maximumV = 0;
		float minimumU = 1;
		float minimumV = 1;

		for ( const size_t triangle : {first, first + 1} )
		{
			for ( size_t index = 0; index < 3; ++index )
			{
				const auto & uv = corner(shape, triangle, index).textureCoordinates;

				maximumU = std::max(maximumU, uv[0]);
				maximumV = std::max(maximumV, uv[1]);
				minimumU = std::min(minimumU, uv[0]);
				minimumV = std::min(minimumV, uv[1]);
			}
		}

		EXPECT_FLOAT_EQ(minimumU, 0);
		EXPECT_FLOAT_EQ(minimumV, 0);
		EXPECT_FLOAT_EQ(std::max(maximumU, maximumV), 1);
		// The shorter side stays below 1 because both directions share one scale, which keeps the
		// facet's proportions. This would not hold for a facet with equal sides, so the emerald's
		// values matter here.
		EXPECT_LT(std::min(maximumU, maximumV), 1);

		/* The shared corner U[k] has one texture coordinate in both triangles. */
		EXPECT_EQ(corner(shape, first, 1).textureCoordinates, corner(shape, first + 1, 1).textureCoordinates);
	}

	/* The girdle's colour: red 1 at x = 1, red 0 at x = −1 (the emerald's largest half-size is 1). */
	for ( size_t triangle = 0; triangle < shape.triangles().size(); ++triangle )
	{
		for ( size_t index = 0; index < 3; ++index )
		{
			const auto & position = corner(shape, triangle, index).position;

			// At the girdle's far sides the mapping (x / 1 + 1) / 2 gives exactly 1 and 0, so the
			// comparison needs no tolerance.
			if ( position[1] == 0 && std::abs(position[0]) == 1 )
			{
				EXPECT_EQ(cornerColor(shape, triangle, index)[0], position[0] > 0 ? 1.0F : 0.0F);
			}
		}
	}
}

TEST(ShapeGeneratorGemsTest, CountsOutsideTheirRangeAreRefused)
{
	// The builders are called inside the loop and not while the table is filled, so each message
	// reaches the log capture of its own case.
	struct Case
	{
		const char * name;
		std::function< ShapeF () > make;
		const char * message;
	};

	// Most large counts are the first beyond the cap: baguette 4 + 16 · 262144 = 4194308, trillion
	// 8 + 24 · 174763 = 4194320, rose 511 + 4095 · 1026 + 513 = 4202494; one tier or segment less
	// stays below. For 2^32 + 3 segments the count is 2^34 + 10, whose low 32 bits are 10, the
	// same as for 3 segments. For 2^63 even the product 4 · n wraps in 64 bits, so the check has
	// to come before the multiplication.
	const Case cases[] = {
		{"diamond 0 segments", [] { return generateDiamondCutGem(1.0F, 0, 0.6F, 34.5F, 40.75F, Defaults); }, "ShapeGenerator::generateDiamondCutGem(), 0 segments given, at least 3 needed: nothing generated !"},
		{"diamond 2 segments", [] { return generateDiamondCutGem(1.0F, 2, 0.6F, 34.5F, 40.75F, Defaults); }, "ShapeGenerator::generateDiamondCutGem(), 2 segments given, at least 3 needed: nothing generated !"},
		{"oval", [] { return generateOvalCutGem(1.0F, 1.0F, 2, 0.5F, 45.0F, 45.0F, Defaults); }, "ShapeGenerator::generateOvalCutGem(), 2 segments given, at least 3 needed: nothing generated !"},
		{"cushion", [] { return generateCushionCutGem(1.0F, 1.0F, 4.0F, 1, 0.5F, 45.0F, 45.0F, Defaults); }, "ShapeGenerator::generateCushionCutGem(), 1 segments given, at least 3 needed: nothing generated !"},
		{"marquise", [] { return generateMarquiseCutGem(1.0F, 1.0F, 2.0F, 2, 0.5F, 45.0F, 45.0F, Defaults); }, "ShapeGenerator::generateMarquiseCutGem(), 2 segments given, at least 3 needed: nothing generated !"},
		{"pear", [] { return generatePearCutGem(1.0F, 1.0F, 2.0F, 0, 0.5F, 45.0F, 45.0F, Defaults); }, "ShapeGenerator::generatePearCutGem(), 0 segments given, at least 3 needed: nothing generated !"},
		{"heart", [] { return generateHeartCutGem(1.0F, 2, 0.5F, 45.0F, 45.0F, Defaults); }, "ShapeGenerator::generateHeartCutGem(), 2 segments given, at least 3 needed: nothing generated !"},
		{"rose 0 rings", [] { return generateRoseCutGem(1.0F, 0.5F, 0, 8, Defaults); }, "ShapeGenerator::generateRoseCutGem(), 0 rings given, at least 1 needed: nothing generated !"},
		{"rose 2 segments", [] { return generateRoseCutGem(1.0F, 0.5F, 2, 2, Defaults); }, "ShapeGenerator::generateRoseCutGem(), 2 segments given, at least 3 needed: nothing generated !"},
		/* Counts whose 32-bit triangle count would wrap, and counts beyond the cap. */
		{"diamond 2^32 + 3 segments", [] { return generateDiamondCutGem(1.0F, (uint64_t{1} << 32) + 3, 0.6F, 34.5F, 40.75F, Defaults); }, "ShapeGenerator::generateDiamondCutGem(), the counts given would make more than 4194304 triangles: nothing generated !"},
		{"diamond 2^63 segments", [] { return generateDiamondCutGem(1.0F, uint64_t{1} << 63, 0.6F, 34.5F, 40.75F, Defaults); }, "ShapeGenerator::generateDiamondCutGem(), the counts given would make more than 4194304 triangles: nothing generated !"},
		{"heart", [] { return generateHeartCutGem(1.0F, 1048577, 0.5F, 45.0F, 45.0F, Defaults); }, "ShapeGenerator::generateHeartCutGem(), the counts given would make more than 4194304 triangles: nothing generated !"},
		{"emerald", [] { return generateEmeraldCutGem(2.0F, 1.0F, 0.8F, 0.6F, 0.3F, uint64_t{1} << 40, Defaults); }, "ShapeGenerator::generateEmeraldCutGem(), the counts given would make more than 4194304 triangles: nothing generated !"},
		{"baguette", [] { return generateBaguetteCutGem(2.0F, 1.0F, 0.8F, 0.6F, 262144, Defaults); }, "ShapeGenerator::generateBaguetteCutGem(), the counts given would make more than 4194304 triangles: nothing generated !"},
		{"princess", [] { return generatePrincessCutGem(2.0F, 0.8F, 0.6F, 0.3F, 131072, Defaults); }, "ShapeGenerator::generatePrincessCutGem(), the counts given would make more than 4194304 triangles: nothing generated !"},
		{"trillion", [] { return generateTrillionCutGem(1.0F, 1.0F, 0.5F, 0.2F, 174763, Defaults); }, "ShapeGenerator::generateTrillionCutGem(), the counts given would make more than 4194304 triangles: nothing generated !"},
		{"rose", [] { return generateRoseCutGem(1.0F, 0.5F, 4096, 513, Defaults); }, "ShapeGenerator::generateRoseCutGem(), the counts given would make more than 4194304 triangles: nothing generated !"},
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.name);

		// Has to exist before the shape is made, or the message would be missed. A new one per
		// case keeps the counts separate.
		const Ovl::Tests::CapturedLog log;
		const auto shape = entry.make();

		// A refusal returns an empty shape, not a partly built one, so callers can recognise it by
		// the missing triangles.
		EXPECT_TRUE(shape.triangles().empty());
		EXPECT_TRUE(shape.vertices().empty());
		EXPECT_EQ(log.count(Severity::Error, TracerTag, entry.message), 1U);
		// Together with the count above: the expected error is the only thing logged, once per
		// refused call.
		EXPECT_EQ(log.size(), 1U);
	}
}

/* Without a tier a step cut would be its table and its culet floating apart: it is built with one tier instead. */
TEST(ShapeGeneratorGemsTest, StepCutsWithoutTiersGetOne)
{
	struct Case
	{
		const char * name;
		// Takes the tier count so that the same parameters can be built with 0 and with 1.
		std::function< ShapeF (uint64_t) > make;
	};

	const Case cases[] = {
		{"generateEmeraldCutGem", [] (uint64_t tiers) { return generateEmeraldCutGem(2.0F, 1.0F, 0.8F, 0.6F, 0.3F, tiers, Defaults); }},
		{"generateBaguetteCutGem", [] (uint64_t tiers) { return generateBaguetteCutGem(2.0F, 1.0F, 0.8F, 0.6F, tiers, Defaults); }},
		{"generatePrincessCutGem", [] (uint64_t tiers) { return generatePrincessCutGem(2.0F, 0.8F, 0.6F, 0.3F, tiers, Defaults); }},
		{"generateTrillionCutGem", [] (uint64_t tiers) { return generateTrillionCutGem(1.0F, 1.0F, 0.5F, 0.2F, tiers, Defaults); }},
	};

	for ( const auto & [name, make] : cases )
	{
		SCOPED_TRACE(name);

		const Ovl::Tests::CapturedLog log;
		// Both builds run under one capture on purpose: the single entry expected below then also
		// shows that a count of 1 logs nothing.
		const auto shape = make(0);
		const auto reference = make(1);

		// The case's name is put into the message, so it has to be the generator's exact function
		// name.
		EXPECT_EQ(log.count(Severity::Error, TracerTag, std::string{"ShapeGenerator::"} + name + "(), 0 tiers would leave the table and the culet unconnected: 1 tier used !"), 1U);
		EXPECT_EQ(log.size(), 1U);
		ASSERT_EQ(shape.triangles().size(), reference.triangles().size());
		EXPECT_EQ(shape.vertices().size(), reference.vertices().size());
		EXPECT_TRUE(Ovl::Tests::analyzeTopology(shape, 1e-12).isClosedAndConsistent());
	}
}

TEST(ShapeGeneratorGemsTest, OptionsReachTheBuilder)
{
	ShapeBuilderOptions< float > options;
	options.centerAtBottom = true;
	options.flipGeometry = true;

	const auto shape = generateDiamondCutGem(1.0F, 16, 0.6F, 34.5F, 40.75F, options);
	const auto topology = Ovl::Tests::analyzeTopology(shape, 1e-12);

	// Unmoved, the apex would be at −0.8617; the option lifts the gem until its lowest point lies
	// at 0.
	EXPECT_FLOAT_EQ(shape.boundingBox().minimum[1], 0);
	EXPECT_TRUE(topology.isClosedAndConsistent());
	// Flipping turns each triangle around, so neighbours still agree and the solid stays closed
	// while its volume becomes negative.
	EXPECT_LT(topology.signedVolume, 0.0);
	// The first triangle belongs to the table, which faces +Y without the option.
	EXPECT_EQ(corner(shape, 0, 0).normal, (Vector3{0, -1, 0}));
}

/* The same values give the same shape, bit for bit, whichever thread builds it and however many build at once. */
TEST(ShapeGeneratorGemsTest, GenerationIsDeterministic)
{
	const auto table = gemTable();
	// Compares in stored order, so the same gem with its vertices or triangles arranged
	// differently counts as different.
	const auto sameShape = [] (const ShapeF & a, const ShapeF & b) {
		// The sizes are compared first because the loops below index both shapes up to the length
		// of the first.
		if ( a.vertices().size() != b.vertices().size() || a.triangles().size() != b.triangles().size() || a.vertexColors() != b.vertexColors() )
		{
			return false;
		}

		for ( size_t index = 0; index < a.vertices().size(); ++index )
		{
			const auto & left = a.vertices()[index];
			const auto & right = b.vertices()[index];

			if ( left.position != right.position || left.normal != right.normal || left.textureCoordinates != right.textureCoordinates || left.tangent != right.tangent )
			{
				return false;
			}
		}

		for ( size_t index = 0; index < a.triangles().size(); ++index )
		{
			if ( a.triangles()[index].vertexIndices != b.triangles()[index].vertexIndices || a.triangles()[index].vertexColorIndices != b.triangles()[index].vertexColorIndices )
			{
				return false;
			}
		}

		return true;
	};

	// The reference is built on this thread before any other one starts.
	std::vector< ShapeF > serial;

	for ( const auto & entry : table )
	{
		serial.push_back(entry.make());
	}

	// Sized once and never resized, so the references handed to the threads stay valid while they
	// run.
	std::vector< std::vector< ShapeF > > parallel(4);
	std::vector< std::thread > threads;

	for ( auto & results : parallel )
	{
		// Each thread appends to its own vector and shares only the constant table, so no lock is
		// needed. Captured by reference, both must live until the threads are joined.
		threads.emplace_back([&table, &results] {
			for ( const auto & entry : table )
			{
				results.push_back(entry.make());
			}
		});
	}

	for ( auto & thread : threads )
	{
		// The results may be read only after this. Destroying a thread that is still joinable
		// would end the program, so nothing that can leave the test early may be put before this
		// loop.
		thread.join();
	}

	for ( const auto & results : parallel )
	{
		ASSERT_EQ(results.size(), serial.size());

		for ( size_t index = 0; index < serial.size(); ++index )
		{
			// An expectation and not an assertion, so one run names each cut that differs.
			EXPECT_TRUE(sameShape(results[index], serial[index])) << table[index].name;
		}
	}
}

/* An independent program reads each gem written as binary STL: admesh, matching edges exactly, finds every facet
 * connected on all three edges, one part, no edge to fix or facet to reverse, and the volume the shape encloses; the
 * assimp command counts the same triangles and bounds. */
TEST(ShapeGeneratorGemsTest, IndependentProgramsFindClosedSolids)
{
	OVALIS_REQUIRE_TOOLS("admesh", "assimp");

	const Ovl::Tests::ScratchDirectory scratch;
	// The parameters stay away from the ends of their ranges, where facets collapse: the report
	// has to show no degenerate facets and as many facets as the shape has triangles. That is why
	// the trillion has a corner cut of 0.15 here.
	const std::vector< std::pair< std::string, ShapeF > > gems{
		{"diamond", generateDiamondCutGem(1.0F, 32, 0.56F, 34.5F, 40.75F, Defaults)},
		{"emerald", generateEmeraldCutGem(1.5F, 1.0F, 0.7F, 0.6F, 0.25F, 3, Defaults)},
		{"asscher", generateEmeraldCutGem(1.0F, 1.0F, 0.7F, 0.6F, 0.35F, 3, Defaults)},
		{"baguette", generateBaguetteCutGem(2.0F, 0.7F, 0.5F, 0.6F, 2, Defaults)},
		{"princess", generatePrincessCutGem(1.0F, 0.8F, 0.6F, 0.7F, 3, Defaults)},
		{"trillion", generateTrillionCutGem(1.0F, 0.8F, 0.55F, 0.15F, 2, Defaults)},
		{"oval", generateOvalCutGem(1.4F, 1.0F, 40, 0.55F, 34.0F, 41.0F, Defaults)},
		{"cushion", generateCushionCutGem(1.2F, 1.0F, 4.0F, 40, 0.55F, 34.0F, 41.0F, Defaults)},
		{"marquise", generateMarquiseCutGem(2.0F, 1.0F, 3.0F, 40, 0.5F, 34.0F, 41.0F, Defaults)},
		{"pear", generatePearCutGem(1.5F, 1.0F, 3.0F, 40, 0.5F, 34.0F, 41.0F, Defaults)},
		{"heart", generateHeartCutGem(1.0F, 48, 0.5F, 34.0F, 41.0F, Defaults)},
		{"rose", generateRoseCutGem(1.0F, 0.6F, 4, 24, Defaults)},
	};

	for ( const auto & [name, shape] : gems )
	{
		SCOPED_TRACE(name);

		const auto path = scratch / (name + ".stl");

		{
			// The inner block destroys the stream before the tools open the file, so they do not
			// read one that is still being written.
			Ovl::Base::IO::FileStream stream{path, Ovl::Base::IO::FileStream::Mode::Write};
			// The additional parentheses keep the macro from splitting its argument at the comma
			// between the template parameters.
			ASSERT_TRUE((FileFormatSTL< float, uint32_t >{}.writeStream(stream, shape, {})));
		}

		const auto report = scratch / (name + ".txt");

		ASSERT_EQ(Ovl::Tests::runTool({"admesh", "--exact", "--normal-directions", "--normal-values", path.string()}, report), 0);

		std::istringstream lines{Ovl::Tests::ScratchDirectory::read(report)};
		std::map< std::string, std::string > values;

		for ( std::string line; std::getline(lines, line); )
		{
			/* "Name   :  original   final" or "Number of parts  :  1   Volume  :  2.5". */
			std::istringstream fields{line};
			std::string part;
			std::vector< std::string > pieces;

			// Splitting at the colons gives two pieces for a normal line, three for a line with
			// two pairs and one for headings, which are then ignored.
			while ( std::getline(fields, part, ':') )
			{
				pieces.push_back(part);
			}

			if ( pieces.size() >= 2 )
			{
				// Strips spaces only. For text made of nothing but spaces the first erase empties
				// it, and the second then starts at position 0 and does no harm.
				const auto trim = [] (std::string text) {
					text.erase(0, text.find_first_not_of(' '));
					text.erase(text.find_last_not_of(' ') + 1);

					return text;
				};

				// Extraction stops at the first blank, so of the two columns the original one is
				// kept and the final one is dropped.
				std::istringstream first{pieces[1]};
				std::string value;
				first >> value;
				values[trim(pieces[0])] = value;

				if ( pieces.size() == 3 )
				{
					/* The second pair shares the line: its name follows the first value. */
					std::string rest;
					// Continues where the extraction stopped: after "1" in "  1   Volume  " the
					// rest is the name Volume, and the third piece is its value.
					std::getline(first, rest);
					values[trim(rest)] = trim(pieces[2]);
				}
			}
		}

		const auto topology = Ovl::Tests::analyzeTopology(shape, 1e-12);

		// Looking up a missing name yields an empty string, which equals none of the expected
		// values. A report with other wording therefore fails and does not pass unnoticed.
		EXPECT_EQ(values["Number of facets"], std::to_string(shape.triangles().size()));
		EXPECT_EQ(values["Total disconnected facets"], "0");
		EXPECT_EQ(values["Number of parts"], "1");
		EXPECT_EQ(values["Degenerate facets"], "0");
		EXPECT_EQ(values["Edges fixed"], "0");
		EXPECT_EQ(values["Facets reversed"], "0");
		EXPECT_EQ(values["Backwards edges"], "0");
		// Must come before the conversion, because std::stod throws on an empty string. The report
		// is printed to show what was read instead.
		ASSERT_FALSE(values["Volume"].empty()) << Ovl::Tests::ScratchDirectory::read(report);
		// The tolerance is relative, so it suits gems of different size; it needs the positive
		// volume of an outward-wound solid.
		EXPECT_NEAR(std::stod(values["Volume"]), topology.signedVolume, 1e-5 * topology.signedVolume);

		const auto reading = Ovl::Tests::readIndependently(path, scratch);

		// Ends the test before the result is dereferenced below.
		ASSERT_TRUE(reading) << "assimp refused the file";
		EXPECT_EQ(reading->faces, shape.triangles().size());

		// The allowance has a fixed part for bounds at 0, like the rose's top, and one that grows
		// with the value: a bound of 2 may differ by 0.000021.
		for ( size_t axis = 0; axis < 3; ++axis )
		{
			/* "assimp info" prints six significant digits. */
			EXPECT_NEAR(reading->minimum[axis], shape.boundingBox().minimum[axis], 1e-6F + 1e-5F * std::abs(shape.boundingBox().minimum[axis]));
			EXPECT_NEAR(reading->maximum[axis], shape.boundingBox().maximum[axis], 1e-6F + 1e-5F * std::abs(shape.boundingBox().maximum[axis]));
		}
	}
}
