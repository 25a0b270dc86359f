#pragma once

#include <cstdint>
#include <memory>

#include <volk.h>

#include "AbstractDeviceDependentObject.hpp"

namespace Ovl::Vulkan
{
	class Buffer;

	/**
	 * @brief One bottom-level or top-level acceleration structure with the device-local buffer that stores it.
	 * @note Made by the acceleration structure builder and handed out in exclusive ownership (a pointer), not copied
	 * nor moved. Created and destroyed on one thread at a time.
	 */
	class AccelerationStructure final : public AbstractDeviceDependentObject
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanAccelerationStructure"};

			/** @brief The usage of the backing buffer: acceleration-structure storage and shader device address. */
			static constexpr VkBufferUsageFlags StorageUsage{VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT};

			/**
			 * @brief Describes the structure; nothing is created on the device yet.
			 * @param type Top level or bottom level.
			 * @param size The structure's byte size (from the build sizes query).
			 */
			AccelerationStructure (std::shared_ptr< Device > device, VkAccelerationStructureTypeKHR type, VkDeviceSize size) noexcept;

			AccelerationStructure (const AccelerationStructure & copy) = delete;
			AccelerationStructure (AccelerationStructure && other) = delete;
			AccelerationStructure & operator= (const AccelerationStructure & copy) = delete;
			AccelerationStructure & operator= (AccelerationStructure && other) = delete;

			/** @brief Destroys the structure and releases its buffer (behind the buffer's pending submissions). */
			~AccelerationStructure () override;

			/**
			 * @brief Creates the backing buffer, then the structure over the whole of it, and reads its device address.
			 * @return false, with an Error, without a device, when the extension's entry points are missing or on any
			 * failure; nothing made is kept.
			 */
			bool createOnHardware () override;

			/** @brief Destroys the structure and releases the backing buffer. Always true. */
			bool destroyFromHardware () override;

			[[nodiscard]]
			VkAccelerationStructureKHR handle () const noexcept { return m_handle; }

			[[nodiscard]]
			VkAccelerationStructureTypeKHR type () const noexcept { return m_type; }

			[[nodiscard]]
			VkDeviceSize size () const noexcept { return m_size; }

			/** @brief The device address; 0 until created. */
			[[nodiscard]]
			VkDeviceAddress deviceAddress () const noexcept { return m_deviceAddress; }

			/** @brief The scratch size an update (refit) needs; 0 for a structure that cannot be updated. */
			[[nodiscard]]
			VkDeviceSize updateScratchSize () const noexcept { return m_updateScratchSize; }

			/** @brief Records the scratch size of an update (set by the builder for updatable bottom-level structures). */
			void setUpdateScratchSize (VkDeviceSize size) noexcept { m_updateScratchSize = size; }

			/** @brief The backing buffer; null until created. */
			[[nodiscard]]
			const Buffer * buffer () const noexcept { return m_buffer.get(); }

		private:

			VkAccelerationStructureKHR m_handle{VK_NULL_HANDLE};
			VkAccelerationStructureTypeKHR m_type;
			VkDeviceSize m_size;
			VkDeviceAddress m_deviceAddress{0};
			VkDeviceSize m_updateScratchSize{0};
			PFN_vkDestroyAccelerationStructureKHR m_destroy{nullptr};
			std::unique_ptr< Buffer > m_buffer;
	};
}
