#pragma once

#include <chrono>
#include <cstddef>
#include <memory_resource>
#include <new>

namespace Ovl::Base
{
	/** @brief Blocks of at least this many bytes are mapped on their own and offered huge pages. */
	inline constexpr size_t LargePageThreshold{size_t{2} << 20};

	/**
	 * @brief Allocates memory for a large working array read in random order (heaps, graphs, hash tables of
	 * millions of entries). A block of LargePageThreshold bytes or more is an anonymous mapping aligned to 2 MiB
	 * and marked for transparent huge pages where the system offers them (on Linux in its "madvise" mode), so that
	 * random reads miss the translation cache far less often; a smaller block comes from the aligned operator new.
	 * A large block is carved from a mapping kept by an earlier release when one is large enough, so that a
	 * program that runs the same large job again finds its memory already faulted in; its content is then
	 * undefined, as with any allocation.
	 * @param bytes The size in bytes (0 gives a valid, distinct pointer).
	 * @param alignment A power of two; blocks are aligned to at least a cache line (64 bytes).
	 * @throw std::bad_alloc when the memory cannot be had.
	 * @note Thread-safe.
	 */
	[[nodiscard]]
	void * allocateLargePages (size_t bytes, size_t alignment = alignof(std::max_align_t));

	/**
	 * @brief Offers transparent huge pages to the whole huge pages inside a block that is about to be filled in order
	 * (the reserved storage of a large std::vector), so that filling it faults once per 2 MiB instead of once per 4 KiB.
	 * Only advice: does nothing for a block under LargePageThreshold or on a system without such pages.
	 * @note Thread-safe.
	 */
	void adviseLargePages (const void * pointer, size_t bytes) noexcept;

	/** @brief The most bytes of released mappings kept for reuse. */
	inline constexpr size_t LargePageRetention{size_t{512} << 20};

	/** @brief How long a released mapping is kept when no allocation takes it. */
	inline constexpr std::chrono::seconds LargePageRetentionTime{10};

	/**
	 * @brief Releases a block of allocateLargePages() with the same size and alignment. Null does nothing.
	 * @note A large block's mapping is kept for reuse while the kept mappings stay within LargePageRetention
	 * bytes, else unmapped. A kept mapping is marked free (MADV_FREE), so the system can still take its pages
	 * under memory pressure; it is unmapped by the first call of either function after LargePageRetentionTime,
	 * or by trimLargePages(). Thread-safe.
	 */
	void releaseLargePages (void * pointer, size_t bytes, size_t alignment = alignof(std::max_align_t)) noexcept;

	/**
	 * @brief Unmaps the released mappings kept for reuse that were released at least the given time ago (every
	 * one by default); returns how many bytes went back to the system.
	 * @note Thread-safe.
	 */
	size_t trimLargePages (std::chrono::steady_clock::duration releasedAgo = {}) noexcept;

	/** @brief A stateless allocator over allocateLargePages(), for containers of large working arrays. */
	template< typename element_t >
	struct LargePageAllocator
	{
		using value_type = element_t;

		LargePageAllocator () noexcept = default;

		template< typename other_t >
		explicit LargePageAllocator (const LargePageAllocator< other_t > &) noexcept
		{
		}

		[[nodiscard]]
		element_t *
		allocate (size_t count)
		{
			if ( count > static_cast< size_t >(-1) / sizeof(element_t) )
			{
				throw std::bad_array_new_length{};
			}

			return static_cast< element_t * >(allocateLargePages(count * sizeof(element_t), alignof(element_t)));
		}

		void
		deallocate (element_t * pointer, size_t count) noexcept
		{
			releaseLargePages(pointer, count * sizeof(element_t), alignof(element_t));
		}

		friend constexpr bool operator== (const LargePageAllocator &, const LargePageAllocator &) noexcept { return true; }
	};

	/**
	 * @brief The memory resource over allocateLargePages(), for instance as the upstream of a monotonic arena
	 * whose later blocks are large. Every call gives the same object, which lives as long as the program.
	 */
	[[nodiscard]]
	std::pmr::memory_resource * largePageResource () noexcept;
}
