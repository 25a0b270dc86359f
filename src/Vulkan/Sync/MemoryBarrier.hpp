/*
 * Fills a VkMemoryBarrier once in the constructor and hands it out by const reference; it carries
 * access masks only, with no buffer or image, and the pipeline stages are given separately at
 * recording.
 */
#pragma once

#include <volk.h>

#include "Vulkan/AbstractObject.hpp"

namespace Ovl::Vulkan::Sync
{
	/** @brief A global memory barrier, ready to record (CommandBuffer::pipelineBarrier passes the structure by address). */
	class MemoryBarrier final : public AbstractObject
	{
		public:

			MemoryBarrier (VkAccessFlags srcAccessMask, VkAccessFlags dstAccessMask) noexcept
				: m_barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, srcAccessMask, dstAccessMask}
			{
				this->setCreated();
			}

			MemoryBarrier (const MemoryBarrier & copy) = delete;
			MemoryBarrier (MemoryBarrier && other) = delete;
			MemoryBarrier & operator= (const MemoryBarrier & copy) = delete;
			MemoryBarrier & operator= (MemoryBarrier && other) = delete;

			~MemoryBarrier () override { this->setDestroyed(); }

			// The reference is valid only as long as this object lives.
			[[nodiscard]]
			const VkMemoryBarrier & get () const noexcept { return m_barrier; }

		private:

			VkMemoryBarrier m_barrier;
	};
}
