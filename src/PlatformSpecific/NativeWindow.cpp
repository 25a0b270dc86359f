#include "NativeWindow.hpp"

#include <cstring>

#include <linux/sched.h>
#include <linux/sched/types.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>

namespace Ovl::PlatformSpecific
{
	DisplaySleepInhibitor::~DisplaySleepInhibitor ()
	{
		this->release();
	}

	bool
	DisplaySleepInhibitor::acquire () noexcept
	{
		if ( m_held )
		{
			return true;
		}

		Display * display = XOpenDisplay(nullptr);

		if ( display == nullptr )
		{
			return false;
		}

		int eventBase = 0;
		int errorBase = 0;

		if ( XScreenSaverQueryExtension(display, &eventBase, &errorBase) == False )
		{
			XCloseDisplay(display);

			return false;
		}

		XScreenSaverSuspend(display, True);
		/* A running screen saver stops at once. */
		XResetScreenSaver(display);
		XSync(display, False);

		m_connection = display;
		m_held = true;

		return true;
	}

	void
	DisplaySleepInhibitor::release () noexcept
	{
		if ( !m_held )
		{
			return;
		}

		XScreenSaverSuspend(m_connection, False);
		XCloseDisplay(m_connection);

		m_connection = nullptr;
		m_held = false;
	}

	bool
	setCurrentThreadTimeConstraint (std::chrono::nanoseconds period, std::chrono::nanoseconds computation) noexcept
	{
		constexpr std::chrono::nanoseconds MaximumPeriod{1'000'000'000};

		if ( period.count() <= 0 || period > MaximumPeriod || computation.count() <= 0 || computation > period )
		{
			return false;
		}

		sched_attr attributes{};
		attributes.size = sizeof(attributes);
		attributes.sched_policy = SCHED_DEADLINE;
		attributes.sched_runtime = static_cast< uint64_t >(computation.count());
		attributes.sched_deadline = static_cast< uint64_t >(period.count());
		attributes.sched_period = static_cast< uint64_t >(period.count());

		/* The calling thread (0); EPERM without the privilege, EBUSY when the bandwidth is taken. */
		return ::syscall(SYS_sched_setattr, 0, &attributes, 0U) == 0;
	}

	bool
	setWindowUrgency (_XDisplay * display, unsigned long window, bool urgent) noexcept
	{
		if ( display == nullptr || window == 0 )
		{
			return false;
		}

		XWMHints * existing = XGetWMHints(display, window);
		XWMHints hints{};

		if ( existing != nullptr )
		{
			hints = *existing;
			XFree(existing);
		}

		if ( urgent )
		{
			hints.flags |= XUrgencyHint;
		}
		else
		{
			hints.flags &= ~XUrgencyHint;
		}

		XSetWMHints(display, window, &hints);
		XFlush(display);

		return true;
	}

	bool
	isWindowUrgent (_XDisplay * display, unsigned long window) noexcept
	{
		if ( display == nullptr || window == 0 )
		{
			return false;
		}

		XWMHints * hints = XGetWMHints(display, window);

		if ( hints == nullptr )
		{
			return false;
		}

		const bool urgent = (hints->flags & XUrgencyHint) != 0;

		XFree(hints);

		return urgent;
	}
}
