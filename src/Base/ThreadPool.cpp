#include "ThreadPool.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Contract.hpp"
#include "Logging.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Ovl::Base
{
	namespace
	{
		constexpr auto TracerTag{"ThreadPool"};

		/* How long an idle worker looks for work again before it sleeps: with pause instructions for the spin
		 * time, then napping between two looks until the idle time has passed. A napping worker leaves its core
		 * to others (a submitter sharing it, say) without being counted as asleep, so that no submitter pays a
		 * wake-up for it: its ring waits at most a nap, and the jobs gathered meanwhile are taken in one go.
		 * Sleeping after every job would cost a wake-up, thus a system call, per job. */
		constexpr auto SpinTime{std::chrono::microseconds{5}};
		constexpr auto IdleTime{std::chrono::microseconds{1000}};
		constexpr auto NapTime{std::chrono::microseconds{50}};

		/* The pause instructions between two looks of a spinning worker: doubled at each look up to the maximum. */
		constexpr unsigned MinPauses{8};
		constexpr unsigned MaxPauses{256};

		/* How many finished jobs a worker counts before it settles them on the shared counter. */
		constexpr size_t SettleBatch{64};

		/* The pool whose worker the calling thread is, and that worker's index; null on any other thread. */
		thread_local const ThreadPool * t_workerOf{nullptr};
		thread_local size_t t_workerIndex{0};

		inline
		void
		cpuRelax () noexcept
		{
#if defined(__x86_64__) || defined(__i386__)
			_mm_pause();
#else
			std::this_thread::yield();
#endif
		}

		/**
		 * A bounded ring of slots in the manner of D. Vyukov's multi-producer multi-consumer queue: each slot's
		 * sequence tells whose turn it is (sequence == position: free for the producer of that position;
		 * position + 1: filled, for its consumer), and producers and consumers claim positions on two counters
		 * kept on separate cache lines. A push or a pop costs one compare-and-swap and the slot's line, no lock.
		 *
		 * A purge may take a filled job out of its slot before its consumer does, leaving a hole the consumer
		 * skips. The slot's claim flag orders the two: the consumer moves the job out and hands the slot to the
		 * next producer under it, the purger only touches a filled slot under it.
		 */
		class JobRing final
		{
			public:

				using Task = ThreadPool::Task;

				JobRing () noexcept = default;

				JobRing (const JobRing & copy) = delete;
				JobRing (JobRing && other) = delete;
				JobRing & operator= (const JobRing & copy) = delete;
				JobRing & operator= (JobRing && other) = delete;

				~JobRing () = default;

				/** @brief Sizes the ring (a power of two); once, before any other use. */
				void
				allocate (size_t capacity) noexcept
				{
					m_slots = std::make_unique< Slot[] >(capacity);
					m_mask = capacity - 1;

					for ( size_t index = 0; index < capacity; ++index )
					{
						m_slots[index].sequence.store(index, std::memory_order_relaxed);
					}
				}

				/** @brief Puts the job into the next free slot; false (the job untouched) when the ring is full. */
				bool
				tryPush (Task & task) noexcept
				{
					auto position = m_enqueuePosition.load(std::memory_order_relaxed);

					for ( ;; )
					{
						auto & slot = m_slots[position & m_mask];
						const auto sequence = slot.sequence.load(std::memory_order_acquire);
						const auto lag = static_cast< std::ptrdiff_t >(sequence - position);

						if ( lag == 0 )
						{
							/* Sequentially consistent: pairs with a sleeper's last look (see ThreadPool::wakeSleepers()). */
							if ( m_enqueuePosition.compare_exchange_weak(position, position + 1, std::memory_order_seq_cst, std::memory_order_relaxed) )
							{
								slot.task = std::move(task);
								slot.sequence.store(position + 1, std::memory_order_release);

								return true;
							}
						}
						else if ( lag < 0 )
						{
							/* The slot still holds the job of the previous round: full. */
							return false;
						}
						else
						{
							position = m_enqueuePosition.load(std::memory_order_relaxed);
						}
					}
				}

				/** @brief Takes the job of the oldest filled slot, skipping purged ones; false when none is ready. */
				bool
				tryPop (Task & task) noexcept
				{
					auto position = m_dequeuePosition.load(std::memory_order_relaxed);

					for ( ;; )
					{
						auto & slot = m_slots[position & m_mask];
						const auto sequence = slot.sequence.load(std::memory_order_acquire);
						const auto lag = static_cast< std::ptrdiff_t >(sequence - (position + 1));

						if ( lag == 0 )
						{
							if ( m_dequeuePosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed) )
							{
								{
									const ClaimGuard claim{slot};

									task = std::move(slot.task);
									slot.sequence.store(position + m_mask + 1, std::memory_order_release);
								}

								if ( !task.empty() )
								{
									return true;
								}

								/* A purged job's hole. */
								m_holes.fetch_sub(1);
								position = m_dequeuePosition.load(std::memory_order_relaxed);
							}
						}
						else if ( lag < 0 )
						{
							/* Empty, or its producer is still filling it. */
							return false;
						}
						else
						{
							position = m_dequeuePosition.load(std::memory_order_relaxed);
						}
					}
				}

				/**
				 * @brief True when the head job is ready, for a spinning worker. Reads no line that a push writes besides
				 * the head slot's, so that spinning workers do not slow the producers down.
				 */
				[[nodiscard]]
				bool
				headReady () const noexcept
				{
					const auto position = m_dequeuePosition.load(std::memory_order_relaxed);

					return m_slots[position & m_mask].sequence.load(std::memory_order_relaxed) == position + 1;
				}

				/** @brief True when a job is queued or being queued (sequentially consistent reads: a sleeper's last look). */
				[[nodiscard]]
				bool
				hasWork () const noexcept
				{
					return m_enqueuePosition.load() != m_dequeuePosition.load();
				}

				/** @brief The jobs queued (exact when nobody pushes or pops meanwhile). */
				[[nodiscard]]
				size_t
				size () const noexcept
				{
					const auto dequeued = m_dequeuePosition.load();
					const auto enqueued = m_enqueuePosition.load();
					const auto holes = m_holes.load();
					const auto inRing = enqueued - dequeued;

					return inRing > holes ? inRing - holes : 0;
				}

				/** @brief Moves every filled slot's job of this owner into removed. */
				void
				purge (const void * owner, std::vector< Task > & removed) noexcept
				{
					/* The head is read first: the tail read after it is never behind it. */
					const auto first = m_dequeuePosition.load();
					const auto end = m_enqueuePosition.load();

					for ( auto position = first; position < end; ++position )
					{
						auto & slot = m_slots[position & m_mask];
						const ClaimGuard claim{slot};

						/* Only a filled slot of this very position holds a job; an emptied one was taken or purged. */
						if ( slot.sequence.load(std::memory_order_acquire) != position + 1 || slot.task.empty() || slot.task.owner() != owner )
						{
							continue;
						}

						removed.emplace_back(std::move(slot.task));
						/* Counted before the claim is released, so its consumer never finds the hole uncounted. */
						m_holes.fetch_add(1);
					}
				}

			private:

				struct alignas(64) Slot
				{
					std::atomic< size_t > sequence{0};
					std::atomic< bool > claimed{false};
					Task task;
				};

				/** @brief Holds a slot's claim flag for a scope. */
				class ClaimGuard final
				{
					public:

						explicit ClaimGuard (Slot & slot) noexcept
							: m_slot{slot}
						{
							while ( m_slot.claimed.exchange(true, std::memory_order_acquire) )
							{
								cpuRelax();
							}
						}

						ClaimGuard (const ClaimGuard & copy) = delete;
						ClaimGuard (ClaimGuard && other) = delete;
						ClaimGuard & operator= (const ClaimGuard & copy) = delete;
						ClaimGuard & operator= (ClaimGuard && other) = delete;

						~ClaimGuard () { m_slot.claimed.store(false, std::memory_order_release); }

					private:

						Slot & m_slot;
				};

				std::unique_ptr< Slot[] > m_slots;
				size_t m_mask{0};
				alignas(64) std::atomic< size_t > m_enqueuePosition{0};
				alignas(64) std::atomic< size_t > m_dequeuePosition{0};
				std::atomic< size_t > m_holes{0};
		};
	}

	/**
	 * The queues of the jobs from outside the pool: one ring per worker, filled in turn, so that a submitter
	 * shares each slot's line with one worker only rather than with all of them. Idle workers take from the
	 * others' rings as well.
	 *
	 * When every ring is full, jobs spill into a locked overflow list. While that list is not empty every push
	 * goes there too, and workers look at it only when their ring is empty: with one worker (one ring) the jobs
	 * of one submitter keep their order.
	 */
	class ThreadPool::InjectionQueue final
	{
		public:

			explicit InjectionQueue (size_t ringCount) noexcept
				: m_rings{std::make_unique< JobRing[] >(ringCount)}, m_ringCount{ringCount}
			{
				size_t capacity = MinRingCapacity;

				while ( capacity * ringCount < TotalRingCapacity )
				{
					capacity *= 2;
				}

				for ( size_t index = 0; index < ringCount; ++index )
				{
					m_rings[index].allocate(capacity);
				}
			}

			/** @brief Appends a job to the next ring in turn that has room, else to the overflow list. Any thread. */
			void
			push (Task && task) noexcept
			{
				if ( m_overflowSize.load() == 0 )
				{
					/* Not a read-modify-write: two submitters at once may pick the same ring, which does no harm, and a
					 * lone submitter does not wait here for its previous job's writes to leave its core. */
					const auto first = m_nextRing.load(std::memory_order_relaxed);

					m_nextRing.store(first + 1, std::memory_order_relaxed);

					for ( size_t attempt = 0; attempt < m_ringCount; ++attempt )
					{
						if ( m_rings[(first + attempt) % m_ringCount].tryPush(task) )
						{
							return;
						}
					}
				}

				const std::lock_guard< std::mutex > lock{m_overflowMutex};

				m_overflow.emplace_back(std::move(task));
				/* Sequentially consistent: pairs with a sleeper's last look (see ThreadPool::wakeSleepers()). */
				m_overflowSize.store(m_overflow.size());
			}

			/** @brief Takes the oldest job of a worker's ring, else of the overflow list; false when none is ready. */
			bool
			take (size_t ringIndex, Task & task) noexcept
			{
				if ( m_rings[ringIndex].tryPop(task) )
				{
					return true;
				}

				if ( m_overflowSize.load(std::memory_order_relaxed) == 0 )
				{
					return false;
				}

				/* A busy list is another thread pushing or taking: come back next round rather than wait. */
				const std::unique_lock< std::mutex > lock{m_overflowMutex, std::try_to_lock};

				if ( !lock.owns_lock() || m_overflow.empty() )
				{
					return false;
				}

				task = std::move(m_overflow.front());
				m_overflow.pop_front();
				m_overflowSize.store(m_overflow.size(), std::memory_order_relaxed);

				return true;
			}

			/** @brief Takes the oldest job of another worker's ring, starting after the given one. */
			bool
			steal (size_t ringIndex, Task & task) noexcept
			{
				for ( size_t offset = 1; offset < m_ringCount; ++offset )
				{
					auto & ring = m_rings[(ringIndex + offset) % m_ringCount];

					if ( ring.headReady() && ring.tryPop(task) )
					{
						return true;
					}
				}

				return false;
			}

			/** @brief True when a job is ready in the worker's ring or the overflow list (relaxed, for spinning). */
			[[nodiscard]]
			bool
			readyFor (size_t ringIndex) const noexcept
			{
				return m_rings[ringIndex].headReady() || m_overflowSize.load(std::memory_order_relaxed) != 0;
			}

			/** @brief True when a job is ready in any ring or the overflow list (relaxed, for spinning). */
			[[nodiscard]]
			bool
			readyAnywhere () const noexcept
			{
				for ( size_t index = 0; index < m_ringCount; ++index )
				{
					if ( m_rings[index].headReady() )
					{
						return true;
					}
				}

				return m_overflowSize.load(std::memory_order_relaxed) != 0;
			}

			/** @brief True when a job is queued or being queued anywhere (sequentially consistent reads: a sleeper's last look). */
			[[nodiscard]]
			bool
			hasWork () const noexcept
			{
				for ( size_t index = 0; index < m_ringCount; ++index )
				{
					if ( m_rings[index].hasWork() )
					{
						return true;
					}
				}

				return m_overflowSize.load() != 0;
			}

			/** @brief The jobs queued (exact when nobody pushes or takes meanwhile). */
			[[nodiscard]]
			size_t
			size () const noexcept
			{
				size_t count = m_overflowSize.load();

				for ( size_t index = 0; index < m_ringCount; ++index )
				{
					count += m_rings[index].size();
				}

				return count;
			}

			/** @brief Moves every queued job of this owner into removed. */
			void
			purge (const void * owner, std::vector< Task > & removed) noexcept
			{
				for ( size_t index = 0; index < m_ringCount; ++index )
				{
					m_rings[index].purge(owner, removed);
				}

				const std::lock_guard< std::mutex > lock{m_overflowMutex};

				for ( auto task = m_overflow.begin(); task != m_overflow.end(); )
				{
					if ( task->owner() == owner )
					{
						removed.emplace_back(std::move(*task));
						task = m_overflow.erase(task);
					}
					else
					{
						++task;
					}
				}

				m_overflowSize.store(m_overflow.size());
			}

		private:

			/* Slots per ring: at least the minimum, and together at least the total (powers of two). */
			static constexpr size_t MinRingCapacity{1024};
			static constexpr size_t TotalRingCapacity{8192};

			std::unique_ptr< JobRing[] > m_rings;
			size_t m_ringCount;
			/* The next ring for a job; written by submitters only. */
			alignas(64) std::atomic< size_t > m_nextRing{0};
			alignas(64) std::atomic< size_t > m_overflowSize{0};
			std::mutex m_overflowMutex;
			std::deque< Task > m_overflow;
	};

	ThreadPool::ThreadPool (size_t workerCount) noexcept
	{
		const size_t wanted = workerCount == 0 ? 1 : workerCount;

		m_injection = std::make_unique< InjectionQueue >(wanted);

		/* Every queue exists before the first worker looks at them. */
		m_queues = std::make_unique< WorkerQueue[] >(wanted);
		m_queueCount = wanted;

		m_workers.reserve(wanted);

		for ( size_t attempt = 0; attempt < wanted; ++attempt )
		{
			/* A worker that could not start leaves its index to the next one: started workers own queues [0, started). */
			const size_t index = m_workers.size();
			Thread worker;

			if ( worker.start([this, index] () {
				this->workerLoop(index);
			}) )
			{
				m_workers.emplace_back(std::move(worker));
			}
		}

		if ( m_workers.size() < wanted )
		{
			std::string message{"Only "};
			message += std::to_string(m_workers.size());
			message += " of ";
			message += std::to_string(wanted);
			message += " worker threads could start";
			message += m_workers.empty() ? ": the tasks run on the calling thread." : ".";

			Logging::log(Severity::Error, TracerTag, message);
		}
	}

	ThreadPool::~ThreadPool ()
	{
		{
			const std::lock_guard< std::mutex > lock{m_sleepMutex};

			m_stopping.store(true);
		}

		m_workAvailable.notify_all();

		/* Workers end once every admitted job ran (see finish()). */

		for ( auto & worker : m_workers )
		{
			worker.join();
		}
	}

	bool
	ThreadPool::admit (size_t count) noexcept
	{
		/* Counted before the stop flag is read: a stopping pool keeps its workers until every job counted
		 * here was pushed and ran. */
		m_pending.fetch_add(count);

		if ( m_stopping.load() )
		{
			this->finish(count);

			return false;
		}

		return true;
	}

	void
	ThreadPool::push (Task && task) noexcept
	{
		/* A lone worker shares the injection queue with every other thread: one queue keeps the submission order. */
		if ( t_workerOf == this && m_workers.size() > 1 )
		{
			auto & queue = m_queues[t_workerIndex];
			const std::lock_guard< std::mutex > lock{queue.mutex};

			queue.tasks.emplace_back(std::move(task));
			/* Sequentially consistent: pairs with a sleeper's last look at the queues (see wakeSleepers()). */
			queue.size.store(queue.tasks.size());

			return;
		}

		m_injection->push(std::move(task));
	}

	bool
	ThreadPool::hasQueuedWork (std::memory_order order) const noexcept
	{
		if ( order == std::memory_order_seq_cst ? m_injection->hasWork() : m_injection->readyAnywhere() )
		{
			return true;
		}

		for ( size_t index = 0; index < m_queueCount; ++index )
		{
			if ( m_queues[index].size.load(order) != 0 )
			{
				return true;
			}
		}

		return false;
	}

	void
	ThreadPool::wakeSleepers (size_t count) noexcept
	{
		/* Pairs with idle(): a sleeper counts itself, then looks at the queues; a submitter published the
		 * job (a sequentially consistent write), then looks at m_sleeping. One of the two sees the other. */
		if ( m_sleeping.load() == 0 )
		{
			return;
		}

		size_t woken = 0;

		{
			const std::lock_guard< std::mutex > lock{m_sleepMutex};

			/* A sleeper claimed here stops counting as sleeping at once, so the submissions that follow
			 * while it wakes up do not notify it again. */
			woken = std::min(count, m_sleeping.load());

			m_sleeping.fetch_sub(woken);
			m_wakeTokens += woken;
		}

		if ( woken == 1 )
		{
			m_workAvailable.notify_one();
		}
		else if ( woken > 1 )
		{
			m_workAvailable.notify_all();
		}
	}

	bool
	ThreadPool::enqueueTask (Task && task) noexcept
	{
		if ( m_workers.empty() )
		{
			if ( m_stopping.load() )
			{
				return false;
			}

			task();

			return true;
		}

		if ( !this->admit(1) )
		{
			return false;
		}

		this->push(std::move(task));
		this->wakeSleepers(1);

		return true;
	}

	bool
	ThreadPool::takeFrom (WorkerQueue & queue, Task & task) noexcept
	{
		if ( queue.size.load(std::memory_order_relaxed) == 0 )
		{
			return false;
		}

		const std::unique_lock< std::mutex > lock{queue.mutex, std::try_to_lock};

		/* A busy queue is another thread pushing or taking: look elsewhere first, come back next round. */
		if ( !lock.owns_lock() || queue.tasks.empty() )
		{
			return false;
		}

		task = std::move(queue.tasks.front());
		queue.tasks.pop_front();
		queue.size.store(queue.tasks.size(), std::memory_order_relaxed);

		return true;
	}

	bool
	ThreadPool::takeOwn (size_t workerIndex, Task & task) noexcept
	{
		return takeFrom(m_queues[workerIndex], task) || m_injection->take(workerIndex, task);
	}

	bool
	ThreadPool::steal (size_t workerIndex, Task & task) noexcept
	{
		if ( m_injection->steal(workerIndex, task) )
		{
			return true;
		}

		/* Starts with the next worker, so that thieves spread out. */
		for ( size_t offset = 1; offset < m_queueCount; ++offset )
		{
			if ( takeFrom(m_queues[(workerIndex + offset) % m_queueCount], task) )
			{
				return true;
			}
		}

		return false;
	}

	void
	ThreadPool::finish (size_t count) noexcept
	{
		if ( m_pending.fetch_sub(count) != count )
		{
			return;
		}

		/* The pool became idle: tell the callers of wait() (pairs with their count of themselves), and
		 * let the workers of a stopping pool end. */
		if ( m_idleWaiters.load() != 0 )
		{
			{
				const std::lock_guard< std::mutex > lock{m_idleMutex};
			}

			m_idle.notify_all();
		}

		if ( m_stopping.load() )
		{
			{
				const std::lock_guard< std::mutex > lock{m_sleepMutex};
			}

			m_workAvailable.notify_all();
		}
	}

	bool
	ThreadPool::mayEnd () const noexcept
	{
		return m_stopping.load() && m_pending.load() == 0;
	}

	bool
	ThreadPool::idle (size_t workerIndex, size_t & unsettled, bool & elsewhere) noexcept
	{
		const auto & ownQueue = m_queues[workerIndex];
		const auto start = std::chrono::steady_clock::now();

		unsigned pauses = MinPauses;

		for ( unsigned round = 0; ; ++round )
		{
			/* The own queue and ring are where work shows up first. The other workers' queues and rings are looked
			 * at less often, so that spinning workers do not pull every queue's line at each push. */
			if ( ownQueue.size.load(std::memory_order_relaxed) != 0 || m_injection->readyFor(workerIndex) )
			{
				return true;
			}

			if ( round % 8 == 7 && this->hasQueuedWork(std::memory_order_relaxed) )
			{
				elsewhere = true;

				return true;
			}

			if ( this->mayEnd() )
			{
				return false;
			}

			const auto spent = std::chrono::steady_clock::now() - start;

			if ( spent >= IdleTime )
			{
				break;
			}

			if ( spent >= SpinTime )
			{
				std::this_thread::sleep_for(NapTime);

				continue;
			}

			/* Looking less and less often keeps a spinning worker from pulling the lines that submitters write
			 * at every turn. */
			for ( unsigned pause = 0; pause < pauses; ++pause )
			{
				cpuRelax();
			}

			pauses = std::min(pauses * 2, MaxPauses);
		}

		/* A sleeping worker must not hold back wait() nor a stopping pool. */
		if ( unsettled != 0 )
		{
			this->finish(std::exchange(unsettled, 0));
		}

		std::unique_lock< std::mutex > lock{m_sleepMutex};

		m_sleeping.fetch_add(1);

		for ( ;; )
		{
			/* Woken by a submitter, which already stopped counting this worker as sleeping. */
			if ( m_wakeTokens != 0 )
			{
				--m_wakeTokens;

				break;
			}

			if ( this->hasQueuedWork(std::memory_order_seq_cst) || this->mayEnd() )
			{
				m_sleeping.fetch_sub(1);

				break;
			}

			m_workAvailable.wait(lock);
		}

		/* The job that woke this worker may lie in any queue. */
		elsewhere = true;

		return !this->mayEnd();
	}

	void
	ThreadPool::wait () noexcept
	{
		if ( this->isCurrentWorker() )
		{
			abortOnContractViolation(TracerTag, "wait(), contract violation: called from a worker of the same pool (it would wait for itself) ! Aborting.");
		}

		/* The last jobs often end within microseconds: looking for a short while spares a sleep and its wake-up. */
		const auto start = std::chrono::steady_clock::now();

		do
		{
			if ( m_pending.load() == 0 )
			{
				return;
			}

			for ( unsigned pause = 0; pause < MinPauses; ++pause )
			{
				cpuRelax();
			}
		}
		while ( std::chrono::steady_clock::now() - start < SpinTime );

		std::unique_lock< std::mutex > lock{m_idleMutex};

		m_idleWaiters.fetch_add(1);

		m_idle.wait(lock, [this] () {
			return m_pending.load() == 0;
		});

		m_idleWaiters.fetch_sub(1);
	}

	void
	ThreadPool::purgeQueued (const void * owner) noexcept
	{
		if ( owner == nullptr || m_workers.empty() )
		{
			return;
		}

		std::vector< Task > removed;

		m_injection->purge(owner, removed);

		for ( size_t index = 0; index < m_queueCount; ++index )
		{
			auto & queue = m_queues[index];

			const std::lock_guard< std::mutex > lock{queue.mutex};

			for ( auto task = queue.tasks.begin(); task != queue.tasks.end(); )
			{
				if ( task->owner() == owner )
				{
					removed.emplace_back(std::move(*task));
					task = queue.tasks.erase(task);
				}
				else
				{
					++task;
				}
			}

			queue.size.store(queue.tasks.size(), std::memory_order_relaxed);
		}

		if ( removed.empty() )
		{
			return;
		}

		const auto count = removed.size();

		/* Destroyed unrun, outside the queue locks: their destructors may take other locks. */
		removed.clear();

		this->finish(count);
	}

	size_t
	ThreadPool::queuedCount () const noexcept
	{
		size_t count = m_injection->size();

		for ( size_t index = 0; index < m_queueCount; ++index )
		{
			count += m_queues[index].size.load();
		}

		return count;
	}

	size_t
	ThreadPool::activeCount () const noexcept
	{
		const auto queued = this->queuedCount();
		const auto pending = m_pending.load();

		return pending > queued ? pending - queued : 0;
	}

	size_t
	ThreadPool::coresBesidesCaller () noexcept
	{
		/* hardware_concurrency() may read the system's files: once is enough. */
		static const size_t cores = std::max< size_t >(std::thread::hardware_concurrency(), 2) - 1;

		return cores;
	}

	bool
	ThreadPool::isWorkerThread () noexcept
	{
		return t_workerOf != nullptr;
	}

	bool
	ThreadPool::isCurrentWorker () const noexcept
	{
		return t_workerOf == this;
	}

	void
	ThreadPool::workerLoop (size_t workerIndex) noexcept
	{
		t_workerOf = this;
		t_workerIndex = workerIndex;

		Task task;
		/* Jobs this worker finished and has not yet taken off m_pending: counted in batches, so that the
		 * shared counter is not written once per job. Always settled before the worker looks idle. */
		size_t unsettled = 0;
		/* Set while the other workers' queues may hold work: they are only searched then, not after every job,
		 * so that a busy worker does not pull the lines of every queue at each turn. */
		bool searching = false;

		for ( ;; )
		{
			if ( this->takeOwn(workerIndex, task) || (searching && this->steal(workerIndex, task)) )
			{
				/* The job's captures are released before it counts as done. */
				task();
				task.reset();

				if ( ++unsettled == SettleBatch )
				{
					this->finish(std::exchange(unsettled, 0));
				}

				continue;
			}

			searching = false;

			/* Settled as soon as the worker runs out of work: a worker that the system then keeps off its core for
			 * a while must not hold back wait() meanwhile. */
			if ( unsettled != 0 )
			{
				this->finish(std::exchange(unsettled, 0));
			}

			/* Only a stopping pool with nothing left to run lets its workers go (idle() settles the count first). */
			if ( !this->idle(workerIndex, unsettled, searching) )
			{
				break;
			}
		}

		t_workerOf = nullptr;
	}
}
