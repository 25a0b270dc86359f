/*
 * Gives device-bound wrappers their device test and error traces, and drops their share of the
 * device on destruction.
 */
#include "AbstractDeviceDependentObject.hpp"

#include "Device.hpp"
#include "Diagnostics.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	AbstractDeviceDependentObject::~AbstractDeviceDependentObject ()
	{
		// The base destructor's release check runs after this, so a derived class must release its
		// handle in its own destructor, while the device is still held.
		m_device.reset();
	}

	bool
	AbstractDeviceDependentObject::hasDevice () const noexcept
	{
		return m_device != nullptr && m_device->handle() != VK_NULL_HANDLE;
	}

	bool
	AbstractDeviceDependentObject::checkDeviceToCreate (const char * tag, const char * what) const
	{
		if ( !this->hasDevice() )
		{
			TraceError{tag} << "No device to create this " << what << " !";

			return false;
		}

		return true;
	}

	VkDevice
	AbstractDeviceDependentObject::deviceHandle () const noexcept
	{
		// Dereferences without a test, so createHandle and destroyHandle call hasDevice() first.
		return m_device->handle();
	}

	void
	AbstractDeviceDependentObject::traceCreationFailure (const char * tag, const char * what, VkResult result)
	{
		TraceError{tag} << "Unable to create the " << what << " : " << vkResultToCString(result) << " !";
	}

	void
	AbstractDeviceDependentObject::traceLeakWithoutDevice (const char * tag, const char * what, const void * handle)
	{
		TraceError{tag} << "No device to destroy the " << what << " " << handle << " () !";
	}
}
