/*
 * Checks what a Framebuffer answers from its declaration alone, and the order in which
 * createOnHardware() gives up. The first test needs no device, as its render pass is built on a
 * null one. The second goes one step further at each refusal: no render pass, a render pass not
 * yet created, then a created one without attachments.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/RenderPass.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	using FramebufferTest = Ovl::Tests::VulkanDeviceFixture;

	// A non-null handle to be stored and counted. The one creation tried with it is refused
	// because of its render pass.
	const auto FakeView = reinterpret_cast< VkImageView >(uintptr_t{0x40});
}

TEST(FramebufferDeclarationTest, ExtentGivesSizeAndLayersAndAttachmentsAreCapped)
{
	auto renderPass = std::make_shared< RenderPass >(nullptr);
	Framebuffer cubemap{renderPass, VkExtent3D{1920, 1080, 6}, 0};

	EXPECT_EQ(cubemap.extent().width, 1920U);
	EXPECT_EQ(cubemap.extent().height, 1080U);
	EXPECT_EQ(cubemap.layers(), 6U);
	EXPECT_EQ(cubemap.renderPass(), renderPass);

	for ( int index = 0; index < 8; ++index )
	{
		cubemap.addAttachment(FakeView);
	}

	// Eight attachments fill the list; the ninth throws and leaves the count at eight.
	EXPECT_THROW(cubemap.addAttachment(FakeView), std::length_error);
	EXPECT_EQ(cubemap.attachments().size(), 8U);
}

TEST_F(FramebufferTest, CreationRefusals)
{
	Ovl::Tests::TraceCapture capture;
	const auto tag = Framebuffer::TracerTag;

	/* No render pass: no device either. */
	Framebuffer orphan{nullptr, VkExtent3D{4, 4, 1}};
	EXPECT_FALSE(orphan.createOnHardware());
	EXPECT_EQ(capture.count(Severity::Error, tag, "No device to create this framebuffer !"), 1U);

	/* A render pass that exists but was never created. */
	auto declared = std::make_shared< RenderPass >(m_device);
	Framebuffer early{declared, VkExtent3D{4, 4, 1}};
	early.addAttachment(FakeView);
	EXPECT_FALSE(early.createOnHardware());
	EXPECT_EQ(capture.count(Severity::Error, tag, "The render pass is null or not created ! Cannot make a framebuffer with it !"), 1U);

	/* A created render pass but no attachment. */
	auto created = std::make_shared< RenderPass >(m_device);
	RenderSubPass subPass;
	created->addSubPass(subPass);
	ASSERT_TRUE(created->createOnHardware());

	Framebuffer empty{created, VkExtent3D{4, 4, 1}};
	// No device was passed to the framebuffer: it answers with its render pass's.
	EXPECT_EQ(empty.device(), m_device);
	EXPECT_FALSE(empty.createOnHardware());
	EXPECT_EQ(capture.count(Severity::Error, tag, "No attachment to create this framebuffer !"), 1U);
	EXPECT_FALSE(empty.isCreated());
}
