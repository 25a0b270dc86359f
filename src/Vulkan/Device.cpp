#include "Device.hpp"

#include <algorithm>

#include "DeviceRequirements.hpp"
#include "Diagnostics.hpp"
#include "Instance.hpp"
#include "PhysicalDevice.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	Device::Device (const Instance & instance, std::string name, std::shared_ptr< PhysicalDevice > physicalDevice, bool showInformation) noexcept
		: m_instance{instance}, m_name{std::move(name)}, m_physicalDevice{std::move(physicalDevice)}, m_showInformation{showInformation}
	{
	}

	Device::~Device ()
	{
		this->destroy();
	}

	uint32_t
	Device::apiVersion () const noexcept
	{
		return m_physicalDevice != nullptr ? m_instance.effectiveAPIVersion(*m_physicalDevice) : 0;
	}

	bool
	Device::create (DeviceRequirements & requirements, const std::vector< const char * > & extensions, bool useVMA)
	{
		if ( m_physicalDevice == nullptr || this->isCreated() )
		{
			TraceError{TracerTag} << "The logical device '" << m_name << "' has no physical device or is already created !";

			return false;
		}

		const auto & families = m_physicalDevice->queueFamilyProperties();
		const auto firstFamilyWith = [&families] (VkQueueFlags flags) -> std::optional< uint32_t > {
			for ( uint32_t index = 0; index < families.size(); ++index )
			{
				if ( (families[index].queueFamilyProperties.queueFlags & flags) != 0 && families[index].queueFamilyProperties.queueCount > 0 )
				{
					return index;
				}
			}

			return std::nullopt;
		};

		m_graphicsFamily = requirements.requestGraphics() ? firstFamilyWith(VK_QUEUE_GRAPHICS_BIT) : std::nullopt;
		m_computeFamily = requirements.requestCompute() ? firstFamilyWith(VK_QUEUE_COMPUTE_BIT) : std::nullopt;

		if ( (requirements.requestGraphics() && !m_graphicsFamily.has_value()) || (requirements.requestCompute() && !m_computeFamily.has_value()) ||
			 (!m_graphicsFamily.has_value() && !m_computeFamily.has_value()) )
		{
			TraceError{TracerTag} << "The physical device '" << m_name << "' has no queue family for the requested work !";

			return false;
		}

		static constexpr float Priority{1.0F};
		std::vector< VkDeviceQueueCreateInfo > queues;

		for ( const auto & family : {m_graphicsFamily, m_computeFamily} )
		{
			if ( family.has_value() && std::none_of(queues.begin(), queues.end(), [&family] (const auto & queue) { return queue.queueFamilyIndex == *family; }) )
			{
				queues.push_back(VkDeviceQueueCreateInfo{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO, nullptr, 0, *family, 1, &Priority});
			}
		}

		requirements.linkFeatureChain(this->apiVersion(), extensions);

		VkDeviceCreateInfo createInfo{};
		createInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
		createInfo.pNext = requirements.chain();
		createInfo.queueCreateInfoCount = static_cast< uint32_t >(queues.size());
		createInfo.pQueueCreateInfos = queues.data();
		createInfo.enabledExtensionCount = static_cast< uint32_t >(extensions.size());
		createInfo.ppEnabledExtensionNames = extensions.data();

		const auto result = vkCreateDevice(m_physicalDevice->handle(), &createInfo, nullptr, &m_handle);

		if ( result != VK_SUCCESS )
		{
			m_handle = VK_NULL_HANDLE;

			TraceError{TracerTag} << "Unable to create the logical device '" << m_name << "' : " << vkResultToCString(result) << " !";

			return false;
		}

		m_enabledExtensions.assign(extensions.begin(), extensions.end());
		m_useVMA = useVMA;

		if ( m_showInformation )
		{
			TraceSuccess{TracerTag} << "The logical device '" << m_name << "' is created (" << queues.size() << " queue famil" << (queues.size() == 1 ? "y" : "ies") << ").";
		}

		return true;
	}

	void
	Device::destroy () noexcept
	{
		if ( m_handle == VK_NULL_HANDLE )
		{
			return;
		}

		vkDeviceWaitIdle(m_handle);
		vkDestroyDevice(m_handle, nullptr);
		m_handle = VK_NULL_HANDLE;
	}
}
