#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <volk.h>

#include "Vulkan/PortabilitySubsetDeclarations.hpp"

namespace Ovl::Vulkan
{
	/**
	 * @brief What a logical device is created for (graphics, presentation to a surface, compute) and the chain
	 * of feature blocks enabled on it. A value built for one creation attempt; not shared between threads.
	 * @note The blocks point into each other: the value is neither copied nor moved.
	 */
	class DeviceRequirements final
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanDeviceRequirements"};

			/**
			 * @brief Every block zeroed with its structure type, the chain linked for Vulkan 1.1 without extension (the head alone).
			 * @param requestGraphics Whether the device draws.
			 * @param surface The surface to present to (graphics only; VK_NULL_HANDLE: no presentation).
			 * @param requestCompute Whether the device computes.
			 */
			DeviceRequirements (bool requestGraphics, VkSurfaceKHR surface, bool requestCompute) noexcept;

			DeviceRequirements (const DeviceRequirements & copy) = delete;
			DeviceRequirements (DeviceRequirements && other) = delete;
			DeviceRequirements & operator= (const DeviceRequirements & copy) = delete;
			DeviceRequirements & operator= (DeviceRequirements && other) = delete;

			~DeviceRequirements () = default;

			/**
			 * @brief Links the feature chain for a device version and its extension list: the 1.1, 1.2 (and 1.3) blocks
			 * from 1.2 on; below it the timeline block (carrying the 1.2 block's flag) when its extension is listed; then the
			 * blocks of the listed extensions (acceleration structure, ray query, device fault, mesh shader, portability subset).
			 */
			void linkFeatureChain (uint32_t version, const std::vector< const char * > & extensions) noexcept;

			/** @brief The chain head, for VkDeviceCreateInfo::pNext. */
			[[nodiscard]]
			const VkPhysicalDeviceFeatures2 * chain () const noexcept { return &m_features; }

			[[nodiscard]]
			VkPhysicalDeviceFeatures2 & features () noexcept { return m_features; }

			[[nodiscard]]
			VkPhysicalDeviceVulkan11Features & vulkan11Features () noexcept { return m_vulkan11Features; }

			[[nodiscard]]
			VkPhysicalDeviceVulkan12Features & vulkan12Features () noexcept { return m_vulkan12Features; }

			[[nodiscard]]
			VkPhysicalDeviceVulkan13Features & vulkan13Features () noexcept { return m_vulkan13Features; }

			[[nodiscard]]
			VkPhysicalDeviceAccelerationStructureFeaturesKHR & accelerationStructureFeatures () noexcept { return m_accelerationStructureFeatures; }

			[[nodiscard]]
			VkPhysicalDeviceRayQueryFeaturesKHR & rayQueryFeatures () noexcept { return m_rayQueryFeatures; }

			[[nodiscard]]
			VkPhysicalDeviceTimelineSemaphoreFeatures & timelineSemaphoreFeatures () noexcept { return m_timelineSemaphoreFeatures; }

			[[nodiscard]]
			VkPhysicalDeviceFaultFeaturesEXT & deviceFaultFeatures () noexcept { return m_deviceFaultFeatures; }

			[[nodiscard]]
			VkPhysicalDeviceMeshShaderFeaturesEXT & meshShaderFeatures () noexcept { return m_meshShaderFeatures; }

			[[nodiscard]]
			VkPhysicalDevicePortabilitySubsetFeaturesKHR & portabilitySubsetFeatures () noexcept { return m_portabilitySubsetFeatures; }

			[[nodiscard]]
			VkSurfaceKHR surface () const noexcept { return m_surface; }

			[[nodiscard]]
			bool requestGraphics () const noexcept { return m_requestGraphics; }

			/** @brief Presentation is requested exactly when a surface is set. */
			[[nodiscard]]
			bool requestPresentation () const noexcept { return m_surface != VK_NULL_HANDLE; }

			[[nodiscard]]
			bool requestCompute () const noexcept { return m_requestCompute; }

		private:

			VkPhysicalDeviceFeatures2 m_features{};
			VkPhysicalDeviceVulkan11Features m_vulkan11Features{};
			VkPhysicalDeviceVulkan12Features m_vulkan12Features{};
			VkPhysicalDeviceVulkan13Features m_vulkan13Features{};
			VkPhysicalDeviceAccelerationStructureFeaturesKHR m_accelerationStructureFeatures{};
			VkPhysicalDeviceRayQueryFeaturesKHR m_rayQueryFeatures{};
			VkPhysicalDeviceTimelineSemaphoreFeatures m_timelineSemaphoreFeatures{};
			VkPhysicalDeviceFaultFeaturesEXT m_deviceFaultFeatures{};
			VkPhysicalDeviceMeshShaderFeaturesEXT m_meshShaderFeatures{};
			VkPhysicalDevicePortabilitySubsetFeaturesKHR m_portabilitySubsetFeatures{};
			VkSurfaceKHR m_surface{VK_NULL_HANDLE};
			bool m_requestGraphics{false};
			bool m_requestCompute{false};
	};

	/** @brief "Device requirements\n - Request graphics: yes|no\n - Request presentation: yes|no\n - Request compute: yes|no\n". */
	std::ostream & operator<< (std::ostream & out, const DeviceRequirements & requirements);

	/** @brief The text of operator<<. */
	[[nodiscard]]
	std::string to_string (const DeviceRequirements & requirements);
}
