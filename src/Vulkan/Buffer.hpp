#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <volk.h>

#include "AbstractDeviceDependentObject.hpp"
#include "MemoryRegion.hpp"
#include "PendingSubmissions.hpp"

namespace Ovl::Vulkan
{
	class DeviceMemory;
	class TransferManager;
	struct MemoryAllocation;

	/**
	 * @brief A GPU buffer with its memory, taken from the device's allocator or allocated by hand. A host-visible buffer
	 * is written directly; a device-local one is uploaded through the transfer manager's staging buffers.
	 * The buffer remembers the submissions that still use it and releases itself behind them.
	 * @note Direct writes are serialised by the buffer's mapping lock; mapMemory()/unmapMemory() take no lock.
	 */
	class Buffer : public AbstractDeviceDependentObject
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanBuffer"};

			/**
			 * @brief Describes the buffer; nothing is created on the device yet.
			 * @param device The device.
			 * @param createFlags The Vulkan creation flags.
			 * @param size The byte size.
			 * @param usageFlags The Vulkan usage flags.
			 * @param hostVisible Whether the memory can be mapped and written directly.
			 */
			Buffer (std::shared_ptr< Device > device, VkBufferCreateFlags createFlags, VkDeviceSize size, VkBufferUsageFlags usageFlags, bool hostVisible) noexcept;

			Buffer (const Buffer & copy) = delete;
			Buffer (Buffer && other) = delete;
			Buffer & operator= (const Buffer & copy) = delete;
			Buffer & operator= (Buffer && other) = delete;

			/** @brief Releases the buffer (deferred behind its pending submissions). */
			~Buffer () override;

			/** @brief Creates the buffer and its memory. @return false, with an Error, on failure (nothing half-made is kept). */
			bool createOnHardware () override;

			/** @brief Releases the buffer now, or behind its unreached submissions through the device. Always true. */
			bool destroyFromHardware () override;

			/**
			 * @brief Maps the memory (hand-made mode: the range; allocator mode: the whole allocation) and returns the
			 * address of the range's first byte, in both modes. A host-readback buffer's range is made visible to the host first.
			 * @return null, with an Error, for a buffer that is not host visible or a failed mapping.
			 */
			[[nodiscard]]
			void * mapMemory (VkDeviceSize offset, VkDeviceSize size) const;

			/** @brief Ends a mapping of mapMemory(); the allocator mode flushes the range first. Host-visible buffers only. */
			void unmapMemory (VkDeviceSize offset, VkDeviceSize size) const;

			/**
			 * @brief Makes the device's writes to a range visible through a mapping that stays open (non-coherent memory);
			 * nothing to do on coherent memory. @return false for a buffer that is not host visible, or when the range cannot
			 * be invalidated (an Error). Any thread.
			 */
			bool invalidateMappedMemory (VkDeviceSize offset, VkDeviceSize size) const;

			/**
			 * @brief Makes the host's writes to a range of a mapping that stays open visible to the device (non-coherent
			 * memory); nothing to do on coherent memory. @return false for a buffer that is not host visible, or when the
			 * range cannot be flushed (an Error). Any thread.
			 */
			bool flushMappedMemory (VkDeviceSize offset, VkDeviceSize size) const;

			/** @brief Whether host writes reach the device without flushMappedMemory() (memory allocated by hand for the host is coherent). */
			[[nodiscard]]
			bool isHostCoherent () const noexcept;

			/**
			 * @brief Copies host bytes into a host-visible buffer.
			 * @return false, with an Error, when the buffer is not host visible or not created, the region does not lie inside
			 * the buffer, or the mapping fails. Any thread.
			 */
			bool writeData (const MemoryRegion & region) const;

			/**
			 * @brief Copies several regions, one after the other, under one lock.
			 * @return false, with an Error, for an empty list or on the first region that fails (the regions before it stay written).
			 */
			bool writeData (const std::vector< MemoryRegion > & regions) const;

			/** @brief Writes the vector's bytes at offset 0. @return false, with an Error, on failure. */
			template< typename data_t >
			bool
			writeData (const std::vector< data_t > & data) const
			{
				return this->writeVector(data.data(), data.size() * sizeof(data_t));
			}

			/**
			 * @brief Uploads host bytes into the region of a created buffer through a staging buffer of the transfer manager.
			 * The call returns once the upload is submitted; the buffer keeps its submission point.
			 * @return false, with an Error, when the buffer is not created, the region is empty or does not lie inside the
			 * buffer, the manager is not usable, or the staging write or the transfer fails. Any thread.
			 */
			bool transferData (TransferManager & transferManager, const MemoryRegion & region);

			/** @brief Uploads the vector's bytes at offset 0. @return false, with an Error, on failure. */
			template< typename data_t >
			bool
			transferData (TransferManager & transferManager, const std::vector< data_t > & data)
			{
				return this->transferVector(transferManager, data.data(), data.size() * sizeof(data_t));
			}

			/**
			 * @brief The usage of a geometry buffer (vertices, indices): its role, transfer source and destination, and on a
			 * ray-tracing device device addresses and acceleration-structure build input.
			 */
			[[nodiscard]]
			static VkBufferUsageFlags geometryUsage (VkBufferUsageFlags role, bool rayTracing) noexcept;

			/**
			 * @brief The address shaders reach the buffer at; 0 for a buffer that is not created, was made without the
			 * shader-device-address usage, or lives on a device without buffer device addresses. Any thread.
			 */
			[[nodiscard]]
			VkDeviceAddress deviceAddress () const noexcept;

			/** @brief Whether a region lies inside a buffer of this size (overflow-safe). */
			[[nodiscard]]
			static bool
			regionFits (const MemoryRegion & region, VkDeviceSize bufferSize) noexcept
			{
				return region.size <= bufferSize && region.offset <= bufferSize - region.size;
			}

			/* Options set before createOnHardware(). */

			/** @brief The host reads the memory back (random access, cached memory). Meaningful with host visibility. */
			void setHostReadable (bool state) noexcept { m_hostReadable = state; }

			/** @brief The allocator gives the buffer a memory block of its own (allocator mode only). */
			void setDedicatedAllocation (bool state) noexcept { m_dedicatedAllocation = state; }

			/** @brief The minimum alignment of the memory, a power of two or 0 (allocator mode only). */
			void setMinimumAlignment (VkDeviceSize alignment) noexcept { m_minimumAlignment = alignment; }

			/** @brief Changes the byte size of a buffer that is not created (the staging pools grow their buffers). */
			void setSize (VkDeviceSize size) noexcept { m_createInfo.size = size; }

			/** @brief Chains a structure into the create info (a video profile list); it must outlive createOnHardware(). */
			void setCreateInfoNext (const void * next) noexcept { m_createInfo.pNext = next; }

			/** @brief Shares the buffer concurrently between two queue families (different ones) instead of owning it exclusively. */
			void shareBetween (uint32_t firstFamily, uint32_t secondFamily) noexcept
			{
				m_sharedFamilies = {firstFamily, secondFamily};
				m_createInfo.sharingMode = VK_SHARING_MODE_CONCURRENT;
				m_createInfo.queueFamilyIndexCount = 2;
				m_createInfo.pQueueFamilyIndices = m_sharedFamilies.data();
			}

			/* State. */

			[[nodiscard]]
			VkBuffer handle () const noexcept { return m_handle; }

			[[nodiscard]]
			VkDeviceSize bytes () const noexcept { return m_createInfo.size; }

			[[nodiscard]]
			VkBufferUsageFlags usageFlags () const noexcept { return m_createInfo.usage; }

			[[nodiscard]]
			const VkBufferCreateInfo & createInfo () const noexcept { return m_createInfo; }

			[[nodiscard]]
			bool isHostVisible () const noexcept { return m_hostVisible; }

			[[nodiscard]]
			bool isHostReadable () const noexcept { return m_hostReadable; }

			[[nodiscard]]
			bool isDedicatedAllocation () const noexcept { return m_dedicatedAllocation; }

			[[nodiscard]]
			VkDeviceSize minimumAlignment () const noexcept { return m_minimumAlignment; }

			/** @brief Whether the memory comes from the device's allocator (else it was allocated by hand). */
			[[nodiscard]]
			bool usesAllocator () const noexcept { return m_allocation != nullptr; }

			/** @brief The submissions that still use the buffer; their owners record their points here. Any thread. */
			[[nodiscard]]
			PendingSubmissions & pendingSubmissions () const noexcept { return m_pendingSubmissions; }

		private:

			bool createWithAllocator ();

			bool createByHand ();

			/* Whether direct writes are possible (host visible, then created); traces why not. */
			bool isWritable (bool created) const;

			/* Copies one region; the caller holds the mapping lock and checked the buffer's state. */
			bool writeRegion (const MemoryRegion & region) const;

			bool writeVector (const void * data, uint64_t bytes) const;

			bool transferVector (TransferManager & transferManager, const void * data, uint64_t bytes);

			VkBuffer m_handle{VK_NULL_HANDLE};
			VkBufferCreateInfo m_createInfo{};
			std::array< uint32_t, 2 > m_sharedFamilies{};
			std::unique_ptr< DeviceMemory > m_deviceMemory;
			MemoryAllocation * m_allocation{nullptr};
			VkDeviceSize m_minimumAlignment{0};
			mutable PendingSubmissions m_pendingSubmissions;
			mutable std::mutex m_mappingLock;
			bool m_hostVisible;
			bool m_hostReadable{false};
			bool m_dedicatedAllocation{false};
	};
}
