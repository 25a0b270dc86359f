/*
 * Records two overlapping buffer fills without a barrier and checks that the validation layer
 * names the write-after-write hazard. The failures raised during the two fills are caught in a
 * local array and searched afterwards, so the expected report does not fail the test itself. The
 * command buffer is never submitted: recording alone has to trigger the report.
 */
#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/Instance.hpp"

namespace
{
	using SynchronisationValidationTest = Ovl::Tests::VulkanDeviceFixture;
}

/* The GPU environment turns synchronisation validation on: two transfer writes to one buffer without a barrier between
 * them are a hazard, which the validation guard turns into a test failure like any validation error. */
TEST_F(SynchronisationValidationTest, UnorderedWritesAreReportedAsAHazard)
{
	const auto getInstanceProcAddr = m_harness->loader().getInstanceProcAddr();
	const auto instance = m_harness->instance().handle();
	const auto begin = reinterpret_cast< PFN_vkBeginCommandBuffer >(getInstanceProcAddr(instance, "vkBeginCommandBuffer"));
	const auto end = reinterpret_cast< PFN_vkEndCommandBuffer >(getInstanceProcAddr(instance, "vkEndCommandBuffer"));
	const auto fill = reinterpret_cast< PFN_vkCmdFillBuffer >(getInstanceProcAddr(instance, "vkCmdFillBuffer"));
	const auto allocate = reinterpret_cast< PFN_vkAllocateMemory >(getInstanceProcAddr(instance, "vkAllocateMemory"));
	const auto release = reinterpret_cast< PFN_vkFreeMemory >(getInstanceProcAddr(instance, "vkFreeMemory"));
	ASSERT_TRUE(begin != nullptr && end != nullptr && fill != nullptr && allocate != nullptr && release != nullptr);

	const auto buffer = this->createBuffer(256, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
	ASSERT_NE(buffer, VK_NULL_HANDLE);
	const auto requirements = this->bufferRequirements(buffer);
	// A property mask of 0 asks for no particular kind of memory, which is enough because the
	// memory is never mapped.
	const auto typeIndex = m_device->findMemoryType(requirements.memoryTypeBits, 0);
	ASSERT_TRUE(typeIndex.has_value());

	VkMemoryAllocateInfo allocateInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, requirements.size, *typeIndex};
	VkDeviceMemory memory{VK_NULL_HANDLE};
	ASSERT_EQ(allocate(m_device->handle(), &allocateInfo, nullptr, &memory), VK_SUCCESS);
	ASSERT_TRUE(this->bindBuffer(buffer, memory, 0));

	const auto commandBuffer = this->allocateCommandBuffer();
	VkCommandBufferBeginInfo beginInfo{};
	beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
	ASSERT_EQ(begin(commandBuffer, &beginInfo), VK_SUCCESS);

	::testing::TestPartResultArray failures;
	{
		// Only failures raised on this thread are caught, so the fills must be recorded here. The
		// end of the scope puts the normal reporter back, and later failures count again.
		const ::testing::ScopedFakeTestPartResultReporter reporter{::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures};
		fill(commandBuffer, buffer, 0, VK_WHOLE_SIZE, 1);
		fill(commandBuffer, buffer, 0, VK_WHOLE_SIZE, 2);
	}

	EXPECT_EQ(end(commandBuffer), VK_SUCCESS);

	bool hazard = false;
	for ( int index = 0; index < failures.size(); ++index )
	{
		// Other messages may be caught too; one match in the array is enough.
		hazard = hazard || std::string{failures.GetTestPartResult(index).message()}.find("SYNC-HAZARD-WRITE-AFTER-WRITE") != std::string::npos;
	}
	EXPECT_TRUE(hazard) << "synchronisation validation is off";

	// The buffer goes before the memory it is bound to.
	this->destroyBuffer(buffer);
	release(m_device->handle(), memory, nullptr);
}
