/*
 * Presents the stored references of one subpass as a classic Vulkan description that borrows its
 * lists, and empties those lists on demand.
 */
#include "RenderSubPass.hpp"

namespace Ovl::Vulkan
{
	VkSubpassDescription
	RenderSubPass::generateSubPassDescription () const noexcept
	{
		VkSubpassDescription description{};
		description.flags = m_flags;
		description.pipelineBindPoint = m_bindPoint;
		description.inputAttachmentCount = static_cast< uint32_t >(m_inputs.size());
		description.pInputAttachments = m_inputs.empty() ? nullptr : m_inputs.data();
		description.colorAttachmentCount = static_cast< uint32_t >(m_colors.size());
		description.pColorAttachments = m_colors.empty() ? nullptr : m_colors.data();
		// No count goes with this pointer: Vulkan takes colorAttachmentCount for it, so the two
		// lists must match in length.
		description.pResolveAttachments = m_resolves.empty() ? nullptr : m_resolves.data();
		description.pDepthStencilAttachment = m_hasDepthStencil ? &m_depthStencil : nullptr;
		description.preserveAttachmentCount = static_cast< uint32_t >(m_preserves.size());
		description.pPreserveAttachments = m_preserves.empty() ? nullptr : m_preserves.data();

		return description;
	}

	// The flags, bind point and resolve modes keep their values; the two booleans alone hide the
	// old depth/stencil references.
	void
	RenderSubPass::clear () noexcept
	{
		m_inputs.clear();
		m_colors.clear();
		m_resolves.clear();
		m_preserves.clear();
		m_hasDepthStencil = false;
		m_hasDepthStencilResolve = false;
	}
}
