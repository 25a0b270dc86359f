#include "LargePages.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>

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

		/* Unmaps a whole mapping or its tail; the ranges are multiples of the huge page, so no huge page is split. */
		void
		unmap (std::byte * block, size_t size) noexcept
		{
			if ( size != 0 )
			{
				::munmap(block, size);
			}
		}

		/*
		 * Released mappings kept for reuse, at most LargePageRetention bytes in at most 32 mappings; when a release
		 * would go past either limit, the mappings released longest ago make room (or the new one is not kept, when
		 * it alone is too large). A request takes the smallest kept mapping that holds it and gives the rest back.
		 * Thread contract: every member may be called from any thread. Lock discipline: the mutex guards the list
		 * only; the system calls (unmapping) are made after it is released, on mappings already out of the list.
		 */
		class KeptMappings final
		{
			public:

				using Clock = std::chrono::steady_clock;

				/* A kept mapping cut to the size (a multiple of the huge page), or null when none is large enough. */
				std::byte *
				take (size_t size) noexcept
				{
					Removed removed;
					std::byte * block = nullptr;

					{
						const std::lock_guard lock{m_mutex};

						this->removeOlderThan(Clock::now() - LargePageRetentionTime, removed);

						size_t best = m_count;

						for ( size_t index = 0; index < m_count; ++index )
						{
							if ( m_kept[index].size >= size && (best == m_count || m_kept[index].size < m_kept[best].size) )
							{
								best = index;
							}
						}

						if ( best != m_count )
						{
							const auto found = m_kept[best];

							this->removeAt(best);
							block = found.block;
							removed.add({found.block + size, found.size - size, found.released});
						}
					}

					removed.unmapAll();

					return block;
				}

				/* Keeps a released mapping, or unmaps it. */
				void
				keep (std::byte * block, size_t size) noexcept
				{
					Removed removed;

					{
						const std::lock_guard lock{m_mutex};
						/* Read under the lock, so that the list stays in release order. */
						const auto now = Clock::now();

						this->removeOlderThan(now - LargePageRetentionTime, removed);

						if ( size > LargePageRetention )
						{
							removed.add({block, size, now});
						}
						else
						{
							/* The list is in release order: the first mappings are the oldest. */
							while ( m_count == m_kept.size() || m_bytes + size > LargePageRetention )
							{
								removed.add(m_kept[0]);
								this->removeAt(0);
							}

							m_kept[m_count++] = {block, size, now};
							m_bytes += size;
						}
					}

					removed.unmapAll();
				}

				/* Unmaps the mappings released at or before a time; returns their bytes. */
				size_t
				trim (Clock::time_point releasedBy) noexcept
				{
					Removed removed;

					{
						const std::lock_guard lock{m_mutex};

						this->removeOlderThan(releasedBy, removed);
					}

					return removed.unmapAll();
				}

			private:

				struct Mapping
				{
					std::byte * block{nullptr};
					size_t size{0};
					Clock::time_point released;
				};

				static constexpr size_t Capacity{32};

				/* Mappings out of the list, waiting to be unmapped once the lock is released. */
				struct Removed
				{
					/* The list's capacity, its expired mappings and the tail of a taken one. */
					std::array< Mapping, Capacity + 2 > mappings;
					size_t count{0};

					void add (const Mapping & mapping) noexcept { mappings[count++] = mapping; }

					size_t
					unmapAll () noexcept
					{
						size_t bytes = 0;

						for ( size_t index = 0; index < count; ++index )
						{
							unmap(mappings[index].block, mappings[index].size);
							bytes += mappings[index].size;
						}

						return bytes;
					}
				};

				void
				removeAt (size_t index) noexcept
				{
					m_bytes -= m_kept[index].size;
					std::copy(m_kept.begin() + static_cast< ptrdiff_t >(index) + 1, m_kept.begin() + static_cast< ptrdiff_t >(m_count), m_kept.begin() + static_cast< ptrdiff_t >(index));
					--m_count;
				}

				void
				removeOlderThan (Clock::time_point releasedBy, Removed & removed) noexcept
				{
					while ( m_count != 0 && m_kept[0].released <= releasedBy )
					{
						removed.add(m_kept[0]);
						this->removeAt(0);
					}
				}

				std::mutex m_mutex;
				std::array< Mapping, Capacity > m_kept{};
				size_t m_count{0};
				size_t m_bytes{0};
		};

		/* Never destroyed: blocks may be released by other objects' destructors at exit. */
		KeptMappings &
		keptMappings () noexcept
		{
			static auto * mappings = new KeptMappings;

			return *mappings;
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

		if ( auto * kept = keptMappings().take(size) )
		{
			return kept;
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
	adviseLargePages (const void * pointer, size_t bytes) noexcept
	{
		if ( pointer == nullptr || bytes < LargePageThreshold )
		{
			return;
		}

#ifdef MADV_HUGEPAGE
		/* Only the huge pages wholly inside the block: the memory around it belongs to other allocations. */
		const auto address = reinterpret_cast< uintptr_t >(pointer);
		const auto first = (address + HugePage - 1) & ~(HugePage - 1);
		const auto last = (address + bytes) & ~(HugePage - 1);

		if ( last > first )
		{
			::madvise(reinterpret_cast< void * >(first), last - first, MADV_HUGEPAGE);
		}
#endif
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

		const auto size = mappedSize(bytes);

#ifdef MADV_FREE
		/* The content is dead: the system may take the pages back without writing them anywhere. */
		::madvise(pointer, size, MADV_FREE);
#endif

		keptMappings().keep(static_cast< std::byte * >(pointer), size);
	}

	size_t
	trimLargePages (std::chrono::steady_clock::duration releasedAgo) noexcept
	{
		return keptMappings().trim(std::chrono::steady_clock::now() - releasedAgo);
	}

	std::pmr::memory_resource *
	largePageResource () noexcept
	{
		static LargePageResource resource;

		return &resource;
	}
}
