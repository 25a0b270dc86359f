/*
 * Wraps a Vulkan event that the host can set, reset and query. Creation and destruction go through
 * the base class helpers, with lambdas that supply the Vulkan calls. The host operations check for
 * a device first, then act on m_handle, so createOnHardware() must have succeeded before they are
 * used.
 */
#include "Event.hpp"

#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Diagnostics.hpp"

namespace Ovl::Vulkan::Sync
{
	const char *
	to_cstring (EventStatus status) noexcept
	{
		switch ( status )
		{
			case EventStatus::Set : return "Set";
			case EventStatus::Reset : return "Reset";
			case EventStatus::Error : return "Error";
			default : return "Unknown";
		}
	}

	// Only records the flags; they stay in m_createInfo for createOnHardware() to use. With
	// VK_EVENT_CREATE_DEVICE_ONLY_BIT, Vulkan forbids the host calls behind getStatus(), set() and
	// reset().
	Event::Event (std::shared_ptr< Device > device, VkEventCreateFlags flags) noexcept
		: AbstractDeviceDependentObject{std::move(device)}, m_createInfo{VK_STRUCTURE_TYPE_EVENT_CREATE_INFO, nullptr, flags}
	{
	}

	Event::~Event ()
	{
		this->destroyFromHardware();
	}

	bool
	Event::createOnHardware ()
	{
		return this->createHandle(m_handle, TracerTag, "event", [this] (VkDevice device, auto * handle) {
			return vkCreateEvent(device, &m_createInfo, nullptr, handle);
		});
	}

	bool
	Event::destroyFromHardware ()
	{
		return this->destroyHandle(m_handle, TracerTag, "event", [] (VkDevice device, auto handle) {
			vkDestroyEvent(device, handle, nullptr);
		});
	}

	EventStatus
	Event::getStatus () const
	{
		if ( !this->hasDevice() )
		{
			TraceError{TracerTag} << "No device to get status from this event !";

			return EventStatus::Error;
		}

		// Both states are success codes other than VK_SUCCESS, so they are matched by name.
		// Whatever else comes back, such as a lost device, becomes Error without a trace.
		switch ( vkGetEventStatus(this->device()->handle(), m_handle) )
		{
			case VK_EVENT_SET : return EventStatus::Set;
			case VK_EVENT_RESET : return EventStatus::Reset;
			default : return EventStatus::Error;
		}
	}

	bool
	Event::set () const
	{
		if ( !this->hasDevice() )
		{
			TraceError{TracerTag} << "No device to set this event !";

			return false;
		}

		// The method can be const because the state that changes lives in the driver, not in this
		// object.
		if ( const auto result = vkSetEvent(this->device()->handle(), m_handle); result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to set an event : " << vkResultToCString(result) << " !";

			return false;
		}

		return true;
	}

	bool
	Event::reset () const
	{
		if ( !this->hasDevice() )
		{
			TraceError{TracerTag} << "No device to reset this event !";

			return false;
		}

		if ( const auto result = vkResetEvent(this->device()->handle(), m_handle); result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to reset an event : " << vkResultToCString(result) << " !";

			return false;
		}

		return true;
	}
}
