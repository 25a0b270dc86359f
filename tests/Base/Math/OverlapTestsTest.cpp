/*
 * Exercises the boolean overlap tests of boxes, points and spheres, and the segment test that also
 * reports an entry point. Contact counts as a collision throughout, whereas boxes without
 * thickness and spheres of zero radius never collide.
 */
#include <vector>

#include <gtest/gtest.h>

#include "Base/Math/Space3D/OverlapTests.hpp"
#include "Support/MathReference.hpp"

namespace
{
	using namespace Ovl::Base::Math::Space3D;
	using Vector3 = Ovl::Base::Math::Vector< 3, float >;
	using Box = AACuboid< float >;
	using Ovl::Tests::vectorsNear;

	const Box Unit{{1, 1, 1}, {-1, -1, -1}};
	const Box Flat{{1, 1, 1}, {1, -1, -1}};

	TEST(OverlapTestsTest, BoxAgainstBox)
	{
		EXPECT_TRUE(isColliding(Unit, Box{{3, 1, 1}, {1, -1, -1}})) << "sharing a face";
		EXPECT_TRUE(isColliding(Unit, Box{{0.5F, 0.5F, 0.5F}, {-0.5F, -0.5F, -0.5F}})) << "inside";
		// A gap of 0.001 on a single axis is enough to separate the boxes.
		EXPECT_FALSE(isColliding(Unit, Box{{3, 1, 1}, {1.001F, -1, -1}}));
		EXPECT_FALSE(isColliding(Unit, Flat)) << "an invalid box never collides";
		EXPECT_FALSE(isColliding(Flat, Unit));
	}

	TEST(OverlapTestsTest, PointAndSphereAgainstBox)
	{
		EXPECT_TRUE(isColliding(Vector3{1, 0, 0}, Unit)) << "a point on a face is inside";
		EXPECT_FALSE(isColliding(Vector3{1.0001F, 0, 0}, Unit));
		EXPECT_FALSE(isColliding(Vector3{1, 0, 0}, Flat));

		EXPECT_TRUE(isColliding(Sphere< float >{{3, 0, 0}, 2}, Unit)) << "touching at one point";
		EXPECT_FALSE(isColliding(Sphere< float >{{3, 0, 0}, 1.999F}, Unit));
		// The nearest box point is (1, 1, 0), at a distance of √2 ≈ 1.414, so a radius of 1.5
		// reaches it.
		EXPECT_TRUE(isColliding(Sphere< float >{{2, 2, 0}, 1.5F}, Unit)) << "reaching the edge";
		EXPECT_FALSE(isColliding(Sphere< float >{{0, 0, 0}, 0}, Unit)) << "radius 0, even inside";
		EXPECT_FALSE(isColliding(Sphere< float >{{0, 0, 0}, 1}, Flat));
	}

	TEST(OverlapTestsTest, SegmentAgainstBox)
	{
		struct Case
		{
			const char * name;
			Segment< float > segment;
			Box box;
			bool hit;
			Vector3 intersection;
		};

		// The reported point is where the segment enters, or its start when that is already
		// inside. The diagonal miss shows why the axes must be combined: the segment enters the x
		// range at 2/3 of its length but has left the y range at 1/3, so no part of it lies within
		// both.
		const std::vector< Case > cases{
			{"starts inside", {{0, 0, 0}, {5, 5, 5}}, Unit, true, {0, 0, 0}},
			{"enters through -X", {{-3, 0.5F, 0}, {3, 0.5F, 0}}, Unit, true, {-1, 0.5F, 0}},
			{"ends on a face", {{3, 0, 0}, {1, 0, 0}}, Unit, true, {1, 0, 0}},
			{"lies in the minimum-y plane", {{-3, -1, 0.5F}, {3, -1, 0.5F}}, Unit, true, {-1, -1, 0.5F}},
			{"parallel outside", {{-3, 1.5F, 0}, {3, 1.5F, 0}}, Unit, false, {}},
			{"stops short", {{-3, 0, 0}, {-1.5F, 0, 0}}, Unit, false, {}},
			{"passes by diagonally", {{-3, 0, 0}, {0, 3, 0}}, Unit, false, {}},
			{"point-like segment inside", {{0, 0, 0}, {1e-8F, 1e-8F, 1e-8F}}, Unit, false, {}},
			{"invalid box", {{-3, 0, 0}, {3, 0, 0}}, Flat, false, {}},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);
			// The sevens make an untouched output visible: on a miss the function has to overwrite
			// them with the default vector, as the table expects.
			Vector3 intersection{7, 7, 7};
			EXPECT_EQ(isIntersecting(test.segment, test.box, intersection), test.hit);
			EXPECT_TRUE(vectorsNear(intersection, test.intersection, 1e-6F));
		}
	}
}
