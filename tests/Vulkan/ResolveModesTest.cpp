/*
 * Checks chooseDepthStencilResolveModes against hand-built device properties, so no Vulkan device
 * is needed. A helper turns two support flags into a properties structure, and a table pairs those
 * flags and the wanted aspects with the expected depth and stencil modes. The rows run from a
 * device with neither flag to one with both.
 */
#include <gtest/gtest.h>

#include "Vulkan/ResolveModes.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		[[nodiscard]]
		VkPhysicalDeviceVulkan12Properties
		resolveProperties (bool independentResolveNone, bool independentResolve)
		{
			// Value-initialisation zeroes every field that is not set below.
			VkPhysicalDeviceVulkan12Properties properties{};
			properties.supportedDepthResolveModes = VK_RESOLVE_MODE_SAMPLE_ZERO_BIT | VK_RESOLVE_MODE_MIN_BIT | VK_RESOLVE_MODE_MAX_BIT;
			// Sample zero is the one mode present in both masks, so it alone can serve depth and
			// stencil together.
			properties.supportedStencilResolveModes = VK_RESOLVE_MODE_SAMPLE_ZERO_BIT;
			properties.independentResolveNone = independentResolveNone ? VK_TRUE : VK_FALSE;
			properties.independentResolve = independentResolve ? VK_TRUE : VK_FALSE;

			return properties;
		}
	}

	/* Lavapipe advertises neither independent resolve: resolving one aspect of a depth-stencil image then needs the
	 * same mode on the other, or the render pass is invalid. */
	TEST(DepthStencilResolveModes, OneKeptAspectTakesNoneForTheOtherOnlyWhereTheDeviceResolvesThemIndependently)
	{
		struct Case
		{
			bool independentResolveNone;
			bool independentResolve;
			bool depth;
			bool stencil;
			VkResolveModeFlagBits expectedDepth;
			VkResolveModeFlagBits expectedStencil;
		};

		constexpr auto Zero = VK_RESOLVE_MODE_SAMPLE_ZERO_BIT;
		constexpr auto None = VK_RESOLVE_MODE_NONE;

		// No row sets independent resolve without independent none, since Vulkan requires the
		// second wherever the first is supported.
		for ( const auto & [resolveNone, independent, depth, stencil, expectedDepth, expectedStencil] : {
			Case{false, false, true, true, Zero, Zero},
			Case{false, false, true, false, Zero, Zero},
			Case{false, false, false, true, Zero, Zero},
			Case{true, false, true, false, Zero, None},
			Case{true, false, false, true, None, Zero},
			Case{true, true, true, false, Zero, None},
			Case{true, true, true, true, Zero, Zero}} )
		{
			SCOPED_TRACE(::testing::Message() << "independent none " << resolveNone << ", independent " << independent << ", depth " << depth << ", stencil " << stencil);

			const auto modes = chooseDepthStencilResolveModes(resolveProperties(resolveNone, independent), depth, stencil);

			EXPECT_EQ(modes.depth, expectedDepth);
			EXPECT_EQ(modes.stencil, expectedStencil);
		}
	}
}
