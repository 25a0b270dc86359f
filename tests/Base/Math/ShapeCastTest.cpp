/*
 * Checks swept collision of moving spheres, capsule cores and oriented boxes against spheres,
 * capsules, boxes and triangles. A cast reports the fraction of the motion travelled at first
 * contact, a normal facing the moving shape, a contact point and whether the shapes overlapped at
 * the start. The tests also cover the helpers behind the casts: the closest pair between a core
 * and a target, and the snapping of a nearly exact normal to a box face.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Math/Space3D/ShapeCast.hpp"
#include "Support/CollisionReference.hpp"
#include "Support/MathReference.hpp"

namespace
{
	using namespace Ovl::Base::Math::Space3D;
	using namespace Ovl::Base::Math::Space3D::ShapeCastDetail;
	using Vector3 = Ovl::Base::Math::Vector< 3, float >;
	using Ovl::Tests::makeBox;
	using Ovl::Tests::makeTurnedBox;
	using Ovl::Tests::vectorsNear;

	// A moving sphere of radius 1 touches this target when the centres are 2 apart, so one coming
	// along +X from the origin makes contact at x = 3.
	const Sphere< float > Target{{5, 0, 0}, 1};

	/* A hit record that a failed cast must leave as it is. */
	CastHit< float >
	sentinel ()
	{
		CastHit< float > hit;
		hit.fraction = 42.0F;
		hit.point = {9, 9, 9};

		return hit;
	}

	TEST(ShapeCastTest, SphereCoreAgainstASphere)
	{
		struct Case
		{
			const char * name;
			Vector3 start;
			Vector3 motion;
			bool hit;
			float fraction;
			bool initiallyOverlapping;
			Vector3 normal;
		};

		// The first case travels 3 of 10 units, giving 0.3. At exactly 2 units apart the motion
		// decides: leaving is a miss, while sliding along is a hit at 0 that does not count as
		// overlapping. Closer than that, it is a hit even when moving away. Coinciding centres
		// give no direction to push along, so the normal falls back to +Y.
		const std::vector< Case > cases{
			{"head on", {0, 0, 0}, {10, 0, 0}, true, 0.3F, false, {-1, 0, 0}},
			{"moving away", {0, 0, 0}, {-10, 0, 0}, false, 0, false, {}},
			{"target beyond the motion", {0, 0, 0}, {2, 0, 0}, false, 0, false, {}},
			{"already overlapping, moving away", {4, 0, 0}, {-10, 0, 0}, true, 0, true, {-1, 0, 0}},
			{"touching and moving away", {3, 0, 0}, {-1, 0, 0}, false, 0, false, {}},
			{"touching and sliding along", {3, 0, 0}, {0, 1, 0}, true, 0, false, {-1, 0, 0}},
			{"zero motion apart", {0, 0, 0}, {0, 0, 0}, false, 0, false, {}},
			{"zero motion overlapping", {4.5F, 0, 0}, {0, 0, 0}, true, 0, true, {-1, 0, 0}},
			{"zero motion, same centre", {5, 0, 0}, {0, 0, 0}, true, 0, true, {0, 1, 0}},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);
			auto hit = sentinel();

			// Passing the same point as both ends shrinks the core segment to a point, so the
			// capsule cast acts as a sphere cast.
			ASSERT_EQ(castCore(test.start, test.start, 1.0F, test.motion, Target, hit), test.hit);

			if ( !test.hit )
			{
				EXPECT_EQ(hit.fraction, 42.0F);
				EXPECT_EQ(hit.point, (Vector3{9, 9, 9}));
				continue;
			}

			EXPECT_NEAR(hit.fraction, test.fraction, 1e-5F);
			EXPECT_EQ(hit.initiallyOverlapping, test.initiallyOverlapping);
			EXPECT_TRUE(vectorsNear(hit.normal, test.normal, 1e-5F));
		}

		auto hit = sentinel();
		ASSERT_TRUE(castCore(Vector3{0, 0, 0}, Vector3{0, 0, 0}, 1.0F, Vector3{10, 0, 0}, Target, hit));
		// The contact lies on the target's surface, at x = 5 - 1 = 4, not at the moving centre,
		// which stops at x = 3.
		EXPECT_TRUE(vectorsNear(hit.point, Vector3{4, 0, 0}, 1e-4F));
	}

	TEST(ShapeCastTest, CoreAgainstEveryTargetKind)
	{
		/* A capsule core standing upright, radius 0.5, falling by 10 onto targets whose top is at y = 0. */
		const Vector3 start{0, 2, 0};
		const Vector3 end{0, 3, 0};
		const Vector3 motion{0, -10, 0};
		const Triangle< float > ground{{Vector3{-4, 0, 4}, Vector3{4, 0, 4}, Vector3{0, 0, -4}}};
		const Capsule< float > lying{{-1, -0.5F, 0}, {1, -0.5F, 0}, 0.5F};
		const auto box = makeBox({0, -1, 0}, {1, 1, 1});
		const Sphere< float > ball{{0, -1, 0}, 1};

		CastHit< float > hit;
		// The lower end of the core is at y = 2 and its rounded tip at 1.5, so contact comes after
		// 1.5 of the 10 units. The same 0.15 holds for the other targets, as they share the top
		// height.
		ASSERT_TRUE(castCore(start, end, 0.5F, motion, ground, hit));
		EXPECT_NEAR(hit.fraction, 0.15F, 1e-4F);
		EXPECT_TRUE(vectorsNear(hit.normal, Vector3{0, 1, 0}, 1e-5F));
		EXPECT_TRUE(vectorsNear(hit.point, Vector3{0, 0, 0}, 1e-3F));

		ASSERT_TRUE(castCore(start, end, 0.5F, motion, lying, hit));
		EXPECT_NEAR(hit.fraction, 0.15F, 1e-4F);
		EXPECT_TRUE(vectorsNear(hit.point, Vector3{0, 0, 0}, 1e-3F));

		ASSERT_TRUE(castCore(start, end, 0.5F, motion, box, hit));
		EXPECT_NEAR(hit.fraction, 0.15F, 1e-4F);
		EXPECT_TRUE(vectorsNear(hit.normal, Vector3{0, 1, 0}, 1e-5F));

		ASSERT_TRUE(castCore(start, end, 0.5F, motion, ball, hit));
		EXPECT_NEAR(hit.fraction, 0.15F, 1e-4F);

		// Three points on one line enclose no area and give no face normal, so both the core cast
		// and the box cast must refuse the triangle.
		const Triangle< float > degenerate{{Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{2, 0, 0}}};
		EXPECT_FALSE(castCore(start, end, 0.5F, motion, degenerate, hit));
		EXPECT_FALSE(castBoxCore(makeBox({0, 2, 0}, {0.5F, 0.5F, 0.5F}), motion, degenerate, hit));
	}

	TEST(ShapeCastTest, CoreClosestPairs)
	{
		const auto box = makeBox({0, 0, 0}, {1, 1, 1});
		const auto overBox = coreClosest(Vector3{-3, 3, 0}, Vector3{3, 3, 0}, box);
		ASSERT_TRUE(overBox.valid);
		EXPECT_NEAR(overBox.onCore[1], 3.0F, 1e-6F);
		EXPECT_NEAR(overBox.onTarget[1], 1.0F, 1e-6F);
		// The segment runs parallel to the top face, so many pairs are equally close. Only the
		// heights are fixed; for x it is enough that the point lies on the box.
		EXPECT_LE(std::abs(overBox.onTarget[0]), 1.0F);

		const Capsule< float > crossing{{0, 1, -2}, {0, 1, 2}, 0.1F};
		const auto overCapsule = coreClosest(Vector3{-3, 3, 0}, Vector3{3, 3, 0}, crossing);
		EXPECT_TRUE(vectorsNear(overCapsule.onCore, Vector3{0, 3, 0}, 1e-6F));
		// The point on the capsule is on its axis at y = 1, not on its surface at 1.1: the
		// closest-pair step ignores the radius.
		EXPECT_TRUE(vectorsNear(overCapsule.onTarget, Vector3{0, 1, 0}, 1e-6F));
	}

	TEST(ShapeCastTest, BoxFallingOntoAFlatTriangleGetsItsFaceNormal)
	{
		const Triangle< float > ground{{Vector3{-4, 0, 4}, Vector3{4, 0, 4}, Vector3{0, 0, -4}}};
		// Swapping two vertices reverses the winding, which turns the geometric normal from +Y to
		// -Y. Both versions must still report +Y, so the normal has to be oriented against the
		// moving box and not taken from the vertex order.
		const Triangle< float > flipped{{ground.vertices[0], ground.vertices[2], ground.vertices[1]}};
		/* Slightly turned so that the raw normal is not exact. */
		const auto box = makeTurnedBox({0.3F, 2, 0}, {0.5F, 0.5F, 0.5F}, {0, 1, 0}, 0.3F);
		const Vector3 motion{0.01F, -5, 0.02F};

		for ( const auto & target : {ground, flipped} )
		{
			CastHit< float > hit;
			ASSERT_TRUE(castBoxCore(box, motion, target, hit));
			EXPECT_EQ(hit.normal, (Vector3{0, 1, 0}));
			// The bottom face starts at y = 2 - 0.5 = 1.5 and falls by 5, so contact comes at
			// about 0.3. The turn about Y does not change that height.
			EXPECT_NEAR(hit.fraction, 1.5F / 5.0F, 1e-3F);
			EXPECT_FALSE(hit.initiallyOverlapping);
			EXPECT_NEAR(hit.point[1], 0.0F, 2e-3F);
		}
	}

	TEST(ShapeCastTest, BoxAgainstBoxes)
	{
		const auto floor = makeBox({0, 0, 0}, {2, 0.5F, 2});
		// The bottom of this box is at 1 - 0.5 = 0.5, exactly the top of the floor, so the gap is
		// zero.
		const auto resting = makeBox({0, 1, 0}, {0.5F, 0.5F, 0.5F});
		CastHit< float > hit;

		/* Resting on the floor and sliding: a hit at 0 that counts as overlapping. */
		ASSERT_TRUE(castBoxCore(resting, Vector3{1, 0, 0}, floor, hit));
		EXPECT_EQ(hit.fraction, 0.0F);
		EXPECT_TRUE(hit.initiallyOverlapping);

		/* Touching and leaving: the probe finds them apart. */
		EXPECT_FALSE(castBoxCore(resting, Vector3{0, 1, 0}, floor, hit));

		/* Falling from above: the target's face normal. */
		const auto above = makeTurnedBox({0.2F, 3, 0}, {0.5F, 0.5F, 0.5F}, {0, 1, 0}, 0.4F);
		ASSERT_TRUE(castBoxCore(above, Vector3{0, -4, 0}, floor, hit));
		EXPECT_EQ(hit.normal, (Vector3{0, 1, 0}));
		// The gap runs from the floor top at 0.5 to the box bottom at 2.5, which is 2 of the 4
		// units of motion.
		EXPECT_NEAR(hit.fraction, 2.0F / 4.0F, 1e-3F);

		/* An invalid moving box never casts. */
		auto invalid = resting;
		invalid.halfExtents[0] = -1.0F;
		EXPECT_FALSE(castBoxCore(invalid, Vector3{0, -4, 0}, floor, hit));
	}

	TEST(ShapeCastTest, BoxAgainstRoundTargets)
	{
		const auto box = makeBox({0, 3, 0}, {0.5F, 0.5F, 0.5F});
		CastHit< float > hit;

		ASSERT_TRUE(castBoxCore(box, Vector3{0, -10, 0}, Sphere< float >{{0, 0, 0}, 1}, hit));
		// The box bottom at 2.5 has 1.5 units to fall to the sphere top at 1, out of a motion of
		// 10.
		EXPECT_NEAR(hit.fraction, 0.15F, 1e-3F);
		/* Snapped to the moving box's bottom face: the normal is +Y exactly. */
		EXPECT_EQ(hit.normal, (Vector3{0, 1, 0}));
		EXPECT_TRUE(vectorsNear(hit.point, Vector3{0, 1, 0}, 2e-3F));

		ASSERT_TRUE(castBoxCore(box, Vector3{0, -10, 0}, Capsule< float >{{-1, 0, 0}, {1, 0, 0}, 1}, hit));
		EXPECT_NEAR(hit.fraction, 0.15F, 1e-3F);

		EXPECT_FALSE(castBoxCore(box, Vector3{0, 10, 0}, Sphere< float >{{0, 0, 0}, 1}, hit));
		// A motion of 1 does not close the gap of 1.5.
		EXPECT_FALSE(castBoxCore(box, Vector3{0, -1, 0}, Sphere< float >{{0, 0, 0}, 1}, hit)) << "stops short";
	}

	TEST(ShapeCastTest, SnapToFaceTriesAxesInOrder)
	{
		const auto box = makeBox({0, 0, 0}, {1, 1, 1});

		// After normalizing, the cosine to -Y is about 0.9999995, above the limit of 0.99995, so
		// the vector is replaced by the exact axis. The sign is kept: the result is -Y, not +Y.
		Vector3 direction = Vector3{0.001F, -1, 0}.normalized();
		EXPECT_TRUE(snapToFace(box, direction, 0.99995F));
		EXPECT_EQ(direction, (Vector3{0, -1, 0}));

		Vector3 diagonal = Vector3{1, 1, 0}.normalized();
		const Vector3 before = diagonal;
		// The cosine to the nearest axis is only about 0.707, so snapping is refused and the
		// vector must stay as it was.
		EXPECT_FALSE(snapToFace(box, diagonal, 0.99995F));
		EXPECT_EQ(diagonal, before);
	}
}
