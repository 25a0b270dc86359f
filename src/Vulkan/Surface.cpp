/*
 * Owns a window surface handle and caches what a physical device reports about it. The two
 * update() overloads validate their input and then share refresh(), which replaces the three
 * cached answers together. The physical device overload also tests for presentation and is the one
 * that sets m_presentationSupported; the logical device overload leaves that flag as it was.
 */
#include "Surface.hpp"

#include <sstream>

#include "Device.hpp"
#include "Instance.hpp"
#include "PhysicalDevice.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	Surface::Surface (const Instance & instance, VkSurfaceKHR handle) noexcept
		: m_instance{instance}, m_handle{handle}
	{
		this->setCreated();
	}

	Surface::~Surface ()
	{
		// The instance is held by reference and read here, so it must still be a valid object when
		// the surface is destroyed.
		if ( m_instance.handle() != VK_NULL_HANDLE && m_handle != VK_NULL_HANDLE )
		{
			vkDestroySurfaceKHR(m_instance.handle(), m_handle, nullptr);

			m_handle = VK_NULL_HANDLE;

			this->setDestroyed();
		}
	}

	void
	Surface::refresh (const PhysicalDevice & physicalDevice)
	{
		// The capabilities hold the current extent, which changes when the window is resized, so a
		// refresh is needed before sizing a new swap chain.
		m_capabilities = physicalDevice.getSurfaceCapabilities(m_handle);
		m_formats = physicalDevice.getSurfaceFormats(m_handle);
		m_presentModes = physicalDevice.getSurfacePresentModes(m_handle);
	}

	bool
	Surface::update (const std::shared_ptr< PhysicalDevice > & physicalDevice)
	{
		if ( m_handle == VK_NULL_HANDLE )
		{
			TraceError{TracerTag} << "The surface handle is null !";

			return false;
		}

		if ( physicalDevice == nullptr )
		{
			TraceError{TracerTag} << "The physical device is null !";

			return false;
		}

		const auto graphicsFamily = physicalDevice->getFamilyQueueIndex(VK_QUEUE_GRAPHICS_BIT);

		if ( !graphicsFamily.has_value() )
		{
			TraceError{TracerTag} << "The physical device '" << physicalDevice->deviceName() << "' doesn't support graphics !";

			return false;
		}

		/* Only the first graphics family is asked: the device presents from it. */
		m_presentationSupported = physicalDevice->getSurfaceSupport(m_handle, *graphicsFamily);

		// The flag is already overwritten at this point: after a refusal it reads false, while the
		// capabilities, formats and present modes keep their earlier values.
		if ( !m_presentationSupported )
		{
			TraceError{TracerTag} << "The physical device '" << physicalDevice->deviceName() << "' doesn't support graphics presentation !";

			return false;
		}

		this->refresh(*physicalDevice);

		return true;
	}

	bool
	Surface::update (const std::shared_ptr< Device > & device)
	{
		if ( m_handle == VK_NULL_HANDLE )
		{
			TraceError{TracerTag} << "The surface handle is null !";

			return false;
		}

		if ( device == nullptr || device->physicalDevice() == nullptr )
		{
			TraceError{TracerTag} << "The physical device is null !";

			return false;
		}

		this->refresh(*device->physicalDevice());

		return true;
	}

	std::string
	Surface::getCapabilitiesString (const VkSurfaceCapabilitiesKHR & capabilities)
	{
		std::ostringstream text;

		// Masks print as decimal numbers: identity (1) with 90-degree rotation (2) shows 3. A
		// maximum image count of 0 means no limit, and a current extent of 4294967295 means that
		// the swap chain decides the size.
		text << "Minimum image count : " << capabilities.minImageCount << '\n'
			 << "Maximum image count : " << capabilities.maxImageCount << '\n'
			 << "Current extent : [" << capabilities.currentExtent.width << ", " << capabilities.currentExtent.height << "]\n"
			 << "Minimum image extent : [" << capabilities.minImageExtent.width << ", " << capabilities.minImageExtent.height << "]\n"
			 << "Maximum image extent : [" << capabilities.maxImageExtent.width << ", " << capabilities.maxImageExtent.height << "]\n"
			 << "Maximum image array layers : " << capabilities.maxImageArrayLayers << '\n'
			 << "Supported transforms : " << capabilities.supportedTransforms << '\n'
			 << "Current transform : " << static_cast< uint32_t >(capabilities.currentTransform) << '\n'
			 << "Supported composite alpha : " << capabilities.supportedCompositeAlpha << '\n'
			 << "Supported usage flags : " << capabilities.supportedUsageFlags << '\n';

		return text.str();
	}
}
