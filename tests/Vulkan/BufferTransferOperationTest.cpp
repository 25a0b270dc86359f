/*
 * Exercises staged uploads, first as a pure choice of queue families and then on a real device.
 * The family test needs no hardware: it feeds optional family indices to the chooser and checks
 * which pair comes out and whether ownership must change hands. The device tests walk one upload
 * slot through its cycle of create, reserve, transfer and wait, or abandon in place of a transfer
 * that was refused. What an upload leaves behind is read from the destination's pending
 * submissions and the device's upload frontier.
 */
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/BufferTransferOperation.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Queue.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	constexpr auto None = std::nullopt;

	using BufferTransferOperationTest = Ovl::Tests::VulkanDeviceFixture;
}

TEST(BufferTransferOperationFamilies, UploadAndRenderingFamiliesDecideTheTwoStepPath)
{
	struct Case
	{
		const char * name;
		std::optional< uint32_t > transfer;
		std::optional< uint32_t > graphics;
		std::optional< uint32_t > compute;
		std::optional< uint32_t > upload;
		std::optional< uint32_t > rendering;
		bool twoSteps;
	};

	// Uploads take the transfer family, else graphics, else compute; rendering takes graphics,
	// else compute. Two steps are needed when the two results differ: transfer 2 with compute 1
	// and no graphics gives upload 2 and rendering 1, hence true. With no families at all both
	// stay empty, which counts as equal.
	const std::array< Case, 6 > cases{{
		{"graphics family serves transfers", None, 0U, 0U, 0U, 0U, false},
		{"transfer-only family", 2U, 0U, 1U, 2U, 0U, true},
		{"transfer configuration on the graphics family", 0U, 0U, None, 0U, 0U, false},
		{"compute-only device", None, None, 1U, 1U, 1U, false},
		{"compute-only device with a transfer family", 2U, None, 1U, 2U, 1U, true},
		{"no queue at all", None, None, None, None, None, false},
	}};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);
		const auto families = TransferFamilies::choose(testCase.transfer, testCase.graphics, testCase.compute);

		EXPECT_EQ(families.upload, testCase.upload);
		EXPECT_EQ(families.rendering, testCase.rendering);
		EXPECT_EQ(families.needsOwnershipTransfer(true), testCase.twoSteps);
		/* Without a pool of the rendering family, uploads always take one step. */
		EXPECT_FALSE(families.needsOwnershipTransfer(false));
	}
}

TEST_F(BufferTransferOperationTest, SingleFamilyUploadIsOneTrackedSubmission)
{
	auto pool = std::make_shared< CommandPool >(m_device, m_device->graphicsQueues().familyIndex(), true, true);
	ASSERT_TRUE(pool->createOnHardware());

	BufferTransferOperation operation;
	/* Even with a second pool, the same family needs no ownership transfer. */
	ASSERT_TRUE(operation.createOnHardware(pool, pool, 64));
	EXPECT_FALSE(operation.isTwoStep());
	EXPECT_TRUE(operation.isIdle()) << "a new slot is free";
	ASSERT_NE(operation.stagingBuffer(), nullptr);
	EXPECT_EQ(operation.stagingBytes(), 64U);
	EXPECT_EQ(operation.stagingBuffer()->usageFlags(), static_cast< VkBufferUsageFlags >(VK_BUFFER_USAGE_TRANSFER_SRC_BIT));

	Buffer destination{m_device, 0, 64, VK_BUFFER_USAGE_TRANSFER_DST_BIT, false};
	ASSERT_TRUE(destination.createOnHardware());

	// Reserving comes before the transfer and already makes the slot busy, although nothing has
	// been submitted yet.
	ASSERT_TRUE(operation.reserve(BufferTransferOperation::Clock::now()));
	EXPECT_FALSE(operation.isIdle());
	ASSERT_TRUE(operation.transfer(m_device, destination, 0));

	// A single point whose value is the last one submitted on the high-priority queue shows that
	// the upload went out as one submission there.
	const auto points = destination.pendingSubmissions().points();
	ASSERT_EQ(points.size(), 1U);
	const auto * queue = m_device->getPrimaryQueue(QueuePriority::High);
	EXPECT_EQ(points[0].queue, queue);
	EXPECT_EQ(points[0].value, queue->lastSubmittedValue());

	// The device-wide frontier must carry the same value, so that work waiting on the frontier
	// also waits for this upload.
	const auto frontier = m_device->uploadFrontier();
	ASSERT_EQ(frontier.size(), 1U);
	EXPECT_EQ(frontier[0].value, points[0].value);

	EXPECT_TRUE(operation.waitForCompletion(Ovl::Tests::GPUWaitLimit));
	EXPECT_TRUE(operation.isIdle());
}

TEST_F(BufferTransferOperationTest, CopyOutsideEitherBufferIsRefusedBeforeRecording)
{
	auto pool = std::make_shared< CommandPool >(m_device, m_device->graphicsQueues().familyIndex(), true, true);
	ASSERT_TRUE(pool->createOnHardware());

	BufferTransferOperation operation;
	ASSERT_TRUE(operation.createOnHardware(pool, nullptr, 64));

	Buffer destination{m_device, 0, 128, VK_BUFFER_USAGE_TRANSFER_DST_BIT, false};
	ASSERT_TRUE(destination.createOnHardware());

	struct Case
	{
		const char * name;
		VkBufferCopy region;
	};

	// The staging buffer has 64 bytes and the destination 128. The second region ends at 100 + 64
	// = 164. In the third, the 64-bit sum of offset and size wraps to 7, so a bounds check that
	// simply adds them would let it through.
	const std::array< Case, 4 > cases{{
		{"whole destination larger than the staging buffer", {0, 0, 128}},
		{"past the end of the destination", {0, 100, 64}},
		{"staging offset wraps around", {std::numeric_limits< uint64_t >::max() - 8, 0, 16}},
		{"empty copy", {0, 0, 0}},
	}};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);
		Ovl::Tests::TraceCapture capture;
		// Each pass reserves the same slot again, which works only because the previous pass
		// abandoned it and waited.
		ASSERT_TRUE(operation.reserve(BufferTransferOperation::Clock::now()));

		EXPECT_FALSE(operation.transfer(m_device, destination, testCase.region));
		EXPECT_TRUE(capture.anyContains("the region lies outside one of the buffers"));
		EXPECT_TRUE(destination.pendingSubmissions().points().empty());

		/* The reserved slot is given back. */
		ASSERT_TRUE(operation.abandon(m_device));
		ASSERT_TRUE(operation.waitForCompletion(Ovl::Tests::GPUWaitLimit));
	}
}
