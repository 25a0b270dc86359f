#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <volk.h>

namespace Ovl::Vulkan
{
	class Device;
	class Framebuffer;
	class Image;
	class ImageView;
	class RenderPass;
}

namespace Ovl::Graphics::RenderTarget
{
	/**
	 * @brief One framebuffer per layer of a target whose layers are drawn one pass each (the cascades of a shadow map,
	 * the faces of a cubemap on a device whose multiview passes lose clipped primitives): each attaches a single-layer
	 * 2D view of mip level 0 of every layered image, in the pass's attachment order.
	 * @note Threads: the thread that creates and destroys the owning target.
	 */
	class LayerFramebuffers final
	{
		public:

			/** @brief The most layers drawn one pass each: the six faces of a cubemap. */
			static constexpr uint32_t MaxLayers{6};

			/** @brief A layered image attached to every layer's framebuffer, with the aspects its views cover. */
			struct Attachment
			{
				std::shared_ptr< Vulkan::Image > image;
				VkImageAspectFlags aspects;
			};

			/**
			 * @brief Whether a cube target is drawn one pass per face on this device (the device loses the clipped
			 * primitives of a multiview pass past its first view); traces it with the target's kind and name when so.
			 */
			[[nodiscard]]
			static bool facePassesNeeded (const Vulkan::Device & device, const char * tracerTag, const char * targetKind, const std::string & targetId) noexcept;

			/**
			 * @brief Makes layerCount (1 to MaxLayers) framebuffers of extent on the pass, each with the views of one layer of
			 * the attachments. False, traced with the target's name and layerName ("face ", "cascade "), on a bad count or
			 * a failed view or framebuffer; what was made is then released.
			 */
			bool create (const std::shared_ptr< Vulkan::RenderPass > & renderPass, const VkExtent3D & extent, std::span< const Attachment > attachments, uint32_t layerCount, const char * tracerTag, const std::string & targetId, const char * layerName) noexcept;

			/** @brief How many layer framebuffers exist (0 before create() and after reset()). */
			[[nodiscard]]
			uint32_t count () const noexcept { return m_count; }

			/** @brief The framebuffer of a layer; null past count(). */
			[[nodiscard]]
			std::shared_ptr< Vulkan::Framebuffer > framebuffer (uint32_t layer) const noexcept { return layer < m_count ? m_framebuffers[layer] : nullptr; }

			/** @brief framebuffer() for a layer pass: null past count(), traced with the message as an error. */
			[[nodiscard]]
			const Vulkan::Framebuffer * passFramebuffer (uint32_t layer, const char * tracerTag, const char * overflowMessage) const noexcept;

			/** @brief The single-layer view of an attachment in a layer; null past count() or the attachments. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::ImageView > imageView (uint32_t layer, size_t attachment) const noexcept;

			/** @brief Releases the framebuffers, then the views. */
			void reset () noexcept;

		private:

			std::array< std::shared_ptr< Vulkan::Framebuffer >, MaxLayers > m_framebuffers;
			std::array< std::vector< std::shared_ptr< Vulkan::ImageView > >, MaxLayers > m_views;
			uint32_t m_count{0};
	};
}
