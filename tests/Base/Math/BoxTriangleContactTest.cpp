/*
 * Checks the contact manifold between an oriented box and a triangle: normal, depth, point
 * positions and the bits of featureId that tell which feature produced a point. Each test places
 * the shapes so that one kind of axis separates them least (triangle face, box face or crossed
 * edges), with the overlap known by hand. The normal is expected to point from the box towards the
 * triangle. The last test covers the cases that must return false and leave the manifold empty.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Math/Space3D/BoxTriangleContact.hpp"
#include "Support/CollisionReference.hpp"
#include "Support/MathReference.hpp"

namespace
{
	using namespace Ovl::Base::Math::Space3D;
	using Vector3 = Ovl::Base::Math::Vector< 3, float >;
	using Ovl::Tests::isEmptyManifold;
	using Ovl::Tests::makeBox;
	using Ovl::Tests::makeTurnedBox;
	using Ovl::Tests::vectorsNear;

	constexpr float Tolerance = 1e-5F;

	/* A large triangle in y = 0 with N = (0, 1, 0). */
	const Triangle< float > Ground{{Vector3{-4, 0, 4}, Vector3{4, 0, 4}, Vector3{0, 0, -4}}};

	bool
	bit (uint32_t value, int index)
	{
		// The shift is done on an unsigned value, so bit 31 can be read like the others; index
		// must stay within 0 to 31.
		return ((value >> index) & 1U) != 0;
	}

	TEST(BoxTriangleContactTest, BoxOnEitherSideOfALargeTriangle)
	{
		struct Case
		{
			const char * name;
			Vector3 centre;
			Vector3 normal;
			// Contact points lie halfway between the two surfaces: with the centre at 0.4 the box
			// bottom is at -0.1 and the triangle at 0, which gives -0.05.
			float pointHeight;
		};

		const std::vector< Case > cases{
			{"above", {0, 0.4F, 0}, {0, -1, 0}, -0.05F},
			{"below", {0, -0.4F, 0}, {0, 1, 0}, 0.05F},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);
			const auto box = makeBox(test.centre, {0.5F, 0.5F, 0.5F});
			ContactManifold< float > manifold;

			ASSERT_TRUE(computeContactManifold(box, Ground, manifold));
			EXPECT_TRUE(vectorsNear(manifold.normal, test.normal, Tolerance));
			// The triangle is about 3.5 wide at z = -0.5, so all four corners of the box face fall
			// inside it and none is cut off.
			ASSERT_EQ(manifold.points.size(), 4U);

			for ( const auto & point : manifold.points )
			{
				EXPECT_NEAR(point.depth, 0.1F, Tolerance);
				EXPECT_NEAR(point.position[1], test.pointHeight, Tolerance);
				EXPECT_TRUE(bit(point.featureId, 28)) << "the triangle face is the reference";
				EXPECT_FALSE(bit(point.featureId, 29));
				EXPECT_FALSE(bit(point.featureId, 31));
			}
		}
	}

	TEST(BoxTriangleContactTest, CornerOnTheFaceGivesOnePoint)
	{
		/* A cube standing on a corner: the body diagonal is vertical. */
		const Vector3 axis = Vector3::crossProduct(Vector3{1, 1, 1}.normalized(), Vector3{0, 1, 0}).normalized();
		// The angle between the diagonal (1, 1, 1) and the Y axis, about 54.7 degrees; turning by
		// it about their cross product brings the diagonal upright.
		const float angle = std::acos(1.0F / std::sqrt(3.0F));
		const float halfDiagonal = 0.5F * std::sqrt(3.0F);
		// The centre sits 0.05 lower than half the diagonal (0.866), so the lowest corner is at y
		// = -0.05.
		const auto box = makeTurnedBox({0, halfDiagonal - 0.05F, 0}, {0.5F, 0.5F, 0.5F}, axis, angle);
		ContactManifold< float > manifold;

		ASSERT_TRUE(computeContactManifold(box, Ground, manifold));
		ASSERT_EQ(manifold.points.size(), 1U);
		EXPECT_NEAR(manifold.points[0].depth, 0.05F, 1e-4F);
		EXPECT_TRUE(vectorsNear(manifold.normal, Vector3{0, -1, 0}, 1e-4F));
	}

	TEST(BoxTriangleContactTest, TiltedTriangleTakesTheBoxFaceAsReference)
	{
		/* A small triangle tilted 30 degrees, poking up into the bottom face of the box. */
		const float c = std::cos(0.5235988F);
		const float s = std::sin(0.5235988F);
		// A and B lie at y = -0.55, below the box bottom at -0.5, and C at -0.35, inside the box.
		// Only C touches, with depth 0.05 + 0.2 * 0.5 = 0.15.
		const Triangle< float > tilted{{Vector3{-0.2F, -0.45F - 0.2F * s, -0.2F * c}, Vector3{0.2F, -0.45F - 0.2F * s, -0.2F * c}, Vector3{0, -0.45F + 0.2F * s, 0.2F * c}}};
		const auto box = makeBox({0, 0, 0}, {0.5F, 0.5F, 0.5F});
		ContactManifold< float > manifold;

		ASSERT_TRUE(computeContactManifold(box, tilted, manifold));
		EXPECT_TRUE(vectorsNear(manifold.normal, Vector3{0, -1, 0}, Tolerance));
		ASSERT_EQ(manifold.points.size(), 1U);
		EXPECT_TRUE(bit(manifold.points[0].featureId, 29));
		EXPECT_TRUE(bit(manifold.points[0].featureId, 16)) << "the bottom face is on the negative side";
		// Bits 17 and 18 hold the box axis of the reference face, here 1 for Y; bit 16 holds its
		// side.
		EXPECT_EQ((manifold.points[0].featureId >> 17) & 3U, 1U);
		EXPECT_EQ(manifold.points[0].featureId & 0xFFFFU, 2U) << "vertex C is the one above the face";
		EXPECT_NEAR(manifold.points[0].depth, 0.05F + 0.2F * s, 1e-5F);
	}

	TEST(BoxTriangleContactTest, BoxEdgeAcrossATriangleEdge)
	{
		/* A box turned 45 degrees about X rests its lower edge (along X) across the edge of a triangle
		 * that runs along Z and stands vertically: the edge axis separates the least. */
		const auto box = makeTurnedBox({0, 0, 0}, {0.5F, 0.5F, 0.5F}, {1, 0, 0}, 0.78539816F);
		// Turned by 45 degrees, the square section reaches 0.5 * sqrt(2), about 0.707, below the
		// centre.
		const float edgeHeight = -0.5F * std::sqrt(2.0F);
		const Triangle< float > wall{{Vector3{0, edgeHeight + 0.05F, -1}, Vector3{0, edgeHeight + 0.05F, 1}, Vector3{0, edgeHeight - 1.0F, 0}}};
		ContactManifold< float > manifold;

		ASSERT_TRUE(computeContactManifold(box, wall, manifold));
		ASSERT_EQ(manifold.points.size(), 1U);
		// Bit 31 marks an edge contact; the two low bytes then name the triangle edge and the box
		// axis instead of a vertex.
		EXPECT_TRUE(bit(manifold.points[0].featureId, 31));
		EXPECT_EQ(manifold.points[0].featureId & 0xFFU, 0U) << "triangle edge 0 (A to B)";
		EXPECT_EQ((manifold.points[0].featureId >> 8) & 0xFFU, 0U) << "box axis X";
		EXPECT_NEAR(manifold.points[0].depth, 0.05F, 1e-5F);
		EXPECT_TRUE(vectorsNear(manifold.normal, Vector3{0, -1, 0}, 1e-5F));
	}

	TEST(BoxTriangleContactTest, NoContact)
	{
		const auto box = makeBox({0, 0.6F, 0}, {0.5F, 0.5F, 0.5F});
		// Three points on one line have no face normal. The box at the origin does overlap that
		// line, so false comes from the missing area, not from distance.
		const Triangle< float > degenerate{{Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{2, 0, 0}}};
		// Within the height range of the box (0.1 to 1.1) but starting at x = 2, while the box
		// ends at 0.5.
		const Triangle< float > beside{{Vector3{2, 0.5F, 0}, Vector3{3, 0.5F, 0}, Vector3{2, 0.5F, -1}}};
		ContactManifold< float > manifold;

		// A leftover point shows that a failed call clears the manifold instead of leaving old
		// contacts in it.
		manifold.addPoint({}, 1.0F, 1U);
		EXPECT_FALSE(computeContactManifold(box, Ground, manifold));
		EXPECT_TRUE(isEmptyManifold(manifold));
		EXPECT_FALSE(computeContactManifold(makeBox({0, 0, 0}, {0.5F, 0.5F, 0.5F}), degenerate, manifold));
		EXPECT_TRUE(isEmptyManifold(manifold));
		EXPECT_FALSE(computeContactManifold(box, beside, manifold));
		EXPECT_TRUE(isEmptyManifold(manifold));
	}
}
