/*
 * Wraps Xlib and one Linux scheduling call behind functions whose interface needs no Xlib header.
 * Two process-wide hooks carry the error handling: setDisplayLossHandler() and
 * setWindowErrorHandler() fill them, and the handlers registered with Xlib read them when a
 * connection breaks or a request is refused. The window hook and the broken-connection flag are
 * atomic, because Xlib runs a handler on whichever thread's call met the error. The urgency
 * functions work on the caller's connection, while the sleep inhibitor and the reachability test
 * open their own.
 */
#include "NativeWindow.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sstream>

/* Before Xlib, whose macros (Success, None, ...) would rewrite the engine's names. */
#include "Tracer.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>

namespace Ovl::PlatformSpecific
{
	namespace
	{
		/* The kernel's scheduling attributes (the header that declares them clashes with the C library's). */
		struct SchedulingAttributes final
		{
			// The kernel reads this structure byte by byte, so the order and widths of the fields
			// are fixed: 4 + 4 + 8 + 4 + 4 + 8 + 8 + 8 = 48 bytes, without padding.
			uint32_t size;
			uint32_t policy;
			uint64_t flags;
			int32_t nice;
			uint32_t priority;
			uint64_t runtime;
			uint64_t deadline;
			uint64_t period;
		};

		constexpr uint32_t DeadlinePolicy{6};

		struct DisplayLossHook final
		{
			DisplayLossCallback callback{nullptr};
			void * userData{nullptr};
		};

		// Xlib keeps the address of this hook as the exit handler's user data, so it must outlive
		// the watch. A null callback means that no connection is watched.
		DisplayLossHook s_displayLossHook;
		XIOErrorHandler s_previousIOErrorHandler{nullptr};

		constexpr auto XTracerTag{"X11"};

		struct WindowErrorHook final
		{
			std::atomic< unsigned long > window{0};
			std::atomic< WindowLossCallback > callback{nullptr};
			std::atomic< void * > userData{nullptr};
			std::atomic_bool lost{false};
			std::atomic< uint64_t > errors{0};
		};

		WindowErrorHook s_windowErrorHook;
		bool s_errorHandlerInstalled{false};

		/* Xlib's default report prints the error and ends the process. Xlib allows no request from here; XGetErrorText only
		 * reads its local error database. */
		int
		onProtocolError (Display * display, XErrorEvent * event)
		{
			auto & hook = s_windowErrorHook;
			hook.errors.fetch_add(1, std::memory_order_relaxed);

			// Zero stands for "no window watched", so an error that carries resource 0 must not
			// match it.
			const bool aboutWindow = (event->error_code == BadWindow || event->error_code == BadDrawable) && event->resourceid != 0
				&& event->resourceid == hook.window.load(std::memory_order_acquire);

			// Tested before the trace, so a lost window adds to the error count but not to the
			// log.
			if ( aboutWindow && hook.lost.load(std::memory_order_acquire) )
			{
				return 0;
			}

			char text[160]{};
			XGetErrorText(display, event->error_code, text, sizeof(text));

			// A stream of its own keeps std::hex away from the decimal codes in the trace.
			std::ostringstream resource;
			resource << std::hex << event->resourceid;

			TraceWarning{XTracerTag} << "X protocol error '" << text << "' (code " << static_cast< int >(event->error_code) << ", request "
									 << static_cast< int >(event->request_code) << "." << static_cast< int >(event->minor_code) << ", resource 0x" << resource.str() << ").";

			// The exchange lets a single caller through, even when two threads receive errors
			// about the window at the same time.
			if ( aboutWindow && !hook.lost.exchange(true, std::memory_order_acq_rel) )
			{
				if ( const auto callback = hook.callback.load(std::memory_order_acquire); callback != nullptr )
				{
					callback(hook.userData.load(std::memory_order_acquire));
				}
			}

			return 0;
		}

		/* Xlib's default report ends the process: the loss is reported by the exit handler's callback instead. */
		int
		onDisplayIOError (Display * /*display*/)
		{
			return 0;
		}

		std::atomic_bool s_displayConnectionBroke{false};

		/* Returning keeps the process alive (Xlib's default exit handler ends it). */
		void
		onDisplayIOErrorExit (Display * /*display*/, void * userData)
		{
			// Set before the callback runs, so that displayConnectionBroke() already answers true
			// inside it. Nothing resets it.
			s_displayConnectionBroke.store(true, std::memory_order_release);

			if ( const auto * hook = static_cast< const DisplayLossHook * >(userData); hook != nullptr && hook->callback != nullptr )
			{
				hook->callback(hook->userData);
			}
		}
	}

	bool
	displayConnectionBroke () noexcept
	{
		return s_displayConnectionBroke.load(std::memory_order_acquire);
	}

	void
	setDisplayLossHandler (_XDisplay * display, DisplayLossCallback callback, void * userData) noexcept
	{
		if ( callback == nullptr )
		{
			// Without a watch there is no saved handler to put back: going on would replace the
			// current one with Xlib's default.
			if ( s_displayLossHook.callback == nullptr )
			{
				return;
			}

			/* A dead connection is not touched: only the callback is forgotten. */
			if ( display != nullptr )
			{
				XSetIOErrorExitHandler(display, nullptr, nullptr);
			}

			XSetIOErrorHandler(s_previousIOErrorHandler);
			s_previousIOErrorHandler = nullptr;
			s_displayLossHook = {};

			return;
		}

		if ( display == nullptr )
		{
			return;
		}

		// Only the first watch saves the previous handler. Saving again on a change of connection
		// or callback would store onDisplayIOError itself, and ending the watch would then restore
		// that.
		if ( s_displayLossHook.callback == nullptr )
		{
			s_previousIOErrorHandler = XSetIOErrorHandler(onDisplayIOError);
		}

		s_displayLossHook = {callback, userData};
		XSetIOErrorExitHandler(display, onDisplayIOErrorExit, &s_displayLossHook);
	}

	void
	setWindowErrorHandler (unsigned long window, WindowLossCallback callback, void * userData) noexcept
	{
		auto & hook = s_windowErrorHook;

		/* The report stays ours for the rest of the process: the window's owner may still touch a lost window while it stops,
		 * and Xlib's default would end the process there. A lost window stays silent. */
		if ( callback == nullptr )
		{
			hook.callback.store(nullptr, std::memory_order_release);
			hook.userData.store(nullptr, std::memory_order_release);

			// A lost window keeps its identifier here, so that later errors about it still match
			// and are dropped by onProtocolError().
			if ( !hook.lost.load(std::memory_order_acquire) )
			{
				hook.window.store(0, std::memory_order_release);
			}

			return;
		}

		hook.callback.store(nullptr, std::memory_order_release);
		hook.userData.store(userData, std::memory_order_release);
		hook.window.store(window, std::memory_order_release);
		hook.lost.store(false, std::memory_order_release);
		// Published last: a handler that loads this callback also sees the user data stored before
		// it.
		hook.callback.store(callback, std::memory_order_release);

		if ( !s_errorHandlerInstalled )
		{
			XSetErrorHandler(onProtocolError);
			s_errorHandlerInstalled = true;
		}
	}

	uint64_t
	receivedXErrorCount () noexcept
	{
		return s_windowErrorHook.errors.load(std::memory_order_relaxed);
	}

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
		// No event loop serves this connection, so the requests would otherwise wait in Xlib's
		// output buffer.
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

		// Needs no flush of its own: closing the connection sends what is still buffered.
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

		SchedulingAttributes attributes{};
		attributes.size = sizeof(attributes);
		attributes.policy = DeadlinePolicy;
		// In nanoseconds: a computation of 2 ms in a period of 10 ms gives a runtime of 2,000,000
		// and a deadline and period of 10,000,000. The check above keeps runtime ≤ deadline ≤
		// period, which the kernel demands.
		attributes.runtime = static_cast< uint64_t >(computation.count());
		attributes.deadline = static_cast< uint64_t >(period.count());
		attributes.period = static_cast< uint64_t >(period.count());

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

		// XSetWMHints() replaces the whole property, so the present hints are read first and only
		// the urgency bit changes. A window without hints starts from zeroed ones.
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
		// Sends the request without waiting for the server, so true means sent, not accepted; a
		// refusal arrives later as a protocol error.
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

	bool
	isDisplayReachable () noexcept
	{
		// For Wayland a non-empty variable is enough and no connection is tried; an empty one
		// counts as unset and leaves the answer to the X display.
		if ( const char * wayland = std::getenv("WAYLAND_DISPLAY"); wayland != nullptr && wayland[0] != '\0' )
		{
			return true;
		}

		if ( const char * name = std::getenv("DISPLAY"); name == nullptr || name[0] == '\0' )
		{
			return false;
		}

		Display * display = XOpenDisplay(nullptr);

		if ( display == nullptr )
		{
			return false;
		}

		XCloseDisplay(display);

		return true;
	}
}
