#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <ratio>

#include "Base/Logging.hpp"
#include "Base/ScopedRegistration.hpp"
#include "Base/Thread.hpp"
#include "TimedEvent.hpp"

namespace Ovl::Base::Time
{
	/**
	 * @brief Lets an object own timers, each on a thread of its own.
	 * @note Any thread may create, destroy, pause or resume timers, including a timer's own callback;
	 * a timer destroyed from its own callback is freed later by another thread (the next creation or
	 * destruction, or the trait's destructor). Destroying the trait from a timer's thread aborts.
	 */
	template< typename value_t = uint32_t, typename ratio_t = std::milli >
	class EventTrait
	{
		public:

			using Event = TimedEvent< value_t, ratio_t >;
			using Callback = typename Event::Callback;

			EventTrait () noexcept = default;

			EventTrait (const EventTrait & copy) = delete;
			EventTrait (EventTrait && other) = delete;
			EventTrait & operator= (const EventTrait & copy) = delete;
			EventTrait & operator= (EventTrait && other) = delete;

			/** @brief Frees the retired timers (newest first), then stops and destroys every live one. */
			virtual
			~EventTrait ()
			{
				Retired retired;

				{
					const MutexLock lock{m_mutex};

					retired.swap(m_retired);
				}

				freeNewestFirst(retired);

				for ( ;; )
				{
					Node node;

					{
						const MutexLock lock{m_mutex};

						if ( m_timers.empty() )
						{
							break;
						}

						node = m_timers.extract(m_timers.begin());
					}
				}
			}

			/**
			 * @brief Creates a timer calling the callback every interval (once: only the first time).
			 * @return A registration whose reset destroys the timer; empty when no timer was created
			 * (an identifier already taken, or a thread that could not start when startNow).
			 */
			[[nodiscard]]
			ScopedRegistration
			createTimer (const Callback & callback, value_t interval, bool once, bool startNow) noexcept
			{
				Retired freed;
				Node failed;
				ScopedRegistration registration;

				{
					const MutexLock lock{m_mutex};

					this->takeRetiredEvents(freed);

					const value_t identifier = m_nextIdentifier.fetch_add(1);
					auto [position, inserted] = m_timers.try_emplace(identifier, callback, interval, once);

					if ( !inserted )
					{
						Logging::log(Severity::Error, "Time::EventTrait", "EventTrait::createTimer(), unable to create a timer !");
					}
					else
					{
						position->second.setIdentifier(identifier);

						if ( startNow && !position->second.start() )
						{
							failed = m_timers.extract(position);
						}
						else
						{
							registration = ScopedRegistration{[this, identifier] () {
								this->destroyTimer(identifier);
							}};
						}
					}
				}

				freeNewestFirst(freed);

				return registration;
			}

			/** @brief Stops and destroys a timer; an unknown identifier is ignored. */
			void
			destroyTimer (value_t identifier) noexcept
			{
				Node node;
				Retired freed;

				{
					const MutexLock lock{m_mutex};

					this->takeRetiredEvents(freed);

					const auto position = m_timers.find(identifier);

					if ( position != m_timers.end() )
					{
						node = m_timers.extract(position);

						if ( node.mapped().isTimerThread() )
						{
							this->retire(std::move(node));
						}
					}
				}

				freeNewestFirst(freed);

				/* Leaving the scope destroys a node that was not retired, which joins its thread. */
			}

			/** @brief Pauses every timer. */
			void
			pauseTimers () noexcept
			{
				const MutexLock lock{m_mutex};

				for ( auto & entry : m_timers )
				{
					entry.second.pause();
				}
			}

			/** @brief Resumes every paused timer. */
			void
			resumeTimers () noexcept
			{
				const MutexLock lock{m_mutex};

				for ( auto & entry : m_timers )
				{
					entry.second.resume();
				}
			}

			/** @brief The number of live timers. */
			[[nodiscard]]
			size_t
			timerCount () const noexcept
			{
				const MutexLock lock{m_mutex};

				return m_timers.size();
			}

			/** @brief The number of timers destroyed from their own thread and not yet freed. */
			[[nodiscard]]
			size_t
			retiredTimerCount () const noexcept
			{
				const MutexLock lock{m_mutex};

				return m_retired.size();
			}

		private:

			using Map = std::map< value_t, Event >;
			using Node = typename Map::node_type;
			using Retired = std::list< Node >;

			/* Moves the retired timers that the calling thread may free into output. Under the trait's lock. */
			void
			takeRetiredEvents (Retired & output) noexcept
			{
				for ( auto position = m_retired.begin(); position != m_retired.end(); )
				{
					const auto current = position++;

					if ( !current->mapped().isTimerThread() )
					{
						output.splice(output.end(), m_retired, current);
					}
				}
			}

			/* Ends the loop of a timer destroyed from its own thread and keeps it for later. Under the trait's lock. */
			void
			retire (Node && node) noexcept
			{
				node.mapped().retire();

				m_retired.push_back(std::move(node));
			}

			/* Destroys the timers outside the trait's lock: their threads may call back into the trait. */
			static
			void
			freeNewestFirst (Retired & events) noexcept
			{
				while ( !events.empty() )
				{
					events.pop_back();
				}
			}

			std::atomic< value_t > m_nextIdentifier{1};
			mutable Mutex m_mutex;
			Map m_timers;
			Retired m_retired;
	};

	extern template class EventTrait< uint32_t, std::milli >;
}
