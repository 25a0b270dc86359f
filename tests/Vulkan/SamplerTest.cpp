/*
 * Exercises the sampler object with and without a device. Both tests start from the same
 * trilinear, repeating description; one expects creation to be refused with a logged error, the
 * other follows a sampler from creation to destruction and watches its handle.
 */
#include <gtest/gtest.h>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/Sampler.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	using SamplerTest = Ovl::Tests::VulkanDeviceFixture;

	VkSamplerCreateInfo
	linearSampler ()
	{
		// Zeroed first, so pNext is null, and anisotropy and depth comparison stay off.
		VkSamplerCreateInfo createInfo{};
		createInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
		createInfo.magFilter = VK_FILTER_LINEAR;
		createInfo.minFilter = VK_FILTER_LINEAR;
		createInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
		createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
		createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
		createInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
		// Without this the zeroed maxLod would clamp sampling to the base mip level.
		createInfo.maxLod = VK_LOD_CLAMP_NONE;

		return createInfo;
	}
}

TEST(SamplerWithoutDeviceTest, CreationIsRefused)
{
	Ovl::Tests::TraceCapture capture;
	Sampler sampler{nullptr, linearSampler(), "Linear"};

	EXPECT_FALSE(sampler.createOnHardware());
	EXPECT_FALSE(sampler.isCreated());
	EXPECT_EQ(capture.count(Severity::Error, Sampler::TracerTag, "No device to create this sampler !"), 1U);
}

TEST_F(SamplerTest, CreatesFromItsCopyAndDestroysAtOnce)
{
	auto createInfo = linearSampler();
	Sampler sampler{m_device, createInfo};

	/* The description was copied: changing the caller's afterwards does not reach the sampler. */
	createInfo.magFilter = VK_FILTER_NEAREST;
	EXPECT_EQ(sampler.createInfo().magFilter, VK_FILTER_LINEAR);

	// Fatal on failure, because the handle checks that follow mean nothing without a created
	// sampler.
	ASSERT_TRUE(sampler.createOnHardware());
	EXPECT_TRUE(sampler.isCreated());
	EXPECT_NE(sampler.handle(), VK_NULL_HANDLE);

	EXPECT_TRUE(sampler.destroyFromHardware());
	EXPECT_TRUE(sampler.isDestroyed());
	EXPECT_EQ(sampler.handle(), VK_NULL_HANDLE);
}
