#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <memory>
#include <string>
#include <vector>

#include "Support/VulkanTesting.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Instance.hpp"

/*
 * The validation errors raised when an instance stops (after its guard's messenger went) fail the test as those raised
 * while it ran: a buffer left alive when its device is destroyed fails it, a clean stop does not.
 */

using Ovl::Tests::VulkanInstanceHarness;

namespace
{
	/** @brief The failures reported while the harness stops its instance, the graphics device (and a buffer made on it unless destroyed) going with it. */
	std::vector< std::string >
	failuresOfAStop (bool destroyTheBuffer)
	{
		std::vector< std::string > messages;
		VulkanInstanceHarness harness;
		EXPECT_TRUE(harness.ready());

		if ( !harness.ready() )
		{
			return messages;
		}

		const auto device = harness.instance().getGraphicsDevice(nullptr);
		EXPECT_NE(device, nullptr);

		if ( device == nullptr )
		{
			return messages;
		}

		/* The library keeps its entry points to itself: the test loads its own. */
		const auto getProcAddr = harness.loader().getInstanceProcAddr();
		const auto create = reinterpret_cast< PFN_vkCreateBuffer >(getProcAddr(harness.instance().handle(), "vkCreateBuffer"));
		const auto destroy = reinterpret_cast< PFN_vkDestroyBuffer >(getProcAddr(harness.instance().handle(), "vkDestroyBuffer"));

		VkBufferCreateInfo createInfo{};
		createInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
		createInfo.size = 256;
		createInfo.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
		createInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;

		VkBuffer buffer{VK_NULL_HANDLE};
		EXPECT_EQ(create(device->handle(), &createInfo, nullptr, &buffer), VK_SUCCESS);

		if ( destroyTheBuffer )
		{
			destroy(device->handle(), buffer, nullptr);
		}

		::testing::TestPartResultArray failures;
		{
			const ::testing::ScopedFakeTestPartResultReporter reporter{::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures};
			harness.terminate();
		}

		for ( int index = 0; index < failures.size(); ++index )
		{
			messages.emplace_back(failures.GetTestPartResult(index).message());
		}

		return messages;
	}
}

TEST(TeardownValidationTest, AnObjectAliveWhenItsDeviceGoesFailsTheTest)
{
	const auto failures = failuresOfAStop(false);
	ASSERT_FALSE(failures.empty());

	bool named = false;

	for ( const auto & message : failures )
	{
		EXPECT_NE(message.find("Validation error at teardown: "), std::string::npos) << message;
		named = named || message.find("VkBuffer") != std::string::npos;
	}

	EXPECT_TRUE(named) << "no failure names the buffer";
}

TEST(TeardownValidationTest, AStopWithNothingLeftAliveFailsNothing)
{
	for ( const auto & message : failuresOfAStop(true) )
	{
		ADD_FAILURE() << message;
	}
}
