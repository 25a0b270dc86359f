#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Base/FreedMemory.hpp"
#include "Support/HeapBlocks.hpp"
#include "Support/ProcessStatus.hpp"

using Ovl::Tests::touchBlock;

TEST(FreedMemoryTest, TheFreePagesBetweenLiveBlocksGoBackToTheSystem)
{
	if constexpr ( Ovl::Tests::SanitizerAllocator )
	{
		GTEST_SKIP() << "the sanitizer's allocator serves malloc: the C heap's trim does not reach it";
	}

	/* Blocks under every mapping threshold, each followed by a small one that stays: freed, they cannot merge into the
	 * top of the heap, which alone free() gives back. */
	constexpr size_t Blocks{300};
	constexpr size_t BlockBytes{96 * 1024};
	std::vector< void * > freed;
	std::vector< void * > kept;

	for ( size_t index = 0; index < Blocks; ++index )
	{
		freed.push_back(std::malloc(BlockBytes));
		touchBlock(freed.back(), BlockBytes);
		kept.push_back(std::malloc(64));
		touchBlock(kept.back(), 64);
	}

	for ( auto * block : freed )
	{
		std::free(block);
	}

	const auto before = Ovl::Tests::processStatusBytes("VmRSS");
	EXPECT_TRUE(Ovl::Base::giveBackFreedMemory());
	const auto after = Ovl::Tests::processStatusBytes("VmRSS");

	for ( auto * block : kept )
	{
		std::free(block);
	}

	ASSERT_GT(before, 0U);
	/* All but the pages each small block shares with its neighbours. */
	EXPECT_GE(before - std::min(before, after), Blocks * BlockBytes * 8 / 10) << "VmRSS " << before << " -> " << after << " bytes";
}
