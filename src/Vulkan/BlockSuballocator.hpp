#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace Ovl::Vulkan
{
	/**
	 * @brief The placement of sub-allocations inside one memory block of a fixed size: best fit over the free
	 * ranges, with neighbouring free ranges merged on release.
	 * @note Pure arithmetic (no device). Not synchronised: the owner locks.
	 */
	class BlockSuballocator final
	{
		public:

			/** @brief One range of the block, in offset order. */
			struct Range
			{
				uint64_t offset{0};
				uint64_t size{0};
				bool free{true};
			};

			/** @param size The block size in bytes (0 gives a block that never allocates). */
			explicit BlockSuballocator (uint64_t size) noexcept;

			/**
			 * @brief Places size bytes at an offset that is a multiple of alignment (0 and 1 mean none).
			 * @return The offset; empty when size is 0 or no free range fits.
			 */
			[[nodiscard]]
			std::optional< uint64_t > allocate (uint64_t size, uint64_t alignment);

			/** @brief Releases the allocation that starts at offset. @return false when no allocation starts there. */
			bool free (uint64_t offset);

			/** @brief The size of the allocation that starts at offset, 0 when there is none. */
			[[nodiscard]]
			uint64_t allocationSize (uint64_t offset) const noexcept;

			[[nodiscard]]
			uint64_t size () const noexcept { return m_size; }

			[[nodiscard]]
			uint64_t allocatedBytes () const noexcept { return m_allocatedBytes; }

			[[nodiscard]]
			uint64_t freeBytes () const noexcept { return m_size - m_allocatedBytes; }

			[[nodiscard]]
			size_t allocationCount () const noexcept { return m_allocations.size(); }

			[[nodiscard]]
			size_t freeRangeCount () const noexcept { return m_freeRanges.size(); }

			[[nodiscard]]
			bool isEmpty () const noexcept { return m_allocations.empty(); }

			/** @brief Every range of the block, allocated and free, in offset order. */
			[[nodiscard]]
			std::vector< Range > ranges () const;

		private:

			uint64_t m_size;
			uint64_t m_allocatedBytes{0};
			std::map< uint64_t, uint64_t > m_freeRanges;
			std::map< uint64_t, uint64_t > m_allocations;
	};
}
