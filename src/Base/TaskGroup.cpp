/*
 * Tracks jobs handed to a thread pool so that their owner can cancel them and block until they are
 * gone. A group keeps a count, raised by admit() before a job is queued and lowered by release()
 * whether the job ran, was skipped or was dropped; a handle keeps a finished flag instead. Both
 * stop by marking the shared state, then purging the pool's queue by that state's address. A
 * per-thread chain of run scopes lets a group detect a job that waits for itself.
 */
#include "TaskGroup.hpp"

#include "Contract.hpp"
#include "Logging.hpp"

namespace Ovl::Base
{
	namespace
	{
		constexpr auto GroupTag{"TaskGroup"};
		constexpr auto HandleTag{"TaskHandle"};

		/* The innermost group scope of the calling thread. */
		thread_local const TaskGroupRunScope * t_innermostScope{nullptr};
	}

	bool
	TaskGroup::State::admit (ThreadPool & pool) noexcept
	{
		// The closed test and the count share one lock, so a job is either counted before
		// requestStop() closes the group, and then waited for, or refused.
		const MutexLock lock{m_mutex};

		if ( m_closed )
		{
			return false;
		}

		if ( m_pool != nullptr && m_pool != &pool )
		{
			Logging::log(Severity::Error, GroupTag, "submit(), a task group serves one thread pool only: the task is refused !");

			return false;
		}

		m_pool = &pool;
		++m_pending;

		return true;
	}

	bool
	TaskGroup::State::begin () noexcept
	{
		const MutexLock lock{m_mutex};

		// A refusal leaves the count alone: the job's runner must still call release(), or wait()
		// would never return.
		return !m_closed;
	}

	void
	TaskGroup::State::release () noexcept
	{
		const MutexLock lock{m_mutex};

		// With two jobs pending, the first release goes from 2 to 1 and wakes nobody; the second
		// reaches 0. Each call needs one earlier admit(), as the unsigned count would otherwise
		// wrap.
		if ( --m_pending == 0 )
		{
			m_condition.notify_all();
		}
	}

	TaskGroup::TaskGroup () noexcept
		: m_state{std::make_shared< State >()}
	{

	}

	TaskGroup::~TaskGroup ()
	{
		this->requestStop();
		this->wait();
	}

	void
	TaskGroup::requestStop () noexcept
	{
		ThreadPool * pool;
		size_t pending;

		{
			const MutexLock lock{m_state->m_mutex};

			m_state->m_closed = true;
			pool = m_state->m_pool;
			pending = m_state->m_pending;
		}

		// The mutex is free by now because request_stop() runs stop callbacks on this thread and a
		// dropped job calls release(), which takes that mutex.
		m_state->m_stopSource.request_stop();

		if ( pool != nullptr && pending != 0 )
		{
			pool->purgeQueued(m_state.get());
		}
	}

	bool
	TaskGroup::stopRequested () const noexcept
	{
		return m_state->m_stopSource.stop_requested();
	}

	size_t
	TaskGroup::pendingCount () const noexcept
	{
		const MutexLock lock{m_state->m_mutex};

		return m_state->m_pending;
	}

	void
	TaskGroup::wait () noexcept
	{
		// A running job stays counted until it returns, so its own wait could never see zero.
		if ( TaskGroupRunScope::runsOnThisThread(m_state.get()) )
		{
			abortOnContractViolation(GroupTag, "wait(), contract violation: a task waits for (or destroys) its own group ! Aborting.");
		}

		MutexLock lock{m_state->m_mutex};

		/* The pending jobs of a one-worker pool can only run on that worker: waiting there never ends. */
		if ( m_state->m_pending != 0 && m_state->m_pool != nullptr && m_state->m_pool->isCurrentWorker() && m_state->m_pool->workerCount() == 1 )
		{
			lock.unlock();

			abortOnContractViolation(GroupTag, "wait(), contract violation: the only worker of a thread pool waits for tasks still queued in it (it would wait for itself) ! Aborting.");
		}

		m_state->m_condition.wait(lock, [this] () {
			return m_state->m_pending == 0;
		});
	}

	void
	TaskGroup::waitForAll () noexcept
	{
		if ( ThreadPool::isWorkerThread() || TaskGroupRunScope::runsOnThisThread(m_state.get()) )
		{
			abortOnContractViolation(GroupTag, "waitForAll(), contract violation: called from a thread-pool worker (or a task of its own group) ! Aborting.");
		}

		this->wait();
	}

	std::shared_ptr< TaskGroup::State >
	TaskGroup::admit (ThreadPool & pool) noexcept
	{
		if ( !m_state->admit(pool) )
		{
			return {};
		}

		return m_state;
	}

	// Scopes form a linked stack: one for group B opened inside one for group A points back to A,
	// so both are found on this thread.
	TaskGroupRunScope::TaskGroupRunScope (const TaskGroup::State * state) noexcept
		: m_state{state}, m_previous{t_innermostScope}
	{
		t_innermostScope = this;
	}

	TaskGroupRunScope::~TaskGroupRunScope ()
	{
		t_innermostScope = m_previous;
	}

	bool
	TaskGroupRunScope::runsOnThisThread (const TaskGroup::State * state) noexcept
	{
		for ( const auto * scope = t_innermostScope; scope != nullptr; scope = scope->m_previous )
		{
			if ( scope->m_state == state )
			{
				return true;
			}
		}

		return false;
	}

	bool
	TaskHandle::State::begin () noexcept
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		// A stop that arrives after this test no longer prevents the run; the job can then see it
		// only through its token.
		if ( m_stopSource.stop_requested() )
		{
			return false;
		}

		m_runnerThread = pthread_self();
		m_hasRunner = true;

		return true;
	}

	void
	TaskHandle::State::release () noexcept
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		m_finished = true;
		m_runnerThread = pthread_t{};
		m_hasRunner = false;

		m_condition.notify_all();
	}

	TaskHandle &
	TaskHandle::operator= (TaskHandle && other) noexcept
	{
		if ( this != &other )
		{
			// Blocks until the old job is over. Without the self-move test, this would cancel the
			// very job the handle must keep.
			this->reset();

			m_state = std::move(other.m_state);
		}

		return *this;
	}

	void
	TaskHandle::requestStop () noexcept
	{
		if ( m_state == nullptr )
		{
			return;
		}

		// The stop comes before the purge, so a worker that has already dequeued the job but not
		// begun it is turned away by begin().
		m_state->m_stopSource.request_stop();

		ThreadPool * pool;
		bool finished;

		{
			const std::lock_guard< std::mutex > lock{m_state->m_mutex};

			pool = m_state->m_pool;
			finished = m_state->m_finished;
		}

		if ( pool != nullptr && !finished )
		{
			pool->purgeQueued(m_state.get());
		}
	}

	bool
	TaskHandle::finished () const noexcept
	{
		if ( m_state == nullptr )
		{
			return true;
		}

		const std::lock_guard< std::mutex > lock{m_state->m_mutex};

		return m_state->m_finished;
	}

	void
	TaskHandle::wait () noexcept
	{
		if ( m_state == nullptr )
		{
			return;
		}

		std::unique_lock< std::mutex > lock{m_state->m_mutex};

		// This must precede the checks below: a finished job has no recorded runner, so the
		// one-worker test would abort for a job already done.
		if ( m_state->m_finished )
		{
			return;
		}

		if ( m_state->m_hasRunner && pthread_equal(m_state->m_runnerThread, pthread_self()) != 0 )
		{
			abortOnContractViolation(HandleTag, "wait(), contract violation: a task waits for (or destroys) its own handle ! Aborting.");
		}

		/* A queued job of a one-worker pool can only ever run on that worker: waiting there never ends. */
		if ( !m_state->m_hasRunner && m_state->m_pool != nullptr && m_state->m_pool->isCurrentWorker() && m_state->m_pool->workerCount() == 1 )
		{
			abortOnContractViolation(HandleTag, "wait(), contract violation: the only worker of a thread pool waits for a task still queued in it (it would wait for itself) ! Aborting.");
		}

		m_state->m_condition.wait(lock, [this] () {
			return m_state->m_finished;
		});
	}

	void
	TaskHandle::reset () noexcept
	{
		if ( m_state == nullptr )
		{
			return;
		}

		this->requestStop();
		this->wait();

		m_state.reset();
	}
}
