/*
 * Checks the closest-point, sphere and capsule contact routines for a single triangle against
 * results worked out by hand. Two shared triangles in the plane y = 0 serve as targets: the wide
 * Ground for contacts with the face, and Small where vertices and edges matter. The table-driven
 * tests compare feature, normal and depth case by case, and a miss or a triangle without area must
 * return false and leave the manifold empty. Normals point from the round shape towards the
 * triangle, so a shape above the face gets (0, -1, 0).
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Math/Space3D/TriangleContacts.hpp"
#include "Support/CollisionReference.hpp"
#include "Support/MathReference.hpp"

namespace
{
	using namespace Ovl::Base::Math::Space3D;
	using Vector3 = Ovl::Base::Math::Vector< 3, float >;
	using TriangleDetail::Region;
	using Ovl::Tests::isEmptyManifold;
	using Ovl::Tests::vectorsNear;

	constexpr float Tolerance = 1e-5F;

	/* Counter-clockwise seen from +Y: its normal is (0, 1, 0). */
	const Triangle< float > Ground{{Vector3{-4, 0, 4}, Vector3{4, 0, 4}, Vector3{0, 0, -4}}};
	/* A unit right triangle in y = 0 with N = (0, 1, 0). */
	const Triangle< float > Small{{Vector3{0, 0, 0}, Vector3{0, 0, 1}, Vector3{1, 0, 0}}};

	TEST(TriangleContactsTest, ClosestPointRegions)
	{
		struct Case
		{
			const char * name;
			Vector3 point;
			Region region;
			Vector3 closest;
		};

		// Small lies in y = 0, so the height of a point has no effect on its region. For example,
		// {1, -2, 1} projects to (1, 0, 1), which is past the line x + z = 1, and its nearest
		// point is the middle of BC, (0.5, 0, 0.5).
		const std::vector< Case > cases{
			{"beyond A", {-1, 1, -1}, Region::VertexA, {0, 0, 0}},
			{"beyond B", {0, 2, 3}, Region::VertexB, {0, 0, 1}},
			{"beyond C", {3, -1, 0}, Region::VertexC, {1, 0, 0}},
			{"beside AB", {-1, 5, 0.5F}, Region::EdgeAB, {0, 0, 0.5F}},
			{"beside AC", {0.5F, 5, -1}, Region::EdgeAC, {0.5F, 0, 0}},
			{"beside BC", {1, -2, 1}, Region::EdgeBC, {0.5F, 0, 0.5F}},
			{"over the face", {0.2F, 3, 0.3F}, Region::Face, {0.2F, 0, 0.3F}},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);
			Region region{};
			const auto closest = TriangleDetail::closestPointOnTriangle(test.point, Small, region);
			EXPECT_EQ(region, test.region);
			EXPECT_TRUE(vectorsNear(closest, test.closest, Tolerance));
		}
	}

	TEST(TriangleContactsTest, SphereAgainstATwoSidedTriangle)
	{
		struct Case
		{
			const char * name;
			Sphere< float > sphere;
			Triangle< float > triangle;
			uint32_t feature;
			Vector3 normal;
			Vector3 position;
			float depth;
		};

		// Depth is the radius minus the distance to the triangle, and the position lies halfway
		// between the sphere's deepest point and the triangle. Above the middle the depth is 1 -
		// 0.5 = 0.5 and the sphere reaches y = -0.5, so the position is at y = -0.25. A centre on
		// the triangle gives no direction of its own: the normal is then the reversed face normal,
		// and the feature gains 0x100.
		const std::vector< Case > cases{
			{"above the middle", {{0, 0.5F, 0}, 1}, Ground, 7U, {0, -1, 0}, {0, -0.25F, 0}, 0.5F},
			{"below the middle", {{0, -0.5F, 0}, 1}, Ground, 7U, {0, 1, 0}, {0, 0.25F, 0}, 0.5F},
			{"centre on the triangle", {{0, 0, 0}, 0.8F}, Ground, 0x107U, {0, -1, 0}, {0, -0.4F, 0}, 0.8F},
			{"nearest to vertex B", {{0.5F, 0.5F, 1.5F}, 1}, Small, 2U, Vector3{-0.5F, -0.5F, -0.5F} / std::sqrt(0.75F), {}, 1.0F - std::sqrt(0.75F)},
			{"nearest to edge BC", {{1, 0.5F, 1}, 1}, Small, 6U, Vector3{-0.5F, -0.5F, -0.5F} / std::sqrt(0.75F), {}, 1.0F - std::sqrt(0.75F)},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);
			ContactManifold< float > manifold;

			ASSERT_TRUE(computeContactManifold(test.sphere, test.triangle, manifold));
			ASSERT_EQ(manifold.points.size(), 1U);
			EXPECT_EQ(manifold.points[0].featureId, test.feature);
			EXPECT_TRUE(vectorsNear(manifold.normal, test.normal, Tolerance));
			EXPECT_NEAR(manifold.points[0].depth, test.depth, Tolerance);

			// A zero position in the table means that the position is not compared, as in the
			// vertex and edge cases.
			if ( test.position != Vector3{} )
			{
				EXPECT_TRUE(vectorsNear(manifold.points[0].position, test.position, Tolerance));
			}
		}

		ContactManifold< float > manifold;
		EXPECT_FALSE(computeContactManifold(Sphere< float >{{0, 1.5F, 0}, 1}, Ground, manifold));
		EXPECT_TRUE(isEmptyManifold(manifold));

		// Three points in a line have no face normal. Both shapes below touch these points, yet
		// the calls must report no contact.
		const Triangle< float > collinear{{Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{2, 0, 0}}};
		EXPECT_FALSE(computeContactManifold(Sphere< float >{{0, 0, 0}, 1}, collinear, manifold));
		EXPECT_FALSE(computeContactManifold(Capsule< float >{{0, 0, 0}, {1, 1, 0}, 1}, collinear, manifold));
		EXPECT_TRUE(isEmptyManifold(manifold));
	}

	TEST(TriangleContactsTest, SegmentTriangleSearch)
	{
		const Vector3 up{0, 1, 0};

		/* Lying in the plane with its midpoint inside: both points are the midpoint. */
		const auto inPlane = CapsuleTriangleDetail::closestOfSegmentAndTriangle(Vector3{-1, 0, 0}, Vector3{1, 0, 0}, Ground, up);
		EXPECT_TRUE(inPlane.intersects);
		EXPECT_TRUE(inPlane.onFace);
		EXPECT_EQ(inPlane.distanceSquared, 0.0F);
		EXPECT_TRUE(vectorsNear(inPlane.pointOnSegment, Vector3{0, 0, 0}, Tolerance));

		/* Piercing: the crossing point. */
		const auto piercing = CapsuleTriangleDetail::closestOfSegmentAndTriangle(Vector3{0.5F, 1, 0.5F}, Vector3{0.5F, -3, 0.5F}, Ground, up);
		EXPECT_TRUE(piercing.intersects);
		EXPECT_TRUE(vectorsNear(piercing.pointOnTriangle, Vector3{0.5F, 0, 0.5F}, Tolerance));

		/* In the plane but with its midpoint outside: the nearest endpoint instead. */
		const auto outside = CapsuleTriangleDetail::closestOfSegmentAndTriangle(Vector3{0.5F, 0, 0.2F}, Vector3{5, 0, 0.2F}, Small, up);
		// The start is inside Small, since 0.5 + 0.2 < 1, so the distance is 0 and the face is the
		// feature. Even so, touching the plane at an endpoint does not count as an intersection.
		EXPECT_FALSE(outside.intersects);
		EXPECT_TRUE(outside.onFace);
		EXPECT_EQ(outside.feature, static_cast< uint32_t >(Region::Face));
		EXPECT_NEAR(outside.distanceSquared, 0.0F, Tolerance);

		/* Passing edge AB outside the triangle: the edge pair (0x10 + edge 0). */
		const auto overEdge = CapsuleTriangleDetail::closestOfSegmentAndTriangle(Vector3{-1.5F, 1, 0.5F}, Vector3{0.5F, -1, 0.5F}, Small, up);
		EXPECT_FALSE(overEdge.intersects);
		EXPECT_FALSE(overEdge.onFace);
		EXPECT_EQ(overEdge.feature, 0x10U);
		// At z = 0.5 the segment runs along x + y = -0.5, which passes the edge point (0, 0) at a
		// distance of 0.5 / sqrt(2); squared, that is 0.125.
		EXPECT_NEAR(overEdge.distanceSquared, 0.125F, Tolerance);
		EXPECT_TRUE(vectorsNear(overEdge.pointOnTriangle, Vector3{0, 0, 0.5F}, Tolerance));

		/* Prism clipping keeps the part over the triangle. */
		float tMin = -10.0F;
		float tMax = 10.0F;
		// The limits go in as the range to clip and come out narrowed. At z = 0.25 the triangle
		// spans x from 0 to 1 - 0.25 = 0.75, and the height of the line plays no part.
		EXPECT_TRUE(CapsuleTriangleDetail::clipSegmentToPrism(Vector3{0, 1, 0.25F}, Vector3{1, 0, 0}, Small, up, tMin, tMax));
		EXPECT_NEAR(tMin, 0.0F, Tolerance);
		EXPECT_NEAR(tMax, 0.75F, Tolerance);
		// At z = 2 a point would need both x >= 0 and x <= 1 - 2 = -1, so no part of the line is
		// left.
		EXPECT_FALSE(CapsuleTriangleDetail::clipSegmentToPrism(Vector3{0, 1, 2}, Vector3{1, 0, 0}, Small, up, tMin, tMax));
	}

	TEST(TriangleContactsTest, CapsuleAgainstATriangle)
	{
		struct Case
		{
			const char * name;
			Capsule< float > capsule;
			size_t points;
			uint32_t firstFeature;
			Vector3 normal;
			float depth;
		};

		// A flat capsule is 0.2 - 0.1 = 0.1 deep at two points. In the piercing case the axis
		// reaches 0.5 below the face while its midpoint is above, so it is pushed out upwards by
		// 0.5 + 0.2 = 0.7.
		const std::vector< Case > cases{
			{"flat 0.1 above", {{-1, 0.1F, 0}, {1, 0.1F, 0}, 0.2F}, 2U, 0x1000U, {0, -1, 0}, 0.1F},
			{"flat 0.1 below", {{-1, -0.1F, 0}, {1, -0.1F, 0}, 0.2F}, 2U, 0x1000U, {0, 1, 0}, 0.1F},
			{"standing on the face", {{0, 0.1F, 0}, {0, 2, 0}, 0.2F}, 1U, 0x2000U | 7U, {0, -1, 0}, 0.1F},
			{"piercing, midpoint above", {{0, -0.5F, 0}, {0, 1.5F, 0}, 0.2F}, 1U, 0x4000U, {0, -1, 0}, 0.7F},
			{"zero length is a sphere at the midpoint", {{0, 0.1F, 0}, {0, 0.1F, 0}, 0.2F}, 1U, 0x2000U | 7U, {0, -1, 0}, 0.1F},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);
			ContactManifold< float > manifold;

			ASSERT_TRUE(computeContactManifold(test.capsule, Ground, manifold));
			ASSERT_EQ(manifold.points.size(), test.points);
			EXPECT_EQ(manifold.points[0].featureId, test.firstFeature);
			EXPECT_TRUE(vectorsNear(manifold.normal, test.normal, Tolerance));
			EXPECT_NEAR(manifold.points[0].depth, test.depth, Tolerance);

			if ( test.points == 2U )
			{
				// The axis is parallel to the face, so the second point is as deep as the first
				// and only its id differs.
				EXPECT_EQ(manifold.points[1].featureId, 0x1001U);
				EXPECT_NEAR(manifold.points[1].depth, test.depth, Tolerance);
			}
		}

		ContactManifold< float > manifold;
		EXPECT_FALSE(computeContactManifold(Capsule< float >{{-1, 0.5F, 0}, {1, 0.5F, 0}, 0.2F}, Ground, manifold));
		EXPECT_TRUE(isEmptyManifold(manifold));
	}
}
