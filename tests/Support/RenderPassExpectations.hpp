#pragma once

#include <gtest/gtest.h>

#include <volk.h>

/* Comparing the descriptions a render pass was declared with against expected ones, field by field. */
namespace Ovl::Tests
{
	/** @brief Every field of an attachment description. */
	inline void
	expectAttachment (const VkAttachmentDescription & actual, const VkAttachmentDescription & expected)
	{
		EXPECT_EQ(actual.flags, expected.flags);
		EXPECT_EQ(actual.format, expected.format);
		EXPECT_EQ(actual.samples, expected.samples);
		EXPECT_EQ(actual.loadOp, expected.loadOp);
		EXPECT_EQ(actual.storeOp, expected.storeOp);
		EXPECT_EQ(actual.stencilLoadOp, expected.stencilLoadOp);
		EXPECT_EQ(actual.stencilStoreOp, expected.stencilStoreOp);
		EXPECT_EQ(actual.initialLayout, expected.initialLayout);
		EXPECT_EQ(actual.finalLayout, expected.finalLayout);
	}

	/** @brief Every field of a subpass dependency. */
	inline void
	expectDependency (const VkSubpassDependency & actual, const VkSubpassDependency & expected)
	{
		EXPECT_EQ(actual.srcSubpass, expected.srcSubpass);
		EXPECT_EQ(actual.dstSubpass, expected.dstSubpass);
		EXPECT_EQ(actual.srcStageMask, expected.srcStageMask);
		EXPECT_EQ(actual.dstStageMask, expected.dstStageMask);
		EXPECT_EQ(actual.srcAccessMask, expected.srcAccessMask);
		EXPECT_EQ(actual.dstAccessMask, expected.dstAccessMask);
		EXPECT_EQ(actual.dependencyFlags, expected.dependencyFlags);
	}
}
