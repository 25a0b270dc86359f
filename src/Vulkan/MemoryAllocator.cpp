/*
 * Serves device memory from large shared blocks or from a memory object per allocation, and
 * reports on both. allocate() picks a memory type, then wantsOwnMemoryObject() decides between
 * allocateDedicated() and allocateInBlock(); free() takes the matching way back by whether the
 * allocation has a block. Block lists, allocations and mapping counts live in m_types under
 * m_lock, a mutex that is not recursive, so the private helpers expect it held and the public
 * statistics calls must not be made while holding it. Memory operations go through the backend,
 * except the two bind calls, which reach Vulkan directly.
 */
#include "MemoryAllocator.hpp"

#include <algorithm>

#include <json/json.h>

#include "Base/FastJSON.hpp"
#include "Diagnostics.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		// Heaps up to and including this size get an eighth of themselves as block size; larger
		// ones get LargeHeapBlockSize.
		constexpr uint64_t OneGiB{1024ULL * 1024 * 1024};
		/* Blocks grow from an eighth of the block size to the full size over the first blocks of a list. */
		constexpr size_t BlockGrowthSteps{3};

		/** @brief The blocks with at least the size free, the one with the fewest free bytes first (ties in list order). */
		template< typename block_t >
		std::vector< block_t * >
		fullestFirst (const std::vector< std::unique_ptr< block_t > > & blocks, uint64_t size)
		{
			// The result borrows raw pointers: the list keeps ownership, so they hold only until a
			// block is erased from it.
			std::vector< block_t * > candidates;
			candidates.reserve(blocks.size());

			for ( const auto & block : blocks )
			{
				// This compares the total of free bytes, which may be split over several ranges or
				// lost to alignment. A candidate can therefore still refuse the request, and the
				// caller must go on to the next one.
				if ( block->placement.freeBytes() >= size )
				{
					candidates.push_back(block.get());
				}
			}

			// With 10, 4 and 6 MiB free and a request of 5 MiB, the 4 MiB block was already left
			// out and the order is 6, then 10.
			std::stable_sort(candidates.begin(), candidates.end(), [] (const block_t * a, const block_t * b) {
				return a->placement.freeBytes() < b->placement.freeBytes();
			});

			return candidates;
		}

		// Works for any granularity, not only powers of two: 266 with 64 gives 266 - 10 = 256. A
		// granularity of 0 or 1 returns the value and avoids a division by zero.
		uint64_t
		roundDown (uint64_t value, uint64_t granularity) noexcept
		{
			return granularity > 1 ? value - value % granularity : value;
		}

		// The next multiple at or above the value: 366 with 64 gives 366 - 46 + 64 = 384, while
		// 384 stays 384.
		uint64_t
		roundUp (uint64_t value, uint64_t granularity) noexcept
		{
			if ( granularity <= 1 || value % granularity == 0 )
			{
				return value;
			}

			const auto rounded = value - value % granularity + granularity;

			// A sum past 64 bits wraps to a smaller number; it is turned into the largest value so
			// that a later std::min against a real size still gives the right bound.
			return rounded < value ? UINT64_MAX : rounded;
		}

		// The explicit Json::UInt64 keeps byte counts above 4 GiB whole.
		Json::Value
		statisticsObject (const MemoryStatistics & statistics)
		{
			Json::Value object{Json::objectValue};
			object["BlockCount"] = Json::UInt64{statistics.blockCount};
			object["BlockBytes"] = Json::UInt64{statistics.blockBytes};
			object["AllocationCount"] = Json::UInt64{statistics.allocationCount};
			object["AllocationBytes"] = Json::UInt64{statistics.allocationBytes};
			object["UnusedRangeCount"] = Json::UInt64{statistics.unusedRangeCount};

			return object;
		}

		// Names follow the table order, and bits outside the table are left out. Flags 0x6 give
		// HOST_VISIBLE and HOST_COHERENT; 0 gives an empty array, not a null value.
		Json::Value
		memoryFlagNames (VkMemoryPropertyFlags flags)
		{
			static constexpr std::array< std::pair< VkMemoryPropertyFlagBits, const char * >, 6 > Names{{
				{VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, "DEVICE_LOCAL"},
				{VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, "HOST_VISIBLE"},
				{VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, "HOST_COHERENT"},
				{VK_MEMORY_PROPERTY_HOST_CACHED_BIT, "HOST_CACHED"},
				{VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT, "LAZILY_ALLOCATED"},
				{VK_MEMORY_PROPERTY_PROTECTED_BIT, "PROTECTED"}
			}};

			Json::Value names{Json::arrayValue};

			for ( const auto & [bit, name] : Names )
			{
				if ( (flags & bit) != 0 )
				{
					names.append(name);
				}
			}

			return names;
		}
	}

	const char *
	to_cstring (AllocationKind kind) noexcept
	{
		switch ( kind )
		{
			case AllocationKind::Free :
				return "FREE";

			case AllocationKind::Buffer :
				return "BUFFER";

			case AllocationKind::ImageUnknown :
				return "IMAGE_UNKNOWN";

			case AllocationKind::ImageLinear :
				return "IMAGE_LINEAR";

			case AllocationKind::ImageOptimal :
				return "IMAGE_OPTIMAL";

			case AllocationKind::Unknown :
			default :
				return "UNKNOWN";
		}
	}

	VkResult
	VulkanMemoryBackend::allocateMemory (uint32_t memoryTypeIndex, uint64_t size, const void * next, VkDeviceMemory & memory) noexcept
	{
		// The caller's chain hangs behind this structure, so a dedicated-allocation record still
		// reaches the driver when device addresses are on. The structure lives on the stack, which
		// is enough because the driver reads it during the call.
		VkMemoryAllocateFlagsInfo flagsInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO, next, VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT, 0};

		VkMemoryAllocateInfo allocateInfo{};
		allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
		allocateInfo.pNext = m_deviceAddress ? &flagsInfo : next;
		allocateInfo.allocationSize = size;
		allocateInfo.memoryTypeIndex = memoryTypeIndex;

		return vkAllocateMemory(m_device, &allocateInfo, nullptr, &memory);
	}

	void
	VulkanMemoryBackend::freeMemory (VkDeviceMemory memory) noexcept
	{
		vkFreeMemory(m_device, memory, nullptr);
	}

	VkResult
	VulkanMemoryBackend::mapMemory (VkDeviceMemory memory, void ** data) noexcept
	{
		// The whole object is mapped from offset 0, because Vulkan forbids mapping an object that
		// is already mapped. Allocations sharing a block must therefore share this one address.
		return vkMapMemory(m_device, memory, 0, VK_WHOLE_SIZE, 0, data);
	}

	void
	VulkanMemoryBackend::unmapMemory (VkDeviceMemory memory) noexcept
	{
		vkUnmapMemory(m_device, memory);
	}

	VkResult
	VulkanMemoryBackend::flushRanges (const std::vector< VkMappedMemoryRange > & ranges) noexcept
	{
		return vkFlushMappedMemoryRanges(m_device, static_cast< uint32_t >(ranges.size()), ranges.data());
	}

	VkResult
	VulkanMemoryBackend::invalidateRanges (const std::vector< VkMappedMemoryRange > & ranges) noexcept
	{
		return vkInvalidateMappedMemoryRanges(m_device, static_cast< uint32_t >(ranges.size()), ranges.data());
	}

	bool
	VulkanMemoryBackend::queryHeapBudgets (std::array< uint64_t, VK_MAX_MEMORY_HEAPS > & budgets, std::array< uint64_t, VK_MAX_MEMORY_HEAPS > & usages) noexcept
	{
		// volk leaves a function pointer null when the entry point is not available, so it is
		// checked before the call. On false both arrays stay untouched.
		if ( !m_memoryBudget || vkGetPhysicalDeviceMemoryProperties2 == nullptr )
		{
			return false;
		}

		VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{};
		budget.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;

		VkPhysicalDeviceMemoryProperties2 properties{};
		properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2;
		// The driver fills the chained budget structure during the query; the plain properties it
		// also returns are not used.
		properties.pNext = &budget;

		vkGetPhysicalDeviceMemoryProperties2(m_physicalDevice, &properties);

		std::copy(std::begin(budget.heapBudget), std::end(budget.heapBudget), budgets.begin());
		std::copy(std::begin(budget.heapUsage), std::end(budget.heapUsage), usages.begin());

		return true;
	}

	uint64_t
	planOwnMemoryObjectThreshold (VkPhysicalDeviceType deviceType) noexcept
	{
		return deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU ? HostMemoryOwnObjectThreshold : 0;
	}

	bool
	wantsOwnMemoryObject (uint64_t size, bool dedicatedAsked, uint64_t blockSize, uint64_t ownObjectThreshold) noexcept
	{
		// The half-block test is strict: with blocks of 256 MiB, a request of exactly 128 MiB
		// still shares a block and one byte more does not. With a threshold of 1 MiB, a request of
		// exactly 1 MiB already gets its own object.
		return dedicatedAsked || size > blockSize / 2 || (ownObjectThreshold > 0 && size >= ownObjectThreshold);
	}

	// The atom size is raised to at least 1 because mappedRange() takes a remainder by it.
	MemoryAllocator::MemoryAllocator (std::unique_ptr< MemoryBackend > backend, const VkPhysicalDeviceMemoryProperties & memoryProperties, uint64_t nonCoherentAtomSize, uint64_t preferredBlockSize, uint64_t ownObjectThreshold)
		: m_backend{std::move(backend)}, m_memoryProperties{memoryProperties}, m_nonCoherentAtomSize{std::max< uint64_t >(nonCoherentAtomSize, 1)}, m_forcedBlockSize{preferredBlockSize},
		m_ownObjectThreshold{ownObjectThreshold}
	{
		// The counts bound every loop over the fixed-size type and heap arrays, so they are
		// clamped to the array sizes once here.
		m_memoryProperties.memoryTypeCount = std::min< uint32_t >(m_memoryProperties.memoryTypeCount, VK_MAX_MEMORY_TYPES);
		m_memoryProperties.memoryHeapCount = std::min< uint32_t >(m_memoryProperties.memoryHeapCount, VK_MAX_MEMORY_HEAPS);
	}

	// Takes no lock, so no other thread may still be using the allocator. The backend is a member
	// and outlives this body, which needs it to release the memory.
	MemoryAllocator::~MemoryAllocator ()
	{
		size_t leaked = 0;

		for ( auto & type : m_types )
		{
			for ( auto * blocks : {&type.linearBlocks, &type.optimalBlocks} )
			{
				for ( auto & block : *blocks )
				{
					leaked += block->allocations.size();

					for ( const auto & [offset, allocation] : block->allocations )
					{
						// Pointers that callers still hold to these allocations dangle from here
						// on.
						delete allocation;
					}

					// One call covers the mappings of all the block's allocations, since they
					// share a single mapping.
					this->releaseBlockMemory(*block);
				}

				blocks->clear();
			}

			for ( auto * allocation : type.dedicated )
			{
				++leaked;

				if ( allocation->mapCount > 0 )
				{
					m_backend->unmapMemory(allocation->memory);
				}

				m_backend->freeMemory(allocation->memory);
				delete allocation;
			}

			type.dedicated.clear();
		}

		if ( leaked > 0 )
		{
			TraceError{TracerTag} << leaked << " allocation(s) still alive when the memory allocator is destroyed !";
		}
	}

	// Gives the memory object back but leaves the Block in its list; the caller must remove it
	// right after. Outside the destructor the caller holds m_lock.
	void
	MemoryAllocator::releaseBlockMemory (Block & block) noexcept
	{
		if ( block.mapCount > 0 )
		{
			m_backend->unmapMemory(block.memory);
			block.mapCount = 0;
			block.mapped = nullptr;
		}

		m_backend->freeMemory(block.memory);
		block.memory = VK_NULL_HANDLE;
	}

	// Reads only values fixed at construction, so it needs no lock and can be called with m_lock
	// held.
	uint64_t
	MemoryAllocator::preferredBlockSize (uint32_t heapIndex) const noexcept
	{
		if ( m_forcedBlockSize > 0 )
		{
			return m_forcedBlockSize;
		}

		if ( heapIndex >= m_memoryProperties.memoryHeapCount )
		{
			return LargeHeapBlockSize;
		}

		const auto heapSize = m_memoryProperties.memoryHeaps[heapIndex].size;

		// A heap of 256 MiB gives blocks of 32 MiB and one of 1 GiB gives 128 MiB; anything larger
		// gets 256 MiB. The size is rounded up to a multiple of 32 and is at least 32, so a tiny
		// heap never yields 0.
		return heapSize <= OneGiB ? std::max< uint64_t >(roundUp(heapSize / 8, 32), 32) : LargeHeapBlockSize;
	}

	// One pass in index order. The first type with all required and all preferred flags wins at
	// once; otherwise the first with the required flags is used. A type with only some of the
	// preferred flags counts no more than one with none.
	std::optional< uint32_t >
	MemoryAllocator::findMemoryType (uint32_t allowedTypeBits, VkMemoryPropertyFlags requiredFlags, VkMemoryPropertyFlags preferredFlags) const noexcept
	{
		std::optional< uint32_t > firstQualifying;

		for ( uint32_t index = 0; index < m_memoryProperties.memoryTypeCount; ++index )
		{
			const auto flags = m_memoryProperties.memoryTypes[index].propertyFlags;

			if ( (allowedTypeBits & (1U << index)) == 0 || (flags & requiredFlags) != requiredFlags )
			{
				continue;
			}

			// With required HOST_VISIBLE and preferred HOST_CACHED, a type 1 without HOST_CACHED
			// is only remembered, and a type 2 with both is returned. Preferred flags of 0 match
			// at once, so the first qualifying type is returned.
			if ( (flags & preferredFlags) == preferredFlags )
			{
				return index;
			}

			if ( !firstQualifying.has_value() )
			{
				firstQualifying = index;
			}
		}

		return firstQualifying;
	}

	MemoryAllocation *
	MemoryAllocator::allocate (const VkMemoryRequirements & requirements, const AllocationCreateInfo & createInfo, VkResult * result)
	{
		VkResult status = VK_SUCCESS;
		MemoryAllocation * allocation = nullptr;

		// Done before taking the lock, as it reads only the memory properties, which do not change
		// after construction.
		const auto typeIndex = this->findMemoryType(requirements.memoryTypeBits, createInfo.requiredFlags, createInfo.preferredFlags);

		if ( requirements.size == 0 )
		{
			TraceError{TracerTag} << "Unable to allocate 0 bytes !";

			status = VK_ERROR_INITIALIZATION_FAILED;
		}
		else if ( !typeIndex.has_value() )
		{
			TraceError{TracerTag} << "No memory type qualifies for " << requirements.size << " bytes (allowed types 0x" << std::hex << requirements.memoryTypeBits
				<< ", required flags 0x" << createInfo.requiredFlags << ") !";

			status = VK_ERROR_OUT_OF_DEVICE_MEMORY;
		}
		else
		{
			// For powers of two, as Vulkan's alignments are, the larger one satisfies both
			// demands. The 1 replaces an alignment of 0.
			const auto alignment = std::max< uint64_t >({requirements.alignment, createInfo.minAlignment, 1});
			const auto heapIndex = m_memoryProperties.memoryTypes[*typeIndex].heapIndex;

			// Held across the driver call as well, so the block list cannot change between the
			// search for room and the insertion of a new block.
			const std::lock_guard< std::mutex > guard{m_lock};

			if ( wantsOwnMemoryObject(requirements.size, createInfo.dedicated, this->preferredBlockSize(heapIndex), m_ownObjectThreshold) )
			{
				// The alignment is not passed on, because the allocation starts at offset 0 of its
				// own object.
				allocation = this->allocateDedicated(*typeIndex, requirements.size, createInfo, status);
			}
			else
			{
				allocation = this->allocateInBlock(*typeIndex, requirements.size, alignment, createInfo, status);
			}

			if ( allocation == nullptr )
			{
				TraceError{TracerTag} << "Unable to allocate " << requirements.size << " bytes (alignment:" << alignment << " bytes) in the memory type #" << *typeIndex << " : " << vkResultToCString(status) << " !";
			}
		}

		// Written on success too, so the caller can rely on it whenever a pointer was given.
		if ( result != nullptr )
		{
			*result = status;
		}

		return allocation;
	}

	MemoryAllocation *
	MemoryAllocator::allocateDedicated (uint32_t typeIndex, uint64_t size, const AllocationCreateInfo & createInfo, VkResult & result)
	{
		VkDeviceMemory memory{VK_NULL_HANDLE};

		result = m_backend->allocateMemory(typeIndex, size, createInfo.dedicatedNext, memory);

		if ( result != VK_SUCCESS )
		{
			return nullptr;
		}

		// The null block marks the allocation as dedicated; free(), map(), unmap() and
		// mappedRange() all branch on it. The allocator owns the record through the type's list.
		auto * allocation = new MemoryAllocation{memory, 0, size, typeIndex, createInfo.kind, createInfo.usage, nullptr, 0, nullptr};
		m_types[typeIndex].dedicated.push_back(allocation);

		return allocation;
	}

	MemoryAllocation *
	MemoryAllocator::allocateInBlock (uint32_t typeIndex, uint64_t size, uint64_t alignment, const AllocationCreateInfo & createInfo, VkResult & result)
	{
		// Only ImageOptimal takes the second list; every other kind shares the first. Vulkan's
		// bufferImageGranularity applies where linear and optimal resources are neighbours in one
		// memory object, and separate lists keep images marked optimal away from buffers and
		// linear images without a check on each placement.
		const bool optimal = createInfo.kind == AllocationKind::ImageOptimal;
		auto & blocks = optimal ? m_types[typeIndex].optimalBlocks : m_types[typeIndex].linearBlocks;

		// Records a range that the suballocator has already reserved. The allocation keeps the
		// block's address, which stays valid when the list grows because each Block sits behind a
		// unique_ptr. The map key must equal the offset, as free() and the JSON document look it
		// up that way.
		const auto place = [&] (Block & block, uint64_t offset) {
			auto * allocation = new MemoryAllocation{block.memory, offset, size, typeIndex, createInfo.kind, createInfo.usage, &block, 0, nullptr};
			block.allocations.emplace(offset, allocation);

			return allocation;
		};

		/* The fullest blocks first: what is placed beside a large transient allocation would keep its block alive past it,
		 * while the emptiest blocks are left to empty out and be released. */
		for ( auto * block : fullestFirst(blocks, size) )
		{
			if ( const auto offset = block->placement.allocate(size, alignment); offset.has_value() )
			{
				// The result is left alone here: allocate() starts it at VK_SUCCESS.
				return place(*block, *offset);
			}
		}

		const auto preferred = this->preferredBlockSize(m_memoryProperties.memoryTypes[typeIndex].heapIndex);
		// For a preferred size of 256 MiB, the blocks of a list start at 32, 64 and 128 MiB and
		// then stay at 256. The shift follows the current number of blocks, so it rises again
		// after blocks are released.
		const auto shift = blocks.size() < BlockGrowthSteps ? BlockGrowthSteps - blocks.size() : 0;
		// An early block can be smaller than a request that was still allowed to share: 100 MiB in
		// an empty list with a preferred size of 256 MiB makes a block of 100 MiB, not 32.
		auto blockSize = std::max(preferred >> shift, size);
		VkDeviceMemory memory{VK_NULL_HANDLE};

		/* When the driver refuses, try smaller blocks that still hold the request. */
		while ( (result = m_backend->allocateMemory(typeIndex, blockSize, nullptr, memory)) != VK_SUCCESS )
		{
			// Halving stops before a block could no longer hold the request. For 20 MiB, a refused
			// 64 MiB is tried again at 32 and then given up, since 16 is too small. The driver's
			// last error stays in the result.
			if ( blockSize / 2 < size )
			{
				return nullptr;
			}

			blockSize /= 2;
		}

		auto block = std::make_unique< Block >(Block{memory, BlockSuballocator{blockSize}, nullptr, 0, typeIndex, optimal, {}});
		const auto offset = block->placement.allocate(size, alignment);

		if ( !offset.has_value() )
		{
			/* Only an alignment larger than the block can get here. */
			m_backend->freeMemory(memory);
			// The driver call succeeded and left VK_SUCCESS here, so the failure has to be written
			// explicitly.
			result = VK_ERROR_OUT_OF_DEVICE_MEMORY;

			return nullptr;
		}

		auto * allocation = place(*block, *offset);
		// The block joins the list only once it holds its first allocation, so a failed request
		// leaves no empty block behind.
		blocks.push_back(std::move(block));
		result = VK_SUCCESS;

		return allocation;
	}

	// Undoes allocate() for either form and drops mappings still held, so a matching unmap() is
	// not required first. The pointer is invalid afterwards.
	void
	MemoryAllocator::free (MemoryAllocation * allocation) noexcept
	{
		if ( allocation == nullptr )
		{
			return;
		}

		const std::lock_guard< std::mutex > guard{m_lock};

		auto & type = m_types[allocation->memoryTypeIndex];

		if ( allocation->block == nullptr )
		{
			std::erase(type.dedicated, allocation);

			if ( allocation->mapCount > 0 )
			{
				m_backend->unmapMemory(allocation->memory);
			}

			m_backend->freeMemory(allocation->memory);
			delete allocation;

			return;
		}

		auto * block = static_cast< Block * >(allocation->block);

		if ( allocation->mapCount > 0 )
		{
			// The block's count is the sum of its allocations' counts, so only this allocation's
			// share is removed. With 3 on the block and 2 here, 1 remains and the memory stays
			// mapped for the others. The std::min keeps the unsigned count from wrapping.
			block->mapCount -= std::min(block->mapCount, allocation->mapCount);

			if ( block->mapCount == 0 )
			{
				m_backend->unmapMemory(block->memory);
				block->mapped = nullptr;
			}
		}

		// The offset is read twice from the allocation, so the record is deleted last.
		block->placement.free(allocation->offset);
		block->allocations.erase(allocation->offset);
		delete allocation;

		/* An empty block is kept only while it is the last one of its list (the next allocation reuses it). */
		auto & blocks = block->optimalImages ? type.optimalBlocks : type.linearBlocks;

		if ( block->placement.isEmpty() && blocks.size() > 1 )
		{
			this->releaseBlockMemory(*block);
			// Erasing destroys the Block, so its memory must be released before this and the
			// pointer not used after it. The lambda compares addresses only.
			std::erase_if(blocks, [block] (const auto & candidate) { return candidate.get() == block; });
		}
	}

	VkResult
	MemoryAllocator::bindBuffer (VkDevice device, VkBuffer buffer, const MemoryAllocation & allocation)
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		return vkBindBufferMemory(device, buffer, allocation.memory, allocation.offset);
	}

	VkResult
	MemoryAllocator::bindImage (VkDevice device, VkImage image, const MemoryAllocation & allocation)
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		return vkBindImageMemory(device, image, allocation.memory, allocation.offset);
	}

	// Mappings are counted: each successful call needs one unmap(), or free() for what remains. A
	// failed call counts nothing.
	void *
	MemoryAllocator::map (MemoryAllocation * allocation)
	{
		if ( allocation == nullptr )
		{
			return nullptr;
		}

		// Checked first because Vulkan allows mapping only memory of a host-visible type. The type
		// index is fixed when the allocation is made, so no lock is needed yet.
		if ( (m_memoryProperties.memoryTypes[allocation->memoryTypeIndex].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) == 0 )
		{
			TraceError{TracerTag} << "Unable to map an allocation of the memory type #" << allocation->memoryTypeIndex << " : it is not host visible !";

			return nullptr;
		}

		const std::lock_guard< std::mutex > guard{m_lock};

		if ( allocation->block == nullptr )
		{
			// Only the first mapping reaches the driver; later ones return the stored address.
			if ( allocation->mapCount == 0 )
			{
				if ( const auto result = m_backend->mapMemory(allocation->memory, &allocation->dedicatedMapping); result != VK_SUCCESS )
				{
					allocation->dedicatedMapping = nullptr;

					TraceError{TracerTag} << "Unable to map the device memory : " << vkResultToCString(result) << " !";

					return nullptr;
				}
			}

			++allocation->mapCount;

			return allocation->dedicatedMapping;
		}

		auto * block = static_cast< Block * >(allocation->block);

		// The block's count decides here, not the allocation's: a neighbour may already have
		// mapped the shared object.
		if ( block->mapCount == 0 )
		{
			if ( const auto result = m_backend->mapMemory(block->memory, &block->mapped); result != VK_SUCCESS )
			{
				block->mapped = nullptr;

				TraceError{TracerTag} << "Unable to map the device memory : " << vkResultToCString(result) << " !";

				return nullptr;
			}
		}

		++block->mapCount;
		++allocation->mapCount;

		// The mapping starts at the beginning of the block, so the allocation's offset is added to
		// reach its first byte.
		return static_cast< std::byte * >(block->mapped) + allocation->offset;
	}

	void
	MemoryAllocator::unmap (MemoryAllocation * allocation) noexcept
	{
		if ( allocation == nullptr )
		{
			return;
		}

		const std::lock_guard< std::mutex > guard{m_lock};

		// An unmap without a mapping is ignored; otherwise the count would wrap and, in a block,
		// take away a neighbour's mapping.
		if ( allocation->mapCount == 0 )
		{
			return;
		}

		--allocation->mapCount;

		if ( allocation->block == nullptr )
		{
			if ( allocation->mapCount == 0 )
			{
				m_backend->unmapMemory(allocation->memory);
				allocation->dedicatedMapping = nullptr;
			}

			return;
		}

		auto * block = static_cast< Block * >(allocation->block);

		if ( --block->mapCount == 0 )
		{
			m_backend->unmapMemory(block->memory);
			block->mapped = nullptr;
		}
	}

	// Shared by flush() and invalidate(). It adds at most one range; true with no range added
	// means there is nothing to do, and false means the arguments were refused with a trace.
	bool
	MemoryAllocator::mappedRange (const MemoryAllocation * allocation, uint64_t offset, uint64_t size, std::vector< VkMappedMemoryRange > & ranges) const
	{
		// An offset equal to the size passes and ends as an empty range. It also makes the
		// subtraction below unable to wrap.
		if ( allocation == nullptr || offset > allocation->size )
		{
			TraceError{TracerTag} << "Unable to flush or invalidate outside an allocation !";

			return false;
		}

		/* Coherent memory needs nothing. */
		if ( (m_memoryProperties.memoryTypes[allocation->memoryTypeIndex].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0 )
		{
			return true;
		}

		const auto available = allocation->size - offset;
		// A size reaching past the allocation is cut to what is left, without an error.
		const auto length = size == VK_WHOLE_SIZE ? available : std::min(size, available);

		if ( length == 0 )
		{
			return true;
		}

		// The limit is the size of the memory object, not of the allocation: rounding up may pass
		// the allocation's end but must not pass the object's.
		const auto memorySize = allocation->block != nullptr ? static_cast< const Block * >(allocation->block)->placement.size() : allocation->size;
		// Vulkan wants offsets on the atom size, measured from the start of the memory object.
		// With an atom of 64, an allocation at 256, an offset of 10 and a length of 100, bytes 266
		// to 366 become 256 to 384, a range of 128 bytes.
		const auto begin = roundDown(allocation->offset + offset, m_nonCoherentAtomSize);
		const auto end = std::min(roundUp(allocation->offset + offset + length, m_nonCoherentAtomSize), memorySize);

		VkMappedMemoryRange range{};
		range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
		range.memory = allocation->memory;
		range.offset = begin;
		/* The end of the memory object is a valid end even off the granularity: the whole rest is then named. */
		range.size = end == memorySize && end % m_nonCoherentAtomSize != 0 ? VK_WHOLE_SIZE : end - begin;
		ranges.push_back(range);

		return true;
	}

	bool
	MemoryAllocator::flush (const MemoryAllocation * allocation, uint64_t offset, uint64_t size)
	{
		std::vector< VkMappedMemoryRange > ranges;

		if ( !this->mappedRange(allocation, offset, size, ranges) )
		{
			return false;
		}

		// Coherent memory and empty ranges end here as success, without a driver call.
		if ( ranges.empty() )
		{
			return true;
		}

		if ( const auto result = m_backend->flushRanges(ranges); result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to flush the mapped memory : " << vkResultToCString(result) << " !";

			return false;
		}

		return true;
	}

	bool
	MemoryAllocator::invalidate (const MemoryAllocation * allocation, uint64_t offset, uint64_t size)
	{
		std::vector< VkMappedMemoryRange > ranges;

		if ( !this->mappedRange(allocation, offset, size, ranges) )
		{
			return false;
		}

		if ( ranges.empty() )
		{
			return true;
		}

		if ( const auto result = m_backend->invalidateRanges(ranges); result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to invalidate the mapped memory : " << vkResultToCString(result) << " !";

			return false;
		}

		return true;
	}

	bool
	MemoryAllocator::isHostCoherent (const MemoryAllocation * allocation) const noexcept
	{
		return allocation != nullptr && (m_memoryProperties.memoryTypes[allocation->memoryTypeIndex].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
	}

	// Adds to the counters without resetting them, so callers can sum several types into one
	// object. The caller holds m_lock.
	void
	MemoryAllocator::accumulate (uint32_t typeIndex, MemoryStatistics & statistics) const
	{
		const auto & type = m_types[typeIndex];

		for ( const auto * blocks : {&type.linearBlocks, &type.optimalBlocks} )
		{
			for ( const auto & block : *blocks )
			{
				statistics.blockCount += 1;
				statistics.blockBytes += block->placement.size();
				statistics.allocationCount += block->placement.allocationCount();
				statistics.allocationBytes += block->placement.allocatedBytes();
				statistics.unusedRangeCount += block->placement.freeRangeCount();
			}
		}

		// A dedicated allocation fills its object completely, so it adds no unused range.
		for ( const auto * allocation : type.dedicated )
		{
			statistics.blockCount += 1;
			statistics.blockBytes += allocation->size;
			statistics.allocationCount += 1;
			statistics.allocationBytes += allocation->size;
		}
	}

	MemoryStatistics
	MemoryAllocator::totalStatistics () const
	{
		const std::lock_guard< std::mutex > guard{m_lock};
		MemoryStatistics statistics;

		for ( uint32_t index = 0; index < m_memoryProperties.memoryTypeCount; ++index )
		{
			this->accumulate(index, statistics);
		}

		return statistics;
	}

	MemoryStatistics
	MemoryAllocator::heapStatistics (uint32_t heapIndex) const
	{
		const std::lock_guard< std::mutex > guard{m_lock};
		MemoryStatistics statistics;

		for ( uint32_t index = 0; index < m_memoryProperties.memoryTypeCount; ++index )
		{
			if ( m_memoryProperties.memoryTypes[index].heapIndex == heapIndex )
			{
				this->accumulate(index, statistics);
			}
		}

		return statistics;
	}

	// Takes no lock itself, because heapStatistics() locks for each heap. Figures of different
	// heaps may thus come from slightly different moments when other threads allocate.
	std::vector< HeapBudget >
	MemoryAllocator::heapBudgets () const
	{
		std::array< uint64_t, VK_MAX_MEMORY_HEAPS > driverBudgets{};
		std::array< uint64_t, VK_MAX_MEMORY_HEAPS > driverUsages{};
		const bool reported = m_backend->queryHeapBudgets(driverBudgets, driverUsages);

		std::vector< HeapBudget > budgets;
		budgets.reserve(m_memoryProperties.memoryHeapCount);

		for ( uint32_t heapIndex = 0; heapIndex < m_memoryProperties.memoryHeapCount; ++heapIndex )
		{
			const auto statistics = this->heapStatistics(heapIndex);
			const auto heapSize = m_memoryProperties.memoryHeaps[heapIndex].size;

			HeapBudget budget;
			budget.allocationBytes = statistics.allocationBytes;
			budget.blockBytes = statistics.blockBytes;

			if ( reported )
			{
				budget.budget = driverBudgets[heapIndex];
				budget.usage = driverUsages[heapIndex];
			}
			else
			{
				// 80 % of the heap without multiplying the full size by 8, which could overflow:
				// 1007 bytes give 100 * 8 + 7 * 8 / 10 = 805.
				budget.budget = heapSize / 10 * 8 + heapSize % 10 * 8 / 10;
				budget.usage = statistics.blockBytes;
			}

			budgets.push_back(budget);
		}

		return budgets;
	}

	std::string
	MemoryAllocator::detailedStatisticsJSON () const
	{
		// Called before m_lock is taken below, as are totalStatistics() and heapStatistics(): each
		// locks the mutex itself and would deadlock otherwise. The heap and total figures can
		// therefore differ from the pool details if another thread allocates in between.
		const auto budgets = this->heapBudgets();

		Json::Value root{Json::objectValue};

		auto & general = root["General"];
		general["API"] = "Vulkan";
		general["MemoryHeapCount"] = m_memoryProperties.memoryHeapCount;
		general["MemoryTypeCount"] = m_memoryProperties.memoryTypeCount;
		general["NonCoherentAtomSize"] = Json::UInt64{m_nonCoherentAtomSize};

		root["Total"] = statisticsObject(this->totalStatistics());

		// This reference is used again in the loop over the types; JsonCpp keeps members in a map,
		// so adding others to the root does not invalidate it.
		auto & memoryInfo = root["MemoryInfo"];
		memoryInfo = Json::Value{Json::objectValue};

		for ( uint32_t heapIndex = 0; heapIndex < m_memoryProperties.memoryHeapCount; ++heapIndex )
		{
			auto & heap = memoryInfo["Heap " + std::to_string(heapIndex)];
			const auto & properties = m_memoryProperties.memoryHeaps[heapIndex];

			// Set to an empty array first, so a heap without the flag shows an empty list and not
			// null.
			heap["Flags"] = Json::Value{Json::arrayValue};

			if ( (properties.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0 )
			{
				heap["Flags"].append("DEVICE_LOCAL");
			}

			heap["Size"] = Json::UInt64{properties.size};
			heap["Budget"]["BudgetBytes"] = Json::UInt64{budgets[heapIndex].budget};
			heap["Budget"]["UsageBytes"] = Json::UInt64{budgets[heapIndex].usage};
			heap["Stats"] = statisticsObject(this->heapStatistics(heapIndex));
			heap["MemoryPools"] = Json::Value{Json::objectValue};
		}

		const std::lock_guard< std::mutex > guard{m_lock};

		auto & pools = root["DefaultPools"];
		pools = Json::Value{Json::objectValue};

		for ( uint32_t typeIndex = 0; typeIndex < m_memoryProperties.memoryTypeCount; ++typeIndex )
		{
			const auto & typeProperties = m_memoryProperties.memoryTypes[typeIndex];
			const auto typeName = "Type " + std::to_string(typeIndex);

			MemoryStatistics typeStatistics;
			this->accumulate(typeIndex, typeStatistics);

			// Without this test, a type naming a heap out of range would create a new heap entry,
			// since the JSON index operator inserts missing members.
			if ( typeProperties.heapIndex < m_memoryProperties.memoryHeapCount )
			{
				auto & typeInfo = memoryInfo["Heap " + std::to_string(typeProperties.heapIndex)]["MemoryPools"][typeName];
				typeInfo["Flags"] = memoryFlagNames(typeProperties.propertyFlags);
				typeInfo["Stats"] = statisticsObject(typeStatistics);
			}

			const auto & type = m_types[typeIndex];
			auto & pool = pools[typeName];
			pool["PreferredBlockSize"] = Json::UInt64{this->preferredBlockSize(typeProperties.heapIndex)};
			pool["Blocks"] = Json::Value{Json::objectValue};

			// Numbering runs on from the linear list into the optimal one, so keys stay unique
			// within a type. A number is only a position and can name another block in a later
			// document.
			uint32_t blockNumber = 0;

			for ( const auto * blocks : {&type.linearBlocks, &type.optimalBlocks} )
			{
				for ( const auto & block : *blocks )
				{
					auto & blockInfo = pool["Blocks"][std::to_string(blockNumber++)];
					blockInfo["MapRefs"] = block->mapCount;
					blockInfo["TotalBytes"] = Json::UInt64{block->placement.size()};
					blockInfo["UnusedBytes"] = Json::UInt64{block->placement.freeBytes()};
					blockInfo["Allocations"] = Json::UInt64{block->placement.allocationCount()};
					blockInfo["UnusedRanges"] = Json::UInt64{block->placement.freeRangeCount()};

					auto & suballocations = blockInfo["Suballocations"];
					suballocations = Json::Value{Json::arrayValue};

					for ( const auto & range : block->placement.ranges() )
					{
						Json::Value entry{Json::objectValue};
						entry["Offset"] = Json::UInt64{range.offset};
						entry["Size"] = Json::UInt64{range.size};

						if ( range.free )
						{
							entry["Type"] = to_cstring(AllocationKind::Free);
						}
						else
						{
							// The suballocator knows only offsets and sizes; kind and usage come
							// from the block's own map, matched by offset. A range with no entry
							// there is shown as UNKNOWN with usage 0.
							const auto allocationIt = block->allocations.find(range.offset);
							const auto * allocation = allocationIt != block->allocations.end() ? allocationIt->second : nullptr;

							entry["Type"] = to_cstring(allocation != nullptr ? allocation->kind : AllocationKind::Unknown);
							entry["Usage"] = allocation != nullptr ? allocation->usage : 0U;
						}

						suballocations.append(entry);
					}
				}
			}

			auto & dedicated = pool["DedicatedAllocations"];
			dedicated = Json::Value{Json::arrayValue};

			for ( const auto * allocation : type.dedicated )
			{
				Json::Value entry{Json::objectValue};
				entry["Type"] = to_cstring(allocation->kind);
				entry["Size"] = Json::UInt64{allocation->size};
				entry["Usage"] = allocation->usage;
				dedicated.append(entry);
			}
		}

		root["CustomPools"] = Json::Value{Json::objectValue};

		return Base::FastJSON::stringify(root);
	}
}
