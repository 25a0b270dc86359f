#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/PendingSubmissions.hpp"
#include "Vulkan/Sync/Event.hpp"
#include "Vulkan/Queue.hpp"

using namespace Ovl::Vulkan;

namespace
{
	using PendingSubmissionsTest = Ovl::Tests::VulkanDeviceFixture;
}

/* A full record whose points are all reached is emptied before the new point is appended. */
TEST_F(PendingSubmissionsTest, FullRecordDropsReachedPointsBeforeAppending)
{
	/* Four distinct queue objects: the device's queues and wrappers over the same device queue. */
	const auto & primary = *m_device->getPrimaryQueue(QueuePriority::High);
	std::vector< std::unique_ptr< Queue > > queues;

	for ( int index = 0; index < 5; ++index )
	{
		queues.push_back(std::make_unique< Queue >(*m_device, primary.handle(), primary.familyIndex()));
		ASSERT_TRUE(queues.back()->createTimeline());
	}

	/* Values 0 ... on fresh timelines: a point of value 0 is "reached", so use submissions. */
	PendingSubmissions pending;

	for ( int index = 0; index < 4; ++index )
	{
		uint64_t value = 0;
		SynchInfo synchInfo;
		synchInfo.trackedValue = &value;
		ASSERT_TRUE(queues[index]->submit(this->recordFill(static_cast< uint32_t >(index)), synchInfo));
		ASSERT_TRUE(queues[index]->waitUntilReached(value, 1'000'000'000ULL));
		pending.record(*queues[index], value);
	}

	ASSERT_EQ(pending.points().size(), 4U);

	uint64_t value = 0;
	SynchInfo synchInfo;
	synchInfo.trackedValue = &value;
	ASSERT_TRUE(queues[4]->submit(this->recordFill(4), synchInfo));
	pending.record(*queues[4], value);

	const auto points = pending.points();
	ASSERT_EQ(points.size(), 1U);
	EXPECT_EQ(points[0].queue, queues[4].get());

	m_device->waitIdle("test");
}

/* A GPU that stops (a command buffer waits for an event nobody sets) and never reports a loss: a full record waits a
 * few steps for its oldest point, then declares the device lost instead of blocking the recording thread for ever. */
TEST_F(PendingSubmissionsTest, FullRecordTakesAHungGPUForALostDevice)
{
	const auto & primary = *m_device->getPrimaryQueue(QueuePriority::High);
	std::vector< std::unique_ptr< Queue > > queues;

	for ( int index = 0; index < 5; ++index )
	{
		queues.push_back(std::make_unique< Queue >(*m_device, primary.handle(), primary.familyIndex()));
		ASSERT_TRUE(queues.back()->createTimeline());
	}

	Ovl::Vulkan::Sync::Event event{m_device};
	ASSERT_TRUE(event.createOnHardware());

	/* The first submission holds the queue; the others wait behind it. */
	PendingSubmissions pending;

	for ( int index = 0; index < 4; ++index )
	{
		uint64_t value = 0;
		SynchInfo synchInfo;
		synchInfo.trackedValue = &value;
		ASSERT_TRUE(queues[index]->submit(index == 0 ? this->recordWaitForHostEvent(event.handle()) : this->recordFill(static_cast< uint32_t >(index)), synchInfo));
		pending.record(*queues[index], value);
	}

	ASSERT_EQ(pending.points().size(), 4U);
	ASSERT_FALSE(PendingSubmissions::areReached(pending.points()));

	const auto previousStep = PendingSubmissions::replacementWaitStep();
	PendingSubmissions::setReplacementWaitStep(20'000'000ULL);

	Ovl::Tests::TraceCapture traces;
	auto recording = std::async(std::launch::async, [&] {
		pending.record(*queues[4], 1);
	});

	const auto finished = recording.wait_for(std::chrono::seconds{10}) == std::future_status::ready;

	/* Let the GPU go on, whatever happened: the recording thread, when still waiting, ends too. */
	ASSERT_TRUE(event.set());
	recording.wait();
	PendingSubmissions::setReplacementWaitStep(previousStep);
	EXPECT_TRUE(this->waitIdleOnHardware());
	event.destroyFromHardware();

	ASSERT_TRUE(finished) << "the record waited for the hung GPU without end";
	EXPECT_TRUE(m_device->isDeviceLost());
	EXPECT_EQ(traces.count(Ovl::Base::Severity::Error, PendingSubmissions::TracerTag, "A pending submission was not reached after 3 waits of 20 ms : the GPU is taken for hung, the device for lost !"), 1U);
	EXPECT_EQ(traces.count(Ovl::Base::Severity::Error, PendingSubmissions::TracerTag, "A pending submission could not be waited for before its record was replaced : waiting again !"), 2U);

	/* The oldest point left only once the device was declared lost; the new one took its place. */
	const auto points = pending.points();
	ASSERT_EQ(points.size(), 4U);
	EXPECT_EQ(points[0].queue, queues[1].get());
	EXPECT_EQ(points[3].queue, queues[4].get());
}
