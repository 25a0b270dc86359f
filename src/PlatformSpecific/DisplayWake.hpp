#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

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
	 * @brief Makes sure a display is awake, waking them when all sleep (X server screen saver and display power
	 * management of the display named by "DISPLAY").
	 * @param timeoutMilliseconds How long to wait for a display to wake: timeout / 50 + 1 polls, 50 ms apart.
	 * @return AlreadyAwake, Woken, TimedOut, or Failed when the server cannot be reached. Main thread; blocks while it polls.
	 */
	WakeDisplaysResult wakeDisplays (uint32_t timeoutMilliseconds);

	/**
	 * @brief The same algorithm over given operations.
	 * @note The activity, once declared, is released before returning Woken or TimedOut.
	 */
	WakeDisplaysResult wakeDisplays (uint32_t timeoutMilliseconds, const DisplayPowerControl & control);
}
