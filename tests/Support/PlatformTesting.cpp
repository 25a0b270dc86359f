/*
 * Starts a platform manager, a Vulkan instance and a window in that order for a test, and takes
 * them down in reverse. Each stage is stopped only if it reports itself usable, so a start that
 * failed halfway can still go through the same stop, which the destructor also runs. The X11
 * helpers act on a window from outside the harness's own objects.
 */
#include "PlatformTesting.hpp"

#include "Support/TeardownValidation.hpp"

#include <X11/Xlib.h>

namespace Ovl::Tests
{
	namespace
	{
		std::vector< std::string >
		withValidationLayer (std::vector< std::string > items, bool validation)
		{
			if ( validation )
			{
				items.push_back(std::string{Vulkan::Instance::SetLayersOption} + "=" + ValidationLayer);
			}

			return items;
		}
	}

	// The services are built from the parameter, not from m_validation, which is declared later
	// and so is not yet set.
	PlatformHarness::PlatformHarness (std::vector< std::string > items, bool validation)
		: m_services{Identification{"OvalisPlatformTest", Base::Version{1, 2, 3}, "Example", "example.org"}, withValidationLayer(std::move(items), validation)},
		m_validation{validation}
	{
	}

	PlatformHarness::~PlatformHarness ()
	{
		this->stop();
	}

	bool
	PlatformHarness::startPlatform ()
	{
		if ( !m_platform.initialize() || !m_instance.initialize() )
		{
			return false;
		}

		if ( !m_validation )
		{
			return true;
		}

		// The guard takes the instance's handle, so it can only be made after the instance has
		// started.
		m_guard = std::make_unique< ValidationGuard >(m_platform.vulkanLoader().getInstanceProcAddr(), m_instance.handle());

		return m_guard->active();
	}

	bool
	PlatformHarness::startWindow ()
	{
		return m_window.initialize();
	}

	void
	PlatformHarness::stop ()
	{
		if ( m_window.usable() )
		{
			m_window.terminate();
		}

		/* What the engine's messenger reports once the guard went fails the test as the guard would (unless the test
		 * dropped the guard on purpose). */
		const bool guarded = m_guard != nullptr && m_guard->active();
		// The guard goes while the instance it was made from still exists; its state was read just
		// before, since it is lost here.
		m_guard.reset();

		if ( m_instance.usable() )
		{
			if ( guarded )
			{
				failOnTeardownValidationErrors([this] () { m_instance.terminate(); });
			}
			else
			{
				m_instance.terminate();
			}
		}

		if ( m_platform.usable() )
		{
			m_platform.terminate();
		}
	}

	void
	PlatformHarness::pumpEvents (int rounds)
	{
		for ( int round = 0; round < rounds; ++round )
		{
			// Returns early when an event arrives, so ten rounds last about 0.2 s at most when
			// nothing comes.
			glfwWaitEventsTimeout(0.02);
		}
	}

	bool
	PlatformHarness::requestClose (unsigned long window)
	{
		Display * display = XOpenDisplay(nullptr);

		if ( display == nullptr || window == 0 )
		{
			return false;
		}

		XEvent event{};
		event.xclient.type = ClientMessage;
		event.xclient.window = window;
		event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
		event.xclient.format = 32;
		event.xclient.data.l[0] = static_cast< long >(XInternAtom(display, "WM_DELETE_WINDOW", False));
		event.xclient.data.l[1] = CurrentTime;

		// With an empty mask the server sends the event to the client that created the window. A
		// non-zero result does not prove delivery.
		const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;

		XCloseDisplay(display);

		return sent;
	}

	void
	PlatformHarness::unmapWindow (_XDisplay * display, unsigned long window)
	{
		XUnmapWindow(display, window);
		// False keeps the events already queued on this connection.
		XSync(display, False);
	}
}
