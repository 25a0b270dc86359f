#include "LargePages.hpp"

#include <algorithm>
#include <cstdint>

#include <sys/mman.h>

namespace Ovl::Base
{
	namespace
	{
		/* The size of a huge page on x86-64 and arm64 with 4 KiB base pages. */
		constexpr size_t HugePage{size_t{2} << 20};
		constexpr size_t CacheLine{64};

		[[nodiscard]]
		size_t
		mappedSize (size_t bytes) noexcept
		{
			return (bytes + HugePage - 1) & ~(HugePage - 1);
		}

		[[nodiscard]]
		size_t
		smallAlignment (size_t alignment) noexcept
		{
			return std::max(alignment, CacheLine);
		}

		class LargePageResource final : public std::pmr::memory_resource
		{
			private:

				void *
				do_allocate (size_t bytes, size_t alignment) override
				{
					return allocateLargePages(bytes, alignment);
				}

				void
				do_deallocate (void * pointer, size_t bytes, size_t alignment) override
				{
					releaseLargePages(pointer, bytes, alignment);
				}

				[[nodiscard]]
				bool
				do_is_equal (const std::pmr::memory_resource & other) const noexcept override
				{
					return this == &other;
				}
		};
	}

	void *
	allocateLargePages (size_t bytes, size_t alignment)
	{
		if ( bytes < LargePageThreshold || alignment > HugePage )
		{
			return ::operator new(bytes, std::align_val_t{smallAlignment(alignment)});
		}

		const auto size = mappedSize(bytes);

		if ( size < bytes || size > static_cast< size_t >(-1) - HugePage )
		{
			throw std::bad_alloc{};
		}

		/* Map one huge page more than needed and trim both ends, so that the block starts on a huge page. */
		auto * mapping = static_cast< std::byte * >(::mmap(nullptr, size + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));

		if ( mapping == MAP_FAILED )
		{
			throw std::bad_alloc{};
		}

		const auto address = reinterpret_cast< uintptr_t >(mapping);
		const auto head = ((address + HugePage - 1) & ~(HugePage - 1)) - address;
		auto * block = mapping + head;

		if ( head != 0 )
		{
			::munmap(mapping, head);
		}

		if ( HugePage - head != 0 )
		{
			::munmap(block + size, HugePage - head);
		}

#ifdef MADV_HUGEPAGE
		/* Only advice: a system without transparent huge pages serves the block with base pages. */
		::madvise(block, size, MADV_HUGEPAGE);
#endif

		return block;
	}

	void
	releaseLargePages (void * pointer, size_t bytes, size_t alignment) noexcept
	{
		if ( pointer == nullptr )
		{
			return;
		}

		if ( bytes < LargePageThreshold || alignment > HugePage )
		{
			::operator delete(pointer, std::align_val_t{smallAlignment(alignment)});

			return;
		}

		::munmap(pointer, mappedSize(bytes));
	}

	std::pmr::memory_resource *
	largePageResource () noexcept
	{
		static LargePageResource resource;

		return &resource;
	}
}
