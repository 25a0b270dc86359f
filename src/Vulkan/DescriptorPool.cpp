/*
 * Serves descriptor sets from a primary Vulkan pool and from pages built later with the same
 * creation info. An allocation sums what the layout needs, checks the running counts of the newest
 * pool, and adds a page when that pool is full or the driver refuses. The pages, the record of
 * live sets and the usage of each pool change together under one mutex. Freeing goes through the
 * record; a reset empties the record and the usage but keeps the pages.
 */
#include "DescriptorPool.hpp"

#include <algorithm>

#include "Tracer.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Diagnostics.hpp"

namespace Ovl::Vulkan
{
	DescriptorPool::DescriptorPool (std::shared_ptr< Device > device, std::vector< VkDescriptorPoolSize > poolSizes, uint32_t maxSets, VkDescriptorPoolCreateFlags createFlags) noexcept
		: AbstractDeviceDependentObject{std::move(device)}, m_poolSizes{std::move(poolSizes)}
	{
		m_createInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
		m_createInfo.pNext = nullptr;
		m_createInfo.flags = createFlags;
		m_createInfo.maxSets = maxSets;
		m_createInfo.poolSizeCount = static_cast< uint32_t >(m_poolSizes.size());
		// A raw pointer into m_poolSizes, read again for each new page: that vector must not
		// change after this point.
		m_createInfo.pPoolSizes = m_poolSizes.data();

		for ( const auto & poolSize : m_poolSizes )
		{
			// Entries of the same type add up, as they do in Vulkan: sizes of 10 and 5 give a
			// capacity of 15.
			m_capacity[poolSize.type] += poolSize.descriptorCount;
		}
	}

	DescriptorPool::~DescriptorPool ()
	{
		this->destroyFromHardware();
	}

	bool
	DescriptorPool::createOnHardware ()
	{
		return this->createHandle(m_handle, TracerTag, "descriptor pool", [this] (VkDevice device, auto * handle) {
			return vkCreateDescriptorPool(device, &m_createInfo, nullptr, handle);
		});
	}

	bool
	DescriptorPool::destroyFromHardware ()
	{
		const std::lock_guard< std::mutex > lock{m_access};

		return this->destroyHandle(m_handle, TracerTag, "descriptor pool", [this] (VkDevice device, auto handle) {
			for ( const auto page : m_pages )
			{
				vkDestroyDescriptorPool(device, page, nullptr);
			}

			// Destroying a Vulkan pool frees its sets implicitly, so records kept past this point
			// would name dead handles.
			m_pages.clear();
			m_allocations.clear();
			m_usages.clear();

			vkDestroyDescriptorPool(device, handle, nullptr);
		});
	}

	VkResult
	DescriptorPool::allocateFromPage (VkDescriptorPool page, VkDescriptorSetLayout layout, VkDescriptorSet & descriptorSet) const
	{
		VkDescriptorSetAllocateInfo allocateInfo{};
		allocateInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
		allocateInfo.descriptorPool = page;
		allocateInfo.descriptorSetCount = 1;
		allocateInfo.pSetLayouts = &layout;

		return vkAllocateDescriptorSets(this->device()->handle(), &allocateInfo, &descriptorSet);
	}

	VkDescriptorPool
	DescriptorPool::createPage () const
	{
		VkDescriptorPool page{VK_NULL_HANDLE};

		// The shared creation info gives the page the primary pool's flags too, so
		// canFreeDescriptorSets answers for the pages as well.
		if ( const auto result = vkCreateDescriptorPool(this->device()->handle(), &m_createInfo, nullptr, &page); result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to create a new page for the descriptor pool '' : " << vkResultToCString(result) << " !";

			return VK_NULL_HANDLE;
		}

		return page;
	}

	bool
	DescriptorPool::fits (VkDescriptorPool pool, const std::map< VkDescriptorType, uint32_t > & descriptors) const
	{
		const auto usageIt = m_usages.find(pool);

		if ( usageIt == m_usages.cend() )
		{
			// No entry means nothing is counted against this pool; the caller has already checked
			// that an empty one can hold the set.
			return true;
		}

		if ( usageIt->second.sets >= m_createInfo.maxSets )
		{
			return false;
		}

		for ( const auto & [type, count] : descriptors )
		{
			const auto usedIt = usageIt->second.descriptors.find(type);
			// Widened to 64 bits so that adding count cannot wrap. With a capacity of 10 and 8
			// used, a set needing 2 still fits and one needing 3 does not.
			const uint64_t used = usedIt != usageIt->second.descriptors.cend() ? usedIt->second : 0;

			/* The capacity of each type is known to cover one set: checked before any allocation. */
			if ( used + count > m_capacity.at(type) )
			{
				return false;
			}
		}

		return true;
	}

	void
	DescriptorPool::release (const Allocation & allocation) const
	{
		auto & usage = m_usages[allocation.pool];

		// Both subtractions stop at zero: the counts are unsigned, and a wrap would make the pool
		// look full.
		usage.sets -= usage.sets > 0 ? 1 : 0;

		for ( const auto & [type, count] : allocation.descriptors )
		{
			auto & used = usage.descriptors[type];

			used -= std::min(used, count);
		}
	}

	VkDescriptorSet
	DescriptorPool::allocateDescriptorSet (const DescriptorSetLayout & layout) const
	{
		if ( !this->hasDevice() || m_handle == VK_NULL_HANDLE )
		{
			TraceError{TracerTag} << "Unable to allocate a descriptor set : the descriptor pool is not created !";

			return VK_NULL_HANDLE;
		}

		if ( layout.handle() == VK_NULL_HANDLE )
		{
			TraceError{TracerTag} << "Unable to allocate a descriptor set : the descriptor set layout is not created !";

			return VK_NULL_HANDLE;
		}

		Allocation allocation;

		for ( const auto & binding : layout.bindings() )
		{
			if ( binding.descriptorCount > 0 )
			{
				// Bindings of one type are summed: two of 1 and 3 descriptors count as 4. Empty
				// bindings take nothing, so their type need not be in the pool's description.
				allocation.descriptors[binding.descriptorType] += binding.descriptorCount;
			}
		}

		/* A set that no page of this description can hold would only add empty pages. */
		for ( const auto & [type, count] : allocation.descriptors )
		{
			if ( const auto capacityIt = m_capacity.find(type); m_createInfo.maxSets == 0 || capacityIt == m_capacity.cend() || capacityIt->second < count )
			{
				TraceError{TracerTag} << "Unable to allocate a descriptor set : " << vkResultToCString(VK_ERROR_OUT_OF_POOL_MEMORY) << " !";

				return VK_NULL_HANDLE;
			}
		}

		// The room test, the allocation and the counting form one step, or two threads could claim
		// the same last place. Vulkan also requires calls on one pool to be serialised by the
		// application.
		const std::lock_guard< std::mutex > lock{m_access};

		VkDescriptorPool pool = m_pages.empty() ? m_handle : m_pages.back();
		VkDescriptorSet descriptorSet{VK_NULL_HANDLE};

		// When the counts say no, the driver is not asked: the result takes the error of a full
		// pool, and both cases share the path below.
		auto result = this->fits(pool, allocation.descriptors) ? this->allocateFromPage(pool, layout.handle(), descriptorSet) : VK_ERROR_OUT_OF_POOL_MEMORY;

		if ( result == VK_ERROR_FRAGMENTED_POOL || result == VK_ERROR_OUT_OF_POOL_MEMORY )
		{
			const auto page = this->createPage();

			if ( page == VK_NULL_HANDLE )
			{
				return VK_NULL_HANDLE;
			}

			// Appended before the retry, so the page is owned and later destroyed even when the
			// retry fails.
			m_pages.push_back(page);

			/* The primary pool counts as page #1. */
			TraceInfo{TracerTag} << "The descriptor pool '' was exhausted (" << vkResultToCString(result) << "): page #" << m_pages.size() + 1 << " added.";

			pool = page;
			descriptorSet = VK_NULL_HANDLE;
			result = this->allocateFromPage(pool, layout.handle(), descriptorSet);
		}

		if ( result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to allocate a descriptor set : " << vkResultToCString(result) << " !";

			return VK_NULL_HANDLE;
		}

		auto & usage = m_usages[pool];
		usage.sets++;

		for ( const auto & [type, count] : allocation.descriptors )
		{
			usage.descriptors[type] += count;
		}

		// Vulkan frees a set through the pool it came from, hence the record of it. The move comes
		// last because the loop above still reads the descriptors.
		allocation.pool = pool;
		m_allocations[descriptorSet] = std::move(allocation);

		return descriptorSet;
	}

	bool
	DescriptorPool::freeDescriptorSet (VkDescriptorSet descriptorSet) const
	{
		if ( !this->hasDevice() || m_handle == VK_NULL_HANDLE )
		{
			TraceError{TracerTag} << "Unable to free a descriptor set : the descriptor pool is not created !";

			return false;
		}

		/* Vulkan forbids the call itself on such a pool: refuse it rather than make it. */
		if ( !this->canFreeDescriptorSets() )
		{
			TraceError{TracerTag} << "Unable to free a descriptor set : the pool was not created with VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT !";

			return false;
		}

		const std::lock_guard< std::mutex > lock{m_access};

		const auto allocationIt = m_allocations.find(descriptorSet);

		/* A set recycled by a reset (or never ours) is not freed again: its handle may already name a newer set. */
		if ( allocationIt == m_allocations.end() )
		{
			TraceError{TracerTag} << "Unable to free a descriptor set : the pool does not hold it (already freed, or recycled by a reset) !";

			return false;
		}

		// Copied out because the erase invalidates the iterator. The record goes before the Vulkan
		// call, so a second free of this handle is refused whatever that call returns.
		const auto pool = allocationIt->second.pool;

		this->release(allocationIt->second);
		m_allocations.erase(allocationIt);

		if ( const auto result = vkFreeDescriptorSets(this->device()->handle(), pool, 1, &descriptorSet); result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to free a descriptor set : " << vkResultToCString(result) << " ! Was the pool created with VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT ?";

			return false;
		}

		return true;
	}

	bool
	DescriptorPool::reset () const
	{
		if ( !this->hasDevice() || m_handle == VK_NULL_HANDLE )
		{
			TraceError{TracerTag} << "Unable to reset the descriptor pool : the descriptor pool is not created !";

			return false;
		}

		const auto deviceHandle = this->device()->handle();
		const std::lock_guard< std::mutex > lock{m_access};

		if ( const auto result = vkResetDescriptorPool(deviceHandle, m_handle, 0); result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to reset the descriptor pool : " << vkResultToCString(result) << " !";

			return false;
		}

		for ( const auto page : m_pages )
		{
			if ( const auto result = vkResetDescriptorPool(deviceHandle, page, 0); result != VK_SUCCESS )
			{
				TraceError{TracerTag} << "Unable to reset a page of the descriptor pool : " << vkResultToCString(result) << " !";

				return false;
			}
		}

		// Reached once every pool is reset. Since fits reads a missing usage entry as an empty
		// pool, clearing the map gives back the full capacity.
		m_allocations.clear();
		m_usages.clear();
		// A DescriptorSet compares this number with the one it noted at creation, and so leaves a
		// recycled handle alone.
		m_generation.fetch_add(1, std::memory_order_acq_rel);

		return true;
	}

	size_t
	DescriptorPool::pageCount () const
	{
		const std::lock_guard< std::mutex > lock{m_access};

		return (m_handle != VK_NULL_HANDLE ? 1 : 0) + m_pages.size();
	}

	size_t
	DescriptorPool::pageIndexOf (VkDescriptorSet descriptorSet) const
	{
		const std::lock_guard< std::mutex > lock{m_access};

		const auto allocationIt = m_allocations.find(descriptorSet);

		if ( allocationIt == m_allocations.cend() || allocationIt->second.pool == m_handle )
		{
			return 0;
		}

		// Pages count from 1: a set from the second page is found at position 1 and gives 2.
		return static_cast< size_t >(std::ranges::find(m_pages, allocationIt->second.pool) - m_pages.cbegin()) + 1;
	}
}
