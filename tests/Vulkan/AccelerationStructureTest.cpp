/*
 * Checks that an acceleration structure refuses creation when it has no device, or a device
 * without the extension functions. Each test calls createOnHardware() once under a trace capture,
 * then confirms that one error was logged and that the object still holds nothing.
 */
#include <gtest/gtest.h>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/AccelerationStructure.hpp"
#include "Vulkan/Device.hpp"

using Ovl::Base::Severity;
using Ovl::Vulkan::AccelerationStructure;

namespace
{
	constexpr auto TracerTag{"VulkanAccelerationStructure"};

	using AccelerationStructureTest = Ovl::Tests::VulkanDeviceFixture;
}

TEST(AccelerationStructureWithoutDeviceTest, RefusesToBeCreated)
{
	Ovl::Tests::TraceCapture capture;
	AccelerationStructure structure{nullptr, VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, 4096};

	EXPECT_FALSE(structure.createOnHardware());
	EXPECT_EQ(capture.count(Severity::Error, TracerTag, "No device to create this acceleration structure !"), 1U);
	// After the refusal the getters answer null or zero, so a caller can recognise the failure
	// from them.
	EXPECT_EQ(structure.handle(), VK_NULL_HANDLE);
	EXPECT_EQ(structure.deviceAddress(), 0U);
	EXPECT_EQ(structure.updateScratchSize(), 0U);
}

/* lavapipe has no acceleration structures: nothing is asked of the device (no buffer of the storage usage it does not know). */
TEST_F(AccelerationStructureTest, DeviceWithoutTheExtensionGetsNothing)
{
	Ovl::Tests::TraceCapture capture;
	AccelerationStructure structure{m_device, VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, 4096};

	EXPECT_FALSE(structure.createOnHardware());
	EXPECT_EQ(capture.count(Severity::Error, TracerTag, "Unable to load acceleration structure extension functions !"), 1U);
	EXPECT_EQ(structure.buffer(), nullptr);
	EXPECT_FALSE(structure.isCreated());
	// Destroying succeeds although nothing was created, so cleanup can follow a failed creation.
	EXPECT_TRUE(structure.destroyFromHardware());
}
