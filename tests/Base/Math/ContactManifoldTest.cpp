/*
 * Checks contact generation between spheres, capsules and oriented boxes, first against
 * hand-computed tables of normals, positions, depths and feature ids. The normal points from the
 * first shape to the second, so swapping the arguments must negate it. Several tests start from a
 * manifold with leftover data, which makes a generator that appends instead of replacing fail. The
 * fixture at the end sends random pairs through both this code and Bullet, and counts the overlaps
 * it really compared, so that a run without overlaps cannot pass.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Math/Space3D/ContactManifold.hpp"
#include "Support/BulletReference.hpp"
#include "Support/CollisionReference.hpp"
#include "Support/MathReference.hpp"

namespace
{
	using namespace Ovl::Base::Math::Space3D;
	using Vector3 = Ovl::Base::Math::Vector< 3, float >;
	using Ovl::Tests::deepest;
	using Ovl::Tests::isEmptyManifold;
	using Ovl::Tests::makeBox;
	using Ovl::Tests::vectorsNear;

	constexpr float Tolerance = 1e-5F;

	/* A manifold holding leftovers, to show that every generator clears it. */
	ContactManifold< float >
	dirtyManifold ()
	{
		ContactManifold< float > manifold;
		// A normal that is not of unit length, a depth of 5 and an id of 77 match no expected row,
		// so a leftover cannot pass for a fresh result.
		manifold.normal = {1.0F, 2.0F, 3.0F};
		manifold.addPoint({9.0F, 9.0F, 9.0F}, 5.0F, 77U);

		return manifold;
	}

	TEST(ContactManifoldTest, SpherePairs)
	{
		struct Case
		{
			const char * name;
			Sphere< float > first;
			Sphere< float > second;
			bool found;
			Vector3 normal;
			Vector3 position;
			float depth;
		};

		// The depth is the sum of the radii minus the centre distance, and the position lies
		// halfway between the two surfaces along the normal. For the overlap along z, the first
		// sphere ends at z = 1 and the second begins at 1.5 - 1 = 0.5, which gives depth 0.5 and
		// position 0.75. With equal centres no direction exists, so +Y stands in: the surfaces are
		// at y = 2 and y = -1, hence 0.5.
		const std::vector< Case > cases{
			{"same centre uses the up fallback", {{1, 1, 1}, 1}, {{1, 1, 1}, 2}, true, {0, 1, 0}, {1, 0.5F, 1}, 3.0F},
			{"exact touch has depth 0", {{0, 0, 0}, 1}, {{3, 0, 0}, 2}, true, {1, 0, 0}, {1, 0, 0}, 0.0F},
			{"overlap along z", {{0, 0, 0}, 1}, {{0, 0, 1.5F}, 1}, true, {0, 0, 1}, {0, 0, 0.75F}, 0.5F},
			{"apart", {{0, 0, 0}, 1}, {{0, 0, 2.01F}, 1}, false, {}, {}, 0.0F},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);
			auto manifold = dirtyManifold();

			// Fatal on a mismatch, because the checks below index the first point.
			ASSERT_EQ(computeContactManifold(test.first, test.second, manifold), test.found);

			if ( !test.found )
			{
				EXPECT_TRUE(isEmptyManifold(manifold));
				continue;
			}

			ASSERT_EQ(manifold.points.size(), 1U);
			EXPECT_TRUE(vectorsNear(manifold.normal, test.normal, Tolerance));
			EXPECT_TRUE(vectorsNear(manifold.points[0].position, test.position, Tolerance));
			EXPECT_NEAR(manifold.points[0].depth, test.depth, Tolerance);
			EXPECT_EQ(manifold.points[0].featureId, 0U);
		}
	}

	TEST(ContactManifoldTest, SphereCapsuleFeaturesNameTheAxisPoint)
	{
		struct Case
		{
			const char * name;
			Sphere< float > sphere;
			Capsule< float > capsule;
			// 1 stands for the start of the axis, 2 for its end and 3 for a point between them. A
			// zero-length axis reports the start.
			uint32_t feature;
			Vector3 normal;
			float depth;
		};

		const Capsule< float > upright{{0, 0, 0}, {0, 2, 0}, 0.5F};
		// The depth is both radii minus the distance from the sphere centre to the axis: 0.75 +
		// 0.5 - 1 = 0.25 in the first three rows, and 1 + 0.5 - 1 = 0.5 in the last.
		const std::vector< Case > cases{
			{"below the start", {{0, -1, 0}, 0.75F}, upright, 1U, {0, 1, 0}, 0.25F},
			{"above the end", {{0, 3, 0}, 0.75F}, upright, 2U, {0, -1, 0}, 0.25F},
			{"beside the middle", {{1, 1, 0}, 0.75F}, upright, 3U, {-1, 0, 0}, 0.25F},
			{"zero-length capsule is its midpoint", {{0, 2, 0}, 1.0F}, {{0, 1, 0}, {0, 1, 0}, 0.5F}, 1U, {0, -1, 0}, 0.5F},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);
			ContactManifold< float > manifold;

			ASSERT_TRUE(computeContactManifold(test.sphere, test.capsule, manifold));
			ASSERT_EQ(manifold.points.size(), 1U);
			EXPECT_EQ(manifold.points[0].featureId, test.feature);
			EXPECT_TRUE(vectorsNear(manifold.normal, test.normal, Tolerance));
			EXPECT_NEAR(manifold.points[0].depth, test.depth, Tolerance);

			/* The mirrored order negates only the normal. */
			ContactManifold< float > mirrored;
			ASSERT_TRUE(computeContactManifold(test.capsule, test.sphere, mirrored));
			EXPECT_TRUE(vectorsNear(mirrored.normal, -test.normal, Tolerance));
			EXPECT_EQ(mirrored.points[0].featureId, test.feature);
			EXPECT_EQ(mirrored.points[0].position, manifold.points[0].position);
		}
	}

	TEST(ContactManifoldTest, SphereBoxOutsideAndInside)
	{
		struct Case
		{
			const char * name;
			Sphere< float > sphere;
			OrientedBox< float > box;
			// For a centre outside the box the id is a base-3 number with weights 1, 3 and 9 for
			// X, Y and Z, where digit 2 means past the maximum side and 0 means between the sides.
			// The +Y face is 2 * 3 = 6 and the maximum corner 2 + 6 + 18 = 26. For a centre inside
			// or on the surface it is 256 + 2 * axis, plus 1 for the negative side, so the -Z face
			// gives 256 + 5.
			uint32_t feature;
			Vector3 normal;
			Vector3 position;
			float depth;
		};

		const auto unit = makeBox({0, 0, 0}, {1, 1, 1});
		// With the centre inside, the sphere leaves through the nearest face, so the depth is the
		// distance to that face plus the radius. In the {2, 1, 3} box this is +Y: 1 + 0.5 = 1.5.
		// The sphere's far point is at y = -0.5 and the face at y = 1, so the contact sits at
		// 0.25. When all faces are equally near, the first axis wins.
		const std::vector< Case > cases{
			{"above the +Y face", {{0, 1.5F, 0}, 1}, unit, 2U * 3U, {0, -1, 0}, {0, 0.75F, 0}, 0.5F},
			{"beside the maximum corner", {{1.5F, 1.5F, 1.5F}, 1}, unit, 26U, Vector3{-1, -1, -1} / std::sqrt(3.0F), {}, 1.0F - std::sqrt(0.75F)},
			{"centre at the box centre picks the thinnest axis", {{0, 0, 0}, 0.5F}, makeBox({0, 0, 0}, {2, 1, 3}), 256U + 2U, {0, -1, 0}, {0, 0.25F, 0}, 1.5F},
			{"centre at the centre of a cube takes X", {{0, 0, 0}, 0.5F}, unit, 256U, {-1, 0, 0}, {0.25F, 0, 0}, 1.5F},
			{"centre on the -Z face", {{0.2F, 0.1F, -1.0F}, 0.5F}, unit, 256U + 5U, {0, 0, 1}, {0.2F, 0.1F, -0.75F}, 0.5F},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);
			auto manifold = dirtyManifold();

			ASSERT_TRUE(computeContactManifold(test.sphere, test.box, manifold));
			ASSERT_EQ(manifold.points.size(), 1U);
			EXPECT_EQ(manifold.points[0].featureId, test.feature);
			EXPECT_TRUE(vectorsNear(manifold.normal, test.normal, Tolerance));
			EXPECT_NEAR(manifold.points[0].depth, test.depth, Tolerance);

			// The corner row leaves its position blank, so the comparison is skipped for that id.
			if ( test.feature != 26U )
			{
				EXPECT_TRUE(vectorsNear(manifold.points[0].position, test.position, Tolerance));
			}

			ContactManifold< float > mirrored;
			ASSERT_TRUE(computeContactManifold(test.box, test.sphere, mirrored));
			// Compared exactly, without a tolerance: changing the argument order may flip the sign
			// but must not alter the computed values.
			EXPECT_EQ(mirrored.normal, -manifold.normal);
			EXPECT_EQ(mirrored.points[0].featureId, manifold.points[0].featureId);
			EXPECT_EQ(mirrored.points[0].depth, manifold.points[0].depth);
		}

		ContactManifold< float > manifold;
		// The sphere's lowest point is at y = 1.5, half a unit above the face. Both argument
		// orders must report the miss and leave nothing in the manifold.
		EXPECT_FALSE(computeContactManifold(Sphere< float >{{0, 2.5F, 0}, 1}, unit, manifold));
		EXPECT_TRUE(isEmptyManifold(manifold));
		EXPECT_FALSE(computeContactManifold(unit, Sphere< float >{{0, 2.5F, 0}, 1}, manifold));
		EXPECT_TRUE(isEmptyManifold(manifold));
	}

	TEST(ContactManifoldTest, SegmentBoxSearch)
	{
		const auto box = makeBox({0, 0, 0}, {1, 1, 1});

		/* Through the box: distance 0. */
		const auto through = CapsuleBoxDetail::closestOfSegmentAndBox(Vector3{0, 0, 0}, Vector3{1, 0, 0}, 3.0F, box);
		EXPECT_EQ(through.distanceSquared, 0.0F);

		/* Beside the +Y face and parallel to it: every point is as far, the earliest candidate wins. */
		const auto beside = CapsuleBoxDetail::closestOfSegmentAndBox(Vector3{0, 2, 0}, Vector3{1, 0, 0}, 0.5F, box);
		// Pins the tie rule. With every point at distance 1 the lower end is chosen, here -0.5,
		// which keeps the result deterministic.
		EXPECT_EQ(beside.parameter, -0.5F);
		EXPECT_NEAR(beside.distanceSquared, 1.0F, Tolerance);

		/* A diagonal segment passing the corner: the minimum lies inside a piece. */
		const Vector3 direction = Vector3{1, -1, 0} / std::sqrt(2.0F);
		// At parameter s the squared distance to the edge at (1, 1) is 2 + s * s near the middle,
		// so the minimum is 2 at s = 0. The curve is flat there, which is why the parameter gets a
		// wider tolerance than the distance.
		const auto corner = CapsuleBoxDetail::closestOfSegmentAndBox(Vector3{2, 2, 0}, direction, 5.0F, box);
		EXPECT_NEAR(corner.distanceSquared, 2.0F, 1e-4F);
		EXPECT_NEAR(corner.parameter, 0.0F, 1e-3F);

		/* Clipping to the face rectangle of Y keeps the part above the face. */
		float tMin = -5.0F;
		float tMax = 5.0F;
		EXPECT_TRUE(CapsuleBoxDetail::clipSegmentToFace(Vector3{0.5F, 2, 0}, Vector3{1, 0, 0}, box, 1, tMin, tMax));
		EXPECT_NEAR(tMin, -1.5F, Tolerance);
		EXPECT_NEAR(tMax, 0.5F, Tolerance);

		// The call above has narrowed both bounds, so they are set again before the next one.
		tMin = -5.0F;
		tMax = 5.0F;
		// The segment stays at z = 3, outside the face's -1 to 1, and has no Z component, so no
		// part of it can be kept.
		EXPECT_FALSE(CapsuleBoxDetail::clipSegmentToFace(Vector3{0, 2, 3}, Vector3{1, 0, 0}, box, 1, tMin, tMax));
	}

	TEST(ContactManifoldTest, CapsuleBoxBranches)
	{
		struct Case
		{
			const char * name;
			Capsule< float > capsule;
			size_t points;
			// The top four bits name the branch: 0x1000 for a flat contact outside the box, 0x2000
			// for a single point, 0x4000 for a penetrated face and 0x8000 for a box edge.
			uint32_t firstFeature;
			Vector3 normal;
			float depth;
		};

		const auto box = makeBox({0, 0, 0}, {1, 1, 1});
		// The face number is 2 * axis, plus 1 for the negative side, so +Y is 2. Shifting it by 4
		// leaves the low bits free for the point number: the two flat points are 0x1020 and
		// 0x1021. The single-point branch stores the base-3 region code in those bits instead,
		// giving 0x2006.
		const uint32_t plusY = (0U + 2U * 1U) << 4;
		// Outside the box the depth is the radius minus the axis distance: 0.3 - 0.2 = 0.1 when
		// flat, and 0.3 - 0.1 = 0.2 at the lower end of the tilted capsule. The third capsule runs
		// from x = 1 to 3 and meets the face at its border alone, too short a stretch for two
		// points. With the axis inside, the way out is added to the radius: 0.2 + 0.3 = 0.5.
		const std::vector< Case > cases{
			{"flat above the +Y face: two points", {{-0.5F, 1.2F, 0}, {0.5F, 1.2F, 0}, 0.3F}, 2U, 0x1000U | plusY, {0, -1, 0}, 0.1F},
			{"tilted past 0.05: single point", {{-0.5F, 1.1F, 0}, {0.5F, 1.3F, 0}, 0.3F}, 1U, 0x2000U | 2U * 3U, {0, -1, 0}, 0.2F},
			{"flat but over the face for less than 1e-6: single point", {{1.0F, 1.2F, 0}, {3.0F, 1.2F, 0}, 0.3F}, 1U, 0x2000U | 2U * 3U, {0, -1, 0}, 0.1F},
			{"axis through the box: penetrating face", {{-0.5F, 0.8F, 0}, {0.5F, 0.8F, 0}, 0.3F}, 2U, 0x4000U | plusY, {0, -1, 0}, 0.5F},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);
			auto manifold = dirtyManifold();

			ASSERT_TRUE(computeContactManifold(test.capsule, box, manifold));
			ASSERT_EQ(manifold.points.size(), test.points);
			EXPECT_EQ(manifold.points[0].featureId, test.firstFeature);
			EXPECT_TRUE(vectorsNear(manifold.normal, test.normal, Tolerance));
			EXPECT_NEAR(manifold.points[0].depth, test.depth, Tolerance);

			if ( test.points == 2U )
			{
				EXPECT_EQ(manifold.points[1].featureId, test.firstFeature | 1U);
			}

			ContactManifold< float > mirrored;
			ASSERT_TRUE(computeContactManifold(box, test.capsule, mirrored));
			EXPECT_EQ(mirrored.normal, -manifold.normal);
			EXPECT_EQ(mirrored.points.size(), manifold.points.size());
		}

		ContactManifold< float > manifold;
		// The capsule's underside is at 1.5 - 0.3 = 1.2, which leaves a gap of 0.2 above the face.
		EXPECT_FALSE(computeContactManifold(Capsule< float >{{-0.5F, 1.5F, 0}, {0.5F, 1.5F, 0}, 0.3F}, box, manifold));
		EXPECT_TRUE(isEmptyManifold(manifold));
	}

	TEST(ContactManifoldTest, CapsuleCrossingABoxEdgeTakesTheEdgeAxis)
	{
		/* A capsule nearly along Z whose axis cuts just inside the (+X, +Y) edge of a unit box:
		 * the axis across that edge separates clearly more than any face. */
		const auto box = makeBox({0, 0, 0}, {1, 1, 1});
		// The direction is perpendicular to (1, 1, 0), so across the edge the axis keeps the
		// constant offset 1.9 / sqrt(2), about 1.34, against 1.41 for the edge itself. The overlap
		// there is about 0.07 + 0.1 = 0.17. Along X or Y one end of the axis reaches down to about
		// 0.85, which makes the overlap about 0.25, so the edge axis is the shallower choice.
		const Vector3 direction = Vector3{0.05F, -0.05F, 1.0F}.normalized();
		const Vector3 mid{0.95F, 0.95F, 0.0F};
		const Capsule< float > capsule{mid - direction * 2.0F, mid + direction * 2.0F, 0.1F};
		ContactManifold< float > manifold;

		ASSERT_TRUE(computeContactManifold(capsule, box, manifold));
		ASSERT_EQ(manifold.points.size(), 1U);
		// Masks the id down to its branch bits, so the test does not depend on how the edge is
		// numbered below them.
		EXPECT_EQ(manifold.points[0].featureId & 0xF000U, 0x8000U);
		EXPECT_GT(manifold.points[0].depth, 0.0F);
		/* The normal points from the capsule into the box, across the edge. */
		EXPECT_LT(manifold.normal[0], 0.0F);
		EXPECT_LT(manifold.normal[1], 0.0F);
	}

	/* Bullet's narrow phase on thousands of random pairs: depth and normal must agree. */
	class ContactManifoldBulletTest : public ::testing::Test
	{
		protected:

			template< typename first_t, typename second_t >
			void
			crossCheck (const first_t & first, const second_t & second, float depthTolerance)
			{
				ContactManifold< float > manifold;
				const bool found = computeContactManifold(first, second, manifold);
				const auto reference = m_bullet.collide(Ovl::Tests::toBullet(first), Ovl::Tests::toBullet(second));
				const bool bulletOverlaps = reference.found && reference.depth > depthTolerance;

				if ( bulletOverlaps )
				{
					++m_compared;
					// A fatal failure leaves this helper but not the calling loop, so the
					// remaining pairs are still checked.
					ASSERT_TRUE(found) << "Bullet depth " << reference.depth;
					EXPECT_NEAR(deepest(manifold), reference.depth, depthTolerance);
					// For unit normals a dot product of 0.999 allows an angle of about 2.6
					// degrees.
					EXPECT_GT(Vector3::dotProduct(manifold.normal, reference.normal), 0.999F) << manifold.normal << " against " << reference.normal;
				}
				else if ( found )
				{
					EXPECT_LE(deepest(manifold), depthTolerance * 2.0F) << "Bullet sees no overlap";
				}
			}

			Ovl::Tests::BulletNarrowPhase m_bullet;
			Ovl::Tests::RandomMath m_random{77U};
			// GoogleTest builds a new fixture object for each test, so the count starts at zero
			// every time.
			int m_compared{0};
	};

	TEST_F(ContactManifoldBulletTest, SpheresAgree)
	{
		for ( int index = 0; index < 2000; ++index )
		{
			const Sphere< float > first{m_random.vector< 3 >(-1.0F, 1.0F), m_random.scalar(0.1F, 1.0F)};
			const Sphere< float > second{m_random.vector< 3 >(-1.0F, 1.0F), m_random.scalar(0.1F, 1.0F)};
			crossCheck(first, second, 1e-4F);
			crossCheck(first, Capsule< float >{m_random.vector< 3 >(-1.0F, 1.0F), m_random.vector< 3 >(-1.0F, 1.0F), m_random.scalar(0.1F, 1.0F)}, 1e-3F);
		}

		// Random pairs may miss each other. This lower bound shows that enough of them overlapped
		// for the agreement to mean something.
		EXPECT_GT(m_compared, 1000);
	}

	TEST_F(ContactManifoldBulletTest, SphereBoxAgree)
	{
		for ( int index = 0; index < 6000; ++index )
		{
			const auto box = Ovl::Tests::randomBox(m_random, m_random.vector< 3 >(-0.5F, 0.5F));
			const Sphere< float > sphere{m_random.vector< 3 >(-2.5F, 2.5F), m_random.scalar(0.1F, 1.0F)};
			crossCheck(sphere, box, 1e-4F);
		}

		EXPECT_GT(m_compared, 1000);
	}

	TEST_F(ContactManifoldBulletTest, ShallowCapsuleBoxAgree)
	{
		/* Capsules whose axis stays outside the box: the depth is the radius minus the axis distance. */
		int tried = 0;

		// Stops at 1000 compared overlaps, and the cap on attempts ends the loop even if overlaps
		// turn out to be rare.
		while ( m_compared < 1000 && tried < 20000 )
		{
			++tried;
			const auto box = Ovl::Tests::randomBox(m_random, {0, 0, 0});
			const Vector3 mid = m_random.direction() * m_random.scalar(0.5F, 3.0F);
			const Vector3 axis = m_random.direction() * m_random.scalar(0.0F, 1.5F);
			const Capsule< float > capsule{mid - axis, mid + axis, m_random.scalar(0.1F, 0.8F)};
			const auto closest = CapsuleBoxDetail::closestOfSegmentAndBox(mid, axis.normalized(), axis.length(), box);

			// Skips axes closer than 0.01 to the box, which includes those passing through it.
			// There the depth no longer follows from radius minus distance.
			if ( closest.distanceSquared < 1e-4F )
			{
				continue;
			}

			crossCheck(capsule, box, 1e-3F);
		}

		EXPECT_GE(m_compared, 1000);
	}
}
