#include "BlockSuballocator.hpp"

namespace Ovl::Vulkan
{
	BlockSuballocator::BlockSuballocator (uint64_t size) noexcept
		: m_size{size}
	{
		if ( size > 0 )
		{
			m_freeRanges.emplace(0, size);
		}
	}

	std::optional< uint64_t >
	BlockSuballocator::allocate (uint64_t size, uint64_t alignment)
	{
		if ( size == 0 )
		{
			return std::nullopt;
		}

		if ( alignment == 0 )
		{
			alignment = 1;
		}

		auto best = m_freeRanges.end();
		uint64_t bestOffset = 0;

		for ( auto rangeIt = m_freeRanges.begin(); rangeIt != m_freeRanges.end(); ++rangeIt )
		{
			const auto [rangeOffset, rangeSize] = *rangeIt;

			if ( rangeSize < size || (best != m_freeRanges.end() && rangeSize >= best->second) )
			{
				continue;
			}

			/* Round up without overflowing: the range lies inside the block, so offset + alignment - 1 may not fit. */
			const auto remainder = rangeOffset % alignment;
			const auto padding = remainder == 0 ? 0 : alignment - remainder;

			if ( padding > rangeSize - size )
			{
				continue;
			}

			best = rangeIt;
			bestOffset = rangeOffset + padding;

			if ( rangeSize == size )
			{
				break;
			}
		}

		if ( best == m_freeRanges.end() )
		{
			return std::nullopt;
		}

		const auto [rangeOffset, rangeSize] = *best;
		m_freeRanges.erase(best);

		if ( bestOffset > rangeOffset )
		{
			m_freeRanges.emplace(rangeOffset, bestOffset - rangeOffset);
		}

		const auto end = bestOffset + size;
		const auto rangeEnd = rangeOffset + rangeSize;

		if ( end < rangeEnd )
		{
			m_freeRanges.emplace(end, rangeEnd - end);
		}

		m_allocations.emplace(bestOffset, size);
		m_allocatedBytes += size;

		return bestOffset;
	}

	bool
	BlockSuballocator::free (uint64_t offset)
	{
		const auto allocationIt = m_allocations.find(offset);

		if ( allocationIt == m_allocations.end() )
		{
			return false;
		}

		auto start = offset;
		auto size = allocationIt->second;

		m_allocatedBytes -= size;
		m_allocations.erase(allocationIt);

		/* Merge with the free range that follows... */
		const auto nextIt = m_freeRanges.find(start + size);

		if ( nextIt != m_freeRanges.end() )
		{
			size += nextIt->second;
			m_freeRanges.erase(nextIt);
		}

		/* ... and with the one that ends where this one starts. */
		auto previousIt = m_freeRanges.lower_bound(start);

		if ( previousIt != m_freeRanges.begin() )
		{
			--previousIt;

			if ( previousIt->first + previousIt->second == start )
			{
				start = previousIt->first;
				size += previousIt->second;
				m_freeRanges.erase(previousIt);
			}
		}

		m_freeRanges.emplace(start, size);

		return true;
	}

	uint64_t
	BlockSuballocator::allocationSize (uint64_t offset) const noexcept
	{
		const auto allocationIt = m_allocations.find(offset);

		return allocationIt != m_allocations.end() ? allocationIt->second : 0;
	}

	std::vector< BlockSuballocator::Range >
	BlockSuballocator::ranges () const
	{
		std::vector< Range > result;
		result.reserve(m_freeRanges.size() + m_allocations.size());

		auto freeIt = m_freeRanges.begin();
		auto allocationIt = m_allocations.begin();

		while ( freeIt != m_freeRanges.end() || allocationIt != m_allocations.end() )
		{
			if ( allocationIt == m_allocations.end() || (freeIt != m_freeRanges.end() && freeIt->first < allocationIt->first) )
			{
				result.push_back({freeIt->first, freeIt->second, true});
				++freeIt;
			}
			else
			{
				result.push_back({allocationIt->first, allocationIt->second, false});
				++allocationIt;
			}
		}

		return result;
	}
}
