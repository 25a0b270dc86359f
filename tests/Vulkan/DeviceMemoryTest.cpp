#include <gtest/gtest.h>

#include <cstring>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/DeviceMemory.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	using DeviceMemoryTest = Ovl::Tests::VulkanDeviceFixture;
}

TEST_F(DeviceMemoryTest, OwnMemoryObjectIsAllocatedMappedAndFreed)
{
	const auto buffer = this->createBuffer(1000, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
	ASSERT_NE(buffer, VK_NULL_HANDLE);

	VkMemoryRequirements2 requirements{VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, nullptr, this->bufferRequirements(buffer)};

	{
		DeviceMemory memory{m_device, requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT};
		ASSERT_TRUE(memory.createOnHardware());
		ASSERT_TRUE(this->bindBuffer(buffer, memory.handle(), 0));

		auto * data = memory.mapMemory(0, VK_WHOLE_SIZE);
		ASSERT_NE(data, nullptr);
		std::memset(data, 0xAB, 1000);
		memory.unmapMemory();

		this->destroyBuffer(buffer);
		EXPECT_TRUE(memory.destroyFromHardware());
		EXPECT_EQ(memory.handle(), VK_NULL_HANDLE);
	}
}

TEST_F(DeviceMemoryTest, NoQualifyingTypeFailsAndNotesTheShortage)
{
	Ovl::Tests::TraceCapture capture;
	VkMemoryRequirements2 requirements{VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, nullptr, VkMemoryRequirements{4096, 256, 0}};

	DeviceMemory memory{m_device, requirements, 0};
	EXPECT_FALSE(memory.createOnHardware());
	EXPECT_FALSE(memory.isCreated());
	EXPECT_TRUE(capture.anyContains("Unable to allocate 4096 bytes (alignment:256 bytes) in the device memory"));
	EXPECT_NE(m_device->lastOutOfDeviceMemory().time_since_epoch().count(), 0);
}
