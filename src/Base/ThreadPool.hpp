#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "Thread.hpp"

namespace Ovl::Base
{
	class TaskGroup;
	class TaskHandle;

	/**
	 * @brief The engine's shared pool of worker threads.
	 * @note Jobs may be detached, belong to a task group or be followed by a task handle
	 * (submit() and submitWithHandle() are defined in TaskGroup.hpp). Every member may be
	 * called from any thread unless stated otherwise. Neither copied nor moved.
	 *
	 * Scheduling: every worker owns a ring of slots that submitters and workers claim without a lock;
	 * a job submitted from outside the pool goes to the rings in turn (when all are full, to a locked
	 * overflow list, which takes every later outside job until it is empty again). With more than one
	 * worker, a job submitted by a worker goes to that worker's own first-in first-out queue, which has
	 * a lock. A worker takes from its own queue first, then from its ring, then from the overflow list;
	 * once out of work it steals from the other workers' rings and queues (oldest first). An idle worker
	 * spins for a short while, looking less and less often, then naps between looks for a while before
	 * it sleeps, and a submission wakes a worker only when one sleeps. With one worker the jobs run in
	 * submission order; with more, no order is promised.
	 *
	 * Lock discipline: a queue lock (or a ring slot's claim) is held only to push, pop or purge; no job
	 * runs and no task is destroyed under it. The sleep lock orders a sleeper's last look at the queues
	 * before a waker's notification; the idle lock does the same for wait().
	 */
	class ThreadPool final
	{
		public:

			/**
			 * @brief A move-only, type-erased job.
			 * @note Callables of at most InlineSize bytes and InlineAlignment alignment that move
			 * without throwing are stored inline; the others on the heap.
			 */
			class Task final
			{
				public:

					static constexpr size_t InlineSize{48};
					static constexpr size_t InlineAlignment{16};

					Task () noexcept = default;

					/** @brief Wraps a callable without arguments; owner tags the group or handle state it belongs to. */
					template< typename function_t >
					requires (!std::is_same_v< std::decay_t< function_t >, Task >)
					explicit Task (function_t && function, const void * owner = nullptr)
						: m_owner{owner}
					{
						using callable_t = std::decay_t< function_t >;

						if constexpr ( fitsInline< callable_t >() )
						{
							::new (static_cast< void * >(m_storage)) callable_t(std::forward< function_t >(function));

							m_invoke = [] (Task & task) { (*task.inlineObject< callable_t >())(); };
							m_destroy = [] (Task & task) noexcept { std::destroy_at(task.inlineObject< callable_t >()); };
							m_move = [] (Task & source, Task & destination) noexcept {
								auto * object = source.inlineObject< callable_t >();
								::new (static_cast< void * >(destination.m_storage)) callable_t(std::move(*object));
								std::destroy_at(object);
							};
							m_inline = true;
						}
						else
						{
							this->heapPointer() = new callable_t(std::forward< function_t >(function));

							m_invoke = [] (Task & task) { (*static_cast< callable_t * >(task.heapPointer()))(); };
							m_destroy = [] (Task & task) noexcept { delete static_cast< callable_t * >(task.heapPointer()); };
							m_move = [] (Task & source, Task & destination) noexcept { destination.heapPointer() = source.heapPointer(); };
						}
					}

					Task (const Task & copy) = delete;
					Task & operator= (const Task & copy) = delete;

					Task (Task && other) noexcept { this->takeFrom(other); }

					Task &
					operator= (Task && other) noexcept
					{
						if ( this != &other )
						{
							this->reset();
							this->takeFrom(other);
						}

						return *this;
					}

					~Task () { this->reset(); }

					/** @brief Runs the callable; does not destroy it. The task must not be empty. */
					void operator() () { m_invoke(*this); }

					/** @brief Destroys the callable unrun; the task becomes empty. */
					void
					reset () noexcept
					{
						if ( m_destroy != nullptr )
						{
							m_destroy(*this);
						}

						m_invoke = nullptr;
						m_destroy = nullptr;
						m_move = nullptr;
						m_owner = nullptr;
						m_inline = false;
					}

					/** @brief True when the task holds no callable. */
					[[nodiscard]]
					bool empty () const noexcept { return m_invoke == nullptr; }

					/** @brief The tag of the group or handle state the job belongs to, or null. */
					[[nodiscard]]
					const void * owner () const noexcept { return m_owner; }

					/** @brief True when the callable lies in the task's own storage. */
					[[nodiscard]]
					bool isInline () const noexcept { return m_inline; }

					/** @brief Tells whether a callable of this type is stored without a heap allocation. */
					template< typename callable_t >
					[[nodiscard]]
					static constexpr bool
					fitsInline () noexcept
					{
						return sizeof(callable_t) <= InlineSize && alignof(callable_t) <= InlineAlignment && std::is_nothrow_move_constructible_v< callable_t >;
					}

				private:

					template< typename callable_t >
					callable_t *
					inlineObject () noexcept
					{
						return std::launder(reinterpret_cast< callable_t * >(m_storage));
					}

					void *&
					heapPointer () noexcept
					{
						return *reinterpret_cast< void ** >(m_storage);
					}

					void
					takeFrom (Task & other) noexcept
					{
						if ( other.m_invoke == nullptr )
						{
							return;
						}

						other.m_move(other, *this);

						m_invoke = std::exchange(other.m_invoke, nullptr);
						m_destroy = std::exchange(other.m_destroy, nullptr);
						m_move = std::exchange(other.m_move, nullptr);
						m_owner = std::exchange(other.m_owner, nullptr);
						m_inline = std::exchange(other.m_inline, false);
					}

					alignas(InlineAlignment) std::byte m_storage[InlineSize]{};
					void (* m_invoke) (Task &){nullptr};
					void (* m_destroy) (Task &) noexcept {nullptr};
					void (* m_move) (Task &, Task &) noexcept {nullptr};
					const void * m_owner{nullptr};
					bool m_inline{false};
			};

			/**
			 * @brief Starts the workers. 0 means 1.
			 * @note Fewer workers than wanted is logged (Error, "ThreadPool"); without any worker the
			 * jobs run on the submitting thread.
			 */
			explicit ThreadPool (size_t workerCount) noexcept;

			ThreadPool (const ThreadPool & copy) = delete;
			ThreadPool (ThreadPool && other) = delete;
			ThreadPool & operator= (const ThreadPool & copy) = delete;
			ThreadPool & operator= (ThreadPool && other) = delete;

			/** @brief Refuses new jobs, lets the workers drain the queue, then joins them. Not from a worker of this pool. */
			~ThreadPool ();

			/**
			 * @brief Queues a job (or runs it at once in a pool without workers).
			 * @return false when the pool is stopping: the task is left to the caller, who destroys it unrun.
			 */
			bool enqueueTask (Task && task) noexcept;

			/**
			 * @brief Returns once the queue is empty and no worker runs a job.
			 * @note Called from a worker of this pool (which would wait for itself) it logs a fatal message and aborts.
			 */
			void wait () noexcept;

			/** @brief Removes every queued job of this owner and destroys it unrun. A null owner does nothing. */
			void purgeQueued (const void * owner) noexcept;

			/** @brief Queues a job that nobody follows. Returns false when the pool is stopping (the job is destroyed unrun). */
			template< typename function_t >
			bool
			submitDetached (function_t && function) noexcept
			{
				Task task{std::forward< function_t >(function)};

				return this->enqueueTask(std::move(task));
			}

			/**
			 * @brief Queues a job into a task group (defined in TaskGroup.hpp).
			 * @note The callable is given the group's stop token when it accepts one.
			 * @return false when the group refuses the job or the pool is stopping.
			 */
			template< typename function_t >
			bool submit (TaskGroup & group, function_t && function) noexcept;

			/**
			 * @brief Queues a job followed by a handle (defined in TaskGroup.hpp).
			 * @note The callable is given the job's stop token when it accepts one.
			 * @return An empty handle when the pool refused the job.
			 */
			template< typename function_t >
			TaskHandle submitWithHandle (function_t && function) noexcept;

			/**
			 * @brief Calls the body once for every index of [first, end) and returns when all calls have finished.
			 * @note The calling thread works on the loop too, so it completes even from inside a job of this pool.
			 */
			template< typename index_t, typename body_t >
			void
			parallelFor (index_t first, index_t end, body_t && body, std::type_identity_t< index_t > minimumChunk = 1)
			{
				this->parallelForChunks(first, end, [&body] (index_t chunkFirst, index_t chunkEnd) {
					for ( auto index = chunkFirst; index < chunkEnd; ++index )
					{
						body(index);
					}
				}, minimumChunk);
			}

			/**
			 * @brief Splits [first, end) into chunks and calls the chunk function with the bounds of each.
			 * @note Chunks are about a sixteenth of a worker's share (small enough that a thread preempted in the
			 * middle of one holds the others back little), never smaller than minimumChunk; the calling
			 * thread and at most one assist job per worker (and no more than the machine's other cores) claim
			 * them from a shared counter.
			 */
			template< typename index_t, typename chunk_t >
			void
			parallelForChunks (index_t first, index_t end, chunk_t && chunkFunction, std::type_identity_t< index_t > minimumChunk = 1)
			{
				static_assert(std::is_unsigned_v< index_t >, "The index type must be unsigned.");

				if ( first >= end )
				{
					return;
				}

				if ( minimumChunk == 0 )
				{
					minimumChunk = 1;
				}

				const index_t count = end - first;
				const size_t workers = m_workers.size();

				if ( count <= minimumChunk || workers <= 1 )
				{
					chunkFunction(first, end);

					return;
				}

				using function_t = std::remove_reference_t< chunk_t >;

				struct SharedState
				{
					std::atomic< size_t > next{0};
					std::atomic< size_t > completed{0};
					index_t first;
					index_t end;
					index_t chunkSize;
					size_t chunkCount;
				};

				const auto byWorkers = static_cast< index_t >(count / static_cast< index_t >(16 * workers));
				const index_t chunkSize = std::max(minimumChunk, byWorkers);
				const size_t chunkCount = static_cast< size_t >(count / chunkSize) + (count % chunkSize != 0 ? 1 : 0);

				const auto state = std::make_shared< SharedState >();
				state->first = first;
				state->end = end;
				state->chunkSize = chunkSize;
				state->chunkCount = chunkCount;

				/* Claims chunks until none is left. A job that starts after the last claim returns without touching
				 * the chunk function, which may have gone with the caller's stack by then. */
				const auto runChunks = [] (SharedState & shared, function_t & function) {
					for ( ;; )
					{
						const size_t index = shared.next.fetch_add(1, std::memory_order_relaxed);

						if ( index >= shared.chunkCount )
						{
							return;
						}

						const auto chunkFirst = static_cast< index_t >(shared.first + static_cast< index_t >(index) * shared.chunkSize);
						const auto chunkEnd = static_cast< index_t >(chunkFirst + std::min< index_t >(shared.chunkSize, shared.end - chunkFirst));

						function(chunkFirst, chunkEnd);

						if ( shared.completed.fetch_add(1, std::memory_order_acq_rel) + 1 == shared.chunkCount )
						{
							shared.completed.notify_all();
						}
					}
				};

				function_t * function = &chunkFunction;

				/* The assist jobs hold the state and only the address of the chunk function. The caller works too,
				 * so the loop never asks for more threads than the machine has cores: one more would be preempted
				 * in the middle of a chunk that everybody then waits for. */
				const size_t assists = std::min({chunkCount - 1, workers, ThreadPool::coresBesidesCaller()});

				this->enqueueCopies([state, function, runChunks] () {
					runChunks(*state, *function);
				}, assists);

				runChunks(*state, chunkFunction);

				for ( size_t done = state->completed.load(std::memory_order_acquire); done != chunkCount; done = state->completed.load(std::memory_order_acquire) )
				{
					state->completed.wait(done, std::memory_order_acquire);
				}
			}

			/** @brief The number of workers that started (fixed after construction). */
			[[nodiscard]]
			size_t workerCount () const noexcept { return m_workers.size(); }

			/** @brief The machine's hardware threads less the calling one (at least 1). */
			[[nodiscard]]
			static size_t coresBesidesCaller () noexcept;

			/** @brief True when the calling thread is a worker of any pool. */
			[[nodiscard]]
			static bool isWorkerThread () noexcept;

			/** @brief True when the calling thread is a worker of this pool. */
			[[nodiscard]]
			bool isCurrentWorker () const noexcept;

			/** @brief Jobs waiting in the queues (exact when nobody submits or takes meanwhile). */
			[[nodiscard]]
			size_t queuedCount () const noexcept;

			/** @brief Jobs accepted and not yet finished nor queued: taken by a worker, or being queued. */
			[[nodiscard]]
			size_t activeCount () const noexcept;

		private:

			/**
			 * @brief Queues count jobs made from copies of one callable (see push()), then wakes
			 * as many sleeping workers (a refused batch is dropped: the pool is stopping). Only for a pool with workers.
			 */
			template< typename function_t >
			void
			enqueueCopies (const function_t & function, size_t count) noexcept
			{
				if ( !this->admit(count) )
				{
					return;
				}

				for ( size_t index = 0; index < count; ++index )
				{
					this->push(Task{function});
				}

				this->wakeSleepers(count);
			}

			/** @brief The workers' lock-free rings for jobs from outside the pool, with their overflow list (ThreadPool.cpp). */
			class InjectionQueue;

			/** @brief One worker's queue, on its own cache line. */
			struct alignas(64) WorkerQueue
			{
				std::mutex mutex;
				std::deque< Task > tasks;
				/* The size of tasks, written under the lock: workers looking for work read it without taking the lock. */
				std::atomic< size_t > size{0};
			};

			/** @brief Counts count jobs as queued, unless the pool is stopping (then false, nothing counted). */
			bool admit (size_t count) noexcept;

			/** @brief Puts an admitted job into the calling worker's queue, or into the rings in turn (see InjectionQueue). */
			void push (Task && task) noexcept;

			/** @brief Wakes up to count sleeping workers; does nothing when none sleeps. */
			void wakeSleepers (size_t count) noexcept;

			/** @brief Takes the oldest job of the worker's own queue, else of its ring, else of the overflow list. */
			bool takeOwn (size_t workerIndex, Task & task) noexcept;

			/** @brief Takes the oldest job of another worker's ring, else of another worker's own queue. */
			bool steal (size_t workerIndex, Task & task) noexcept;

			/** @brief Takes the oldest job of a queue, unless its lock is held by another thread. */
			static bool takeFrom (WorkerQueue & queue, Task & task) noexcept;

			/** @brief Counts count jobs as finished (run or purged); wakes wait() and a stopping pool's workers when none is left. */
			void finish (size_t count) noexcept;

			/** @brief True when a queue holds a job. */
			bool hasQueuedWork (std::memory_order order) const noexcept;

			/** @brief True when the pool stops and no accepted job is left. */
			bool mayEnd () const noexcept;

			/**
			 * @brief Spins, then sleeps until a job is queued or the pool stops. False when the worker must end.
			 * @note Settles the worker's unsettled count of finished jobs before it can look idle to anyone.
			 * Sets elsewhere when the job may lie in another worker's queues.
			 */
			bool idle (size_t workerIndex, size_t & unsettled, bool & elsewhere) noexcept;

			void workerLoop (size_t workerIndex) noexcept;

			std::vector< Thread > m_workers;
			std::unique_ptr< WorkerQueue[] > m_queues;
			size_t m_queueCount{0};
			std::unique_ptr< InjectionQueue > m_injection;
			std::mutex m_sleepMutex;
			std::condition_variable m_workAvailable;
			std::mutex m_idleMutex;
			std::condition_variable m_idle;
			size_t m_wakeTokens{0}; /* Guarded by m_sleepMutex. */
			/* Jobs accepted and not finished: being queued, queued or running. Written by every submission. */
			alignas(64) std::atomic< size_t > m_pending{0};
			/* Read by every submission, written rarely: kept off the line of the counter above. */
			alignas(64) std::atomic< size_t > m_sleeping{0};
			std::atomic< size_t > m_idleWaiters{0};
			std::atomic< bool > m_stopping{false};
	};
}
