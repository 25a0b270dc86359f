/*
 * Checks how requested colour, depth and stencil bits become a Vulkan format, in two stages. The
 * candidate functions only build a list in order of preference and are tested without a device.
 * The find functions then settle on a format for the fixture's device, and the last test ties the
 * two stages together.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/AttachmentFormats.hpp"
#include "Vulkan/PhysicalDevice.hpp"

using namespace Ovl::Vulkan;

namespace
{
	using AttachmentFormatsTest = Ovl::Tests::VulkanDeviceFixture;
}

TEST(AttachmentFormatCandidatesTest, ChannelBitsChooseTheColourCandidates)
{
	EXPECT_EQ(colorFormatCandidates(8, 8, 8, 0), std::vector< VkFormat >{VK_FORMAT_R8G8B8A8_UNORM});
	EXPECT_EQ(colorFormatCandidates(8, 8, 8, 16), (std::vector< VkFormat >{VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R8G8B8A8_UNORM}));
}

TEST(AttachmentFormatCandidatesTest, DepthAndStencilBitsChooseTheDepthCandidates)
{
	struct Case
	{
		uint32_t depth;
		uint32_t stencil;
		// An empty list and no list differ: 0/0 asks for nothing, while a depth of 12 is not a
		// size the function knows.
		std::optional< std::vector< VkFormat > > candidates;
	};

	// The vectors are compared in order, so the preference is tested too: the requested depth
	// first, then smaller ones. A stencil count of 1 is enough to select the stencil formats.
	const std::vector< Case > cases{
		{32, 0, std::vector< VkFormat >{VK_FORMAT_D32_SFLOAT, VK_FORMAT_X8_D24_UNORM_PACK32, VK_FORMAT_D16_UNORM}},
		{32, 8, std::vector< VkFormat >{VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D16_UNORM_S8_UINT, VK_FORMAT_S8_UINT}},
		{24, 0, std::vector< VkFormat >{VK_FORMAT_X8_D24_UNORM_PACK32, VK_FORMAT_D16_UNORM}},
		{24, 8, std::vector< VkFormat >{VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D16_UNORM_S8_UINT, VK_FORMAT_S8_UINT}},
		{16, 0, std::vector< VkFormat >{VK_FORMAT_D16_UNORM}},
		{16, 1, std::vector< VkFormat >{VK_FORMAT_D16_UNORM_S8_UINT, VK_FORMAT_S8_UINT}},
		{0, 8, std::vector< VkFormat >{VK_FORMAT_S8_UINT}},
		{0, 0, std::vector< VkFormat >{}},
		{12, 0, std::nullopt}
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(depthStencilFormatCandidates(testCase.depth, testCase.stencil), testCase.candidates) << testCase.depth << "/" << testCase.stencil;
	}
}

TEST_F(AttachmentFormatsTest, FormatsChosenOnTheDevice)
{
	EXPECT_EQ(findColorFormat(*m_device, 8, 8, 8, 0), VK_FORMAT_R8G8B8A8_UNORM);
	EXPECT_EQ(findDepthStencilFormat(*m_device, 0, 0), VK_FORMAT_UNDEFINED);

	const auto depth = findDepthStencilFormat(*m_device, 24, 8);
	// Computed from the device because support for these formats varies between implementations.
	// Dereferencing is valid since 24/8 has a list in the table above.
	const auto expected = m_device->findSupportedFormat(*depthStencilFormatCandidates(24, 8), VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT);
	EXPECT_EQ(depth, expected);
	// Without this line the test would also pass if both searches had found nothing.
	EXPECT_NE(depth, VK_FORMAT_UNDEFINED);

	Ovl::Tests::TraceCapture capture;
	EXPECT_EQ(findDepthStencilFormat(*m_device, 12, 0), VK_FORMAT_UNDEFINED);
	EXPECT_EQ(capture.count(Ovl::Base::Severity::Error, "VulkanInstanceService", "Unable to get a 12bits depth buffer !"), 1U);
}
