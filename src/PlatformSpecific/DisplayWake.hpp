#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

struct _XDisplay;

namespace Ovl::PlatformSpecific
{
	/** @brief The outcome of wakeDisplays(). */
	enum class WakeDisplaysResult : uint8_t
	{
		AlreadyAwake = 0,
		Woken = 1,
		TimedOut = 2,
		Failed = 3
	};

	/** @brief The display-server operations that wakeDisplays() drives (replaceable in tests). */
	struct DisplayPowerControl final
	{
		/** @brief Whether at least one display is awake; empty when the query failed. No display counts as asleep. */
		std::function< std::optional< bool > () > anyDisplayAwake;
		/** @brief Declares user activity so that the displays wake up; false on failure. */
		std::function< bool () > declareUserActivity;
		/** @brief Ends the declared activity. */
		std::function< void () > releaseUserActivity;
		/** @brief Waits between two polls. */
		std::function< void (std::chrono::milliseconds) > sleep;
	};

	/** @brief The interval between two polls of wakeDisplays(). */
	static constexpr std::chrono::milliseconds WakeDisplaysPollInterval{50};

	/**
	 * @brief Stops the desktop from restoring or recording the window state of this process.
	 * @note The X11 desktop restores no window state by itself: nothing to switch off. Main thread, before any window.
	 */
	void disableWindowStateRestoration () noexcept;

	/**
	 * @brief A connection to the X server named by "DISPLAY", open while the object holds it.
	 * @note An X server that resets when its last client leaves (Xvfb or Xorg started without -noreset, as xvfb-run
	 * starts it) refuses or drops a connection made while it resets: a connection closed right before the next one opens
	 * (a probe, then the windowing library's own) fails that next one often. Held across the start, it keeps the server
	 * from resetting under the connections made meanwhile. A broken connection is let go without a word to the server
	 * (Xlib would end the process). Main thread.
	 */
	class DisplayHold final
	{
		public:

			DisplayHold () noexcept = default;
			DisplayHold (const DisplayHold & copy) = delete;
			DisplayHold & operator= (const DisplayHold & copy) = delete;
			DisplayHold (DisplayHold && other) = delete;
			DisplayHold & operator= (DisplayHold && other) = delete;

			~DisplayHold () { this->release(); }

			/**
			 * @brief Opens the connection unless held, trying again after the delay when it is refused (a resetting server
			 * refuses the connections it receives meanwhile), at most that many times in all.
			 * @return false when the server cannot be reached (no attempt is repeated without a "DISPLAY" to reach).
			 */
			bool acquire (uint32_t attempts = 1, std::chrono::milliseconds retryDelay = {}) noexcept;

			/** @brief Closes the connection, if held. */
			void release () noexcept;

			/** @brief The held connection, null when none. */
			[[nodiscard]]
			_XDisplay * display () const noexcept { return m_display; }

		private:

			_XDisplay * m_display{nullptr};
	};

	/**
	 * @brief Makes sure a display is awake, waking them when all sleep (X server screen saver and display power
	 * management of the display named by "DISPLAY").
	 * @param timeoutMilliseconds How long to wait for a display to wake: timeout / 50 + 1 polls, 50 ms apart.
	 * @return AlreadyAwake, Woken, TimedOut, or Failed when the server cannot be reached. Main thread; blocks while it polls.
	 */
	WakeDisplaysResult wakeDisplays (uint32_t timeoutMilliseconds);

	/** @brief The same over a connection the caller holds (DisplayHold); Failed for none. The thread that holds it; blocks while it polls. */
	WakeDisplaysResult wakeDisplays (uint32_t timeoutMilliseconds, _XDisplay * display);

	/**
	 * @brief The same algorithm over given operations.
	 * @note The activity, once declared, is released before returning Woken or TimedOut.
	 */
	WakeDisplaysResult wakeDisplays (uint32_t timeoutMilliseconds, const DisplayPowerControl & control);
}
