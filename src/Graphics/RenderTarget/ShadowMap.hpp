#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "Base/Math/CartesianFrame.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"
#include "Graphics/ViewMatrices3DUBO.hpp"
#include "Graphics/ViewMatricesCascadedUBO.hpp"
#include "Vulkan/TextureInterface.hpp"

namespace Ovl::Vulkan
{
	class Sampler;
}

namespace Ovl::Graphics::RenderTarget
{
	/**
	 * @brief The depth-only target a light draws its shadow casters into, sampled afterwards by the lighting shaders.
	 * Three forms: a 2D map (directional and spot lights, ViewMatrices2DUBO), a depth cubemap drawn in one six-view pass
	 * (point lights, ViewMatrices3DUBO) and a 2D array of one to four cascades drawn one pass each (ViewMatricesCascadedUBO).
	 * On a device whose multiview passes lose clipped primitives past the first view, the cubemap is drawn one pass per
	 * face instead, like the cascades: its programs then take the face from the pushed layer index.
	 * @note Depth is 0 near and 1 far; the image is cleared to 1.0 at creation and rests in the depth-stencil read-only
	 * layout between passes. The 2D and cascaded maps are sampled with a less-or-equal comparison and an opaque white
	 * border; the cubemap without comparison (it holds the distance to the light over the far distance), filtered linearly
	 * where the depth format allows it and to the nearest texel elsewhere. Threads: see
	 * the base; creation and capture block on the transfer manager.
	 */
	template< typename view_matrices_t >
	class ShadowMap final : public Vulkan::TextureInterface, public Abstract
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"ShadowMap"};

			static constexpr bool IsCubemap{std::is_same_v< view_matrices_t, ViewMatrices3DUBO >};
			static constexpr bool IsCascaded{std::is_same_v< view_matrices_t, ViewMatricesCascadedUBO >};

			/** @brief The most cascades a cascaded map holds. */
			static constexpr uint32_t MaxCascadeCount{4};

			/** @brief The most passes of one draw: the six faces of a cubemap drawn face by face. */
			static constexpr uint32_t MaxLayerPasses{6};

			/** @brief The name of the sampler in the renderer's cache. */
			static constexpr auto SamplerName{"ShadowMap"};

			/** @brief A 2D map of resolution x resolution; the view distance reaches the map through its source. */
			ShadowMap (const std::string & name, uint32_t resolution, float viewDistance, bool isOrthographicProjection) noexcept requires (!IsCubemap && !IsCascaded);

			/** @brief A perspective depth cubemap of six resolution x resolution faces. */
			ShadowMap (const std::string & name, uint32_t resolution, float viewDistance) noexcept requires (IsCubemap);

			/**
			 * @brief An orthographic cascaded map; the cascade count is kept between 1 and 4 (the view matrices get it as
			 * given, with the split blend factor, and apply their own limits).
			 */
			ShadowMap (const std::string & name, uint32_t resolution, float viewDistance, uint32_t cascadeCount, float lambda) noexcept requires (IsCascaded);

			ShadowMap (const ShadowMap & copy) = delete;
			ShadowMap (ShadowMap && other) = delete;
			ShadowMap & operator= (const ShadowMap & copy) = delete;
			ShadowMap & operator= (ShadowMap && other) = delete;

			/** @brief Releases the members; the owner calls destroyRenderTarget() first. */
			~ShadowMap () override;

			/* ---- Texture. ---- */

			[[nodiscard]] bool isCreated () const noexcept override;
			[[nodiscard]] VkImageViewType type () const noexcept override;
			[[nodiscard]] uint32_t dimensions () const noexcept override { return IsCubemap ? 3 : 2; }
			[[nodiscard]] bool isCubemapTexture () const noexcept override { return IsCubemap; }
			[[nodiscard]] std::shared_ptr< Vulkan::Image > image () const noexcept override { return m_depthImage; }
			[[nodiscard]] std::shared_ptr< Vulkan::ImageView > imageView () const noexcept override;
			[[nodiscard]] std::shared_ptr< Vulkan::Sampler > sampler () const noexcept override { return m_sampler; }
			[[nodiscard]] bool request3DTextureCoordinates () const noexcept override { return IsCubemap; }

			/* ---- Virtual device. ---- */

			[[nodiscard]] uint8_t videoType () const noexcept override { return 3; }

			/** @brief A source's projection; one of the wrong kind is refused with a warning (the map keeps its projection). */
			void updateVideoDeviceProperties (float fovOrNear, float distanceOrFar, bool isOrthographicProjection) noexcept override;

			[[nodiscard]] Base::Math::CartesianFrame< float > getWorldCoordinates () const noexcept override { return m_worldCoordinates; }
			void updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & worldCoordinates, const Base::Math::Vector< 3, float > & worldVelocity) noexcept override;

			/* ---- Render target. ---- */

			void setViewDistance (float distance) noexcept override { this->applyViewDistance(m_viewMatrices, distance); }
			[[nodiscard]] float viewDistance () const noexcept override { return m_viewMatrices.farPlane(); }
			void updateViewRangesProperties (float fovOrNear, float distanceOrFar) noexcept override { this->applyProjection(m_viewMatrices, this->isOrthographicProjection(), fovOrNear, distanceOrFar); }
			[[nodiscard]] float aspectRatio () const noexcept override { return IsCubemap ? 1.0F : this->planarAspectRatio(); }
			[[nodiscard]] bool isCubemap () const noexcept override { return IsCubemap; }
			[[nodiscard]] bool isCascadedShadowMap () const noexcept override { return IsCascaded; }
			[[nodiscard]] const Vulkan::Framebuffer * framebuffer () const noexcept override { return m_framebuffer.get(); }
			/** @brief The cascades, the six faces of a cubemap drawn face by face, else 1. */
			[[nodiscard]] uint32_t layerPassCount () const noexcept override { return IsCascaded ? m_cascadeCount : (m_facePasses ? MaxLayerPasses : 1); }

			/**
			 * @brief Cascaded, or a cubemap drawn face by face: the framebuffer of a cascade or face, null with an error past
			 * layerPassCount(). Others: framebuffer().
			 */
			[[nodiscard]] const Vulkan::Framebuffer * layerFramebuffer (uint32_t layerIndex) const noexcept override;

			[[nodiscard]] const ViewMatricesInterface & viewMatrices () const noexcept override { return m_viewMatrices; }
			[[nodiscard]] ViewMatricesInterface & viewMatrices () noexcept override { return m_viewMatrices; }
			[[nodiscard]] bool isReadyForRendering () const noexcept override { return m_isReady; }

			/** @brief Writes the depth image with the sampled view (the cube view for a cubemap); false, traced, before creation. */
			[[nodiscard]] bool writeCombinedImageSampler (const Vulkan::DescriptorSet & descriptorSet, uint32_t binding) const noexcept override;

			/**
			 * @brief Fills only the depth pixmap (one 8-bit channel, 255 at the far plane); the switches are not consulted.
			 * A failed download is a warning and the result stays true; only a layer past a cubemap's six faces or past the
			 * cascades of a map of several cascades is refused. The layer asked for is read (layer 0 where it was warned about).
			 */
			[[nodiscard]] bool capture (Vulkan::TransferManager & transferManager, uint32_t layerIndex, bool keepAlpha, bool withDepth, bool withStencil, CapturePixmaps & result) const noexcept override;

			/* ---- Accessors. ---- */

			/** @brief The view matrices of the light, in their own type. */
			[[nodiscard]] view_matrices_t & typedViewMatrices () noexcept { return m_viewMatrices; }

			/** @brief How many cascades (4 for the forms without cascades, which do not use it). */
			[[nodiscard]] uint32_t cascadeCount () const noexcept { return m_cascadeCount; }

			/** @brief The view the pass draws into: the single-layer view (2D), the six-layer array (cubemap), all cascades. */
			[[nodiscard]] const std::shared_ptr< Vulkan::ImageView > & depthImageView () const noexcept { return m_depthImageView; }

			/** @brief The single-layer view of a cascade; null past the count or without cascades. */
			[[nodiscard]] std::shared_ptr< Vulkan::ImageView > cascadeImageView (uint32_t index) const noexcept { return IsCascaded && index < MaxCascadeCount ? m_layerImageViews[index] : nullptr; }

			/** @brief Whether a cubemap is drawn one pass per face (set at creation from the device). */
			[[nodiscard]] bool drawsFacesOneByOne () const noexcept { return m_facePasses; }

		protected:

			[[nodiscard]] std::shared_ptr< Vulkan::RenderPass > createRenderPass (Renderer & renderer) const noexcept override;
			bool onCreate (Renderer & renderer) noexcept override;
			void onDestroy () noexcept override;

		private:

			/** @brief Makes the depth image (cleared to the far plane) and its views. */
			bool createImages (Renderer & renderer) noexcept;

			/** @brief How many layers are drawn one pass each, with a single-layer view and a framebuffer each (0: one pass over the whole image). */
			[[nodiscard]] uint32_t separateLayerCount () const noexcept { return IsCascaded ? m_cascadeCount : (m_facePasses ? MaxLayerPasses : 0); }

			/** @brief Makes the framebuffer (or one framebuffer per layer pass) on the render pass. */
			bool createFramebuffers (const std::shared_ptr< Vulkan::RenderPass > & renderPass) noexcept;

			std::shared_ptr< Vulkan::Image > m_depthImage;
			std::shared_ptr< Vulkan::ImageView > m_depthImageView;
			std::shared_ptr< Vulkan::ImageView > m_cubemapImageView;
			std::array< std::shared_ptr< Vulkan::ImageView >, MaxLayerPasses > m_layerImageViews;
			std::shared_ptr< Vulkan::Sampler > m_sampler;
			std::shared_ptr< Vulkan::Framebuffer > m_framebuffer;
			std::array< std::shared_ptr< Vulkan::Framebuffer >, MaxLayerPasses > m_layerFramebuffers;
			view_matrices_t m_viewMatrices;
			Base::Math::CartesianFrame< float > m_worldCoordinates;
			uint32_t m_cascadeCount{MaxCascadeCount};
			bool m_facePasses{false};
			bool m_isReady{false};
	};

	using ShadowMap2D = ShadowMap< ViewMatrices2DUBO >;
	using ShadowMapCube = ShadowMap< ViewMatrices3DUBO >;
	using ShadowMapCascaded = ShadowMap< ViewMatricesCascadedUBO >;

	extern template class ShadowMap< ViewMatrices2DUBO >;
	extern template class ShadowMap< ViewMatrices3DUBO >;
	extern template class ShadowMap< ViewMatricesCascadedUBO >;
}
