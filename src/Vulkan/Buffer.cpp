#include "Buffer.hpp"

#include <bit>
#include <cstring>

#include "Device.hpp"
#include "DeviceMemory.hpp"
#include "Diagnostics.hpp"
#include "MemoryAllocator.hpp"
#include "Tracer.hpp"
#include "TransferManager.hpp"

namespace Ovl::Vulkan
{
	Buffer::Buffer (std::shared_ptr< Device > device, VkBufferCreateFlags createFlags, VkDeviceSize size, VkBufferUsageFlags usageFlags, bool hostVisible) noexcept
		: AbstractDeviceDependentObject{std::move(device)}, m_hostVisible{hostVisible}
	{
		m_createInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
		m_createInfo.flags = createFlags;
		m_createInfo.size = size;
		m_createInfo.usage = usageFlags;
		m_createInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
	}

	Buffer::~Buffer ()
	{
		this->destroyFromHardware();
	}

	VkBufferUsageFlags
	Buffer::geometryUsage (VkBufferUsageFlags role, bool rayTracing) noexcept
	{
		VkBufferUsageFlags usage = role | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;

		if ( rayTracing )
		{
			usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT | VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;
		}

		return usage;
	}

	VkDeviceAddress
	Buffer::deviceAddress () const noexcept
	{
		if ( m_handle == VK_NULL_HANDLE || (m_createInfo.usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) == 0 || !this->hasDevice() || !this->device()->bufferDeviceAddressEnabled() )
		{
			return 0;
		}

		VkBufferDeviceAddressInfo info{};
		info.sType = VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO;
		info.buffer = m_handle;

		return vkGetBufferDeviceAddress(this->device()->handle(), &info);
	}

	bool
	Buffer::createOnHardware ()
	{
		if ( !this->hasDevice() )
		{
			TraceError{TracerTag} << "No device to create this buffer !";

			return false;
		}

		if ( m_createInfo.size == 0 )
		{
			TraceError{TracerTag} << "Unable to create the buffer '': its size is 0 !";

			return false;
		}

		/* A buffer created again starts from a clean state. */
		if ( m_handle != VK_NULL_HANDLE )
		{
			this->destroyFromHardware();
		}

		this->resetLifecycle();

		const auto created = this->device()->useVMA() && this->device()->allocator() != nullptr ? this->createWithAllocator() : this->createByHand();

		if ( !created )
		{
			this->destroyFromHardware();
			this->resetLifecycle();

			return false;
		}

		this->setCreated();

		return true;
	}

	bool
	Buffer::createWithAllocator ()
	{
		const auto device = this->device();

		if ( m_minimumAlignment != 0 && !std::has_single_bit(m_minimumAlignment) )
		{
			TraceError{TracerTag} << "The minimum alignment " << m_minimumAlignment << " is not a power of two !";

			return false;
		}

		if ( const auto result = vkCreateBuffer(device->handle(), &m_createInfo, nullptr, &m_handle); result != VK_SUCCESS )
		{
			m_handle = VK_NULL_HANDLE;

			TraceError{TracerTag} << "Unable to create a buffer with VMA : " << vkResultToCString(result) << " !";

			if ( result == VK_ERROR_OUT_OF_DEVICE_MEMORY )
			{
				device->noteOutOfDeviceMemory();
			}

			return false;
		}

		VkMemoryRequirements requirements{};
		vkGetBufferMemoryRequirements(device->handle(), m_handle, &requirements);

		/* Sequential writes take host-visible memory, coherent when there is; read-back prefers cached memory;
		 * device-local buffers prefer device-local memory. */
		AllocationCreateInfo allocationInfo{};
		allocationInfo.kind = AllocationKind::Buffer;
		allocationInfo.usage = m_createInfo.usage;
		allocationInfo.dedicated = m_dedicatedAllocation;
		allocationInfo.minAlignment = m_minimumAlignment;

		if ( m_hostVisible )
		{
			allocationInfo.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
			allocationInfo.preferredFlags = m_hostReadable ? VK_MEMORY_PROPERTY_HOST_CACHED_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT : VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
		}
		else
		{
			allocationInfo.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
		}

		auto result = VK_SUCCESS;
		m_allocation = device->allocator()->allocate(requirements, allocationInfo, &result);

		if ( m_allocation == nullptr )
		{
			TraceError{TracerTag} << "Unable to create a buffer with VMA : " << vkResultToCString(result) << " !";

			if ( result == VK_ERROR_OUT_OF_DEVICE_MEMORY )
			{
				device->noteOutOfDeviceMemory();
			}

			return false;
		}

		if ( const auto bindResult = device->allocator()->bindBuffer(device->handle(), m_handle, *m_allocation); bindResult != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to create a buffer with VMA : " << vkResultToCString(bindResult) << " !";

			return false;
		}

		return true;
	}

	bool
	Buffer::createByHand ()
	{
		const auto device = this->device();

		if ( const auto result = vkCreateBuffer(device->handle(), &m_createInfo, nullptr, &m_handle); result != VK_SUCCESS )
		{
			m_handle = VK_NULL_HANDLE;

			TraceError{TracerTag} << "Unable to create a buffer : " << vkResultToCString(result) << " !";

			return false;
		}

		VkMemoryRequirements2 requirements{VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, nullptr, {}};
		vkGetBufferMemoryRequirements(device->handle(), m_handle, &requirements.memoryRequirements);

		VkMemoryPropertyFlags propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;

		if ( m_hostVisible )
		{
			propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

			if ( m_hostReadable )
			{
				propertyFlags |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
			}
		}

		m_deviceMemory = std::make_unique< DeviceMemory >(device, requirements, propertyFlags);

		if ( !m_deviceMemory->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create a device memory for the buffer " << static_cast< const void * >(m_handle) << " !";

			return false;
		}

		if ( const auto result = vkBindBufferMemory(device->handle(), m_handle, m_deviceMemory->handle(), 0); result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to bind the buffer " << static_cast< const void * >(m_handle) << " to the device memory "
				<< static_cast< const void * >(m_deviceMemory->handle()) << " : " << vkResultToCString(result) << " !";

			return false;
		}

		return true;
	}

	bool
	Buffer::destroyFromHardware ()
	{
		if ( !this->hasDevice() )
		{
			/* The logical device is gone, and its memory with it: only the wrapper's state is left to clear. */
			m_handle = VK_NULL_HANDLE;
			m_allocation = nullptr;

			if ( m_deviceMemory != nullptr )
			{
				m_deviceMemory->destroyFromHardware();
				m_deviceMemory.reset();
			}

			this->setDestroyed();

			return true;
		}

		auto device = this->device();
		const auto points = m_pendingSubmissions.takeUnreached();

		if ( m_handle != VK_NULL_HANDLE || m_allocation != nullptr || m_deviceMemory != nullptr )
		{
			/* The release holds the handles, so that it can run behind the submissions that still use the buffer. */
			std::shared_ptr< DeviceMemory > memory{std::move(m_deviceMemory)};

			auto release = [device, handle = m_handle, allocation = m_allocation, memory] () mutable {
				if ( handle != VK_NULL_HANDLE )
				{
					vkDestroyBuffer(device->handle(), handle, nullptr);
				}

				if ( allocation != nullptr && device->allocator() != nullptr )
				{
					device->allocator()->free(allocation);
				}

				if ( memory != nullptr )
				{
					memory->destroyFromHardware();
					memory.reset();
				}
			};

			m_handle = VK_NULL_HANDLE;
			m_allocation = nullptr;

			if ( points.empty() )
			{
				release();
			}
			else
			{
				device->destroyAfter(points, std::move(release));
			}
		}

		this->setDestroyed();

		return true;
	}

	void *
	Buffer::mapMemory (VkDeviceSize offset, VkDeviceSize size) const
	{
		if ( !m_hostVisible )
		{
			TraceError{TracerTag} << "This buffer is not host visible! You can't map it.";

			return nullptr;
		}

		if ( m_allocation != nullptr )
		{
			const auto device = this->device();
			auto * data = device != nullptr && device->allocator() != nullptr ? device->allocator()->map(m_allocation) : nullptr;

			if ( data == nullptr )
			{
				TraceError{TracerTag} << "Unable to map (VMA) the buffer from offset " << offset << " for " << size << " bytes.";

				return nullptr;
			}

			if ( m_hostReadable )
			{
				device->allocator()->invalidate(m_allocation, offset, size);
			}

			return data;
		}

		if ( m_deviceMemory == nullptr )
		{
			TraceError{TracerTag} << "Unable to map the buffer from offset " << offset << " for " << size << " bytes.";

			return nullptr;
		}

		return m_deviceMemory->mapMemory(offset, size);
	}

	bool
	Buffer::invalidateMappedMemory (VkDeviceSize offset, VkDeviceSize size) const
	{
		/* Memory allocated by hand for the host is coherent. */
		if ( !m_hostVisible || m_allocation == nullptr )
		{
			return m_hostVisible;
		}

		const auto device = this->device();

		return device != nullptr && device->allocator() != nullptr && device->allocator()->invalidate(m_allocation, offset, size);
	}

	bool
	Buffer::flushMappedMemory (VkDeviceSize offset, VkDeviceSize size) const
	{
		if ( !m_hostVisible || m_allocation == nullptr )
		{
			return m_hostVisible;
		}

		const auto device = this->device();

		return device != nullptr && device->allocator() != nullptr && device->allocator()->flush(m_allocation, offset, size);
	}

	bool
	Buffer::isHostCoherent () const noexcept
	{
		if ( !m_hostVisible || m_allocation == nullptr )
		{
			return m_hostVisible;
		}

		const auto device = this->device();

		return device != nullptr && device->allocator() != nullptr && device->allocator()->isHostCoherent(m_allocation);
	}

	void
	Buffer::unmapMemory (VkDeviceSize offset, VkDeviceSize size) const
	{
		if ( !m_hostVisible )
		{
			return;
		}

		if ( m_allocation != nullptr )
		{
			if ( const auto device = this->device(); device != nullptr && device->allocator() != nullptr )
			{
				device->allocator()->flush(m_allocation, offset, size);
				device->allocator()->unmap(m_allocation);
			}
		}
		else if ( m_deviceMemory != nullptr )
		{
			m_deviceMemory->unmapMemory();
		}
	}

	bool
	Buffer::writeRegion (const MemoryRegion & region) const
	{
		if ( !regionFits(region, m_createInfo.size) || (region.source == nullptr && region.size > 0) )
		{
			TraceError{TracerTag} << "Unable to write " << region.size << " bytes at offset " << region.offset << " into the buffer '' of " << m_createInfo.size << " bytes : the region lies outside the buffer !";

			return false;
		}

		if ( region.size == 0 )
		{
			return true;
		}

		if ( m_allocation != nullptr )
		{
			const auto device = this->device();
			auto * data = device->allocator()->map(m_allocation);

			if ( data == nullptr )
			{
				TraceError{TracerTag} << "Unable to map (VMA) the buffer from offset " << region.offset << " for " << region.size << " bytes.";

				return false;
			}

			std::memcpy(static_cast< std::byte * >(data) + region.offset, region.source, region.size);

			device->allocator()->flush(m_allocation, region.offset, region.size);
			device->allocator()->unmap(m_allocation);

			return true;
		}

		auto * data = m_deviceMemory != nullptr ? m_deviceMemory->mapMemory(region.offset, region.size) : nullptr;

		if ( data == nullptr )
		{
			TraceError{TracerTag} << "Unable to map the buffer from offset " << region.offset << " for " << region.size << " bytes.";

			return false;
		}

		std::memcpy(data, region.source, region.size);

		m_deviceMemory->unmapMemory();

		return true;
	}

	bool
	Buffer::isWritable (bool created) const
	{
		if ( !m_hostVisible )
		{
			TraceError{TracerTag} << "This buffer is not host visible! You can't write data directly to it.";

			return false;
		}

		if ( !created )
		{
			TraceError{TracerTag} << "The buffer is not created ! Use one of the Buffer::create() methods first.";

			return false;
		}

		return true;
	}

	bool
	Buffer::writeData (const MemoryRegion & region) const
	{
		const std::lock_guard< std::mutex > guard{m_mappingLock};

		return this->isWritable(this->isCreated() && this->hasDevice()) && this->writeRegion(region);
	}

	bool
	Buffer::writeData (const std::vector< MemoryRegion > & regions) const
	{
		const std::lock_guard< std::mutex > guard{m_mappingLock};

		if ( !this->isWritable(this->isCreated() && this->hasDevice()) )
		{
			return false;
		}

		if ( regions.empty() )
		{
			TraceError{TracerTag} << "No memory region to write !";

			return false;
		}

		for ( const auto & region : regions )
		{
			if ( !this->writeRegion(region) )
			{
				return false;
			}
		}

		return true;
	}

	bool
	Buffer::writeVector (const void * data, uint64_t bytes) const
	{
		if ( !this->writeData(MemoryRegion{data, 0, bytes}) )
		{
			TraceError{TracerTag} << "Unable to write " << bytes << " bytes into the buffer !";

			return false;
		}

		return true;
	}

	bool
	Buffer::transferData (TransferManager & transferManager, const MemoryRegion & region)
	{
		if ( !this->isCreated() || !this->hasDevice() )
		{
			TraceError{TracerTag} << "The buffer is not created ! Use one of the Buffer::create() methods first.";

			return false;
		}

		if ( region.size == 0 || region.source == nullptr || !regionFits(region, m_createInfo.size) )
		{
			TraceError{TracerTag} << "Unable to transfer " << region.size << " bytes at offset " << region.offset << " into the buffer '' of " << m_createInfo.size << " bytes : the region is empty or lies outside the buffer !";

			return false;
		}

		/* Held from the staging write to the last submission of the upload. */
		const std::lock_guard< std::mutex > guard{transferManager.transferMutex()};

		if ( !transferManager.usable() )
		{
			TraceError{TransferManager::ClassId} << "The transfer manager is not usable !";

			return false;
		}

		auto * operation = transferManager.getAndReserveBufferTransferOperation(region.size);

		if ( operation == nullptr )
		{
			return false;
		}

		const auto device = this->device();

		if ( !operation->stagingBuffer()->writeData(MemoryRegion{region.source, 0, region.size}) )
		{
			TraceError{TransferManager::ClassId} << "Unable to write " << region.size << " bytes of data in the staging buffer (Buffer) !";

			/* The slot was reserved (its fence reset): give it back. */
			operation->abandon(device);

			return false;
		}

		if ( !operation->transfer(device, *this, VkBufferCopy{0, region.offset, region.size}) )
		{
			operation->abandon(device);

			return false;
		}

		return true;
	}

	bool
	Buffer::transferVector (TransferManager & transferManager, const void * data, uint64_t bytes)
	{
		if ( !this->transferData(transferManager, MemoryRegion{data, 0, bytes}) )
		{
			TraceError{TracerTag} << "Unable to transfer " << bytes << " bytes into the buffer !";

			return false;
		}

		return true;
	}
}
