#include "BlockSuballocator.hpp"

namespace Ovl::Vulkan
{
	BlockSuballocator::BlockSuballocator (uint64_t size) noexcept
		: m_size{size}
	{
		if ( size > 0 )
		{
			this->insertFree(0, size);
		}
	}

	void
	BlockSuballocator::insertFree (uint64_t offset, uint64_t size)
	{
		m_freeRanges.emplace(offset, size);
		m_freeBySize.emplace(size, offset);
	}

	void
	BlockSuballocator::eraseFree (std::map< uint64_t, uint64_t >::iterator rangeIt)
	{
		m_freeBySize.erase({rangeIt->second, rangeIt->first});
		m_freeRanges.erase(rangeIt);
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

		/* The smallest free range that holds the request once aligned. */
		for ( auto candidateIt = m_freeBySize.lower_bound({size, 0}); candidateIt != m_freeBySize.end(); ++candidateIt )
		{
			const auto [rangeSize, rangeOffset] = *candidateIt;

			/* Round up without overflowing: the range lies inside the block, so offset + alignment - 1 may not fit. */
			const auto remainder = rangeOffset % alignment;
			const auto padding = remainder == 0 ? 0 : alignment - remainder;

			if ( padding > rangeSize - size )
			{
				continue;
			}

			const auto offset = rangeOffset + padding;
			this->eraseFree(m_freeRanges.find(rangeOffset));

			if ( padding > 0 )
			{
				this->insertFree(rangeOffset, padding);
			}

			const auto end = offset + size;
			const auto rangeEnd = rangeOffset + rangeSize;

			if ( end < rangeEnd )
			{
				this->insertFree(end, rangeEnd - end);
			}

			m_allocations.emplace(offset, size);
			m_allocatedBytes += size;

			return offset;
		}

		return std::nullopt;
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
		if ( const auto nextIt = m_freeRanges.find(start + size); nextIt != m_freeRanges.end() )
		{
			size += nextIt->second;
			this->eraseFree(nextIt);
		}

		/* ... and with the one that ends where this one starts. */
		if ( auto previousIt = m_freeRanges.lower_bound(start); previousIt != m_freeRanges.begin() )
		{
			--previousIt;

			if ( previousIt->first + previousIt->second == start )
			{
				start = previousIt->first;
				size += previousIt->second;
				this->eraseFree(previousIt);
			}
		}

		this->insertFree(start, size);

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
