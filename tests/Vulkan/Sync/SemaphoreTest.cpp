/*
 * Has a second submission wait on a semaphore that the first one signals, and checks that a
 * semaphore without a device refuses creation with one traced error.
 */
#include <gtest/gtest.h>

#include <array>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/Sync/Semaphore.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	using SemaphoreTest = Ovl::Tests::VulkanDeviceFixture;
}

TEST_F(SemaphoreTest, OrdersTwoSubmissions)
{
	Sync::Semaphore semaphore{m_device};
	Sync::Fence fence{m_device};
	ASSERT_TRUE(semaphore.createOnHardware());
	ASSERT_TRUE(fence.createOnHardware());

	auto & queue = *m_device->getPrimaryQueue(QueuePriority::High);
	const std::array< VkSemaphore, 1 > handles{semaphore.handle()};
	const std::array< VkPipelineStageFlags, 1 > stages{VK_PIPELINE_STAGE_TRANSFER_BIT};

	SynchInfo signal;
	signal.signalSemaphores = handles;
	ASSERT_TRUE(queue.submit(this->recordFill(1), signal));

	// Only this submission carries the fence, and it starts its transfer work after the semaphore
	// is signalled, so the fence covers both fills.
	SynchInfo wait;
	wait.waitSemaphores = handles;
	wait.waitStages = stages;
	wait.fence = fence.handle();
	ASSERT_TRUE(queue.submit(this->recordFill(2), wait));

	// One second, in nanoseconds. The wait comes before the destructions because pending work must
	// not lose its semaphore or fence.
	EXPECT_TRUE(fence.wait(1'000'000'000ULL));
	EXPECT_TRUE(semaphore.destroyFromHardware());
	EXPECT_TRUE(fence.destroyFromHardware());
}

TEST(SemaphoreWithoutDeviceTest, CreationFails)
{
	Ovl::Tests::TraceCapture capture;
	Sync::Semaphore semaphore{nullptr};

	EXPECT_FALSE(semaphore.createOnHardware());
	EXPECT_EQ(capture.count(Severity::Error, Sync::Semaphore::TracerTag, "No device to create this semaphore !"), 1U);
}
