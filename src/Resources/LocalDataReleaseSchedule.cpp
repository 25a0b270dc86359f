/*
 * Keeps the entries in a binary heap under one mutex, oldest idleSince at the front; enqueue() and
 * putBack() fill it, takeDue() drains it.
 */
#include "LocalDataReleaseSchedule.hpp"

#include <algorithm>

namespace Ovl::Resources
{
	void
	LocalDataReleaseSchedule::enqueue (std::chrono::steady_clock::time_point idleSince, std::weak_ptr< ResourceTrait > resource)
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		m_heap.push_back({idleSince, std::move(resource)});
		std::push_heap(m_heap.begin(), m_heap.end(), later);
	}

	std::vector< LocalDataReleaseSchedule::Entry >
	LocalDataReleaseSchedule::takeDue (std::chrono::steady_clock::time_point latest)
	{
		std::vector< Entry > due;

		const std::lock_guard< std::mutex > lock{m_mutex};

		// The front is the oldest, so the loop can stop at the first entry past the limit: with 3,
		// 5, 9 and latest 5, only 9 stays.
		while ( !m_heap.empty() && m_heap.front().idleSince <= latest )
		{
			std::pop_heap(m_heap.begin(), m_heap.end(), later);
			due.push_back(std::move(m_heap.back()));
			m_heap.pop_back();
		}

		return due;
	}

	void
	LocalDataReleaseSchedule::putBack (std::vector< Entry > entries)
	{
		if ( entries.empty() )
		{
			return;
		}

		const std::lock_guard< std::mutex > lock{m_mutex};

		for ( auto & entry : entries )
		{
			m_heap.push_back(std::move(entry));
			// push_heap needs everything before the last element to be a heap already, hence one
			// call per append.
			std::push_heap(m_heap.begin(), m_heap.end(), later);
		}
	}

	size_t
	LocalDataReleaseSchedule::size () const
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		return m_heap.size();
	}
}
