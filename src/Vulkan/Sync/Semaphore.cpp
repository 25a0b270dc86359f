#include "Semaphore.hpp"

#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Diagnostics.hpp"

namespace Ovl::Vulkan::Sync
{
	Semaphore::Semaphore (std::shared_ptr< Device > device, VkSemaphoreCreateFlags flags) noexcept
		: AbstractDeviceDependentObject{std::move(device)}, m_createInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, flags}
	{
	}

	Semaphore::~Semaphore ()
	{
		this->destroyFromHardware();
	}

	bool
	Semaphore::createOnHardware ()
	{
		if ( !this->hasDevice() )
		{
			TraceError{TracerTag} << "No device to create this semaphore !";

			return false;
		}

		if ( const auto result = vkCreateSemaphore(this->device()->handle(), &m_createInfo, nullptr, &m_handle); result != VK_SUCCESS )
		{
			m_handle = VK_NULL_HANDLE;

			TraceError{TracerTag} << "Unable to create a semaphore : " << vkResultToCString(result) << " !";

			return false;
		}

		this->setCreated();

		return true;
	}

	bool
	Semaphore::destroyFromHardware ()
	{
		if ( !this->hasDevice() )
		{
			if ( this->isDestroyed() || (!this->isCreated() && m_handle == VK_NULL_HANDLE) )
			{
				return true;
			}

			TraceError{TracerTag} << "No device to destroy the semaphore " << static_cast< const void * >(m_handle) << " () !";

			return false;
		}

		if ( m_handle != VK_NULL_HANDLE )
		{
			vkDestroySemaphore(this->device()->handle(), m_handle, nullptr);
			m_handle = VK_NULL_HANDLE;
		}

		this->setDestroyed();

		return true;
	}
}
