#include "DisplayWake.hpp"

#include <memory>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace Ovl::PlatformSpecific
{
	namespace
	{
		struct DisplayCloser final
		{
			void
			operator() (Display * display) const noexcept
			{
				XCloseDisplay(display);
			}
		};

		using DisplayConnection = std::unique_ptr< Display, DisplayCloser >;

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

		if ( !control.declareUserActivity() )
		{
			return WakeDisplaysResult::Failed;
		}

		const uint32_t polls = timeoutMilliseconds / static_cast< uint32_t >(WakeDisplaysPollInterval.count()) + 1;

		for ( uint32_t poll = 0; poll < polls; ++poll )
		{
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

	WakeDisplaysResult
	wakeDisplays (uint32_t timeoutMilliseconds)
	{
		const DisplayConnection display{XOpenDisplay(nullptr)};

		const DisplayPowerControl control{
			.anyDisplayAwake = [&display] () {
				return isServerAwake(display.get());
			},
			.declareUserActivity = [&display] () {
				if ( display == nullptr )
				{
					return false;
				}

				/* Counts as input: the screen saver stops and the monitors are switched back on. */
				XResetScreenSaver(display.get());

				if ( int eventBase = 0, errorBase = 0; DPMSQueryExtension(display.get(), &eventBase, &errorBase) != False && DPMSCapable(display.get()) != False )
				{
					DPMSForceLevel(display.get(), DPMSModeOn);
				}

				XFlush(display.get());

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
