#include "AbstractDeviceDependentObject.hpp"

#include "Device.hpp"

namespace Ovl::Vulkan
{
	AbstractDeviceDependentObject::~AbstractDeviceDependentObject ()
	{
		m_device.reset();
	}

	bool
	AbstractDeviceDependentObject::hasDevice () const noexcept
	{
		return m_device != nullptr && m_device->handle() != VK_NULL_HANDLE;
	}
}
