#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "Thread.hpp"
#include "ThreadPool.hpp"

namespace Ovl::Base
{
	class TaskGroupRunScope;

	/**
	 * @brief Gathers the jobs of one owner so that it can stop them and wait for them.
	 * @note A group serves one pool (bound at its first job). requestStop() closes it for good:
	 * queued jobs are dropped unrun, running ones see the group's stop token. Any thread may
	 * submit, stop or wait, except that a job must not wait for its own group and a pool worker
	 * must not call waitForAll() (both abort the process).
	 */
	class TaskGroup final
	{
		public:

			/** @brief The state shared by the group and its jobs; its address is the jobs' owner tag. */
			class State final
			{
				public:

					/** @brief Marks the calling thread as running a job of this group. */
					using RunScope = TaskGroupRunScope;

					State () noexcept = default;

					State (const State & copy) = delete;
					State (State && other) = delete;
					State & operator= (const State & copy) = delete;
					State & operator= (State && other) = delete;

					~State () = default;

					/** @brief Counts one more job bound to this pool; false when closed or bound to another pool (logged). */
					bool admit (ThreadPool & pool) noexcept;

					/** @brief True while the group is not closed. */
					[[nodiscard]]
					bool begin () noexcept;

					/** @brief Releases one admitted job; wakes the waiters when none is left. */
					void release () noexcept;

					/** @brief The token given to the group's jobs. */
					[[nodiscard]]
					std::stop_token stopToken () const noexcept { return m_stopSource.get_token(); }

				private:

					friend class TaskGroup;

					std::stop_source m_stopSource;
					mutable Mutex m_mutex;
					std::condition_variable_any m_condition;
					ThreadPool * m_pool{nullptr};
					size_t m_pending{0};
					bool m_closed{false};
			};

			TaskGroup () noexcept;

			TaskGroup (const TaskGroup & copy) = delete;
			TaskGroup (TaskGroup && other) = delete;
			TaskGroup & operator= (const TaskGroup & copy) = delete;
			TaskGroup & operator= (TaskGroup && other) = delete;

			/** @brief requestStop(), then wait(). */
			~TaskGroup ();

			/** @brief Closes the group, stops its running jobs' tokens and drops its queued jobs. Any thread. */
			void requestStop () noexcept;

			/** @brief True once a stop was requested. */
			[[nodiscard]]
			bool stopRequested () const noexcept;

			/** @brief The token the group's jobs are given (requestStop() stops it): work done for the group elsewhere looks at it too. Any thread. */
			[[nodiscard]]
			std::stop_token stopToken () const noexcept { return m_state->stopToken(); }

			/** @brief Admitted jobs that have not yet finished, been skipped or been dropped. */
			[[nodiscard]]
			size_t pendingCount () const noexcept;

			/**
			 * @brief Waits until no job of the group is pending.
			 * @note Aborts when called from a job of this group, or from the only worker of the group's pool
			 * while jobs are pending (it would wait for itself).
			 */
			void wait () noexcept;

			/** @brief As wait(), and aborts as well when called from any thread-pool worker. */
			void waitForAll () noexcept;

			/** @brief Admits one job for this pool; the shared state, or empty when refused. */
			[[nodiscard]]
			std::shared_ptr< State > admit (ThreadPool & pool) noexcept;

		private:

			std::shared_ptr< State > m_state;
	};

	/** @brief Marks the calling thread as running a job of one group while it lives. Scopes nest. */
	class TaskGroupRunScope final
	{
		public:

			explicit TaskGroupRunScope (const TaskGroup::State * state) noexcept;

			TaskGroupRunScope (const TaskGroupRunScope & copy) = delete;
			TaskGroupRunScope (TaskGroupRunScope && other) = delete;
			TaskGroupRunScope & operator= (const TaskGroupRunScope & copy) = delete;
			TaskGroupRunScope & operator= (TaskGroupRunScope && other) = delete;

			~TaskGroupRunScope ();

			/** @brief True when a scope of the calling thread names this state. */
			[[nodiscard]]
			static bool runsOnThisThread (const TaskGroup::State * state) noexcept;

		private:

			const TaskGroup::State * m_state;
			const TaskGroupRunScope * m_previous;
	};

	/**
	 * @brief Follows one pool job: finished, stop request, wait.
	 * @note An empty handle counts as finished. Destroying or replacing a handle cancels its job and
	 * waits for it. A job must not wait for its own handle (the process aborts). Used by one thread at a time.
	 */
	class TaskHandle final
	{
		public:

			/** @brief The state shared by the handle and its job; its address is the job's owner tag. */
			class State final
			{
				public:

					/** @brief A handle job needs no scope of its own. */
					struct RunScope
					{
						explicit RunScope (const State *) noexcept { }
					};

					explicit State (ThreadPool * pool) noexcept : m_pool{pool} { }

					State (const State & copy) = delete;
					State (State && other) = delete;
					State & operator= (const State & copy) = delete;
					State & operator= (State && other) = delete;

					~State () = default;

					/** @brief Skips the job when a stop came first, otherwise records the calling thread as its runner. */
					[[nodiscard]]
					bool begin () noexcept;

					/** @brief Marks the job finished and wakes the waiters. */
					void release () noexcept;

					/** @brief The job's token. */
					[[nodiscard]]
					std::stop_token stopToken () const noexcept { return m_stopSource.get_token(); }

				private:

					friend class TaskHandle;

					std::stop_source m_stopSource;
					mutable std::mutex m_mutex;
					std::condition_variable m_condition;
					pthread_t m_runnerThread{};
					bool m_hasRunner{false};
					ThreadPool * m_pool;
					bool m_finished{false};
			};

			TaskHandle () noexcept = default;

			explicit TaskHandle (std::shared_ptr< State > state) noexcept : m_state{std::move(state)} { }

			TaskHandle (const TaskHandle & copy) = delete;
			TaskHandle & operator= (const TaskHandle & copy) = delete;

			TaskHandle (TaskHandle && other) noexcept = default;

			/** @brief Resets this handle first (unless it is the source), then takes the source's job. */
			TaskHandle & operator= (TaskHandle && other) noexcept;

			/** @brief reset(). */
			~TaskHandle () { this->reset(); }

			/** @brief Requests the job's stop and drops it from the queue if it has not started. */
			void requestStop () noexcept;

			/** @brief True for an empty handle or once the job ran, was skipped or was dropped. */
			[[nodiscard]]
			bool finished () const noexcept;

			/**
			 * @brief Waits until the job has finished.
			 * @note Aborts when called from the job itself, or from the only worker of the job's pool
			 * while the job is still queued (it would wait for itself).
			 */
			void wait () noexcept;

			/** @brief requestStop(), wait(), then the handle becomes empty. */
			void reset () noexcept;

			/** @brief True when the handle follows no job. */
			[[nodiscard]]
			bool empty () const noexcept { return m_state == nullptr; }

		private:

			std::shared_ptr< State > m_state;
	};

	/**
	 * @brief Wraps a job of a group or of a handle: runs the callable unless its state refuses to begin,
	 * then destroys the callable and releases the state, exactly once (also when destroyed unrun).
	 * @note The callable's captures are released before the state wakes any waiter. The state's run
	 * scope covers the call and that release.
	 */
	template< typename state_t, typename function_t >
	class JobRunner final
	{
		public:

			template< typename arg_t >
			JobRunner (std::shared_ptr< state_t > state, arg_t && function)
				: m_state{std::move(state)}, m_function{std::in_place, std::forward< arg_t >(function)}
			{

			}

			JobRunner (const JobRunner & copy) = delete;
			JobRunner & operator= (const JobRunner & copy) = delete;
			JobRunner & operator= (JobRunner && other) = delete;

			/** @brief Carries the callable over; the source is disarmed. */
			JobRunner (JobRunner && other) noexcept (std::is_nothrow_move_constructible_v< function_t >)
				: m_state{std::move(other.m_state)}, m_function{std::move(other.m_function)}
			{
				other.m_function.reset();
			}

			~JobRunner () { this->release(); }

			void
			operator() ()
			{
				if ( m_state == nullptr || !m_function.has_value() )
				{
					return;
				}

				if ( !m_state->begin() )
				{
					this->release();

					return;
				}

				const typename state_t::RunScope scope{m_state.get()};

				if constexpr ( std::is_invocable_v< function_t &, std::stop_token > )
				{
					(*m_function)(m_state->stopToken());
				}
				else
				{
					(*m_function)();
				}

				this->release();
			}

		private:

			void
			release () noexcept
			{
				m_function.reset();

				if ( m_state != nullptr )
				{
					m_state->release();
					m_state.reset();
				}
			}

			std::shared_ptr< state_t > m_state;
			std::optional< function_t > m_function;
	};

	/** @brief The wrapper of a handle job: skipped when stopped before it starts; marks the handle finished. */
	template< typename function_t >
	using TaskRunner = JobRunner< TaskHandle::State, function_t >;

	/** @brief The wrapper of a group job: skipped once the group is closed; runs inside the group's run scope. */
	template< typename function_t >
	using TaskGroupRunner = JobRunner< TaskGroup::State, function_t >;

	template< typename function_t >
	bool
	ThreadPool::submit (TaskGroup & group, function_t && function) noexcept
	{
		auto state = group.admit(*this);

		if ( state == nullptr )
		{
			return false;
		}

		const void * owner = state.get();

		Task task{TaskGroupRunner< std::decay_t< function_t > >{std::move(state), std::forward< function_t >(function)}, owner};

		/* A refused task is destroyed unrun here, which releases the group. */
		return this->enqueueTask(std::move(task));
	}

	template< typename function_t >
	TaskHandle
	ThreadPool::submitWithHandle (function_t && function) noexcept
	{
		auto state = std::make_shared< TaskHandle::State >(this);

		Task task{TaskRunner< std::decay_t< function_t > >{state, std::forward< function_t >(function)}, state.get()};

		if ( !this->enqueueTask(std::move(task)) )
		{
			/* The runner is destroyed unrun with the task, which finishes the state. */
			return {};
		}

		return TaskHandle{std::move(state)};
	}
}
