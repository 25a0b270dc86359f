#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include <malloc.h>

#include "PlatformSpecific/HeapMemory.hpp"
#include "Support/HeapBlocks.hpp"
#include "Support/ProcessStatus.hpp"
#include "Support/ScopedEnvironment.hpp"

using namespace Ovl::PlatformSpecific;
using Ovl::Tests::ScopedEnvironment;
using Ovl::Tests::touchBlock;

namespace
{
	/* The blocks the C heap has mapped on their own, now. */
	size_t
	mappedBlocks ()
	{
		return ::mallinfo2().hblks;
	}

	/* Whether a fresh block of that size gets a mapping of its own. */
	bool
	isMappedOnItsOwn (size_t bytes)
	{
		const auto before = mappedBlocks();
		void * block = std::malloc(bytes);
		touchBlock(block, bytes);
		const bool mapped = mappedBlocks() == before + 1;
		std::free(block);

		return mapped;
	}
}

TEST(HeapMemoryTest, PlanKeepsTheThresholdsTheUserChose)
{
	struct Case
	{
		const char * label;
		HeapEnvironment environment;
		HeapTuning expected;
	};

	const HeapTuning both{HeapMappingThreshold, HeapTrimThreshold};
	const HeapTuning mappingOnly{HeapMappingThreshold, std::nullopt};

	const std::vector< Case > cases{
		{"nothing chosen", {}, both},
		{"a mapping threshold", {"131072", nullptr, nullptr}, {}},
		/* The C library ignores an empty value; the user still chose to set the variable. */
		{"an empty mapping threshold", {"", nullptr, nullptr}, {}},
		{"a mapping threshold and a trim threshold", {"131072", "65536", nullptr}, {}},
		{"a trim threshold", {nullptr, "65536", nullptr}, mappingOnly},
		{"the mapping tunable", {nullptr, nullptr, "glibc.malloc.mmap_threshold=4096"}, {}},
		{"the mapping tunable after another", {nullptr, nullptr, "glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=262144"}, {}},
		{"the trim tunable among others", {nullptr, nullptr, "glibc.malloc.tcache_count=0:glibc.malloc.trim_threshold=0:glibc.malloc.arena_max=4"}, mappingOnly},
		/* Names that only begin or end like a threshold's, and an entry without a value, choose nothing. */
		{"longer and shorter names", {nullptr, nullptr, "glibc.malloc.mmap_threshold_max=1:malloc.mmap_threshold=1:glibc.malloc.trim_threshold"}, both},
		{"empty tunables", {nullptr, nullptr, ""}, both},
		{"separators alone", {nullptr, nullptr, "::="}, both},
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(planHeapTuning(testCase.environment), testCase.expected) << testCase.label;
	}

	EXPECT_EQ(HeapTrimThreshold, 2 * HeapMappingThreshold);
}

/* The C library raises its threshold to the size of each mapped block freed: after a 4 MiB block, 2 MiB blocks would
 * come from the arenas and stay there, fragmented. Tuned, the threshold holds. */
TEST(HeapMemoryTest, ATunedHeapMapsTheLargeBlocksOnTheirOwnAfterALargerOneWasFreed)
{
	if constexpr ( Ovl::Tests::SanitizerAllocator )
	{
		GTEST_SKIP() << "the sanitizer's allocator serves malloc: the C heap's thresholds do not apply to it";
	}

	ScopedEnvironment environment;
	environment.unset("MALLOC_MMAP_THRESHOLD_").unset("MALLOC_TRIM_THRESHOLD_").unset("GLIBC_TUNABLES");

	ASSERT_TRUE(tuneHeap());

	ASSERT_TRUE(isMappedOnItsOwn(4 * HeapMappingThreshold));
	EXPECT_TRUE(isMappedOnItsOwn(2 * HeapMappingThreshold));
	EXPECT_TRUE(isMappedOnItsOwn(HeapMappingThreshold));
	EXPECT_FALSE(isMappedOnItsOwn(HeapMappingThreshold / 2));
}

TEST(HeapMemoryTest, TheFreePagesBetweenLiveBlocksGoBackToTheSystem)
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
	EXPECT_TRUE(giveBackFreedMemory());
	const auto after = Ovl::Tests::processStatusBytes("VmRSS");

	for ( auto * block : kept )
	{
		std::free(block);
	}

	ASSERT_GT(before, 0U);
	/* All but the pages each small block shares with its neighbours. */
	EXPECT_GE(before - std::min(before, after), Blocks * BlockBytes * 8 / 10) << "VmRSS " << before << " -> " << after << " bytes";
}
