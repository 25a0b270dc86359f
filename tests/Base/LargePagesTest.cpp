#include "Base/LargePages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory_resource>
#include <new>
#include <numeric>
#include <sstream>
#include <string>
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
			EXPECT_TRUE(mappingFlags(block).empty() || mappingFlags(block).find(" hg") == std::string::npos) << "the mapping outlived its release";
		}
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
