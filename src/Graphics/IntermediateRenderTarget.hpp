#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <volk.h>

#include "Vulkan/OwnedTexture.hpp"

namespace Ovl::Vulkan
{
	class CommandBuffer;
	class Framebuffer;
	class RenderPass;
}

namespace Ovl::Graphics
{
	class Renderer;

	/**
	 * @brief The offscreen colour target of the post-processing chain: one 2D colour image with its view, the renderer's
	 * shared target sampler, a one-attachment render pass and a framebuffer. Also a sampled texture: effects and the
	 * shared passes draw into it with fullscreen passes and hand it on as the chain colour. Between passes it rests in the
	 * shader read-only layout (its render pass ends there; a fresh target is cleared to zeros and left there).
	 * @note Created, recreated, destroyed and recorded on the rendering thread only. Failures are traced as errors under
	 * "IntermediateRenderTarget".
	 */
	class IntermediateRenderTarget final : public Vulkan::OwnedTexture
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"IntermediateRenderTarget"};

			/** @brief Holds nothing: sizes and format 0. */
			IntermediateRenderTarget () noexcept;

			IntermediateRenderTarget (const IntermediateRenderTarget & copy) = delete;
			IntermediateRenderTarget (IntermediateRenderTarget && other) = delete;
			IntermediateRenderTarget & operator= (const IntermediateRenderTarget & copy) = delete;
			IntermediateRenderTarget & operator= (IntermediateRenderTarget && other) = delete;

			/** @brief Releases what is held, as destroy(). */
			~IntermediateRenderTarget () override;

			/**
			 * @brief Makes the image (colour attachment, sampled, transfer destination and the extra usage flags), clears it
			 * to zeros in the shader read-only layout, then the view, the sampler, the render pass and the framebuffer.
			 * @return true at once, changing nothing, when already created (even for another size or format: see recreate());
			 * false, with an Error, when a step fails, leaving what the earlier steps made until destroy() or the next create().
			 */
			bool create (Renderer & renderer, uint32_t width, uint32_t height, VkFormat format, const std::string & name, uint32_t extraUsage = 0);

			/** @brief destroy(), then create() without extra usage flags. */
			bool recreate (Renderer & renderer, uint32_t width, uint32_t height, VkFormat format, const std::string & name);

			/** @brief Releases the framebuffer, the render pass, the sampler reference, the view and the image; sizes and format become 0. Safe on an empty target. */
			void destroy () noexcept;

			/** @brief Whether the image, the view and the sampler exist and are created, and the framebuffer is created. */
			[[nodiscard]]
			bool isCreated () const noexcept override;

			/** @brief The framebuffer; null before creation. */
			[[nodiscard]]
			const Vulkan::Framebuffer * framebuffer () const noexcept { return m_framebuffer.get(); }

			/** @brief The render pass: it begins with the contents undefined and ends in the shader read-only layout. */
			[[nodiscard]]
			const std::shared_ptr< Vulkan::RenderPass > & renderPass () const noexcept { return m_renderPass; }

			/** @brief Begins the render pass on the framebuffer over the whole target, one clear value of zeros, inline contents. */
			void beginRenderPass (const Vulkan::CommandBuffer & commandBuffer) const noexcept;

			/** @brief Ends the current render pass. */
			static void endRenderPass (const Vulkan::CommandBuffer & commandBuffer) noexcept;

			[[nodiscard]]
			uint32_t width () const noexcept { return m_width; }

			[[nodiscard]]
			uint32_t height () const noexcept { return m_height; }

			[[nodiscard]]
			VkFormat format () const noexcept { return m_format; }

		private:

			/** @brief The image made, cleared and left in the shader read-only layout; false, with an Error. */
			bool createImage (Renderer & renderer, VkImageUsageFlags extraUsage, const std::string & name);

			/** @brief The single-attachment pass ending in the shader read-only layout; false, with an Error. */
			bool createRenderPass (Renderer & renderer, const std::string & name);

			std::shared_ptr< Vulkan::RenderPass > m_renderPass;
			std::unique_ptr< Vulkan::Framebuffer > m_framebuffer;
			uint32_t m_width{0};
			uint32_t m_height{0};
			VkFormat m_format{VK_FORMAT_UNDEFINED};
	};
}
