/*
 * Runs buffer, event, bind and draw commands through command buffers and checks their effect on
 * memory, on event state or on the trace output. The memory tests fill device buffers, order the
 * steps with barriers, copy into a host-visible buffer and read that back as 32-bit words. The
 * lifetime tests cover reuse after a reset and a command buffer whose pool was never created or is
 * destroyed first. Where a call must be refused, the test counts the traced errors, so both the
 * wording and the number of reports matter.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/IndexBufferObject.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"
#include "Vulkan/Sync/Event.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/Sync/MemoryBarrier.hpp"
#include "Vulkan/VertexBufferObject.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	class CommandBufferTest : public Ovl::Tests::VulkanCommandPoolFixture
	{
		protected:

			[[nodiscard]]
			std::unique_ptr< Buffer >
			buffer (VkDeviceSize size, bool hostVisible) const
			{
				auto buffer = std::make_unique< Buffer >(m_device, 0, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, hostVisible);
				// Host readability follows host visibility and is set before creation; the word
				// reader maps such a buffer and reads from it.
				buffer->setHostReadable(hostVisible);
				EXPECT_TRUE(buffer->createOnHardware());

				return buffer;
			}

			[[nodiscard]]
			static std::vector< uint32_t >
			words (const Buffer & buffer)
			{
				// The words start at zero and stay so when the mapping fails. Both callers expect
				// some nonzero words, so a failed mapping ends as a mismatch and not as a crash.
				std::vector< uint32_t > values(buffer.bytes() / sizeof(uint32_t));
				const auto * data = buffer.mapMemory(0, buffer.bytes());

				if ( data != nullptr )
				{
					std::memcpy(values.data(), data, values.size() * sizeof(uint32_t));
					buffer.unmapMemory(0, buffer.bytes());
				}

				return values;
			}

	};

	/* Between two transfer commands that touch the same bytes. */
	void
	transferToTransfer (const CommandBuffer & commandBuffer)
	{
		// Writes are made visible to later writes as well as reads, since an update may overwrite
		// bytes that a fill has just written. Read access alone would leave that pair unordered in
		// memory.
		const Sync::MemoryBarrier barrier{VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT};

		commandBuffer.pipelineBarrier(barrier, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
	}
}

TEST_F(CommandBufferTest, UpdateFillAndCopyLandWhereTheirArgumentsSay)
{
	auto source = this->buffer(64, false);
	auto destination = this->buffer(64, true);
	const std::array< uint32_t, 4 > inlineWords{0x11, 0x22, 0x33, 0x44};

	ASSERT_TRUE(this->submitAndWait([&] (const CommandBuffer & commandBuffer) {
		commandBuffer.fill(*source, 0, VK_WHOLE_SIZE, 0xDEADBEEF);
		commandBuffer.fill(*destination, 0, VK_WHOLE_SIZE, 0);
		transferToTransfer(commandBuffer);
		// Byte offset 16 is word 4, so the source then holds the fill pattern in words 0 to 3, the
		// four inline words in 4 to 7, and the pattern again from word 8.
		commandBuffer.update(*source, 16, sizeof(inlineWords), inlineWords.data());
		// The copy reads what the update wrote, so a second barrier is needed; the first one
		// covers only the fills recorded before it.
		transferToTransfer(commandBuffer);
		/* Words 3 to 6 of the source go to words 10 to 13 of the destination. */
		commandBuffer.copy(*source, *destination, 12, 40, 16);
	}));

	const auto values = words(*destination);
	// Source word 3 still has the fill pattern and lands in word 10, followed by 0x11, 0x22 and
	// 0x33. The value 0x44 sits in source word 7, one past the copied range, and must not appear.
	// The zeros on both sides show that nothing else was touched.
	const std::vector< uint32_t > expected{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xDEADBEEF, 0x11, 0x22, 0x33, 0, 0};
	EXPECT_EQ(values, expected);
}

TEST_F(CommandBufferTest, BufferBarrierOrdersAFillBeforeACopy)
{
	auto source = this->buffer(16, false);
	auto destination = this->buffer(16, true);

	ASSERT_TRUE(this->submitAndWait([&] (const CommandBuffer & commandBuffer) {
		commandBuffer.fill(*source, 0, VK_WHOLE_SIZE, 42);
		// Only the source is shared by the fill and the copy, so a barrier on that one buffer is
		// enough to order them.
		const Sync::BufferMemoryBarrier barrier{source->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT};
		commandBuffer.pipelineBarrier(barrier, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
		commandBuffer.copy(*source, *destination, 0, 0, 16);
	}));

	EXPECT_EQ(words(*destination), (std::vector< uint32_t >{42, 42, 42, 42}));
}

TEST_F(CommandBufferTest, RecordedEventsAreSetAndResetOnTheDevice)
{
	Sync::Event event{m_device};
	ASSERT_TRUE(event.createOnHardware());
	ASSERT_EQ(event.getStatus(), Sync::EventStatus::Reset);

	// Setting and resetting go in separate submissions, each waited for, so that the host can look
	// at the event between the two.
	ASSERT_TRUE(this->submitAndWait([&] (const CommandBuffer & commandBuffer) { commandBuffer.setEvent(event, VK_PIPELINE_STAGE_TRANSFER_BIT); }));
	EXPECT_EQ(event.getStatus(), Sync::EventStatus::Set);

	ASSERT_TRUE(this->submitAndWait([&] (const CommandBuffer & commandBuffer) { commandBuffer.resetEvent(event, VK_PIPELINE_STAGE_TRANSFER_BIT); }));
	EXPECT_EQ(event.getStatus(), Sync::EventStatus::Reset);

	event.destroyFromHardware();
}

TEST_F(CommandBufferTest, BufferIsReusedAfterItsResetAndThePoolReset)
{
	CommandBuffer commandBuffer{m_pool};
	ASSERT_TRUE(commandBuffer.isCreated());
	EXPECT_TRUE(commandBuffer.isPrimary());

	ASSERT_TRUE(commandBuffer.begin());
	ASSERT_TRUE(commandBuffer.end());
	// Vulkan allows the reset of a single buffer only if its pool was created for that, so this
	// step depends on how the fixture sets up its pool.
	EXPECT_TRUE(commandBuffer.reset());
	ASSERT_TRUE(commandBuffer.begin());
	ASSERT_TRUE(commandBuffer.end());
	// Resetting the pool returns its buffers to the initial state, so the next begin needs no
	// reset of the buffer itself.
	EXPECT_TRUE(m_pool->resetCommandBuffers(true));
	EXPECT_TRUE(commandBuffer.begin());
	EXPECT_TRUE(commandBuffer.end());

	CommandBuffer secondary{m_pool, false};
	EXPECT_TRUE(secondary.isCreated());
	EXPECT_FALSE(secondary.isPrimary());
}

TEST_F(CommandBufferTest, BufferOfAnUncreatedPoolRefusesEverything)
{
	Ovl::Tests::TraceCapture capture;
	// The pool object is constructed but not created on the hardware, so it has no Vulkan handle
	// to allocate from.
	auto pool = std::make_shared< CommandPool >(m_device, this->queue().familyIndex(), false, true);

	{
		CommandBuffer commandBuffer{pool};
		EXPECT_FALSE(commandBuffer.isCreated());
		EXPECT_EQ(commandBuffer.handle(), VK_NULL_HANDLE);

		EXPECT_FALSE(commandBuffer.begin());
		EXPECT_FALSE(commandBuffer.end());
		EXPECT_FALSE(commandBuffer.reset());
	}

	// One report each for begin, end and reset. The single allocation failure comes from the
	// constructor, and the inner scope has ended by now, so the counts include what the destructor
	// traces.
	EXPECT_EQ(capture.count(Severity::Error, "VulkanCommandBuffer", "The command buffer is not created !"), 3U);
	EXPECT_EQ(capture.count(Severity::Error, "VulkanCommandPool", "Unable to allocate a command buffer : VK_ERROR_INITIALIZATION_FAILED !"), 1U);
	/* Nothing was allocated, so nothing is freed and nothing leaks. */
	EXPECT_FALSE(capture.anyContains("uninitialized command pool"));
	EXPECT_FALSE(capture.anyContains("not correctly destroyed"));
	EXPECT_FALSE(pool->resetCommandBuffers(false));
}

TEST_F(CommandBufferTest, BufferOutlivingItsDestroyedPoolIsReportedNotFreed)
{
	Ovl::Tests::TraceCapture capture;
	auto pool = std::make_shared< CommandPool >(m_device, this->queue().familyIndex(), false, true);
	ASSERT_TRUE(pool->createOnHardware());

	{
		CommandBuffer commandBuffer{pool};
		ASSERT_TRUE(commandBuffer.isCreated());
		// Destroying a Vulkan pool also frees the command buffers allocated from it. The wrapper,
		// still marked as created, then has nothing it may free when the scope ends.
		ASSERT_TRUE(pool->destroyFromHardware());
	}

	EXPECT_EQ(capture.count(Severity::Error, "VulkanCommandBuffer", "No or uninitialized command pool to destroy this command buffer !"), 1U);
	// The wrapper's destructor gives up without clearing its created state, so the general object
	// check adds its own report.
	EXPECT_EQ(capture.count(Severity::Error, "VulkanObject", "A Vulkan object is not correctly destroyed !"), 1U);
}

TEST_F(CommandBufferTest, MeshTaskDrawsWithoutMeshShadingRecordNothing)
{
	// The refusals below exist only on a device without mesh shading, so the test stops here on
	// any other.
	ASSERT_FALSE(m_device->meshShadersUsable()) << "lavapipe has no mesh shading";

	struct Case
	{
		const char * message;
		std::function< void (const CommandBuffer &) > draw;
	};

	const std::array< Case, 3 > cases{{
		{"drawMeshTasks() called while mesh shaders are not enabled on this device !", [] (const CommandBuffer & commandBuffer) { commandBuffer.drawMeshTasks(1, 1, 1); }},
		{"drawMeshTasksIndirect() called while mesh shaders are not enabled on this device !", [] (const CommandBuffer & commandBuffer) { commandBuffer.drawMeshTasksIndirect(VK_NULL_HANDLE, 0, 1, 12); }},
		{"drawMeshTasksIndirectCount() called while mesh shaders are not enabled on this device !", [] (const CommandBuffer & commandBuffer) { commandBuffer.drawMeshTasksIndirectCount(VK_NULL_HANDLE, 0, VK_NULL_HANDLE, 0, 1, 12); }},
	}};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.message);
		// A fresh capture for each case keeps the expected count at one, whatever the earlier
		// cases traced.
		Ovl::Tests::TraceCapture capture;

		/* A recorded draw with null buffers outside a render pass would be a validation error. */
		ASSERT_TRUE(this->submitAndWait(testCase.draw));
		EXPECT_EQ(capture.count(Severity::Error, "VulkanCommandBuffer", testCase.message), 1U);
	}
}

TEST_F(CommandBufferTest, PoolNeedsADevice)
{
	Ovl::Tests::TraceCapture capture;
	CommandPool pool{nullptr, 0, true, true};

	EXPECT_FALSE(pool.createOnHardware());
	EXPECT_FALSE(pool.isCreated());
	EXPECT_EQ(capture.count(Severity::Error, "VulkanCommandPool", "No device to create this command pool !"), 1U);

	// The flags are already readable before creation. With true and then false as arguments, only
	// the transient bit is set.
	CommandPool flagged{m_device, 0, true, false};
	EXPECT_EQ(flagged.createFlags(), static_cast< VkCommandPoolCreateFlags >(VK_COMMAND_POOL_CREATE_TRANSIENT_BIT));
}

TEST_F(CommandBufferTest, TypedBuffersBindWithTheirOwnUsage)
{
	/* The validation layer refuses a vertex or index bind of a buffer without the matching usage. */
	VertexBufferObject vertices{m_device, 3, 4, false};
	IndexBufferObject indices{m_device, 3};
	ASSERT_TRUE(vertices.createOnHardware());
	ASSERT_TRUE(indices.createOnHardware());

	// Recording the two binds is enough for the usage check, so no pipeline, render pass or draw
	// is set up.
	EXPECT_TRUE(this->submitAndWait([&] (const CommandBuffer & commandBuffer) {
		commandBuffer.bind(vertices, 16);
		commandBuffer.bind(indices, 4);
	}));
}
