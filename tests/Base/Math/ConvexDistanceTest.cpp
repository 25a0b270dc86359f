/*
 * Checks the closest-point search between convex polytopes, from corner order up to whole queries.
 * Fixed cases cover points, segments, triangles, boxes and empty input, and another test calls the
 * simplex solvers directly with the origin placed in a known region. Random polytopes are then
 * compared with Bullet's signed distance. For overlapping shapes the result carries distance 0 and
 * zero points, so the closest points mean something only when intersecting is false.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Math/Space3D/ConvexDistance.hpp"
#include "Support/BulletReference.hpp"
#include "Support/CollisionReference.hpp"
#include "Support/MathReference.hpp"

namespace
{
	using namespace Ovl::Base::Math::Space3D;
	using Vector3 = Ovl::Base::Math::Vector< 3, float >;
	using Polytope = ConvexPolytope< float >;
	using Ovl::Tests::makeBox;
	using Ovl::Tests::vectorsNear;

	TEST(ConvexDistanceTest, BoxCornersFollowTheBitOrder)
	{
		const auto box = makeBox({10, 20, 30}, {1, 2, 3});
		// The bits of a corner's index choose its side: bit 0 for X, bit 1 for Y and bit 2 for Z,
		// with a set bit meaning the positive side. Index 4 is therefore (9, 18, 33), positive
		// along Z alone.
		const Polytope polytope{box};

		ASSERT_EQ(polytope.vertices.size(), 8U);
		EXPECT_EQ(polytope.vertices[0], (Vector3{9, 18, 27}));
		EXPECT_EQ(polytope.vertices[1], (Vector3{11, 18, 27}));
		EXPECT_EQ(polytope.vertices[2], (Vector3{9, 22, 27}));
		EXPECT_EQ(polytope.vertices[4], (Vector3{9, 18, 33}));
		EXPECT_EQ(polytope.vertices[7], (Vector3{11, 22, 33}));

		const auto moved = polytope.translated({1, 1, 1});
		EXPECT_EQ(moved.vertices[7], (Vector3{12, 23, 34}));
		EXPECT_EQ(moved.vertices.size(), 8U);
	}

	TEST(ConvexDistanceTest, Cases)
	{
		struct Case
		{
			const char * name;
			Polytope first;
			Polytope second;
			bool intersecting;
			float distance;
			// Leaving both points at zero in a separated row means they are not compared, as for
			// the two boxes, whose parallel faces have many equally close pairs.
			Vector3 pointOnA;
			Vector3 pointOnB;
		};

		const auto unit = makeBox({0, 0, 0}, {1, 1, 1});
		// An empty polytope on either side counts as intersecting at distance 0, so callers get no
		// closest points from it. The point beyond the segment end is (1, 1) away from (2, 0, 0),
		// hence sqrt(2).
		const std::vector< Case > cases{
			{"two points", Polytope{Vector3{0, 0, 0}}, Polytope{Vector3{3, 4, 0}}, false, 5.0F, {0, 0, 0}, {3, 4, 0}},
			{"identical points", Polytope{Vector3{1, 2, 3}}, Polytope{Vector3{1, 2, 3}}, true, 0.0F, {}, {}},
			{"point inside a box", Polytope{unit}, Polytope{Vector3{0.2F, -0.3F, 0.5F}}, true, 0.0F, {}, {}},
			{"point off a face centre", Polytope{unit}, Polytope{Vector3{0, 2, 0}}, false, 1.0F, {0, 1, 0}, {0, 2, 0}},
			{"empty first", Polytope{}, Polytope{Vector3{0, 2, 0}}, true, 0.0F, {}, {}},
			{"empty second", Polytope{unit}, Polytope{}, true, 0.0F, {}, {}},
			{"boxes 4 apart (points checked below)", Polytope{unit}, Polytope{makeBox({4, 0, 0}, {1, 1, 1})}, false, 2.0F, {}, {}},
			{"point over a segment", Polytope{Vector3{1, 1, 0}}, Polytope{Vector3{0, 0, 0}, Vector3{2, 0, 0}}, false, 1.0F, {1, 1, 0}, {1, 0, 0}},
			{"point beyond a segment end", Polytope{Vector3{3, 1, 0}}, Polytope{Vector3{0, 0, 0}, Vector3{2, 0, 0}}, false, std::sqrt(2.0F), {3, 1, 0}, {2, 0, 0}},
			{"point over a triangle", Polytope{Vector3{0.25F, 0.25F, 2}}, Polytope{Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{0, 1, 0}}, false, 2.0F, {0.25F, 0.25F, 2}, {0.25F, 0.25F, 0}},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);
			const auto result = closestPoints(test.first, test.second);

			EXPECT_EQ(result.intersecting, test.intersecting);
			EXPECT_NEAR(result.distance, test.distance, 1e-4F);

			if ( test.intersecting )
			{
				// Compared exactly: on an intersection the points must be left at zero, not at the
				// last estimate of the search.
				EXPECT_EQ(result.pointOnA, Vector3{});
				EXPECT_EQ(result.pointOnB, Vector3{});
			}
			else if ( test.pointOnA != Vector3{} || test.pointOnB != Vector3{} )
			{
				EXPECT_TRUE(vectorsNear(result.pointOnA, test.pointOnA, 1e-4F));
				EXPECT_TRUE(vectorsNear(result.pointOnB, test.pointOnB, 1e-4F));
			}
		}
	}

	TEST(ConvexDistanceTest, ParallelFacesGivePointsOnTheFacingFaces)
	{
		// The facing planes are x = 1 and x = 3. The second box is raised by 0.5, so the faces
		// share the heights from -0.5 to 1, and any pair at one common height in that range is a
		// correct answer. The checks below accept the whole range instead of one point.
		const auto result = closestPoints(Polytope{makeBox({0, 0, 0}, {1, 1, 1})}, Polytope{makeBox({4, 0.5F, 0}, {1, 1, 1})});

		ASSERT_FALSE(result.intersecting);
		EXPECT_NEAR(result.distance, 2.0F, 1e-5F);
		EXPECT_NEAR(result.pointOnA[0], 1.0F, 1e-5F);
		EXPECT_NEAR(result.pointOnB[0], 3.0F, 1e-5F);
		EXPECT_NEAR(result.pointOnA[1], result.pointOnB[1], 1e-5F);
		EXPECT_GE(result.pointOnA[1], -0.5F - 1e-5F);
		EXPECT_LE(result.pointOnA[1], 1.0F + 1e-5F);
	}

	TEST(ConvexDistanceTest, SolversPickTheVoronoiRegion)
	{
		using namespace ConvexDistanceDetail;

		// With one of the two source points at zero, the difference equals the given point, so the
		// solvers can be tested on plain coordinates.
		const auto vertex = [] (const Vector3 & point) {
			return SimplexVertex< float >{point, Vector3{}, point};
		};

		/* Segment with the origin beyond its second end: only that end remains. */
		Simplex< float > simplex;
		Weights< float > weights;
		// The origin projects onto the line at parameter 1.5, past the second end at 1, so the
		// first vertex must be dropped and the survivor take the full weight.
		simplex.emplace_back(vertex({3, 1, 0}));
		simplex.emplace_back(vertex({1, 1, 0}));
		weights.emplace_back(1.0F);
		weights.emplace_back(0.0F);
		solveSegment(simplex, weights);
		ASSERT_EQ(simplex.size(), 1U);
		EXPECT_EQ(simplex[0].difference, (Vector3{1, 1, 0}));
		EXPECT_EQ(weights[0], 1.0F);

		/* Triangle whose face region holds the origin's projection: all three stay, weights sum to 1. */
		simplex.clear();
		weights.clear();
		// The triangle lies in the plane z = 1 and its centroid is (0, 0, 1), right under the
		// origin's projection, so equal weights of one third give the closest point.
		for ( const auto & point : {Vector3{-1, -1, 1}, Vector3{2, -1, 1}, Vector3{-1, 2, 1}} )
		{
			simplex.emplace_back(vertex(point));
			weights.emplace_back(0.0F);
		}
		solveTriangle(simplex, weights);
		ASSERT_EQ(simplex.size(), 3U);
		EXPECT_NEAR(weights[0] + weights[1] + weights[2], 1.0F, 1e-6F);
		EXPECT_TRUE(vectorsNear(closestOfSimplex(simplex, weights), Vector3{0, 0, 1}, 1e-6F));

		/* Tetrahedron around the origin: no candidate face. */
		simplex.clear();
		weights.clear();
		for ( const auto & point : {Vector3{1, 1, 1}, Vector3{-1, -1, 1}, Vector3{-1, 1, -1}, Vector3{1, -1, -1}} )
		{
			simplex.emplace_back(vertex(point));
			weights.emplace_back(0.0F);
		}
		// False means that no face separates the origin from the tetrahedron, so the origin is
		// enclosed.
		EXPECT_FALSE(solveTetrahedron(simplex, weights));

		/* The same tetrahedron moved away: the nearest face wins. */
		simplex.clear();
		weights.clear();
		for ( const auto & point : {Vector3{1, 1, 4}, Vector3{-1, -1, 4}, Vector3{-1, 1, 2}, Vector3{1, -1, 2}} )
		{
			simplex.emplace_back(vertex(point));
			weights.emplace_back(0.0F);
		}
		EXPECT_TRUE(solveTetrahedron(simplex, weights));
		// The shape is the one above raised by 3. Its nearest point is (0, 0, 2), the middle of
		// the lowest edge. Two faces share that edge, so the test checks the distance and not
		// which face was kept.
		EXPECT_NEAR(closestOfSimplex(simplex, weights).length(), 2.0F, 1e-5F);
	}

	/* Bullet's GJK on random polytopes: the same distance, and closest points that realise it. */
	TEST(ConvexDistanceTest, AgreesWithBulletOnRandomPolytopes)
	{
		Ovl::Tests::RandomMath random{99U};
		int compared = 0;

		for ( int index = 0; index < 3000; ++index )
		{
			Polytope first;
			Polytope second;

			if ( index % 2 == 0 )
			{
				first = Polytope{Ovl::Tests::randomBox(random, {0, 0, 0})};
				second = Polytope{Ovl::Tests::randomBox(random, random.direction() * random.scalar(0.5F, 5.0F))};
			}
			else
			{
				// This branch sees odd indices alone, so the count is 2, 4, 6 or 8: index 3 gives
				// 1 + 3 = 4 points per shape.
				const auto count = static_cast< size_t >(1 + index % 8);
				const Vector3 offset = random.direction() * random.scalar(0.0F, 5.0F);

				for ( size_t vertex = 0; vertex < count; ++vertex )
				{
					first.vertices.emplace_back(random.vector< 3 >(-1.0F, 1.0F));
					second.vertices.emplace_back(random.vector< 3 >(-1.0F, 1.0F) + offset);
				}
			}

			const auto result = closestPoints(first, second);
			const float reference = Ovl::Tests::bulletDistance(first, second);

			// The reference is positive for a gap and negative for a penetration. Results within
			// 0.001 of touching are not judged, because rounding may put either side on the other
			// answer.
			if ( reference > 1e-3F )
			{
				++compared;
				ASSERT_FALSE(result.intersecting) << "Bullet distance " << reference;
				// The tolerance has a fixed and a relative part, so it grows with the gap: at a
				// distance of 4 it is 0.005.
				EXPECT_NEAR(result.distance, reference, 1e-3F + reference * 1e-3F);
				// Checks the result against itself, hence the tighter tolerance: the two points
				// must lie exactly as far apart as the distance claims.
				EXPECT_NEAR(Vector3::distance(result.pointOnA, result.pointOnB), result.distance, 1e-5F);
			}
			else if ( reference < -1e-3F )
			{
				EXPECT_TRUE(result.intersecting) << "distance " << result.distance << ", Bullet penetration " << -reference;
			}
		}

		// At least half of the 3000 pairs must have been separated, otherwise the distance checks
		// above would have proved little.
		EXPECT_GT(compared, 1500);
	}
}
