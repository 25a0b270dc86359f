/*
 * Files queues into priority buckets and hands them out in turn, a lookup advancing only an atomic
 * counter, so the buckets must be filled before lookups start and cleared after they stop.
 */
#include "DeviceQueueConfiguration.hpp"

namespace Ovl::Vulkan
{
	void
	DeviceQueueConfiguration::registerQueue (Queue * queue, QueuePriority priority)
	{
		const auto index = static_cast< size_t >(priority);

		if ( index < m_buckets.size() )
		{
			m_buckets[index].queues.push_back(queue);
		}
	}

	Queue *
	DeviceQueueConfiguration::queue (QueuePriority priority) const noexcept
	{
		// The row is the requested priority, its entries the buckets to try in order: Medium with
		// an empty bucket 1 tries 0, then 2.
		static constexpr std::array< std::array< size_t, 3 >, 3 > Orders{{{0, 1, 2}, {1, 0, 2}, {2, 1, 0}}};

		auto index = static_cast< size_t >(priority);

		if ( index >= Orders.size() )
		{
			index = 0;
		}

		for ( const auto bucketIndex : Orders[index] )
		{
			const auto & bucket = m_buckets[bucketIndex];

			if ( !bucket.queues.empty() )
			{
				// fetch_add returns the value before the increment, so three queues are picked as
				// 0, 1, 2, 0; relaxed order is enough because the counter publishes no other data.
				const auto turn = bucket.counter.fetch_add(1, std::memory_order_relaxed);

				return bucket.queues[turn % bucket.queues.size()];
			}
		}

		return nullptr;
	}

	const DeviceQueueConfiguration::QueueList &
	DeviceQueueConfiguration::queues (QueuePriority priority) const noexcept
	{
		const auto index = static_cast< size_t >(priority);

		return m_buckets[index < m_buckets.size() ? index : 0].queues;
	}

	bool
	DeviceQueueConfiguration::enabled () const noexcept
	{
		for ( const auto & bucket : m_buckets )
		{
			if ( !bucket.queues.empty() )
			{
				return true;
			}
		}

		return false;
	}

	void
	DeviceQueueConfiguration::clear () noexcept
	{
		m_familyIndex = 0;

		for ( auto & bucket : m_buckets )
		{
			bucket.queues.clear();
			bucket.counter.store(0, std::memory_order_relaxed);
		}
	}
}
