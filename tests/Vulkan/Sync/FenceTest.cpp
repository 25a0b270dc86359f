/*
 * Tests fences on their own, with queue submissions and in groups. A fence begins busy unless
 * created signalled, becomes ready when a submission carrying it completes, and turns busy again
 * on reset. Trace captures check that timeouts are logged, and that waits on a lost device and the
 * destruction of a fence never created stay silent.
 */
#include <gtest/gtest.h>

#include <array>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Fence.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	using FenceTest = Ovl::Tests::VulkanDeviceFixture;

	// Fence timeouts are in nanoseconds.
	constexpr uint64_t OneSecond{1'000'000'000ULL};
}

TEST(FenceStatusTest, NamesItsStatuses)
{
	EXPECT_STREQ(Sync::to_cstring(Sync::FenceStatus::Ready), "Ready");
	EXPECT_STREQ(Sync::to_cstring(Sync::FenceStatus::Busy), "Busy");
	EXPECT_STREQ(Sync::to_cstring(Sync::FenceStatus::Error), "Error");
	EXPECT_STREQ(Sync::to_cstring(static_cast< Sync::FenceStatus >(3)), "Unknown");
}

TEST(FenceWithoutDeviceTest, EveryOperationFailsWithItsMessage)
{
	Ovl::Tests::TraceCapture capture;
	Sync::Fence fence{nullptr};

	EXPECT_FALSE(fence.createOnHardware());
	EXPECT_FALSE(fence.wait(0));
	EXPECT_FALSE(fence.reset());
	EXPECT_EQ(fence.getStatus(), Sync::FenceStatus::Error);

	EXPECT_EQ(capture.count(Severity::Error, Sync::Fence::TracerTag, "No device to create this fence !"), 1U);
	EXPECT_EQ(capture.count(Severity::Error, Sync::Fence::TracerTag, "No device to use this fence !"), 1U);
	EXPECT_EQ(capture.count(Severity::Error, Sync::Fence::TracerTag, "No device to reset this fence !"), 1U);
	// Status has no boolean to return, so the missing device shows up as both the Error value and
	// this message.
	EXPECT_EQ(capture.count(Severity::Error, Sync::Fence::TracerTag, "No device to get status from this fence !"), 1U);
}

TEST_F(FenceTest, SubmissionSignalsTheFenceAndWaitAndResetClearsIt)
{
	Sync::Fence fence{m_device};
	ASSERT_TRUE(fence.createOnHardware());
	EXPECT_EQ(fence.getStatus(), Sync::FenceStatus::Busy);

	SynchInfo synchInfo;
	synchInfo.fence = fence.handle();
	ASSERT_TRUE(m_device->getPrimaryQueue(QueuePriority::High)->submit(this->recordFill(1), synchInfo));

	// The wait has to come before the status check, because the submission completes
	// asynchronously.
	EXPECT_TRUE(fence.wait(OneSecond));
	EXPECT_EQ(fence.getStatus(), Sync::FenceStatus::Ready);
	EXPECT_TRUE(fence.waitAndReset(OneSecond));
	EXPECT_EQ(fence.getStatus(), Sync::FenceStatus::Busy);

	EXPECT_TRUE(fence.destroyFromHardware());
	EXPECT_TRUE(fence.isDestroyed());
}

TEST_F(FenceTest, TimeoutsAreReportedAndLeaveTheFenceUnsignalled)
{
	Ovl::Tests::TraceCapture capture;
	Sync::Fence fence{m_device};
	ASSERT_TRUE(fence.createOnHardware());

	// Nothing was submitted with this fence, so a timeout of 0 polls once and expires. The reset
	// half must not turn that into success.
	EXPECT_FALSE(fence.waitAndReset(0));
	EXPECT_EQ(capture.count(Severity::Error, Sync::Fence::TracerTag, "The fence exceeded the waiting timeout (0 ns) !"), 1U);
	EXPECT_FALSE(fence.wait(0));
	EXPECT_EQ(capture.count(Severity::Error, Sync::Fence::TracerTag, "Unable to wait the fence : VK_TIMEOUT !"), 1U);
	EXPECT_EQ(fence.getStatus(), Sync::FenceStatus::Busy);

	/* A lost device makes the waits and the reset fail silently. */
	m_device->markDeviceLost();
	// Drops the two timeout errors logged above, so the final check sees only what happens after
	// the loss.
	capture.clear();
	EXPECT_FALSE(fence.wait(0));
	EXPECT_FALSE(fence.reset());
	EXPECT_TRUE(capture.entries().empty());
}

TEST_F(FenceTest, WaitForAnyOfAnswersTheFirstSignalledInListOrder)
{
	// Index 0 starts unsignalled and the other two signalled, which makes the expected answer
	// depend on list order.
	std::array< std::unique_ptr< Sync::Fence >, 3 > fences{
		std::make_unique< Sync::Fence >(m_device),
		std::make_unique< Sync::Fence >(m_device, VK_FENCE_CREATE_SIGNALED_BIT),
		std::make_unique< Sync::Fence >(m_device, VK_FENCE_CREATE_SIGNALED_BIT)
	};

	for ( auto & fence : fences )
	{
		ASSERT_TRUE(fence->createOnHardware());
	}

	const std::array< VkFence, 3 > handles{fences[0]->handle(), fences[1]->handle(), fences[2]->handle()};

	// Skips the busy handle 0 and answers handle 1, although handle 2 is signalled as well.
	EXPECT_EQ(Sync::Fence::waitForAnyOf(*m_device, handles, 0), handles[1]);
	// The span starts at the second handle and covers two, leaving out the busy one that makes the
	// full list time out below.
	EXPECT_TRUE(Sync::Fence::waitForAll(*m_device, std::span< const VkFence >{handles.data() + 1, 2}, 0));

	{
		Ovl::Tests::TraceCapture capture;
		EXPECT_FALSE(Sync::Fence::waitForAll(*m_device, handles, 0));
		EXPECT_EQ(capture.count(Severity::Error, Sync::Fence::TracerTag, "Unable to wait fences : VK_TIMEOUT !"), 1U);
	}

	/* The first and the third signalled: the first. */
	ASSERT_TRUE(fences[1]->reset());
	SynchInfo synchInfo;
	synchInfo.fence = handles[0];
	// A submission without command buffers still signals its fence.
	ASSERT_TRUE(m_device->getPrimaryQueue(QueuePriority::High)->submit(synchInfo));
	// Needed before asking for any fence: the third is already signalled and could be answered
	// first if the first were still pending.
	ASSERT_TRUE(fences[0]->wait(OneSecond));
	EXPECT_EQ(Sync::Fence::waitForAnyOf(*m_device, handles, OneSecond), handles[0]);
}

TEST_F(FenceTest, NeverCreatedFenceIsDestroyedQuietly)
{
	Ovl::Tests::TraceCapture capture;

	{
		// The scope runs the destructor before the log is checked, so it must be quiet too.
		Sync::Fence fence{m_device};
		EXPECT_TRUE(fence.destroyFromHardware());
		EXPECT_TRUE(fence.isDestroyed());
	}

	EXPECT_TRUE(capture.entries().empty());
}
