#pragma once

#include <memory>

#include <volk.h>

#include "AbstractDeviceDependentObject.hpp"

namespace Ovl::Vulkan
{
	/**
	 * @brief One memory object of its own, for a buffer or an image of a device that works without its memory allocator.
	 * @note Used by its owner only.
	 */
	class DeviceMemory final : public AbstractDeviceDependentObject
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanDeviceMemory"};

			/**
			 * @param device The device.
			 * @param requirements Size, alignment and allowed memory types.
			 * @param propertyFlags The flags the memory type must have.
			 * @param next A structure chained into the allocation (for example a dedicated-allocation record), or null.
			 */
			DeviceMemory (std::shared_ptr< Device > device, const VkMemoryRequirements2 & requirements, VkMemoryPropertyFlags propertyFlags, const void * next = nullptr) noexcept;

			/** @brief Releases the memory. */
			~DeviceMemory () override;

			DeviceMemory (const DeviceMemory & copy) = delete;
			DeviceMemory (DeviceMemory && other) = delete;
			DeviceMemory & operator= (const DeviceMemory & copy) = delete;
			DeviceMemory & operator= (DeviceMemory && other) = delete;

			/** @brief Allocates the memory. @return false, with an Error, when no type qualifies or the driver refuses. */
			bool createOnHardware () override;

			/** @brief Frees the memory. @return false, with an Error, without a device. */
			bool destroyFromHardware () override;

			/** @brief Maps a range; null, with an Error, on failure. */
			[[nodiscard]]
			void * mapMemory (VkDeviceSize offset, VkDeviceSize size) const;

			void unmapMemory () const;

			[[nodiscard]]
			VkDeviceMemory handle () const noexcept { return m_handle; }

			[[nodiscard]]
			const VkMemoryRequirements2 & requirements () const noexcept { return m_requirements; }

		private:

			VkDeviceMemory m_handle{VK_NULL_HANDLE};
			VkMemoryRequirements2 m_requirements;
			VkMemoryPropertyFlags m_propertyFlags;
			const void * m_next;
	};
}
