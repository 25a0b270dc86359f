/*
 * Checks MemoryAllocator, which places many allocations in few Vulkan memory objects, mostly
 * against a fake backend that keeps device memory in host buffers and records what is asked of it.
 * A fixture joins that backend to a small invented set of heaps and memory types, so block sizes,
 * offsets, mappings, budgets and flush ranges can be compared with exact numbers. The allocator
 * owns the backend, and tests look into it through a borrowed pointer while the allocator lives.
 * The last test repeats the allocate, bind, map, flush and free path with buffers on a real
 * device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/MemoryAllocator.hpp"

using namespace Ovl::Vulkan;

namespace
{
	constexpr uint64_t MiB{1024 * 1024};

	/** @brief Device memory in host buffers, with a journal of what the allocator asked. */
	class FakeBackend final : public MemoryBackend
	{
		public:

			struct Memory
			{
				uint32_t typeIndex;
				uint64_t size;
				/* Left uninitialised, so that untouched pages cost nothing. */
				std::unique_ptr< std::byte[] > bytes;
				// Vulkan forbids mapping a memory object that is already mapped, so this must stay
				// at 0 or 1, whatever the number of mapped allocations inside the object.
				int mapCount{0};
			};

			VkResult
			allocateMemory (uint32_t memoryTypeIndex, uint64_t size, const void *, VkDeviceMemory & memory) noexcept override
			{
				// Recorded before the size check, so refused requests appear too. An empty journal
				// therefore shows that the allocator never reached the backend.
				allocationCalls.push_back(size);

				// Imitates an exhausted heap: with a limit of 4 MiB an 8 MiB block is refused and
				// a 4 MiB one accepted, while a limit of 0 refuses every non-empty request.
				if ( size > largestAccepted )
				{
					return VK_ERROR_OUT_OF_DEVICE_MEMORY;
				}

				// Handles are counter values starting at 1, so none equals VK_NULL_HANDLE. They
				// are only used as map keys and never dereferenced.
				memory = reinterpret_cast< VkDeviceMemory >(++m_next);
				// std::make_unique would zero the array and so touch each page, which is costly
				// for blocks of many MiB. A plain new[] leaves the bytes uninitialised.
				memories[memory] = Memory{memoryTypeIndex, size, std::unique_ptr< std::byte[] >{new std::byte[size]}, 0};

				return VK_SUCCESS;
			}

			// erase() returns 0 for an unknown handle, so freeing a memory object twice fails the
			// test.
			void freeMemory (VkDeviceMemory memory) noexcept override { EXPECT_EQ(memories.erase(memory), 1U); }

			VkResult
			mapMemory (VkDeviceMemory memory, void ** data) noexcept override
			{
				// at() throws on an unknown handle, and leaving a noexcept function by exception
				// ends the process, so such a call cannot go unnoticed.
				auto & entry = memories.at(memory);
				EXPECT_EQ(entry.mapCount, 0) << "a memory object is mapped twice";
				++entry.mapCount;
				*data = entry.bytes.get();

				return VK_SUCCESS;
			}

			void unmapMemory (VkDeviceMemory memory) noexcept override { --memories.at(memory).mapCount; }

			VkResult
			flushRanges (const std::vector< VkMappedMemoryRange > & ranges) noexcept override
			{
				// Ranges are appended and never cleared, and invalidations land in the same list,
				// so tests find them by position in the order of the calls.
				flushed.insert(flushed.end(), ranges.begin(), ranges.end());

				return VK_SUCCESS;
			}

			VkResult invalidateRanges (const std::vector< VkMappedMemoryRange > & ranges) noexcept override { return this->flushRanges(ranges); }

			bool
			queryHeapBudgets (std::array< uint64_t, VK_MAX_MEMORY_HEAPS > & budgets, std::array< uint64_t, VK_MAX_MEMORY_HEAPS > & usages) noexcept override
			{
				// Answering false leaves the allocator to estimate usage and budget from its own
				// figures.
				if ( !reportsBudget )
				{
					return false;
				}

				budgets.fill(1000);
				usages.fill(7);

				return true;
			}

			~FakeBackend () override
			{
				// The body runs before the members are destroyed, so the map still holds what the
				// allocator did not free. The count goes to a variable outside because the backend
				// can no longer be read afterwards.
				if ( leftAtDestruction != nullptr )
				{
					*leftAtDestruction = memories.size();
				}
			}

			std::map< VkDeviceMemory, Memory > memories;
			size_t * leftAtDestruction{nullptr};
			std::vector< uint64_t > allocationCalls;
			std::vector< VkMappedMemoryRange > flushed;
			uint64_t largestAccepted{UINT64_MAX};
			bool reportsBudget{false};

		private:

			uintptr_t m_next{0};
	};

	/** @brief Heap 0: 512 MiB device-local (type 0); heap 1: 256 MiB host (type 1 coherent, type 2 cached and not coherent). */
	VkPhysicalDeviceMemoryProperties
	memoryProperties ()
	{
		VkPhysicalDeviceMemoryProperties properties{};
		properties.memoryHeapCount = 2;
		properties.memoryHeaps[0] = {512 * MiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
		properties.memoryHeaps[1] = {256 * MiB, 0};
		properties.memoryTypeCount = 3;
		// Each entry pairs the property flags with the index of its heap. Type 0 lies in heap 0,
		// types 1 and 2 share heap 1.
		properties.memoryTypes[0] = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0};
		properties.memoryTypes[1] = {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 1};
		properties.memoryTypes[2] = {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT, 1};

		return properties;
	}

	class MemoryAllocatorTest : public ::testing::Test
	{
		protected:

			MemoryAllocatorTest ()
			{
				auto backend = std::make_unique< FakeBackend >();
				// Taken before the move below empties the unique pointer. It stays valid as long
				// as m_allocator, which then owns the backend.
				m_backend = backend.get();
				// The 64 is the atom size to which flushed ranges are rounded in non-coherent
				// memory.
				m_allocator = std::make_unique< MemoryAllocator >(std::move(backend), memoryProperties(), 64);
			}

			MemoryAllocation *
			allocate (uint64_t size, uint64_t alignment, uint32_t types, VkMemoryPropertyFlags required, AllocationKind kind = AllocationKind::Buffer, bool dedicated = false)
			{
				AllocationCreateInfo createInfo;
				createInfo.requiredFlags = required;
				createInfo.kind = kind;
				// An arbitrary mark that the statistics document must give back under "Usage".
				createInfo.usage = 0x80;
				createInfo.dedicated = dedicated;

				// The last requirement is a bit mask of allowed memory types: 0b011 allows types 0
				// and 1, 0b100 only type 2.
				return m_allocator->allocate(VkMemoryRequirements{size, alignment, types}, createInfo);
			}

			FakeBackend * m_backend{nullptr};
			std::unique_ptr< MemoryAllocator > m_allocator;
	};
}

TEST_F(MemoryAllocatorTest, FindMemoryTypeAnswersNoneWhenNothingQualifies)
{
	// An empty mask allows no type, even when no property is required.
	EXPECT_FALSE(m_allocator->findMemoryType(0, 0).has_value());
	// Type 0 is the only one allowed and it is not host visible.
	EXPECT_FALSE(m_allocator->findMemoryType(0b001, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT).has_value());
	// The mask has more bits than there are types. The surplus bits must be ignored, and none of
	// the three types is protected.
	EXPECT_FALSE(m_allocator->findMemoryType(0xFFFFFFFF, VK_MEMORY_PROPERTY_PROTECTED_BIT).has_value());

	// Types 1 and 2 both qualify, and without a preference the lowest index wins.
	EXPECT_EQ(m_allocator->findMemoryType(0b110, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT), std::optional< uint32_t >{1});
	// The preferred cached flag now outweighs the lower index, since type 2 alone has it.
	EXPECT_EQ(m_allocator->findMemoryType(0b110, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, VK_MEMORY_PROPERTY_HOST_CACHED_BIT), std::optional< uint32_t >{2});
	/* A preference nobody has falls back to the first qualifying type. */
	EXPECT_EQ(m_allocator->findMemoryType(0b111, 0, VK_MEMORY_PROPERTY_PROTECTED_BIT), std::optional< uint32_t >{0});

	Ovl::Tests::TraceCapture capture;
	VkResult result = VK_SUCCESS;
	// The only allowed type lacks the required flag, so the request fails in type selection,
	// before the backend is asked for memory.
	EXPECT_EQ(m_allocator->allocate(VkMemoryRequirements{256, 16, 0b001}, AllocationCreateInfo{VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT}, &result), nullptr);
	EXPECT_EQ(result, VK_ERROR_OUT_OF_DEVICE_MEMORY);
	EXPECT_TRUE(m_backend->allocationCalls.empty());
}

TEST_F(MemoryAllocatorTest, ManySizesAndAlignmentsShareBlocksWithoutOverlap)
{
	// A fixed seed gives the same sizes and alignments in each run, so a failure can be repeated.
	std::mt19937 random{99};
	std::vector< MemoryAllocation * > allocations;
	uint64_t requested = 0;

	for ( int index = 0; index < 400; ++index )
	{
		// Sizes run from 1 byte to 256 KiB, and the alignments below are powers of two from 1 to
		// 4096. The odd sizes force gaps between neighbours.
		const uint64_t size = 1 + random() % (256 * 1024);
		const uint64_t alignment = uint64_t{1} << (random() % 13);
		auto * allocation = this->allocate(size, alignment, 0b011, 0);

		ASSERT_NE(allocation, nullptr);
		ASSERT_EQ(allocation->offset % alignment, 0U);
		ASSERT_EQ(allocation->size, size);
		requested += size;
		allocations.push_back(allocation);
	}

	/* No two allocations of one memory object overlap. */
	auto sorted = allocations;
	// Ordered by memory object and then by offset, allocations that could overlap stand next to
	// each other, so one pass over neighbours is enough.
	std::sort(sorted.begin(), sorted.end(), [] (const auto * a, const auto * b) { return std::tie(a->memory, a->offset) < std::tie(b->memory, b->offset); });

	for ( size_t index = 1; index < sorted.size(); ++index )
	{
		if ( sorted[index]->memory == sorted[index - 1]->memory )
		{
			// An allocation may start exactly where the previous one ends, but not before.
			ASSERT_GE(sorted[index]->offset, sorted[index - 1]->offset + sorted[index - 1]->size);
		}
	}

	const auto statistics = m_allocator->totalStatistics();
	EXPECT_EQ(statistics.allocationCount, allocations.size());
	EXPECT_EQ(statistics.allocationBytes, requested);
	// Blocks and backend memory objects must match one to one, as no request here is large enough
	// for memory of its own.
	EXPECT_EQ(statistics.blockCount, m_backend->memories.size());
	EXPECT_LT(statistics.blockCount, 10U) << "small allocations must share blocks";

	uint64_t backendBytes = 0;

	for ( const auto & [memory, entry] : m_backend->memories )
	{
		backendBytes += entry.size;
	}

	EXPECT_EQ(statistics.blockBytes, backendBytes);

	for ( auto * allocation : allocations )
	{
		m_allocator->free(allocation);
	}

	EXPECT_EQ(m_allocator->totalStatistics().allocationCount, 0U);
	EXPECT_LE(m_backend->memories.size(), 1U) << "only one empty block may be kept";
}

TEST_F(MemoryAllocatorTest, BudgetsAgreeWithWhatWasAllocated)
{
	auto * device = this->allocate(1000, 256, 0b001, 0);
	// Both allowed types belong to heap 1, so the heap is certain whichever of them is chosen.
	auto * host = this->allocate(3000, 64, 0b110, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
	auto * large = this->allocate(200 * MiB, 4096, 0b001, 0);
	ASSERT_TRUE(device != nullptr && host != nullptr && large != nullptr);
	EXPECT_EQ(large->block, nullptr) << "an allocation above half a block gets its own memory";

	const auto budgets = m_allocator->heapBudgets();
	ASSERT_EQ(budgets.size(), 2U);

	const auto heap0 = m_allocator->heapStatistics(0);
	// allocationBytes counts the sizes asked for, while blockBytes counts whole memory objects,
	// including the one that serves the 200 MiB request alone.
	EXPECT_EQ(budgets[0].allocationBytes, 1000 + 200 * MiB);
	EXPECT_EQ(budgets[0].blockBytes, heap0.blockBytes);
	// Without a report from the backend, usage is taken as the bytes held in memory objects and
	// the budget as eight tenths of the heap. For heap 0 that is 536870912 * 8 / 10 = 429496729,
	// rounded down.
	EXPECT_EQ(budgets[0].usage, heap0.blockBytes);
	EXPECT_EQ(budgets[0].budget, 512 * MiB * 8 / 10);
	EXPECT_EQ(budgets[1].allocationBytes, 3000U);
	EXPECT_EQ(budgets[1].budget, 256 * MiB * 8 / 10);
	EXPECT_EQ(budgets[0].blockBytes + budgets[1].blockBytes, m_allocator->totalStatistics().blockBytes);

	// From here usage and budget come from the backend, but the allocated bytes must still be the
	// allocator's own count.
	m_backend->reportsBudget = true;
	const auto reported = m_allocator->heapBudgets();
	EXPECT_EQ(reported[1].budget, 1000U);
	EXPECT_EQ(reported[1].usage, 7U);
	EXPECT_EQ(reported[1].allocationBytes, 3000U);

	m_allocator->free(device);
	m_allocator->free(host);
	m_allocator->free(large);
}

TEST_F(MemoryAllocatorTest, MappingsOfOneBlockShareOneMapAndLandAtTheirOffset)
{
	// Both offsets are multiples of 256 and do not overlap, so they lie at least 256 bytes apart
	// in the block.
	auto * first = this->allocate(100, 256, 0b010, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
	auto * second = this->allocate(100, 256, 0b010, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
	ASSERT_TRUE(first != nullptr && second != nullptr);
	ASSERT_EQ(first->memory, second->memory);

	auto * a = static_cast< std::byte * >(m_allocator->map(first));
	auto * b = static_cast< std::byte * >(m_allocator->map(second));
	ASSERT_TRUE(a != nullptr && b != nullptr);
	std::memset(b, 0x5A, 100);

	// References into a std::map stay valid until their entry is erased, so this one can follow
	// the count through the unmapping below.
	const auto & memory = m_backend->memories.at(second->memory);
	EXPECT_EQ(memory.mapCount, 1);
	EXPECT_EQ(memory.bytes[second->offset], std::byte{0x5A});
	// Both pointers come from one base address, so their distance equals the distance of the
	// offsets.
	EXPECT_EQ(b - a, static_cast< std::ptrdiff_t >(second->offset - first->offset));

	m_allocator->unmap(first);
	// The second allocation is still mapped, so the block must stay mapped although the first one
	// let go.
	EXPECT_EQ(memory.mapCount, 1);
	/* Freeing a mapped allocation drops its mapping. */
	m_allocator->free(second);
	// The freed allocation can no longer be asked for its memory handle, so the sole remaining
	// block is reached through the map.
	EXPECT_EQ(m_backend->memories.begin()->second.mapCount, 0);

	m_allocator->free(first);
}

TEST_F(MemoryAllocatorTest, DeviceLocalMemoryIsNotMapped)
{
	Ovl::Tests::TraceCapture capture;
	auto * allocation = this->allocate(100, 16, 0b001, 0);

	// Type 0 is not host visible, so map() answers null.
	EXPECT_EQ(m_allocator->map(allocation), nullptr);
	m_allocator->free(allocation);
}

TEST_F(MemoryAllocatorTest, FlushRoundsToTheAtomInNonCoherentMemoryOnly)
{
	// Ten bytes at the start of the block push the next allocation off offset 0: 10 rounded up to
	// the alignment of 4 gives the 12 asserted below.
	auto * padding = this->allocate(10, 1, 0b100, VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
	auto * cached = this->allocate(1000, 4, 0b100, VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
	auto * coherent = this->allocate(1000, 4, 0b010, VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
	ASSERT_TRUE(padding != nullptr && cached != nullptr && coherent != nullptr);
	ASSERT_EQ(cached->offset, 12U);

	// Coherent memory needs no flush, so the call succeeds without reaching the backend.
	EXPECT_TRUE(m_allocator->flush(coherent, 0, VK_WHOLE_SIZE));
	EXPECT_TRUE(m_backend->flushed.empty());

	/* Bytes 12 + 100 ... 12 + 300 of the block: rounded out to 64 ... 320. */
	EXPECT_TRUE(m_allocator->flush(cached, 100, 200));
	ASSERT_EQ(m_backend->flushed.size(), 1U);
	EXPECT_EQ(m_backend->flushed[0].memory, cached->memory);
	EXPECT_EQ(m_backend->flushed[0].offset, 64U);
	EXPECT_EQ(m_backend->flushed[0].size, 256U);

	/* The whole rest of the allocation, clamped to it. */
	EXPECT_TRUE(m_allocator->invalidate(cached, 0, VK_WHOLE_SIZE));
	ASSERT_EQ(m_backend->flushed.size(), 2U);
	// The allocation covers bytes 12 to 1012 of the block: 12 rounds down to 0 and 1012 up to
	// 1024. The range thus also covers the padding allocation before it.
	EXPECT_EQ(m_backend->flushed[1].offset, 0U);
	EXPECT_EQ(m_backend->flushed[1].size, 1024U);

	Ovl::Tests::TraceCapture capture;
	// The allocation has 1000 bytes, so a range that starts at 1001 lies outside it and is
	// refused.
	EXPECT_FALSE(m_allocator->flush(cached, 1001, 1));

	for ( auto * allocation : {padding, cached, coherent} )
	{
		m_allocator->free(allocation);
	}
}

TEST_F(MemoryAllocatorTest, RefusedBlockIsRetriedSmallerThenFails)
{
	Ovl::Tests::TraceCapture capture;
	m_backend->largestAccepted = 4 * MiB;

	auto * allocation = this->allocate(3 * MiB, 256, 0b001, 0);
	ASSERT_NE(allocation, nullptr);
	// The first block of this heap would be 8 MiB. That is above the limit set here, so half of it
	// is tried, and 4 MiB still holds the 3 MiB asked for.
	EXPECT_EQ(m_backend->memories.begin()->second.size, 4 * MiB);

	m_backend->largestAccepted = 0;
	VkResult result = VK_SUCCESS;
	AllocationCreateInfo createInfo;
	// The 4 MiB block from before cannot hold 8 MiB and the backend now refuses all sizes, so the
	// error must reach the caller through the result pointer.
	EXPECT_EQ(m_allocator->allocate(VkMemoryRequirements{8 * MiB, 256, 0b001}, createInfo, &result), nullptr);
	EXPECT_EQ(result, VK_ERROR_OUT_OF_DEVICE_MEMORY);
	// The failed request must leave no trace: only the earlier allocation is counted.
	EXPECT_EQ(m_allocator->totalStatistics().allocationCount, 1U);

	m_allocator->free(allocation);
}

/* Heap 0 grows its blocks 8, 16, 32 MiB. An allocation made while a peak holds a second block goes to the fullest block
 * that can take it, so the peak's block empties with the peak and is released; the one left is the one of long use. */
TEST_F(MemoryAllocatorTest, AnAllocationMadeDuringAPeakLeavesThePeaksBlockToBeReleased)
{
	auto * resident = this->allocate(1 * MiB, 256, 0b001, 0);
	// This is 7.5 MiB, written so that it stays in whole numbers. The first block of 8 MiB has 7
	// MiB left, so a second one of 16 MiB is opened, which makes the 24 MiB checked below.
	auto * peak = this->allocate(15 * MiB / 2, 256, 0b001, 0);
	ASSERT_NE(resident, nullptr);
	ASSERT_NE(peak, nullptr);
	ASSERT_NE(resident->memory, peak->memory) << "the peak does not fit beside the first allocation";
	ASSERT_EQ(m_allocator->totalStatistics().blockBytes, 24 * MiB);

	/* 7 MiB free in the first block, 8.5 MiB in the peak's: the fullest that holds it wins, whatever the list order. */
	auto * madeDuringPeak = this->allocate(1 * MiB, 256, 0b001, 0);
	ASSERT_NE(madeDuringPeak, nullptr);
	// Had this one landed in the peak's block, that block could not be released when the peak
	// ends.
	EXPECT_EQ(madeDuringPeak->memory, resident->memory);

	/* Too large for the first block's 6 MiB left: the only block that can take it. */
	auto * tooLarge = this->allocate(7 * MiB, 256, 0b001, 0);
	ASSERT_NE(tooLarge, nullptr);
	EXPECT_EQ(tooLarge->memory, peak->memory);
	// Freed at once, so that the peak is again the only allocation in its block.
	m_allocator->free(tooLarge);

	m_allocator->free(peak);
	const auto statistics = m_allocator->totalStatistics();
	EXPECT_EQ(statistics.blockCount, 1U);
	EXPECT_EQ(statistics.blockBytes, 8 * MiB);
	// What remains is the two allocations of 1 MiB each, in the first block of 8 MiB.
	EXPECT_EQ(statistics.allocationBytes, 2 * MiB);
	EXPECT_EQ(m_backend->memories.size(), 1U);

	m_allocator->free(madeDuringPeak);
	m_allocator->free(resident);
}

TEST(MemoryAllocatorPlanTest, AnAllocationGetsAMemoryObjectOfItsOwnWhenAskedLargeOrPastTheThreshold)
{
	struct Case
	{
		uint64_t size;
		bool asked;
		// A threshold of 0 switches the size limit off, leaving only the explicit request and the
		// half-block rule.
		uint64_t threshold;
		bool own;
	};

	constexpr uint64_t Block{32 * MiB};
	// The two limits treat equality differently. Exactly half a block, 16 MiB, still goes into a
	// block and one byte more does not, whereas a size equal to a non-zero threshold already gets
	// its own object and one byte less does not.
	const std::vector< Case > cases{
		{1 * MiB, false, 0, false},
		{1 * MiB, true, 0, true},
		{Block / 2, false, 0, false},
		{Block / 2 + 1, false, 0, true},
		{1 * MiB - 1, false, 1 * MiB, false},
		{1 * MiB, false, 1 * MiB, true},
		{Block, false, 1 * MiB, true},
		{1, true, 1 * MiB, true},
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(wantsOwnMemoryObject(testCase.size, testCase.asked, Block, testCase.threshold), testCase.own)
			<< testCase.size << " bytes, asked " << testCase.asked << ", threshold " << testCase.threshold;
	}

	/* Only a CPU implementation's device memory is the process's own. */
	EXPECT_EQ(planOwnMemoryObjectThreshold(VK_PHYSICAL_DEVICE_TYPE_CPU), HostMemoryOwnObjectThreshold);

	for ( const auto type : {VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU, VK_PHYSICAL_DEVICE_TYPE_OTHER} )
	{
		// Zero means no threshold, so for these device types the half-block rule alone decides by
		// size.
		EXPECT_EQ(planOwnMemoryObjectThreshold(type), 0U) << type;
	}
}

/* With a threshold, what reaches it is freed with its own memory object, whatever the blocks hold meanwhile. */
TEST(MemoryAllocatorPlanTest, AllocationsPastTheThresholdGiveTheirMemoryObjectBackWhenFreed)
{
	auto owned = std::make_unique< FakeBackend >();
	auto * backend = owned.get();
	// The last argument is the threshold: requests of 1 MiB and more get their own memory object.
	MemoryAllocator allocator{std::move(owned), memoryProperties(), 64, 0, 1 * MiB};

	AllocationCreateInfo createInfo;
	createInfo.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
	createInfo.kind = AllocationKind::ImageOptimal;

	// Stays 256 bytes, one alignment step, below the threshold.
	auto * small = allocator.allocate(VkMemoryRequirements{1 * MiB - 256, 256, 0b010}, createInfo);
	ASSERT_NE(small, nullptr);
	ASSERT_NE(small->block, nullptr) << "under the threshold, a place in a block";
	ASSERT_EQ(backend->memories.size(), 1U);

	auto * large = allocator.allocate(VkMemoryRequirements{1 * MiB, 256, 0b010}, createInfo);
	ASSERT_NE(large, nullptr);
	EXPECT_EQ(large->block, nullptr);
	EXPECT_NE(large->memory, small->memory);
	ASSERT_EQ(backend->memories.size(), 2U);
	// A memory object of its own is as large as the request, not rounded up to a block size.
	EXPECT_EQ(backend->memories.at(large->memory).size, 1 * MiB);

	auto * mapped = static_cast< std::byte * >(allocator.map(large));
	ASSERT_NE(mapped, nullptr);
	// The allocation starts at the beginning of its own object, so the mapped pointer is the
	// object's base address.
	EXPECT_EQ(mapped, backend->memories.at(large->memory).bytes.get());
	allocator.unmap(large);

	allocator.free(large);
	// The large object is returned at once. The one left is the block in which the small
	// allocation lives.
	EXPECT_EQ(backend->memories.size(), 1U);
	EXPECT_EQ(allocator.totalStatistics().allocationBytes, 1 * MiB - 256);

	allocator.free(small);
}

TEST_F(MemoryAllocatorTest, OptimalImagesAndBuffersNeverShareABlock)
{
	auto * buffer = this->allocate(1000, 16, 0b001, 0, AllocationKind::Buffer);
	auto * image = this->allocate(1000, 16, 0b001, 0, AllocationKind::ImageOptimal);
	auto * linear = this->allocate(1000, 16, 0b001, 0, AllocationKind::ImageLinear);

	// Vulkan demands extra spacing (bufferImageGranularity) where linear and optimally tiled
	// resources are neighbours in one memory object. Separate blocks avoid such neighbours, while
	// a linear image may sit beside a buffer.
	EXPECT_NE(buffer->memory, image->memory);
	EXPECT_EQ(buffer->memory, linear->memory);

	for ( auto * allocation : {buffer, image, linear} )
	{
		m_allocator->free(allocation);
	}
}

TEST_F(MemoryAllocatorTest, StatisticsDocumentListsEveryAllocationUnderItsMemoryType)
{
	auto * buffer = this->allocate(1000, 256, 0b010, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
	// Asks for memory of its own despite the small size, so that the document has an entry outside
	// the blocks.
	auto * image = this->allocate(5000, 256, 0b001, 0, AllocationKind::ImageOptimal, true);
	ASSERT_TRUE(buffer != nullptr && image != nullptr);

	const auto root = Ovl::Base::FastJSON::getRootFromString(m_allocator->detailedStatisticsJSON(), 32, false);
	ASSERT_TRUE(root.has_value());

	const auto & total = (*root)["Total"];
	// Both kinds of allocation count in the total: 1000 bytes in a block plus 5000 in a dedicated
	// object.
	EXPECT_EQ(total["AllocationCount"].asUInt64(), 2U);
	EXPECT_EQ(total["AllocationBytes"].asUInt64(), 6000U);
	EXPECT_EQ(total["BlockBytes"].asUInt64(), m_allocator->totalStatistics().blockBytes);

	const auto & heap1 = (*root)["MemoryInfo"]["Heap 1"];
	EXPECT_EQ(heap1["Size"].asUInt64(), 256 * MiB);
	EXPECT_EQ(heap1["Budget"]["UsageBytes"].asUInt64(), m_allocator->heapBudgets()[1].usage);
	EXPECT_EQ(heap1["MemoryPools"]["Type 1"]["Stats"]["AllocationBytes"].asUInt64(), 1000U);
	EXPECT_EQ((*root)["MemoryInfo"]["Heap 0"]["Flags"][0].asString(), "DEVICE_LOCAL");

	const auto & type1Blocks = (*root)["DefaultPools"]["Type 1"]["Blocks"];
	ASSERT_EQ(type1Blocks.size(), 1U);
	const auto & suballocations = type1Blocks["0"]["Suballocations"];
	// The block lists its free space as well: the buffer at the start, then one free range for all
	// the rest.
	ASSERT_EQ(suballocations.size(), 2U);
	EXPECT_EQ(suballocations[0]["Type"].asString(), "BUFFER");
	EXPECT_EQ(suballocations[0]["Size"].asUInt64(), 1000U);
	EXPECT_EQ(suballocations[0]["Usage"].asUInt(), 0x80U);
	EXPECT_EQ(suballocations[1]["Type"].asString(), "FREE");
	// A free range belongs to no one, so it has no usage to report.
	EXPECT_FALSE(suballocations[1].isMember("Usage"));

	const auto & dedicated = (*root)["DefaultPools"]["Type 0"]["DedicatedAllocations"];
	// Dedicated allocations stand in a list of their own beside the blocks of their memory type.
	ASSERT_EQ(dedicated.size(), 1U);
	EXPECT_EQ(dedicated[0]["Type"].asString(), "IMAGE_OPTIMAL");
	EXPECT_EQ(dedicated[0]["Size"].asUInt64(), 5000U);

	m_allocator->free(buffer);
	m_allocator->free(image);
}

TEST_F(MemoryAllocatorTest, ConcurrentAllocationsKeepTheTotals)
{
	std::vector< std::thread > threads;

	for ( int thread = 0; thread < 4; ++thread )
	{
		threads.emplace_back([this, thread] {
			// Each thread has its own generator, since std::mt19937 is not synchronised. Seeding
			// it with the thread number keeps each thread's sequence the same in every run.
			std::mt19937 random{static_cast< uint32_t >(thread)};
			std::vector< MemoryAllocation * > mine;

			for ( int step = 0; step < 300; ++step )
			{
				// About two steps in three allocate, as does any step that finds the list empty,
				// so frees are mixed in while the number of live allocations grows.
				if ( mine.empty() || random() % 3 != 0 )
				{
					AllocationCreateInfo createInfo;
					createInfo.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
					auto * allocation = m_allocator->allocate(VkMemoryRequirements{1 + random() % 10'000, 64, 0b010}, createInfo);
					// In a lambda, ASSERT leaves only the lambda: this thread stops while the
					// others run on.
					ASSERT_NE(allocation, nullptr);
					ASSERT_NE(m_allocator->map(allocation), nullptr);
					m_allocator->unmap(allocation);
					mine.push_back(allocation);
				}
				else
				{
					m_allocator->free(mine.back());
					mine.pop_back();
				}

				// Reads the budgets while other threads allocate and free, at steps 0, 50 and so
				// on up to 250.
				if ( step % 50 == 0 )
				{
					(void)m_allocator->heapBudgets();
				}
			}

			for ( auto * allocation : mine )
			{
				m_allocator->free(allocation);
			}
		});
	}

	for ( auto & thread : threads )
	{
		thread.join();
	}

	EXPECT_EQ(m_allocator->totalStatistics().allocationCount, 0U);
	// At most one empty block may be kept, whatever order the threads freed in.
	EXPECT_LE(m_backend->memories.size(), 1U);
}

TEST(MemoryAllocatorLifetimeTest, AllocationsAliveAtDestructionAreReportedAndFreed)
{
	auto backend = std::make_unique< FakeBackend >();
	auto * fake = backend.get();
	auto allocator = std::make_unique< MemoryAllocator >(std::move(backend), memoryProperties(), 64);

	AllocationCreateInfo createInfo;
	createInfo.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
	auto * allocation = allocator->allocate(VkMemoryRequirements{100, 4, 0b010}, createInfo);
	// Left mapped on purpose: destruction has to cope with a live mapping as well.
	ASSERT_NE(allocator->map(allocation), nullptr);
	createInfo.dedicated = true;
	// The pointer is dropped, as nothing here will free it. Being dedicated, it adds a second
	// memory object, so both kinds must be cleaned up.
	ASSERT_NE(allocator->allocate(VkMemoryRequirements{100, 4, 0b010}, createInfo), nullptr);

	EXPECT_EQ(fake->memories.size(), 2U);
	// Starts at a value that cannot pass for the expected 0, so a backend that was never destroyed
	// is noticed.
	size_t left = 99;
	fake->leftAtDestruction = &left;

	Ovl::Tests::TraceCapture capture;
	// Destroys the allocator and with it the backend, so the borrowed pointer must not be used
	// past this line.
	allocator.reset();
	EXPECT_EQ(left, 0U);
	// One message with the total is expected, not one per allocation.
	EXPECT_EQ(capture.count(Ovl::Base::Severity::Error, MemoryAllocator::TracerTag, "2 allocation(s) still alive when the memory allocator is destroyed !"), 1U);
}

namespace
{
	using DeviceMemoryAllocatorTest = Ovl::Tests::VulkanDeviceFixture;
}

TEST_F(DeviceMemoryAllocatorTest, BuffersOfManySizesAreSubAllocatedMappedFlushedAndFreed)
{
	auto * allocator = m_device->allocator();
	ASSERT_NE(allocator, nullptr);

	struct Placed
	{
		VkBuffer buffer;
		MemoryAllocation * allocation;
		uint8_t pattern;
	};

	std::mt19937 random{7};
	std::vector< Placed > placed;
	uint64_t requested = 0;
	const std::array< VkBufferUsageFlags, 3 > usages{VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT};

	for ( int index = 0; index < 60; ++index )
	{
		const VkDeviceSize size = 1 + random() % 300'000;
		const auto usage = usages[index % usages.size()];
		const auto buffer = this->createBuffer(size, usage);
		ASSERT_NE(buffer, VK_NULL_HANDLE);

		AllocationCreateInfo createInfo;
		createInfo.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
		createInfo.kind = AllocationKind::Buffer;
		createInfo.usage = usage;
		// Every fourth buffer asks for 4096, which may exceed what the buffer itself requires. The
		// larger of the two alignments must hold, as checked below.
		createInfo.minAlignment = index % 4 == 0 ? 4096 : 0;

		const auto requirements = this->bufferRequirements(buffer);
		auto * allocation = allocator->allocate(requirements, createInfo);
		ASSERT_NE(allocation, nullptr);
		ASSERT_EQ(allocation->offset % std::max< VkDeviceSize >(requirements.alignment, createInfo.minAlignment), 0U);
		ASSERT_TRUE(this->bindBuffer(buffer, allocation->memory, allocation->offset));

		// Values 1 to 60 are distinct, non-zero and fit in a byte, so each buffer can be
		// recognised by its content.
		const auto pattern = static_cast< uint8_t >(index + 1);
		auto * data = static_cast< uint8_t * >(allocator->map(allocation));
		ASSERT_NE(data, nullptr);
		// Fills the size the device requires for the buffer, which can be larger than the size it
		// was created with. The totals below count the same figure.
		std::memset(data, pattern, requirements.size);
		// Only host-visible memory was asked for, and that need not be coherent. The flush comes
		// while the memory is still mapped, as Vulkan requires.
		EXPECT_TRUE(allocator->flush(allocation, 0, VK_WHOLE_SIZE));
		allocator->unmap(allocation);

		requested += requirements.size;
		placed.push_back({buffer, allocation, pattern});
	}

	/* Every buffer kept its own bytes: no two overlap. */
	for ( const auto & item : placed )
	{
		auto * data = static_cast< uint8_t * >(allocator->map(item.allocation));
		// The counterpart of the flush: in non-coherent memory the host must invalidate a range
		// before reading it.
		ASSERT_TRUE(allocator->invalidate(item.allocation, 0, VK_WHOLE_SIZE));
		// The first and last bytes are tested because an overlapping neighbour would spill over an
		// edge.
		EXPECT_EQ(data[0], item.pattern);
		EXPECT_EQ(data[item.allocation->size - 1], item.pattern);
		allocator->unmap(item.allocation);
	}

	const auto statistics = allocator->totalStatistics();
	EXPECT_EQ(statistics.allocationCount, placed.size());
	EXPECT_EQ(statistics.allocationBytes, requested);
	// With 60 buffers this allows at most 14 memory objects.
	EXPECT_LT(statistics.blockCount, placed.size() / 4) << "buffers must share memory blocks";

	uint64_t budgetAllocations = 0;
	uint64_t budgetBlocks = 0;

	for ( const auto & budget : m_device->memoryBudgets() )
	{
		budgetAllocations += budget.allocationBytes;
		budgetBlocks += budget.blockBytes;
		// This equality and the next hold when the figures are the allocator's own estimate and
		// not a budget reported by the driver.
		EXPECT_EQ(budget.usage, budget.blockBytes);
		EXPECT_EQ(budget.budget, budget.heapSize * 8 / 10);
	}

	EXPECT_EQ(budgetAllocations, requested);
	EXPECT_EQ(budgetBlocks, statistics.blockBytes);
	// The number in this text is the loop count above, so both have to change together.
	EXPECT_NE(m_device->memoryStatisticsString().find(" in 60 allocations, "), std::string::npos);

	for ( const auto & item : placed )
	{
		// The buffer is destroyed first, so that none is left bound to memory already given back.
		this->destroyBuffer(item.buffer);
		allocator->free(item.allocation);
	}

	EXPECT_EQ(allocator->totalStatistics().allocationCount, 0U);
}
