#include "AttachmentFormats.hpp"

#include <algorithm>

#include "Device.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		constexpr auto TracerTag{"VulkanInstanceService"};
	}

	std::vector< VkFormat >
	colorFormatCandidates (uint32_t redBits, uint32_t greenBits, uint32_t blueBits, uint32_t alphaBits)
	{
		if ( std::max({redBits, greenBits, blueBits, alphaBits}) < 16 )
		{
			return {VK_FORMAT_R8G8B8A8_UNORM};
		}

		return {VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R8G8B8A8_UNORM};
	}

	std::optional< std::vector< VkFormat > >
	depthStencilFormatCandidates (uint32_t depthBits, uint32_t stencilBits)
	{
		const bool stencil = stencilBits > 0;

		switch ( depthBits )
		{
			case 32 :
				if ( stencil )
				{
					return std::vector< VkFormat >{VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D16_UNORM_S8_UINT, VK_FORMAT_S8_UINT};
				}

				return std::vector< VkFormat >{VK_FORMAT_D32_SFLOAT, VK_FORMAT_X8_D24_UNORM_PACK32, VK_FORMAT_D16_UNORM};

			case 24 :
				if ( stencil )
				{
					return std::vector< VkFormat >{VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D16_UNORM_S8_UINT, VK_FORMAT_S8_UINT};
				}

				return std::vector< VkFormat >{VK_FORMAT_X8_D24_UNORM_PACK32, VK_FORMAT_D16_UNORM};

			case 16 :
				if ( stencil )
				{
					return std::vector< VkFormat >{VK_FORMAT_D16_UNORM_S8_UINT, VK_FORMAT_S8_UINT};
				}

				return std::vector< VkFormat >{VK_FORMAT_D16_UNORM};

			case 0 :
				if ( stencil )
				{
					return std::vector< VkFormat >{VK_FORMAT_S8_UINT};
				}

				return std::vector< VkFormat >{};

			default :
				return std::nullopt;
		}
	}

	VkImageAspectFlags
	formatAspects (VkFormat format) noexcept
	{
		switch ( format )
		{
			case VK_FORMAT_D16_UNORM :
			case VK_FORMAT_X8_D24_UNORM_PACK32 :
			case VK_FORMAT_D32_SFLOAT :
				return VK_IMAGE_ASPECT_DEPTH_BIT;

			case VK_FORMAT_S8_UINT :
				return VK_IMAGE_ASPECT_STENCIL_BIT;

			case VK_FORMAT_D16_UNORM_S8_UINT :
			case VK_FORMAT_D24_UNORM_S8_UINT :
			case VK_FORMAT_D32_SFLOAT_S8_UINT :
				return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;

			default :
				return VK_IMAGE_ASPECT_COLOR_BIT;
		}
	}

	VkFormat
	findColorFormat (const Device & device, uint32_t redBits, uint32_t greenBits, uint32_t blueBits, uint32_t alphaBits)
	{
		return device.findSupportedFormat(colorFormatCandidates(redBits, greenBits, blueBits, alphaBits), VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT);
	}

	VkFormat
	findDepthStencilFormat (const Device & device, uint32_t depthBits, uint32_t stencilBits)
	{
		const auto candidates = depthStencilFormatCandidates(depthBits, stencilBits);

		if ( !candidates.has_value() )
		{
			TraceError{TracerTag} << "Unable to get a " << depthBits << "bits depth buffer !";

			return VK_FORMAT_UNDEFINED;
		}

		return device.findSupportedFormat(*candidates, VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT);
	}
}
