#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Ovl::Base
{
	/**
	 * @brief Lets a loop that sleeps between its cycles be woken early: producers call notify() when they
	 * queue work, the loop waits with waitFor() in place of a fixed sleep.
	 * @note notify() from any thread; waitFor() from the one loop thread. A notification that comes while
	 * the loop is busy is kept, so the next wait returns at once.
	 */
	class WakeUpSignal final
	{
		public:

			WakeUpSignal () noexcept = default;

			WakeUpSignal (const WakeUpSignal & copy) = delete;
			WakeUpSignal (WakeUpSignal && other) = delete;
			WakeUpSignal & operator= (const WakeUpSignal & copy) = delete;
			WakeUpSignal & operator= (WakeUpSignal && other) = delete;

			~WakeUpSignal () = default;

			/** @brief Wakes the waiting loop, or the next wait when none waits. Any thread. */
			void
			notify ()
			{
				{
					const std::lock_guard< std::mutex > guard{m_mutex};
					m_notified = true;
				}

				m_condition.notify_one();
			}

			/**
			 * @brief Waits until notified or until the delay has passed, and consumes the notification.
			 * @return true when notified, false when the delay passed. Loop thread.
			 */
			bool
			waitFor (std::chrono::steady_clock::duration delay)
			{
				std::unique_lock< std::mutex > lock{m_mutex};
				const bool notified = m_condition.wait_for(lock, delay, [this] { return m_notified; });
				m_notified = false;

				return notified;
			}

		private:

			std::mutex m_mutex;
			std::condition_variable m_condition;
			bool m_notified{false};
	};
}
