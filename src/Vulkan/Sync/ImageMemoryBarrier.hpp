#pragma once

#include <volk.h>

#include "Vulkan/AbstractObject.hpp"

namespace Ovl::Vulkan::Sync
{
	/** @brief A memory barrier over image subresources with a layout change and an optional ownership transfer, ready to record. */
	class ImageMemoryBarrier final : public AbstractObject
	{
		public:

			/**
			 * @param image The image.
			 * @param srcAccessMask, dstAccessMask The accesses ordered by the barrier.
			 * @param oldLayout, newLayout The layout change (equal for none).
			 * @param subresourceRange The mip levels, layers and aspects.
			 * @param srcQueueFamilyIndex, dstQueueFamilyIndex The ownership transfer (VK_QUEUE_FAMILY_IGNORED on both sides for none).
			 */
			ImageMemoryBarrier (VkImage image, VkAccessFlags srcAccessMask, VkAccessFlags dstAccessMask, VkImageLayout oldLayout, VkImageLayout newLayout, const VkImageSubresourceRange & subresourceRange, uint32_t srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED, uint32_t dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED) noexcept
				: m_barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, srcAccessMask, dstAccessMask, oldLayout, newLayout, srcQueueFamilyIndex, dstQueueFamilyIndex, image, subresourceRange}
			{
				this->setCreated();
			}

			ImageMemoryBarrier (const ImageMemoryBarrier & copy) = delete;
			ImageMemoryBarrier (ImageMemoryBarrier && other) = delete;
			ImageMemoryBarrier & operator= (const ImageMemoryBarrier & copy) = delete;
			ImageMemoryBarrier & operator= (ImageMemoryBarrier && other) = delete;

			~ImageMemoryBarrier () override { this->setDestroyed(); }

			[[nodiscard]]
			const VkImageMemoryBarrier & get () const noexcept { return m_barrier; }

		private:

			VkImageMemoryBarrier m_barrier;
	};
}
