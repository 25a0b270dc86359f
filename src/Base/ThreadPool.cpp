#include "ThreadPool.hpp"

#include <string>
#include <utility>
#include <thread>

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

		/* How often an idle worker looks for work again before it sleeps: the first rounds with a pause
		 * instruction, the later ones yielding its core. Sleeping after every job would cost a wake-up per job. */
		constexpr int SpinRounds{64};
		constexpr int YieldRounds{16};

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
	}

	ThreadPool::ThreadPool (size_t workerCount) noexcept
	{
		const size_t wanted = workerCount == 0 ? 1 : workerCount;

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
		if ( t_workerOf == this )
		{
			pushInto(m_queues[t_workerIndex], std::move(task));

			return;
		}

		/* Every queue serves a job from outside as well: a queue whose lock is held (a worker taking from it may have
		 * been preempted meanwhile) is passed for the next one rather than waited for. */
		const size_t queueCount = m_workers.size();
		const size_t first = m_nextQueue.fetch_add(1, std::memory_order_relaxed);

		for ( size_t attempt = 0; attempt < queueCount; ++attempt )
		{
			auto & queue = m_queues[(first + attempt) % queueCount];
			std::unique_lock< std::mutex > lock{queue.mutex, std::try_to_lock};

			if ( lock.owns_lock() )
			{
				pushLocked(queue, std::move(task));

				return;
			}
		}

		pushInto(m_queues[first % queueCount], std::move(task));
	}

	void
	ThreadPool::pushInto (WorkerQueue & queue, Task && task) noexcept
	{
		const std::lock_guard< std::mutex > lock{queue.mutex};

		pushLocked(queue, std::move(task));
	}

	void
	ThreadPool::pushLocked (WorkerQueue & queue, Task && task) noexcept
	{
		queue.tasks.emplace_back(std::move(task));
		/* Sequentially consistent: pairs with a sleeper's last look at the queues (see wakeSleepers()). */
		queue.size.store(queue.tasks.size());
	}

	bool
	ThreadPool::hasQueuedWork (std::memory_order order) const noexcept
	{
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
		/* Pairs with idle(): a sleeper counts itself, then looks at the queue sizes; a submitter published
		 * the new size, then looks at m_sleeping. One of the two sees the other. */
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
	ThreadPool::take (size_t workerIndex, Task & task) noexcept
	{
		for ( size_t offset = 0; offset < m_queueCount; ++offset )
		{
			auto & queue = m_queues[(workerIndex + offset) % m_queueCount];

			if ( queue.size.load(std::memory_order_relaxed) == 0 )
			{
				continue;
			}

			const std::unique_lock< std::mutex > lock{queue.mutex, std::try_to_lock};

			/* A busy queue is another thread pushing or taking: look elsewhere first, come back next round. */
			if ( !lock.owns_lock() || queue.tasks.empty() )
			{
				continue;
			}

			task = std::move(queue.tasks.front());
			queue.tasks.pop_front();
			queue.size.store(queue.tasks.size(), std::memory_order_relaxed);

			return true;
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
	ThreadPool::idle (size_t workerIndex) noexcept
	{
		const auto & ownQueue = m_queues[workerIndex];

		for ( int round = 0; round < SpinRounds + YieldRounds; ++round )
		{
			/* Jobs from outside go to every queue in turn: the own queue is where work shows up first. The other
			 * queues are looked at less often, so that spinning workers do not pull every queue's line at each push. */
			if ( ownQueue.size.load(std::memory_order_relaxed) != 0 || (round % 8 == 7 && this->hasQueuedWork(std::memory_order_relaxed)) )
			{
				return true;
			}

			if ( this->mayEnd() )
			{
				return false;
			}

			if ( round < SpinRounds )
			{
				for ( int pause = 0; pause < 16; ++pause )
				{
					cpuRelax();
				}
			}
			else
			{
				std::this_thread::yield();
			}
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

		return !this->mayEnd();
	}

	void
	ThreadPool::wait () noexcept
	{
		if ( this->isCurrentWorker() )
		{
			abortOnContractViolation(TracerTag, "wait(), contract violation: called from a worker of the same pool (it would wait for itself) ! Aborting.");
		}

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

		std::deque< Task > removed;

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
		size_t count = 0;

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

		for ( ;; )
		{
			if ( this->take(workerIndex, task) )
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

			if ( unsettled != 0 )
			{
				this->finish(std::exchange(unsettled, 0));
			}

			/* Only a stopping pool with nothing left to run lets its workers go. */
			if ( this->mayEnd() || !this->idle(workerIndex) )
			{
				break;
			}
		}

		t_workerOf = nullptr;
	}
}
