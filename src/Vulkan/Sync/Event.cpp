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
		if ( !this->hasDevice() )
		{
			TraceError{TracerTag} << "No device to create this event !";

			return false;
		}

		if ( const auto result = vkCreateEvent(this->device()->handle(), &m_createInfo, nullptr, &m_handle); result != VK_SUCCESS )
		{
			m_handle = VK_NULL_HANDLE;

			TraceError{TracerTag} << "Unable to create an event : " << vkResultToCString(result) << " !";

			return false;
		}

		this->setCreated();

		return true;
	}

	bool
	Event::destroyFromHardware ()
	{
		if ( !this->hasDevice() )
		{
			if ( this->isDestroyed() || (!this->isCreated() && m_handle == VK_NULL_HANDLE) )
			{
				return true;
			}

			TraceError{TracerTag} << "No device to destroy the event " << static_cast< const void * >(m_handle) << " () !";

			return false;
		}

		if ( m_handle != VK_NULL_HANDLE )
		{
			vkDestroyEvent(this->device()->handle(), m_handle, nullptr);
			m_handle = VK_NULL_HANDLE;
		}

		this->setDestroyed();

		return true;
	}

	EventStatus
	Event::getStatus () const
	{
		if ( !this->hasDevice() )
		{
			TraceError{TracerTag} << "No device to get status from this event !";

			return EventStatus::Error;
		}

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
