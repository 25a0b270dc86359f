/*
 * Wakes sleeping monitors through the X server and keeps a connection to that server open on
 * demand. The overloads of wakeDisplays() build on each other: the first opens a temporary
 * DisplayHold, the second wraps its connection in a DisplayPowerControl, and the last runs the
 * query, declare and poll sequence on those operations alone.
 */
#include "DisplayWake.hpp"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

#include "NativeWindow.hpp"

namespace Ovl::PlatformSpecific
{
	namespace
	{
		/* An X server without power management keeps its screens on. */
		std::optional< bool >
		isServerAwake (Display * display) noexcept
		{
			if ( display == nullptr )
			{
				return std::nullopt;
			}

			int eventBase = 0;
			int errorBase = 0;

			if ( DPMSQueryExtension(display, &eventBase, &errorBase) == False || DPMSCapable(display) == False )
			{
				return true;
			}

			CARD16 level = DPMSModeOn;
			BOOL enabled = False;

			if ( DPMSInfo(display, &level, &enabled) == False )
			{
				return std::nullopt;
			}

			// With power management disabled the level does not matter and the screens count as
			// awake. Otherwise standby, suspend and off all count as asleep.
			return enabled == False || level == DPMSModeOn;
		}
	}

	void
	disableWindowStateRestoration () noexcept
	{
		/* Nothing restores window state on this desktop. */
	}

	WakeDisplaysResult
	wakeDisplays (uint32_t timeoutMilliseconds, const DisplayPowerControl & control)
	{
		const auto initial = control.anyDisplayAwake();

		if ( !initial.has_value() )
		{
			return WakeDisplaysResult::Failed;
		}

		if ( *initial )
		{
			return WakeDisplaysResult::AlreadyAwake;
		}

		// Nothing was declared in this case, so there is nothing to release.
		if ( !control.declareUserActivity() )
		{
			return WakeDisplaysResult::Failed;
		}

		// The added 1 guarantees a poll even for a timeout of 0. A timeout of 120 ms gives 120 /
		// 50 + 1 = 3 polls.
		const uint32_t polls = timeoutMilliseconds / static_cast< uint32_t >(WakeDisplaysPollInterval.count()) + 1;

		for ( uint32_t poll = 0; poll < polls; ++poll )
		{
			// A query that fails during the wait counts as not awake yet, unlike the first query,
			// whose failure ends the call.
			if ( const auto awake = control.anyDisplayAwake(); awake.has_value() && *awake )
			{
				control.releaseUserActivity();

				return WakeDisplaysResult::Woken;
			}

			control.sleep(WakeDisplaysPollInterval);
		}

		control.releaseUserActivity();

		return WakeDisplaysResult::TimedOut;
	}

	bool
	DisplayHold::acquire (uint32_t attempts, std::chrono::milliseconds retryDelay) noexcept
	{
		if ( m_display != nullptr )
		{
			return true;
		}

		const char * name = std::getenv("DISPLAY");

		// At least one attempt is made, even when 0 are asked for. The delay comes before each
		// repeated attempt, so neither a first success nor the last failure waits.
		for ( uint32_t attempt = 0; m_display == nullptr && attempt < std::max(attempts, 1U); ++attempt )
		{
			if ( attempt > 0 )
			{
				if ( name == nullptr || name[0] == '\0' )
				{
					break;
				}

				std::this_thread::sleep_for(retryDelay);
			}

			m_display = XOpenDisplay(nullptr);
		}

		if ( m_display != nullptr )
		{
			/* A server gone meanwhile ends this connection without ending the process. */
			XSetIOErrorExitHandler(m_display, [] (Display * /*display*/, void * /*userData*/) { }, nullptr);
		}

		return m_display != nullptr;
	}

	void
	DisplayHold::release () noexcept
	{
		if ( m_display == nullptr )
		{
			return;
		}

		if ( !displayConnectionBroke() )
		{
			XCloseDisplay(m_display);
		}

		// Makes a second release(), such as the destructor's, do nothing, and lets acquire() open
		// a new connection.
		m_display = nullptr;
	}

	WakeDisplaysResult
	wakeDisplays (uint32_t timeoutMilliseconds)
	{
		DisplayHold hold;

		// The result can be ignored: a failed attempt leaves a null display, which isServerAwake()
		// answers with no value, and that becomes Failed.
		static_cast< void >(hold.acquire());

		return wakeDisplays(timeoutMilliseconds, hold.display());
	}

	WakeDisplaysResult
	wakeDisplays (uint32_t timeoutMilliseconds, Display * display)
	{
		const DisplayPowerControl control{
			.anyDisplayAwake = [display] () {
				return isServerAwake(display);
			},
			.declareUserActivity = [display] () {
				if ( display == nullptr )
				{
					return false;
				}

				/* Counts as input: the screen saver stops and the monitors are switched back on. */
				XResetScreenSaver(display);

				if ( int eventBase = 0, errorBase = 0; DPMSQueryExtension(display, &eventBase, &errorBase) != False && DPMSCapable(display) != False )
				{
					DPMSForceLevel(display, DPMSModeOn);
				}

				// Xlib buffers requests; the flush sends them now instead of with the next query.
				XFlush(display);

				return true;
			},
			.releaseUserActivity = [] () {
				/* A reset is a single event: nothing stays held. */
			},
			.sleep = [] (std::chrono::milliseconds duration) {
				std::this_thread::sleep_for(duration);
			}};

		return wakeDisplays(timeoutMilliseconds, control);
	}
}
