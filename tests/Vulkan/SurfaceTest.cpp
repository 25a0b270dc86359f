/*
 * Checks the text made from surface capabilities, where a zeroed structure fixes the labels, their
 * order and the line breaks without needing a window.
 */
#include <gtest/gtest.h>

#include "Vulkan/Surface.hpp"

using Ovl::Vulkan::Surface;

TEST(SurfaceTest, CapabilitiesOfAZeroRecordReadZero)
{
	EXPECT_EQ(Surface::getCapabilitiesString({}),
		"Minimum image count : 0\n"
		"Maximum image count : 0\n"
		"Current extent : [0, 0]\n"
		"Minimum image extent : [0, 0]\n"
		"Maximum image extent : [0, 0]\n"
		"Maximum image array layers : 0\n"
		"Supported transforms : 0\n"
		"Current transform : 0\n"
		"Supported composite alpha : 0\n"
		"Supported usage flags : 0\n");
}
