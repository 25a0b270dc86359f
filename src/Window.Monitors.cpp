/*
 * Turns the windowing library's monitor handles into device records, picks the monitor a window
 * opens on, and keeps the records current while monitors come and go. During onInitialize(),
 * checkMonitors() fills m_monitors and registers the hot-plug callback, which later refills the
 * same list and notifies the observers. The static s_monitorCallbackReceiver ties that callback to
 * one window, because the library hands it a monitor but no window.
 */
#include "Window.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "PlatformManager.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/Surface.hpp"
#include "Window.Internal.hpp"

namespace Ovl
{
	using namespace WindowDetail;

	// Fails only when the system has no monitor. A window that cannot receive the hot-plug events
	// still gets true, and its list then stays as read here.
	bool
	Window::checkMonitors (bool showInformation)
	{
		this->refreshMonitorDevices();

		const auto monitors = getMonitors();

		if ( monitors.empty() )
		{
			TraceFatal{ClassId} << "There is no monitor on the system !";

			return false;
		}

		if ( showInformation )
		{
			TraceInfo{ClassId} << monitors.size() << " monitor(s) available(s).";

			for ( auto * monitor : monitors )
			{
				const auto modes = getMonitorModes(monitor);
				const char * name = glfwGetMonitorName(monitor);
				TraceInfo trace{ClassId};

				trace << "Monitor '" << (name != nullptr ? name : "Unknown") << "' added with " << modes.size() << " modes available :\n";

				for ( const auto & mode : modes )
				{
					// The depth is the sum of the channel bits: 8 + 8 + 8 prints as
					// "1920x1080x24@60hz".
					trace << "\t - " << mode.width << "x" << mode.height << "x" << (mode.redBits + mode.greenBits + mode.blueBits) << "@" << mode.refreshRate << "hz\n";
				}
			}
		}

		// A repeated call from the receiving window keeps the registration it already holds.
		if ( s_monitorCallbackReceiver == this )
		{
			return true;
		}

		if ( s_monitorCallbackReceiver != nullptr )
		{
			TraceError{ClassId} << "Another window already receives the monitor hot-plug events : this one will not.";

			return true;
		}

		s_monitorCallbackReceiver = this;
		glfwSetMonitorCallback(monitorConfigurationChanged);

		// The cleanup captures nothing, since both things it undoes are global. Clearing the
		// receiver lets another window register through checkMonitors().
		m_monitorCallbackRegistration = Base::ScopedRegistration{[] () {
			glfwSetMonitorCallback(nullptr);
			s_monitorCallbackReceiver = nullptr;
		}};

		return true;
	}

	// Rebuilds the list from nothing, so an unplugged monitor leaves no record behind. The records
	// keep the library's order: up to MaxMonitors, record n describes the monitor that
	// getMonitor(n) picks.
	void
	Window::refreshMonitorDevices ()
	{
		m_monitors.clear();

		auto * primary = glfwGetPrimaryMonitor();

		for ( auto * monitor : getMonitors() )
		{
			if ( m_monitors.size() >= MaxMonitors )
			{
				break;
			}

			MonitorDevice device;

			if ( const char * name = glfwGetMonitorName(monitor); name != nullptr )
			{
				device.name = name;
			}

			device.primary = monitor == primary;
			glfwGetMonitorPhysicalSize(monitor, &device.physicalWidth, &device.physicalHeight);
			glfwGetMonitorPos(monitor, &device.xPosition, &device.yPosition);

			// Without a current video mode the record keeps its default size, rate and depth.
			if ( const GLFWvidmode * mode = glfwGetVideoMode(monitor); mode != nullptr )
			{
				device.modeWidth = mode->width;
				device.modeHeight = mode->height;
				device.refreshRate = mode->refreshRate;
				device.colorDepth = mode->redBits + mode->greenBits + mode->blueBits;
			}

			glfwGetMonitorContentScale(monitor, &device.xScale, &device.yScale);

			m_monitors.emplace_back(std::move(device));
		}
	}

	std::vector< GLFWmonitor * >
	Window::getMonitors ()
	{
		int count = 0;
		GLFWmonitor ** monitors = glfwGetMonitors(&count);

		if ( monitors == nullptr || count <= 0 )
		{
			return {};
		}

		// Copies the handles out of the library's own array, which is only valid until the monitor
		// configuration changes.
		return {monitors, monitors + count};
	}

	std::vector< GLFWvidmode >
	Window::getMonitorModes (GLFWmonitor * monitor)
	{
		int count = 0;
		const GLFWvidmode * modes = monitor != nullptr ? glfwGetVideoModes(monitor, &count) : nullptr;

		if ( modes == nullptr || count <= 0 )
		{
			return {};
		}

		return {modes, modes + count};
	}

	GLFWmonitor *
	Window::getMonitor (int index) const
	{
		const auto monitors = getMonitors();

		if ( monitors.empty() )
		{
			TraceError{ClassId} << "The is no monitor on this system !";

			return nullptr;
		}

		// A negative index means "use the setting". With two monitors, -1 and a stored 1 give the
		// second monitor, while index 5 falls through to the primary one.
		const uint32_t position = index < 0 ? m_primaryServices.settings().getOrSetDefault< uint32_t >(PreferredMonitorKey, 0) : static_cast< uint32_t >(index);

		if ( position < monitors.size() )
		{
			return monitors[position];
		}

		TraceError{ClassId} << "The monitor #" << position << " doesn't exists. Using the primary monitor.";

		return glfwGetPrimaryMonitor();
	}

	std::array< int32_t, 2 >
	Window::getDesktopPosition (GLFWmonitor * monitor) const
	{
		if ( m_windowless )
		{
			return {0, 0};
		}

		if ( monitor == nullptr )
		{
			monitor = glfwGetPrimaryMonitor();

			if ( monitor == nullptr )
			{
				TraceError{ClassId} << "Unable to query the primary monitor !";

				return {0, 0};
			}
		}

		int x = 0;
		int y = 0;

		// The position call returns nothing, so the error state is its only sign of failure; an
		// older error left pending would be taken for this one.
		clearLibraryError();
		glfwGetMonitorPos(monitor, &x, &y);

		if ( isQueryFailure(takeLibraryError()) )
		{
			return {0, 0};
		}

		return {x, y};
	}

	std::array< uint32_t, 2 >
	Window::getDesktopSize (GLFWmonitor * monitor) const
	{
		if ( m_windowless )
		{
			return {WindowlessScreenSize, WindowlessScreenSize};
		}

		if ( monitor == nullptr )
		{
			monitor = glfwGetPrimaryMonitor();

			if ( monitor == nullptr )
			{
				TraceError{ClassId} << "Unable to query the primary monitor !";

				return {0, 0};
			}
		}

		if ( const GLFWvidmode * mode = glfwGetVideoMode(monitor); mode != nullptr )
		{
			// Negative dimensions become 0 instead of wrapping to huge unsigned values.
			return {nonNegative(mode->width), nonNegative(mode->height)};
		}

		return {0, 0};
	}

	void
	Window::monitorConfigurationChanged (GLFWmonitor * /*monitor*/, int event)
	{
		if ( event == GLFW_CONNECTED )
		{
			TraceInfo{ClassId} << "New monitor added to the configuration !";
		}
		else if ( event == GLFW_DISCONNECTED )
		{
			TraceInfo{ClassId} << "New monitor removed from the configuration !";
		}

		if ( s_monitorCallbackReceiver != nullptr )
		{
			// The list is refreshed before the notification, so observers of MonitorsChanged read
			// the new configuration.
			s_monitorCallbackReceiver->refreshMonitorDevices();
			s_monitorCallbackReceiver->notify(MonitorsChanged);
		}
	}
}
