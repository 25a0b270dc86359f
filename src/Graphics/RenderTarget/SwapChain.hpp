#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <volk.h>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/StaticVector.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"
#include "Vulkan/AbstractDeviceDependentObject.hpp"
#include "Vulkan/SwapChainStatus.hpp"

namespace Ovl
{
	class Settings;
}

namespace Ovl::Vulkan
{
	class Queue;

	/** @brief Setting: three images (and a present mode that lets the GPU run ahead) when the surface allows it. */
	constexpr auto VideoEnableTripleBufferingKey{"Core/Video/EnableTripleBuffering"};
	constexpr auto DefaultVideoEnableTripleBuffering{true};
	/** @brief Setting: presentation waits for the vertical blank. */
	constexpr auto VideoEnableVSyncKey{"Core/Video/EnableVSync"};
	constexpr auto DefaultVideoEnableVSync{true};
	/** @brief Setting: the chain's images are B8G8R8A8 sRGB instead of UNORM. */
	constexpr auto VideoEnableSRGBKey{"Core/Video/EnableSRGB"};
	constexpr auto DefaultEnableSRGB{false};
	/** @brief Setting: the view distance of the main view (the connected camera sets the one in use). */
	constexpr auto GraphicsViewDistanceKey{"Core/Graphics/ViewDistance"};
	constexpr auto DefaultGraphicsViewDistance{10000.0F};

	/**
	 * @brief The main render target: the chain of images the renderer draws each frame into and hands to the window. In a
	 * window-less run an engine-owned ring of images stands in for the presentation engine: "acquiring" takes the next
	 * image of the ring and signals the semaphore, "presenting" consumes the render-finished semaphore; the rest of the
	 * frame runs unchanged.
	 * @note Threads. The rendering thread (the main thread at start-up) creates, acquires, presents and recreates. The
	 * status may be set to Degraded by any thread at any time (window resize handling, the renderer's checks): it is
	 * atomic, and the two transitions that must not overwrite a concurrent degradation (Creating to Ready, Ready to
	 * Degraded) are compare-and-exchange operations. Failures are traced under "VulkanSwapChain" and reported by false or
	 * an empty optional; nothing throws.
	 */
	class SwapChain final : public AbstractDeviceDependentObject, public Graphics::RenderTarget::Abstract
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanSwapChain"};

			/** @brief The device name of the render target (its id is this, "_" and the address). */
			static constexpr auto DeviceName{"VulkanSwapChain"};

			/** @brief The most images the engine handles. */
			static constexpr uint32_t MaxImages{5};

			/** @brief The objects drawing into one image needs. */
			struct Frame
			{
				Frame () noexcept = default;
				Frame (const Frame & copy) = delete;
				Frame (Frame && other) noexcept = default;
				Frame & operator= (const Frame & copy) = delete;
				Frame & operator= (Frame && other) noexcept = default;

				/** @brief Releases the objects on the device, last field first, then the framebuffers. */
				~Frame ();

				/** @brief Destroys every object on the device and forgets it (the record stays to be refilled). */
				void release () noexcept;

				std::unique_ptr< Framebuffer > framebuffer;
				std::unique_ptr< Framebuffer > postProcessFramebuffer;
				std::unique_ptr< Framebuffer > offscreenCompositeFramebuffer;
				std::shared_ptr< Image > msaaColorImage;
				std::shared_ptr< ImageView > msaaColorImageView;
				std::shared_ptr< Image > msaaDepthStencilImage;
				std::shared_ptr< ImageView > msaaDepthImageView;
				std::shared_ptr< ImageView > msaaStencilImageView;
				std::shared_ptr< Image > colorImage;
				std::shared_ptr< ImageView > colorImageView;
				std::shared_ptr< Image > depthStencilImage;
				std::shared_ptr< ImageView > depthImageView;
				std::shared_ptr< ImageView > stencilImageView;
			};

			/** @brief The image count chosen for a surface, with the buffering switches it leaves. */
			struct ImageCountChoice
			{
				uint32_t imageCount{1};
				bool tripleBufferingEnabled{false};
				bool vSyncEnabled{false};
			};

			/** @brief The present mode chosen for a surface and why (the text of the information trace). */
			struct PresentModeChoice
			{
				VkPresentModeKHR presentMode{VK_PRESENT_MODE_FIFO_KHR};
				const char * reason{""};
			};

			/** @brief The depth and stencil resolve modes of the multisampled main pass. */
			struct ResolveModes
			{
				VkResolveModeFlagBits depth{VK_RESOLVE_MODE_NONE};
				VkResolveModeFlagBits stencil{VK_RESOLVE_MODE_NONE};
			};

			/**
			 * @brief Reads the settings; refreshes the window surface's answers for the device (windowed). Creates nothing.
			 * The renderer must have its device. Must be owned by a shared pointer (a virtual device). Main thread.
			 */
			SwapChain (Graphics::Renderer & renderer, Settings & settings, bool showInformation) noexcept;

			SwapChain (const SwapChain & copy) = delete;
			SwapChain (SwapChain && other) = delete;
			SwapChain & operator= (const SwapChain & copy) = delete;
			SwapChain & operator= (SwapChain && other) = delete;

			/** @brief Releases the GPU side when it still exists. */
			~SwapChain () override;

			/* ---- Device object. ---- */

			/** @brief createRenderTarget() with the renderer the chain was built with (also after a destruction); false on failure (traced). */
			bool createOnHardware () override;

			/** @brief destroyRenderTarget(); true. */
			bool destroyFromHardware () override;

			/* ---- Render target. ---- */

			/** @brief One view-data region per image. */
			[[nodiscard]]
			uint32_t frameRegionCount (const Graphics::Renderer & renderer) const noexcept override;

			[[nodiscard]]
			uint8_t videoType () const noexcept override { return 1; }

			void setViewDistance (float distance) noexcept override;

			[[nodiscard]]
			float viewDistance () const noexcept override;

			void updateViewRangesProperties (float fovOrNear, float distanceOrFar) noexcept override;

			void updateNearestObjectDistance (float distance) noexcept override;

			/** @brief Width ÷ height of the extent; 0 when the height is 0. */
			[[nodiscard]]
			float aspectRatio () const noexcept override;

			[[nodiscard]]
			bool isCubemap () const noexcept override { return false; }

			/** @brief The main framebuffer of the current image; null without images. */
			[[nodiscard]]
			const Framebuffer * framebuffer () const noexcept override;

			[[nodiscard]]
			const Graphics::ViewMatricesInterface & viewMatrices () const noexcept override { return m_viewMatrices; }

			[[nodiscard]]
			Graphics::ViewMatricesInterface & viewMatrices () noexcept override { return m_viewMatrices; }

			/** @brief Created and Ready. */
			[[nodiscard]]
			bool isReadyForRendering () const noexcept override;

			/** @brief Refused with an error: a frame is captured by the renderer, inside its frame. */
			[[nodiscard]]
			bool capture (TransferManager & transferManager, uint32_t layerIndex, bool keepAlpha, bool withDepth, bool withStencil, CapturePixmaps & result) const noexcept override;

			/** @brief The post-process framebuffer of the current image; null without images. */
			[[nodiscard]]
			const Framebuffer * postProcessFramebuffer () const noexcept override;

			void updateVideoDeviceProperties (float fovOrNear, float distanceOrFar, bool isOrthographicProjection) noexcept override;

			[[nodiscard]]
			Base::Math::CartesianFrame< float > getWorldCoordinates () const noexcept override { return m_worldCoordinates; }

			void updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & worldCoordinates, const Base::Math::Vector< 3, float > & worldVelocity) noexcept override;

			/** @brief The chain's images are not sampled: false. */
			[[nodiscard]]
			bool writeCombinedImageSampler (const DescriptorSet & descriptorSet, uint32_t binding) const noexcept override;

			/* ---- Frames. Rendering thread. ---- */

			/**
			 * @brief Acquires the next image; the semaphore is signalled when it may be written. Window-less: the next image
			 * of the ring, the semaphore signalled by an empty submission. Empty when the chain is not Ready, when the
			 * chain is out of date (Degraded), not ready (Uninitialized), on time-out, or on an error (Failed); traced.
			 */
			[[nodiscard]]
			std::optional< uint32_t > acquireNextImage (const Sync::Semaphore * imageAvailable, uint64_t timeoutNanoseconds) noexcept;

			/**
			 * @brief Presents an image once the render-finished semaphore is signalled. Window-less: an empty submission
			 * consumes the semaphore. A suboptimal or out-of-date result degrades the chain, an error fails it (traced).
			 */
			void present (uint32_t imageIndex, const Queue * queue, VkSemaphore renderFinished) noexcept;

			/**
			 * @brief Recreates the chain for a new size on the same surface (after Renderer::waitForRenderingIdle()). False on failure
			 * (traced), the status then stays Creating until the renderer marks it Degraded to retry.
			 */
			bool recreate () noexcept;

			/** @brief recreate() with a new window surface (window-less: recreate()). False on failure (traced). */
			bool fullRecreate () noexcept;

			/** @brief Marks a Ready chain Degraded when the window's framebuffer no longer matches its extent (traced). */
			void degradeIfExtentIsStale () noexcept;

			/** @brief Creating becomes Ready, unless the chain was degraded meanwhile (it then stays Degraded, traced). */
			void publishReady () noexcept;

			/** @brief Applies the projection values to the view matrices for the current extent. */
			void updateViewProperties () noexcept;

			/* ---- State. ---- */

			[[nodiscard]]
			SwapChainStatus status () const noexcept { return m_status.load(std::memory_order_acquire); }

			/** @brief Stores a status (the renderer marks the chain Degraded to have it recreated). Any thread. */
			void setStatus (SwapChainStatus status) noexcept { m_status.exchange(status, std::memory_order_acq_rel); }

			[[nodiscard]]
			uint32_t imageCount () const noexcept { return m_imageCount; }

			[[nodiscard]]
			uint32_t currentImageIndex () const noexcept { return m_currentImageIndex; }

			/** @brief Null when no chain exists (always in a window-less run). */
			[[nodiscard]]
			VkSwapchainKHR handle () const noexcept { return m_handle; }

			/** @brief Filled by every (re)creation: format, extent, usage and image count, also in a window-less run. */
			[[nodiscard]]
			const VkSwapchainCreateInfoKHR & createInfo () const noexcept { return m_createInfo; }

			[[nodiscard]]
			VkFormat colorFormat () const noexcept { return m_createInfo.imageFormat; }

			/** @brief The layout the post-process and composite passes leave an image in. */
			[[nodiscard]]
			VkImageLayout finalColorLayout () const noexcept { return m_isHeadless ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_PRESENT_SRC_KHR; }

			[[nodiscard]]
			VkPresentModeKHR presentMode () const noexcept { return m_createInfo.presentMode; }

			/** @brief Whether presenting blocks the rendering thread (FIFO and FIFO-relaxed, never window-less). */
			[[nodiscard]]
			bool isPresentationBlocking () const noexcept { return isPresentationBlocking(m_createInfo.presentMode, m_isHeadless); }

			[[nodiscard]]
			bool isHeadless () const noexcept { return m_isHeadless; }

			/**
			 * @brief Gives the window-less image ring this colour format from its next (re)creation on (tests and diagnostics
			 * of the frames' consumers; the format must allow colour attachment and transfer source). VK_FORMAT_UNDEFINED
			 * restores B8G8R8A8 (sRGB or UNORM per the settings). Main thread, while no frame is drawn.
			 */
			void setWindowLessColorFormat (VkFormat format) noexcept { m_windowLessColorFormat = format; }

			[[nodiscard]]
			bool isTripleBufferingEnabled () const noexcept { return m_tripleBufferingEnabled; }

			[[nodiscard]]
			bool isVSyncEnabled () const noexcept { return m_vSyncEnabled; }

			[[nodiscard]]
			bool isSRGBEnabled () const noexcept { return m_sRGBEnabled; }

			[[nodiscard]]
			bool isPerspectiveProjection () const noexcept { return m_isPerspectiveProjection; }

			/** @brief The per-image records (as many as images). */
			[[nodiscard]]
			const Base::StaticVector< Frame, MaxImages > & frames () const noexcept { return m_frames; }

			/** @brief The current image's colour image, depth-stencil image and offscreen-composite framebuffer; null without images. */
			[[nodiscard]]
			const std::shared_ptr< Image > & currentColorImage () const noexcept;

			[[nodiscard]]
			const std::shared_ptr< Image > & currentDepthStencilImage () const noexcept;

			[[nodiscard]]
			const Framebuffer * offscreenCompositeFramebuffer () const noexcept;

			/** @brief The format of the first record's depth-stencil image; undefined without one. */
			[[nodiscard]]
			VkFormat depthStencilFormat () const noexcept;

			/** @brief The resolve modes the multisampled main pass uses on this device. */
			[[nodiscard]]
			ResolveModes resolveModes () const noexcept;

			/* ---- The choices, from what a surface and a device report (pure; traced as the creation traces them). ---- */

			/** @brief B8G8R8A8 sRGB or UNORM with the sRGB non-linear colour space, else the first format (warning); empty when none. */
			[[nodiscard]]
			static std::optional< VkSurfaceFormatKHR > chooseSurfaceFormat (const std::vector< VkSurfaceFormatKHR > & formats, bool sRGBEnabled, bool showInformation) noexcept;

			/** @brief The image count and the buffering switches it leaves (one image switches both off, a minimum of 3 forces triple buffering). */
			[[nodiscard]]
			static ImageCountChoice chooseImageCount (const VkSurfaceCapabilitiesKHR & capabilities, bool tripleBufferingEnabled, bool vSyncEnabled) noexcept;

			/** @brief The framebuffer size clamped per axis to the surface's image extent limits. */
			[[nodiscard]]
			static VkExtent2D chooseExtent (const VkSurfaceCapabilitiesKHR & capabilities, uint32_t framebufferWidth, uint32_t framebufferHeight) noexcept;

			/** @brief The first available mode of the preference list of the switches; FIFO (always available) last. */
			[[nodiscard]]
			static PresentModeChoice choosePresentMode (const std::vector< VkPresentModeKHR > & presentModes, bool vSyncEnabled, bool tripleBufferingEnabled, bool showInformation) noexcept;

			/** @brief Whether presenting in this mode blocks (FIFO, FIFO-relaxed), never in a window-less run. */
			[[nodiscard]]
			static bool isPresentationBlocking (VkPresentModeKHR presentMode, bool headless) noexcept { return !headless && (presentMode == VK_PRESENT_MODE_FIFO_KHR || presentMode == VK_PRESENT_MODE_FIFO_RELAXED_KHR); }

			/**
			 * @brief Depth from sample zero, stencil not resolved when the device allows it (independent resolves, or a lone
			 * "none"); otherwise stencil from sample zero as well (the device wants identical modes).
			 */
			[[nodiscard]]
			static ResolveModes chooseResolveModes (const VkPhysicalDeviceDepthStencilResolveProperties & properties) noexcept;

			/** @brief Whether the engine takes a chain of that many images (1 to 5); traces the refusal. */
			static bool acceptImageCount (uint32_t imageCount) noexcept;

			/** @brief The name of a present mode ("FIFO", ...; "UNKNOWN" for another value). */
			[[nodiscard]]
			static const char * presentModeName (VkPresentModeKHR presentMode) noexcept;

		protected:

			[[nodiscard]]
			std::shared_ptr< RenderPass > createRenderPass (Graphics::Renderer & renderer) const noexcept override;

			bool onCreate (Graphics::Renderer & renderer) noexcept override;

			void onDestroy () noexcept override;

			/** @brief A depth-stencil image (also a transfer source) with a depth view and a stencil view when their bits are asked for. */
			bool createDepthStencilBuffer (const std::shared_ptr< Device > & device, std::shared_ptr< Image > & image, std::shared_ptr< ImageView > & depthView, std::shared_ptr< ImageView > & stencilView, const std::string & name) const noexcept override;

		private:

			/* Chain creation (SwapChain.cpp). */

			/** @brief Fills createInfo and creates the chain (window-less: describes the ring); the old chain is destroyed. */
			bool createBaseSwapChain (VkSwapchainKHR oldSwapChain) noexcept;

			bool createWindowedSwapChain (VkSwapchainKHR oldSwapChain) noexcept;

			/** @brief Counts the images and sizes the records. */
			bool prepareFrameData () noexcept;

			void destroySwapChainHandle () noexcept;

			/** @brief The end of both recreations: the chain, its images, the view for the new extent, then Ready. */
			bool completeRecreation (VkSwapchainKHR oldSwapChain, const char * baseFailure) noexcept;

			/** @brief The window's framebuffer size; each axis at least 1 in a window-less run. */
			[[nodiscard]]
			VkExtent2D windowFramebufferSize () const noexcept;

			/* Per-image objects (SwapChain.Frames.cpp). */

			bool createFramebuffer () noexcept;

			[[nodiscard]]
			std::vector< VkImage > retrieveSwapChainImages () const noexcept;

			bool createImageArray () noexcept;

			bool createColorBuffer (VkImage swapChainImage, std::shared_ptr< Image > & image, std::shared_ptr< ImageView > & view, const std::string & name) const noexcept;

			bool createMultisampleImages (Frame & frame, uint32_t index) const noexcept;

			[[nodiscard]]
			std::shared_ptr< RenderPass > createPostProcessRenderPass (Graphics::Renderer & renderer) const noexcept;

			[[nodiscard]]
			std::shared_ptr< RenderPass > createOffscreenCompositeRenderPass (Graphics::Renderer & renderer) const noexcept;

			bool createFramebufferArray (const std::shared_ptr< RenderPass > & renderPass) noexcept;

			bool createPostProcessFramebufferArray (const std::shared_ptr< RenderPass > & renderPass) noexcept;

			bool createOffscreenCompositeFramebufferArray (const std::shared_ptr< RenderPass > & renderPass) noexcept;

			/** @brief One framebuffer per record into the slot, with the multisample views first when asked; traces the failing index. */
			bool fillFramebuffers (const std::shared_ptr< RenderPass > & renderPass, std::unique_ptr< Framebuffer > Frame::* slot, bool multisampled, const char * failure) noexcept;

			/** @brief Releases the device objects of every record; the status becomes Uninitialized. */
			void resetFramebuffer () noexcept;

			/** @brief Whether the precisions ask for a depth-stencil image. */
			[[nodiscard]]
			bool hasDepthStencil () const noexcept { return this->precisions().depthBits() > 0 || this->precisions().stencilBits() > 0; }

			[[nodiscard]]
			bool isMultisampled () const noexcept { return this->precisions().samples() > 1; }

			Graphics::Renderer & m_renderer;
			VkSwapchainKHR m_handle{VK_NULL_HANDLE};
			VkSwapchainCreateInfoKHR m_createInfo{};
			std::atomic< SwapChainStatus > m_status{SwapChainStatus::Uninitialized};
			uint32_t m_imageCount{0};
			uint32_t m_currentImageIndex{0};
			Base::StaticVector< Frame, MaxImages > m_frames;
			Graphics::ViewMatrices2DUBO m_viewMatrices;
			Base::Math::CartesianFrame< float > m_worldCoordinates;
			float m_fovOrNear{0.0F};
			float m_distanceOrFar{0.0F};
			bool m_showInformation;
			bool m_isPerspectiveProjection{false};
			bool m_tripleBufferingEnabled{DefaultVideoEnableTripleBuffering};
			bool m_vSyncEnabled{DefaultVideoEnableVSync};
			bool m_sRGBEnabled{DefaultEnableSRGB};
			bool m_isHeadless{false};
			VkFormat m_windowLessColorFormat{VK_FORMAT_UNDEFINED};
	};
}
