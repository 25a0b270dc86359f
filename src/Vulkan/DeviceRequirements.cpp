/*
 * Holds the feature blocks for one device creation and strings those that fit a version and
 * extension list into a single pNext chain. The constructor stamps the structure types and links
 * the head alone; linkFeatureChain() is for when the version and extensions are known. Relinking
 * rebuilds the chain from scratch and leaves the feature flags as they were, except the timeline
 * one. Flags set in a block left out of the chain are not seen by whoever walks it.
 */
#include "DeviceRequirements.hpp"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace Ovl::Vulkan
{
	namespace
	{
		bool
		listed (const std::vector< const char * > & extensions, const char * name) noexcept
		{
			// A null entry is skipped, since strcmp must not receive one.
			return std::any_of(extensions.begin(), extensions.end(), [name] (const char * extension) {
				return extension != nullptr && std::strcmp(extension, name) == 0;
			});
		}
	}

	// A surface given without graphics is dropped, so requestPresentation() then answers false.
	DeviceRequirements::DeviceRequirements (bool requestGraphics, VkSurfaceKHR surface, bool requestCompute) noexcept
		: m_surface{requestGraphics ? surface : VK_NULL_HANDLE}, m_requestGraphics{requestGraphics}, m_requestCompute{requestCompute}
	{
		m_features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
		m_vulkan11Features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES;
		m_vulkan12Features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
		m_vulkan13Features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
		m_accelerationStructureFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR;
		m_rayQueryFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR;
		m_timelineSemaphoreFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TIMELINE_SEMAPHORE_FEATURES;
		m_deviceFaultFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FAULT_FEATURES_EXT;
		m_meshShaderFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_FEATURES_EXT;
		m_portabilitySubsetFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PORTABILITY_SUBSET_FEATURES_KHR;

		this->linkFeatureChain(VK_API_VERSION_1_1, {});
	}

	void
	DeviceRequirements::linkFeatureChain (uint32_t version, const std::vector< const char * > & extensions) noexcept
	{
		VkBaseOutStructure * blocks[]{
			reinterpret_cast< VkBaseOutStructure * >(&m_features), reinterpret_cast< VkBaseOutStructure * >(&m_vulkan11Features),
			reinterpret_cast< VkBaseOutStructure * >(&m_vulkan12Features), reinterpret_cast< VkBaseOutStructure * >(&m_vulkan13Features),
			reinterpret_cast< VkBaseOutStructure * >(&m_accelerationStructureFeatures), reinterpret_cast< VkBaseOutStructure * >(&m_rayQueryFeatures),
			reinterpret_cast< VkBaseOutStructure * >(&m_timelineSemaphoreFeatures), reinterpret_cast< VkBaseOutStructure * >(&m_deviceFaultFeatures),
			reinterpret_cast< VkBaseOutStructure * >(&m_meshShaderFeatures), reinterpret_cast< VkBaseOutStructure * >(&m_portabilitySubsetFeatures)};

		// Old links are cut first, so a block that no longer qualifies on a second call cannot
		// linger in the chain.
		for ( auto * block : blocks )
		{
			block->pNext = nullptr;
		}

		auto * tail = reinterpret_cast< VkBaseOutStructure * >(&m_features);
		const auto link = [&tail] (void * block) {
			tail->pNext = static_cast< VkBaseOutStructure * >(block);
			tail = tail->pNext;
		};

		// Drops the variant and patch bits and keeps major and minor: 1.3.275, packed as
		// 0x00403113, becomes 0x00403000, equal to VK_API_VERSION_1_3.
		const auto bareVersion = version & 0x1FFFF000U;

		// The 1.1 block is gated on 1.2 as well, because Vulkan 1.2 introduced both structures.
		if ( bareVersion >= VK_API_VERSION_1_2 )
		{
			link(&m_vulkan11Features);
			link(&m_vulkan12Features);

			if ( bareVersion >= VK_API_VERSION_1_3 )
			{
				link(&m_vulkan13Features);
			}
		}
		else if ( listed(extensions, VK_KHR_TIMELINE_SEMAPHORE_EXTENSION_NAME) )
		{
			// The flag is copied at link time, so the 1.2 block must be set before this call, and
			// a value written directly to the timeline block is overwritten. The branches exclude
			// each other because Vulkan forbids this block beside the 1.2 one in the same chain.
			m_timelineSemaphoreFeatures.timelineSemaphore = m_vulkan12Features.timelineSemaphore;
			link(&m_timelineSemaphoreFeatures);
		}

		if ( listed(extensions, VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME) )
		{
			link(&m_accelerationStructureFeatures);
		}

		if ( listed(extensions, VK_KHR_RAY_QUERY_EXTENSION_NAME) )
		{
			link(&m_rayQueryFeatures);
		}

		if ( listed(extensions, VK_EXT_DEVICE_FAULT_EXTENSION_NAME) )
		{
			link(&m_deviceFaultFeatures);
		}

		if ( listed(extensions, VK_EXT_MESH_SHADER_EXTENSION_NAME) )
		{
			link(&m_meshShaderFeatures);
		}

		if ( listed(extensions, "VK_KHR_portability_subset") )
		{
			link(&m_portabilitySubsetFeatures);
		}
	}

	std::ostream &
	operator<< (std::ostream & out, const DeviceRequirements & requirements)
	{
		const auto yesNo = [] (bool value) {
			return value ? "yes" : "no";
		};

		return out << "Device requirements\n - Request graphics: " << yesNo(requirements.requestGraphics()) << "\n - Request presentation: "
				   << yesNo(requirements.requestPresentation()) << "\n - Request compute: " << yesNo(requirements.requestCompute()) << "\n";
	}

	std::string
	to_string (const DeviceRequirements & requirements)
	{
		std::ostringstream output;
		output << requirements;

		return output.str();
	}
}
