#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <volk.h>

namespace Ovl::Vulkan
{
	class Device;

	/** @brief The colour attachment candidates, in preference order: R8G8B8A8_UNORM below 16 bits a channel, else R16G16B16A16_SFLOAT first. */
	[[nodiscard]]
	std::vector< VkFormat > colorFormatCandidates (uint32_t redBits, uint32_t greenBits, uint32_t blueBits, uint32_t alphaBits);

	/**
	 * @brief The depth-stencil attachment candidates, in preference order, for 32, 24, 16 or 0 depth bits with or without stencil.
	 * @return Empty for any other depth bit count (and for 0 bits without stencil: an empty list).
	 */
	[[nodiscard]]
	std::optional< std::vector< VkFormat > > depthStencilFormatCandidates (uint32_t depthBits, uint32_t stencilBits);

	/** @brief Every aspect of an image of this format: depth, stencil or both for the depth-stencil formats, colour otherwise. */
	[[nodiscard]]
	VkImageAspectFlags formatAspects (VkFormat format) noexcept;

	/** @brief The first colour candidate usable as a colour attachment with optimal tiling; VK_FORMAT_UNDEFINED when none. */
	[[nodiscard]]
	VkFormat findColorFormat (const Device & device, uint32_t redBits, uint32_t greenBits, uint32_t blueBits, uint32_t alphaBits);

	/**
	 * @brief The first depth-stencil candidate usable as a depth-stencil attachment with optimal tiling; VK_FORMAT_UNDEFINED
	 * when none, and with an Error ("Unable to get a <n>bits depth buffer !") for an unknown depth bit count.
	 */
	[[nodiscard]]
	VkFormat findDepthStencilFormat (const Device & device, uint32_t depthBits, uint32_t stencilBits);
}
