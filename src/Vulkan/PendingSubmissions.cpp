/*
 * Keeps, under one mutex, the queue timeline values that a resource still waits on. record() adds
 * or raises a point and makes room when the list is full, takeUnreached() hands the remaining work
 * over, and the static functions test or wait on copied lists without the lock.
 */
#include "PendingSubmissions.hpp"

#include "Device.hpp"
#include "Queue.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	PendingSubmissions &
	PendingSubmissions::operator= (PendingSubmissions && other) noexcept
	{
		if ( this == &other )
		{
			return *this;
		}

		// The points pass through a local copy so that the locks are taken one after the other;
		// two threads assigning a to b and b to a cannot deadlock.
		SubmissionPoints taken;

		{
			const std::lock_guard< std::mutex > guard{other.m_lock};

			taken = other.m_points;
			other.m_points.clear();
		}

		const std::lock_guard< std::mutex > guard{m_lock};

		m_points = taken;

		return *this;
	}

	void
	PendingSubmissions::record (const Queue & queue, uint64_t value)
	{
		if ( value == 0 )
		{
			return;
		}

		const std::lock_guard< std::mutex > guard{m_lock};

		for ( auto & point : m_points )
		{
			if ( point.queue == &queue )
			{
				// Reaching a timeline value implies reaching the smaller ones: 7 then 5 leaves 7.
				point.value = std::max(point.value, value);

				return;
			}
		}

		if ( m_points.full() )
		{
			SubmissionPoints kept;

			for ( const auto & point : m_points )
			{
				// A point without a queue cannot be tested, so it counts as unreached and is kept.
				if ( point.queue == nullptr || !point.queue->isReached(point.value) )
				{
					kept.push_back(point);
				}
			}

			m_points = kept;
		}

		if ( m_points.full() )
		{
			// The front is the queue recorded first, not the smallest value: raising a value
			// leaves the point in place.
			const auto & oldest = m_points.front();

			/* The oldest point leaves the record only once reached (or once the device is lost, where isReached()
			 * answers true): a resource is never released while the work that uses it still runs. A GPU that never
			 * gets there, without reporting a loss, is declared lost rather than holding this thread for ever. */
			const auto step = replacementWaitStep();
			uint32_t attempts = 0;

			while ( oldest.queue != nullptr && oldest.queue->timeline() != VK_NULL_HANDLE &&
				!oldest.queue->waitUntilReached(oldest.value, step) && !oldest.queue->isReached(oldest.value) )
			{
				if ( ++attempts >= ReplacementAttempts )
				{
					TraceError{TracerTag} << "A pending submission was not reached after " << attempts << " waits of " << step / 1'000'000ULL << " ms : the GPU is taken for hung, the device for lost !";

					oldest.queue->device().dumpDeviceLostDiagnostics("PendingSubmissions::record");

					break;
				}

				TraceError{TracerTag} << "A pending submission could not be waited for before its record was replaced : waiting again !";
			}

			SubmissionPoints kept;

			for ( size_t index = 1; index < m_points.size(); ++index )
			{
				kept.push_back(m_points[index]);
			}

			m_points = kept;
		}

		m_points.push_back(SubmissionPoint{&queue, value});
	}

	// Emptying the record passes the duty to wait to the caller. Points without a queue are
	// dropped here.
	SubmissionPoints
	PendingSubmissions::takeUnreached ()
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		SubmissionPoints unreached;

		for ( const auto & point : m_points )
		{
			if ( point.queue != nullptr && !point.queue->isReached(point.value) )
			{
				unreached.push_back(point);
			}
		}

		m_points.clear();

		return unreached;
	}

	SubmissionPoints
	PendingSubmissions::points () const
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		return m_points;
	}

	bool
	PendingSubmissions::areReached (const SubmissionPoints & points) noexcept
	{
		for ( const auto & point : points )
		{
			if ( point.value != 0 && (point.queue == nullptr || !point.queue->isReached(point.value)) )
			{
				return false;
			}
		}

		return true;
	}

	bool
	PendingSubmissions::waitUntilReached (const SubmissionPoints & points, uint64_t timeoutNanoseconds) noexcept
	{
		bool success = true;

		for ( const auto & point : points )
		{
			if ( point.value == 0 )
			{
				continue;
			}

			if ( point.queue == nullptr || !point.queue->waitUntilReached(point.value, timeoutNanoseconds) )
			{
				// The loop goes on after a failure, so 4 points may take four timeouts in total.
				success = false;
			}
		}

		return success;
	}
}
