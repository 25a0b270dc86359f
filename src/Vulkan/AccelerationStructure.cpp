/*
 * Creates an acceleration structure inside a buffer of its own and releases both together.
 * Creation works on local variables and fills the members only once each step has succeeded.
 * Release hands the handle and the buffer to the device, which runs the destruction behind the
 * submissions still pending on that buffer.
 */
#include "AccelerationStructure.hpp"

#include "Buffer.hpp"
#include "Device.hpp"
#include "Diagnostics.hpp"
#include "PendingSubmissions.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	AccelerationStructure::AccelerationStructure (std::shared_ptr< Device > device, VkAccelerationStructureTypeKHR type, VkDeviceSize size) noexcept
		: AbstractDeviceDependentObject{std::move(device)}, m_type{type}, m_size{size}
	{
	}

	AccelerationStructure::~AccelerationStructure ()
	{
		// Must run here: the base destructor drops the device, and without it the handle could no
		// longer be destroyed.
		this->destroyFromHardware();
	}

	bool
	AccelerationStructure::createOnHardware ()
	{
		if ( !this->hasDevice() )
		{
			TraceError{TracerTag} << "No device to create this acceleration structure !";

			return false;
		}

		const auto device = this->device();

		/* The extension's entry points first: a device without it is not asked for a buffer of its storage usage. */
		const auto create = reinterpret_cast< PFN_vkCreateAccelerationStructureKHR >(vkGetDeviceProcAddr(device->handle(), "vkCreateAccelerationStructureKHR"));
		const auto getAddress = reinterpret_cast< PFN_vkGetAccelerationStructureDeviceAddressKHR >(vkGetDeviceProcAddr(device->handle(), "vkGetAccelerationStructureDeviceAddressKHR"));
		// Loaded at creation although used only at release, so no structure is made that could not
		// be destroyed.
		const auto destroy = reinterpret_cast< PFN_vkDestroyAccelerationStructureKHR >(vkGetDeviceProcAddr(device->handle(), "vkDestroyAccelerationStructureKHR"));

		if ( create == nullptr || getAddress == nullptr || destroy == nullptr )
		{
			TraceError{TracerTag} << "Unable to load acceleration structure extension functions !";

			return false;
		}

		// Held locally until the end, so a failed return frees it and leaves the members
		// untouched.
		auto buffer = std::make_unique< Buffer >(device, 0, m_size, StorageUsage, false);

		if ( !buffer->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the backing buffer (" << m_size << " bytes) !";

			return false;
		}

		VkAccelerationStructureCreateInfoKHR createInfo{};
		createInfo.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR;
		createInfo.buffer = buffer->handle();
		createInfo.offset = 0;
		createInfo.size = m_size;
		createInfo.type = m_type;

		VkAccelerationStructureKHR handle{VK_NULL_HANDLE};

		if ( const auto result = create(device->handle(), &createInfo, nullptr, &handle); result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to create an acceleration structure : " << vkResultToCString(result) << " !";

			return false;
		}

		VkAccelerationStructureDeviceAddressInfoKHR addressInfo{};
		addressInfo.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR;
		addressInfo.accelerationStructure = handle;

		m_handle = handle;
		m_destroy = destroy;
		m_deviceAddress = getAddress(device->handle(), &addressInfo);
		m_buffer = std::move(buffer);

		// An earlier release left the destroyed flag set; without this reset, a structure created
		// again would count as released and escape the base's leak check.
		this->resetLifecycle();
		this->setCreated();

		return true;
	}

	bool
	AccelerationStructure::destroyFromHardware ()
	{
		const auto device = this->device();

		if ( m_handle != VK_NULL_HANDLE && m_destroy != nullptr && device != nullptr && device->handle() != VK_NULL_HANDLE )
		{
			/* The submissions that use the structure are recorded on its buffer: both are released behind them, the
			 * structure first. */
			const auto points = m_buffer != nullptr ? m_buffer->pendingSubmissions().takeUnreached() : SubmissionPoints{};
			// Shared ownership keeps the lambda copyable, which a captured unique_ptr would not.
			// The captured device pointer keeps the device alive until the deferred call runs.
			std::shared_ptr< Buffer > buffer{std::move(m_buffer)};

			device->destroyAfter(points, [device, handle = m_handle, destroy = m_destroy, buffer] () mutable {
				destroy(device->handle(), handle, nullptr);
				buffer.reset();
			});
		}

		// Cleared on every path, so a second call, such as the destructor's after an explicit
		// release, finds a null handle and queues nothing.
		m_handle = VK_NULL_HANDLE;
		m_deviceAddress = 0;
		m_destroy = nullptr;
		m_buffer.reset();

		this->setDestroyed();

		return true;
	}
}
