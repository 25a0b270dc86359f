/*
 * Checks on a real device how a uniform buffer maps an element index to a descriptor range: with a
 * block size each index selects one block, without one each tested index gets the whole buffer and
 * a warning.
 */
#include <gtest/gtest.h>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/UniformBufferObject.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	using UniformBufferObjectTest = Ovl::Tests::VulkanDeviceFixture;
}

TEST_F(UniformBufferObjectTest, BlocksAddressOneElementEach)
{
	const auto maxRange = m_device->physicalDevice()->properties().properties.limits.maxUniformBufferRange;
	ASSERT_GE(maxRange, 65536U);

	UniformBufferObject uniforms{m_device, 4096, 256, true};
	ASSERT_TRUE(uniforms.createOnHardware());
	EXPECT_EQ(uniforms.usageFlags(), static_cast< VkBufferUsageFlags >(VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT));
	// The count comes from the device limit, not from the 4096 bytes of this buffer: a limit of
	// 65536 gives 256 elements, though only 16 blocks fit here.
	EXPECT_EQ(uniforms.maxElementCount(), maxRange / 256);

	const auto info = uniforms.getDescriptorInfo(3);
	EXPECT_EQ(info.buffer, uniforms.handle());
	EXPECT_EQ(info.offset, 768U);
	EXPECT_EQ(info.range, 256U);
}

TEST_F(UniformBufferObjectTest, WithoutBlocksEveryElementIsTheWholeBufferWithAWarning)
{
	Ovl::Tests::TraceCapture capture;
	UniformBufferObject uniforms{m_device, 1000};
	ASSERT_TRUE(uniforms.createOnHardware());
	EXPECT_EQ(uniforms.maxElementCount(), 1U);

	for ( const uint32_t element : {0U, 7U} )
	{
		const auto info = uniforms.getDescriptorInfo(element);
		EXPECT_EQ(info.offset, 0U);
		EXPECT_EQ(info.range, 1000U);
	}

	// One warning per getDescriptorInfo() call, so the two passes of the loop give 2.
	EXPECT_EQ(capture.count(Severity::Warning, "VulkanUniformBufferObject", "The uniform buffer object '' has been built with no block size !"), 2U);
}
