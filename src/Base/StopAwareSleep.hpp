#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace Ovl::Base
{
	/**
	 * @brief Sleeps until the deadline, or less: a stop requested on the token (before or during the sleep) ends it at
	 * once, so that a thread told to stop does not finish a nap first.
	 * @return true when the deadline passed, false when a stop ended the sleep. Any thread.
	 */
	inline bool
	sleepUntil (const std::stop_token & stopToken, std::chrono::steady_clock::time_point deadline)
	{
		/* Nothing notifies this condition variable: only the stop request (through its callback) or the deadline ends the wait. */
		std::mutex mutex;
		std::condition_variable_any wakeUp;
		std::unique_lock< std::mutex > lock{mutex};

		return !wakeUp.wait_until(lock, stopToken, deadline, [] () { return false; }) && !stopToken.stop_requested();
	}

	/** @brief sleepUntil() for a duration from now. Any thread. */
	inline bool
	sleepFor (const std::stop_token & stopToken, std::chrono::steady_clock::duration duration)
	{
		return sleepUntil(stopToken, std::chrono::steady_clock::now() + duration);
	}
}
