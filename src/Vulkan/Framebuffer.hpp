#pragma once

#include <cstdint>
#include <memory>

#include <volk.h>

#include "AbstractDeviceDependentObject.hpp"
#include "Base/StaticVector.hpp"

namespace Ovl::Vulkan
{
	class RenderPass;

	/**
	 * @brief Up to eight image views bound to a render pass at a size and a layer count.
	 * @note The views are borrowed: their owners must outlive the framebuffer. Built by one thread, then only read.
	 */
	class Framebuffer final : public AbstractDeviceDependentObject
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanFramebuffer"};

			static constexpr size_t MaxAttachments{8};

			/**
			 * @param renderPass Must be set; its device becomes the framebuffer's device. Kept alive by the framebuffer.
			 * @param extent Width and height of the framebuffer; the depth is its layer count.
			 * @param flags The framebuffer creation flags.
			 */
			Framebuffer (std::shared_ptr< const RenderPass > renderPass, const VkExtent3D & extent, VkFramebufferCreateFlags flags = 0) noexcept;

			Framebuffer (const Framebuffer & copy) = delete;
			Framebuffer (Framebuffer && other) = delete;
			Framebuffer & operator= (const Framebuffer & copy) = delete;
			Framebuffer & operator= (Framebuffer && other) = delete;

			~Framebuffer () override;

			/** @brief Appends a view, in the render pass's attachment order; a ninth throws the length error. */
			void addAttachment (VkImageView view) { m_attachments.emplace_back(view); }

			/** @brief False with an Error without a device, without a created render pass, without any attachment, or on failure. */
			bool createOnHardware () override;

			/** @brief Destroys the framebuffer at once; false without a device. */
			bool destroyFromHardware () override;

			[[nodiscard]]
			VkFramebuffer handle () const noexcept { return m_handle; }

			[[nodiscard]]
			const VkFramebufferCreateInfo & createInfo () const noexcept { return m_createInfo; }

			[[nodiscard]]
			const std::shared_ptr< const RenderPass > & renderPass () const noexcept { return m_renderPass; }

			[[nodiscard]]
			const Base::StaticVector< VkImageView, MaxAttachments > & attachments () const noexcept { return m_attachments; }

			[[nodiscard]]
			VkExtent2D extent () const noexcept { return {m_createInfo.width, m_createInfo.height}; }

			[[nodiscard]]
			uint32_t layers () const noexcept { return m_createInfo.layers; }

		private:

			VkFramebuffer m_handle{VK_NULL_HANDLE};
			VkFramebufferCreateInfo m_createInfo{};
			std::shared_ptr< const RenderPass > m_renderPass;
			Base::StaticVector< VkImageView, MaxAttachments > m_attachments;
	};
}
