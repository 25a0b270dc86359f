#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "Base/Math/CartesianFrame.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/RenderTarget/LayerFramebuffers.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"
#include "Graphics/ViewMatrices3DUBO.hpp"

namespace Ovl::Graphics::RenderTarget
{
	/**
	 * @brief An offscreen target that renders the scene from a camera to be read back, never sampled: its content leaves
	 * the GPU only through capture(). Two forms: a 2D view (ViewMatrices2DUBO) and a cubic view of six square faces
	 * drawn in one six-view pass (ViewMatrices3DUBO), or one pass per face on a device whose multiview passes lose clipped
	 * primitives past the first view (its programs then take the face from the pushed layer index).
	 * @note The colour attachment ends each pass in the presentation layout, as the swap chain's images do (the
	 * transfer layout on a device without swap chains); capture() reads it from there. With a sample count above 1 the
	 * pass draws into multisampled images and resolves them into the single-sample images that are captured (the depth
	 * with a mode the device supports). Threads: see the base; capture blocks on the transfer manager.
	 */
	template< typename view_matrices_t >
	class View final : public Abstract
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"View"};

			static constexpr bool IsCubic{std::is_same_v< view_matrices_t, ViewMatrices3DUBO >};

			/** @brief A 2D view of width x height. */
			View (const std::string & name, uint32_t width, uint32_t height, const FramebufferPrecisions & precisions, float viewDistance, bool isOrthographicProjection) noexcept requires (!IsCubic);

			/** @brief A cubic view of six size x size faces. */
			View (const std::string & name, uint32_t size, const FramebufferPrecisions & precisions, float viewDistance, bool isOrthographicProjection) noexcept requires (IsCubic);

			View (const View & copy) = delete;
			View (View && other) = delete;
			View & operator= (const View & copy) = delete;
			View & operator= (View && other) = delete;

			/** @brief Releases the members; the owner calls destroyRenderTarget() first. */
			~View () override;

			/* ---- Virtual device. ---- */

			[[nodiscard]] uint8_t videoType () const noexcept override { return 1; }

			/** @brief Takes the source's projection kind, then its values. */
			void updateVideoDeviceProperties (float fovOrNear, float distanceOrFar, bool isOrthographicProjection) noexcept override;

			/** @brief A positive distance becomes the view matrices' nearest object distance; others change nothing. */
			void updateNearestObjectDistance (float distance) noexcept override;

			[[nodiscard]] Base::Math::CartesianFrame< float > getWorldCoordinates () const noexcept override { return m_worldCoordinates; }
			void updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & worldCoordinates, const Base::Math::Vector< 3, float > & worldVelocity) noexcept override;

			/* ---- Render target. ---- */

			void setViewDistance (float distance) noexcept override { this->applyViewDistance(m_viewMatrices, distance); }
			[[nodiscard]] float viewDistance () const noexcept override { return m_viewMatrices.farPlane(); }
			void updateViewRangesProperties (float fovOrNear, float distanceOrFar) noexcept override { this->applyProjection(m_viewMatrices, this->isOrthographicProjection(), fovOrNear, distanceOrFar); }
			[[nodiscard]] float aspectRatio () const noexcept override { return IsCubic ? 1.0F : this->planarAspectRatio(); }
			[[nodiscard]] bool isCubemap () const noexcept override { return IsCubic; }
			[[nodiscard]] const Vulkan::Framebuffer * framebuffer () const noexcept override { return m_framebuffer.get(); }
			/** @brief The six faces of a cubic view drawn face by face, else 1. */
			[[nodiscard]] uint32_t layerPassCount () const noexcept override { return m_facePasses ? LayerFramebuffers::MaxLayers : 1; }

			/** @brief A cubic view drawn face by face: the framebuffer of a face, null with an error past the sixth. Others: framebuffer(). */
			[[nodiscard]] const Vulkan::Framebuffer * layerFramebuffer (uint32_t layerIndex) const noexcept override;
			[[nodiscard]] const ViewMatricesInterface & viewMatrices () const noexcept override { return m_viewMatrices; }
			[[nodiscard]] ViewMatricesInterface & viewMatrices () noexcept override { return m_viewMatrices; }
			/** @brief Created, with something to draw into (a view without any bits renders nothing). */
			[[nodiscard]] bool isReadyForRendering () const noexcept override { return m_isReady && m_framebuffer != nullptr; }

			/** @brief Always false, silently: a view cannot be sampled. */
			[[nodiscard]] bool writeCombinedImageSampler (const Vulkan::DescriptorSet & /*descriptorSet*/, uint32_t /*binding*/) const noexcept override { return false; }

			/**
			 * @brief Colour (RGB unless keepAlpha), then depth and stencil when asked and present, read from the layouts the
			 * pass leaves them in. False when the view has not rendered yet (its images hold nothing) or the colour download
			 * fails; depth and stencil failures are warnings. Any layer other than 0 is warned about and reads layer 0.
			 */
			[[nodiscard]] bool capture (Vulkan::TransferManager & transferManager, uint32_t layerIndex, bool keepAlpha, bool withDepth, bool withStencil, CapturePixmaps & result) const noexcept override;

			/* ---- Accessors. ---- */

			[[nodiscard]] view_matrices_t & typedViewMatrices () noexcept { return m_viewMatrices; }

			/** @brief The single-sample colour image the capture reads; null without colour bits. */
			[[nodiscard]] const std::shared_ptr< Vulkan::Image > & colorImage () const noexcept { return m_colorImage; }

			/** @brief The single-sample depth-stencil image the capture reads; null without depth and stencil bits. */
			[[nodiscard]] const std::shared_ptr< Vulkan::Image > & depthStencilImage () const noexcept { return m_depthStencilImage; }

			/** @brief The layout the colour image is in after a pass (what capture() hands the transfer manager). */
			[[nodiscard]] VkImageLayout colorFinalLayout () const noexcept { return m_colorFinalLayout; }

			/** @brief Whether a cubic view is drawn one pass per face (set at creation from the device). */
			[[nodiscard]] bool drawsFacesOneByOne () const noexcept { return m_facePasses; }

		protected:

			[[nodiscard]] std::shared_ptr< Vulkan::RenderPass > createRenderPass (Renderer & renderer) const noexcept override;
			bool onCreate (Renderer & renderer) noexcept override;
			void onDestroy () noexcept override;

		private:

			/** @brief The images a pass draws into: the multisampled ones when multisampling, else the captured ones. */
			bool createImages (Renderer & renderer) noexcept;

			bool createFramebuffer (const std::shared_ptr< Vulkan::RenderPass > & renderPass) noexcept;

			[[nodiscard]]
			bool isMultisampled () const noexcept { return this->precisions().samples() > 1; }

			std::shared_ptr< Vulkan::Image > m_colorImage;
			std::shared_ptr< Vulkan::ImageView > m_colorImageView;
			std::shared_ptr< Vulkan::Image > m_depthStencilImage;
			std::shared_ptr< Vulkan::ImageView > m_depthImageView;
			std::shared_ptr< Vulkan::ImageView > m_stencilImageView;
			/** @brief The view the pass attaches: both aspects of a depth-stencil image (the depth or stencil view otherwise). */
			std::shared_ptr< Vulkan::ImageView > m_depthStencilAttachmentView;
			std::shared_ptr< Vulkan::Image > m_multisampleColorImage;
			std::shared_ptr< Vulkan::ImageView > m_multisampleColorImageView;
			std::shared_ptr< Vulkan::Image > m_multisampleDepthStencilImage;
			std::shared_ptr< Vulkan::ImageView > m_multisampleDepthStencilImageView;
			std::shared_ptr< Vulkan::Framebuffer > m_framebuffer;
			LayerFramebuffers m_faces;
			view_matrices_t m_viewMatrices;
			Base::Math::CartesianFrame< float > m_worldCoordinates;
			VkImageLayout m_colorFinalLayout{VK_IMAGE_LAYOUT_PRESENT_SRC_KHR};
			VkResolveModeFlagBits m_depthResolveMode{VK_RESOLVE_MODE_NONE};
			VkResolveModeFlagBits m_stencilResolveMode{VK_RESOLVE_MODE_NONE};
			bool m_isReady{false};
			bool m_facePasses{false};
	};

	using View2D = View< ViewMatrices2DUBO >;
	using ViewCubic = View< ViewMatrices3DUBO >;

	extern template class View< ViewMatrices2DUBO >;
	extern template class View< ViewMatrices3DUBO >;
}
