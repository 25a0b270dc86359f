#include "ThreadPool.hpp"

#include <string>

#include "Contract.hpp"
#include "Logging.hpp"

namespace Ovl::Base
{
	namespace
	{
		constexpr auto TracerTag{"ThreadPool"};

		/* The pool whose worker the calling thread is; null on any other thread. */
		thread_local const ThreadPool * t_workerOf{nullptr};
	}

	ThreadPool::ThreadPool (size_t workerCount) noexcept
	{
		const size_t wanted = workerCount == 0 ? 1 : workerCount;

		m_workers.reserve(wanted);

		for ( size_t index = 0; index < wanted; ++index )
		{
			Thread worker;

			if ( worker.start([this] () {
				this->workerLoop();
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
			const std::lock_guard< std::mutex > lock{m_mutex};

			m_stopping = true;
		}

		m_workAvailable.notify_all();

		for ( auto & worker : m_workers )
		{
			worker.join();
		}
	}

	bool
	ThreadPool::enqueueTask (Task && task) noexcept
	{
		if ( m_workers.empty() )
		{
			{
				const std::lock_guard< std::mutex > lock{m_mutex};

				if ( m_stopping )
				{
					return false;
				}
			}

			task();

			return true;
		}

		{
			const std::lock_guard< std::mutex > lock{m_mutex};

			if ( m_stopping )
			{
				return false;
			}

			m_queue.emplace_back(std::move(task));
			m_queued.fetch_add(1);
		}

		m_workAvailable.notify_one();

		return true;
	}

	void
	ThreadPool::wait () noexcept
	{
		if ( this->isCurrentWorker() )
		{
			abortOnContractViolation(TracerTag, "wait(), contract violation: called from a worker of the same pool (it would wait for itself) ! Aborting.");
		}

		std::unique_lock< std::mutex > lock{m_mutex};

		m_idle.wait(lock, [this] () {
			return m_queued.load() == 0 && m_active.load() == 0;
		});
	}

	void
	ThreadPool::purgeQueued (const void * owner) noexcept
	{
		if ( owner == nullptr )
		{
			return;
		}

		std::deque< Task > removed;

		{
			const std::lock_guard< std::mutex > lock{m_mutex};

			const auto belongs = [owner] (const Task & task) {
				return task.owner() == owner;
			};

			if ( std::none_of(m_queue.begin(), m_queue.end(), belongs) )
			{
				return;
			}

			std::deque< Task > kept;

			for ( auto & task : m_queue )
			{
				if ( belongs(task) )
				{
					removed.emplace_back(std::move(task));
				}
				else
				{
					kept.emplace_back(std::move(task));
				}
			}

			m_queue = std::move(kept);
			m_queued.fetch_sub(removed.size());
		}

		/* Destroyed unrun, outside the pool's lock: their destructors may take other locks. */
		removed.clear();

		{
			/* Taking the lock orders this wake-up after a waiter's test of the counters. */
			const std::lock_guard< std::mutex > lock{m_mutex};
		}

		m_idle.notify_all();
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
	ThreadPool::workerLoop () noexcept
	{
		t_workerOf = this;

		std::unique_lock< std::mutex > lock{m_mutex};

		for ( ;; )
		{
			m_workAvailable.wait(lock, [this] () {
				return m_stopping || !m_queue.empty();
			});

			if ( m_queue.empty() )
			{
				break;
			}

			Task task{std::move(m_queue.front())};
			m_queue.pop_front();

			m_active.fetch_add(1);
			m_queued.fetch_sub(1);

			lock.unlock();

			/* The job's captures are released before it counts as done. */
			task();
			task.reset();

			/* The same critical section ends this job and takes the next one. */
			lock.lock();

			m_active.fetch_sub(1);

			/* wait() can only return once the pool is idle: wake it then, not after every job. */
			if ( m_active.load() == 0 && m_queued.load() == 0 )
			{
				m_idle.notify_all();
			}
		}

		lock.unlock();

		t_workerOf = nullptr;
	}
}
