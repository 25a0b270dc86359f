/*
 * Turns a request for a sampler into a shared Vulkan object: defaults are set, the caller's filler
 * changes them, the anisotropy is fitted to the device, and the resulting bytes are searched in a
 * map. A miss creates and stores the sampler, a hit returns the stored one. clearSamplers()
 * empties the map under the same mutex.
 */
#include "Renderer.hpp"

#include <algorithm>
#include <cmath>

#include "PrimaryServices.hpp"
#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/Sampler.hpp"

/* The sampler cache: samplers are keyed by their whole description, so equal descriptions share one object. */

namespace Ovl::Graphics
{
	namespace
	{
		/* The description's bytes without the chain pointer (no sampler here carries a chain). */
		[[nodiscard]]
		std::string
		samplerKey (const VkSamplerCreateInfo & createInfo)
		{
			auto copy = createInfo;
			copy.pNext = nullptr;

			return {reinterpret_cast< const char * >(&copy), sizeof(copy)};
		}
	}

	// The name serves only a newly created sampler; a hit keeps its first name. A failed creation
	// is not stored, so a later call tries again.
	std::shared_ptr< Vulkan::Sampler >
	Renderer::getSampler (const std::string & name, const SamplerFiller & filler) noexcept
	{
		if ( m_device == nullptr )
		{
			TraceError{TracerTag} << "Unable to create a sampler!";

			return nullptr;
		}

		VkSamplerCreateInfo createInfo{};
		createInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
		createInfo.magFilter = VK_FILTER_NEAREST;
		createInfo.minFilter = VK_FILTER_NEAREST;
		createInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
		createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
		createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
		createInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
		createInfo.mipLodBias = 0.0F;
		createInfo.anisotropyEnable = VK_FALSE;
		createInfo.maxAnisotropy = 1.0F;
		createInfo.compareEnable = VK_FALSE;
		createInfo.compareOp = VK_COMPARE_OP_ALWAYS;
		createInfo.minLod = 0.0F;
		createInfo.maxLod = 1000.0F;
		createInfo.borderColor = VK_BORDER_COLOR_INT_OPAQUE_BLACK;
		createInfo.unnormalizedCoordinates = VK_FALSE;

		if ( filler )
		{
			filler(m_primaryServices.settings(), createInfo);
		}

		if ( createInfo.anisotropyEnable == VK_TRUE )
		{
			const auto limit = m_device->physicalDevice()->properties().properties.limits.maxSamplerAnisotropy;

			// With a device limit of 8, a request of 16 becomes 8 and one of 0 becomes 1. A NaN
			// passes through both calls unchanged and is caught by isfinite() below.
			createInfo.maxAnisotropy = std::max(std::min(createInfo.maxAnisotropy, limit), 1.0F);

			if ( !m_device->samplerAnisotropyEnabled() || !std::isfinite(createInfo.maxAnisotropy) )
			{
				createInfo.anisotropyEnable = VK_FALSE;
				createInfo.maxAnisotropy = 1.0F;
			}
		}

		const auto key = samplerKey(createInfo);

		// Held over search, creation and insertion, so two threads with one description cannot
		// both create it.
		const std::lock_guard< std::mutex > guard{m_samplersAccess};

		if ( const auto found = m_samplers.find(key); found != m_samplers.end() )
		{
			return found->second;
		}

		auto sampler = std::make_shared< Vulkan::Sampler >(m_device, createInfo, name);

		if ( !sampler->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create a sampler!";

			return nullptr;
		}

		m_samplers.emplace(key, sampler);

		return sampler;
	}

	void
	Renderer::clearSamplers () noexcept
	{
		const std::lock_guard< std::mutex > guard{m_samplersAccess};

		m_samplers.clear();
	}
}
