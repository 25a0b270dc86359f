#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace Ovl::Tests
{
	/**
	 * @brief Runs a call on a thread of its own and reports whether it ended within the time: a call that would wait
	 * for a lock the calling thread holds shows as false, not as a hung test.
	 * @note The thread is detached: a late call ends once the caller lets its lock go, so whatever the call reaches must
	 * outlive that moment.
	 */
	[[nodiscard]]
	inline
	bool
	finishesWithin (std::function< void () > call, std::chrono::milliseconds limit = std::chrono::seconds{3})
	{
		auto done = std::make_shared< std::promise< void > >();
		auto finished = done->get_future();

		std::thread{[call = std::move(call), done] {
			call();
			done->set_value();
		}}.detach();

		return finished.wait_for(limit) == std::future_status::ready;
	}
}
