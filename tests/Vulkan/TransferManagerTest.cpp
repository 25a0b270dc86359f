/*
 * Exercises the transfer manager's buffer side: how staging slots are reserved, reused, grown and
 * swept, and how buffers are uploaded and downloaded. The slot tests call reserve, which leaves a
 * slot in flight, then complete, which runs a 16-byte upload and makes it idle again. The sweeps
 * read a clock that moves only when a test advances m_now, so ages and intervals are exact. The
 * remaining tests compare downloaded bytes with what the device wrote, also after uploads from
 * several threads.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/BufferTransferOperation.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/TransferManager.hpp"

using namespace Ovl::Vulkan;
using namespace std::chrono_literals;
using Ovl::Base::Severity;

namespace
{
	constexpr uint64_t MiB{1024ULL * 1024};

	/* A started manager on the fixture's device, with a clock the test moves. */
	class TransferManagerTest : public Ovl::Tests::TransferManagerFixture
	{
		protected:

			void
			SetUp () override
			{
				TransferManagerFixture::SetUp();

				// A fatal assertion in the base set-up only returns from that function, so the
				// failure has to be checked before its device is used.
				if ( this->HasFatalFailure() )
				{
					return;
				}

				// 16 bytes, the size of the copy that complete makes.
				m_target = std::make_unique< Buffer >(m_device, 0, 16, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT, false);
				ASSERT_TRUE(m_target->createOnHardware());
			}

			void
			TearDown () override
			{
				// The buffer belongs to the fixture's device, so it is released before the base
				// class is torn down.
				m_target.reset();
				TransferManagerFixture::TearDown();
			}

			/* Reserves a slot (under the manager's lock) and returns its index in the list. */
			size_t
			reserve (uint64_t bytes)
			{
				// The list is shared, so the lock covers both the reservation and the index
				// computed from the returned pointer.
				const std::lock_guard< std::mutex > guard{m_manager->transferMutex()};
				const auto * operation = m_manager->getAndReserveBufferTransferOperation(bytes);
				EXPECT_NE(operation, nullptr);

				return static_cast< size_t >(operation - m_manager->bufferTransferOperations().data());
			}

			/* Runs a small upload from a reserved slot and waits for it: the slot becomes idle. */
			void
			complete (size_t index)
			{
				// The slot must have been reserved and not yet completed. A failed assertion
				// leaves only this helper, and the calling test goes on.
				const auto & operation = m_manager->bufferTransferOperations().at(index);
				ASSERT_FALSE(operation.isIdle());
				ASSERT_TRUE(operation.transfer(m_device, *m_target, VkBufferCopy{0, 0, 16}));
				ASSERT_TRUE(operation.waitForCompletion(Ovl::Tests::GPUWaitLimit));
				ASSERT_TRUE(operation.isIdle());
			}

			[[nodiscard]]
			std::vector< uint64_t >
			stagingSizes () const
			{
				// The sizes follow the order of the slots, so comparing the result checks which
				// slots remain as well as how large they are.
				std::vector< uint64_t > sizes;

				for ( const auto & operation : m_manager->bufferTransferOperations() )
				{
					sizes.push_back(operation.stagingBytes());
				}

				return sizes;
			}

			std::unique_ptr< Buffer > m_target;
	};
}

TEST_F(TransferManagerTest, StartsWithOnePoolOnASingleFamilyDevice)
{
	ASSERT_TRUE(m_device->isSingleQueueFamily()) << "lavapipe has one queue family";

	ASSERT_NE(m_manager->transferCommandPool(), nullptr);
	EXPECT_TRUE(m_manager->transferCommandPool()->isCreated());
	// With a single family the transfer pool serves for graphics work too, and no second pool is
	// made.
	EXPECT_EQ(m_manager->graphicsCommandPool(), nullptr);
	ASSERT_NE(m_manager->oneShotCommandBuffer(), nullptr);
	EXPECT_TRUE(m_manager->oneShotCommandBuffer()->isCreated());
	ASSERT_NE(m_manager->oneShotFence(), nullptr);
	// Nothing has been submitted yet, but the fence already reads as ready, so a first wait on it
	// would not block.
	EXPECT_EQ(m_manager->oneShotFence()->getStatus(), Sync::FenceStatus::Ready);
}

TEST_F(TransferManagerTest, RefusesToStartWithoutADevice)
{
	Ovl::Tests::TraceCapture capture;
	TransferManager manager;

	EXPECT_FALSE(manager.initialize());
	EXPECT_FALSE(manager.usable());
	EXPECT_EQ(capture.count(Severity::Error, "VulkanTransferManagerService", "No valid device set at startup !"), 1U);
}

TEST_F(TransferManagerTest, CompletedSlotIsReusedBeforeANewOneIsMade)
{
	const auto first = this->reserve(4 * MiB);
	const auto second = this->reserve(4 * MiB);
	EXPECT_NE(first, second) << "a slot in flight is not handed out again";

	this->complete(first);
	this->complete(second);

	// Both slots are idle and large enough, and the first in the list is taken. The sizes below
	// show that it is not shrunk to 1 MiB.
	EXPECT_EQ(this->reserve(1 * MiB), first);
	EXPECT_EQ(this->stagingSizes(), (std::vector< uint64_t >{4 * MiB, 4 * MiB}));
}

TEST_F(TransferManagerTest, IdleSlotGrowsBeforeANewOneIsMade)
{
	const auto first = this->reserve(1024);
	this->complete(first);

	const auto grown = this->reserve(64 * 1024);
	EXPECT_EQ(grown, first);
	EXPECT_EQ(this->stagingSizes(), (std::vector< uint64_t >{64 * 1024}));

	/* The grown slot still uploads. */
	this->complete(grown);
}

TEST_F(TransferManagerTest, LargeIdleStagingBufferGoesAtTheNextFrameAndIsReportedByTheNextFullSweep)
{
	// A sweep with nothing to release, which fixes the moment from which the one-second interval
	// is counted.
	m_manager->releaseIdleStagingBuffers();

	const auto large = this->reserve(20 * MiB);
	// Reserved while the large slot is in flight, so that it gets a slot of its own.
	const auto exact = this->reserve(16 * MiB);
	this->complete(large);
	this->complete(exact);

	Ovl::Tests::TraceCapture capture;

	/* Within the second after the last full sweep: the large one goes, silently; 16 MiB exactly stays. */
	m_now += 500ms;
	m_manager->releaseIdleStagingBuffers();
	EXPECT_EQ(this->stagingSizes(), (std::vector< uint64_t >{16 * MiB}));
	EXPECT_TRUE(capture.entries().empty());

	m_now += 500ms;
	// One second after the first sweep, so this is a full one. It reports the 20 MiB released half
	// a second earlier, while the 16 MiB slot is far too young to go.
	m_manager->releaseIdleStagingBuffers();
	EXPECT_EQ(capture.count(Severity::Info, "VulkanTransferManagerService", "1 staging buffer released (20 MiB), 1 buffer and 0 image transfer operations kept."), 1U);

	/* The counters were reset by the report. */
	m_now += 1s;
	m_manager->releaseIdleStagingBuffers();
	// The one entry is still the earlier report: a full sweep that released nothing traces
	// nothing.
	EXPECT_EQ(capture.entries().size(), 1U);
}

TEST_F(TransferManagerTest, IdleSlotsGoAfterFiveSecondsAtAFullSweep)
{
	/* Reserved while the others are in flight, so that each gets its own slot. */
	const auto old = this->reserve(1 * MiB);
	m_now += 100ms;
	const auto recent = this->reserve(2 * MiB);
	m_now += 100ms;
	const auto busy = this->reserve(3 * MiB);
	// Index 2 proves that three separate slots exist.
	ASSERT_EQ(busy, 2U);

	this->complete(old);
	this->complete(recent);

	Ovl::Tests::TraceCapture capture;

	/* The oldest was reserved 4.9 s before this sweep: every slot survives it. */
	m_now += 4700ms;
	m_manager->releaseIdleStagingBuffers();
	EXPECT_EQ(this->stagingSizes(), (std::vector< uint64_t >{1 * MiB, 2 * MiB, 3 * MiB}));

	/* Not a full sweep yet: age does not count. */
	m_now += 900ms;
	m_manager->releaseIdleStagingBuffers();
	EXPECT_EQ(this->stagingSizes().size(), 3U);

	/* A full sweep: the two idle slots are old enough; the slot in flight stays whatever its age. */
	m_now += 100ms;
	// The clock is now 5.9 s after the first reservation and 1 s after the last full sweep. The
	// idle slots are 5.9 s and 5.8 s old, and their 1 and 2 MiB make the 3 MiB reported.
	m_manager->releaseIdleStagingBuffers();
	EXPECT_EQ(this->stagingSizes(), (std::vector< uint64_t >{3 * MiB}));
	EXPECT_EQ(capture.count(Severity::Info, "VulkanTransferManagerService", "2 staging buffers released (3 MiB), 1 buffer and 0 image transfer operations kept."), 1U);

	// The slot in flight has moved from index 2 to 0. It is completed so that no reservation is
	// left at the tear-down.
	this->complete(0);
}

TEST_F(TransferManagerTest, SweepGivesWayToAnUploadInProgress)
{
	// Above 16 MiB, so the slot would go at any sweep that gets the lock.
	const auto index = this->reserve(20 * MiB);
	this->complete(index);

	{
		const std::lock_guard< std::mutex > guard{m_manager->transferMutex()};

		// The sweep runs on another thread because a thread may not lock a mutex it already holds.
		// That the join returns while the lock is held shows that the sweep does not wait for it.
		std::thread frame{[this] { m_manager->releaseIdleStagingBuffers(); }};
		frame.join();

		EXPECT_EQ(m_manager->bufferTransferOperations().size(), 1U);
	}

	m_manager->releaseIdleStagingBuffers();
	EXPECT_TRUE(m_manager->bufferTransferOperations().empty());
}

TEST_F(TransferManagerTest, DownloadRefusesWhatItCannotCopyWhole)
{
	Buffer noSource{m_device, 0, 64, VK_BUFFER_USAGE_TRANSFER_DST_BIT, false};
	ASSERT_TRUE(noSource.createOnHardware());

	Buffer source{m_device, 0, 64, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false};
	ASSERT_TRUE(source.createOnHardware());

	std::vector< std::byte > exact(64);
	std::vector< std::byte > shorter(63);

	struct Case
	{
		const Buffer * buffer;
		std::span< std::byte > destination;
		const char * message;
	};

	// The first row has a destination of the right size and the second a buffer with the right
	// usage, so each meets one refusal only.
	const std::array< Case, 2 > cases{{
		{&noSource, exact, "The buffer '' has not been created with VK_BUFFER_USAGE_TRANSFER_SRC_BIT, it cannot be downloaded !"},
		{&source, shorter, "The buffer '' holds 64 bytes, the destination 63 !"},
	}};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.message);
		Ovl::Tests::TraceCapture capture;

		EXPECT_FALSE(m_manager->downloadBuffer(*testCase.buffer, testCase.destination));
		EXPECT_EQ(capture.count(Severity::Error, "VulkanTransferManagerService", testCase.message), 1U);
	}

	Ovl::Tests::TraceCapture capture;
	ASSERT_TRUE(m_manager->terminate());
	// The same buffer and destination satisfy both rules above, so the terminated manager is the
	// one reason left to refuse.
	EXPECT_FALSE(m_manager->downloadBuffer(source, exact));
	EXPECT_EQ(capture.count(Severity::Error, "VulkanTransferManagerService", "The transfer manager is not usable !"), 1U);
}

TEST_F(TransferManagerTest, DownloadReadsWhatTheDeviceWrote)
{
	Buffer source{m_device, 0, 256, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false};
	ASSERT_TRUE(source.createOnHardware());

	{
		// The test uses its own pool, on the queue family of the manager's transfer pool, and
		// leaves the manager's command buffers alone.
		auto pool = std::make_shared< CommandPool >(m_device, m_manager->transferCommandPool()->queueFamilyIndex(), true, false);
		ASSERT_TRUE(pool->createOnHardware());

		const CommandBuffer commandBuffer{pool};
		ASSERT_TRUE(commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
		commandBuffer.fill(source, 0, 128, 0x01020304);
		commandBuffer.fill(source, 128, 128, 0xA0B0C0D0);
		ASSERT_TRUE(commandBuffer.end());

		/* Tracked like an upload, so that the download runs after it. */
		auto & queue = *m_device->getPrimaryQueue(QueuePriority::High);
		uint64_t value = 0;
		SynchInfo synchInfo;
		synchInfo.trackedValue = &value;
		ASSERT_TRUE(queue.submit(commandBuffer.handle(), synchInfo));
		// The submission's value is recorded on the buffer by hand; the download looks there for
		// the work it must follow.
		source.pendingSubmissions().record(queue, value);

		std::vector< std::byte > bytes(256);
		ASSERT_TRUE(m_manager->downloadBuffer(source, bytes));

		uint32_t words[2]{};
		// Byte 124 starts the last word of the first fill and byte 128 the first word of the
		// second, so the check sits right on the boundary between them.
		std::memcpy(&words[0], bytes.data() + 124, 4);
		std::memcpy(&words[1], bytes.data() + 128, 4);
		EXPECT_EQ(words[0], 0x01020304U);
		EXPECT_EQ(words[1], 0xA0B0C0D0U);

		// The command buffer and its pool are destroyed at the end of this scope, which must not
		// happen while the device may still use them.
		m_device->waitIdle("DownloadReadsWhatTheDeviceWrote");
	}
}

TEST_F(TransferManagerTest, UploadsFromSeveralThreadsShareTheSlots)
{
	constexpr size_t Threads = 4;
	constexpr uint32_t Rounds = 10;
	constexpr size_t Words = 1024;

	std::vector< std::unique_ptr< Buffer > > buffers;

	for ( size_t index = 0; index < Threads; ++index )
	{
		buffers.push_back(std::make_unique< Buffer >(m_device, 0, Words * 4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false));
		ASSERT_TRUE(buffers.back()->createOnHardware());
	}

	std::vector< std::thread > threads;
	// Each thread writes only its own element. A std::vector of bool would pack them into shared
	// words, and the writes would race.
	std::array< bool, Threads > succeeded{};

	for ( size_t index = 0; index < Threads; ++index )
	{
		// The index is captured by value because the loop changes it; the rest is captured by
		// reference and outlives the joins below.
		threads.emplace_back([&, index] {
			bool all = true;

			for ( uint32_t round = 0; round < Rounds; ++round )
			{
				const std::vector< uint32_t > words(Words, static_cast< uint32_t >(index * 1000 + round));
				// The upload stands on the left of the &&, so it still runs after an earlier round
				// has failed.
				all = buffers[index]->transferData(*m_manager, words) && all;
			}

			succeeded[index] = all;
		});
	}

	for ( auto & thread : threads )
	{
		thread.join();
	}

	for ( size_t index = 0; index < Threads; ++index )
	{
		SCOPED_TRACE(index);
		EXPECT_TRUE(succeeded[index]);

		std::vector< std::byte > bytes(Words * 4);
		ASSERT_TRUE(m_manager->downloadBuffer(*buffers[index], bytes));

		/* The last round of each thread wins. */
		std::vector< uint32_t > words(Words);
		std::memcpy(words.data(), bytes.data(), bytes.size());
		// Thread 2, for example, ends on 2 × 1000 + 9 = 2009. No two threads share a value, so
		// data from another thread's slot would be noticed.
		EXPECT_EQ(words, std::vector< uint32_t >(Words, static_cast< uint32_t >(index * 1000 + Rounds - 1)));
	}

}
