#include "Sampler.hpp"

#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Diagnostics.hpp"

namespace Ovl::Vulkan
{
	Sampler::Sampler (std::shared_ptr< Device > device, const VkSamplerCreateInfo & createInfo, const std::string & /*name*/) noexcept
		: AbstractDeviceDependentObject{std::move(device)}, m_createInfo{createInfo}
	{
	}

	Sampler::~Sampler ()
	{
		this->destroyFromHardware();
	}

	bool
	Sampler::createOnHardware ()
	{
		if ( !this->hasDevice() )
		{
			TraceError{TracerTag} << "No device to create this sampler !";

			return false;
		}

		if ( const auto result = vkCreateSampler(this->device()->handle(), &m_createInfo, nullptr, &m_handle); result != VK_SUCCESS )
		{
			m_handle = VK_NULL_HANDLE;

			TraceError{TracerTag} << "Unable to create a sampler : " << vkResultToCString(result) << " !";

			return false;
		}

		this->setCreated();

		return true;
	}

	bool
	Sampler::destroyFromHardware ()
	{
		if ( !this->hasDevice() )
		{
			/* Nothing was ever made on a device: there is nothing to release. */
			if ( this->isDestroyed() || m_handle == VK_NULL_HANDLE )
			{
				return true;
			}

			TraceError{TracerTag} << "No device to destroy the sampler " << static_cast< const void * >(m_handle) << " () !";

			return false;
		}

		if ( m_handle != VK_NULL_HANDLE )
		{
			vkDestroySampler(this->device()->handle(), m_handle, nullptr);
			m_handle = VK_NULL_HANDLE;
		}

		this->setDestroyed();

		return true;
	}
}
