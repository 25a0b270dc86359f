#include <gtest/gtest.h>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/DeviceRequirements.hpp"
#include "Vulkan/GraphicsDeviceFeatures.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/PhysicalDevice.hpp"

using namespace Ovl::Vulkan;

/* lavapipe reports every required graphics feature but not descriptor indexing. */
TEST(GraphicsDeviceFeaturesTest, LavapipeIsAcceptedWithoutTheBindlessTable)
{
	Ovl::Tests::VulkanInstanceHarness harness;
	ASSERT_TRUE(harness.ready());
	ASSERT_FALSE(harness.instance().physicalDevices().empty());
	const auto & physicalDevice = *harness.instance().physicalDevices().front();

	Ovl::Tests::TraceCapture capture;
	DeviceRequirements requirements{true, VK_NULL_HANDLE, false};
	const auto request = requestGraphicsFeatures(physicalDevice, requirements, VK_API_VERSION_1_3, VK_API_VERSION_1_3);

	EXPECT_TRUE(request.missing.empty());
	EXPECT_EQ(requirements.features().features.fillModeNonSolid, VK_TRUE);
	EXPECT_EQ(requirements.vulkan11Features().multiview, VK_TRUE);
	EXPECT_EQ(requirements.vulkan12Features().bufferDeviceAddress, VK_TRUE);
	EXPECT_EQ(requirements.vulkan13Features().shaderDemoteToHelperInvocation, VK_TRUE);

	const bool indexing = physicalDevice.vulkan12Features().descriptorIndexing == VK_TRUE && physicalDevice.vulkan12Features().runtimeDescriptorArray == VK_TRUE
		&& physicalDevice.vulkan12Features().descriptorBindingPartiallyBound == VK_TRUE && physicalDevice.vulkan12Features().descriptorBindingSampledImageUpdateAfterBind == VK_TRUE
		&& physicalDevice.vulkan12Features().shaderSampledImageArrayNonUniformIndexing == VK_TRUE;
	EXPECT_EQ(request.bindless, indexing);
	EXPECT_EQ(requirements.vulkan12Features().descriptorIndexing == VK_TRUE, indexing);
	EXPECT_EQ(capture.anyContains("the bindless texture table unavailable."), !indexing);

	/* Optional features follow the device. */
	EXPECT_EQ(requirements.features().features.geometryShader, physicalDevice.features().features.geometryShader);
}

TEST(GraphicsDeviceFeaturesTest, TargetOneOneRequestsNoFeatureOfTheTable)
{
	Ovl::Tests::VulkanInstanceHarness harness;
	ASSERT_TRUE(harness.ready());
	const auto & physicalDevice = *harness.instance().physicalDevices().front();

	DeviceRequirements requirements{true, VK_NULL_HANDLE, false};
	const auto request = requestGraphicsFeatures(physicalDevice, requirements, VK_API_VERSION_1_1, VK_API_VERSION_1_1);

	EXPECT_TRUE(request.missing.empty());
	EXPECT_FALSE(request.bindless);
	EXPECT_EQ(requirements.features().features.fillModeNonSolid, VK_FALSE);
	EXPECT_EQ(requirements.vulkan12Features().bufferDeviceAddress, VK_FALSE);
	EXPECT_EQ(requirements.vulkan13Features().shaderDemoteToHelperInvocation, VK_FALSE);
}
