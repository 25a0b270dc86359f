#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Contract.hpp"

namespace Ovl::Base
{
	/**
	 * @brief The engine's plain, non-recursive mutex.
	 * @note Offers lock, try_lock and unlock, so std::lock can take two of them at once.
	 */
	class Mutex final
	{
		public:

			Mutex () noexcept = default;

			Mutex (const Mutex & copy) = delete;
			Mutex (Mutex && other) = delete;
			Mutex & operator= (const Mutex & copy) = delete;
			Mutex & operator= (Mutex && other) = delete;

			~Mutex () = default;

			/** @brief Blocks until the mutex is owned by the calling thread. */
			void lock () { m_mutex.lock(); }

			/** @brief Takes the mutex if it is free; returns false otherwise. */
			[[nodiscard]]
			bool try_lock () noexcept { return m_mutex.try_lock(); }

			/** @brief Releases the mutex; the calling thread must own it. */
			void unlock () noexcept { m_mutex.unlock(); }

		private:

			std::mutex m_mutex;
	};

	/**
	 * @brief Scoped lock of one Mutex: locked on construction, unlocked on destruction.
	 * @note lock() and unlock() let a std::condition_variable_any release and re-acquire it
	 * while waiting (stop-token-aware waits included). One thread uses a lock object.
	 */
	class MutexLock final
	{
		public:

			explicit MutexLock (Mutex & mutex) : m_mutex{mutex}
			{
				m_mutex.lock();
				m_owns = true;
			}

			MutexLock (const MutexLock & copy) = delete;
			MutexLock (MutexLock && other) = delete;
			MutexLock & operator= (const MutexLock & copy) = delete;
			MutexLock & operator= (MutexLock && other) = delete;

			~MutexLock ()
			{
				if ( m_owns )
				{
					m_mutex.unlock();
				}
			}

			/** @brief Re-acquires the mutex after an unlock(). */
			void
			lock ()
			{
				m_mutex.lock();
				m_owns = true;
			}

			/** @brief Releases the mutex before the end of the scope. */
			void
			unlock () noexcept
			{
				m_owns = false;
				m_mutex.unlock();
			}

		private:

			Mutex & m_mutex;
			bool m_owns{false};
	};

	/**
	 * @brief Owns one operating-system thread that runs one task and can be asked to stop.
	 * @note The task receives a stop token of this object's stop source when it accepts one,
	 * and never runs before the owner has recorded the new thread, so it may query its owner
	 * at once. An object is driven by one thread at a time; requestStop() is safe from any thread.
	 * A thread never outlives its owner: destruction and move assignment stop and join first.
	 */
	class Thread final
	{
		public:

			/** @brief The unit of work a thread runs. */
			class TaskBase
			{
				public:

					TaskBase () noexcept = default;

					TaskBase (const TaskBase & copy) = delete;
					TaskBase (TaskBase && other) = delete;
					TaskBase & operator= (const TaskBase & copy) = delete;
					TaskBase & operator= (TaskBase && other) = delete;

					virtual ~TaskBase () = default;

					/** @brief The work, called once on the new thread. */
					virtual void run () = 0;

				protected:

					/** @brief The token of the owning thread's stop source. */
					[[nodiscard]]
					const std::stop_token & stopToken () const noexcept { return m_stopToken; }

				private:

					friend class Thread;

					std::stop_token m_stopToken;
					std::atomic< bool > m_published{false};
			};

			/** @brief A task that calls a callable, with a copy of the stop token when it accepts one. */
			template< typename function_t >
			class Task final : public TaskBase
			{
				public:

					template< typename arg_t >
					explicit Task (arg_t && function) : m_function{std::forward< arg_t >(function)} { }

					void
					run () override
					{
						if constexpr ( std::is_invocable_v< function_t &, std::stop_token > )
						{
							m_function(this->stopToken());
						}
						else
						{
							m_function();
						}
					}

				private:

					function_t m_function;
			};

			Thread () noexcept = default;

			Thread (const Thread & copy) = delete;
			Thread & operator= (const Thread & copy) = delete;

			/** @brief Takes the other object's thread; the other becomes empty. */
			Thread (Thread && other) noexcept;

			/** @brief Stops and joins the own thread first, then takes the other's. Self-assignment does nothing. */
			Thread & operator= (Thread && other) noexcept;

			/** @brief Requests a stop and joins. Aborts when called from the thread itself. */
			~Thread ();

			/**
			 * @brief Starts a thread running the callable.
			 * @return false when refused (already running, or the system refused the thread); the callable
			 * and its captures are then destroyed on the calling thread before this returns.
			 */
			template< typename function_t >
			bool
			start (function_t && function)
			{
				std::unique_ptr< TaskBase > task = std::make_unique< Task< std::decay_t< function_t > > >(std::forward< function_t >(function));

				return this->startTask(std::move(task));
			}

			/**
			 * @brief Starts a thread running the task.
			 * @return true when the new thread owns the task; false otherwise (an empty task, a running
			 * thread, a refusal of the system), and the caller's pointer still holds the task.
			 */
			bool startTask (std::unique_ptr< TaskBase > && task) noexcept;

			/**
			 * @brief Waits for the thread to end and collects it; does nothing when no thread runs.
			 * @note Called from the thread itself it logs a fatal message and aborts the process.
			 */
			void join () noexcept;

			/** @brief True while a thread is owned and the calling thread is that thread. */
			[[nodiscard]]
			bool isCurrentThread () const noexcept;

			/** @brief Requests a stop on the current stop source, if any. Any thread. */
			void
			requestStop () noexcept
			{
				m_stopSource.request_stop();
			}

			/** @brief True from a successful start until join() (also after the task has returned). */
			[[nodiscard]]
			bool isRunning () const noexcept { return m_running; }

			/** @brief Makes the next count starts fail as if the system had refused the thread. Any thread. */
			static void failNextStartsForTesting (uint32_t count) noexcept;

			/** @brief Makes the next successful start sleep this long before publishing the thread. Any thread. */
			static void delayNextPublicationForTesting (uint32_t milliseconds) noexcept;

		private:

			static void * entryPoint (void * argument) noexcept;

			pthread_t m_handle{};
			std::stop_source m_stopSource{std::nostopstate};
			bool m_running{false};
	};
}
