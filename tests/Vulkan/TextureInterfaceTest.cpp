/*
 * Builds a texture double from an image, a view and a sampler, leaves out one of them at a time,
 * and checks that the descriptor info still carries the others and that one error names the
 * missing one.
 */
#include <gtest/gtest.h>

#include "Support/TextureDouble.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;
using Ovl::Tests::TextureDouble;
using Ovl::Tests::TraceCapture;

namespace
{
	using TextureInterfaceTest = Ovl::Tests::VulkanDeviceFixture;
}

TEST_F(TextureInterfaceTest, DescriptorInfoCarriesWhatExistsAndNamesWhatIsMissing)
{
	auto image = std::make_shared< Image >(m_device, VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, VkExtent3D{8, 8, 1}, VK_IMAGE_USAGE_SAMPLED_BIT);
	ASSERT_TRUE(image->createOnHardware());
	// The descriptor info is expected to carry this layout back whenever the image is present.
	image->setCurrentLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

	auto view = std::make_shared< ImageView >(image, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1});
	ASSERT_TRUE(view->createOnHardware());

	auto sampler = std::make_shared< Sampler >(m_device, Ovl::Tests::linearSamplerInfo());
	ASSERT_TRUE(sampler->createOnHardware());

	struct Case
	{
		bool withImage;
		bool withView;
		bool withSampler;
		const char * message;
	};

	// A null message marks the complete texture, for which nothing may be traced.
	const Case cases[]{
		{true, true, true, nullptr},
		{true, true, false, "The texture has no sampler !"},
		{true, false, true, "The texture has no image view !"},
		{false, true, true, "The texture has no image !"},
	};

	for ( const auto & testCase : cases )
	{
		const TextureDouble texture{testCase.withImage ? image : nullptr, testCase.withView ? view : nullptr, testCase.withSampler ? sampler : nullptr};

		TraceCapture capture;
		const auto info = texture.getDescriptorInfo();

		EXPECT_EQ(info.sampler, testCase.withSampler ? sampler->handle() : VK_NULL_HANDLE);
		EXPECT_EQ(info.imageView, testCase.withView ? view->handle() : VK_NULL_HANDLE);
		// Without an image there is no layout to read, so the undefined one is expected even
		// though the view exists.
		EXPECT_EQ(info.imageLayout, testCase.withImage ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED);

		// The total is checked before the text, so a second, unexpected trace fails the case as
		// well.
		const auto errors = capture.entries();
		ASSERT_EQ(errors.size(), testCase.message != nullptr ? 1U : 0U);

		if ( testCase.message != nullptr )
		{
			EXPECT_EQ(capture.count(Severity::Error, TextureInterface::TracerTag, testCase.message), 1U);
		}
	}

	EXPECT_EQ(TextureDouble(image, view, sampler).frameCount(), 1U);
}
