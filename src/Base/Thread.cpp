/*
 * Runs one heap-allocated task on one POSIX thread per object, with a cooperative stop and a
 * blocking join. startTask() creates the thread, fills in the object's state and only then
 * publishes the task; entryPoint() spins until that moment, then owns the task, runs it and frees
 * it. Two process-wide atomics let tests force failed starts or widen the gap before publication.
 */
#include "Thread.hpp"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "Contract.hpp"
#include "Logging.hpp"

namespace Ovl::Base
{
	namespace
	{
		constexpr auto TracerTag{"Thread"};

		std::atomic< uint32_t > s_failingStarts{0};
		std::atomic< uint32_t > s_publicationDelay{0};

		/* Takes one failure from the counter; false when it is zero. */
		bool
		consumeFailingStart () noexcept
		{
			// A failed exchange reloads the current value. If two callers race for a count of 1,
			// one takes it to 0 and the other then reads 0 and returns false, so the count never
			// wraps.
			uint32_t current = s_failingStarts.load();

			while ( current != 0 )
			{
				if ( s_failingStarts.compare_exchange_weak(current, current - 1) )
				{
					return true;
				}
			}

			return false;
		}
	}

	Thread::Thread (Thread && other) noexcept
		: m_handle{std::exchange(other.m_handle, pthread_t{})},
		m_stopSource{std::exchange(other.m_stopSource, std::stop_source{std::nostopstate})},
		m_running{std::exchange(other.m_running, false)}
	{

	}

	Thread &
	Thread::operator= (Thread && other) noexcept
	{
		if ( this != &other )
		{
			// The thread held so far must end first: overwriting its handle would leave nothing to
			// join it with.
			this->requestStop();
			this->join();

			m_handle = std::exchange(other.m_handle, pthread_t{});
			m_stopSource = std::exchange(other.m_stopSource, std::stop_source{std::nostopstate});
			m_running = std::exchange(other.m_running, false);
		}

		return *this;
	}

	Thread::~Thread ()
	{
		this->requestStop();
		this->join();

		m_stopSource = std::stop_source{std::nostopstate};
	}

	bool
	Thread::startTask (std::unique_ptr< TaskBase > && task) noexcept
	{
		if ( m_running )
		{
			Logging::log(Severity::Error, TracerTag, "Thread::start(), this object already owns a running thread (join it first) !");

			return false;
		}

		if ( task == nullptr )
		{
			return false;
		}

		if ( consumeFailingStart() )
		{
			Logging::log(Severity::Error, TracerTag, "Thread::start(), the system refused to start a thread (forced by the test seam) !");

			return false;
		}

		// Kept local until the thread exists, so a failed start leaves the member stop source as
		// it was.
		std::stop_source stopSource;

		task->m_stopToken = stopSource.get_token();

		const int error = pthread_create(&m_handle, nullptr, &Thread::entryPoint, task.get());

		if ( error != 0 )
		{
			Logging::log(Severity::Error, TracerTag, "Thread::start(), the system refused to start a thread (error " + std::to_string(error) + ") !");

			// POSIX leaves the handle's content undefined after a failed creation.
			m_handle = pthread_t{};

			return false;
		}

		if ( const auto delay = s_publicationDelay.exchange(0); delay != 0 )
		{
			std::this_thread::sleep_for(std::chrono::milliseconds{delay});
		}

		m_stopSource = std::move(stopSource);
		m_running = true;

		/* From the store of the flag on, the new thread owns the task and may already have freed it. */
		TaskBase * published = task.release();
		// Pairs with the acquire load in entryPoint(): the task's code sees the handle, stop
		// source and running flag already set.
		published->m_published.store(true, std::memory_order_release);

		return true;
	}

	void
	Thread::join () noexcept
	{
		if ( !m_running )
		{
			return;
		}

		if ( pthread_equal(m_handle, pthread_self()) != 0 )
		{
			abortOnContractViolation(TracerTag, "Thread::join(), contract violation: a thread joins itself (its owner is destroyed or stopped from its own thread) ! Aborting.");
		}

		pthread_join(m_handle, nullptr);

		m_handle = pthread_t{};
		m_running = false;
	}

	bool
	Thread::isCurrentThread () const noexcept
	{
		// The flag is tested first because the handle means nothing without a running thread.
		return m_running && pthread_equal(m_handle, pthread_self()) != 0;
	}

	void
	Thread::failNextStartsForTesting (uint32_t count) noexcept
	{
		s_failingStarts.exchange(count);
	}

	void
	Thread::delayNextPublicationForTesting (uint32_t milliseconds) noexcept
	{
		s_publicationDelay.exchange(milliseconds);
	}

	void *
	Thread::entryPoint (void * argument) noexcept
	{
		std::unique_ptr< TaskBase > task{static_cast< TaskBase * >(argument)};

		while ( !task->m_published.load(std::memory_order_acquire) )
		{
			std::this_thread::yield();
		}

		task->run();

		return nullptr;
	}
}
