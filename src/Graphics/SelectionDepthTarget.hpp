#pragma once

#include <cstdint>
#include <memory>

#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief The depth of the highlighted entities alone, drawn once per frame for the selection outline: one D32_SFLOAT
	 * image that the pass clears and leaves in the shader read-only layout for the outline's composite to sample.
	 * @note Made and recorded only by SelectionOutline, into the frame's own command buffer (no semaphore); never
	 * registered with a scene nor refreshed by the renderer. It draws with the view matrices of the frame it outlines
	 * (borrowed; its own only exist so that the base creates and destroys view data). Threads: the rendering thread.
	 */
	class SelectionDepthTarget final : public RenderTarget::Abstract
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"SelectionDepthTarget"};

			/** @brief The device name of every selection depth target. */
			static constexpr auto Name{"SelectionDepthTarget"};

			/** @brief The depth format, whatever the precisions say: the composite samples it as a float. */
			static constexpr VkFormat DepthFormat{VK_FORMAT_D32_SFLOAT};

			/** @brief A target of width x height; the far distance is not kept (the borrowed view matrices carry it). */
			SelectionDepthTarget (uint32_t width, uint32_t height, float farDistance) noexcept;

			SelectionDepthTarget (const SelectionDepthTarget & copy) = delete;
			SelectionDepthTarget (SelectionDepthTarget && other) = delete;
			SelectionDepthTarget & operator= (const SelectionDepthTarget & copy) = delete;
			SelectionDepthTarget & operator= (SelectionDepthTarget && other) = delete;

			/** @brief Releases the members; the owner calls destroyRenderTarget() first. */
			~SelectionDepthTarget () override;

			/* ---- Virtual device. ---- */

			[[nodiscard]] uint8_t videoType () const noexcept override { return 1; }

			/** @brief Keeps the flag, then gives the own view matrices a perspective over the extent, whatever the flag. */
			void updateVideoDeviceProperties (float fovOrNear, float distanceOrFar, bool isOrthographicProjection) noexcept override;

			[[nodiscard]] Base::Math::CartesianFrame< float > getWorldCoordinates () const noexcept override { return {}; }

			/** @brief Nothing: the target follows the frame it outlines, not a camera. */
			void updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & /*worldCoordinates*/, const Base::Math::Vector< 3, float > & /*worldVelocity*/) noexcept override { }

			/* ---- Render target. ---- */

			void setViewDistance (float distance) noexcept override { this->applyViewDistance(m_viewMatrices, distance); }
			[[nodiscard]] float viewDistance () const noexcept override { return m_viewMatrices.farPlane(); }
			void updateViewRangesProperties (float fovOrNear, float distanceOrFar) noexcept override { this->applyProjection(m_viewMatrices, false, fovOrNear, distanceOrFar); }
			[[nodiscard]] float aspectRatio () const noexcept override { return this->planarAspectRatio(); }
			[[nodiscard]] bool isCubemap () const noexcept override { return false; }
			[[nodiscard]] const Vulkan::Framebuffer * framebuffer () const noexcept override { return m_framebuffer.get(); }

			/** @brief The borrowed view matrices when set, else the target's own. */
			[[nodiscard]] const ViewMatricesInterface & viewMatrices () const noexcept override;
			[[nodiscard]] ViewMatricesInterface & viewMatrices () noexcept override;

			[[nodiscard]] bool isReadyForRendering () const noexcept override { return m_isReady; }

			/** @brief Always false, silently: the outline binds the depth view itself. */
			[[nodiscard]] bool writeCombinedImageSampler (const Vulkan::DescriptorSet & /*descriptorSet*/, uint32_t /*binding*/) const noexcept override { return false; }

			/** @brief Always false, with a warning. */
			[[nodiscard]] bool capture (Vulkan::TransferManager & transferManager, uint32_t layerIndex, bool keepAlpha, bool withDepth, bool withStencil, CapturePixmaps & result) const noexcept override;

			/* ---- Accessors. ---- */

			/**
			 * @brief The view matrices the depth is drawn with: those of the frame being outlined. They must outlive the
			 * target or be set again; SelectionOutline sets them at every depth pass. Rendering thread.
			 */
			void setBorrowedViewMatrices (ViewMatricesInterface * viewMatrices) noexcept { m_borrowedViewMatrices = viewMatrices; }

			[[nodiscard]] const ViewMatricesInterface * borrowedViewMatrices () const noexcept { return m_borrowedViewMatrices; }

			/** @brief The depth image, in the shader read-only layout after a pass; null before creation. */
			[[nodiscard]] const std::shared_ptr< Vulkan::Image > & depthImage () const noexcept { return m_depthImage; }

			[[nodiscard]] const std::shared_ptr< Vulkan::ImageView > & depthImageView () const noexcept { return m_depthImageView; }

		protected:

			[[nodiscard]] ViewMatricesInterface & ownViewMatrices () noexcept override { return m_viewMatrices; }
			[[nodiscard]] std::shared_ptr< Vulkan::RenderPass > createRenderPass (Renderer & renderer) const noexcept override;
			bool onCreate (Renderer & renderer) noexcept override;
			void onDestroy () noexcept override;

		private:

			std::shared_ptr< Vulkan::Image > m_depthImage;
			std::shared_ptr< Vulkan::ImageView > m_depthImageView;
			std::shared_ptr< Vulkan::Framebuffer > m_framebuffer;
			ViewMatricesInterface * m_borrowedViewMatrices{nullptr};
			ViewMatrices2DUBO m_viewMatrices;
			bool m_isReady{false};
	};
}
