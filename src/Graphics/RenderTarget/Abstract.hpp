#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <volk.h>

#include "Base/PixelFactory/Color.hpp"
#include "Base/PixelFactory/Pixmap.hpp"
#include "Graphics/FramebufferPrecisions.hpp"
#include "Graphics/Types.hpp"
#include "Scenes/AVConsole/AbstractVirtualDevice.hpp"

namespace Ovl::Vulkan
{
	class CommandBuffer;
	class DescriptorSet;
	class DescriptorSetLayout;
	class Device;
	class Framebuffer;
	class Image;
	class ImageView;
	class LayoutManager;
	class RenderPass;
	class TransferManager;

	namespace Sync
	{
		class Semaphore;
	}
}

namespace Ovl::Graphics
{
	class Renderer;
	class ViewMatricesInterface;

	namespace RenderableInstance
	{
		class Abstract;
	}
}

namespace Ovl::Graphics::RenderTarget
{
	/**
	 * @brief Everything the renderer draws into: the swap chain, the scene target, shadow maps, render-to-texture
	 * targets and views. A virtual video device, so a camera or a light wired to it pushes its projection and position.
	 * @note Threads. Construction, createRenderTarget() and destroyRenderTarget() run where the renderer lets GPU objects
	 * be made (the main thread at start-up, the rendering thread afterwards). refreshRequested and renderedOnce are set by
	 * the configuring thread and read and changed by the rendering thread: they are atomic. The other refresh flags
	 * (renderEveryFrame, renderingDisabled, yieldsToReflectionProvider) are atomic too, so a light or the console may
	 * toggle them while the rendering thread reads them; so is the isolated instance. The exclusion list is read by the rendering thread without a
	 * lock: it is closed once the target has rendered (excludeFromRendering() refuses from then on).
	 */
	class Abstract : public Scenes::AVConsole::AbstractVirtualDevice
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"RenderTarget"};

			/** @brief The name of the descriptor-set layout of every target's view data. */
			static constexpr auto ViewDataLayoutName{"RenderTargets"};

			/** @brief An instance the target must not draw; skipped while the weak pointer has not expired. */
			struct RenderingExclusion
			{
				std::weak_ptr< const RenderableInstance::Abstract > instance;
				const RenderableInstance::Abstract * address{nullptr};
			};

			/** @brief The three images a capture fills: colour, depth, stencil. */
			using CapturePixmaps = std::array< Base::PixelFactory::Pixmap< uint8_t >, 3 >;

			Abstract (const Abstract & copy) = delete;
			Abstract (Abstract && other) = delete;
			Abstract & operator= (const Abstract & copy) = delete;
			Abstract & operator= (Abstract && other) = delete;

			~Abstract () override;

			/* ---- Operations every target provides or may change. ---- */

			/** @brief How many per-frame regions the target's view data needs: the renderer's frames in flight by default. */
			[[nodiscard]]
			virtual uint32_t frameRegionCount (const Renderer & renderer) const noexcept;

			/** @brief Whether the scene requests a refresh of the target when new content arrives. */
			[[nodiscard]]
			virtual bool isRefreshedWhenContentArrives () const noexcept { return true; }

			virtual void setViewDistance (float distance) noexcept = 0;

			[[nodiscard]]
			virtual float viewDistance () const noexcept = 0;

			/** @brief New projection values of the current kind: field of view (or near distance), then view distance (or far). */
			virtual void updateViewRangesProperties (float fovOrNear, float distanceOrFar) noexcept = 0;

			[[nodiscard]]
			virtual float aspectRatio () const noexcept = 0;

			[[nodiscard]]
			virtual bool isCubemap () const noexcept = 0;

			[[nodiscard]]
			virtual bool isCascadedShadowMap () const noexcept { return false; }

			/** @brief The framebuffer the scene passes draw into; null while the target is not created. */
			[[nodiscard]]
			virtual const Vulkan::Framebuffer * framebuffer () const noexcept = 0;

			/** @brief How many layer passes a frame makes (one per cascade or face where the target renders layer by layer). */
			[[nodiscard]]
			virtual uint32_t layerPassCount () const noexcept { return 1; }

			/** @brief The framebuffer of a layer pass; framebuffer() for every index by default. */
			[[nodiscard]]
			virtual const Vulkan::Framebuffer * layerFramebuffer (uint32_t layerIndex) const noexcept;

			/** @brief The framebuffer post-processing writes into; null when there is none. */
			[[nodiscard]]
			virtual const Vulkan::Framebuffer * postProcessFramebuffer () const noexcept { return nullptr; }

			/** @brief The view matrices the target draws with. */
			[[nodiscard]]
			virtual const ViewMatricesInterface & viewMatrices () const noexcept = 0;

			[[nodiscard]]
			virtual ViewMatricesInterface & viewMatrices () noexcept = 0;

			[[nodiscard]]
			virtual bool isReadyForRendering () const noexcept = 0;

			/** @brief Work recorded right after the target's render pass, in the same command buffer; it may advance the target's state. Rendering thread. */
			virtual void recordPostRenderCompute (const Vulkan::CommandBuffer & commandBuffer) noexcept { static_cast< void >(commandBuffer); }

			/** @brief Writes the target's image as a combined image sampler at a binding of a set; false on failure (traced). */
			[[nodiscard]]
			virtual bool writeCombinedImageSampler (const Vulkan::DescriptorSet & descriptorSet, uint32_t binding) const noexcept = 0;

			/**
			 * @brief Copies a layer of the target into CPU images: colour (RGB, or RGBA with keepAlpha), then depth and
			 * stencil when asked. Waits for the GPU. False on failure (traced); the pixmaps are then unspecified.
			 */
			[[nodiscard]]
			virtual bool capture (Vulkan::TransferManager & transferManager, uint32_t layerIndex, bool keepAlpha, bool withDepth, bool withStencil, CapturePixmaps & result) const noexcept = 0;

			/* ---- Creation and destruction. ---- */

			/**
			 * @brief Makes the GPU side: the semaphore (when asked at construction), the target's images, passes and
			 * framebuffers, then its view data; leaves refreshRequested set. On failure nothing is left half built (the view
			 * matrices, onDestroy() and the semaphore are released, in that order) and the result is false (traced).
			 */
			bool createRenderTarget (Renderer & renderer) noexcept;

			/** @brief Releases the GPU side (view matrices, onDestroy(), semaphore); the flags keep their values. Always true. */
			bool destroyRenderTarget () noexcept;

			/** @brief Records one viewport and one scissor covering the whole extent. Rendering thread. */
			void setViewport (const Vulkan::CommandBuffer & commandBuffer) const noexcept;

			/**
			 * @brief Adds an instance the target must not draw. Refused (false, traced) for a null instance and once the
			 * target has rendered. Purges the expired entries of the list when it accepts one. Not on the rendering thread.
			 */
			bool excludeFromRendering (const std::shared_ptr< const RenderableInstance::Abstract > & instance) noexcept;

			/**
			 * @brief The layout of the view data (binding 0: one uniform buffer for the vertex and fragment stages, and the
			 * task and mesh stages where mesh shading is usable), made and registered on first use. Null on failure. Any thread.
			 */
			[[nodiscard]]
			static std::shared_ptr< Vulkan::DescriptorSetLayout > getDescriptorSetLayout (Vulkan::LayoutManager & layoutManager) noexcept;

			/* ---- Accessors. ---- */

			[[nodiscard]]
			const FramebufferPrecisions & precisions () const noexcept { return m_precisions; }

			[[nodiscard]]
			const VkExtent3D & extent () const noexcept { return m_extent; }

			[[nodiscard]]
			uint32_t width () const noexcept { return m_extent.width; }

			[[nodiscard]]
			uint32_t height () const noexcept { return m_extent.height; }

			/** @brief The sample count of the colour attachments (1 without multisampling). */
			[[nodiscard]]
			uint32_t samples () const noexcept { return m_precisions.samples(); }

			[[nodiscard]]
			const VkRect2D & renderArea () const noexcept { return m_renderArea; }

			[[nodiscard]]
			RenderTargetType renderTargetType () const noexcept { return m_renderTargetType; }

			/** @brief Signalled by the submission that renders the target; null without a sync primitive or before creation. */
			[[nodiscard]]
			const std::shared_ptr< Vulkan::Sync::Semaphore > & semaphore () const noexcept { return m_semaphore; }

			/** @brief The instances the target must not draw. Rendering thread (no lock: see the class note). */
			[[nodiscard]]
			const std::vector< RenderingExclusion > & exclusions () const noexcept { return m_exclusions; }

			/** @brief Whether an instance is in the live part of the exclusion list. */
			[[nodiscard]]
			bool isExcluded (const RenderableInstance::Abstract * instance) const noexcept;

			/** @brief When set, the scene draws only this instance into the target. Any thread (an atomic). */
			[[nodiscard]]
			const RenderableInstance::Abstract * isolatedInstance () const noexcept { return m_isolatedInstance.load(std::memory_order_acquire); }

			void setIsolatedInstance (const RenderableInstance::Abstract * instance) noexcept { m_isolatedInstance.store(instance, std::memory_order_release); }

			/** @brief The colour this target clears with, a copy; any thread. */
			[[nodiscard]]
			Base::PixelFactory::Color< float >
			clearColor () const noexcept
			{
				const std::lock_guard< std::mutex > lock{m_clearColorMutex};

				return m_clearColor;
			}

			[[nodiscard]]
			bool useClearColor () const noexcept { return m_useClearColor.load(std::memory_order_acquire); }

			/** @brief Clears the target's colour with this colour instead of the renderer's; any thread, taken by the next frame recorded. */
			void
			setClearColor (const Base::PixelFactory::Color< float > & color) noexcept
			{
				{
					const std::lock_guard< std::mutex > lock{m_clearColorMutex};

					m_clearColor = color;
				}

				m_useClearColor.store(true, std::memory_order_release);
			}

			/** @brief Goes back to the renderer's clear colour; any thread. */
			void disableClearColor () noexcept { m_useClearColor.store(false, std::memory_order_release); }

			[[nodiscard]]
			bool isOrthographicProjection () const noexcept { return m_isOrthographicProjection; }

			[[nodiscard]]
			bool isSyncPrimitiveEnabled () const noexcept { return m_enableSyncPrimitive; }

			[[nodiscard]]
			bool isRefreshRequested () const noexcept { return m_refreshRequested.load(std::memory_order_acquire); }

			void requestRefresh () noexcept { m_refreshRequested.store(true, std::memory_order_release); }

			void clearRefreshRequest () noexcept { m_refreshRequested.store(false, std::memory_order_release); }

			[[nodiscard]]
			bool isRenderedEveryFrame () const noexcept { return m_renderEveryFrame.load(std::memory_order_acquire); }

			void setRenderEveryFrame (bool state) noexcept { m_renderEveryFrame.store(state, std::memory_order_release); }

			[[nodiscard]]
			bool isRenderingDisabled () const noexcept { return m_renderingDisabled.load(std::memory_order_acquire); }

			void setRenderingDisabled (bool state) noexcept { m_renderingDisabled.store(state, std::memory_order_release); }

			[[nodiscard]]
			bool yieldsToReflectionProvider () const noexcept { return m_yieldsToReflectionProvider.load(std::memory_order_acquire); }

			void setYieldsToReflectionProvider (bool state) noexcept { m_yieldsToReflectionProvider.store(state, std::memory_order_release); }

			[[nodiscard]]
			bool isRenderedOnce () const noexcept { return m_renderedOnce.load(std::memory_order_acquire); }

			/** @brief The renderer calls it each time it renders the target; never cleared. */
			void markRendered () noexcept { m_renderedOnce.store(true, std::memory_order_release); }

			[[nodiscard]]
			bool isScenePrepared () const noexcept { return m_scenePrepared; }

			/** @brief Rendering thread: whether the scene prepared its render lists for the target in the current render. */
			void setScenePrepared (bool state) noexcept { m_scenePrepared = state; }

		protected:

			/** @brief The device base gets the name and the video type; the render area follows the extent; flags start cleared. */
			Abstract (const std::string & name, const FramebufferPrecisions & precisions, const VkExtent3D & extent, RenderTargetType renderTargetType, Scenes::AVConsole::ConnexionType connexionType, bool isOrthographicProjection, bool enableSyncPrimitive) noexcept;

			/** @brief The view matrices this target creates and destroys (viewMatrices() unless it borrows another's). */
			[[nodiscard]]
			virtual ViewMatricesInterface & ownViewMatrices () noexcept { return this->viewMatrices(); }

			/** @brief Builds the target's render pass. */
			[[nodiscard]]
			virtual std::shared_ptr< Vulkan::RenderPass > createRenderPass (Renderer & renderer) const noexcept = 0;

			/** @brief Builds the target's images, render passes and framebuffers; false on failure (traced). */
			virtual bool onCreate (Renderer & renderer) noexcept = 0;

			/** @brief Releases what onCreate() made (also after a partial onCreate()). */
			virtual void onDestroy () noexcept = 0;

			/**
			 * @brief A depth (and stencil) image of the extent and a depth view of it, then a stencil view. False when the
			 * image (error trace) or a view (fatal trace) cannot be made; what was made stays in the out arguments.
			 */
			virtual bool createDepthStencilBuffer (const std::shared_ptr< Vulkan::Device > & device, std::shared_ptr< Vulkan::Image > & image, std::shared_ptr< Vulkan::ImageView > & depthView, std::shared_ptr< Vulkan::ImageView > & stencilView, const std::string & name) const noexcept;

			/** @brief A colour image of the extent (colour-attachment usage, one sample) and its view; failures as above. */
			bool createColorBuffer (const std::shared_ptr< Vulkan::Device > & device, std::shared_ptr< Vulkan::Image > & image, std::shared_ptr< Vulkan::ImageView > & view, const std::string & name) const noexcept;

			/** @brief A depth image of the extent (depth-stencil-attachment usage, one sample) and its depth view; failures as above. */
			bool createDepthBuffer (const std::shared_ptr< Vulkan::Device > & device, std::shared_ptr< Vulkan::Image > & image, std::shared_ptr< Vulkan::ImageView > & view, const std::string & name) const noexcept;

			/** @brief Derived targets that resize set the new extent (the render area follows). */
			void setExtent (const VkExtent3D & extent) noexcept;

			/** @brief Derived targets whose precisions follow their source (the scene target follows the swap chain). */
			void setPrecisions (const FramebufferPrecisions & precisions) noexcept { m_precisions = precisions; }

			/** @brief The scene target, render-to-texture targets and views take the projection kind their source announces. */
			void setOrthographicProjection (bool state) noexcept { m_isOrthographicProjection = state; }

			/**
			 * @brief Gives view matrices a projection over the extent: orthographic (near and far distances) or perspective
			 * (field of view in degrees and view distance).
			 */
			void applyProjection (ViewMatricesInterface & viewMatrices, bool orthographic, float fovOrNear, float distanceOrFar) const noexcept;

			/** @brief Changes only the far distance of view matrices, keeping their near distance or field of view. */
			void applyViewDistance (ViewMatricesInterface & viewMatrices, float distance) const noexcept;

			/** @brief The images a capture reads and the layouts they are in. */
			struct CaptureSource
			{
				const Vulkan::Image * colorImage{nullptr};
				VkImageLayout colorLayout{VK_IMAGE_LAYOUT_UNDEFINED};
				const Vulkan::Image * depthStencilImage{nullptr};
				VkImageLayout depthStencilLayout{VK_IMAGE_LAYOUT_UNDEFINED};
				/** @brief The array layer read from each image. */
				uint32_t layer{0};
			};

			/**
			 * @brief The capture shared by the colour targets: the colour image when it exists (RGB unless keepAlpha; a
			 * failure is an error and false), then depth and stencil when asked and their bits exist (failures are
			 * warnings). Messages say "for " + targetKind + "'" + id.
			 */
			bool captureImages (Vulkan::TransferManager & transferManager, const char * tracerTag, const char * targetKind, const CaptureSource & source, bool keepAlpha, bool withDepth, bool withStencil, CapturePixmaps & result) const noexcept;

			/** @brief The depth and stencil aspects the precisions ask for (none without depth and stencil bits). */
			[[nodiscard]]
			VkImageAspectFlags depthStencilAspects () const noexcept;

			/** @brief Width over height of the extent; 0 when the height is 0. */
			[[nodiscard]]
			float planarAspectRatio () const noexcept;

		private:

			/** @brief A 2D image of the extent with one level, layer and sample; false (error trace) when it cannot be made. */
			bool createAttachmentImage (const std::shared_ptr< Vulkan::Device > & device, VkFormat format, VkImageUsageFlags usage, const std::string & identifier, std::shared_ptr< Vulkan::Image > & image) const noexcept;

			/** @brief A 2D view of every level and layer of an image for one aspect; false (fatal trace) when it cannot be made. */
			static bool createWholeView (const std::shared_ptr< Vulkan::Image > & image, VkImageAspectFlags aspect, const std::string & identifier, std::shared_ptr< Vulkan::ImageView > & view) noexcept;

			/** @brief The clean-up of a failed creation and of destroyRenderTarget(). */
			void releaseGPUSide () noexcept;

			FramebufferPrecisions m_precisions;
			VkExtent3D m_extent;
			VkRect2D m_renderArea{};
			RenderTargetType m_renderTargetType;
			std::shared_ptr< Vulkan::Sync::Semaphore > m_semaphore;
			std::vector< RenderingExclusion > m_exclusions;
			std::atomic< const RenderableInstance::Abstract * > m_isolatedInstance{nullptr};
			mutable std::mutex m_clearColorMutex;
			Base::PixelFactory::Color< float > m_clearColor{0.0F, 0.0F, 0.0F, 1.0F};
			bool m_isOrthographicProjection;
			bool m_enableSyncPrimitive;
			std::atomic_bool m_refreshRequested{false};
			std::atomic_bool m_renderEveryFrame{false};
			std::atomic_bool m_renderingDisabled{false};
			std::atomic_bool m_yieldsToReflectionProvider{false};
			std::atomic_bool m_renderedOnce{false};
			std::atomic_bool m_useClearColor{false};
			bool m_scenePrepared{false};
	};
}
