/*
 * Builds the whole listing as one string, so it is traced as a single message, and keeps the
 * loader open around the instance's life.
 */
#include "ShowVulkanInformation.hpp"

#include "FileSystem.hpp"
#include "PrimaryServices.hpp"
#include "Tracer.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/Loader.hpp"
#include "Vulkan/PhysicalDevice.hpp"

namespace Ovl::Tool
{
	std::string
	ShowVulkanInformation::report () const
	{
		std::string text = "Vulkan information :\n";

		const auto & devices = m_instance.physicalDevices();

		// Finding no device is not a failure: execute() still returns true.
		if ( devices.empty() )
		{
			text += "\nNo physical device available !\n";

			return text;
		}

		text += "\n" + std::to_string(devices.size()) + " physical device(s) available for Vulkan :\n\n";

		for ( const auto & device : devices )
		{
			text += device->getPhysicalDeviceInformation();
			text += '\n';
		}

		return text;
	}

	bool
	ShowVulkanInformation::execute ()
	{
		Vulkan::Loader loader;

		if ( !loader.open(m_primaryServices.fileSystem().binaryDirectory(), Vulkan::Loader::VolkBinding::Global) )
		{
			TraceError{TracerTag} << "No Vulkan loader could be opened: no device to list !";

			return false;
		}

		// The result is kept rather than returned at once, so a failed start still reaches the
		// closing of the loader.
		bool success = m_instance.initialize();

		if ( success )
		{
			TraceInfo{TracerTag} << this->report();

			// Must come before the loader closes; its result is dropped, so it cannot change what
			// the tool returns.
			static_cast< void >(m_instance.terminate());
		}
		else
		{
			TraceError{TracerTag} << "The Vulkan instance could not start: no device to list !";
		}

		loader.close();

		/* The shutdown adds nothing to the listing. */
		Tracer::getInstance().disableTracer(true);

		return success;
	}
}
