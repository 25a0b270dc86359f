/*
 * Binds a controller to a device slot, keeping the old binding when refused.
 */
#include "GameDeviceController.hpp"

#include "Tracer.hpp"

namespace Ovl::Input
{
	void
	GameDeviceController::attachDeviceID (int32_t deviceID)
	{
		if ( deviceID >= SlotCount )
		{
			TraceError{m_tracerTag} << "Unable to attach a device ID higher than " << SlotCount;

			return;
		}

		m_deviceID = deviceID;
	}
}
