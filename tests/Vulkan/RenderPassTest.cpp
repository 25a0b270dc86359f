/*
 * Checks render passes from declaration to creation. A pass collects attachments, sub-passes and
 * dependencies, then creates itself through the classic Vulkan structures or, when a sub-pass
 * resolves depth or stencil, through the second generation of them. The declaration tests use a
 * null device and inspect the generated structures, while the device tests run both creation
 * paths. The last part checks the static builders that fill in attachment and dependency
 * descriptions, first field by field and then by creating passes from them. Attachment references
 * are plain indices, so the order of the addAttachment() calls matters throughout.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "Support/RenderPassExpectations.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/RenderPass.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	using RenderPassDeviceTest = Ovl::Tests::VulkanDeviceFixture;

	// Fills in a description that clears on load, stores the result and ignores the stencil. The
	// initial layout is undefined, so earlier content is not kept; only the format, sample count
	// and final layout vary.
	VkAttachmentDescription
	attachment (VkFormat format, VkSampleCountFlagBits samples, VkImageLayout finalLayout)
	{
		VkAttachmentDescription description{};
		description.format = format;
		description.samples = samples;
		description.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
		description.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
		description.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
		description.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
		description.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
		description.finalLayout = finalLayout;

		return description;
	}

	/** A multisampled colour and depth pass that resolves both (the depth resolve only when asked). */
	void
	declareMultisampledPass (RenderPass & renderPass, bool resolveDepth)
	{
		// The order fixes the indices used below: 0 is the multisampled colour, 1 the multisampled
		// depth, 2 the colour resolve target and 3 the depth resolve target.
		renderPass.addAttachment(attachment(VK_FORMAT_R8G8B8A8_UNORM, VK_SAMPLE_COUNT_4_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL));
		renderPass.addAttachment(attachment(VK_FORMAT_D32_SFLOAT, VK_SAMPLE_COUNT_4_BIT, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL));
		renderPass.addAttachment(attachment(VK_FORMAT_R8G8B8A8_UNORM, VK_SAMPLE_COUNT_1_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL));
		// Added in both variants, so the pass has four attachments even when no sub-pass refers to
		// the last one.
		renderPass.addAttachment(attachment(VK_FORMAT_D32_SFLOAT, VK_SAMPLE_COUNT_1_BIT, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL));

		RenderSubPass subPass;
		subPass.addColorAttachment(0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		// Resolve attachments are paired with colour attachments by position: this first one
		// receives the resolve of the first colour attachment.
		subPass.addResolveAttachment(2, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		subPass.setDepthStencilAttachment(1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);

		if ( resolveDepth )
		{
			// Depth takes sample zero. The stencil mode is none because D32_SFLOAT has no stencil.
			subPass.setDepthStencilResolveAttachment(3, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_RESOLVE_MODE_SAMPLE_ZERO_BIT, VK_RESOLVE_MODE_NONE);
		}

		renderPass.addSubPass(subPass);

		// Makes the colour writes of the sub-pass wait for the colour output of earlier work. The
		// source access mask stays 0, so this orders the stages without making earlier writes
		// available.
		VkSubpassDependency dependency{};
		dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
		dependency.dstSubpass = 0;
		dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
		dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
		dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
		renderPass.addSubPassDependency(dependency);
	}
}

TEST(RenderSubPassTest, DescriptionPointsIntoTheSubPassLists)
{
	RenderSubPass colorOnly;
	colorOnly.addColorAttachment(0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
	colorOnly.addColorAttachment(1, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);

	const auto plain = colorOnly.generateSubPassDescription();
	EXPECT_EQ(plain.colorAttachmentCount, 2U);
	// The description borrows the list of the sub-pass instead of copying it. It is valid only
	// while that sub-pass lives and its lists are left unchanged.
	EXPECT_EQ(plain.pColorAttachments, colorOnly.colorAttachments().data());
	// Lists that were not filled give null pointers, not pointers to empty storage. For resolve
	// attachments this matters, since Vulkan reads a non-null array as having one entry per colour
	// attachment.
	EXPECT_EQ(plain.pResolveAttachments, nullptr);
	EXPECT_EQ(plain.pDepthStencilAttachment, nullptr);
	EXPECT_EQ(plain.pInputAttachments, nullptr);
	EXPECT_EQ(plain.pPreserveAttachments, nullptr);

	// Uses each kind of reference with a different index, so a reference placed in the wrong list
	// would be noticed.
	RenderSubPass full{VK_PIPELINE_BIND_POINT_GRAPHICS, 0};
	full.addInputAttachment(3, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	full.addColorAttachment(0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
	full.addResolveAttachment(2, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
	full.setDepthStencilAttachment(1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
	full.addPreserveAttachment(4);

	const auto description = full.generateSubPassDescription();
	EXPECT_EQ(description.inputAttachmentCount, 1U);
	ASSERT_NE(description.pResolveAttachments, nullptr);
	EXPECT_EQ(description.pResolveAttachments[0].attachment, 2U);
	ASSERT_NE(description.pDepthStencilAttachment, nullptr);
	EXPECT_EQ(description.pDepthStencilAttachment->attachment, 1U);
	EXPECT_EQ(description.preserveAttachmentCount, 1U);
	EXPECT_EQ(description.pPreserveAttachments[0], 4U);

	// Index 0 is already there, so these seven calls bring the list to eight colour attachments.
	// The next one exceeds the capacity and throws.
	for ( uint32_t index = 1; index < 8; ++index )
	{
		full.addColorAttachment(index, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
	}

	EXPECT_THROW(full.addColorAttachment(8, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL), std::length_error);
}

TEST(RenderPassDeclarationTest, OnlyADepthStencilResolveNeedsTheSecondGeneration)
{
	// Neither pass has a device: the choice between the two generations depends only on what was
	// declared.
	RenderPass classic{nullptr};
	declareMultisampledPass(classic, false);
	EXPECT_FALSE(classic.needsRenderPass2());

	RenderPass resolving{nullptr};
	declareMultisampledPass(resolving, true);
	EXPECT_TRUE(resolving.needsRenderPass2());

	const auto info = resolving.buildCreateInfo2();
	ASSERT_EQ(info->createInfo.subpassCount, 1U);
	// All four attachments are carried over, in the order in which they were declared.
	ASSERT_EQ(info->createInfo.attachmentCount, 4U);
	EXPECT_EQ(info->createInfo.pAttachments[1].samples, VK_SAMPLE_COUNT_4_BIT);
	EXPECT_EQ(info->createInfo.dependencyCount, 1U);
	EXPECT_EQ(info->createInfo.pDependencies[0].srcSubpass, VK_SUBPASS_EXTERNAL);
	// Multiview is not enabled here, and the second generation carries its masks in fields of its
	// own, so nothing is chained to the create info.
	EXPECT_EQ(info->createInfo.pNext, nullptr);

	const auto & subpass = info->createInfo.pSubpasses[0];
	EXPECT_EQ(subpass.colorAttachmentCount, 1U);
	EXPECT_EQ(subpass.pColorAttachments[0].aspectMask, VK_IMAGE_ASPECT_COLOR_BIT);
	ASSERT_NE(subpass.pResolveAttachments, nullptr);
	EXPECT_EQ(subpass.pResolveAttachments[0].attachment, 2U);
	EXPECT_EQ(subpass.pResolveAttachments[0].aspectMask, VK_IMAGE_ASPECT_COLOR_BIT);
	ASSERT_NE(subpass.pDepthStencilAttachment, nullptr);
	EXPECT_EQ(subpass.pDepthStencilAttachment->attachment, 1U);
	// Depth attachment references get both aspects, although D32_SFLOAT has no stencil. Vulkan
	// ignores the aspect mask except on input attachments, where it has to match the format.
	EXPECT_EQ(subpass.pDepthStencilAttachment->aspectMask, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);
	// A view mask of 0 means that multiview is off for this sub-pass.
	EXPECT_EQ(subpass.viewMask, 0U);

	/* The resolve record is chained to the subpass. */
	ASSERT_NE(subpass.pNext, nullptr);
	const auto * resolve = static_cast< const VkSubpassDescriptionDepthStencilResolve * >(subpass.pNext);
	// The chain is untyped, so the structure type confirms that the cast above reads the right
	// record.
	EXPECT_EQ(resolve->sType, VK_STRUCTURE_TYPE_SUBPASS_DESCRIPTION_DEPTH_STENCIL_RESOLVE);
	EXPECT_EQ(resolve->depthResolveMode, VK_RESOLVE_MODE_SAMPLE_ZERO_BIT);
	EXPECT_EQ(resolve->stencilResolveMode, VK_RESOLVE_MODE_NONE);
	ASSERT_NE(resolve->pDepthStencilResolveAttachment, nullptr);
	EXPECT_EQ(resolve->pDepthStencilResolveAttachment->attachment, 3U);
	EXPECT_EQ(resolve->pDepthStencilResolveAttachment->aspectMask, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);
}

TEST(RenderPassDeclarationTest, InputAttachmentsOfTheSecondGenerationTakeTheAspectOfTheirFormat)
{
	RenderPass renderPass{nullptr};
	// Three formats with three different aspects: colour, depth with stencil, and depth alone.
	// Each one is then read as the input attachment of the same index.
	renderPass.addAttachment(attachment(VK_FORMAT_R8G8B8A8_UNORM, VK_SAMPLE_COUNT_1_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL));
	renderPass.addAttachment(attachment(VK_FORMAT_D24_UNORM_S8_UINT, VK_SAMPLE_COUNT_1_BIT, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL));
	renderPass.addAttachment(attachment(VK_FORMAT_D32_SFLOAT, VK_SAMPLE_COUNT_1_BIT, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL));

	RenderSubPass subPass;
	subPass.addInputAttachment(0, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	subPass.addInputAttachment(1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
	subPass.addInputAttachment(2, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
	// There is no depth attachment to resolve from. This pass is only described and never created,
	// so the description can be checked on its own.
	subPass.setDepthStencilResolveAttachment(2, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_RESOLVE_MODE_SAMPLE_ZERO_BIT, VK_RESOLVE_MODE_NONE);
	renderPass.addSubPass(subPass);
	renderPass.enableMultiview(2);

	const auto info = renderPass.buildCreateInfo2();
	const auto & subpass = info->createInfo.pSubpasses[0];
	ASSERT_EQ(subpass.inputAttachmentCount, 3U);
	EXPECT_EQ(subpass.pInputAttachments[0].aspectMask, VK_IMAGE_ASPECT_COLOR_BIT);
	EXPECT_EQ(subpass.pInputAttachments[1].aspectMask, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);
	// Unlike the depth attachment references, an input attachment gets only what its format holds:
	// D32_SFLOAT gives depth without stencil.
	EXPECT_EQ(subpass.pInputAttachments[2].aspectMask, VK_IMAGE_ASPECT_DEPTH_BIT);
	// Neither a colour nor a depth attachment was declared, and both pointers stay null even
	// though a depth resolve is present.
	EXPECT_EQ(subpass.pColorAttachments, nullptr);
	EXPECT_EQ(subpass.pDepthStencilAttachment, nullptr);

	/* Multiview reaches the second generation through the subpass view masks and one correlation mask. */
	EXPECT_EQ(subpass.viewMask, 0x3U);
	ASSERT_EQ(info->createInfo.correlatedViewMaskCount, 1U);
	EXPECT_EQ(info->createInfo.pCorrelatedViewMasks[0], 0x3U);
}

TEST(RenderPassDeclarationTest, MultiviewMasksAndChain)
{
	struct Case
	{
		// An empty value stands for calling enableMultiview() with no argument, which is not the
		// same as passing a count.
		std::optional< uint32_t > views;
		uint32_t mask;
	};

	// The mask has one low bit per view: 2 views give (1 << 2) - 1 = 0x3. Without a count the mask
	// is 0x3F, which is six views.
	for ( const auto & testCase : {Case{std::nullopt, 0x3FU}, Case{2U, 0x3U}, Case{1U, 0x1U}} )
	{
		SCOPED_TRACE(testCase.mask);

		RenderPass renderPass{nullptr};
		EXPECT_FALSE(renderPass.isMultiviewEnabled());
		// Before multiview is enabled, nothing is chained to the create info.
		EXPECT_EQ(renderPass.createInfo().pNext, nullptr);

		if ( testCase.views )
		{
			renderPass.enableMultiview(*testCase.views);
		}
		else
		{
			renderPass.enableMultiview();
		}

		EXPECT_TRUE(renderPass.isMultiviewEnabled());
		EXPECT_EQ(renderPass.viewMask(), testCase.mask);
		EXPECT_EQ(renderPass.correlationMask(), testCase.mask);

		// In the classic generation the masks travel in a record chained to the create info, so
		// enabling multiview has to show up there at once, before any creation.
		const auto * multiview = static_cast< const VkRenderPassMultiviewCreateInfo * >(renderPass.createInfo().pNext);
		ASSERT_NE(multiview, nullptr);
		EXPECT_EQ(multiview->sType, VK_STRUCTURE_TYPE_RENDER_PASS_MULTIVIEW_CREATE_INFO);
		EXPECT_EQ(multiview->pNext, nullptr);
		// The record covers one sub-pass, although none has been added to this pass yet.
		EXPECT_EQ(multiview->subpassCount, 1U);
		EXPECT_EQ(multiview->pViewMasks[0], testCase.mask);
		EXPECT_EQ(multiview->pCorrelationMasks[0], testCase.mask);
	}

	/* A second call does not chain the record to itself. */
	RenderPass twice{nullptr};
	twice.enableMultiview();
	// The last call decides the mask: three views give 0x7, replacing the six of the first call.
	// If the record were linked to itself, anything walking the chain would loop forever.
	twice.enableMultiview(3);
	const auto * multiview = static_cast< const VkRenderPassMultiviewCreateInfo * >(twice.createInfo().pNext);
	EXPECT_EQ(multiview->pNext, nullptr);
	EXPECT_EQ(twice.viewMask(), 0x7U);
}

TEST(RenderPassDeclarationTest, CapacitiesAndDeviceRefusals)
{
	Ovl::Tests::TraceCapture capture;
	RenderPass renderPass{nullptr};

	// Fills the pass to its limits: four sub-passes here, then eight attachments and eight
	// dependencies. The next addition of each kind throws instead of growing the list.
	for ( int index = 0; index < 4; ++index )
	{
		renderPass.addSubPass(RenderSubPass{});
	}

	EXPECT_THROW(renderPass.addSubPass(RenderSubPass{}), std::length_error);

	for ( int index = 0; index < 8; ++index )
	{
		renderPass.addAttachment(attachment(VK_FORMAT_R8G8B8A8_UNORM, VK_SAMPLE_COUNT_1_BIT, VK_IMAGE_LAYOUT_GENERAL));
		renderPass.addSubPassDependency(VkSubpassDependency{});
	}

	EXPECT_THROW(renderPass.addAttachment(attachment(VK_FORMAT_R8G8B8A8_UNORM, VK_SAMPLE_COUNT_1_BIT, VK_IMAGE_LAYOUT_GENERAL)), std::length_error);
	EXPECT_THROW(renderPass.addSubPassDependency(VkSubpassDependency{}), std::length_error);
	// The addition that threw has left the list as it was, with four entries.
	EXPECT_EQ(renderPass.getSubPassDescriptions().size(), 4U);

	// Without a device, creation reports an error and returns false rather than throwing, unlike
	// the capacity checks.
	EXPECT_FALSE(renderPass.createOnHardware());
	EXPECT_EQ(capture.count(Severity::Error, RenderPass::TracerTag, "No device to create this render pass !"), 1U);
	EXPECT_FALSE(renderPass.isCreated());
}

TEST_F(RenderPassDeviceTest, BothCreationPathsMakeARenderPass)
{
	// False takes the classic creation call and true the second generation, because only the
	// second variant declares a depth resolve.
	for ( const bool resolveDepth : {false, true} )
	{
		SCOPED_TRACE(resolveDepth);

		RenderPass renderPass{m_device};
		declareMultisampledPass(renderPass, resolveDepth);

		ASSERT_TRUE(renderPass.createOnHardware());
		EXPECT_TRUE(renderPass.isCreated());
		EXPECT_NE(renderPass.handle(), VK_NULL_HANDLE);
		// The number of colour attachments stays available after creation, although the
		// descriptions passed to Vulkan are gone. The resolve target is not counted.
		EXPECT_EQ(renderPass.firstSubPassColorAttachmentCount(), 1U);

		/* The creation keeps no pointer to its temporary descriptions. */
		EXPECT_EQ(renderPass.createInfo().pSubpasses, nullptr);

		EXPECT_TRUE(renderPass.destroyFromHardware());
		EXPECT_TRUE(renderPass.isDestroyed());
		EXPECT_EQ(renderPass.handle(), VK_NULL_HANDLE);
		// Destroying also clears the declarations, so the attachments, sub-passes and dependencies
		// have to be declared again before the same object could be created once more.
		EXPECT_TRUE(renderPass.getSubPassDescriptions().empty());
		EXPECT_TRUE(renderPass.attachments().empty());
		EXPECT_TRUE(renderPass.dependencies().empty());
	}
}

TEST_F(RenderPassDeviceTest, AMultiviewPassIsCreatedAndAnEmptyOneIsOnlyWarnedAbout)
{
	RenderPass cube{m_device};
	cube.addAttachment(attachment(VK_FORMAT_R8G8B8A8_UNORM, VK_SAMPLE_COUNT_1_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
	RenderSubPass subPass;
	subPass.addColorAttachment(0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
	cube.addSubPass(subPass);
	// Six views by default, all drawn by the single sub-pass.
	cube.enableMultiview();
	ASSERT_TRUE(cube.createOnHardware());

	/* Missing attachments are only warned about: the Vulkan call decides. */
	Ovl::Tests::TraceCapture capture;
	RenderPass noAttachment{m_device};
	noAttachment.addSubPass(RenderSubPass{});
	// A sub-pass that refers to no attachment is valid in Vulkan, so creation succeeds despite the
	// warning.
	EXPECT_TRUE(noAttachment.createOnHardware());
	EXPECT_EQ(capture.count(Severity::Warning, RenderPass::TracerTag, "There is no attachment for this render pass !"), 1U);
}

/* ---- The builders of the passes' attachments and external dependencies. ---- */

namespace
{
	// The stencil operations expected from the builders unless the stencil is asked to follow the
	// depth.
	constexpr auto DontLoad{VK_ATTACHMENT_LOAD_OP_DONT_CARE};
	constexpr auto DontStore{VK_ATTACHMENT_STORE_OP_DONT_CARE};
}

TEST(RenderPassBuilderTest, AttachmentsTakeTheirOperationsLayoutsAndSamplesAndTheStencilOnlyWhenAsked)
{
	// Pairs the result of a builder with the full description written out by hand, so that a
	// default added by the builder is checked as well.
	struct Case
	{
		const char * label;
		VkAttachmentDescription built;
		VkAttachmentDescription expected;
	};

	// The expected rows follow the field order of the Vulkan structure: flags, format, samples,
	// load and store, stencil load and store, initial and final layout. Rows that pass no sample
	// count expect one sample. With StencilOps::AsDepth the stencil pair repeats the depth pair,
	// so clear and don't care become clear and don't care again; otherwise both stencil operations
	// are don't care, even for a format that has a stencil.
	const Case cases[] {
		{"cleared colour, one sample by default",
			RenderPass::colorAttachment(VK_FORMAT_R8G8B8A8_UNORM, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR),
			{0, VK_FORMAT_R8G8B8A8_UNORM, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, DontLoad, DontStore, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR}},
		{"multisampled colour dropped after its resolve",
			RenderPass::colorAttachment(VK_FORMAT_B8G8R8A8_SRGB, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_SAMPLE_COUNT_4_BIT),
			{0, VK_FORMAT_B8G8R8A8_SRGB, VK_SAMPLE_COUNT_4_BIT, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE, DontLoad, DontStore, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL}},
		{"colour loaded from and left in the sampled layout",
			RenderPass::colorAttachment(VK_FORMAT_R16G16B16A16_SFLOAT, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL),
			{0, VK_FORMAT_R16G16B16A16_SFLOAT, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE, DontLoad, DontStore, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL}},
		{"depth with its stencil left alone",
			RenderPass::depthStencilAttachment(VK_FORMAT_D24_UNORM_S8_UINT, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL),
			{0, VK_FORMAT_D24_UNORM_S8_UINT, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, DontLoad, DontStore, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL}},
		{"multisampled depth whose stencil follows it",
			RenderPass::depthStencilAttachment(VK_FORMAT_D32_SFLOAT_S8_UINT, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_SAMPLE_COUNT_8_BIT, RenderPass::StencilOps::AsDepth),
			{0, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_SAMPLE_COUNT_8_BIT, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL}},
		{"resolved stencil alone, loaded and stored like a depth",
			RenderPass::depthStencilAttachment(VK_FORMAT_S8_UINT, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_SAMPLE_COUNT_1_BIT, RenderPass::StencilOps::AsDepth),
			{0, VK_FORMAT_S8_UINT, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL}},
	};

	// The names are bound in the order of the struct members, so reordering the members of Case
	// would swap built and expected.
	for ( const auto & [label, built, expected] : cases )
	{
		SCOPED_TRACE(label);

		Ovl::Tests::expectAttachment(built, expected);
	}
}

// GoogleTest runs each statement in a child process and matches the text against its error output,
// so the process running the tests survives. Test suites whose name ends in DeathTest are run
// before the others, ahead of tests that may start threads.
TEST(RenderPassBuilderDeathTest, AnAttachmentOfTheOtherKindEndsTheProcess)
{
	// The cast discards the returned description, since only the end of the process matters here.
	EXPECT_DEATH(static_cast< void >(RenderPass::colorAttachment(VK_FORMAT_D32_SFLOAT, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL)), "not a colour format");
	// The undefined format is neither colour nor depth, so both builders refuse it.
	EXPECT_DEATH(static_cast< void >(RenderPass::colorAttachment(VK_FORMAT_UNDEFINED, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL)), "not a colour format");
	EXPECT_DEATH(static_cast< void >(RenderPass::depthStencilAttachment(VK_FORMAT_R8G8B8A8_UNORM, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL)), "neither depth nor stencil");
	EXPECT_DEATH(static_cast< void >(RenderPass::depthStencilAttachment(VK_FORMAT_UNDEFINED, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL)), "neither depth nor stencil");
}

TEST(RenderPassBuilderTest, DependenciesRunFromTheOutsideIntoTheSubpassAndBackWithTheUnitedScopes)
{
	// Same pairing as for the attachments: a built dependency next to all seven fields it should
	// contain.
	struct Case
	{
		const char * label;
		VkSubpassDependency built;
		VkSubpassDependency expected;
	};

	// dependencyBefore() goes from outside the pass into sub-pass 0, and dependencyAfter() goes
	// from sub-pass 0 back outside. Each scope holds a stage and an access, and the | operator
	// unites both: ColorWrite | EarlyDepthWrite gives the colour output and early test stages with
	// the colour and depth-stencil write accesses. Depth is cleared or loaded in the early
	// fragment tests and stored in the late ones, so the early scope is used on the way in and the
	// late one for writes on the way out.
	const Case cases[] {
		{"a depth map sampled before it is cleared",
			RenderPass::dependencyBefore(RenderPass::FragmentShaderRead, RenderPass::EarlyDepthWrite),
			{VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, 0}},
		{"a depth map stored before it is sampled",
			RenderPass::dependencyAfter(RenderPass::LateDepthWrite, RenderPass::FragmentShaderRead),
			{0, VK_SUBPASS_EXTERNAL, VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, 0}},
		{"colour and depth drawn after a copy read them",
			RenderPass::dependencyBefore(RenderPass::TransferRead, RenderPass::ColorWrite | RenderPass::EarlyDepthWrite),
			{VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, 0}},
		{"colour loaded after a copy wrote it",
			RenderPass::dependencyBefore(RenderPass::TransferWrite, RenderPass::ColorReadWrite),
			{VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, 0}},
		{"colour and depth stored for a later sampling pass",
			RenderPass::dependencyAfter(RenderPass::ColorWrite | RenderPass::LateDepthWrite, RenderPass::FragmentShaderRead | RenderPass::EarlyDepthReadWrite),
			{0, VK_SUBPASS_EXTERNAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT,
				VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, 0}},
	};

	for ( const auto & [label, built, expected] : cases )
	{
		SCOPED_TRACE(label);

		// The comparison is left to a shared helper; the trace label above tells which row failed.
		Ovl::Tests::expectDependency(built, expected);
	}
}

TEST(RenderPassBuilderTest, AContinuationWaitsForTheLastWriterAndHandsTheImagesOnToACopyOrAPass)
{
	// No device is needed, because the dependencies are only recorded and then read back.
	RenderPass renderPass{nullptr};
	renderPass.addContinuationDependencies();

	// Fatal, because both entries are indexed below. The incoming dependency is added first and
	// the outgoing one second.
	ASSERT_EQ(renderPass.dependencies().size(), 2U);

	/* Loading reads the attachments: the reads wait as well as the writes. */
	Ovl::Tests::expectDependency(renderPass.dependencies()[0], {
		VK_SUBPASS_EXTERNAL, 0,
		VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
		VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT,
		VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
		VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
		0
	});

	// The way out covers the colour and late depth writes of this pass. The work that follows may
	// be a copy reading the images or another pass loading and writing the colour, so both stages
	// are in the destination.
	Ovl::Tests::expectDependency(renderPass.dependencies()[1], {
		0, VK_SUBPASS_EXTERNAL,
		VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
		VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
		VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
		VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
		0
	});
}

TEST_F(RenderPassDeviceTest, PassesDescribedByTheBuildersAreCreated)
{
	/* A sampled colour and depth target, and a multisampled pass resolving a depth whose stencil follows it. */
	RenderPass sampled{m_device};
	// Starts and ends in the sampled layout. Creating the pass needs no image, so the layouts only
	// have to be accepted by the driver.
	sampled.addAttachment(RenderPass::colorAttachment(VK_FORMAT_R8G8B8A8_UNORM, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
	sampled.addAttachment(RenderPass::depthStencilAttachment(VK_FORMAT_D32_SFLOAT, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL));

	RenderSubPass sampledSubPass;
	sampledSubPass.addColorAttachment(0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
	sampledSubPass.setDepthStencilAttachment(1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
	sampled.addSubPass(sampledSubPass);
	// The fragment shader reads of earlier work end before this pass clears its targets, and the
	// writes of this pass are visible to later sampling. The late depth scope on the way out
	// matches the stage in which depth is stored.
	sampled.addSubPassDependency(RenderPass::dependencyBefore(RenderPass::FragmentShaderRead, RenderPass::ColorWrite | RenderPass::EarlyDepthWrite));
	sampled.addSubPassDependency(RenderPass::dependencyAfter(RenderPass::ColorWrite | RenderPass::LateDepthWrite, RenderPass::FragmentShaderRead));

	EXPECT_TRUE(sampled.createOnHardware());

	RenderPass resolving{m_device};
	// The multisampled colour is not stored, because its content is kept through the resolve into
	// attachment 2.
	resolving.addAttachment(RenderPass::colorAttachment(VK_FORMAT_R8G8B8A8_UNORM, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_SAMPLE_COUNT_4_BIT));
	resolving.addAttachment(RenderPass::depthStencilAttachment(VK_FORMAT_D32_SFLOAT_S8_UINT, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_SAMPLE_COUNT_4_BIT, RenderPass::StencilOps::AsDepth));
	// The resolve target is not cleared: the resolve overwrites it at the end of the sub-pass, so
	// its old content does not matter. It has to be stored, as it holds the final image.
	resolving.addAttachment(RenderPass::colorAttachment(VK_FORMAT_R8G8B8A8_UNORM, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL));
	// Here the stencil follows the depth. With the default operations the resolved stencil would
	// not be stored.
	resolving.addAttachment(RenderPass::depthStencilAttachment(VK_FORMAT_D32_SFLOAT_S8_UINT, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_SAMPLE_COUNT_1_BIT, RenderPass::StencilOps::AsDepth));

	RenderSubPass resolvingSubPass;
	resolvingSubPass.addColorAttachment(0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
	resolvingSubPass.addResolveAttachment(2, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
	resolvingSubPass.setDepthStencilAttachment(1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
	// Unlike in declareMultisampledPass(), the stencil is resolved too, since D32_SFLOAT_S8_UINT
	// has one. Both aspects use the same mode.
	resolvingSubPass.setDepthStencilResolveAttachment(3, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_RESOLVE_MODE_SAMPLE_ZERO_BIT, VK_RESOLVE_MODE_SAMPLE_ZERO_BIT);
	resolving.addSubPass(resolvingSubPass);
	resolving.addContinuationDependencies();

	// Confirms that creation below goes through the second generation, so builder output is
	// accepted on that path as well as on the classic one used by the first pass.
	EXPECT_TRUE(resolving.needsRenderPass2());
	EXPECT_TRUE(resolving.createOnHardware());
}
