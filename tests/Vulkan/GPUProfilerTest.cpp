#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/GPUProfiler.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Fence.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	/** A ready profiler of two slots, a command pool and a buffer to give the scopes some work. */
	class GPUProfilerTest : public Ovl::Tests::VulkanCommandPoolFixture
	{
		protected:

			void
			SetUp () override
			{
				VulkanCommandPoolFixture::SetUp();

				if ( this->HasFatalFailure() )
				{
					return;
				}

				m_buffer = std::make_unique< Buffer >(m_device, 0, 1 << 20, VK_BUFFER_USAGE_TRANSFER_DST_BIT, false);
				ASSERT_TRUE(m_buffer->createOnHardware());

				m_profiler = std::make_unique< GPUProfiler >(m_device, 2);
				ASSERT_TRUE(m_profiler->createOnHardware());
			}

			void
			TearDown () override
			{
				m_profiler.reset();
				if ( m_buffer != nullptr )
				{
					m_buffer->destroyFromHardware();
				}
				m_buffer.reset();
				VulkanCommandPoolFixture::TearDown();
			}

			/** Records one frame into the slot with the scopes Frame{Shadow/Sun{Cascade}, Post}, submits it and waits. */
			bool
			runFrame (uint32_t slot)
			{
				m_profiler->openFrame(slot);

				return this->submitAndWait([&] (const CommandBuffer & commandBuffer) {
					m_profiler->beginFrame(commandBuffer, slot);
					m_profiler->beginScope(commandBuffer, "Shadow", "Sun");
					commandBuffer.fill(*m_buffer, 0, VK_WHOLE_SIZE, 1);
					m_profiler->beginScope(commandBuffer, "Cascade");
					m_profiler->endScope(commandBuffer);
					m_profiler->endScope(commandBuffer);
					m_profiler->beginScope(commandBuffer, "Post");
					/* Post and Frame are still open: the frame's end closes them. */
					m_profiler->endFrame(commandBuffer);
				});
			}

			std::unique_ptr< Buffer > m_buffer;
			std::unique_ptr< GPUProfiler > m_profiler;
	};
}

TEST(GPUProfilerWithoutDeviceTest, StaysDisabledAndRecordsNothing)
{
	Ovl::Tests::TraceCapture capture;
	GPUProfiler profiler{nullptr, 2};

	EXPECT_FALSE(profiler.createOnHardware());
	EXPECT_FALSE(profiler.isReady());
	EXPECT_EQ(capture.count(Severity::Error, GPUProfiler::TracerTag, "No device to create the query pools !"), 1U);

	profiler.openFrame(0);
	profiler.harvest(0);
	EXPECT_EQ(profiler.accumulate("Frame", 0, 1.0F, 0), 0U);
	EXPECT_TRUE(profiler.snapshot().empty());
}

TEST_F(GPUProfilerTest, NestedScopesOfSubmittedFramesReachTheSnapshot)
{
	ASSERT_TRUE(this->runFrame(0));
	/* The second slot is recorded before the first is read back, as with two frames in flight. */
	ASSERT_TRUE(this->runFrame(1));

	m_profiler->harvest(0);

	const struct
	{
		const char * name;
		uint32_t depth;
	} expected[]{{"Frame", 0}, {"Shadow/Sun", 1}, {"Cascade", 2}, {"Post", 1}};

	auto timings = m_profiler->snapshot();
	ASSERT_EQ(timings.size(), std::size(expected));

	for ( size_t index = 0; index < timings.size(); ++index )
	{
		EXPECT_EQ(timings[index].name, expected[index].name);
		EXPECT_EQ(timings[index].depth, expected[index].depth) << expected[index].name;
		EXPECT_EQ(timings[index].count, 1U) << expected[index].name;
		EXPECT_GE(timings[index].lastMilliseconds, 0.0F) << expected[index].name;
	}

	/* The whole frame holds its scopes. */
	EXPECT_GE(timings[0].lastMilliseconds, timings[1].lastMilliseconds);

	m_profiler->harvest(1);
	timings = m_profiler->snapshot();
	ASSERT_EQ(timings.size(), std::size(expected));
	EXPECT_EQ(timings[0].count, 2U);

	/* A slot is read once: a second harvest adds no sample. */
	m_profiler->harvest(1);
	EXPECT_EQ(m_profiler->snapshot()[0].count, 2U);

	m_profiler->resetStatistics();
	EXPECT_TRUE(m_profiler->snapshot().empty());
}

TEST_F(GPUProfilerTest, SlotsBeyondTheLastAndEmptyFramesAreIgnored)
{
	Ovl::Tests::TraceCapture capture;

	/* A frame that wrote no scope has nothing to read. */
	m_profiler->openFrame(0);
	m_profiler->harvest(0);

	m_profiler->openFrame(2);
	m_profiler->harvest(2);

	EXPECT_TRUE(m_profiler->snapshot().empty());
	EXPECT_FALSE(capture.anyContains("vkGetQueryPoolResults"));
}

TEST_F(GPUProfilerTest, DestructionReleasesThePools)
{
	EXPECT_TRUE(m_profiler->destroyFromHardware());
	EXPECT_FALSE(m_profiler->isReady());
	EXPECT_TRUE(m_profiler->snapshot().empty());
}
