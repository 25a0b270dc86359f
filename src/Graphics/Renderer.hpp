#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <volk.h>

#include "Base/StaticVector.hpp"
#include "Graphics/SharedUBOManager.hpp"
#include "Graphics/VertexBufferFormatManager.hpp"
#include "ServiceInterface.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/TransferManager.hpp"

namespace Ovl
{
	class PrimaryServices;
	class Settings;
	class Window;

	namespace Resources
	{
		class Manager;
	}

	namespace Vulkan
	{
		class DescriptorPool;
		class Device;
		class Instance;
		class Queue;
		class Sampler;
		class SwapChain;

		namespace Sync
		{
			class Semaphore;
		}
	}
}

namespace Ovl::Graphics
{
	namespace RenderTarget
	{
		class Abstract;
	}

	/**
	 * @brief The rendering service: owns the graphics device handle, the GPU-side services the engine draws with
	 * (transfer and layout managers, shader manager, shared uniform buffers, vertex formats), the descriptor pool, the
	 * swap chain and the per-image present semaphores.
	 * @note Built, started and stopped on the main thread before the rendering thread starts and after it stopped. The
	 * accessors are plain references for the objects that draw; what they give is valid while the renderer is usable.
	 */
	class Renderer final : public ServiceInterface
	{
		public:

			/** @brief The class identifier, also the trace tag and the console object name. */
			static constexpr auto ClassId{"RendererService"};
			static constexpr auto TracerTag{ClassId};

			/** @brief The most swap-chain images (and frames in flight) the renderer handles. */
			static constexpr uint32_t MaxFrames{5};

			/** @brief The deferred destructor's frame count until the rendering system exists. */
			static constexpr uint32_t InitialFrameDelay{5};

			/**
			 * @brief Builds every owned service; creates no GPU object. The references must outlive the renderer.
			 * Main thread.
			 */
			Renderer (PrimaryServices & primaryServices, Resources::Manager & resourceManager, Vulkan::Instance & vulkanInstance, Window & window) noexcept;

			Renderer (const Renderer & copy) = delete;
			Renderer (Renderer && other) = delete;
			Renderer & operator= (const Renderer & copy) = delete;
			Renderer & operator= (Renderer && other) = delete;

			~Renderer () override;

			/** @brief The graphics device; null before the start-up obtained it and after the stop. */
			[[nodiscard]]
			const std::shared_ptr< Vulkan::Device > & device () const noexcept { return m_device; }

			/** @brief The queue frames are submitted to; null before the start-up. */
			[[nodiscard]]
			Vulkan::Queue * graphicsQueue () const noexcept { return m_graphicsQueue; }

			[[nodiscard]]
			PrimaryServices & primaryServices () const noexcept { return m_primaryServices; }

			[[nodiscard]]
			Resources::Manager & resourceManager () const noexcept { return m_resourceManager; }

			[[nodiscard]]
			Vulkan::Instance & vulkanInstance () const noexcept { return m_vulkanInstance; }

			[[nodiscard]]
			Window & window () const noexcept { return m_window; }

			[[nodiscard]]
			Vulkan::TransferManager & transferManager () noexcept { return m_transferManager; }

			[[nodiscard]]
			Vulkan::LayoutManager & layoutManager () noexcept { return m_layoutManager; }

			[[nodiscard]]
			Tessaline::ShaderManager & shaderManager () noexcept { return m_shaderManager; }

			[[nodiscard]]
			SharedUBOManager & sharedUBOManager () noexcept { return m_sharedUBOManager; }

			[[nodiscard]]
			VertexBufferFormatManager & vertexBufferFormatManager () noexcept { return m_vertexBufferFormatManager; }

			[[nodiscard]]
			Vulkan::DeferredDestructor & deferredDestructor () noexcept { return m_deferredDestructor; }

			/** @brief The general descriptor pool; null before the start-up. */
			[[nodiscard]]
			const std::shared_ptr< Vulkan::DescriptorPool > & descriptorPool () const noexcept { return m_descriptorPool; }

			/** @brief The swap chain; null before the start-up and after the stop. */
			[[nodiscard]]
			const std::shared_ptr< Vulkan::SwapChain > & swapChain () const noexcept { return m_swapChain; }

			/** @brief The target the frame is composed in (the swap chain); null when it does not exist. */
			[[nodiscard]]
			std::shared_ptr< RenderTarget::Abstract > mainRenderTarget () const noexcept;

			/**
			 * @brief Marks the swap chain Degraded so that the frame loop recreates it (a resize, a changed surface); nothing
			 * without a swap chain. Any thread between the start-up and the stop (the chain is made and dropped on the main thread).
			 */
			void setSwapChainDegraded () noexcept;

			/** @brief How many frames may be in flight: the swap-chain image count once the rendering system exists, else 1. */
			[[nodiscard]]
			uint32_t framesInFlight () const noexcept { return m_framesInFlight; }

			/** @brief The frame slot being recorded, 0 to framesInFlight() - 1. */
			[[nodiscard]]
			uint32_t currentFrameIndex () const noexcept { return m_currentFrameIndex.load(std::memory_order_acquire); }

			/** @brief Whether the run has no window ("-W" / "--window-less"): the swap chain is an offscreen ring. */
			[[nodiscard]]
			bool isWindowless () const noexcept { return m_windowless; }

			/** @brief The present-ready semaphore of a swap-chain image; null past the image count. Rendering thread. */
			[[nodiscard]]
			Vulkan::Sync::Semaphore * presentSemaphore (uint32_t imageIndex) const noexcept;

			/**
			 * @brief Sizes the rendering system for a swap chain of imageCount images: the deferred destructor's frame
			 * count and one present semaphore per image. A count of 0 or above MaxFrames is refused (traced). Main thread
			 * at start-up, rendering thread when the swap chain is recreated with another count.
			 */
			bool createRenderingSystem (uint32_t imageCount) noexcept;

			/** @brief Fills a sampler description from the settings. */
			using SamplerFiller = std::function< void (Settings & settings, VkSamplerCreateInfo & createInfo) >;

			/**
			 * @brief A shared sampler: the description starts with nearest filters, repeat addressing, no anisotropy (1.0),
			 * no comparison (always), level of detail 0 to 1000 and an opaque black integer border, then the filler changes
			 * it. Anisotropy is limited to the device (at least 1) and switched off where the device lacks it or the value is
			 * not finite. Equal descriptions share one sampler whatever the name, which only names failures. Null, with an
			 * error, when the sampler cannot be made. Any thread (the cache locks itself).
			 */
			[[nodiscard]]
			std::shared_ptr< Vulkan::Sampler > getSampler (const std::string & name, const SamplerFiller & filler) noexcept;

		private:

			/** @copydoc ServiceInterface::onInitialize */
			bool onInitialize () override;

			/** @copydoc ServiceInterface::onTerminate */
			bool onTerminate () override;

			/** @brief The start-up after the instance was checked: device, queue, sub-services, pool, swap chain, rendering system. */
			bool initializeRenderingStack ();

			/** @brief Starts the owned GPU services in order; false when an essential one fails (traced as fatal). */
			bool initializeSubServices ();

			bool createDescriptorPool ();

			/** @brief Drops the cached samplers (before the device goes). */
			void clearSamplers () noexcept;

			/** @brief Destroys the swap chain on the device and drops it. */
			void releaseSwapChain () noexcept;

			PrimaryServices & m_primaryServices;
			Resources::Manager & m_resourceManager;
			Vulkan::Instance & m_vulkanInstance;
			Window & m_window;
			std::shared_ptr< Vulkan::Device > m_device;
			Vulkan::Queue * m_graphicsQueue{nullptr};
			Vulkan::TransferManager m_transferManager;
			Vulkan::LayoutManager m_layoutManager;
			Tessaline::ShaderManager m_shaderManager;
			SharedUBOManager m_sharedUBOManager;
			VertexBufferFormatManager m_vertexBufferFormatManager;
			std::vector< ServiceInterface * > m_subServices;
			std::shared_ptr< Vulkan::DescriptorPool > m_descriptorPool;
			std::shared_ptr< Vulkan::SwapChain > m_swapChain;
			Vulkan::DeferredDestructor m_deferredDestructor{InitialFrameDelay};
			Base::StaticVector< std::unique_ptr< Vulkan::Sync::Semaphore >, MaxFrames > m_presentSemaphores;
			std::map< std::string, std::shared_ptr< Vulkan::Sampler >, std::less<> > m_samplers;
			std::mutex m_samplersAccess;
			uint32_t m_framesInFlight{1};
			std::atomic_uint32_t m_currentFrameIndex{0};
			bool m_windowless{false};
	};
}
