/*
 * Allocates one Vulkan memory object per DeviceMemory and implements the part of Device that picks
 * memory types, owns the allocator and reports heap usage. A DeviceMemory is described at
 * construction, becomes real in createOnHardware(), may then be mapped and unmapped, and is freed
 * by destroyFromHardware(), which the destructor also runs. Creation asks Device::findMemoryType()
 * for a type index and tells the device when its memory ran out, so that lastOutOfDeviceMemory()
 * can report the time. The Device reports read the allocator made by createMemoryAllocator() and
 * give an empty or fixed answer while there is none.
 */
#include "DeviceMemory.hpp"

#include <sstream>

#include "Device.hpp"
#include "Diagnostics.hpp"
#include "PhysicalDevice.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	// The extension chain is kept as a bare pointer and read only by createOnHardware(), so the
	// caller must keep its structures alive until that call returns.
	DeviceMemory::DeviceMemory (std::shared_ptr< Device > device, const VkMemoryRequirements2 & requirements, VkMemoryPropertyFlags propertyFlags, const void * next) noexcept
		: AbstractDeviceDependentObject{std::move(device)}, m_requirements{requirements}, m_propertyFlags{propertyFlags}, m_next{next}
	{
		// The copied requirements may still point at the caller's output chain; cutting it avoids
		// keeping a pointer that could dangle.
		m_requirements.pNext = nullptr;
	}

	DeviceMemory::~DeviceMemory ()
	{
		this->destroyFromHardware();
	}

	bool
	DeviceMemory::createOnHardware ()
	{
		if ( !this->hasDevice() )
		{
			TraceError{TracerTag} << "No device to create this device memory !";

			return false;
		}

		const auto & memoryRequirements = m_requirements.memoryRequirements;
		const auto device = this->device();
		const auto typeIndex = device->findMemoryType(memoryRequirements.memoryTypeBits, m_propertyFlags);
		/* No memory type answering the requirements is a mismatch, not a shortage: it is not noted as one. */
		auto result = VK_ERROR_FEATURE_NOT_PRESENT;

		if ( typeIndex.has_value() )
		{
			/* With buffer device addresses on, any buffer bound here may be asked for its address. */
			VkMemoryAllocateFlagsInfo flagsInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO, m_next, VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT, 0};

			VkMemoryAllocateInfo allocateInfo{};
			allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
			// Either way the caller's chain reaches the driver: flagsInfo already links to m_next,
			// so it is put in front rather than replacing it.
			allocateInfo.pNext = device->bufferDeviceAddressEnabled() ? &flagsInfo : m_next;
			allocateInfo.allocationSize = memoryRequirements.size;
			allocateInfo.memoryTypeIndex = *typeIndex;

			result = vkAllocateMemory(device->handle(), &allocateInfo, nullptr, &m_handle);
		}

		if ( result != VK_SUCCESS )
		{
			// A null handle after a failure keeps destroyFromHardware() from freeing memory that
			// was never obtained.
			m_handle = VK_NULL_HANDLE;

			TraceError{TracerTag} << "Unable to allocate " << memoryRequirements.size << " bytes (alignment:" << memoryRequirements.alignment << " bytes) in the device memory "
				<< static_cast< const void * >(m_handle) << " : " << (typeIndex.has_value() ? vkResultToCString(result) : "no memory type qualifies") << " !";

			if ( result == VK_ERROR_OUT_OF_DEVICE_MEMORY )
			{
				device->noteOutOfDeviceMemory();
			}

			return false;
		}

		this->setCreated();

		return true;
	}

	// Nulling the handle after the free makes a repeated call harmless, which the destructor
	// relies on after an explicit destruction. Without a device, the result is false only if
	// something remains to be freed.
	bool
	DeviceMemory::destroyFromHardware ()
	{
		if ( !this->hasDevice() )
		{
			if ( m_handle != VK_NULL_HANDLE || (this->isCreated() && !this->isDestroyed()) )
			{
				TraceError{TracerTag} << "No device to destroy the device memory " << static_cast< const void * >(m_handle) << " () !";

				return false;
			}

			return true;
		}

		if ( m_handle != VK_NULL_HANDLE )
		{
			vkFreeMemory(this->device()->handle(), m_handle, nullptr);
			m_handle = VK_NULL_HANDLE;
		}

		this->setDestroyed();

		return true;
	}

	void *
	DeviceMemory::mapMemory (VkDeviceSize offset, VkDeviceSize size) const
	{
		void * data = nullptr;
		// Vulkan requires a host-visible memory type that is not already mapped. A null handle or
		// an absent device takes the same error path as a driver failure, so callers only have to
		// test for null.
		const auto result = m_handle != VK_NULL_HANDLE && this->hasDevice() ? vkMapMemory(this->device()->handle(), m_handle, offset, size, 0, &data) : VK_ERROR_MEMORY_MAP_FAILED;

		if ( result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to map the device memory : " << vkResultToCString(result) << " !";

			return nullptr;
		}

		return data;
	}

	void
	DeviceMemory::unmapMemory () const
	{
		if ( m_handle != VK_NULL_HANDLE && this->hasDevice() )
		{
			vkUnmapMemory(this->device()->handle(), m_handle);
		}
	}

	/* The device's memory services. */

	std::optional< uint32_t >
	Device::findMemoryType (uint32_t allowedTypeBits, VkMemoryPropertyFlags requiredFlags) const noexcept
	{
		if ( m_physicalDevice == nullptr )
		{
			return std::nullopt;
		}

		const auto & properties = m_physicalDevice->memoryProperties().memoryProperties;

		for ( uint32_t index = 0; index < properties.memoryTypeCount && index < VK_MAX_MEMORY_TYPES; ++index )
		{
			// The type must be allowed and hold all the required flags; extra flags are accepted.
			// With allowed bits 0b1010 and required flags 6 (host visible and coherent), type 1
			// with flags 1 fails as 1 & 6 is 0, and type 3 with flags 7 is returned as 7 & 6 is 6.
			// The index limit also keeps the shift below 32.
			if ( (allowedTypeBits & (1U << index)) != 0 && (properties.memoryTypes[index].propertyFlags & requiredFlags) == requiredFlags )
			{
				return index;
			}
		}

		return std::nullopt;
	}

	bool
	Device::createMemoryAllocator ()
	{
		if ( m_handle == VK_NULL_HANDLE || m_physicalDevice == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the memory allocator without a logical device !";

			return false;
		}

		// The budget and device address switches are handed over here, so they must be settled
		// before this call.
		auto backend = std::make_unique< VulkanMemoryBackend >(m_physicalDevice->handle(), m_handle, m_memoryBudget, m_bufferDeviceAddress);

		const auto & properties = m_physicalDevice->properties().properties;

		m_allocator = std::make_unique< MemoryAllocator >(std::move(backend), m_physicalDevice->memoryProperties().memoryProperties,
			properties.limits.nonCoherentAtomSize, 0, planOwnMemoryObjectThreshold(properties.deviceType));
		m_allocatorInUse = true;

		return true;
	}

	void
	Device::destroyMemoryAllocator () noexcept
	{
		// This has to happen while the logical device still exists, because the allocator's
		// backend was built on its handle.
		m_allocator.reset();
	}

	void
	Device::noteOutOfDeviceMemory () noexcept
	{
		// The time is stored as a raw tick count so that it fits an atomic integer;
		// lastOutOfDeviceMemory() rebuilds the time point from it without a lock.
		m_outOfDeviceMemoryTicks.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_release);
	}

	std::chrono::steady_clock::time_point
	Device::lastOutOfDeviceMemory () const noexcept
	{
		return std::chrono::steady_clock::time_point{std::chrono::steady_clock::duration{m_outOfDeviceMemoryTicks.load(std::memory_order_acquire)}};
	}

	std::string
	Device::memoryStatisticsString () const
	{
		if ( m_allocator == nullptr )
		{
			return "No memory allocator.";
		}

		const auto statistics = m_allocator->totalStatistics();

		std::stringstream text;
		text << "GPU memory: " << static_cast< double >(statistics.allocationBytes) / 1048576.0 << " MiB used in " << statistics.allocationCount << " allocations, "
			<< static_cast< double >(statistics.blockBytes) / 1048576.0 << " MiB reserved in " << statistics.blockCount << " blocks";

		if ( statistics.allocationCount != 0 )
		{
			// This divides reserved bytes, not used ones: 64 MiB of blocks holding 128 allocations
			// gives 512 KiB each. The test above prevents a division by zero.
			text << " (" << static_cast< double >(statistics.blockBytes) / static_cast< double >(statistics.allocationCount) / 1024.0 << " KiB reserved per allocation)";
		}

		text << ".";

		return text.str();
	}

	std::vector< Device::MemoryHeapBudget >
	Device::memoryBudgets () const
	{
		std::vector< MemoryHeapBudget > budgets;

		if ( m_allocator == nullptr )
		{
			return budgets;
		}

		const auto & properties = m_allocator->memoryProperties();
		const auto heapBudgets = m_allocator->heapBudgets();

		// The loop stops at the shortest of the three limits, so both arrays are read within
		// bounds and a record's position equals its heap index.
		for ( uint32_t heapIndex = 0; heapIndex < properties.memoryHeapCount && heapIndex < 16 && heapIndex < heapBudgets.size(); ++heapIndex )
		{
			const auto & heap = properties.memoryHeaps[heapIndex];
			const auto & budget = heapBudgets[heapIndex];

			budgets.push_back({heapIndex, budget.budget, budget.usage, budget.allocationBytes, budget.blockBytes, heap.size, (heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0});
		}

		return budgets;
	}

	std::string
	Device::memoryDetailedStatisticsJSON () const
	{
		return m_allocator != nullptr ? m_allocator->detailedStatisticsJSON() : std::string{};
	}

	std::optional< uint32_t >
	Device::memoryTypeHeapIndex (uint32_t memoryTypeIndex) const noexcept
	{
		// The fixed limit matches the 32 entries of Vulkan's memory type array, whatever count is
		// reported.
		if ( m_allocator == nullptr || memoryTypeIndex > 31 || memoryTypeIndex >= m_allocator->memoryProperties().memoryTypeCount )
		{
			return std::nullopt;
		}

		return m_allocator->memoryProperties().memoryTypes[memoryTypeIndex].heapIndex;
	}
}
