#pragma once

#include <chrono>
#include <cstdint>

/* Xlib's connection type, without the Xlib headers. */
struct _XDisplay;

namespace Ovl::PlatformSpecific
{
	/**
	 * @brief Keeps the display awake (no screen saver, no display power saving) while held, through the X server's
	 * screen-saver extension on a connection of its own to the display named by "DISPLAY".
	 * @note The suspension ends with the connection, so a crashed process never leaves the display awake for good.
	 * Not copyable. Main thread.
	 */
	class DisplaySleepInhibitor final
	{
		public:

			DisplaySleepInhibitor () noexcept = default;

			DisplaySleepInhibitor (const DisplaySleepInhibitor & copy) = delete;
			DisplaySleepInhibitor (DisplaySleepInhibitor && other) = delete;
			DisplaySleepInhibitor & operator= (const DisplaySleepInhibitor & copy) = delete;
			DisplaySleepInhibitor & operator= (DisplaySleepInhibitor && other) = delete;

			/** @brief Releases the suspension when held. */
			~DisplaySleepInhibitor ();

			/**
			 * @brief Suspends the screen saver; true at once when already held.
			 * @return false when the display cannot be reached or lacks the screen-saver extension.
			 */
			bool acquire () noexcept;

			/** @brief Lets the screen saver run again; nothing when not held. */
			void release () noexcept;

			[[nodiscard]]
			bool isHeld () const noexcept { return m_held; }

		private:

			_XDisplay * m_connection{nullptr};
			bool m_held{false};
	};

	/**
	 * @brief Gives the calling thread a real-time budget: at most `computation` of CPU time in every `period`
	 * (the deadline scheduling class, whose deadline is the period).
	 * @return false, leaving the thread unchanged, when period ≤ 0, period > 1 s, computation ≤ 0 or computation > period,
	 * or when the system refuses (usually for lack of privileges). Acts on the calling thread.
	 */
	bool setCurrentThreadTimeConstraint (std::chrono::nanoseconds period, std::chrono::nanoseconds computation) noexcept;

	/** @brief Called once when the connection to the display server breaks. */
	using DisplayLossCallback = void (*) (void * userData);

	/**
	 * @brief Watches an X connection: when it breaks, the callback runs (on the thread whose Xlib call found the loss)
	 * and the process goes on; every later call on that connection fails quietly. A null callback restores Xlib's
	 * defaults, which end the process; a null display with a null callback only forgets the callback (for a
	 * connection already lost, which must not be touched).
	 * @note One connection is watched at a time (the windowing library's). While watched, Xlib's process-wide
	 * fatal-error report is replaced by a silent one. Main thread.
	 */
	void setDisplayLossHandler (_XDisplay * display, DisplayLossCallback callback, void * userData) noexcept;

	/**
	 * @brief Whether a watched connection broke in this process: nothing may be sent on it any more (Xlib's defaults,
	 * restored when the watch ends, would end the process at the next flush). Any thread.
	 */
	[[nodiscard]]
	bool displayConnectionBroke () noexcept;

	/** @brief Called once when an X protocol error names the watched window: it was destroyed behind the windowing library's back. */
	using WindowLossCallback = void (*) (void * userData);

	/**
	 * @brief Replaces Xlib's report of protocol errors, which ends the process, by one that traces the error (Warning under
	 * "X11") and lets the process go on. An error about the watched window (BadWindow or BadDrawable naming it) means the
	 * window no longer exists: the callback runs once, on the thread whose Xlib call received the error, and later errors
	 * about that window are not traced. A null callback stops watching (a lost window stays silent); the report stays
	 * installed for the rest of the process, since Xlib's own would end it.
	 * @note Process-wide; one window is watched at a time. The callback must not wait for the display. Main thread.
	 */
	void setWindowErrorHandler (unsigned long window, WindowLossCallback callback, void * userData) noexcept;

	/** @brief The number of X protocol errors received while a window was watched (any thread). */
	[[nodiscard]]
	uint64_t receivedXErrorCount () noexcept;

	/**
	 * @brief Sets or clears the urgency flag of the window manager hints ("WM_HINTS") of an X window, which makes
	 * the desktop draw attention to it (taskbar entry, window decorations).
	 * @return false when the connection or the window is missing. Main thread.
	 */
	bool setWindowUrgency (_XDisplay * display, unsigned long window, bool urgent) noexcept;

	/** @brief Whether the urgency flag of an X window's manager hints is set; false when it has no hints. */
	[[nodiscard]]
	bool isWindowUrgent (_XDisplay * display, unsigned long window) noexcept;

	/**
	 * @brief Whether a display server accepts connections: "WAYLAND_DISPLAY" is set, or the X display named by "DISPLAY"
	 * opens (a connection of its own, closed at once). Any thread.
	 */
	[[nodiscard]]
	bool isDisplayReachable () noexcept;
}
