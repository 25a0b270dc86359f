/*
 * Checks the size, usage flags and host visibility that a vertex buffer derives from its
 * constructor arguments, mostly without creating it on the device.
 */
#include <gtest/gtest.h>

#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/VertexBufferObject.hpp"

using namespace Ovl::Vulkan;

namespace
{
	using VertexBufferObjectTest = Ovl::Tests::VulkanDeviceFixture;
}

TEST_F(VertexBufferObjectTest, HoldsFourBytesPerFloatOfEveryVertex)
{
	ASSERT_FALSE(m_device->rayTracingEnabled());

	// 100 vertices of 8 floats at 4 bytes each make 3200 bytes.
	VertexBufferObject vertices{m_device, 100, 8, false};
	EXPECT_EQ(vertices.bytes(), 3200U);
	EXPECT_EQ(vertices.vertexCount(), 100U);
	EXPECT_EQ(vertices.vertexElementCount(), 8U);
	EXPECT_FALSE(vertices.isHostVisible());
	EXPECT_EQ(vertices.usageFlags(), static_cast< VkBufferUsageFlags >(VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT));
	EXPECT_TRUE(vertices.createOnHardware());

	/* The size is computed in 64 bits. */
	const VertexBufferObject huge{m_device, 0x40000000U, 16, true};
	// 2^30 vertices of 64 bytes are 2^36 bytes, which a 32-bit product would wrap to 0. The buffer
	// is not created, so no such memory is requested.
	EXPECT_EQ(huge.bytes(), 0x40000000ULL * 16 * 4);
	EXPECT_TRUE(huge.isHostVisible());

	constexpr VkBufferUsageFlags rayTracingBits = VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT | VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;
	EXPECT_EQ(VertexBufferObject::usageFor(true), VertexBufferObject::usageFor(false) | rayTracingBits);
}
