#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/StaticVector.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief The offscreen target the scene is drawn into when post-processing is in use: a colour image, up to five
	 * further colour images written beside it for the effects (normals, material properties, albedo, velocity, reactive
	 * mask) and the depth-stencil image, with three passes over them: the scene pass (clears), the resume pass (keeps the
	 * contents) and the post-process pass.
	 * @note Attachment order, in every pass, framebuffer and clear list: colour, normals, material properties, albedo,
	 * velocity, reactive, depth-stencil, the absent ones skipped. Every image rests in its attachment layout between
	 * passes. The renderer builds it from the swap chain's extent and formats and makes it draw with the swap chain's view
	 * matrices (setSharedViewMatrices()); its own view matrices only exist so that the base creates and destroys view
	 * data. Threads: see the base.
	 */
	class SceneRenderTarget final : public RenderTarget::Abstract
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"SceneRenderTarget"};

			/** @brief The most attachments a pass holds: six colours and the depth-stencil. */
			static constexpr size_t MaxAttachments{7};

			/** @brief The colour attachments, in attachment order. */
			enum ColorSlot : uint32_t
			{
				Color = 0,
				Normals = 1,
				MaterialProperties = 2,
				Albedo = 3,
				Velocity = 4,
				Reactive = 5,
				ColorSlotCount = 6
			};

			/** @brief A clear value per possible attachment, in attachment order. */
			struct ClearPalette
			{
				VkClearValue color{};
				VkClearValue normals{};
				VkClearValue materialProperties{};
				VkClearValue albedo{};
				VkClearValue velocity{};
				VkClearValue reactive{};
				VkClearValue depthStencil{};
			};

			using ClearValues = Base::StaticVector< VkClearValue, MaxAttachments >;

			/**
			 * @brief Describes the target; a format of VK_FORMAT_UNDEFINED leaves that attachment out. The view distance is
			 * not stored (the view matrices get their projection from the renderer). Creates no GPU object.
			 */
			SceneRenderTarget (const std::string & name, uint32_t width, uint32_t height, VkFormat colorFormat, VkFormat normalsFormat, VkFormat materialPropertiesFormat, VkFormat albedoFormat, VkFormat velocityFormat, VkFormat reactiveFormat, VkFormat depthStencilFormat, float viewDistance) noexcept;

			SceneRenderTarget (const SceneRenderTarget & copy) = delete;
			SceneRenderTarget (SceneRenderTarget && other) = delete;
			SceneRenderTarget & operator= (const SceneRenderTarget & copy) = delete;
			SceneRenderTarget & operator= (SceneRenderTarget && other) = delete;

			/** @brief Releases the members; the owner calls destroyRenderTarget() first. */
			~SceneRenderTarget () override;

			/** @brief The palette's values of the present attachments, in attachment order. */
			[[nodiscard]]
			ClearValues clearValues (const ClearPalette & palette) const noexcept;

			/** @brief The colour-attachment index of the reactive mask; empty without one. */
			[[nodiscard]]
			std::optional< uint32_t > reactiveColorAttachmentIndex () const noexcept;

			/** @brief The pass the scene draws with (resume: keeps the contents); null, traced, on failure. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::RenderPass > buildScenePass (Renderer & renderer, bool resume) const noexcept;

			/** @brief The pass post-processing draws with over the same attachments; null, traced, on failure. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::RenderPass > createPostProcessRenderPass (Renderer & renderer) const noexcept;

			/** @brief The swap chain's view matrices, which the target then draws with; null goes back to its own. Rendering thread. */
			void setSharedViewMatrices (ViewMatricesInterface * viewMatrices) noexcept { m_sharedViewMatrices = viewMatrices; }

			/* ---- Accessors. ---- */

			[[nodiscard]] VkFormat format (ColorSlot slot) const noexcept { return m_formats[slot]; }
			[[nodiscard]] VkFormat depthStencilFormat () const noexcept { return m_depthStencilFormat; }
			[[nodiscard]] const std::shared_ptr< Vulkan::Image > & image (ColorSlot slot) const noexcept { return m_images[slot]; }
			[[nodiscard]] const std::shared_ptr< Vulkan::ImageView > & imageView (ColorSlot slot) const noexcept { return m_imageViews[slot]; }
			[[nodiscard]] const std::shared_ptr< Vulkan::Image > & colorImage () const noexcept { return m_images[Color]; }
			[[nodiscard]] const std::shared_ptr< Vulkan::Image > & normalsImage () const noexcept { return m_images[Normals]; }
			[[nodiscard]] const std::shared_ptr< Vulkan::Image > & materialPropertiesImage () const noexcept { return m_images[MaterialProperties]; }
			[[nodiscard]] const std::shared_ptr< Vulkan::Image > & albedoImage () const noexcept { return m_images[Albedo]; }
			[[nodiscard]] const std::shared_ptr< Vulkan::Image > & velocityImage () const noexcept { return m_images[Velocity]; }
			[[nodiscard]] const std::shared_ptr< Vulkan::Image > & reactiveImage () const noexcept { return m_images[Reactive]; }
			[[nodiscard]] const std::shared_ptr< Vulkan::Image > & depthStencilImage () const noexcept { return m_depthStencilImage; }
			[[nodiscard]] const std::shared_ptr< Vulkan::ImageView > & depthImageView () const noexcept { return m_depthImageView; }
			[[nodiscard]] const Vulkan::Framebuffer * resumeFramebuffer () const noexcept { return m_resumeFramebuffer.get(); }

			/* ---- Virtual device. ---- */

			[[nodiscard]] uint8_t videoType () const noexcept override { return 1; }

			/** @brief Takes the source's projection kind, then its values, into the target's own view matrices. */
			void updateVideoDeviceProperties (float fovOrNear, float distanceOrFar, bool isOrthographicProjection) noexcept override;

			/** @brief A positive distance becomes the own view matrices' nearest object distance (perspective: the projection follows). */
			void updateNearestObjectDistance (float distance) noexcept override;

			[[nodiscard]] Base::Math::CartesianFrame< float > getWorldCoordinates () const noexcept override { return m_worldCoordinates; }
			void updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & worldCoordinates, const Base::Math::Vector< 3, float > & worldVelocity) noexcept override;

			/* ---- Render target. ---- */

			/** @brief Changes the far distance of the target's own view matrices (not the borrowed ones). */
			void setViewDistance (float distance) noexcept override { this->applyViewDistance(m_localViewMatrices, distance); }

			/** @brief The far distance of the view matrices the target draws with. */
			[[nodiscard]] float viewDistance () const noexcept override { return this->viewMatrices().farPlane(); }

			void updateViewRangesProperties (float fovOrNear, float distanceOrFar) noexcept override { this->applyProjection(m_localViewMatrices, this->isOrthographicProjection(), fovOrNear, distanceOrFar); }
			[[nodiscard]] float aspectRatio () const noexcept override { return this->planarAspectRatio(); }
			[[nodiscard]] bool isCubemap () const noexcept override { return false; }
			[[nodiscard]] const Vulkan::Framebuffer * framebuffer () const noexcept override { return m_framebuffer.get(); }
			[[nodiscard]] const Vulkan::Framebuffer * postProcessFramebuffer () const noexcept override { return m_postProcessFramebuffer.get(); }
			[[nodiscard]] const ViewMatricesInterface & viewMatrices () const noexcept override;
			[[nodiscard]] ViewMatricesInterface & viewMatrices () noexcept override;
			[[nodiscard]] bool isReadyForRendering () const noexcept override { return m_readyForRendering; }

			/** @brief Always false: the effects read the images through their own descriptors. */
			[[nodiscard]] bool writeCombinedImageSampler (const Vulkan::DescriptorSet & /*descriptorSet*/, uint32_t /*binding*/) const noexcept override { return false; }

			/**
			 * @brief The colour image (RGB unless keepAlpha; a format the transfer manager cannot read fails the capture),
			 * then the depth when asked (a failure is a warning); the stencil switch has no effect. Any layer reads layer 0
			 * (warned). False before the target has rendered: its images hold nothing yet.
			 */
			[[nodiscard]] bool capture (Vulkan::TransferManager & transferManager, uint32_t layerIndex, bool keepAlpha, bool withDepth, bool withStencil, CapturePixmaps & result) const noexcept override;

		protected:

			[[nodiscard]] ViewMatricesInterface & ownViewMatrices () noexcept override { return m_localViewMatrices; }
			[[nodiscard]] std::shared_ptr< Vulkan::RenderPass > createRenderPass (Renderer & renderer) const noexcept override { return this->buildScenePass(renderer, false); }
			bool onCreate (Renderer & renderer) noexcept override;
			void onDestroy () noexcept override;

		private:

			/** @brief The images of the present attachments, each followed by its view, in attachment order. */
			bool createImages (const Renderer & renderer) noexcept;

			/** @brief A framebuffer of the extent over the present attachments; traces the message on failure. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::Framebuffer > makeFramebuffer (const std::shared_ptr< Vulkan::RenderPass > & renderPass, const char * failure) const noexcept;

			bool createFramebuffer (const std::shared_ptr< Vulkan::RenderPass > & renderPass) noexcept;
			bool createPostProcessFramebuffer (const std::shared_ptr< Vulkan::RenderPass > & renderPass) noexcept;
			bool createResumeFramebuffer (const std::shared_ptr< Vulkan::RenderPass > & renderPass) noexcept;

			/** @brief The attachments of a pass: each colour, then the depth-stencil, with the given loads and layouts. */
			void declareAttachments (Vulkan::RenderPass & renderPass, bool load, bool fromAttachmentLayouts) const noexcept;

			std::array< VkFormat, ColorSlotCount > m_formats;
			VkFormat m_depthStencilFormat;
			std::array< std::shared_ptr< Vulkan::Image >, ColorSlotCount > m_images;
			std::array< std::shared_ptr< Vulkan::ImageView >, ColorSlotCount > m_imageViews;
			std::shared_ptr< Vulkan::Image > m_depthStencilImage;
			std::shared_ptr< Vulkan::ImageView > m_depthImageView;
			/** @brief Every aspect of the depth-stencil image: what the framebuffers attach. */
			std::shared_ptr< Vulkan::ImageView > m_depthStencilAttachmentView;
			std::shared_ptr< Vulkan::Framebuffer > m_framebuffer;
			std::shared_ptr< Vulkan::Framebuffer > m_postProcessFramebuffer;
			std::shared_ptr< Vulkan::Framebuffer > m_resumeFramebuffer;
			ViewMatricesInterface * m_sharedViewMatrices{nullptr};
			ViewMatrices2DUBO m_localViewMatrices;
			Base::Math::CartesianFrame< float > m_worldCoordinates;
			bool m_readyForRendering{false};
	};
}
