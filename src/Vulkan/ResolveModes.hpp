#pragma once

#include <volk.h>

namespace Ovl::Vulkan
{
	/** @brief The modes a subpass resolves its depth and stencil aspects with. */
	struct DepthStencilResolveModes
	{
		VkResolveModeFlagBits depth{VK_RESOLVE_MODE_NONE};
		VkResolveModeFlagBits stencil{VK_RESOLVE_MODE_NONE};
	};

	/**
	 * @brief Resolve modes the device accepts for the aspects to keep: the sample-zero mode (every device supports it)
	 * for each kept aspect, and none for the other where the device resolves aspects independently; elsewhere both aspects
	 * take the same mode, since a device without independentResolveNone refuses to resolve only one of them.
	 * @param properties The device's Vulkan 1.2 properties (the resolve capabilities).
	 */
	[[nodiscard]]
	DepthStencilResolveModes chooseDepthStencilResolveModes (const VkPhysicalDeviceVulkan12Properties & properties, bool resolveDepth, bool resolveStencil) noexcept;
}
