#include <gtest/gtest.h>

#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/PendingSubmissions.hpp"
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
