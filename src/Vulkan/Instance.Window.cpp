/*
 * Turns a Window into the plain values that device selection works on, then forwards to the
 * overload of the same name that takes them.
 */
#include "Instance.hpp"

#include "Device.hpp"
#include "PhysicalDevice.hpp"
#include "Window.hpp"

/* The engine-aware part of the instance: device selection for the window service, which hands the selection
 * its surface and its window-less switch. */
namespace Ovl::Vulkan
{
	namespace
	{
		// A null window is accepted and gives a value-initialized target, so the three callers
		// below need no check of their own.
		PresentationTarget
		presentationTarget (const Window * window) noexcept
		{
			if ( window == nullptr )
			{
				return {};
			}

			return PresentationTarget{window->surface(), window->isWindowless(), window->usable()};
		}
	}

	std::shared_ptr< Device >
	Instance::getGraphicsDevice (Window * window)
	{
		return this->getGraphicsDevice(presentationTarget(window));
	}

	std::vector< Instance::ScoredPhysicalDevice >
	Instance::getScoredGraphicsDevices (Window * window)
	{
		return this->getScoredGraphicsDevices(presentationTarget(window));
	}

	std::shared_ptr< Device >
	Instance::createGraphicsDevice (Window * window, const std::shared_ptr< PhysicalDevice > & physicalDevice)
	{
		return this->createGraphicsDevice(presentationTarget(window), physicalDevice);
	}

	std::shared_ptr< Device >
	Instance::createGraphicsDevice (Window * window, const std::shared_ptr< PhysicalDevice > & physicalDevice, const GraphicsDeviceDescription & description)
	{
		return this->createGraphicsDevice(presentationTarget(window), physicalDevice, description);
	}

	// Takes a reference, so a window must exist here. Its surface alone is passed on: the
	// window-less and usable states play no part in this check, and score goes through untouched.
	bool
	Instance::checkDeviceCompatibility (const std::shared_ptr< PhysicalDevice > & physicalDevice, Window & window, uint64_t & score) const
	{
		return this->checkDeviceCompatibility(physicalDevice, window.surface(), score);
	}
}
