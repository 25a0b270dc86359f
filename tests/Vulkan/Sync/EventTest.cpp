/*
 * Tests the event's status names, its host-side set and reset on a real device, and its refusals
 * without one. On the device the status is read back after each change, and no queue is involved.
 */
#include <gtest/gtest.h>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/Sync/Event.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	using EventTest = Ovl::Tests::VulkanDeviceFixture;
}

TEST(EventStatusTest, NamesItsStatuses)
{
	EXPECT_STREQ(Sync::to_cstring(Sync::EventStatus::Set), "Set");
	EXPECT_STREQ(Sync::to_cstring(Sync::EventStatus::Reset), "Reset");
	EXPECT_STREQ(Sync::to_cstring(Sync::EventStatus::Error), "Error");
	// The cast makes a value outside the three named ones, which must reach the fallback text.
	EXPECT_STREQ(Sync::to_cstring(static_cast< Sync::EventStatus >(7)), "Unknown");
}

TEST_F(EventTest, HostTogglesTheEvent)
{
	Sync::Event event{m_device};
	ASSERT_TRUE(event.createOnHardware());
	// A Vulkan event starts unsignalled.
	EXPECT_EQ(event.getStatus(), Sync::EventStatus::Reset);

	EXPECT_TRUE(event.set());
	EXPECT_EQ(event.getStatus(), Sync::EventStatus::Set);
	EXPECT_TRUE(event.reset());
	EXPECT_EQ(event.getStatus(), Sync::EventStatus::Reset);

	EXPECT_TRUE(event.destroyFromHardware());
	EXPECT_EQ(event.handle(), VK_NULL_HANDLE);
}

TEST(EventWithoutDeviceTest, OperationsFailWithTheirMessages)
{
	Ovl::Tests::TraceCapture capture;
	Sync::Event event{nullptr};

	EXPECT_FALSE(event.createOnHardware());
	EXPECT_FALSE(event.set());
	EXPECT_FALSE(event.reset());
	EXPECT_EQ(event.getStatus(), Sync::EventStatus::Error);

	// Each failing call must log its own message exactly once.
	for ( const char * message : {"No device to create this event !", "No device to set this event !", "No device to reset this event !"} )
	{
		EXPECT_EQ(capture.count(Severity::Error, Sync::Event::TracerTag, message), 1U) << message;
	}
}
