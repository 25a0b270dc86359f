#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <ratio>

#include "Base/Thread.hpp"

namespace Ovl::Base::Time
{
	/**
	 * @brief A timer on a thread of its own: every interval (in Ratio units) it calls its callback
	 * with its identifier; a true result stops it, and a one-shot timer stops after its first firing.
	 * @note Late firings keep the schedule: missed periods fire back to back. The callback runs
	 * without the timer's lock, so it may create, pause or destroy timers (its own only through
	 * EventTrait::destroyTimer). start(), pause() and resume() may be called from any thread.
	 * Destroying the timer from its own thread aborts the process.
	 */
	template< typename value_t = uint32_t, typename ratio_t = std::milli >
	class TimedEvent final
	{
		public:

			using Callback = std::function< bool (value_t) >;

			/** @brief Builds an inactive timer; no thread is started yet. */
			TimedEvent (Callback callback, value_t interval, bool once) noexcept
				: m_interval{interval}, m_referenceTime{Clock::now()}, m_callback{std::move(callback)}, m_once{once}
			{

			}

			TimedEvent (const TimedEvent & copy) = delete;
			TimedEvent (TimedEvent && other) = delete;
			TimedEvent & operator= (const TimedEvent & copy) = delete;
			TimedEvent & operator= (TimedEvent && other) = delete;

			/** @brief Ends the loop and joins the timer thread. */
			~TimedEvent ()
			{
				{
					const MutexLock lock{m_mutex};

					m_alive = false;
				}

				m_condition.notify_all();

				if ( m_thread.isRunning() )
				{
					m_thread.join();
				}
			}

			/**
			 * @brief Activates the timer for a full new period, starting its thread on first use.
			 * @return false when the thread could not start (the thread start logged why).
			 */
			bool
			start () noexcept
			{
				const MutexLock lock{m_mutex};

				if ( m_active )
				{
					return true;
				}

				m_active = true;
				m_paused = false;
				m_referenceTime = Clock::now();

				if ( m_alive )
				{
					m_condition.notify_all();

					return true;
				}

				m_alive = true;

				if ( !m_thread.start([this] () {
					this->process();
				}) )
				{
					m_alive = false;
					m_active = false;

					return false;
				}

				return true;
			}

			/** @brief Deactivates a running timer until resume(). */
			void
			pause () noexcept
			{
				const MutexLock lock{m_mutex};

				if ( m_alive && m_active )
				{
					m_active = false;
					m_paused = true;

					m_condition.notify_all();
				}
			}

			/** @brief Reactivates a paused timer for a full new period. */
			void
			resume () noexcept
			{
				const MutexLock lock{m_mutex};

				if ( m_paused )
				{
					m_active = true;
					m_paused = false;
					m_referenceTime = Clock::now();

					m_condition.notify_all();
				}
			}

			/** @brief Ends the timer loop without joining its thread: the way out for a timer destroyed from its own callback. */
			void
			retire () noexcept
			{
				const MutexLock lock{m_mutex};

				m_alive = false;

				m_condition.notify_all();
			}

			/** @brief True when the calling thread is this timer's thread. */
			[[nodiscard]]
			bool
			isTimerThread () const noexcept
			{
				const MutexLock lock{m_mutex};

				return m_thread.isCurrentThread();
			}

			/** @brief Sets the identifier passed to the callback (set by the owning trait before the start). */
			void
			setIdentifier (value_t identifier) noexcept
			{
				const MutexLock lock{m_mutex};

				m_identifier = identifier;
			}

			[[nodiscard]]
			value_t
			identifier () const noexcept
			{
				const MutexLock lock{m_mutex};

				return m_identifier;
			}

			/** @brief The timer thread exists and keeps looping. */
			[[nodiscard]]
			bool isAlive () const noexcept { return m_alive; }

			/** @brief The timer counts and fires. */
			[[nodiscard]]
			bool isActive () const noexcept { return m_active; }

			/** @brief Deactivated by pause(); resume() reactivates it. */
			[[nodiscard]]
			bool isPaused () const noexcept { return m_paused; }

		private:

			using Clock = std::chrono::steady_clock;
			using Units = std::chrono::duration< int64_t, ratio_t >;

			/* The timer thread's loop. */
			void
			process () noexcept
			{
				MutexLock lock{m_mutex};

				while ( m_alive )
				{
					m_condition.wait(lock, [this] () {
						return !m_alive || m_active;
					});

					if ( !m_alive )
					{
						break;
					}

					const value_t interval = m_interval;
					const auto reference = m_referenceTime;
					const auto now = Clock::now();
					const auto elapsed = std::chrono::duration_cast< Units >(now - reference).count();

					if ( elapsed < static_cast< int64_t >(interval) )
					{
						/* Until the period is over, unless a stop, pause, restart or resume changes the plan. */
						m_condition.wait_until(lock, now + Units{static_cast< int64_t >(interval) - elapsed}, [&] () {
							return !m_alive || !m_active || m_interval != interval || m_referenceTime != reference;
						});

						continue;
					}

					const value_t identifier = m_identifier;

					lock.unlock();

					const bool stop = m_callback(identifier);

					lock.lock();

					if ( stop || m_once )
					{
						m_active = false;
					}

					/* The moment the period fell due: a late firing does not shift the schedule. */
					m_referenceTime = reference + Units{static_cast< int64_t >(interval)};
				}
			}

			mutable Mutex m_mutex;
			std::condition_variable_any m_condition;
			value_t m_interval;
			Clock::time_point m_referenceTime;
			Callback m_callback;
			Thread m_thread;
			value_t m_identifier{0};
			std::atomic< bool > m_alive{false};
			std::atomic< bool > m_active{false};
			std::atomic< bool > m_paused{false};
			bool m_once;
	};

	extern template class TimedEvent< uint32_t, std::milli >;
}
