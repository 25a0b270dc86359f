/*
 * Owns a Vulkan image and its memory, from description to destruction, and holds the size rules
 * that uploads rely on. The constructors only fill m_createInfo; createOnHardware checks it
 * against the device limits and then gets memory from the allocator or from a dedicated
 * DeviceMemory, while two factories wrap swap chain images and imported memory instead. Which of
 * m_allocation, m_deviceMemory and m_swapChainImage is set decides later how the image is mapped
 * and released. destroyFromHardware postpones the release while submitted work is still
 * unfinished. The static helpers compute texel, level and mip chain sizes with overflow checks,
 * and the check methods use them to refuse data that does not fit the image.
 */
#include "Image.hpp"

#include <algorithm>
#include <bit>

#include "Device.hpp"
#include "DeviceMemory.hpp"
#include "Diagnostics.hpp"
#include "MemoryAllocator.hpp"
#include "PhysicalDevice.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		/* Checked unsigned arithmetic of the size computations (every operand may come from outside data). */
		[[nodiscard]]
		bool
		checkedMultiply (uint64_t left, uint64_t right, uint64_t & result) noexcept
		{
			// The builtin stores the wrapped value on overflow, so the result may be used only
			// when this returns true.
			return !__builtin_mul_overflow(left, right, &result);
		}

		[[nodiscard]]
		bool
		checkedAdd (uint64_t left, uint64_t right, uint64_t & result) noexcept
		{
			return !__builtin_add_overflow(left, right, &result);
		}

		[[nodiscard]]
		uint32_t
		mipExtent (uint32_t base, uint32_t level) noexcept
		{
			// Shifting a 32-bit value by 32 or more is undefined in C++, hence the early 1. A side
			// of 800 is 100 at level 3; a side of 5 shifts to 0 there and is raised to 1.
			return level >= 32 ? 1U : std::max(base >> level, 1U);
		}

		/* A prepared chain holds the same number of levels for every layer. */
		[[nodiscard]]
		bool
		splitsEvenly (size_t levelCount, uint32_t layerCount)
		{
			// layerCount is tested before the modulo, which would otherwise divide by zero.
			// Callers divide by layerCount right after this check. 12 levels for 6 layers pass
			// with 2 each; 13 are refused.
			if ( levelCount == 0 || layerCount == 0 || levelCount % layerCount != 0 )
			{
				TraceError{Image::TracerTag} << "Invalid compressed upload: " << levelCount << " mip level(s) for " << layerCount << " layer(s) !";

				return false;
			}

			return true;
		}

		[[nodiscard]]
		VkImageCreateInfo
		baseCreateInfo () noexcept
		{
			// Value-initialised, so that pNext, flags and the queue family fields start at zero.
			// One level and one layer are the smallest counts that checkLimits accepts.
			VkImageCreateInfo createInfo{};
			createInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
			createInfo.samples = VK_SAMPLE_COUNT_1_BIT;
			createInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
			createInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
			createInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
			createInfo.mipLevels = 1;
			createInfo.arrayLayers = 1;

			return createInfo;
		}
	}

	// Gives an image of a single layer, since arrayLayers keeps the value from baseCreateInfo.
	// Nothing is validated here: bad sizes are caught by checkLimits at creation.
	Image::Image (std::shared_ptr< Device > device, VkImageType imageType, VkFormat format, const VkExtent3D & extent, VkImageUsageFlags usage,
		VkImageCreateFlags createFlags, uint32_t mipLevels) noexcept
		: AbstractDeviceDependentObject{std::move(device)}, m_createInfo{baseCreateInfo()}
	{
		m_createInfo.flags = createFlags;
		m_createInfo.imageType = imageType;
		m_createInfo.format = format;
		m_createInfo.extent = extent;
		m_createInfo.mipLevels = mipLevels;
		m_createInfo.usage = usage;
	}

	// Takes a full description, including layers, samples and tiling, then resets the fields that
	// this class controls itself.
	Image::Image (std::shared_ptr< Device > device, const VkImageCreateInfo & createInfo, bool hostVisible) noexcept
		: AbstractDeviceDependentObject{std::move(device)}, m_createInfo{createInfo}, m_hostVisible{hostVisible}
	{
		m_createInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
		// The caller's pointers are dropped because m_createInfo is kept for the life of the
		// object and could outlast what they point to.
		m_createInfo.pNext = nullptr;
		m_createInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
		m_createInfo.queueFamilyIndexCount = 0;
		m_createInfo.pQueueFamilyIndices = nullptr;
		m_createInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
	}

	Image::~Image ()
	{
		this->destroyFromHardware();
	}

	// Wraps a handle that the swap chain owns. The image is marked as created at once and gets no
	// memory of its own.
	std::shared_ptr< Image >
	Image::createFromSwapChain (std::shared_ptr< Device > device, VkImage handle, const VkSwapchainCreateInfoKHR & createInfo)
	{
		auto image = std::make_shared< Image >(std::move(device), VK_IMAGE_TYPE_2D, createInfo.imageFormat,
			VkExtent3D{createInfo.imageExtent.width, createInfo.imageExtent.height, 1}, createInfo.imageUsage);
		image->m_createInfo.arrayLayers = createInfo.imageArrayLayers;
		// Set after construction together with m_swapChainImage, the flag that keeps
		// destroyFromHardware from destroying this borrowed handle.
		image->m_handle = handle;
		image->m_swapChainImage = true;
		image->setCreated();

		return image;
	}

	// Builds an image on top of memory that was exported elsewhere as a file descriptor. It
	// returns an empty pointer on any failure; what was already made is then released when the
	// local shared pointer goes away.
	std::shared_ptr< Image >
	Image::importFromExternalMemory (std::shared_ptr< Device > device, const ExternalImageDescriptor & descriptor)
	{
		if ( descriptor.kind != ExternalImageDescriptor::MemoryFdKind || descriptor.width == 0 || descriptor.height == 0 || descriptor.format == VK_FORMAT_UNDEFINED || descriptor.memoryFd < 0 )
		{
			TraceError{TracerTag} << "Invalid external image descriptor for a memory file descriptor import !";

			return {};
		}

		if ( device == nullptr || device->handle() == VK_NULL_HANDLE || !device->hasExtension("VK_KHR_external_memory_fd") )
		{
			TraceError{TracerTag} << "VK_KHR_external_memory_fd is not enabled on this device ! Unable to import the external image.";

			return {};
		}

		auto image = std::make_shared< Image >(device, VK_IMAGE_TYPE_2D, descriptor.format, VkExtent3D{descriptor.width, descriptor.height, 1}, VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
		// Set before anything is created, so createOnHardware will not try to build the image a
		// second time and destruction takes the DeviceMemory path.
		image->m_imported = true;

		/* The size comes from outside: the device must be able to make such an image at all. */
		if ( !image->checkLimits() )
		{
			return {};
		}

		VkExternalMemoryImageCreateInfo externalInfo{};
		externalInfo.sType = VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO;
		externalInfo.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;

		// The chained structure is a local, so the pointer is removed right after the call;
		// m_createInfo would otherwise keep a dangling address.
		image->m_createInfo.pNext = &externalInfo;
		const auto createResult = vkCreateImage(device->handle(), &image->m_createInfo, nullptr, &image->m_handle);
		image->m_createInfo.pNext = nullptr;

		if ( createResult != VK_SUCCESS )
		{
			// Cleared so that the destructor finds nothing to destroy.
			image->m_handle = VK_NULL_HANDLE;

			TraceError{TracerTag} << "Unable to create the external image : " << vkResultToCString(createResult) << " !";

			return {};
		}

		VkMemoryDedicatedRequirements dedicatedRequirements{};
		dedicatedRequirements.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS;

		VkMemoryRequirements2 requirements{};
		requirements.sType = VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2;
		// Chained so that the query also fills in the dedicated allocation requirements, which
		// travel to DeviceMemory with the rest.
		requirements.pNext = &dedicatedRequirements;

		VkImageMemoryRequirementsInfo2 requirementsInfo{};
		requirementsInfo.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2;
		requirementsInfo.image = image->m_handle;
		vkGetImageMemoryRequirements2(device->handle(), &requirementsInfo, &requirements);

		// Ties the allocation to this one image, matching the export side in createByHand, which
		// also makes a dedicated allocation.
		VkMemoryDedicatedAllocateInfo dedicatedInfo{};
		dedicatedInfo.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO;
		dedicatedInfo.image = image->m_handle;

		VkImportMemoryFdInfoKHR importInfo{};
		importInfo.sType = VK_STRUCTURE_TYPE_IMPORT_MEMORY_FD_INFO_KHR;
		importInfo.pNext = &dedicatedInfo;
		importInfo.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
		// With Vulkan a successful import hands the descriptor over to the driver, and the caller
		// must not close it afterwards. Until then it still belongs to the caller.
		importInfo.fd = descriptor.memoryFd;

		image->m_deviceMemory = std::make_unique< DeviceMemory >(device, requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &importInfo);

		if ( !image->m_deviceMemory->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to allocate the dedicated memory for the imported memory (fd " << descriptor.memoryFd << ") !";

			return {};
		}

		const auto bindResult = vkBindImageMemory(device->handle(), image->m_handle, image->m_deviceMemory->handle(), 0);

		if ( bindResult != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to bind the external image " << static_cast< const void * >(image->m_handle) << " to the dedicated device memory "
				<< static_cast< const void * >(image->m_deviceMemory->handle()) << " : " << vkResultToCString(bindResult) << " !";

			return {};
		}

		image->m_allocatedSize = requirements.memoryRequirements.size;
		// The image is new to this device, so its first use must start from the undefined layout.
		image->m_currentLayout = VK_IMAGE_LAYOUT_UNDEFINED;
		image->setCreated();

		return image;
	}

	// Returns a new descriptor that the caller owns and must close or pass on, or -1 on failure.
	// The image keeps its own hold on the memory.
	int
	Image::exportMemoryFd () const
	{
		// Requires m_deviceMemory: exportable images are built by createByHand, and memory from
		// the allocator cannot be exported through this path.
		if ( !m_exportable || m_handle == VK_NULL_HANDLE || m_deviceMemory == nullptr || !this->hasDevice() )
		{
			TraceError{TracerTag} << "Only a created exportable image can export its memory !";

			return -1;
		}

		if ( vkGetMemoryFdKHR == nullptr )
		{
			TraceError{TracerTag} << "vkGetMemoryFdKHR is not available ! Unable to export the image memory.";

			return -1;
		}

		const VkMemoryGetFdInfoKHR fdInfo{VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR, nullptr, m_deviceMemory->handle(), VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT};
		int fd = -1;

		if ( const auto result = vkGetMemoryFdKHR(this->device()->handle(), &fdInfo, &fd); result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to export the image memory as a file descriptor : " << vkResultToCString(result) << " !";

			return -1;
		}

		return fd;
	}

	// Compares the description with the limits of the physical device before any Vulkan call, and
	// logs one message that tells an empty image from one that is too large.
	bool
	Image::checkLimits () const
	{
		const auto & limits = this->device()->physicalDevice()->properties().properties.limits;
		const auto & extent = m_createInfo.extent;

		uint32_t largestSide = limits.maxImageDimension2D;

		switch ( m_createInfo.imageType )
		{
			case VK_IMAGE_TYPE_1D :
				largestSide = limits.maxImageDimension1D;
				break;

			case VK_IMAGE_TYPE_3D :
				largestSide = limits.maxImageDimension3D;
				break;

			default :
				// Cube-compatible images have a limit of their own, which may differ from the
				// plain 2D one.
				largestSide = (m_createInfo.flags & VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT) != 0 ? limits.maxImageDimensionCube : limits.maxImageDimension2D;
				break;
		}

		const char * fault = nullptr;

		if ( extent.width == 0 || extent.height == 0 || extent.depth == 0 || m_createInfo.mipLevels == 0 || m_createInfo.arrayLayers == 0 )
		{
			fault = "empty";
		}
		else
		{
			/* A chain longer than the largest side allows would address levels that do not exist. */
			const auto largest = std::max({extent.width, extent.height, m_createInfo.imageType == VK_IMAGE_TYPE_3D ? extent.depth : 1U});
			// bit_width gives the length of the full chain: 1024 gives 11 levels (1024 down to 1)
			// and 1000 gives 10. Depth counts only for 3D images, as it does not shrink the chain
			// of the others.
			const auto fullChain = static_cast< uint32_t >(std::bit_width(largest));

			if ( extent.width > largestSide || extent.height > largestSide || (m_createInfo.imageType == VK_IMAGE_TYPE_3D && extent.depth > largestSide) ||
				m_createInfo.arrayLayers > limits.maxImageArrayLayers || m_createInfo.mipLevels > fullChain )
			{
				fault = "past the device's limits";
			}
		}

		if ( fault == nullptr )
		{
			return true;
		}

		TraceError{TracerTag} << "Unable to create the image '': " << extent.width << 'x' << extent.height << 'x' << extent.depth << ", " << m_createInfo.mipLevels << " level(s), "
			<< m_createInfo.arrayLayers << " layer(s) is " << fault << " (largest side " << largestSide << ", " << limits.maxImageArrayLayers << " layers) !";

		return false;
	}

	// Can be called again on an existing image, in which case it returns true and changes nothing.
	// On failure the object is back in its empty state, so a later call can retry.
	bool
	Image::createOnHardware ()
	{
		if ( m_swapChainImage )
		{
			TraceError{TracerTag} << "This is an image provided by the swap chain ! No need to create it.";

			this->setCreated();

			return true;
		}

		if ( m_imported )
		{
			TraceError{TracerTag} << "This image was imported from an external memory handle ! It is created by its import factory.";

			// Reports the state the import left behind: true only if the factory reached its end.
			return this->isCreated();
		}

		if ( !this->hasDevice() )
		{
			TraceError{TracerTag} << "No device to create this image !";

			return false;
		}

		/* The fills create the image before each upload: an image that exists is kept (a second handle would leak the first). */
		if ( m_handle != VK_NULL_HANDLE )
		{
			return true;
		}

		if ( !this->checkLimits() )
		{
			return false;
		}

		// Tested before the image is made, since the external memory structures used by
		// createByHand depend on this extension.
		if ( m_exportable && !this->device()->externalMemoryImportEnabled() )
		{
			TraceError{TracerTag} << "VK_KHR_external_memory_fd is not enabled on this device ! Unable to create an exportable image.";

			return false;
		}

		/* Exported memory is a whole allocation: an exportable image never shares an allocator block. */
		const bool created = !m_exportable && this->device()->useVMA() && this->device()->allocator() != nullptr ? this->createWithAllocator() : this->createByHand();

		// Either creation method may stop halfway and leave a handle or memory behind in the
		// members. This call releases whatever was reached.
		if ( !created )
		{
			this->destroyFromHardware();

			return false;
		}

		this->resetLifecycle();
		this->setCreated();

		return true;
	}

	// Creates the handle, asks the allocator for memory that suits it, then binds the two. A
	// single result value carries the first failure to the common exit below.
	bool
	Image::createWithAllocator ()
	{
		const auto device = this->device();
		auto * allocator = device->allocator();

		auto result = vkCreateImage(device->handle(), &m_createInfo, nullptr, &m_handle);

		if ( result == VK_SUCCESS )
		{
			VkMemoryRequirements requirements{};
			vkGetImageMemoryRequirements(device->handle(), m_handle, &requirements);

			AllocationCreateInfo allocationInfo{};
			// Linear and optimal images are announced as different kinds, because Vulkan can
			// require a minimum distance between the two inside one memory block.
			allocationInfo.kind = m_createInfo.tiling == VK_IMAGE_TILING_LINEAR ? AllocationKind::ImageLinear : AllocationKind::ImageOptimal;
			allocationInfo.usage = m_createInfo.usage;

			if ( m_hostVisible )
			{
				/* Sequential writes from the host: any mappable type, coherent when there is one. */
				allocationInfo.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
				allocationInfo.preferredFlags = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
			}
			else
			{
				allocationInfo.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
			}

			m_allocation = allocator->allocate(requirements, allocationInfo, &result);

			// A null allocation with a success code is turned into an out-of-memory error. Without
			// it the code would go on and read the size of an allocation that does not exist.
			if ( m_allocation != nullptr )
			{
				result = allocator->bindImage(device->handle(), m_handle, *m_allocation);
			}
			else if ( result == VK_SUCCESS )
			{
				result = VK_ERROR_OUT_OF_DEVICE_MEMORY;
			}
		}
		else
		{
			m_handle = VK_NULL_HANDLE;
		}

		if ( result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to create an image with VMA : " << vkResultToCString(result) << " !";

			// Covers both an error reported by Vulkan or the allocator and the one set just above
			// for a null allocation.
			if ( result == VK_ERROR_OUT_OF_DEVICE_MEMORY )
			{
				device->noteOutOfDeviceMemory();
			}

			return false;
		}

		// m_allocation is not null here: success requires that the bind was reached.
		m_allocatedSize = m_allocation->size;

		if ( m_hostVisible )
		{
			// Only informs the log. A host-visible type may also be device local, and which one
			// was chosen is known only after the allocation.
			const auto & types = allocator->memoryProperties().memoryTypes;
			const bool deviceLocal = (types[m_allocation->memoryTypeIndex].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) != 0;

			TraceInfo{TracerTag} << "Host-visible image '' placed by VMA in " << (deviceLocal ? "DEVICE_LOCAL (VRAM)" : "host (system RAM)") << " memory.";
		}

		return true;
	}

	// Gives the image a DeviceMemory of its own, bound at offset 0. It serves devices without the
	// allocator and every exportable image.
	bool
	Image::createByHand ()
	{
		const auto device = this->device();

		VkExternalMemoryImageCreateInfo externalInfo{VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO, nullptr, VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT};
		// Points to a local structure, so it is reset after vkCreateImage whether or not the call
		// succeeds.
		m_createInfo.pNext = m_exportable ? &externalInfo : nullptr;
		const auto createResult = vkCreateImage(device->handle(), &m_createInfo, nullptr, &m_handle);
		m_createInfo.pNext = nullptr;

		if ( createResult != VK_SUCCESS )
		{
			m_handle = VK_NULL_HANDLE;

			TraceError{TracerTag} << "Unable to create an image : " << vkResultToCString(createResult) << " !";

			return false;
		}

		VkMemoryRequirements2 requirements{};
		requirements.sType = VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2;
		// The plain query fills the nested structure, because DeviceMemory takes the extended form
		// that the import path also uses.
		vkGetImageMemoryRequirements(device->handle(), m_handle, &requirements.memoryRequirements);

		// Coherence is required here, while the allocator path merely prefers it; unmapMemory
		// flushes explicitly only for allocator images.
		const VkMemoryPropertyFlags propertyFlags = m_hostVisible ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;

		/* Exported memory belongs to this image alone (the importer binds it to an image of its own at offset 0). */
		const VkMemoryDedicatedAllocateInfo dedicatedInfo{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO, nullptr, m_handle, VK_NULL_HANDLE};
		const VkExportMemoryAllocateInfo exportInfo{VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO, &dedicatedInfo, VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT};

		// The dedicated information hangs from exportInfo, so an image that is not exportable gets
		// neither structure.
		m_deviceMemory = std::make_unique< DeviceMemory >(device, requirements, propertyFlags, m_exportable ? &exportInfo : nullptr);

		if ( !m_deviceMemory->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create a device memory for the image " << static_cast< const void * >(m_handle) << " !";

			return false;
		}

		const auto bindResult = vkBindImageMemory(device->handle(), m_handle, m_deviceMemory->handle(), 0);

		if ( bindResult != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to bind the image " << static_cast< const void * >(m_handle) << " to the device memory "
				<< static_cast< const void * >(m_deviceMemory->handle()) << " : " << vkResultToCString(bindResult) << " !";

			return false;
		}

		m_allocatedSize = requirements.memoryRequirements.size;

		return true;
	}

	// Releases the image at once, or hands it to the device for later if submissions that use it
	// are still unfinished. Calling it twice is harmless: the second call finds nothing left. It
	// returns false only when there is something to release but no device.
	bool
	Image::destroyFromHardware ()
	{
		if ( m_swapChainImage )
		{
			/* The swap chain owns the handle. */
			m_handle = VK_NULL_HANDLE;
			this->setDestroyed();

			return true;
		}

		// Checked before the device, so an image that was never created can be destroyed without
		// one.
		if ( m_handle == VK_NULL_HANDLE && m_deviceMemory == nullptr && m_allocation == nullptr )
		{
			m_allocatedSize = 0;
			this->setDestroyed();

			return true;
		}

		// Tells which owner holds the memory: DeviceMemory for imported images and those from
		// createByHand, the allocator for the others.
		const bool handMade = m_imported || m_allocation == nullptr;

		if ( this->hasDevice() )
		{
			auto device = this->device();
			const auto points = m_pendingSubmissions.takeUnreached();

			// The GPU may still read or write the image until these points are reached, so
			// destroying it now would break work already submitted.
			if ( !points.empty() && m_handle != VK_NULL_HANDLE )
			{
				if ( handMade )
				{
					// Moved out of the member into a shared pointer, which keeps the closure
					// copyable and lets the memory outlive this object.
					std::shared_ptr< DeviceMemory > memory{std::move(m_deviceMemory)};

					device->destroyAfter(points, [device, handle = m_handle, memory] () mutable {
						// The image goes before its memory in each release path. The closure
						// captures the device and the handle by value and not this, since the
						// Image may be gone when it runs.
						vkDestroyImage(device->handle(), handle, nullptr);
						memory.reset();
					});
				}
				else
				{
					device->destroyAfter(points, [device, handle = m_handle, allocation = m_allocation] () {
						vkDestroyImage(device->handle(), handle, nullptr);
						device->allocator()->free(allocation);
					});
				}

				// Ownership has passed to the closure. Clearing the members keeps the destructor
				// from releasing the same handle and allocation again.
				m_handle = VK_NULL_HANDLE;
				m_allocation = nullptr;
				m_allocatedSize = 0;
				this->setDestroyed();

				return true;
			}

			// From here on no submission is pending or no handle exists, so everything is released
			// immediately.
			if ( m_handle != VK_NULL_HANDLE )
			{
				vkDestroyImage(device->handle(), m_handle, nullptr);
				m_handle = VK_NULL_HANDLE;
			}

			if ( m_allocation != nullptr )
			{
				if ( device->allocator() != nullptr )
				{
					device->allocator()->free(m_allocation);
				}

				m_allocation = nullptr;
			}

			m_deviceMemory.reset();
		}
		else
		{
			TraceError{TracerTag} << "No device to destroy the image " << static_cast< const void * >(m_handle) << " () !";

			return false;
		}

		m_allocatedSize = 0;
		this->setDestroyed();

		return true;
	}

	// Returns the start of the image memory, or null if the image is not host visible or the
	// mapping fails. Pair it with unmapMemory, and use rowPitch to step from one row to the next.
	void *
	Image::mapMemory () const
	{
		if ( !m_hostVisible )
		{
			TraceError{TracerTag} << "This image is not host visible! You can't map it.";

			return nullptr;
		}

		if ( m_deviceMemory != nullptr )
		{
			return m_deviceMemory->mapMemory(0, VK_WHOLE_SIZE);
		}

		void * address = m_allocation != nullptr && this->hasDevice() ? this->device()->allocator()->map(m_allocation) : nullptr;

		if ( address == nullptr )
		{
			TraceError{TracerTag} << "Unable to map (VMA) the image memory.";
		}

		return address;
	}

	void
	Image::unmapMemory () const
	{
		if ( !m_hostVisible )
		{
			return;
		}

		if ( m_deviceMemory != nullptr )
		{
			m_deviceMemory->unmapMemory();

			return;
		}

		if ( m_allocation != nullptr && this->hasDevice() )
		{
			auto * allocator = this->device()->allocator();
			// Allocator memory may lack coherence, since createWithAllocator only prefers it. The
			// flush makes the host writes visible to the device and has to happen while the memory
			// is still mapped.
			allocator->flush(m_allocation, 0, VK_WHOLE_SIZE);
			allocator->unmap(m_allocation);
		}
	}

	VkDeviceSize
	Image::rowPitch () const noexcept
	{
		// Only linear images have a row layout that the host can address. 0 means that there is no
		// pitch, so callers must not use it as a stride.
		if ( m_createInfo.tiling != VK_IMAGE_TILING_LINEAR || m_handle == VK_NULL_HANDLE || !this->hasDevice() )
		{
			return 0;
		}

		const VkImageSubresource subresource{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
		VkSubresourceLayout layout{};
		vkGetImageSubresourceLayout(this->device()->handle(), m_handle, &subresource, &layout);

		// May exceed width times pixel size, because the driver can pad the rows.
		return layout.rowPitch;
	}

	// Size of one texel for plain formats, channels times bytes per channel: four 16-bit channels
	// give 8. The result 0 marks a format not listed here, and layerBytes and texelBlock both
	// branch on it.
	uint32_t
	Image::pixelBytes (VkFormat format) noexcept
	{
		switch ( format )
		{
			case VK_FORMAT_R8_UNORM :
			case VK_FORMAT_R8_SNORM :
			case VK_FORMAT_R8_SRGB :
				return 1;

			case VK_FORMAT_R8G8_UNORM :
			case VK_FORMAT_R8G8_SNORM :
			case VK_FORMAT_R8G8_SRGB :
			case VK_FORMAT_R16_UNORM :
			case VK_FORMAT_R16_SFLOAT :
				return 2;

			case VK_FORMAT_R8G8B8_UNORM :
			case VK_FORMAT_R8G8B8_SNORM :
			case VK_FORMAT_R8G8B8_SRGB :
				return 3;

			case VK_FORMAT_R8G8B8A8_UNORM :
			case VK_FORMAT_R8G8B8A8_SNORM :
			case VK_FORMAT_R8G8B8A8_SRGB :
			case VK_FORMAT_R16G16_UNORM :
			case VK_FORMAT_R16G16_SFLOAT :
			case VK_FORMAT_R32_SFLOAT :
				return 4;

			case VK_FORMAT_R16G16B16_UNORM :
			case VK_FORMAT_R16G16B16_SFLOAT :
				return 6;

			case VK_FORMAT_R16G16B16A16_UNORM :
			case VK_FORMAT_R16G16B16A16_SFLOAT :
			case VK_FORMAT_R32G32_SFLOAT :
			case VK_FORMAT_R64_SFLOAT :
				return 8;

			case VK_FORMAT_R32G32B32_SFLOAT :
				return 12;

			case VK_FORMAT_R32G32B32A32_SFLOAT :
			case VK_FORMAT_R64G64_SFLOAT :
				return 16;

			case VK_FORMAT_R64G64B64_SFLOAT :
				return 24;

			case VK_FORMAT_R64G64B64A64_SFLOAT :
				return 32;

			default :
				return 0;
		}
	}

	// Describes the smallest unit a format stores: width and height in texels, then bytes. Formats
	// known to pixelBytes become 1x1 blocks, so the switch lists only the remaining ones. A format
	// missing from both is refused by checkMipChain and checkCopyRegion.
	std::optional< TexelBlock >
	Image::texelBlock (VkFormat format) noexcept
	{
		if ( const auto bytes = pixelBytes(format); bytes > 0 )
		{
			return TexelBlock{1, 1, bytes};
		}

		switch ( format )
		{
			case VK_FORMAT_R8_UINT :
			case VK_FORMAT_R8_SINT :
			case VK_FORMAT_S8_UINT :
				return TexelBlock{1, 1, 1};

			case VK_FORMAT_R16_UINT :
			case VK_FORMAT_R16_SINT :
			case VK_FORMAT_R16_SNORM :
			case VK_FORMAT_D16_UNORM :
				return TexelBlock{1, 1, 2};

			case VK_FORMAT_B8G8R8_UNORM :
			case VK_FORMAT_B8G8R8_SRGB :
				return TexelBlock{1, 1, 3};

			case VK_FORMAT_B8G8R8A8_UNORM :
			case VK_FORMAT_B8G8R8A8_SRGB :
			case VK_FORMAT_A8B8G8R8_UNORM_PACK32 :
			case VK_FORMAT_A8B8G8R8_SRGB_PACK32 :
			case VK_FORMAT_A2B10G10R10_UNORM_PACK32 :
			case VK_FORMAT_A2R10G10B10_UNORM_PACK32 :
			case VK_FORMAT_B10G11R11_UFLOAT_PACK32 :
			case VK_FORMAT_E5B9G9R9_UFLOAT_PACK32 :
			case VK_FORMAT_R32_UINT :
			case VK_FORMAT_R32_SINT :
			case VK_FORMAT_R8G8B8A8_UINT :
			case VK_FORMAT_R16G16_UINT :
			case VK_FORMAT_R16G16_SINT :
			case VK_FORMAT_D32_SFLOAT :
				return TexelBlock{1, 1, 4};

			case VK_FORMAT_R32G32_UINT :
			case VK_FORMAT_R32G32_SINT :
			case VK_FORMAT_R16G16B16A16_UINT :
			case VK_FORMAT_R16G16B16A16_SINT :
			case VK_FORMAT_R16G16B16A16_SNORM :
				return TexelBlock{1, 1, 8};

			case VK_FORMAT_R32G32B32A32_UINT :
			case VK_FORMAT_R32G32B32A32_SINT :
				return TexelBlock{1, 1, 16};

			case VK_FORMAT_BC1_RGB_UNORM_BLOCK :
			case VK_FORMAT_BC1_RGB_SRGB_BLOCK :
			case VK_FORMAT_BC1_RGBA_UNORM_BLOCK :
			case VK_FORMAT_BC1_RGBA_SRGB_BLOCK :
			case VK_FORMAT_BC4_UNORM_BLOCK :
			case VK_FORMAT_BC4_SNORM_BLOCK :
			case VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK :
			case VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK :
			case VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK :
			case VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK :
			case VK_FORMAT_EAC_R11_UNORM_BLOCK :
			case VK_FORMAT_EAC_R11_SNORM_BLOCK :
				// One 4x4 block in 8 bytes is half a byte per texel, which is why compressed sizes
				// must be counted in blocks and not in texels.
				return TexelBlock{4, 4, 8};

			case VK_FORMAT_BC2_UNORM_BLOCK :
			case VK_FORMAT_BC2_SRGB_BLOCK :
			case VK_FORMAT_BC3_UNORM_BLOCK :
			case VK_FORMAT_BC3_SRGB_BLOCK :
			case VK_FORMAT_BC5_UNORM_BLOCK :
			case VK_FORMAT_BC5_SNORM_BLOCK :
			case VK_FORMAT_BC6H_UFLOAT_BLOCK :
			case VK_FORMAT_BC6H_SFLOAT_BLOCK :
			case VK_FORMAT_BC7_UNORM_BLOCK :
			case VK_FORMAT_BC7_SRGB_BLOCK :
			case VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK :
			case VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK :
			case VK_FORMAT_EAC_R11G11_UNORM_BLOCK :
			case VK_FORMAT_EAC_R11G11_SNORM_BLOCK :
			case VK_FORMAT_ASTC_4x4_UNORM_BLOCK :
			case VK_FORMAT_ASTC_4x4_SRGB_BLOCK :
				return TexelBlock{4, 4, 16};

			case VK_FORMAT_ASTC_8x8_UNORM_BLOCK :
			case VK_FORMAT_ASTC_8x8_SRGB_BLOCK :
				return TexelBlock{8, 8, 16};

			default :
				return std::nullopt;
		}
	}

	// Bytes of one tightly packed mip level, or empty for an unknown format or an overflow. A 5x5
	// BC1 level takes 2 * 2 blocks of 8 bytes, 32 in all; a 1x1 BC7 level still takes a full block
	// of 16.
	std::optional< uint64_t >
	Image::levelBytes (VkFormat format, uint32_t width, uint32_t height, uint32_t depth) noexcept
	{
		const auto block = texelBlock(format);

		if ( !block.has_value() )
		{
			return std::nullopt;
		}

		// Rounds up to whole blocks. The width is widened to 64 bits first, so that adding to a
		// value near the 32-bit maximum does not wrap.
		const uint64_t columns = (static_cast< uint64_t >(width) + block->width - 1) / block->width;
		const uint64_t rows = (static_cast< uint64_t >(height) + block->height - 1) / block->height;
		uint64_t bytes = 0;

		if ( !checkedMultiply(columns, rows, bytes) || !checkedMultiply(bytes, depth, bytes) || !checkedMultiply(bytes, block->bytes, bytes) )
		{
			return std::nullopt;
		}

		return bytes;
	}

	uint64_t
	Image::layerBytes () const noexcept
	{
		// The pixelBytes test limits this to plain formats. A BC1 image gives 0 although its block
		// is known, which makes checkStagedLayers refuse it; such data goes through
		// createFromMipChain.
		const auto bytes = pixelBytes(m_createInfo.format) != 0 ? levelBytes(m_createInfo.format, m_createInfo.extent.width, m_createInfo.extent.height, m_createInfo.extent.depth) : std::nullopt;

		return bytes.value_or(0);
	}

	// Gives every level an offset in the staging buffer and one copy region. It uses only the list
	// itself and does not compare it with an image; checkMipChain does that.
	std::optional< Image::MipChainLayout >
	Image::computeMipChainLayout (std::span< const MipLevelData > levels, uint32_t layerCount)
	{
		if ( !splitsEvenly(levels.size(), layerCount) )
		{
			return std::nullopt;
		}

		const auto levelsPerLayer = levels.size() / layerCount;

		MipChainLayout layout;
		layout.regions.reserve(levels.size());

		uint64_t end = 0;

		for ( size_t index = 0; index < levels.size(); ++index )
		{
			const auto & level = levels[index];
			/* Each level starts on a 4-byte boundary (the copy rule for every format up to 4-byte texels). */
			const uint64_t offset = (end + 3) & ~uint64_t{3};

			// The end excludes the padding that may follow. Levels of 10 and 3 bytes start at 0
			// and 12, and end at 10 and 15.
			if ( !checkedAdd(offset, level.size, end) )
			{
				TraceError{TracerTag} << "Invalid compressed upload: the mip chain does not fit in 64 bits !";

				return std::nullopt;
			}

			VkBufferImageCopy region{};
			region.bufferOffset = offset;
			region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
			// The list runs through all mips of layer 0, then layer 1, and so on. With 4 levels
			// per layer, index 7 is mip 3 of layer 1.
			region.imageSubresource.mipLevel = static_cast< uint32_t >(index % levelsPerLayer);
			region.imageSubresource.baseArrayLayer = static_cast< uint32_t >(index / levelsPerLayer);
			region.imageSubresource.layerCount = 1;
			region.imageExtent = {level.width, level.height, 1};

			layout.regions.push_back(region);
		}

		// The end of the last level, which includes the gaps between levels.
		layout.stagingSize = end;

		return layout;
	}

	// Compares each prepared level with the mip of the image it is meant for: its position, exact
	// size in texels, data pointer and number of bytes.
	bool
	Image::checkMipChain (std::span< const MipLevelData > levels, uint32_t layerCount) const
	{
		if ( !splitsEvenly(levels.size(), layerCount) )
		{
			return false;
		}

		const auto levelsPerLayer = levels.size() / layerCount;

		// The list may cover fewer levels or layers than the image has, but not more.
		if ( levelsPerLayer > m_createInfo.mipLevels || layerCount > m_createInfo.arrayLayers )
		{
			TraceError{TracerTag} << "Invalid compressed upload: " << levelsPerLayer << " level(s) of " << layerCount << " layer(s) for an image of "
				<< m_createInfo.mipLevels << " level(s) and " << m_createInfo.arrayLayers << " layer(s) !";

			return false;
		}

		for ( size_t index = 0; index < levels.size(); ++index )
		{
			const auto & level = levels[index];
			const auto mip = static_cast< uint32_t >(index % levelsPerLayer);
			// A 5x3 image must supply 5x3, then 2x1, then 1x1: each side is halved, rounded down
			// and kept at 1 or more.
			const auto width = mipExtent(m_createInfo.extent.width, mip);
			const auto height = mipExtent(m_createInfo.extent.height, mip);

			if ( level.data == nullptr || level.width != width || level.height != height )
			{
				TraceError{TracerTag} << "Invalid compressed upload: the level #" << index << " is " << level.width << 'x' << level.height
					<< (level.data == nullptr ? " without data" : "") << ", mip " << mip << " of the image is " << width << 'x' << height << " !";

				return false;
			}

			const auto needed = levelBytes(m_createInfo.format, width, height);

			if ( !needed.has_value() )
			{
				TraceError{TracerTag} << "Invalid compressed upload: the format " << static_cast< int >(m_createInfo.format) << " has no known texel size !";

				return false;
			}

			// A level may hold more bytes than needed, but too few would let the copy read into
			// the next level or past the staged data.
			if ( level.size < *needed )
			{
				TraceError{TracerTag} << "Invalid compressed upload: the level #" << index << " holds " << level.size << " bytes, " << *needed
					<< " are needed for " << width << 'x' << height << " texels of the format " << static_cast< int >(m_createInfo.format) << " !";

				return false;
			}
		}

		return true;
	}

	// Checks a caller's copy region in two steps: the box must lie inside the chosen mip level,
	// and the bytes it reads must lie inside the staged data.
	bool
	Image::checkCopyRegion (const VkBufferImageCopy & region, uint64_t stagedBytes) const
	{
		const auto & subresource = region.imageSubresource;
		const auto & offset = region.imageOffset;
		const auto & extent = region.imageExtent;

		const auto refuse = [] (const char * reason) {
			TraceError{TracerTag} << "Invalid image region: " << reason << " !";

			return false;
		};

		// The layer count is compared with what remains after baseArrayLayer, because adding the
		// two 32-bit values could wrap. The subtraction cannot, as the base was just found to be
		// below arrayLayers.
		if ( subresource.mipLevel >= m_createInfo.mipLevels || subresource.layerCount == 0 ||
			subresource.baseArrayLayer >= m_createInfo.arrayLayers || subresource.layerCount > m_createInfo.arrayLayers - subresource.baseArrayLayer )
		{
			return refuse("the mip level or the layers are not in the image");
		}

		// Held in 64 bits, like the sums compared with them, so that offset plus extent cannot
		// wrap. In a 256-wide image, mip 2 is 64 wide, and an offset of 32 leaves room for 32
		// texels.
		const uint64_t mipWidth = mipExtent(m_createInfo.extent.width, subresource.mipLevel);
		const uint64_t mipHeight = mipExtent(m_createInfo.extent.height, subresource.mipLevel);
		const uint64_t mipDepth = mipExtent(m_createInfo.extent.depth, subresource.mipLevel);

		if ( offset.x < 0 || offset.y < 0 || offset.z < 0 || extent.width == 0 || extent.height == 0 || extent.depth == 0 ||
			static_cast< uint64_t >(offset.x) + extent.width > mipWidth || static_cast< uint64_t >(offset.y) + extent.height > mipHeight ||
			static_cast< uint64_t >(offset.z) + extent.depth > mipDepth )
		{
			return refuse("the box is empty or not inside the mip level");
		}

		const auto block = texelBlock(m_createInfo.format);

		if ( !block.has_value() )
		{
			return refuse("the image format has no known texel size");
		}

		// In Vulkan a zero row length or image height means tightly packed, so the extent of the
		// box takes its place.
		const uint64_t rowLength = region.bufferRowLength != 0 ? region.bufferRowLength : extent.width;
		const uint64_t imageHeight = region.bufferImageHeight != 0 ? region.bufferImageHeight : extent.height;

		if ( rowLength < extent.width || imageHeight < extent.height || region.bufferOffset % block->bytes != 0 )
		{
			return refuse("the buffer rows are shorter than the box or the buffer offset is not aligned on a texel block");
		}

		/* The last byte read is in the last row of the last slice. */
		const uint64_t rowBytes = (rowLength + block->width - 1) / block->width * block->bytes;
		const uint64_t rowsPerSlice = (imageHeight + block->height - 1) / block->height;
		// Index of the last block row, counted from 0. The height is known not to be zero here, so
		// the subtraction cannot wrap.
		const uint64_t lastRow = (extent.height + block->height - 1) / block->height - 1;
		// The last row counts only the width of the box, since nothing reads the padding after it.
		const uint64_t lastRowBytes = (extent.width + block->width - 1) / block->width * block->bytes;
		// Depth slices and array layers follow each other in the buffer in the same way. Both
		// factors are at least 1, so slices - 1 below does not wrap.
		const uint64_t slices = static_cast< uint64_t >(extent.depth) * subresource.layerCount;

		uint64_t end = 0;

		// Computes the full slices before the last one, plus its last row, in bytes. A 16x16 box
		// of 4-byte texels with a row length of 32 at offset 64 ends at 15 * 128 + 64 + 64 = 2048,
		// so 2048 staged bytes suffice and 2047 are refused.
		if ( !checkedMultiply(slices - 1, rowsPerSlice, end) || !checkedAdd(end, lastRow, end) || !checkedMultiply(end, rowBytes, end) ||
			!checkedAdd(end, lastRowBytes, end) || !checkedAdd(end, region.bufferOffset, end) || end > stagedBytes )
		{
			TraceError{TracerTag} << "Invalid image region: it reads past the " << stagedBytes << " staged bytes !";

			return false;
		}

		return true;
	}
}
