/*
 * Runs shared uniform buffers through layout, seating, writing, growth and refusal, mostly on a
 * Vulkan device taken from the fixture. A test asks the buffer for a seat, receives an index and a
 * token, writes a block at that index for one frame region, then reads it back through a host
 * mapping or through a compute shader. The token holds the seat, so the tests keep their tokens in
 * a vector for as long as the seats must stay taken. A trace capture opened before the calls under
 * test lets a test check the exact message of a refusal, or the absence of traces. The layout
 * arithmetic is tested alone, without a device, and the last tests cover the manager that keeps
 * buffers by name.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Graphics/SharedUBOManager.hpp"
#include "Graphics/SharedUniformBuffer.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"
#include "Vulkan/Sync/Fence.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Base::Severity;

		/* Reads one block back from a bank through a mapping of the whole bank. */
		std::vector< std::byte >
		readSlot (const SharedUniformBuffer & buffer, uint32_t element, uint32_t region)
		{
			// The offset counts from the start of the element's bank and already includes both the
			// region and the seat, which is why the whole bank is mapped from 0 below and no
			// further arithmetic is done here.
			const auto info = buffer.getDescriptorInfoForElement(element, region);
			const auto * bank = buffer.uniformBufferObject(element);
			// Sized to the block as its user declared it, not to the aligned slot, so the padding
			// after the block is never compared.
			std::vector< std::byte > bytes(buffer.uniformBlockSize());

			if ( bank == nullptr )
			{
				return {};
			}

			const auto * memory = static_cast< const std::byte * >(bank->mapMemory(0, buffer.bankSize()));

			if ( memory == nullptr )
			{
				return {};
			}

			std::memcpy(bytes.data(), memory + info.offset, bytes.size());
			bank->unmapMemory(0, buffer.bankSize());

			return bytes;
		}
	}

	// Pure arithmetic, so no device is needed. The first case traced: 100 bytes round up to 256; a
	// third of 65536 is 21845 bytes, which holds 85 whole blocks; the region is then 85 × 256 =
	// 21760 bytes, so that each region starts on an aligned offset.
	TEST(SharedUniformBufferLayout, SlotsFollowTheDeviceLimits)
	{
		struct Case
		{
			const char * name;
			uint32_t blockSize;
			uint32_t expectedElements;
			uint32_t regions;
			uint64_t maxRange;
			uint64_t alignment;
			// In the order the cases fill it: bank size, aligned block size, seats per bank, bytes
			// per region, starting banks. The bank size is the device's range capped at 65536, so
			// a range of 1 << 27 gives 65536 and one of 16384 stays as it is.
			SharedUniformBuffer::Layout expected;
		};

		for ( const auto & [name, blockSize, expectedElements, regions, maxRange, alignment, expected] : std::initializer_list< Case >{
			{"three regions, 256-byte alignment", 100, 100, 3, 65536, 256, {65536, 256, 85, 21760, 1}},
			{"a larger range still gives 64 KiB banks", 100, 1000, 1, 1U << 27, 64, {65536, 128, 512, 65536, 2}},
			{"no estimate: one bank", 16, 0, 2, 16384, 16, {16384, 16, 512, 8192, 1}},
			{"the estimate counts whole banks", 256, 257, 1, 65536, 256, {65536, 256, 256, 65536, 2}},
			{"a block larger than a region has no seat", 40000, 10, 2, 65536, 256, {65536, 40192, 0, 0, 7}}} )
		{
			// The expected starting banks are the estimate times the aligned block size over the
			// bank size, rounded up, with the regions left out and a minimum of one. So 257 × 256
			// = 65792 bytes need 2 banks, and 10 × 40192 bytes give 7 even where no block can be
			// seated.
			const auto layout = SharedUniformBuffer::computeLayout(blockSize, expectedElements, regions, maxRange, alignment);

			EXPECT_EQ(layout.bankSize, expected.bankSize) << name;
			EXPECT_EQ(layout.alignedBlockSize, expected.alignedBlockSize) << name;
			EXPECT_EQ(layout.elementsPerBank, expected.elementsPerBank) << name;
			EXPECT_EQ(layout.frameRegionSize, expected.frameRegionSize) << name;
			EXPECT_EQ(layout.initialBankCount, expected.initialBankCount) << name;
		}
	}

	class SharedUniformBufferTest : public Tests::VulkanDeviceFixture
	{
		protected:

			[[nodiscard]]
			uint32_t
			alignment () const
			{
				// Vulkan gives this limit as 64 bits but allows it to be 256 at most, so the
				// narrowing loses nothing.
				return static_cast< uint32_t >(m_device->physicalDevice()->properties().properties.limits.minUniformBufferOffsetAlignment);
			}
	};

	TEST_F(SharedUniformBufferTest, TenThousandBlocksAreWrittenAndReadBack)
	{
		const Tests::TraceCapture capture;
		constexpr uint32_t BlockSize{48};
		constexpr uint32_t Count{10000};
		// The arguments after the device are the block size, the estimated element count and the
		// number of frame regions. An estimate of 0 starts with a single bank, so nearly all the
		// banks of this test come from growth in addElement().
		const auto buffer = std::make_shared< SharedUniformBuffer >(m_device, BlockSize, 0, 3);
		ASSERT_EQ(buffer->bankCount(), 1U);

		std::vector< Base::ScopedRegistration > seats;
		// The address of each int is the identity of one owner. The vector gets its full size at
		// once, because a reallocation would change the addresses already given to the buffer.
		std::vector< int > owners(Count);

		for ( uint32_t element = 0; element < Count; ++element )
		{
			uint32_t index = 0;
			// The token must be kept: letting it go would free the seat, and the next element
			// would get the same index again. With every seat held, indices come out as 0, 1, 2
			// and so on, which the assertion below relies on.
			seats.emplace_back(buffer->addElement(&owners[element], index));
			ASSERT_TRUE(seats.back().isArmed());
			ASSERT_EQ(index, element);
		}

		EXPECT_EQ(buffer->elementCount(), Count);
		EXPECT_EQ(buffer->bankCount(), (Count + buffer->elementsPerBank() - 1) / buffer->elementsPerBank());

		/* Region 2 of each slot holds the element's own numbers; region 1 something else, which must not leak. */
		for ( uint32_t element = 0; element < Count; ++element )
		{
			std::array< uint32_t, BlockSize / 4 > data{};
			// The value differs for every element and peaks at 9999 × 7 + 1 = 69994, so it can
			// never be mistaken for the 0xDEADBEEF of the other region. A slot computed wrongly
			// therefore shows up as a wrong number.
			data.fill(element * 7 + 1);
			ASSERT_TRUE(buffer->writeElementData(element, 2, data.data()));
			data.fill(0xDEADBEEF);
			ASSERT_TRUE(buffer->writeElementData(element, 1, data.data()));
		}

		// The stride grows with the index: 1 up to element 49, 2 from 50 to 99, 181 at element
		// 9000. Each read maps a whole bank, so the first elements are checked one by one and the
		// later banks by samples.
		for ( uint32_t element = 0; element < Count; element += 1 + element / 50 )
		{
			const auto bytes = readSlot(*buffer, element, 2);
			ASSERT_EQ(bytes.size(), BlockSize);

			std::array< uint32_t, BlockSize / 4 > data{};
			std::memcpy(data.data(), bytes.data(), BlockSize);

			for ( const auto value : data )
			{
				ASSERT_EQ(value, element * 7 + 1) << "element " << element;
			}

			const auto info = buffer->getDescriptorInfoForElement(element, 2);
			// The range is the aligned size, 256 rather than 48 on a device that aligns to 256, so
			// a slot's end as well as its start must stay inside the bank.
			EXPECT_EQ(info.range, buffer->alignedBlockSize());
			EXPECT_EQ(info.offset % this->alignment(), 0U);
			EXPECT_LE(info.offset + info.range, buffer->bankSize());
		}

		// Any trace under the buffer's tag fails the test, whatever its severity: growing through
		// many banks is normal work and must stay silent.
		for ( const auto & entry : capture.entries() )
		{
			EXPECT_NE(entry.tag, SharedUniformBuffer::TracerTag) << entry.message;
		}
	}

	/* One batch over region 1 of elements spread over two banks: each block lands in its own slot, the other regions
	 * and the elements left out keep what they held, and an element written twice keeps its last block. */
	TEST_F(SharedUniformBufferTest, ABatchWritesEachBlockIntoItsSlotOfItsRegionOnly)
	{
		const Tests::TraceCapture capture;
		constexpr uint32_t BlockSize{40};
		const auto buffer = std::make_shared< SharedUniformBuffer >(m_device, BlockSize, 0, 3);
		// Five seats more than one bank holds, so the batch has to deal with two separate buffers.
		const auto count = buffer->elementsPerBank() + 5;
		std::vector< int > owners(count);
		std::vector< Base::ScopedRegistration > seats;

		using Block = std::array< uint32_t, BlockSize / 4 >;
		const auto blockOf = [] (uint32_t value) {
			Block block{};
			block.fill(value);

			return block;
		};

		for ( uint32_t element = 0; element < count; ++element )
		{
			uint32_t index = 0;
			seats.emplace_back(buffer->addElement(&owners[element], index));
			ASSERT_TRUE(seats.back().isArmed());

			for ( uint32_t region = 0; region < 3; ++region )
			{
				// Every region gets its own known pattern first. Without it, the memory the batch
				// must leave alone would have no defined content to compare with.
				ASSERT_TRUE(buffer->writeElementData(element, region, blockOf(0xA0000000U + region).data()));
			}
		}

		ASSERT_EQ(buffer->bankCount(), 2U);

		/* Every third element is left out; the last of the first bank is written twice. */
		const auto twice = buffer->elementsPerBank() - 1;
		{
			SharedUniformWriteBatch batch;
			// The region is chosen once for the whole batch; write() then takes only the buffer,
			// the element and the block.
			batch.begin(1);

			for ( uint32_t element = 0; element < count; ++element )
			{
				if ( element % 3 != 2 )
				{
					// The block is a temporary that dies at the end of this statement, so write()
					// has to take its bytes at once: by the time submit() runs, the pointer no
					// longer leads anywhere.
					ASSERT_TRUE(batch.write(*buffer, element, blockOf(element * 11 + 1).data())) << element;
				}
			}

			ASSERT_TRUE(batch.write(*buffer, twice, blockOf(0xC0FFEEU).data()));
			EXPECT_TRUE(batch.submit());
			EXPECT_EQ(batch.pendingRanges(), 0U);
		}

		for ( uint32_t element = 0; element < count; ++element )
		{
			for ( uint32_t region = 0; region < 3; ++region )
			{
				auto expected = blockOf(0xA0000000U + region);

				// Tested before the rule of three, because this element has 0xC0FFEE as its last
				// block whether or not the loop above had already written it.
				if ( region == 1 && element == twice )
				{
					expected = blockOf(0xC0FFEEU);
				}
				else if ( region == 1 && element % 3 != 2 )
				{
					expected = blockOf(element * 11 + 1);
				}

				const auto bytes = readSlot(*buffer, element, region);
				ASSERT_EQ(bytes.size(), BlockSize);
				EXPECT_EQ(std::memcmp(bytes.data(), expected.data(), BlockSize), 0) << "element " << element << ", region " << region;
			}
		}

		for ( const auto & entry : capture.entries() )
		{
			EXPECT_NE(entry.tag, SharedUniformBuffer::TracerTag) << entry.message;
		}
	}

	/* A refused write touches nothing, leaves nothing to flush and does not stop the writes after it. */
	TEST_F(SharedUniformBufferTest, ABatchRefusesAMissingBankOrRegionAndGoesOn)
	{
		const auto buffer = std::make_shared< SharedUniformBuffer >(m_device, 64, 0, 3);
		// Four banks' worth of seats past the start falls in bank #4, while the buffer has only
		// the bank it started with.
		const auto beyond = buffer->elementsPerBank() * 4;
		const std::array< std::byte, 64 > zeros{};
		const auto ones = [] {
			std::array< std::byte, 64 > block{};
			block.fill(std::byte{1});

			return block;
		}();

		struct Case
		{
			const char * name;
			uint32_t region;
			uint32_t element;
			std::string error;
		};

		for ( const auto & [name, region, element, error] : std::initializer_list< Case >{
			{"a region past the buffer's", 3, 0, "Frame region #3 is beyond the 3 region(s) of this buffer !"},
			{"an element past the banks", 0, beyond, "There is no uniform buffer object #4 !"}} )
		{
			const Tests::TraceCapture capture;
			// Gives slot 1 a known content before the batch. Region 3 does not exist, so its case
			// uses region 3 % 3 = 0 here and in the read below. The slot has no owner: a write
			// needs a bank to exist, not a seat to be taken.
			ASSERT_TRUE(buffer->writeElementData(1, region % 3, zeros.data())) << name;

			SharedUniformWriteBatch batch;
			batch.begin(region);
			EXPECT_FALSE(batch.write(*buffer, element, ones.data())) << name;
			// Counted before the second write, since in the case of region 3 that write is refused
			// for the same reason. The capture belongs to one case, so the counts do not add up
			// between cases.
			EXPECT_EQ(capture.count(Severity::Error, SharedUniformBuffer::TracerTag, error), 1U) << name;
			EXPECT_EQ(batch.pendingRanges(), 0U) << name;

			/* The next write of the same batch still lands where the region allows it. */
			EXPECT_EQ(batch.write(*buffer, 1, ones.data()), region < 3) << name;
			// Submitting succeeds even when every write was refused and nothing is pending, as in
			// the case of region 3.
			EXPECT_TRUE(batch.submit()) << name;

			const auto bytes = readSlot(*buffer, 1, region % 3);
			EXPECT_EQ(std::memcmp(bytes.data(), (region < 3 ? ones : zeros).data(), 64), 0) << name;
		}
	}

	TEST_F(SharedUniformBufferTest, SeatsAreReusedLowestFirstAndOnlyFreedByTheirOwner)
	{
		const auto buffer = std::make_shared< SharedUniformBuffer >(m_device, 64, 0, 2);
		int first = 0;
		int second = 0;
		int stranger = 0;
		// A starting value that no seat has here, so the checks below prove that addElement() set
		// the index.
		uint32_t index = 99;

		auto firstSeat = buffer->addElement(&first, index);
		EXPECT_EQ(index, 0U);
		auto secondSeat = buffer->addElement(&second, index);
		EXPECT_EQ(index, 1U);

		// A release counts only when the seat is held by the owner it names. The stranger holds
		// nothing yet, so both seats stay taken.
		buffer->releaseSeat(0, &stranger);
		EXPECT_EQ(buffer->elementCount(), 2U);

		firstSeat.reset();
		EXPECT_EQ(buffer->elementCount(), 1U);

		// Seat 0 is free again and is lower than the next unused one, so it is dealt first: the
		// index is 0, not 2.
		auto again = buffer->addElement(&stranger, index);
		EXPECT_EQ(index, 0U);

		/* The old token of seat 0 names another owner: it frees nothing now. */
		auto staleToken = buffer->seatToken(0, &first);
		// The seat now belongs to the stranger, so a token made for its former owner finds no
		// match and the count stays at 2. Without the owner check, a late release would take the
		// seat from whoever got it next.
		staleToken.reset();
		EXPECT_EQ(buffer->elementCount(), 2U);
	}

	TEST_F(SharedUniformBufferTest, TokensOutlivingTheirBufferDoNothing)
	{
		auto buffer = std::make_shared< SharedUniformBuffer >(m_device, 64, 0, 1);
		int owner = 0;
		uint32_t index = 0;
		auto seat = buffer->addElement(&owner, index);

		buffer.reset();
		// Nothing is left to inspect once the buffer is released, so the test passes by getting
		// past this line: the token must notice that its buffer is gone before trying to free the
		// seat.
		seat.reset();
		SUCCEED();
	}

	TEST_F(SharedUniformBufferTest, ErrorsNameTheMissingBankOrRegion)
	{
		const Tests::TraceCapture capture;
		const auto buffer = std::make_shared< SharedUniformBuffer >(m_device, 64, 0, 3);
		const std::array< std::byte, 64 > data{};
		const auto beyond = buffer->elementsPerBank() * 5;

		// Regions count from 0, so 3 is the first one beyond a buffer of three. The element is
		// valid, which leaves the region as the only reason to refuse.
		EXPECT_FALSE(buffer->writeElementData(0, 3, data.data()));
		EXPECT_EQ(capture.count(Severity::Error, SharedUniformBuffer::TracerTag, "Frame region #3 is beyond the 3 region(s) of this buffer !"), 1U);

		EXPECT_FALSE(buffer->writeElementData(beyond, 0, data.data()));
		EXPECT_EQ(capture.count(Severity::Error, SharedUniformBuffer::TracerTag, "There is no uniform buffer object #5 !"), 1U);

		// A failed lookup returns a descriptor info with a null buffer and a range of 0, so a
		// caller can recognise it without reading the traces.
		const auto info = buffer->getDescriptorInfoForElement(beyond, 0);
		EXPECT_EQ(info.buffer, VK_NULL_HANDLE);
		EXPECT_EQ(info.range, 0U);
		EXPECT_EQ(capture.count(Severity::Error, SharedUniformBuffer::TracerTag, "Cannot get descriptor info for element #" + std::to_string(beyond) + " - no UBO found!"), 1U);

		EXPECT_EQ(buffer->getDescriptorInfoForElement(0, 4).buffer, VK_NULL_HANDLE);
		EXPECT_EQ(capture.count(Severity::Error, SharedUniformBuffer::TracerTag, "Cannot get descriptor info for element #0 - frame region #4 is beyond the 3 region(s) of this buffer !"), 1U);

		// Bank 0 exists, but this constructor takes no descriptor set creator, so there is no set
		// to return and the call warns instead of reporting an error.
		EXPECT_EQ(buffer->descriptorSet(0), nullptr);
		EXPECT_EQ(capture.count(Severity::Warning, SharedUniformBuffer::TracerTag, "This shared uniform buffer don't use a dynamic uniform buffer with a single descriptor set."), 1U);
	}

	/* A block that cannot fit one region of a bank is refused at construction: no bank, no seat, no write. */
	TEST_F(SharedUniformBufferTest, BlocksLargerThanARegionAreRefused)
	{
		const Tests::TraceCapture capture;
		// With two regions in a bank of at most 65536 bytes, a region has 32768 bytes at most,
		// less than the 40000 asked. The constructor still yields an object, so its user has to
		// look at the bank count or at the seats it gets.
		const auto buffer = std::make_shared< SharedUniformBuffer >(m_device, 40000, 4, 2);

		EXPECT_EQ(buffer->bankCount(), 0U);
		EXPECT_EQ(buffer->elementsPerBank(), 0U);
		EXPECT_TRUE(capture.anyContains("A uniform block of 40000 bytes does not fit 2 frame region(s)"));

		int owner = 0;
		uint32_t index = 7;
		EXPECT_FALSE(buffer->addElement(&owner, index).isArmed());
		// The index is overwritten even on refusal: the 7 became 0, which is also a valid seat
		// number. Only the token tells whether a seat was given.
		EXPECT_EQ(index, 0U);
		EXPECT_FALSE(buffer->growOneBank());

		const std::vector< std::byte > data(40000);
		EXPECT_FALSE(buffer->writeElementData(0, 0, data.data()));
		EXPECT_EQ(buffer->elementCount(), 0U);
	}

	TEST_F(SharedUniformBufferTest, GrowthStopsAt256Banks)
	{
		const Tests::TraceCapture capture;
		/* Two seats per bank: a quarter of a 64 KiB bank per region, two regions. */
		const auto buffer = std::make_shared< SharedUniformBuffer >(m_device, 16384, 0, 2);
		ASSERT_EQ(buffer->elementsPerBank(), 2U);

		std::vector< Base::ScopedRegistration > seats;
		// One owner more than the 256 × 2 = 512 seats there can be; the last one is for the
		// refused request.
		std::vector< int > owners(513);
		uint32_t index = 0;

		for ( uint32_t element = 0; element < 512; ++element )
		{
			seats.emplace_back(buffer->addElement(&owners[element], index));
			ASSERT_TRUE(seats.back().isArmed()) << element;
		}

		EXPECT_EQ(buffer->bankCount(), 256U);
		EXPECT_FALSE(buffer->addElement(&owners[512], index).isArmed());
		// On a full buffer the index is left at the first seat past the end, unlike the 0 given
		// when no block fits at all. Neither value may be used without an armed token.
		EXPECT_EQ(index, 512U);
		EXPECT_EQ(capture.count(Severity::Error, SharedUniformBuffer::TracerTag, "The shared uniform buffer is full at 512 elements (256 banks of 2) and cannot grow any further ! The owner will fail to load and its geometry will leave the scene."), 1U);
		EXPECT_FALSE(buffer->growOneBank());
	}

	TEST_F(SharedUniformBufferTest, SeatsTakenAndFreedFromManyThreads)
	{
		const auto buffer = std::make_shared< SharedUniformBuffer >(m_device, 64, 0, 2);
		constexpr int Threads{4};
		constexpr int PerThread{300};
		std::vector< std::thread > workers;
		std::vector< std::vector< int > > owners(Threads, std::vector< int >(PerThread));
		// The workers only count their failures; the verdict is given on the main thread after the
		// joins.
		std::atomic< int > failures{0};

		for ( int thread = 0; thread < Threads; ++thread )
		{
			// The thread number is captured by value, because the loop changes its own copy while
			// the workers run. The rest is shared by reference and outlives them, as they are
			// joined before the test ends.
			workers.emplace_back([&, thread] {
				// Local to the worker, so the tokens still held free their seats when it finishes.
				// This is what brings the count back to 0 after the joins.
				std::vector< Base::ScopedRegistration > seats;
				for ( int element = 0; element < PerThread; ++element )
				{
					uint32_t index = 0;
					seats.emplace_back(buffer->addElement(&owners[thread][element], index));
					const std::array< uint32_t, 16 > data{static_cast< uint32_t >(thread)};
					if ( !seats.back().isArmed() || !buffer->writeElementData(index, 1, data.data()) )
					{
						++failures;
					}
					// Gives back the seat just taken for elements 0, 3, 6 and so on, 100 of the
					// 300, so that seats are freed and dealt again while other threads are asking.
					// The other 200 stay taken until the worker ends.
					if ( element % 3 == 0 )
					{
						seats.pop_back();
					}
				}
			});
		}

		for ( auto & worker : workers )
		{
			worker.join();
		}

		EXPECT_EQ(failures.load(), 0);
		EXPECT_EQ(buffer->elementCount(), 0U);
	}

	class SharedUniformBufferDynamicTest : public Tests::VulkanDeviceFixture
	{
		protected:

			void
			SetUp () override
			{
				VulkanDeviceFixture::SetUp();
				// A fatal check or a skip in the base SetUp() leaves only that function, so the
				// device is checked again before anything is built on it.
				ASSERT_NE(m_device, nullptr);

				m_layout = std::make_shared< Vulkan::DescriptorSetLayout >(m_device, "Dynamic");
				ASSERT_TRUE(m_layout->declare({0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}));
				ASSERT_TRUE(m_layout->createOnHardware());

				// Room for eight sets of one dynamic uniform buffer each; the flag is what lets
				// Vulkan free them one at a time instead of resetting the whole pool.
				m_pool = std::make_shared< Vulkan::DescriptorPool >(m_device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 8}}, 8, VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);
				ASSERT_TRUE(m_pool->createOnHardware());
			}

			void
			TearDown () override
			{
				// The pool and the layout were made from the device, so they go before the base
				// class tears it down.
				m_pool.reset();
				m_layout.reset();
				VulkanDeviceFixture::TearDown();
			}

			SharedUniformBuffer::descriptor_set_creator_t
			creator (int & calls, int failFrom, std::shared_ptr< Vulkan::DescriptorSetLayout > layout = nullptr)
			{
				return [this, &calls, failFrom, layout] (Renderer * /*renderer*/, const Vulkan::UniformBufferObject & bank) -> std::unique_ptr< Vulkan::DescriptorSet > {
					// Counts every call, including the refused ones. With failFrom at 2, calls 0
					// and 1 make a set and the third returns null. The counter is held by
					// reference, so it must live as long as the buffer may still grow.
					if ( calls++ >= failFrom )
					{
						return nullptr;
					}

					// Without a layout of its own, a test gets the fixture's, which is visible to
					// fragment shaders only; the compute test has to pass another.
					auto set = std::make_unique< Vulkan::DescriptorSet >(m_pool, layout != nullptr ? layout : m_layout);

					if ( !set->create() || !set->writeUniformBufferObjectDynamic(0, bank) )
					{
						return nullptr;
					}

					return set;
				};
			}

			std::shared_ptr< Vulkan::DescriptorSetLayout > m_layout;
			std::shared_ptr< Vulkan::DescriptorPool > m_pool;
	};

	TEST_F(SharedUniformBufferDynamicTest, EachBankHasItsSetAndARefusedSetLeavesTheBufferAsItWas)
	{
		const Tests::TraceCapture capture;
		int calls = 0;
		// A block of 16384 bytes in two regions of a 64 KiB bank makes two seats per bank, and the
		// creator allows two sets, so the third bank is the first to fail.
		const auto buffer = std::make_shared< SharedUniformBuffer >(m_device, nullptr, this->creator(calls, 2), 16384, 0, 2);
		ASSERT_EQ(buffer->bankCount(), 1U);

		EXPECT_TRUE(buffer->growOneBank());
		EXPECT_NE(buffer->descriptorSet(0), nullptr);
		// The argument is an element, not a bank: with two seats per bank, element 2 is the first
		// of the second bank.
		EXPECT_NE(buffer->descriptorSet(2), nullptr);
		EXPECT_NE(buffer->descriptorSet(0), buffer->descriptorSet(2));

		const std::vector< int > owners(5);
		std::vector< Base::ScopedRegistration > seats;
		uint32_t index = 0;
		for ( size_t element = 0; element < 4; ++element )
		{
			seats.emplace_back(buffer->addElement(&owners[element], index));
		}

		/* The third bank's set is refused: no bank, no seat. */
		EXPECT_FALSE(buffer->addElement(&owners[4], index).isArmed());
		EXPECT_EQ(buffer->bankCount(), 2U);
		EXPECT_EQ(buffer->elementCount(), 4U);
		EXPECT_EQ(capture.count(Severity::Error, SharedUniformBuffer::TracerTag, "Unable to create the descriptor set of the bank 'DynamicChunk#2' !"), 1U);
		EXPECT_EQ(buffer->descriptorSet(4), nullptr);
		EXPECT_EQ(capture.count(Severity::Error, SharedUniformBuffer::TracerTag, "There is no descriptor set #2 !"), 1U);
	}

	/* A shader reads each block through its bank's set and its dynamic offset, across banks. */
	TEST_F(SharedUniformBufferDynamicTest, ShadersReadEachBlockAtItsDynamicOffset)
	{
		constexpr auto Source{R"(#version 450
layout(local_size_x = 1) in;
layout(push_constant) uniform Slot { uint slot; };
layout(set = 0, binding = 0) uniform Block { uvec4 value; } ubBlock;
layout(set = 1, binding = 0) buffer Output { uint values[]; };
void main ()
{
	values[slot] = ubBlock.value.x + ubBlock.value.w;
}
)"};
		std::string log;
		const auto words = Tests::compileGLSL(Tests::ShaderStage::Compute, Source, &log);
		ASSERT_TRUE(words.has_value()) << log;
		Vulkan::ShaderModule module{m_device, VK_SHADER_STAGE_COMPUTE_BIT, *words};
		ASSERT_TRUE(module.createOnHardware());

		auto blockLayout = std::make_shared< Vulkan::DescriptorSetLayout >(m_device, "DynamicBlock");
		ASSERT_TRUE(blockLayout->declare({0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
		ASSERT_TRUE(blockLayout->createOnHardware());
		auto outputLayout = std::make_shared< Vulkan::DescriptorSetLayout >(m_device, "Output");
		ASSERT_TRUE(outputLayout->declare({0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
		ASSERT_TRUE(outputLayout->createOnHardware());

		auto pipelineLayout = std::make_shared< Vulkan::PipelineLayout >(m_device, "DynamicRead", Vulkan::PipelineLayout::SetLayouts{blockLayout, outputLayout},
			Vulkan::PipelineLayout::PushConstantRanges{VkPushConstantRange{VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(uint32_t)}});
		ASSERT_TRUE(pipelineLayout->createOnHardware());
		Vulkan::ComputePipeline pipeline{m_device, pipelineLayout};
		ASSERT_TRUE(pipeline.setShaderModule(module));
		ASSERT_TRUE(pipeline.createOnHardware());

		/* Enough 16-byte blocks in two regions to fill more than one bank. */
		int calls = 0;
		// The creator gets the compute layout here, because the sets it makes must match set 0 of
		// the pipeline layout they are bound with. The limit of 100 calls is never reached.
		const auto buffer = std::make_shared< SharedUniformBuffer >(m_device, nullptr, this->creator(calls, 100, blockLayout), 16, 0, 2);
		const auto count = buffer->elementsPerBank() + 40;
		std::vector< int > owners(count);
		std::vector< Base::ScopedRegistration > seats;
		for ( uint32_t element = 0; element < count; ++element )
		{
			uint32_t index = 0;
			seats.emplace_back(buffer->addElement(&owners[element], index));
			ASSERT_TRUE(seats.back().isArmed());
			// The shader adds the first and the last word, so the sum is right only if the whole
			// 16-byte block is read from its own slot. Element 97 gives 291 + 1000 = 1291, whereas
			// region 0 would give 65535.
			const std::array< uint32_t, 4 > value{element * 3, 0, 0, 1000};
			ASSERT_TRUE(buffer->writeElementData(index, 1, value.data()));
			const std::array< uint32_t, 4 > other{0xFFFF, 0, 0, 0};
			ASSERT_TRUE(buffer->writeElementData(index, 0, other.data()));
		}
		ASSERT_EQ(buffer->bankCount(), 2U);

		std::vector< uint32_t > sampled;
		for ( uint32_t element = 0; element < count; element += 97 )
		{
			sampled.push_back(element);
		}
		// Adds the last element, so the second bank is sampled even when steps of 97 skip its 40
		// elements. Should it already be in the list, it simply gets a second output slot.
		sampled.push_back(count - 1);

		Vulkan::Buffer output{m_device, 0, sampled.size() * sizeof(uint32_t), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true};
		output.setHostReadable(true);
		ASSERT_TRUE(output.createOnHardware());
		Vulkan::DescriptorSet outputSet{std::make_shared< Vulkan::DescriptorPool >(m_device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1}}, 1), outputLayout};
		ASSERT_TRUE(outputSet.descriptorPool()->createOnHardware());
		ASSERT_TRUE(outputSet.create());
		ASSERT_TRUE(outputSet.writeStorageBuffer(0, {output.handle(), 0, VK_WHOLE_SIZE}));

		const auto * queue = m_device->getPrimaryQueue(Vulkan::QueuePriority::High);
		ASSERT_NE(queue, nullptr);
		auto commandPool = std::make_shared< Vulkan::CommandPool >(m_device, queue->familyIndex(), true, false);
		ASSERT_TRUE(commandPool->createOnHardware());
		const auto pushConstants = reinterpret_cast< PFN_vkCmdPushConstants >(m_harness->loader().getInstanceProcAddr()(m_harness->instance().handle(), "vkCmdPushConstants"));
		ASSERT_NE(pushConstants, nullptr);

		{
			Vulkan::CommandBuffer commandBuffer{commandPool};
			ASSERT_TRUE(commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
			commandBuffer.bind(pipeline);
			// Bound once as set 1. Binding set 0 again and again with the same pipeline layout
			// leaves it in place.
			commandBuffer.bind(outputSet, *pipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 1);

			for ( uint32_t slot = 0; slot < sampled.size(); ++slot )
			{
				const auto * set = buffer->descriptorSet(sampled[slot]);
				ASSERT_NE(set, nullptr);
				// The set covers the bank, and this offset picks the seat and the region inside it
				// at bind time. Vulkan requires it to be a multiple of the device's uniform
				// alignment, which the aligned block size ensures.
				const auto offset = static_cast< uint32_t >(buffer->getDescriptorInfoForElement(sampled[slot], 1).offset);
				commandBuffer.bind(*set, *pipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 0, offset);
				pushConstants(commandBuffer.handle(), pipelineLayout->handle(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(slot), &slot);
				commandBuffer.dispatch(1, 1, 1);
				// Orders each dispatch's write before the next one. The host part matters after
				// the last dispatch: waiting on a fence does not by itself make shader writes
				// visible to a mapping.
				commandBuffer.pipelineBarrier(Vulkan::Sync::BufferMemoryBarrier{output.handle(), VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_HOST_READ_BIT},
					VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_HOST_BIT);
			}

			ASSERT_TRUE(commandBuffer.end());
			Vulkan::Sync::Fence fence{m_device};
			ASSERT_TRUE(fence.createOnHardware());
			Vulkan::SynchInfo synchInfo;
			synchInfo.fence = fence.handle();
			ASSERT_TRUE(queue->submit(commandBuffer.handle(), synchInfo));
			// The command buffer and the fence are destroyed at the end of this block, so the GPU
			// must have finished with them by then.
			ASSERT_TRUE(fence.wait(Ovl::Tests::GPUWaitLimit));
		}

		std::vector< uint32_t > values(sampled.size());
		const auto * data = output.mapMemory(0, output.bytes());
		ASSERT_NE(data, nullptr);
		std::memcpy(values.data(), data, output.bytes());
		output.unmapMemory(0, output.bytes());

		for ( size_t slot = 0; slot < sampled.size(); ++slot )
		{
			EXPECT_EQ(values[slot], sampled[slot] * 3 + 1000) << "element " << sampled[slot];
		}

		m_device->waitIdle("SharedUniformBufferTest");
	}

	TEST_F(SharedUniformBufferDynamicTest, ManagerKeepsBuffersByName)
	{
		const Tests::TraceCapture capture;
		SharedUBOManager manager;
		manager.setDevice(m_device);
		ASSERT_TRUE(manager.initialize());

		const auto materials = manager.getOrCreateSharedUniformBuffer("Materials", 96, 3);
		ASSERT_NE(materials, nullptr);
		EXPECT_EQ(manager.getOrCreateSharedUniformBuffer("Materials", 96, 3), materials);
		// The name alone is not enough: asking for another number of regions gives null rather
		// than a buffer whose regions would not match the caller's frames.
		EXPECT_EQ(manager.getOrCreateSharedUniformBuffer("Materials", 96, 2), nullptr);
		EXPECT_EQ(capture.count(Severity::Error, SharedUBOManager::ClassId, "The shared uniform buffer 'Materials' has 3 frame region(s), 2 requested !"), 1U);

		const auto single = manager.getOrCreateSharedUniformBuffer("Single", 96, 1);
		// A request for 0 regions counts as one, so it finds the buffer made with a single region.
		EXPECT_EQ(manager.getOrCreateSharedUniformBuffer("Single", 96, 0), single);

		EXPECT_EQ(manager.createSharedUniformBuffer("Materials", 96, 0, 3), nullptr);
		EXPECT_EQ(capture.count(Severity::Error, SharedUBOManager::ClassId, "A shared uniform buffer named 'Materials' already exists !"), 1U);

		// The manager turns an unusable layout into null: 70000 bytes exceed even a whole 64 KiB
		// bank. Built directly, such a buffer would exist with no banks.
		EXPECT_EQ(manager.createSharedUniformBuffer("Huge", 70000, 1, 1), nullptr);
		EXPECT_EQ(capture.count(Severity::Error, SharedUBOManager::ClassId, "Unable to create a shared uniform buffer (Name: 'Huge', block size: 70000, element count: 1, Dynamic: false) !"), 1U);

		int calls = 0;
		const auto lights = manager.createSharedUniformBuffer("Lights", this->creator(calls, 100), 128, 10, 2);
		ASSERT_NE(lights, nullptr);
		EXPECT_TRUE(lights->isDynamic());
		EXPECT_EQ(manager.getSharedUniformBuffer("Lights"), lights);

		EXPECT_EQ(manager.getSharedUniformBuffer("Nothing"), nullptr);
		EXPECT_EQ(capture.count(Severity::Info, SharedUBOManager::ClassId, "There is no shared uniform buffer named 'Nothing' !"), 1U);

		EXPECT_TRUE(manager.destroySharedUniformBuffer(lights));
		// The manager has already forgotten the buffer, so the second call fails, although the
		// local pointer still keeps the object alive.
		EXPECT_FALSE(manager.destroySharedUniformBuffer(lights));
		EXPECT_FALSE(manager.destroySharedUniformBuffer("Lights"));
		EXPECT_EQ(capture.count(Severity::Warning, SharedUBOManager::ClassId, "There is no shared uniform buffer named 'Lights' !"), 1U);
		EXPECT_TRUE(manager.destroySharedUniformBuffer("Single"));

		/* Owners keep a forgotten buffer alive. */
		int owner = 0;
		uint32_t index = 0;
		auto seat = lights->addElement(&owner, index);
		EXPECT_TRUE(seat.isArmed());

		EXPECT_TRUE(manager.terminate());
		EXPECT_EQ(manager.getSharedUniformBuffer("Materials"), nullptr);
	}

	// setDevice() has to come before initialize(), which fails with an error when it was left out.
	TEST(SharedUBOManagerService, RefusesToStartWithoutDevice)
	{
		const Tests::TraceCapture capture;
		SharedUBOManager manager;

		EXPECT_FALSE(manager.initialize());
		EXPECT_EQ(capture.count(Severity::Error, SharedUBOManager::ClassId, "No device set !"), 1U);
	}
}
