/*
 * Checks that a rectangle built from left, top, right and bottom never reports a negative size,
 * and that its text form shows the stored corners unchanged.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "Base/Math/Space2D/AARectangle.hpp"

namespace
{
	using Ovl::Base::Math::Space2D::AARectangle;

	TEST(AARectangleTest, InvertedSidesHaveZeroSize)
	{
		// Right 5 lies before left 10: the width is 0, not -5.
		const AARectangle< float > rectangle{10, 20, 5, 40};
		EXPECT_EQ(rectangle.width(), 0.0F);
		EXPECT_EQ(rectangle.height(), 20.0F);

		const AARectangle< unsigned int > crop{4, 8, 20, 10};
		EXPECT_EQ(crop.width(), 16U);
		EXPECT_EQ(crop.height(), 2U);
	}

	TEST(AARectangleTest, PrintsCornersAndDimensions)
	{
		std::ostringstream out;
		out << AARectangle< float >{10, 20, 5, 40};

		EXPECT_EQ(out.str(),
			"Axis-Aligned rectangle data :\n"
			"Position (top-left) : X 10, Y 20\n"
			"Position (bottom-right) : X 5, Y 40\n"
			"Dimensions : 0 X 20\n");
	}
}
