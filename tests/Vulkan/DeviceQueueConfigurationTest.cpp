/*
 * Registers queues under priorities and checks which one each request gets back. A request looks
 * in the bucket of its own priority, falls back to other buckets when that one is empty, and takes
 * the queues of the bucket it lands in by turns. The queues are made-up addresses that are only
 * compared, so no Vulkan device is needed.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "Vulkan/DeviceQueueConfiguration.hpp"

using namespace Ovl::Vulkan;

namespace
{
	/* Distinct fake addresses: the configuration never dereferences its queues. */
	Queue *
	fakeQueue (uintptr_t index)
	{
		// The base keeps even index 0 away from null, which is the answer for "no queue"; index 2
		// gives 0x1020.
		return reinterpret_cast< Queue * >(0x1000 + index * 0x10);
	}
}

TEST(DeviceQueueConfigurationTest, OtherPrioritiesFallBackToTheHighQueuesInTurn)
{
	DeviceQueueConfiguration configuration;

	for ( uintptr_t index = 0; index < 3; ++index )
	{
		configuration.registerQueue(fakeQueue(index), QueuePriority::High);
	}

	// The turn belongs to the High bucket and not to the priority asked for: Medium takes queues 0
	// and 1, Low takes 2, High wraps round to 0, and the unregistered priority 9 continues with 1.
	EXPECT_EQ(configuration.queue(QueuePriority::Medium), fakeQueue(0));
	EXPECT_EQ(configuration.queue(QueuePriority::Medium), fakeQueue(1));
	EXPECT_EQ(configuration.queue(QueuePriority::Low), fakeQueue(2));
	EXPECT_EQ(configuration.queue(QueuePriority::High), fakeQueue(0));
	EXPECT_EQ(configuration.queue(static_cast< QueuePriority >(9)), fakeQueue(1));
	EXPECT_TRUE(configuration.enabled());
}

TEST(DeviceQueueConfigurationTest, EachPriorityTriesItsOwnBucketFirst)
{
	DeviceQueueConfiguration configuration;
	configuration.registerQueue(fakeQueue(1), QueuePriority::High);
	configuration.registerQueue(fakeQueue(2), QueuePriority::Medium);
	// Priority 7 gets a bucket of its own: the Low request below still ends at queue 2, so queue 3
	// did not land in Low.
	configuration.registerQueue(fakeQueue(3), static_cast< QueuePriority >(7));

	EXPECT_EQ(configuration.queue(QueuePriority::Medium), fakeQueue(2));
	/* Low: Low, then Medium, then High. */
	EXPECT_EQ(configuration.queue(QueuePriority::Low), fakeQueue(2));
	EXPECT_EQ(configuration.queue(QueuePriority::High), fakeQueue(1));
	EXPECT_EQ(configuration.queues(static_cast< QueuePriority >(7)).size(), 1U);
}

TEST(DeviceQueueConfigurationTest, EmptyAndClearedConfigurationsGiveNoQueue)
{
	DeviceQueueConfiguration configuration;
	EXPECT_EQ(configuration.queue(QueuePriority::High), nullptr);
	EXPECT_FALSE(configuration.enabled());

	// Both the family index and a queue are set beforehand, so that clearing has something to
	// reset in each.
	configuration.setFamilyIndex(3);
	configuration.registerQueue(fakeQueue(1), QueuePriority::Low);
	configuration.clear();

	EXPECT_EQ(configuration.familyIndex(), 0U);
	EXPECT_FALSE(configuration.enabled());
	EXPECT_EQ(configuration.queue(QueuePriority::Low), nullptr);
}

TEST(DeviceQueueConfigurationTest, SeventeenthQueueOfABucketThrows)
{
	DeviceQueueConfiguration configuration;

	for ( uintptr_t index = 0; index < DeviceQueueConfiguration::MaxQueuesPerBucket; ++index )
	{
		configuration.registerQueue(fakeQueue(index), QueuePriority::High);
	}

	// The limit holds for each bucket separately: with High full, one more queue there throws,
	// while Low still accepts the same queue.
	EXPECT_THROW(configuration.registerQueue(fakeQueue(99), QueuePriority::High), std::length_error);
	EXPECT_NO_THROW(configuration.registerQueue(fakeQueue(99), QueuePriority::Low));
}
