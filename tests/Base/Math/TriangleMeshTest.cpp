/*
 * Checks a triangle mesh from its build to its queries: welding of equal positions, marking of
 * active edges, the shape of the bounding hierarchy, and the correction of contact normals at
 * inner edges. Small meshes made by hand pin down exact results, including rejected input. A
 * terrain of about a million triangles is then built once for its whole suite, and overlap, ray
 * and sphere cast queries through the hierarchy must equal a plain scan over all triangle boxes.
 * That comparison relies on box i belonging to triangle i of the built mesh.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Math/Space3D/ShapeCast.hpp"
#include "Base/Math/Space3D/TriangleMesh.hpp"
#include "Support/MathReference.hpp"

namespace
{
	using namespace Ovl::Base::Math::Space3D;
	using Vector3 = Ovl::Base::Math::Vector< 3, float >;
	using Mesh = TriangleMesh< float >;
	using Ovl::Tests::vectorsNear;

	constexpr float FlatCosine = Mesh::DefaultFlatCosine;

	TEST(TriangleMeshTest, FlatSquareSharesAnInactiveEdge)
	{
		const std::vector< Vector3 > shared{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
		const std::vector< uint32_t > sharedIndices{0, 2, 1, 0, 3, 2};

		/* The same square with every triangle owning copies of its positions. */
		const std::vector< Vector3 > separate{{0, 0, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {1, 0, 1}};
		const std::vector< uint32_t > separateIndices{0, 1, 2, 3, 4, 5};

		// Both forms must give the same result, which means that neighbours are found by position
		// and not by index. In the activity masks, bit n stands for the edge from corner n to the
		// next one, and a cleared bit marks an edge shared with a flat neighbour.
		for ( const auto & [vertices, indices] : {std::pair{shared, sharedIndices}, std::pair{separate, separateIndices}} )
		{
			Mesh mesh;
			ASSERT_TRUE(mesh.build(vertices, indices, FlatCosine));
			ASSERT_EQ(mesh.triangleCount(), 2U);
			/* Edge 0 -> 2 is slot 0 of the first triangle and slot 2 of the second. */
			EXPECT_EQ(mesh.activeEdges()[0], 0b110);
			EXPECT_EQ(mesh.activeEdges()[1], 0b011);
			EXPECT_TRUE(vectorsNear(mesh.normals()[0], Vector3{0, 1, 0}, 1e-6F));
			EXPECT_EQ(mesh.boundsMinimum(), (Vector3{0, 0, 0}));
			EXPECT_EQ(mesh.boundsMaximum(), (Vector3{1, 0, 1}));
		}
	}

	TEST(TriangleMeshTest, CreasesStayActiveAndValleysDoNot)
	{
		struct Case
		{
			const char * name;
			std::vector< Vector3 > vertices;
			std::vector< uint32_t > indices;
			uint8_t left;
			uint8_t right;
		};

		/* Two slopes meeting at 90 degrees along the z axis; the shared edge is slot 2 of the left
		 * triangle and slot 0 of the right one. */
		const std::vector< Case > cases{
			{"roof ridge (convex)", {{0, 1, 0}, {0, 1, 1}, {-1, 0, 1}, {1, 0, 1}}, {0, 2, 1, 0, 1, 3}, 0b111, 0b111},
			{"valley (concave)", {{0, 0, 0}, {0, 0, 1}, {-1, 1, 1}, {1, 1, 1}}, {0, 2, 1, 0, 1, 3}, 0b011, 0b110},
			{"folded back onto itself", {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0.0001F, 1}}, {0, 2, 1, 0, 1, 3}, 0b111, 0b111},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);
			Mesh mesh;
			ASSERT_TRUE(mesh.build(test.vertices, test.indices, FlatCosine));
			/* Two triangles make a single leaf: the order is kept. */
			EXPECT_EQ(mesh.activeEdges()[0], test.left);
			EXPECT_EQ(mesh.activeEdges()[1], test.right);
		}

		/* A fin on the ridge: three triangles share the edge, which stays active everywhere. */
		const std::vector< Vector3 > fin{{0, 1, 0}, {0, 1, 1}, {-1, 0, 1}, {1, 0, 1}, {0, 3, 0}};
		Mesh mesh;
		ASSERT_TRUE(mesh.build(fin, std::vector< uint32_t >{0, 2, 1, 0, 1, 3, 0, 4, 1}, FlatCosine));
		for ( const auto bits : mesh.activeEdges() )
		{
			EXPECT_EQ(bits, 0b111);
		}
	}

	TEST(TriangleMeshTest, RejectedInputLeavesAnEmptyMesh)
	{
		const float nan = std::numeric_limits< float >::quiet_NaN();
		const std::vector< Vector3 > square{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
		const std::vector< Vector3 > withNaN{{0, 0, 0}, {1, 0, 0}, {1, nan, 1}, {0, 0, 1}};
		const std::vector< Vector3 > collinear{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};

		struct Case
		{
			const char * name;
			// Held by reference, so the vectors above must outlive the table.
			const std::vector< Vector3 > & vertices;
			std::vector< uint32_t > indices;
			float flatCosine;
		};

		// Each row breaks one rule. With four vertices the highest valid index is 3, so 4 is the
		// first one out of range. In the last row the indices are valid, but once the triangle
		// without area is left out nothing remains to build.
		const std::vector< Case > cases{
			{"no index", square, {}, FlatCosine},
			{"index count not a multiple of 3", square, {0, 2, 1, 0}, FlatCosine},
			{"index equal to the vertex count", square, {0, 2, 4}, FlatCosine},
			{"NaN vertex referenced", withNaN, {0, 2, 1}, FlatCosine},
			{"flat cosine above 1", square, {0, 2, 1}, 1.5F},
			{"flat cosine NaN", square, {0, 2, 1}, nan},
			{"only a degenerate triangle", collinear, {0, 1, 2}, FlatCosine},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);
			Mesh mesh;
			// A valid build comes first, so that the checks below prove that a failed build clears
			// the earlier content and does not merely leave a new mesh empty.
			ASSERT_TRUE(mesh.build(square, std::vector< uint32_t >{0, 2, 1}, FlatCosine));

			EXPECT_FALSE(mesh.build(test.vertices, test.indices, test.flatCosine));
			EXPECT_TRUE(mesh.triangles().empty());
			EXPECT_TRUE(mesh.normals().empty());
			EXPECT_TRUE(mesh.activeEdges().empty());
			EXPECT_TRUE(mesh.nodes().empty());
			EXPECT_EQ(mesh.boundsMinimum(), Vector3{});
			EXPECT_EQ(mesh.boundsMaximum(), Vector3{});
		}

		/* An unreferenced NaN vertex is welded on its own and does not stop the build. */
		Mesh mesh;
		// The indices 0, 3 and 1 avoid vertex 2, the one that holds the NaN.
		EXPECT_TRUE(mesh.build(withNaN, std::vector< uint32_t >{0, 3, 1}, FlatCosine));
	}

	TEST(TriangleMeshTest, WeldingSharesTheSmallestIndex)
	{
		const float nan = std::numeric_limits< float >::quiet_NaN();
		// Positions are matched by exact value. Index 2 repeats index 0, and -0.0 equals 0.0, so
		// index 4 takes 1. A NaN is not equal even to itself, so 3 and 5 keep their own numbers,
		// and 3.0001 is close to 3 but not the same, so 6 does too.
		const std::vector< Vector3 > vertices{{1, 2, 3}, {0, 0, 0}, {1, 2, 3}, {nan, 0, 0}, {-0.0F, 0, 0}, {nan, 0, 0}, {1, 2, 3.0001F}};

		const auto identifiers = Mesh::weldedIdentifiers(vertices);

		EXPECT_EQ(identifiers, (std::vector< uint32_t >{0, 1, 0, 3, 1, 5, 6}));
	}

	/* Triangles in a row along x; their centroids are distinct. */
	std::vector< uint32_t >
	rowOfTriangles (size_t count, std::vector< Vector3 > & vertices)
	{
		std::vector< uint32_t > indices;

		for ( size_t index = 0; index < count; ++index )
		{
			const auto x = static_cast< float >(index) * 2.0F;
			// Read before the insertion, so that it is the index of this triangle's first vertex;
			// the function can therefore also append to a list that already has content.
			const auto base = static_cast< uint32_t >(vertices.size());
			vertices.insert(vertices.end(), {{x, 0, 0}, {x, 0, 1}, {x + 1, 0, 0}});
			indices.insert(indices.end(), {base, base + 1, base + 2});
		}

		return indices;
	}

	TEST(TriangleMeshTest, HierarchyShape)
	{
		std::vector< Vector3 > fourVertices;
		const auto four = rowOfTriangles(4, fourVertices);
		Mesh small;
		// Four triangles still fit in one leaf, so the root is that leaf and holds all of them.
		ASSERT_TRUE(small.build(fourVertices, four, FlatCosine));
		ASSERT_EQ(small.nodes().size(), 1U);
		EXPECT_EQ(small.nodes()[0].triangleCount, 4U);
		EXPECT_EQ(small.nodes()[0].firstTriangle, 0U);

		std::vector< Vector3 > fiveVertices;
		const auto five = rowOfTriangles(5, fiveVertices);
		Mesh split;
		ASSERT_TRUE(split.build(fiveVertices, five, FlatCosine));
		// Five triangles exceed a leaf, which gives a root and two leaves. The first child follows
		// its parent directly, at index 1, so only the second child's index is stored. A triangle
		// count of 0 marks an inner node.
		ASSERT_EQ(split.nodes().size(), 3U);
		EXPECT_EQ(split.nodes()[0].triangleCount, 0U);
		EXPECT_EQ(split.nodes()[0].secondChild, 2U);
		EXPECT_EQ(split.nodes()[1].triangleCount + split.nodes()[2].triangleCount, 5U);
		// The leaves cover adjoining ranges: the second starts where the first, beginning at 0,
		// ends.
		EXPECT_EQ(split.nodes()[2].firstTriangle, split.nodes()[1].triangleCount);
		EXPECT_EQ(split.boundsMinimum(), (Vector3{0, 0, 0}));
		// The fifth triangle starts at x = 4 * 2 = 8 and is 1 wide, hence 9.
		EXPECT_EQ(split.boundsMaximum(), (Vector3{9, 0, 1}));
		static_assert(sizeof(Mesh::Node) == 36);
	}

	TEST(TriangleMeshTest, CoincidentCentroidsSplitAtTheMiddleInOrder)
	{
		/* Twelve different triangles around one centroid (the origin). */
		std::vector< Vector3 > vertices;
		std::vector< uint32_t > indices;

		for ( uint32_t index = 0; index < 12; ++index )
		{
			// Steps of 0.5 radians end at 5.5, short of a full turn, so no triangle comes up
			// twice.
			const float angle = static_cast< float >(index) * 0.5F;
			const Vector3 a{std::cos(angle), 0, std::sin(angle)};
			const Vector3 b{-std::sin(angle) * 0.5F, 1, std::cos(angle) * 0.5F};
			// The third corner cancels the sum of the other two, which puts the centroid at the
			// origin. With all centroids in one place, no axis can separate the triangles and the
			// split has to go by count.
			vertices.insert(vertices.end(), {a, b, -(a + b)});
			indices.insert(indices.end(), {3 * index, 3 * index + 1, 3 * index + 2});
		}

		Mesh mesh;
		ASSERT_TRUE(mesh.build(vertices, indices, FlatCosine));

		/* 12 -> 6 + 6 -> (3 + 3) + (3 + 3): seven nodes, order unchanged. */
		ASSERT_EQ(mesh.nodes().size(), 7U);
		std::vector< uint32_t > leafSizes;
		for ( const auto & node : mesh.nodes() )
		{
			if ( node.triangleCount > 0 )
			{
				leafSizes.push_back(node.triangleCount);
			}
		}
		EXPECT_EQ(leafSizes, (std::vector< uint32_t >{3, 3, 3, 3}));

		// The first corner is enough to recognise a triangle here, as each has its own angle.
		for ( uint32_t index = 0; index < 12; ++index )
		{
			EXPECT_EQ(mesh.triangles()[index].vertices[0], vertices[3 * index]);
		}
	}

	TEST(TriangleMeshTest, InternalEdgeCorrection)
	{
		const Triangle< float > triangle{{Vector3{0, 0, 0}, Vector3{0, 0, 4}, Vector3{4, 0, 0}}};
		const Vector3 faceNormal{0, 1, 0};
		// A unit vector already: its cosine with the downward face normal is 0.8, the factor
		// expected for the corrected depths.
		const Vector3 tilted = Vector3{0.6F, -0.8F, 0}.normalized();

		const auto manifoldAt = [&tilted] (const Vector3 & point) {
			ContactManifold< float > manifold;
			manifold.normal = tilted;
			manifold.addPoint(point, 0.5F, 11U);
			manifold.addPoint(point + Vector3{0.1F, 0, 0.1F}, 0.25F, 12U);

			return manifold;
		};

		/* Points over the face interior: the face normal on the contact's side, depths scaled by the cosine. */
		auto inside = manifoldAt({1, 0, 1});
		// All three edges are active, yet the normal is corrected, because activity matters only
		// for a point at or past an edge. The depths become 0.5 * 0.8 = 0.4 and 0.25 * 0.8 = 0.2,
		// while the feature ids stay as they were.
		ASSERT_TRUE(Mesh::correctInternalEdgeNormal(triangle, faceNormal, 0b111, inside));
		EXPECT_EQ(inside.normal, (Vector3{0, -1, 0}));
		EXPECT_NEAR(inside.points[0].depth, 0.5F * 0.8F, 1e-6F);
		EXPECT_NEAR(inside.points[1].depth, 0.25F * 0.8F, 1e-6F);
		EXPECT_EQ(inside.points[1].featureId, 12U);

		/* On the active edge AB (x = 0): unchanged. On the same edge made inactive: corrected. */
		auto onActive = manifoldAt({-0.1F, 0, 1});
		EXPECT_FALSE(Mesh::correctInternalEdgeNormal(triangle, faceNormal, 0b001, onActive));
		EXPECT_EQ(onActive.normal, tilted);
		auto onInactive = manifoldAt({-0.1F, 0, 1});
		// The helper's second point would lie at x = -0.1 + 0.1 = 0, on the edge itself. Keeping
		// one point makes this case depend only on a point past AB.
		onInactive.points.clear();
		onInactive.addPoint({-0.1F, 0, 1}, 0.5F, 11U);
		EXPECT_TRUE(Mesh::correctInternalEdgeNormal(triangle, faceNormal, 0b110, onInactive));

		/* Vertex A needs both AB and CA inactive. */
		ContactManifold< float > atVertex;
		atVertex.normal = tilted;
		atVertex.addPoint({-1, 0, -1}, 0.5F, 1U);
		// 0b100 leaves CA active and 0b010 leaves only BC active, which does not touch A. The
		// refused call must not alter the manifold, since the next one uses it again.
		EXPECT_FALSE(Mesh::correctInternalEdgeNormal(triangle, faceNormal, 0b100, atVertex));
		EXPECT_TRUE(Mesh::correctInternalEdgeNormal(triangle, faceNormal, 0b010, atVertex));

		/* Already the face normal, or empty: nothing to do. */
		auto aligned = manifoldAt({1, 0, 1});
		aligned.normal = {0, 1, 0};
		// Even with every edge inactive, a normal that already lies along the face normal reports
		// no change.
		EXPECT_FALSE(Mesh::correctInternalEdgeNormal(triangle, faceNormal, 0, aligned));
		ContactManifold< float > empty;
		EXPECT_FALSE(Mesh::correctInternalEdgeNormal(triangle, faceNormal, 0, empty));

		/* Single point: the normal only. */
		Vector3 normal = tilted;
		EXPECT_TRUE(Mesh::correctInternalEdgeNormal(triangle, faceNormal, 0b111, Vector3{1, 0, 1}, normal));
		EXPECT_EQ(normal, (Vector3{0, -1, 0}));
		normal = tilted;
		// (5, 0, 5) is past BC, because 5 + 5 > 4, and BC is active, so the normal must be left
		// alone.
		EXPECT_FALSE(Mesh::correctInternalEdgeNormal(triangle, faceNormal, 0b111, Vector3{5, 0, 5}, normal));
		EXPECT_EQ(normal, tilted);
	}

	/* Real manifolds from the contact generators, whose points lie halfway between the surfaces: a shape past an edge has
	 * its midpoint over the face, and only an inactive edge may take the face normal. */
	TEST(TriangleMeshTest, InternalEdgeCorrectionOfGeneratedManifolds)
	{
		/* Edge AB lies on x = 0; the face is y = 0 with its normal up. */
		const Triangle< float > triangle{{Vector3{0, 0, 0}, Vector3{0, 0, 4}, Vector3{4, 0, 0}}};
		const Vector3 faceNormal{0, 1, 0};

		struct Case
		{
			const char * name;
			Vector3 centre;
			uint8_t activeEdges;
			bool corrected;
		};

		// The radius is 0.5. For the centre (-0.2, 0.3, 2) the nearest point is (0, 0, 2), about
		// 0.36 away, so the depth is about 0.14. The contact position then lies near x = 0.04,
		// over the face, although the centre is past AB. Judging by the position alone would
		// correct the active cases as well. At vertex A, one active edge of the two is enough to
		// keep the normal.
		const Case cases[] = {
			{"past active AB, deep", {-0.2F, 0.3F, 2.0F}, 0b001, false},
			{"past active AB, grazing", {-0.3F, 0.39F, 2.0F}, 0b111, false},
			{"past inactive AB", {-0.2F, 0.3F, 2.0F}, 0b110, true},
			{"past vertex A, both edges active", {-0.2F, 0.3F, -0.2F}, 0b101, false},
			{"past vertex A, one edge active", {-0.2F, 0.3F, -0.2F}, 0b001, false},
			{"past vertex A, both edges inactive", {-0.2F, 0.3F, -0.2F}, 0b010, true},
		};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.name);

			ContactManifold< float > manifold;
			ASSERT_TRUE(computeContactManifold(Sphere< float >{entry.centre, 0.5F}, triangle, manifold));
			const Vector3 generated = manifold.normal;
			const float depth = manifold.points[0].depth;
			// An upright normal would already match the face, so the correction would have nothing
			// to do and the case would prove nothing.
			ASSERT_LT(std::abs(generated[1]), 0.999F) << "the case must give a tilted normal";

			EXPECT_EQ(Mesh::correctInternalEdgeNormal(triangle, faceNormal, entry.activeEdges, manifold), entry.corrected);

			if ( entry.corrected )
			{
				EXPECT_EQ(manifold.normal, (Vector3{0, -1, 0}));
				// The negated y component is the cosine between the generated normal and (0, -1,
				// 0).
				EXPECT_NEAR(manifold.points[0].depth, depth * -generated[1], 1e-6F);
			}
			else
			{
				EXPECT_EQ(manifold.normal, generated);
				EXPECT_EQ(manifold.points[0].depth, depth);
			}
		}
	}

	/* A bumpy terrain of about a million triangles, built once, against brute force. */
	class TriangleMeshLargeTest : public ::testing::Test
	{
		protected:

			// A grid of 709 by 709 points has 708 * 708 cells of two triangles each, which makes
			// 1,002,528 triangles.
			static constexpr uint32_t GridSize = 709;

			static
			void
			SetUpTestSuite ()
			{
				// The fixed seed gives the same terrain on each run, so a failing query number can
				// be reproduced.
				Ovl::Tests::RandomMath random{2024U};
				std::vector< Vector3 > vertices;
				vertices.reserve(GridSize * GridSize);

				for ( uint32_t z = 0; z < GridSize; ++z )
				{
					for ( uint32_t x = 0; x < GridSize; ++x )
					{
						const auto fx = static_cast< float >(x);
						const auto fz = static_cast< float >(z);
						vertices.emplace_back(fx, 3.0F * std::sin(fx * 0.07F) * std::cos(fz * 0.05F) + random.scalar(-0.2F, 0.2F), fz);
					}
				}

				std::vector< uint32_t > indices;
				indices.reserve((GridSize - 1) * (GridSize - 1) * 6);

				for ( uint32_t z = 0; z + 1 < GridSize; ++z )
				{
					for ( uint32_t x = 0; x + 1 < GridSize; ++x )
					{
						const uint32_t a = z * GridSize + x;
						// Both triangles of a cell are wound so that their normals point up. They
						// share the diagonal from a + 1 to a + GridSize.
						indices.insert(indices.end(), {a, a + GridSize, a + 1, a + 1, a + GridSize, a + GridSize + 1});
					}
				}

				s_mesh = std::make_unique< Mesh >();
				ASSERT_TRUE(s_mesh->build(vertices, indices, FlatCosine));

				// The boxes are taken from the built mesh and not from the index list above,
				// because queries report positions in the mesh's own triangle order.
				for ( const auto & triangle : s_mesh->triangles() )
				{
					Box box{triangle.vertices[0], triangle.vertices[0]};

					for ( const auto & vertex : triangle.vertices )
					{
						for ( int axis = 0; axis < 3; ++axis )
						{
							box.minimum[axis] = std::min(box.minimum[axis], vertex[axis]);
							box.maximum[axis] = std::max(box.maximum[axis], vertex[axis]);
						}
					}

					s_boxes.push_back(box);
				}
			}

			static
			void
			TearDownTestSuite ()
			{
				// The fixture data is static and would otherwise stay in memory until the program
				// ends.
				s_mesh.reset();
				s_boxes.clear();
			}

			struct Box
			{
				Vector3 minimum;
				Vector3 maximum;

				[[nodiscard]]
				bool
				overlaps (const Vector3 & low, const Vector3 & high) const noexcept
				{
					// The bounds are inclusive, so boxes that only touch overlap. This also lets a
					// box without thickness, such as that of a vertical ray, find triangles.
					return minimum[0] <= high[0] && maximum[0] >= low[0] && minimum[1] <= high[1] && maximum[1] >= low[1] && minimum[2] <= high[2] && maximum[2] >= low[2];
				}
			};

			/* The triangles whose own box overlaps the query box, through the hierarchy. */
			static
			std::vector< uint32_t >
			overlappingThroughHierarchy (const Vector3 & low, const Vector3 & high)
			{
				std::vector< uint32_t > found;
				s_mesh->forEachOverlapping(low, high, [&] (uint32_t index) {
					// The triangle's own box is tested again here, so the result does not depend
					// on how coarsely the hierarchy hands out candidates and can be compared with
					// the plain scan.
					if ( s_boxes[index].overlaps(low, high) )
					{
						found.push_back(index);
					}
				});
				// The hierarchy visits triangles in its own order, while the plain scan yields
				// rising indices.
				std::sort(found.begin(), found.end());

				return found;
			}

			static
			std::vector< uint32_t >
			overlappingByBruteForce (const Vector3 & low, const Vector3 & high)
			{
				std::vector< uint32_t > found;
				for ( uint32_t index = 0; index < s_boxes.size(); ++index )
				{
					if ( s_boxes[index].overlaps(low, high) )
					{
						found.push_back(index);
					}
				}

				return found;
			}

			inline static std::unique_ptr< Mesh > s_mesh;
			inline static std::vector< Box > s_boxes;
			// GoogleTest creates a new fixture object for each test, so each test starts the same
			// sequence from this seed, whichever tests ran before.
			Ovl::Tests::RandomMath m_random{31U};
	};

	TEST_F(TriangleMeshLargeTest, HierarchyCoversEveryTriangleOnce)
	{
		const auto & nodes = s_mesh->nodes();
		EXPECT_GT(s_mesh->triangleCount(), 1'000'000U);
		std::vector< uint8_t > seen(s_mesh->triangleCount(), 0);

		for ( size_t index = 0; index < nodes.size(); ++index )
		{
			const auto & node = nodes[index];

			if ( node.triangleCount == 0 )
			{
				// The first child sits at index + 1, so the second must come later. Children thus
				// always follow their parent, and a walk down the tree cannot loop.
				ASSERT_GT(node.secondChild, index + 1);
				ASSERT_LT(node.secondChild, nodes.size());

				for ( const auto child : {static_cast< uint32_t >(index + 1), node.secondChild} )
				{
					for ( int axis = 0; axis < 3; ++axis )
					{
						// A parent must enclose both children: a query that rejects the parent
						// skips everything below it, and a child sticking out would be missed.
						ASSERT_LE(node.minimum[axis], nodes[child].minimum[axis]);
						ASSERT_GE(node.maximum[axis], nodes[child].maximum[axis]);
					}
				}

				continue;
			}

			ASSERT_LE(node.triangleCount, 4U);
			ASSERT_EQ(node.secondChild, 0U);

			for ( uint32_t triangle = node.firstTriangle; triangle < node.firstTriangle + node.triangleCount; ++triangle )
			{
				++seen[triangle];
				ASSERT_TRUE(s_boxes[triangle].overlaps(node.minimum, node.maximum));
			}
		}

		// A triangle that no leaf holds stays at 0 and one held by two leaves reaches 2; either
		// would lower the number of ones.
		EXPECT_EQ(std::count(seen.begin(), seen.end(), uint8_t{1}), static_cast< std::ptrdiff_t >(seen.size()));
	}

	TEST_F(TriangleMeshLargeTest, OverlapQueriesMatchBruteForce)
	{
		for ( int query = 0; query < 200; ++query )
		{
			// The terrain spans 0 to 708 in x and z, so some boxes lie partly or wholly outside it
			// and test empty results too.
			const Vector3 centre{m_random.scalar(-5.0F, 715.0F), m_random.scalar(-4.0F, 4.0F), m_random.scalar(-5.0F, 715.0F)};
			const Vector3 half{m_random.scalar(0.0F, 6.0F), m_random.scalar(0.0F, 2.0F), m_random.scalar(0.0F, 6.0F)};

			ASSERT_EQ(overlappingThroughHierarchy(centre - half, centre + half), overlappingByBruteForce(centre - half, centre + half)) << "query " << query;
		}
	}

	TEST_F(TriangleMeshLargeTest, RayQueriesMatchBruteForce)
	{
		int hits = 0;

		for ( int query = 0; query < 150; ++query )
		{
			const Vector3 start{m_random.scalar(0.0F, 708.0F), m_random.scalar(-5.0F, 8.0F), m_random.scalar(0.0F, 708.0F)};
			// Every third ray drops 20 units straight down, which gives a segment with no extent
			// in x and z; the others take a random direction and length.
			const Vector3 end = query % 3 == 0 ? start + Vector3{0.0F, -20.0F, 0.0F} : start + m_random.direction() * m_random.scalar(1.0F, 400.0F);

			Mesh::RayHit hierarchy{};
			const bool found = s_mesh->raycast(start, end, hierarchy);

			bool bruteFound = false;
			Mesh::RayHit brute{};
			const auto & triangles = s_mesh->triangles();

			/* Every triangle whose box meets the segment's box (none crossed can be missed by it). */
			Vector3 low;
			Vector3 high;
			for ( int axis = 0; axis < 3; ++axis )
			{
				low[axis] = std::min(start[axis], end[axis]);
				high[axis] = std::max(start[axis], end[axis]);
			}

			for ( uint32_t index = 0; index < triangles.size(); ++index )
			{
				if ( !s_boxes[index].overlaps(low, high) )
				{
					continue;
				}

				float fraction = 0;

				// The strict comparison keeps the lowest index when two triangles are hit at the
				// same fraction, for example on a shared edge. The mesh has to settle such ties in
				// the same way, as its triangle index is compared below.
				if ( Mesh::intersectSegment(triangles[index], start, end - start, fraction) && (!bruteFound || fraction < brute.fraction) )
				{
					bruteFound = true;
					brute = {fraction, index};
				}
			}

			ASSERT_EQ(found, bruteFound) << "query " << query;

			if ( found )
			{
				++hits;
				// Exact equality is intended: both sides should reach the same fraction for the
				// same triangle, with no tolerance to hide a difference.
				EXPECT_EQ(hierarchy.fraction, brute.fraction) << "query " << query;
				EXPECT_EQ(hierarchy.triangle, brute.triangle) << "query " << query;
			}
		}

		// Guards against a run in which nearly all rays miss and the comparison shows little.
		EXPECT_GT(hits, 50);
	}

	TEST_F(TriangleMeshLargeTest, SphereCastsMatchBruteForce)
	{
		int hits = 0;

		for ( int query = 0; query < 150; ++query )
		{
			const float radius = m_random.scalar(0.1F, 1.5F);
			const Vector3 start{m_random.scalar(0.0F, 708.0F), m_random.scalar(4.0F, 8.0F), m_random.scalar(0.0F, 708.0F)};
			const Vector3 motion{m_random.scalar(-6.0F, 6.0F), m_random.scalar(-12.0F, 0.0F), m_random.scalar(-6.0F, 6.0F)};

			/* The swept box of the sphere, grown by the contact tolerance. */
			Vector3 low;
			Vector3 high;
			for ( int axis = 0; axis < 3; ++axis )
			{
				low[axis] = std::min(start[axis], start[axis] + motion[axis]) - radius - 0.01F;
				high[axis] = std::max(start[axis], start[axis] + motion[axis]) + radius + 0.01F;
			}

			const auto castAll = [&] (const std::vector< uint32_t > & candidates, uint32_t & best) {
				// Valid fractions end at 1, so 2 stands for no hit. When both searches miss, they
				// return the same 2 and still compare equal.
				float fraction = 2.0F;

				for ( const auto index : candidates )
				{
					CastHit< float > hit;

					// Giving start as both ends of the core reduces it to a point, so the cast
					// shape is a sphere. On equal fractions the earlier candidate wins, which is
					// why both lists must be in rising order.
					if ( ShapeCastDetail::castCore(start, start, radius, motion, s_mesh->triangles()[index], hit) && hit.fraction < fraction )
					{
						fraction = hit.fraction;
						best = index;
					}
				}

				return fraction;
			};

			uint32_t hierarchyBest = 0;
			uint32_t bruteBest = 0;
			// The same cast runs over both lists, so a difference can only come from the
			// candidates the hierarchy found.
			const float hierarchyFraction = castAll(overlappingThroughHierarchy(low, high), hierarchyBest);
			const float bruteFraction = castAll(overlappingByBruteForce(low, high), bruteBest);

			ASSERT_EQ(hierarchyFraction, bruteFraction) << "query " << query;

			if ( hierarchyFraction <= 1.0F )
			{
				++hits;
				// Compared only after a hit, as without one both indices are still their initial
				// 0.
				EXPECT_EQ(hierarchyBest, bruteBest) << "query " << query;
			}
		}

		EXPECT_GT(hits, 50);
	}
}
