#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <volk.h>

#include "Vulkan/AbstractDeviceDependentObject.hpp"

namespace Ovl::Vulkan
{
	class DescriptorSetLayout;

	/**
	 * @brief A growable descriptor pool: when its Vulkan pool runs out, it adds pages (further Vulkan pools of the same
	 * description), so callers never size it for the worst case. Pages live until the whole pool is destroyed.
	 * Each Vulkan pool holds at most the described sets and descriptors: the pool counts them itself, because some
	 * drivers let a pool grow past its description instead of answering VK_ERROR_OUT_OF_POOL_MEMORY.
	 * @note Any thread: allocation (page growth included), freeing, reset and destruction take the pool's mutex.
	 */
	class DescriptorPool final : public AbstractDeviceDependentObject
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanDescriptorPool"};

			/**
			 * @param poolSizes The descriptors of each type that one Vulkan pool (the primary one and every page) holds.
			 * @param maxSets The sets that one Vulkan pool holds.
			 * @param createFlags VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT allows freeing sets one by one.
			 */
			DescriptorPool (std::shared_ptr< Device > device, std::vector< VkDescriptorPoolSize > poolSizes, uint32_t maxSets, VkDescriptorPoolCreateFlags createFlags = 0) noexcept;

			/** @brief Destroys the pages and the primary pool when they exist. */
			~DescriptorPool () override;

			DescriptorPool (const DescriptorPool & copy) = delete;
			DescriptorPool (DescriptorPool && other) = delete;
			DescriptorPool & operator= (const DescriptorPool & copy) = delete;
			DescriptorPool & operator= (DescriptorPool && other) = delete;

			/** @brief Creates the primary pool. @return false without a device or on a Vulkan failure. */
			bool createOnHardware () override;

			/** @brief Destroys every page, then the primary pool; every set of the pool becomes invalid. @return false without a device. */
			bool destroyFromHardware () override;

			/**
			 * @brief One set of that layout, from the last page (the primary pool while there is none); an exhausted or
			 * fragmented pool gets a new page (Info message) and the allocation is tried once more there. Any thread.
			 * @return VK_NULL_HANDLE (traced) on failure.
			 */
			[[nodiscard]]
			VkDescriptorSet allocateDescriptorSet (const DescriptorSetLayout & layout) const;

			/** @brief Allocates one set of the layout from that page. The caller holds the pool's mutex. */
			VkResult allocateFromPage (VkDescriptorPool page, VkDescriptorSetLayout layout, VkDescriptorSet & descriptorSet) const;

			/** @brief One more Vulkan pool of the pool's description, not appended. @return VK_NULL_HANDLE (traced) on failure. */
			[[nodiscard]]
			VkDescriptorPool createPage () const;

			/**
			 * @brief Gives one set back to the page it came from (the primary pool for sets not from a page). Any thread.
			 * @return false (traced) when the pool does not allow freeing sets one by one, for a set it does not hold (never
			 * allocated here, already freed, or recycled by a reset; nothing is freed then) or on a Vulkan failure.
			 */
			bool freeDescriptorSet (VkDescriptorSet descriptorSet) const;

			/**
			 * @brief Recycles every set at once: the primary pool, then every page in creation order. The pages remain and
			 * allocation resumes on the last one. Any thread.
			 * @return false (traced) on a failure; the pools after the failing one are not reset then, and the record of the
			 * sets stays as it was.
			 */
			bool reset () const;

			/** @brief How many times the pool was reset: a set allocated in an earlier generation was freed by a reset. Any thread. */
			[[nodiscard]]
			uint64_t generation () const noexcept { return m_generation.load(std::memory_order_acquire); }

			/** @brief Whether sets can be given back one by one. */
			[[nodiscard]]
			bool canFreeDescriptorSets () const noexcept { return (m_createInfo.flags & VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT) != 0; }

			[[nodiscard]]
			VkDescriptorPool handle () const noexcept { return m_handle; }

			/** @brief The number of Vulkan pools: the primary one (once created) and the pages. Any thread. */
			[[nodiscard]]
			size_t pageCount () const;

			/** @brief The index of the Vulkan pool a set came from: 0 for the primary pool, n for the n-th page. Any thread. */
			[[nodiscard]]
			size_t pageIndexOf (VkDescriptorSet descriptorSet) const;

		private:

			/** @brief What one set takes from its Vulkan pool. */
			struct Allocation
			{
				VkDescriptorPool pool{VK_NULL_HANDLE};
				std::map< VkDescriptorType, uint32_t > descriptors;
			};

			/** @brief What is taken from one Vulkan pool. */
			struct Usage
			{
				uint32_t sets{0};
				std::map< VkDescriptorType, uint32_t > descriptors;
			};

			/** @brief Whether the set fits in what the Vulkan pool has left. The caller holds the mutex. */
			[[nodiscard]]
			bool fits (VkDescriptorPool pool, const std::map< VkDescriptorType, uint32_t > & descriptors) const;

			/** @brief Gives one set's share back to its pool's count. The caller holds the mutex. */
			void release (const Allocation & allocation) const;

			VkDescriptorPool m_handle{VK_NULL_HANDLE};
			std::vector< VkDescriptorPoolSize > m_poolSizes;
			VkDescriptorPoolCreateInfo m_createInfo{};
			mutable std::vector< VkDescriptorPool > m_pages;
			std::map< VkDescriptorType, uint32_t > m_capacity;
			mutable std::map< VkDescriptorSet, Allocation > m_allocations;
			mutable std::map< VkDescriptorPool, Usage > m_usages;
			mutable std::mutex m_access;
			mutable std::atomic< uint64_t > m_generation{0};
	};
}
