/*
 * Checks when axis-aligned and oriented boxes count as valid, how boxes merge, and how a local box
 * becomes an oriented one under a scaled frame. Validity matters to the other steps, because
 * merging ignores an invalid argument and an invalid box takes over the one merged into it.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Support/MathReference.hpp"

namespace
{
	using namespace Ovl::Base::Math::Space3D;
	using Ovl::Base::Math::CartesianFrame;
	using Vector3 = Ovl::Base::Math::Vector< 3, float >;
	using Box = AACuboid< float >;
	using Ovl::Tests::vectorsNear;

	constexpr float NaN = std::numeric_limits< float >::quiet_NaN();
	constexpr float Infinity = std::numeric_limits< float >::infinity();
	constexpr float Largest = std::numeric_limits< float >::max();

	TEST(ShapesTest, AxisAlignedBoxValidity)
	{
		struct Case
		{
			const char * name;
			Box box;
			bool valid;
		};

		// Finite corners are not enough: the extent must be finite too. Half the range on each
		// side gives an extent equal to the largest float, while the full range doubles it and
		// overflows to infinity.
		const std::vector< Case > cases{
			{"unit box", {{1, 1, 1}, {-1, -1, -1}}, true},
			{"zero thickness on x", {{1, 1, 1}, {1, -1, -1}}, false},
			{"inverted on z", {{1, 1, -2}, {-1, -1, -1}}, false},
			{"NaN corner", {{1, NaN, 1}, {-1, -1, -1}}, false},
			{"infinite corner", {{Infinity, 1, 1}, {-1, -1, -1}}, false},
			{"zero filled", {}, false},
			{"half the float range on each side", {{Largest * 0.5F, 1, 1}, {-Largest * 0.5F, -1, -1}}, true},
			{"full float range", {{Largest, 1, 1}, {-Largest, -1, -1}}, false},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);
			EXPECT_EQ(test.box.isValid(), test.valid);
		}
	}

	TEST(ShapesTest, MergeGrowsOnlyFromValidBoxes)
	{
		const Box unit{{1, 1, 1}, {-1, -1, -1}};
		const Box far{{5, 2, 0.5F}, {3, -4, 0}};

		Box grown = unit;
		grown.merge(far);
		// Each axis grows on its own: z keeps 1 and -1, because the other box spans only 0 to 0.5
		// there.
		EXPECT_EQ(grown.maximum, (Vector3{5, 2, 1}));
		EXPECT_EQ(grown.minimum, (Vector3{-1, -4, -1}));

		Box unchanged = unit;
		unchanged.merge(Box{{1, 1, 1}, {1, -1, -1}});
		EXPECT_EQ(unchanged.maximum, unit.maximum);
		EXPECT_EQ(unchanged.minimum, unit.minimum);

		// Merging a box with itself reads and writes the same object and must change nothing.
		unchanged.merge(unchanged);
		EXPECT_EQ(unchanged.maximum, unit.maximum);

		Box empty;
		empty.merge(far);
		EXPECT_EQ(empty.maximum, far.maximum);
		EXPECT_EQ(empty.minimum, far.minimum);
	}

	TEST(ShapesTest, OrientedBoxValidity)
	{
		OrientedBox< float > box;
		box.halfExtents = {1, 0, -0.0F};
		EXPECT_TRUE(box.isValid()) << "zero and negative zero extents are accepted";

		auto negative = box;
		negative.halfExtents[0] = -0.5F;
		EXPECT_FALSE(negative.isValid());

		auto longAxis = box;
		// Axis lengths have a small tolerance: 1.002 is refused here, while 1.0009 passes below.
		longAxis.axes[1] = {0, 1.002F, 0};
		EXPECT_FALSE(longAxis.isValid());

		auto nearlyUnit = box;
		nearlyUnit.axes[1] = {0, 1.0009F, 0};
		EXPECT_TRUE(nearlyUnit.isValid());

		auto notFinite = box;
		notFinite.centre[2] = NaN;
		EXPECT_FALSE(notFinite.isValid());

		auto infiniteAxis = box;
		infiniteAxis.axes[2] = {0, 0, Infinity};
		EXPECT_FALSE(infiniteAxis.isValid());
	}

	TEST(ShapesTest, OrientedBoxFromCuboidUnderAFrame)
	{
		/* A frame at (10, 0, 0) turned a quarter about Y, scaled by (2, 3, -1). */
		CartesianFrame< float > frame{Vector3{10, 0, 0}, Vector3{0, 1, 0}, Vector3{1, 0, 0}, Vector3{2, 3, -1}};
		const Box box{{2, 1, 1}, {0, -1, -3}};

		const auto oriented = OrientedBox< float >::fromCuboid(box, frame);

		// The X axis follows from the other two: Y × Z, here (0, 1, 0) × (1, 0, 0), is (0, 0, -1).
		EXPECT_TRUE(vectorsNear(oriented.axes[0], Vector3{0, 0, -1}, 1e-6F));
		EXPECT_EQ(oriented.axes[1], (Vector3{0, 1, 0}));
		EXPECT_EQ(oriented.axes[2], (Vector3{1, 0, 0}));
		/* Local centre (1, 0, -1) scaled to (2, 0, 1): 2 along -Z, 1 along +X. */
		EXPECT_TRUE(vectorsNear(oriented.centre, Vector3{11, 0, -2}, 1e-6F));
		// The local half extents (1, 1, 2) are multiplied by the absolute scale (2, 3, 1). Using
		// the sign of the -1 would give a negative extent, which `isValid` rejects.
		EXPECT_EQ(oriented.halfExtents, (Vector3{2, 3, 2}));
		EXPECT_TRUE(oriented.isValid());
	}
}
