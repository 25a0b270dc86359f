#pragma once

#include <cstdint>

#include <volk.h>

#include "Base/StaticVector.hpp"

namespace Ovl::Vulkan
{
	/**
	 * @brief One subpass of a render pass: its attachment references by role. Plain value type, copied into the render pass.
	 * @note Adding a ninth reference of one role throws the StaticVector length error.
	 */
	class RenderSubPass final
	{
		public:

			/** @brief References of one role. */
			using References = Base::StaticVector< VkAttachmentReference, 8 >;

			explicit RenderSubPass (VkPipelineBindPoint bindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS, VkSubpassDescriptionFlags flags = 0) noexcept
				: m_flags{flags}, m_bindPoint{bindPoint}
			{

			}

			void addInputAttachment (uint32_t attachment, VkImageLayout layout) { m_inputs.emplace_back(VkAttachmentReference{attachment, layout}); }

			void addColorAttachment (uint32_t attachment, VkImageLayout layout) { m_colors.emplace_back(VkAttachmentReference{attachment, layout}); }

			/** @brief A resolve reference; the resolve list runs parallel to the colour list. */
			void addResolveAttachment (uint32_t attachment, VkImageLayout layout) { m_resolves.emplace_back(VkAttachmentReference{attachment, layout}); }

			void
			setDepthStencilAttachment (uint32_t attachment, VkImageLayout layout) noexcept
			{
				m_depthStencil = {attachment, layout};
				m_hasDepthStencil = true;
			}

			/** @brief Makes the subpass resolve its depth/stencil attachment (the render pass then uses the second-generation creation). */
			void
			setDepthStencilResolveAttachment (uint32_t attachment, VkImageLayout layout, VkResolveModeFlagBits depthMode, VkResolveModeFlagBits stencilMode) noexcept
			{
				m_depthStencilResolve = {attachment, layout};
				m_depthResolveMode = depthMode;
				m_stencilResolveMode = stencilMode;
				m_hasDepthStencilResolve = true;
			}

			void addPreserveAttachment (uint32_t attachment) { m_preserves.emplace_back(attachment); }

			/** @brief The classic description, pointing into this subpass's lists (valid while the subpass lives unchanged). */
			[[nodiscard]]
			VkSubpassDescription generateSubPassDescription () const noexcept;

			/** @brief Empties every reference list and forgets the depth/stencil references. */
			void clear () noexcept;

			[[nodiscard]]
			VkSubpassDescriptionFlags flags () const noexcept { return m_flags; }

			[[nodiscard]]
			VkPipelineBindPoint bindPoint () const noexcept { return m_bindPoint; }

			[[nodiscard]]
			const References & inputAttachments () const noexcept { return m_inputs; }

			[[nodiscard]]
			const References & colorAttachments () const noexcept { return m_colors; }

			[[nodiscard]]
			const References & resolveAttachments () const noexcept { return m_resolves; }

			[[nodiscard]]
			const Base::StaticVector< uint32_t, 8 > & preserveAttachments () const noexcept { return m_preserves; }

			[[nodiscard]]
			bool hasDepthStencilAttachment () const noexcept { return m_hasDepthStencil; }

			[[nodiscard]]
			const VkAttachmentReference & depthStencilAttachment () const noexcept { return m_depthStencil; }

			[[nodiscard]]
			bool hasDepthStencilResolve () const noexcept { return m_hasDepthStencilResolve; }

			[[nodiscard]]
			const VkAttachmentReference & depthStencilResolveAttachment () const noexcept { return m_depthStencilResolve; }

			[[nodiscard]]
			VkResolveModeFlagBits depthResolveMode () const noexcept { return m_depthResolveMode; }

			[[nodiscard]]
			VkResolveModeFlagBits stencilResolveMode () const noexcept { return m_stencilResolveMode; }

		private:

			VkSubpassDescriptionFlags m_flags;
			VkPipelineBindPoint m_bindPoint;
			References m_inputs;
			References m_colors;
			References m_resolves;
			VkAttachmentReference m_depthStencil{0, VK_IMAGE_LAYOUT_UNDEFINED};
			Base::StaticVector< uint32_t, 8 > m_preserves;
			bool m_hasDepthStencil{false};
			VkAttachmentReference m_depthStencilResolve{0, VK_IMAGE_LAYOUT_UNDEFINED};
			VkResolveModeFlagBits m_depthResolveMode{VK_RESOLVE_MODE_NONE};
			VkResolveModeFlagBits m_stencilResolveMode{VK_RESOLVE_MODE_NONE};
			bool m_hasDepthStencilResolve{false};
	};
}
