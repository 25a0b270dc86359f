#pragma once

#include <volk.h>

#include "Vulkan/AbstractObject.hpp"

namespace Ovl::Vulkan::Sync
{
	/** @brief A memory barrier over a buffer range, with an optional queue-family ownership transfer, ready to record. */
	class BufferMemoryBarrier final : public AbstractObject
	{
		public:

			/**
			 * @param buffer The buffer.
			 * @param srcAccessMask, dstAccessMask The accesses ordered by the barrier.
			 * @param srcQueueFamilyIndex, dstQueueFamilyIndex The ownership transfer (VK_QUEUE_FAMILY_IGNORED on both sides for none).
			 * @param offset, size The range (VK_WHOLE_SIZE for the rest of the buffer).
			 */
			BufferMemoryBarrier (VkBuffer buffer, VkAccessFlags srcAccessMask, VkAccessFlags dstAccessMask, uint32_t srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED, uint32_t dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED, VkDeviceSize offset = 0, VkDeviceSize size = VK_WHOLE_SIZE) noexcept
				: m_barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER, nullptr, srcAccessMask, dstAccessMask, srcQueueFamilyIndex, dstQueueFamilyIndex, buffer, offset, size}
			{
				this->setCreated();
			}

			BufferMemoryBarrier (const BufferMemoryBarrier & copy) = delete;
			BufferMemoryBarrier (BufferMemoryBarrier && other) = delete;
			BufferMemoryBarrier & operator= (const BufferMemoryBarrier & copy) = delete;
			BufferMemoryBarrier & operator= (BufferMemoryBarrier && other) = delete;

			~BufferMemoryBarrier () override { this->setDestroyed(); }

			[[nodiscard]]
			const VkBufferMemoryBarrier & get () const noexcept { return m_barrier; }

		private:

			VkBufferMemoryBarrier m_barrier;
	};
}
