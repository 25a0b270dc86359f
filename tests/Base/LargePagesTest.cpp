#include "Base/LargePages.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory_resource>
#include <new>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
	using namespace Ovl::Base;

	constexpr size_t HugePage{size_t{2} << 20};

	/* The "VmFlags" line of the mapping of /proc/self/smaps that holds an address, empty when none does. */
	std::string
	mappingFlags (const void * pointer)
	{
		const auto address = reinterpret_cast< uintptr_t >(pointer);
		std::ifstream smaps{"/proc/self/smaps"};
		std::string line;
		bool inside = false;

		while ( std::getline(smaps, line) )
		{
			uintptr_t start = 0;
			uintptr_t end = 0;
			char dash = 0;
			std::istringstream range{line};

			if ( range >> std::hex >> start >> dash >> end && dash == '-' && line.find(':') > line.find(' ') )
			{
				inside = address >= start && address < end;
			}
			else if ( inside && line.rfind("VmFlags:", 0) == 0 )
			{
				return line;
			}
		}

		return {};
	}

	TEST(LargePagesTest, LargeBlocksStartOnAHugePageAndAreAdvisedForHugePages)
	{
		trimLargePages();

		for ( const auto bytes : {LargePageThreshold, LargePageThreshold + 1, 3 * HugePage + 4096, size_t{16} << 20} )
		{
			auto * block = static_cast< std::byte * >(allocateLargePages(bytes, 64));

			ASSERT_NE(block, nullptr);
			EXPECT_EQ(reinterpret_cast< uintptr_t >(block) % HugePage, 0U) << bytes;

			/* Every page of the block can be written and read back. */
			for ( size_t offset = 0; offset < bytes; offset += 4096 )
			{
				block[offset] = std::byte{0x5A};
			}

			block[bytes - 1] = std::byte{0xA5};
			EXPECT_EQ(block[0], std::byte{0x5A});
			EXPECT_EQ(block[bytes - 1], std::byte{0xA5});
			EXPECT_NE(mappingFlags(block).find(" hg"), std::string::npos) << bytes << ": " << mappingFlags(block);

			releaseLargePages(block, bytes, 64);
			EXPECT_EQ(trimLargePages(), (bytes + HugePage - 1) / HugePage * HugePage);
			EXPECT_TRUE(mappingFlags(block).empty() || mappingFlags(block).find(" hg") == std::string::npos) << "the mapping outlived the trim";
		}
	}

	/* Advice marks the whole huge pages inside a block and nothing around them; a small block or null is left alone. */
	TEST(LargePagesTest, AdviceCoversOnlyTheWholeHugePagesInsideABlock)
	{
		/* A mapping of its own, so that the neighbours of the block are known. */
		const size_t span = 10 * HugePage;
		auto * mapping = static_cast< std::byte * >(::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
		ASSERT_NE(mapping, MAP_FAILED);
		auto * aligned = reinterpret_cast< std::byte * >((reinterpret_cast< uintptr_t >(mapping) + HugePage - 1) & ~(HugePage - 1));

		/* A block starting and ending 4 KiB past a boundary: the huge pages 1 to 3 of the aligned range are inside it. */
		auto * block = aligned + 4096;
		const size_t bytes = 4 * HugePage;
		adviseLargePages(block, bytes);

		EXPECT_EQ(mappingFlags(block).find(" hg"), std::string::npos) << mappingFlags(block);
		EXPECT_NE(mappingFlags(aligned + HugePage).find(" hg"), std::string::npos) << mappingFlags(aligned + HugePage);
		EXPECT_NE(mappingFlags(aligned + 4 * HugePage - 1).find(" hg"), std::string::npos);
		EXPECT_EQ(mappingFlags(block + bytes - 1).find(" hg"), std::string::npos);

		/* Below the threshold or null: no advice. */
		adviseLargePages(aligned + 8 * HugePage, LargePageThreshold - 1);
		EXPECT_EQ(mappingFlags(aligned + 8 * HugePage).find(" hg"), std::string::npos);
		adviseLargePages(nullptr, 4 * HugePage);

		/* The advised memory is ordinary memory: every page holds what is written to it. */
		for ( size_t offset = 0; offset < bytes; offset += 4096 )
		{
			block[offset] = std::byte{0x3C};
		}

		EXPECT_EQ(block[HugePage], std::byte{0x3C});
		EXPECT_EQ(::munmap(mapping, span), 0);
	}

	/* A released mapping serves the next large request that fits: the same request, or a smaller one with the rest unmapped. */
	TEST(LargePagesTest, ARequestTakesTheSmallestKeptMappingThatHoldsIt)
	{
		trimLargePages();

		auto * large = static_cast< std::byte * >(allocateLargePages(8 * HugePage));
		auto * small = static_cast< std::byte * >(allocateLargePages(3 * HugePage));

		large[0] = std::byte{1};
		small[0] = std::byte{2};
		releaseLargePages(large, 8 * HugePage);
		releaseLargePages(small, 3 * HugePage);

		/* Both fit two huge pages: the smaller one is cut to them. */
		auto * again = static_cast< std::byte * >(allocateLargePages(2 * HugePage - 100));

		EXPECT_EQ(again, small);
		EXPECT_NE(mappingFlags(again).find(" hg"), std::string::npos);
		EXPECT_TRUE(mappingFlags(again + 2 * HugePage).empty()) << "the rest of the mapping was not given back";

		/* Only the large one holds five. */
		auto * fifth = static_cast< std::byte * >(allocateLargePages(5 * HugePage));

		EXPECT_EQ(fifth, large);
		std::memset(fifth, 0x7E, 5 * HugePage);
		EXPECT_EQ(fifth[5 * HugePage - 1], std::byte{0x7E});

		/* Nothing kept fits now: a new mapping. */
		auto * fresh = static_cast< std::byte * >(allocateLargePages(5 * HugePage));

		EXPECT_NE(fresh, large);
		EXPECT_EQ(reinterpret_cast< uintptr_t >(fresh) % HugePage, 0U);

		releaseLargePages(fresh, 5 * HugePage);
		releaseLargePages(fifth, 5 * HugePage);
		releaseLargePages(again, 2 * HugePage - 100);
		EXPECT_EQ(trimLargePages(), 12 * HugePage);
		EXPECT_EQ(trimLargePages(), 0U);
	}

	/* Mappings are never touched here, so these sizes cost address space only. */
	TEST(LargePagesTest, KeptMappingsStayWithinTheRetention)
	{
		trimLargePages();

		const auto half = LargePageRetention / 2;
		std::array< void *, 3 > blocks{};

		for ( auto & block : blocks )
		{
			block = allocateLargePages(half);
		}

		for ( auto * block : blocks )
		{
			releaseLargePages(block, half);
		}

		/* The first release made room for the last. */
		EXPECT_TRUE(mappingFlags(blocks[0]).empty());
		EXPECT_FALSE(mappingFlags(blocks[2]).empty());
		EXPECT_EQ(trimLargePages(), LargePageRetention);

		/* A block larger than the retention is unmapped at its release. */
		auto * huge = allocateLargePages(LargePageRetention + HugePage);

		releaseLargePages(huge, LargePageRetention + HugePage);
		EXPECT_TRUE(mappingFlags(huge).empty());
		EXPECT_EQ(trimLargePages(), 0U);
	}

	TEST(LargePagesTest, TrimTakesTheMappingsReleasedLongEnoughAgo)
	{
		trimLargePages();

		auto * block = allocateLargePages(HugePage);

		releaseLargePages(block, HugePage);
		EXPECT_EQ(trimLargePages(std::chrono::hours{1}), 0U);
		EXPECT_FALSE(mappingFlags(block).empty());
		EXPECT_EQ(trimLargePages(std::chrono::milliseconds{0}), HugePage);
		EXPECT_TRUE(mappingFlags(block).empty());
	}

	/* Threads taking and giving back blocks at once never share one: each finds its own marks intact. */
	TEST(LargePagesTest, ThreadsNeverReceiveTheSameBlock)
	{
		constexpr size_t Threads{8};
		constexpr size_t Rounds{200};
		std::atomic< size_t > failures{0};
		std::vector< std::thread > threads;

		for ( size_t thread = 0; thread < Threads; ++thread )
		{
			threads.emplace_back([thread, &failures] {
				for ( size_t round = 0; round < Rounds; ++round )
				{
					const auto bytes = (1 + (thread + round) % 4) * HugePage;
					auto * block = static_cast< std::byte * >(allocateLargePages(bytes));
					const uint64_t mark = (static_cast< uint64_t >(thread) << 32) | round;
					uint64_t first = 0;
					uint64_t last = 0;

					std::memcpy(block, &mark, sizeof(mark));
					std::memcpy(block + bytes - sizeof(mark), &mark, sizeof(mark));
					std::this_thread::yield();
					std::memcpy(&first, block, sizeof(first));
					std::memcpy(&last, block + bytes - sizeof(last), sizeof(last));

					if ( first != mark || last != mark )
					{
						++failures;
					}

					releaseLargePages(block, bytes);
				}
			});
		}

		for ( auto & thread : threads )
		{
			thread.join();
		}

		EXPECT_EQ(failures.load(), 0U);
		trimLargePages();
	}

	TEST(LargePagesTest, SmallBlocksAndLargeAlignmentsComeFromTheAlignedOperatorNew)
	{
		const struct
		{
			size_t bytes;
			size_t alignment;
			size_t expectedAlignment;
		} cases[]{
			{0, 8, 64},
			{1, 1, 64},
			{4096, 16, 64},
			{LargePageThreshold - 1, 64, 64},
			{4096, 256, 256},
			/* An alignment above the huge page's is honoured by the operator new, whatever the size. */
			{LargePageThreshold, 2 * HugePage, 2 * HugePage},
		};

		for ( const auto & testCase : cases )
		{
			auto * block = static_cast< std::byte * >(allocateLargePages(testCase.bytes, testCase.alignment));

			ASSERT_NE(block, nullptr);
			EXPECT_EQ(reinterpret_cast< uintptr_t >(block) % testCase.expectedAlignment, 0U) << testCase.bytes << ", " << testCase.alignment;

			if ( testCase.bytes > 0 )
			{
				std::memset(block, 0x33, testCase.bytes);
			}

			releaseLargePages(block, testCase.bytes, testCase.alignment);
		}

		releaseLargePages(nullptr, LargePageThreshold);
		releaseLargePages(nullptr, 16);
	}

	TEST(LargePagesTest, ImpossibleSizesThrow)
	{
		EXPECT_THROW(static_cast< void >(allocateLargePages(std::numeric_limits< size_t >::max() - 10)), std::bad_alloc);
		EXPECT_THROW(static_cast< void >(allocateLargePages(std::numeric_limits< size_t >::max() / 2)), std::bad_alloc);
		EXPECT_THROW(static_cast< void >(LargePageAllocator< uint64_t >{}.allocate(std::numeric_limits< size_t >::max() / 4)), std::bad_array_new_length);
	}

	TEST(LargePagesTest, AVectorKeepsItsElementsWhileGrowingAcrossTheThreshold)
	{
		std::vector< uint32_t, LargePageAllocator< uint32_t > > values;

		for ( uint32_t value = 0; value < 3 * LargePageThreshold / sizeof(uint32_t); ++value )
		{
			values.push_back(value);
		}

		EXPECT_EQ(reinterpret_cast< uintptr_t >(values.data()) % HugePage, 0U);

		std::vector< uint32_t > expected(values.size());
		std::iota(expected.begin(), expected.end(), 0U);

		EXPECT_TRUE(std::equal(values.begin(), values.end(), expected.begin(), expected.end()));
	}

	TEST(LargePagesTest, ServesAMonotonicArena)
	{
		EXPECT_EQ(largePageResource(), largePageResource());
		EXPECT_TRUE(largePageResource()->is_equal(*largePageResource()));
		EXPECT_FALSE(largePageResource()->is_equal(*std::pmr::new_delete_resource()));

		std::pmr::monotonic_buffer_resource arena{largePageResource()};
		std::pmr::vector< std::pmr::vector< uint64_t > > lists{&arena};

		/* Enough lists that the arena's later blocks are large ones. */
		for ( uint64_t list = 0; list < 2000; ++list )
		{
			auto & values = lists.emplace_back();

			for ( uint64_t value = 0; value < 300; ++value )
			{
				values.push_back(list * 1000 + value);
			}
		}

		for ( uint64_t list = 0; list < lists.size(); list += 97 )
		{
			ASSERT_EQ(lists[list].size(), 300U);
			EXPECT_EQ(lists[list][299], list * 1000 + 299);
		}
	}
}
