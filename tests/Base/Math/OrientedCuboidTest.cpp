/*
 * Checks how an oriented box is built from a local axis-aligned box and a frame, and how its
 * corners fold back into an enclosing world box. Two tests go through `set` and then read the
 * derived data, one checks that a refused `set` writes nothing, and the last fills the corners by
 * hand to exercise `getAxisAlignedBox` alone.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/OrientedCuboid.hpp"
#include "Support/MathReference.hpp"

namespace
{
	using Ovl::Base::Math::CartesianFrame;
	using Ovl::Base::Math::OrientedCuboid;
	using Vector3 = Ovl::Base::Math::Vector< 3, float >;
	using Box = Ovl::Base::Math::Space3D::AACuboid< float >;
	using Ovl::Tests::vectorsNear;

	TEST(OrientedCuboidTest, CornersAndOutwardNormalsUnderAMovedFrame)
	{
		const CartesianFrame< float > frame{Vector3{10, 20, 30}, Vector3{2, 2, 2}};
		OrientedCuboid< float > cuboid;

		ASSERT_TRUE(cuboid.set(Box{{1, 2, 3}, {-1, -2, -3}}, frame));

		// Each local coordinate is doubled and then shifted, so x = 1 becomes 12 and x = -1
		// becomes 8. The indices checked fit a bit pattern: bit 2 picks the low x, bit 1 the low y
		// and bit 0 the low z.
		EXPECT_EQ(cuboid.corners[0], (Vector3{12, 24, 36}));
		EXPECT_EQ(cuboid.corners[3], (Vector3{12, 16, 24}));
		EXPECT_EQ(cuboid.corners[5], (Vector3{8, 24, 24}));
		EXPECT_EQ(cuboid.corners[7], (Vector3{8, 16, 24}));

		const Vector3 expected[6]{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
		for ( int face = 0; face < 6; ++face )
		{
			EXPECT_TRUE(vectorsNear(cuboid.faceNormals[face], expected[face], 1e-6F)) << "face " << face;
		}

		const auto world = cuboid.getAxisAlignedBox();
		EXPECT_EQ(world.maximum, (Vector3{12, 24, 36}));
		EXPECT_EQ(world.minimum, (Vector3{8, 16, 24}));
	}

	TEST(OrientedCuboidTest, InvalidBoxLeavesTheRecordUntouched)
	{
		OrientedCuboid< float > cuboid;
		cuboid.corners[0] = {5, 5, 5};

		EXPECT_FALSE(cuboid.set(Box{{1, 1, 1}, {1, -1, -1}}, CartesianFrame< float >{}));
		EXPECT_EQ(cuboid.corners[0], (Vector3{5, 5, 5}));
	}

	TEST(OrientedCuboidTest, TurnedFrameGivesTheEnclosingWorldBox)
	{
		CartesianFrame< float > frame;
		frame.yaw(0.78539816F, true);
		OrientedCuboid< float > cuboid;

		ASSERT_TRUE(cuboid.set(Box{{1, 1, 1}, {-1, -1, -1}}, frame));
		const auto world = cuboid.getAxisAlignedBox();
		// A unit half-square turned by 45 degrees about Y reaches √2 along x and z, while y keeps
		// its extent of 1.
		const float root2 = std::sqrt(2.0F);

		EXPECT_TRUE(vectorsNear(world.maximum, Vector3{root2, 1, root2}, 1e-5F));
		EXPECT_TRUE(vectorsNear(world.minimum, Vector3{-root2, -1, -root2}, 1e-5F));
	}

	TEST(OrientedCuboidTest, NaNCornerValuesAreIgnored)
	{
		OrientedCuboid< float > cuboid;
		for ( auto & corner : cuboid.corners )
		{
			corner = {1, 2, 3};
		}
		// Only the x of this corner is NaN; its y = 5 and z = 0 must still widen the box, so
		// skipping works per component.
		cuboid.corners[4] = {std::nanf(""), 5, 0};

		const auto world = cuboid.getAxisAlignedBox();
		EXPECT_EQ(world.maximum, (Vector3{1, 5, 3}));
		EXPECT_EQ(world.minimum, (Vector3{1, 2, 0}));
	}
}
