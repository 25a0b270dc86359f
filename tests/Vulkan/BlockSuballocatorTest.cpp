/*
 * Tests an allocator that hands out offsets within a block of a given size and keeps its used and
 * free ranges as a list. The offset returned by allocate() is also the key for free() and
 * allocationSize(). A shared helper walks the list and recomputes the totals, which catches
 * bookkeeping errors that the returned offsets would not show.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "Vulkan/BlockSuballocator.hpp"

using Ovl::Vulkan::BlockSuballocator;

namespace
{
	/** @brief The ranges tile the block without gap or overlap, and no two free ranges touch. */
	void
	expectConsistent (const BlockSuballocator & block)
	{
		// Where the previous range ended. The next one has to start exactly here, and after the
		// last range the value must equal the block size.
		uint64_t expectedOffset = 0;
		uint64_t allocated = 0;
		bool previousFree = false;

		for ( const auto & range : block.ranges() )
		{
			// A failed ASSERT leaves only this helper; the calling test goes on.
			ASSERT_EQ(range.offset, expectedOffset);
			ASSERT_GT(range.size, 0U);
			ASSERT_FALSE(previousFree && range.free) << "two free ranges touch at " << range.offset;

			expectedOffset += range.size;
			previousFree = range.free;

			if ( !range.free )
			{
				allocated += range.size;
			}
		}

		EXPECT_EQ(expectedOffset, block.size());
		EXPECT_EQ(allocated, block.allocatedBytes());
	}
}

TEST(BlockSuballocatorTest, AlignedPlacementLeavesPaddingFree)
{
	BlockSuballocator block{1024};

	const auto first = block.allocate(10, 1);
	const auto second = block.allocate(100, 256);

	ASSERT_TRUE(first.has_value());
	ASSERT_TRUE(second.has_value());
	EXPECT_EQ(*first, 0U);
	EXPECT_EQ(*second, 256U);
	// The free ranges are the padding from 10 up to 256 and the tail from 356 up to 1024.
	EXPECT_EQ(block.freeRangeCount(), 2U);
	expectConsistent(block);
}

TEST(BlockSuballocatorTest, RefusesWhatCannotFit)
{
	struct Case
	{
		uint64_t size;
		uint64_t alignment;
	};

	/* A 1000-byte block holding one byte at 0. */
	for ( const auto & testCase : std::vector< Case >{{0, 1}, {1000, 1}, {999, 2}, {10, 1024}, {UINT64_MAX, 1}, {1, UINT64_MAX}} )
	{
		// With byte 0 taken, 999 bytes aligned to 2 must start at 2, where only 998 remain, and an
		// alignment of 1024 lands past the end. The UINT64_MAX cases would wrap around in a
		// careless addition.
		BlockSuballocator block{1000};
		ASSERT_TRUE(block.allocate(1, 1).has_value());

		EXPECT_FALSE(block.allocate(testCase.size, testCase.alignment).has_value()) << testCase.size << " aligned to " << testCase.alignment;
		expectConsistent(block);
	}

	BlockSuballocator empty{0};
	EXPECT_FALSE(empty.allocate(1, 1).has_value());
}

TEST(BlockSuballocatorTest, BestFitChoosesTheSmallestHole)
{
	BlockSuballocator block{1000};
	const auto a = block.allocate(100, 1);
	const auto b = block.allocate(300, 1);
	const auto c = block.allocate(100, 1);
	const auto d = block.allocate(50, 1);
	const auto e = block.allocate(100, 1);
	ASSERT_TRUE(a && b && c && d && e);

	// The range at c stays allocated and keeps the two holes apart. The tail is 350 bytes from
	// 650, so a first-fit search would answer 100 here.
	ASSERT_TRUE(block.free(*b));
	ASSERT_TRUE(block.free(*d));

	/* Holes of 300 at 100 and 50 at 500, then the tail: 40 bytes go into the 50-byte hole. */
	EXPECT_EQ(block.allocate(40, 1), std::optional< uint64_t >{500});
	expectConsistent(block);
}

TEST(BlockSuballocatorTest, FreeMergesWithBothNeighbours)
{
	BlockSuballocator block{300};
	const auto a = block.allocate(100, 1);
	const auto b = block.allocate(100, 1);
	const auto c = block.allocate(100, 1);

	ASSERT_TRUE(block.free(*a));
	ASSERT_TRUE(block.free(*c));
	EXPECT_EQ(block.freeRangeCount(), 2U);
	// Freeing the middle range has to join it with the free range on each side, leaving a single
	// one of 300 bytes.
	ASSERT_TRUE(block.free(*b));

	EXPECT_EQ(block.freeRangeCount(), 1U);
	EXPECT_TRUE(block.isEmpty());
	EXPECT_EQ(block.allocate(300, 1), std::optional< uint64_t >{0});
}

TEST(BlockSuballocatorTest, FreeOfAnUnknownOffsetChangesNothing)
{
	BlockSuballocator block{100};
	const auto a = block.allocate(10, 1);

	// Only the start of a live allocation is accepted: 5 lies inside one, and 50 lies in free
	// space.
	EXPECT_FALSE(block.free(5));
	EXPECT_FALSE(block.free(50));
	ASSERT_TRUE(block.free(*a));
	EXPECT_FALSE(block.free(*a));
	EXPECT_EQ(block.allocatedBytes(), 0U);
	expectConsistent(block);
}

TEST(BlockSuballocatorTest, RandomWorkloadStaysConsistent)
{
	// The fixed seed gives the same sequence on each run, so a failure can be reproduced.
	std::mt19937 random{1234};
	BlockSuballocator block{1 << 20};
	std::vector< std::pair< uint64_t, uint64_t > > live;

	for ( int step = 0; step < 3000; ++step )
	{
		// About two steps in three allocate, so the block tends to fill up; a refused allocation
		// is simply skipped.
		if ( live.empty() || random() % 3 != 0 )
		{
			const uint64_t size = 1 + random() % 5000;
			// A power of two from 1 to 256.
			const uint64_t alignment = uint64_t{1} << (random() % 9);

			if ( const auto offset = block.allocate(size, alignment); offset.has_value() )
			{
				ASSERT_EQ(*offset % alignment, 0U);
				live.emplace_back(*offset, size);
			}
		}
		else
		{
			const auto index = random() % live.size();
			ASSERT_EQ(block.allocationSize(live[index].first), live[index].second);
			ASSERT_TRUE(block.free(live[index].first));
			live.erase(live.begin() + static_cast< std::ptrdiff_t >(index));
		}
	}

	EXPECT_EQ(block.allocationCount(), live.size());
	expectConsistent(block);

	for ( const auto & [offset, size] : live )
	{
		ASSERT_TRUE(block.free(offset));
	}

	EXPECT_TRUE(block.isEmpty());
	EXPECT_EQ(block.freeRangeCount(), 1U);
}
