/*
 * Hands out pairs of query indices to nested scopes, then folds the timestamps read back into
 * running statistics per name. ScopeStack appends records in the order scopes begin, and
 * Statistics walks them in that same order, which is what puts parents before children. The stack
 * has no lock, whereas the public Statistics methods share one mutex.
 */
#include "GPUProfilerRecords.hpp"

#include <algorithm>
#include <cstdio>

#include "Tracer.hpp"

namespace Ovl::Vulkan::GPUProfiling
{
	void
	ScopeStack::open (FrameScopes & frame) noexcept
	{
		frame.clear();

		m_frame = &frame;
		m_openScopes.clear();
	}

	std::optional< uint32_t >
	ScopeStack::begin (const char * name, const char * detail)
	{
		if ( m_frame == nullptr || m_frame->records.size() >= MaxScopesPerFrame )
		{
			// Marks a scope without a record. With 64 records taken, the 65th begin pushes -1 and
			// its end pops it, so the enclosing scope still gets its own end query.
			m_openScopes.push_back(-1);

			if ( m_frame != nullptr && !m_overflowReported )
			{
				m_overflowReported = true;

				TraceWarning{TracerTag} << "More than " << MaxScopesPerFrame << " scopes in one frame: the extra scopes are dropped.";
			}

			return std::nullopt;
		}

		ScopeRecord record;

		if ( detail != nullptr )
		{
			// The cut has an effect later: two names that share their first 47 characters fall
			// into one statistics entry.
			std::snprintf(record.name.data(), record.name.size(), "%s/%s", name != nullptr ? name : "", detail);
		}
		else
		{
			std::snprintf(record.name.data(), record.name.size(), "%s", name != nullptr ? name : "");
		}

		// Queries are handed out in consecutive pairs, so the third scope gets 4 and 5. The depth
		// is read before the push below, which gives an outermost scope 0.
		record.beginQuery = m_frame->queryCount;
		record.endQuery = record.beginQuery + 1;
		record.depth = static_cast< uint32_t >(m_openScopes.size());

		m_frame->queryCount += 2;
		m_openScopes.push_back(static_cast< int32_t >(m_frame->records.size()));
		m_frame->records.push_back(record);

		return record.beginQuery;
	}

	std::optional< uint32_t >
	ScopeStack::end () noexcept
	{
		if ( m_openScopes.empty() )
		{
			return std::nullopt;
		}

		const auto index = m_openScopes.back();

		m_openScopes.pop_back();

		if ( index < 0 || m_frame == nullptr )
		{
			return std::nullopt;
		}

		return m_frame->records[static_cast< size_t >(index)].endQuery;
	}

	void
	ScopeStack::close () noexcept
	{
		if ( m_frame != nullptr && m_frame->queryCount > 0 )
		{
			m_frame->resultsPending = true;
		}
	}

	// The caller must hold m_access. The mutex is not recursive, so fold calls this rather than
	// accumulate.
	uint64_t
	Statistics::accumulateLocked (const std::string & name, uint32_t depth, float milliseconds, uint64_t position)
	{
		const auto entryIt = std::ranges::find_if(m_entries, [&name] (const auto & entry) { return entry.first == name; });

		if ( entryIt == m_entries.end() )
		{
			const auto index = std::min< uint64_t >(position, m_entries.size());

			// The first sample serves as last, average and maximum, so the average does not have
			// to climb from zero.
			m_entries.emplace(m_entries.begin() + static_cast< std::ptrdiff_t >(index), name, Accumulated{milliseconds, milliseconds, milliseconds, 1, depth});

			return index;
		}

		auto & accumulated = entryIt->second;
		accumulated.last = milliseconds;
		// An average of 2 ms and a sample of 4 ms give 2 + 0.05 × 2 = 2.1 ms.
		accumulated.average += AverageWeight * (milliseconds - accumulated.average);
		accumulated.maximum = std::max(accumulated.maximum, milliseconds);
		accumulated.count++;
		accumulated.depth = depth;

		return static_cast< uint64_t >(entryIt - m_entries.begin());
	}

	uint64_t
	Statistics::accumulate (const std::string & name, uint32_t depth, float milliseconds, uint64_t position)
	{
		const std::lock_guard< std::mutex > lock{m_access};

		return this->accumulateLocked(name, depth, milliseconds, position);
	}

	void
	Statistics::fold (std::span< const ScopeRecord > records, std::span< const uint64_t > timestamps, uint64_t validBitsMask, float periodNanoseconds)
	{
		const std::lock_guard< std::mutex > lock{m_access};

		uint64_t position = 0;

		for ( const auto & record : records )
		{
			// The begin query is one below the end query, so this test covers both.
			if ( record.endQuery >= timestamps.size() )
			{
				continue;
			}

			// The mask undoes a counter wrap: with 36 valid bits, a begin of 2^36 - 100 and an end
			// of 50 give 150 ticks.
			const auto ticks = (timestamps[record.endQuery] - timestamps[record.beginQuery]) & validBitsMask;
			const auto milliseconds = static_cast< float >(static_cast< double >(ticks) * periodNanoseconds * 1e-6);
			const auto index = this->accumulateLocked(record.name.data(), record.depth, milliseconds, position);

			// A new name lands right after the furthest entry reached so far. With entries Frame,
			// Shadow, Main and records Frame, Shadow, Water, Main, Water is inserted at 2 and Main
			// moves to 3. The maximum stops a repeated name from moving the position back.
			position = std::max(position, index + 1);
		}
	}

	std::vector< Timing >
	Statistics::snapshot () const
	{
		const std::lock_guard< std::mutex > lock{m_access};

		std::vector< Timing > timings;
		timings.reserve(m_entries.size());

		for ( const auto & [name, accumulated] : m_entries )
		{
			timings.push_back({name, accumulated.last, accumulated.average, accumulated.maximum, accumulated.count, accumulated.depth});
		}

		return timings;
	}

	void
	Statistics::reset ()
	{
		const std::lock_guard< std::mutex > lock{m_access};

		m_entries.clear();
	}
}
