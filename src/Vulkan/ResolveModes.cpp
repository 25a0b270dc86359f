/*
 * Picks the sample-zero mode for each aspect to keep if the device reports it, then evens out the
 * pair where aspects can't be resolved independently.
 */
#include "ResolveModes.hpp"

namespace Ovl::Vulkan
{
	DepthStencilResolveModes
	chooseDepthStencilResolveModes (const VkPhysicalDeviceVulkan12Properties & properties, bool resolveDepth, bool resolveStencil) noexcept
	{
		const auto pick = [] (VkResolveModeFlags supported) {
			return (supported & VK_RESOLVE_MODE_SAMPLE_ZERO_BIT) != 0 ? VK_RESOLVE_MODE_SAMPLE_ZERO_BIT : VK_RESOLVE_MODE_NONE;
		};

		DepthStencilResolveModes modes{
			resolveDepth ? pick(properties.supportedDepthResolveModes) : VK_RESOLVE_MODE_NONE,
			resolveStencil ? pick(properties.supportedStencilResolveModes) : VK_RESOLVE_MODE_NONE
		};

		if ( properties.independentResolveNone == VK_TRUE || properties.independentResolve == VK_TRUE )
		{
			return modes;
		}

		/* Without independent resolves the two modes must match: the kept aspect's mode serves both. */
		if ( modes.depth == VK_RESOLVE_MODE_NONE )
		{
			// Keeping only the stencil arrives here as none and sample-zero, and leaves as
			// sample-zero for both. If neither aspect is kept, both stay none.
			modes.depth = modes.stencil;
		}
		else
		{
			modes.stencil = modes.depth;
		}

		return modes;
	}
}
