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
#include "Vulkan/TextureInterface.hpp"

namespace Ovl::Vulkan
{
	class Sampler;
}

namespace Ovl::Graphics::Compute
{
	class ProbeConvolver;
}

namespace Ovl::Graphics::RenderTarget
{
	/**
	 * @brief An offscreen target whose colour image the scene renders into and shaders then sample: a mirror, a screen,
	 * a reflection probe. Two forms: a 2D image (ViewMatrices2DUBO) and a colour cubemap drawn in one six-view pass
	 * (ViewMatrices3DUBO), optionally with a mip chain for a convolved probe. On a device whose multiview passes lose clipped
	 * primitives past the first view, the cubemap is drawn one pass per face instead: its programs then take the face
	 * from the pushed layer index. A convolved cubemap of two levels or more owns a probe convolver, which fills its
	 * levels from 1 with the GGX-prefiltered capture after every render; without one the probe samples its level 0 only
	 * (mirror-sharp).
	 * @note The colour image rests in the shader read-only layout between passes (it is put there at creation, each pass
	 * starts from and ends in it). The depth image rests in the depth-stencil attachment layout. Threads: see the base;
	 * creation and capture block on the transfer manager.
	 */
	template< typename view_matrices_t >
	class Texture final : public Vulkan::TextureInterface, public Abstract
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"Texture"};

			static constexpr bool IsCubemap{std::is_same_v< view_matrices_t, ViewMatrices3DUBO >};

			/** @brief The samplers' names in the renderer's cache (the second one for convolved cubemaps). */
			static constexpr auto SamplerName{"RenderToTexture"};
			static constexpr auto ConvolvedSamplerName{"RenderToTextureConvolved"};

			/** @brief The settings that fill the "RenderToTexture" sampler (values "linear" or "nearest"). */
			static constexpr auto MagFilterKey{"Core/Graphics/Texture/MagFilter"};
			static constexpr auto MinFilterKey{"Core/Graphics/Texture/MinFilter"};
			static constexpr auto MipFilterKey{"Core/Graphics/Texture/MipFilter"};
			static constexpr auto MipMappingLevelsKey{"Core/Graphics/Texture/MipMappingLevels"};
			static constexpr auto AnisotropyLevelsKey{"Core/Graphics/Texture/AnisotropyLevels"};
			static constexpr auto DefaultGraphicsTextureFilter{"nearest"};
			static constexpr float DefaultGraphicsTextureMipMappingLevels{1.0F};
			static constexpr float DefaultGraphicsTextureAnisotropy{0.0F};

			/** @brief The most mip levels of a convolved cubemap. */
			static constexpr uint32_t MaxConvolutionMipLevels{6};

			/** @brief A 2D target of 0 to 4 colour channels of 8 bits and a 32-bit depth. */
			Texture (const std::string & name, uint32_t width, uint32_t height, uint32_t colorChannels, float viewDistance, bool isOrthographicProjection) noexcept requires (!IsCubemap);

			/** @brief A cubemap of 0 to 4 colour channels of bitsPerChannel bits; 16 bits or more lower the pre-exposure to 1/16. */
			Texture (const std::string & name, uint32_t resolution, uint32_t colorChannels, float viewDistance, bool isOrthographicProjection, uint32_t bitsPerChannel) noexcept requires (IsCubemap);

			Texture (const Texture & copy) = delete;
			Texture (Texture && other) = delete;
			Texture & operator= (const Texture & copy) = delete;
			Texture & operator= (Texture && other) = delete;

			/** @brief Releases the members; the owner calls destroyRenderTarget() first. */
			~Texture () override;

			/** @brief Cubemap: whether the image gets a mip chain for a probe convolution. Before createRenderTarget() only. */
			void setProbeConvolution (bool state) noexcept { m_probeConvolution = state; }

			[[nodiscard]] bool probeConvolution () const noexcept { return m_probeConvolution; }

			/** @brief The mip levels of the colour image: the bit length of the width (at most 6) when convolved, else 1. */
			[[nodiscard]] uint32_t colorMipLevels () const noexcept;

			/* ---- Texture. ---- */

			[[nodiscard]] bool isCreated () const noexcept override;
			[[nodiscard]] VkImageViewType type () const noexcept override { return IsCubemap ? VK_IMAGE_VIEW_TYPE_CUBE : VK_IMAGE_VIEW_TYPE_2D; }
			[[nodiscard]] uint32_t dimensions () const noexcept override { return IsCubemap ? 3 : 2; }
			[[nodiscard]] bool isCubemapTexture () const noexcept override { return IsCubemap; }
			[[nodiscard]] std::shared_ptr< Vulkan::Image > image () const noexcept override { return m_colorImage; }
			[[nodiscard]] std::shared_ptr< Vulkan::ImageView > imageView () const noexcept override { return m_cubemapImageView != nullptr ? m_cubemapImageView : m_colorImageView; }
			[[nodiscard]] std::shared_ptr< Vulkan::Sampler > sampler () const noexcept override { return m_sampler; }
			[[nodiscard]] bool request3DTextureCoordinates () const noexcept override { return IsCubemap; }

			/* ---- Virtual device. ---- */

			[[nodiscard]] uint8_t videoType () const noexcept override { return 2; }

			/** @brief Takes the source's projection kind, then its values: either kind is accepted. */
			void updateVideoDeviceProperties (float fovOrNear, float distanceOrFar, bool isOrthographicProjection) noexcept override;

			/** @brief A positive distance becomes the view matrices' nearest object distance; others change nothing. */
			void updateNearestObjectDistance (float distance) noexcept override;

			[[nodiscard]] Base::Math::CartesianFrame< float > getWorldCoordinates () const noexcept override { return m_worldCoordinates; }
			void updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & worldCoordinates, const Base::Math::Vector< 3, float > & worldVelocity) noexcept override;

			/* ---- Render target. ---- */

			void setViewDistance (float distance) noexcept override { this->applyViewDistance(m_viewMatrices, distance); }
			[[nodiscard]] float viewDistance () const noexcept override { return m_viewMatrices.farPlane(); }
			void updateViewRangesProperties (float fovOrNear, float distanceOrFar) noexcept override { this->applyProjection(m_viewMatrices, this->isOrthographicProjection(), fovOrNear, distanceOrFar); }
			[[nodiscard]] float aspectRatio () const noexcept override { return IsCubemap ? 1.0F : this->planarAspectRatio(); }
			[[nodiscard]] bool isCubemap () const noexcept override { return IsCubemap; }
			[[nodiscard]] const Vulkan::Framebuffer * framebuffer () const noexcept override { return m_framebuffer.get(); }
			/** @brief The six faces of a cubemap drawn face by face, else 1. */
			[[nodiscard]] uint32_t layerPassCount () const noexcept override { return m_facePasses ? LayerFramebuffers::MaxLayers : 1; }

			/** @brief A cubemap drawn face by face: the framebuffer of a face, null with an error past the sixth. Others: framebuffer(). */
			[[nodiscard]] const Vulkan::Framebuffer * layerFramebuffer (uint32_t layerIndex) const noexcept override;
			[[nodiscard]] const ViewMatricesInterface & viewMatrices () const noexcept override { return m_viewMatrices; }
			[[nodiscard]] ViewMatricesInterface & viewMatrices () noexcept override { return m_viewMatrices; }
			[[nodiscard]] bool isReadyForRendering () const noexcept override { return m_isReady; }

			/** @brief A convolved cubemap: records the probe convolution of the capture just rendered (nothing without a convolver). Rendering thread. */
			void recordPostRenderCompute (const Vulkan::CommandBuffer & commandBuffer) noexcept override;

			/** @brief Writes the colour image with the sampled view (the cube view for a cubemap); false, traced, before creation. */
			[[nodiscard]] bool writeCombinedImageSampler (const Vulkan::DescriptorSet & descriptorSet, uint32_t binding) const noexcept override;

			/**
			 * @brief Colour (RGB unless keepAlpha), then depth and stencil when asked and present. False on a layer past a
			 * cubemap's faces or a failed colour download; depth and stencil failures are warnings. A cubemap gives the
			 * face asked for (mip 0).
			 */
			[[nodiscard]] bool capture (Vulkan::TransferManager & transferManager, uint32_t layerIndex, bool keepAlpha, bool withDepth, bool withStencil, CapturePixmaps & result) const noexcept override;

			/* ---- Accessors. ---- */

			[[nodiscard]] view_matrices_t & typedViewMatrices () noexcept { return m_viewMatrices; }
			[[nodiscard]] const std::shared_ptr< Vulkan::ImageView > & colorImageView () const noexcept { return m_colorImageView; }
			[[nodiscard]] const std::shared_ptr< Vulkan::Image > & depthStencilImage () const noexcept { return m_depthStencilImage; }

			/** @brief The convolver of a convolved cubemap; null when there is none (not asked, one level, or its creation failed). */
			[[nodiscard]] const Compute::ProbeConvolver * probeConvolver () const noexcept { return m_probeConvolver.get(); }

			/** @brief Whether a cubemap is drawn one pass per face (set at creation from the device). */
			[[nodiscard]] bool drawsFacesOneByOne () const noexcept { return m_facePasses; }

		protected:

			[[nodiscard]] std::shared_ptr< Vulkan::RenderPass > createRenderPass (Renderer & renderer) const noexcept override;
			bool onCreate (Renderer & renderer) noexcept override;
			void onDestroy () noexcept override;

		private:

			/** @brief Makes the colour image (in the shader read-only layout), its views, then the depth image and views. */
			bool createImages (Renderer & renderer) noexcept;

			bool createFramebuffer (const std::shared_ptr< Vulkan::RenderPass > & renderPass) noexcept;

			/** @brief Makes the convolver of a convolved cubemap; on failure traces, drops it and narrows the cube view to level 0. */
			void createProbeConvolver (Renderer & renderer) noexcept;

			std::shared_ptr< Vulkan::Image > m_colorImage;
			std::shared_ptr< Vulkan::ImageView > m_colorImageView;
			std::shared_ptr< Vulkan::ImageView > m_cubemapImageView;
			std::shared_ptr< Vulkan::Image > m_depthStencilImage;
			std::shared_ptr< Vulkan::ImageView > m_depthImageView;
			std::shared_ptr< Vulkan::ImageView > m_stencilImageView;
			std::shared_ptr< Vulkan::Sampler > m_sampler;
			std::shared_ptr< Vulkan::Framebuffer > m_framebuffer;
			LayerFramebuffers m_faces;
			std::unique_ptr< Compute::ProbeConvolver > m_probeConvolver;
			view_matrices_t m_viewMatrices;
			Base::Math::CartesianFrame< float > m_worldCoordinates;
			bool m_isReady{false};
			bool m_probeConvolution{false};
			bool m_facePasses{false};
	};

	using Texture2D = Texture< ViewMatrices2DUBO >;
	using TextureCubemap = Texture< ViewMatrices3DUBO >;

	extern template class Texture< ViewMatrices2DUBO >;
	extern template class Texture< ViewMatrices3DUBO >;
}
