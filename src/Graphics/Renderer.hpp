#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <json/value.h>

#include "Base/ExactKey.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/StaticVector.hpp"
#include "Base/Thread.hpp"
#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/RendererFrameScope.hpp"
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

	namespace Tessaline
	{
		class Program;
	}

	namespace Vulkan
	{
		class DescriptorPool;
		class Device;
		class Framebuffer;
		class GraphicsPipeline;
		class Image;
		class Instance;
		class Queue;
		class RenderPass;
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

	namespace Geometry
	{
		class Interface;
	}

	namespace Material
	{
		class Interface;
	}

	/**
	 * @brief The rendering service: owns the graphics device handle, the GPU-side services the engine draws with
	 * (transfer and layout managers, shader manager, shared uniform buffers, bindless textures, vertex formats), the
	 * descriptor pool, the swap chain, the per-image frame scopes and present semaphores, the program, pipeline and
	 * sampler caches, the pipeline cache stored between runs and the queues of video-memory updates.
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

			/* Frame scopes. */

			/** @brief Releases the per-frame state: the frame scopes and the present semaphores. The GPU must be idle. */
			void destroyRenderingSystem () noexcept;

			/** @brief The frame scope of a frame slot; null past the frame-scope count. Rendering thread. */
			[[nodiscard]]
			RendererFrameScope * frameScope (uint32_t frameIndex) noexcept;

			/** @brief The number of frame scopes: the swap-chain image count once the rendering system exists, else 0. */
			[[nodiscard]]
			uint32_t frameScopeCount () const noexcept { return static_cast< uint32_t >(m_frameScopes.size()); }

			/* Program, pipeline and sampler caches. Any thread: each cache has its own lock. */

			/** @brief Fills a sampler description; receives the settings and a description holding the defaults. */
			using SamplerFiller = std::function< void (Settings & settings, VkSamplerCreateInfo & createInfo) >;

			/** @brief The program stored under the key; empty when absent. */
			[[nodiscard]]
			std::shared_ptr< Tessaline::Program > findCachedProgram (const Base::ExactKey & key) const;

			/** @brief Stores a program; false (silently) when the pointer is empty or the key is taken (the stored program stays). */
			bool cacheProgram (const Base::ExactKey & key, const std::shared_ptr< Tessaline::Program > & program);

			/**
			 * @brief Finalises a configured pipeline for the framebuffer's render pass and the program's layout, or replaces
			 * the caller's pointer by the pipeline of identical state already built for that render pass. Entries of a render
			 * pass that was destroyed (a resize) are evicted with the programs finalised for it, never handed out again.
			 * @return false, with an Error, when the framebuffer has no created render pass or the finalisation fails; nothing is cached then.
			 */
			bool finalizeGraphicsPipeline (const Vulkan::Framebuffer & framebuffer, const std::shared_ptr< Tessaline::Program > & program, std::shared_ptr< Vulkan::GraphicsPipeline > & pipeline);

			/** @brief The same on the render target's framebuffer; false, with an Error, when the target has none. */
			bool finalizeGraphicsPipeline (const RenderTarget::Abstract & renderTarget, const std::shared_ptr< Tessaline::Program > & program, std::shared_ptr< Vulkan::GraphicsPipeline > & pipeline);

			/**
			 * @brief A sampler of the description the filler makes from the defaults; requests with equal descriptions share
			 * one sampler whatever their names. A chained structure must outlive the call (static storage).
			 * @return An empty pointer, with an Error, for an empty filler, a chained structure the cache cannot compare,
			 * no device, or a creation failure.
			 */
			[[nodiscard]]
			std::shared_ptr< Vulkan::Sampler > getSampler (const std::string & name, const SamplerFiller & filler);

			/** @brief Drops the pipelines (retired through the deferred destructor) and the programs of destroyed render passes. */
			void releaseStaleCacheEntries ();

			/** @brief Counts a program found in a renderable's or the renderer's cache (program generators call it). */
			void countProgramCacheHit () noexcept { m_programCacheHits.fetch_add(1, std::memory_order_relaxed); }

			[[nodiscard]]
			uint32_t programsCached () const noexcept { return m_programsCached.load(std::memory_order_relaxed); }

			[[nodiscard]]
			uint32_t programCacheHits () const noexcept { return m_programCacheHits.load(std::memory_order_relaxed); }

			[[nodiscard]]
			uint32_t pipelinesBuilt () const noexcept { return m_pipelinesBuilt.load(std::memory_order_relaxed); }

			[[nodiscard]]
			uint32_t pipelineCacheHits () const noexcept { return m_pipelineCacheHits.load(std::memory_order_relaxed); }

			/** @brief The entries of the three caches: programs, pipelines, samplers. */
			[[nodiscard]]
			std::array< size_t, 3 > cacheSizes () const;

			/**
			 * @brief The sampler cache key of a description: its 16 numeric fields widened to 64 bits, and every chained
			 * structure by content (reduction mode, custom border colour). False for a chained structure of another kind.
			 */
			static bool samplerKey (const VkSamplerCreateInfo & createInfo, Base::ExactKey & key);

			/* On-disk pipeline cache. Main thread. */

			/** @brief The folder of the stored pipeline cache ("pipeline-cache" in the cache directory). */
			[[nodiscard]]
			std::filesystem::path pipelineCacheDirectory () const;

			/** @brief How many starts restored the stored pipeline cache into the device. */
			[[nodiscard]]
			uint32_t pipelineCacheRestores () const noexcept { return m_pipelineCacheRestoreState->restores.load(std::memory_order_acquire); }

			/** @brief Waits for a pipeline-cache restore that is still running. */
			void waitPipelineCacheRestore ();

			/* Video-memory update queues. The requests come from any thread; the flushes run on the rendering thread. */

			/** @brief Queues a material for an upload of its changed properties at the next frame; an empty or expired pointer is ignored. */
			void requestMaterialVideoMemoryUpdate (const std::weak_ptr< Material::Interface > & material);

			/** @brief Queues a geometry for the publication of its staged vertex data at the next frame; an empty or expired pointer is ignored. */
			void requestGeometryVideoMemoryUpdate (const std::weak_ptr< Geometry::Interface > & geometry);

			/** @brief Adds a geometry whose synthesized surface is refreshed every frame it was drawn in the previous one, until it dies. */
			void registerSurfaceGeometry (const std::weak_ptr< Geometry::Interface > & geometry);

			/** @brief Updates the queued materials, in request order, and empties the queue. Rendering thread. */
			void flushMaterialVideoMemoryUpdates ();

			/** @brief Updates the queued geometries that are created, in request order, and empties the queue. Rendering thread. */
			void flushGeometryVideoMemoryUpdates ();

			/**
			 * @brief Prunes the dead surface geometries and refreshes those drawn in the previous frame, from the camera of
			 * the main render target's read slot; without a main render target it only prunes. Rendering thread.
			 */
			void updateSurfaceGeometries (uint32_t readStateIndex);

			/** @brief Prunes the dead surface geometries and refreshes those drawn in the previous frame, from a camera position. Rendering thread. */
			void refreshSurfaceGeometries (const Base::Math::Vector< 3, float > & cameraPosition);

			/** @brief The rendered frames, counted by the frame before its flushes. */
			[[nodiscard]]
			uint64_t frameCounter () const noexcept { return m_frameCounter.load(std::memory_order_acquire); }

			/** @brief Counts one rendered frame. Rendering thread. */
			void countFrame () noexcept { m_frameCounter.fetch_add(1, std::memory_order_acq_rel); }

			/** @brief The queued requests: materials, geometries, registered surface geometries. */
			[[nodiscard]]
			std::array< size_t, 3 > pendingVideoMemoryUpdates () const;

			/* GPU memory and texture memory reports. Any thread; they only read snapshots. */

			/**
			 * @brief The live device-memory allocations grouped by heap, kind and usage, largest first, at most top groups:
			 * an array of objects "heap", "kind", "usage", "count", "MiB", "largestMiB". Empty without a device or allocator.
			 */
			[[nodiscard]]
			Json::Value gpuAllocationGroups (size_t top) const;

			/** @brief The device memory of the loaded textures and of the textures of the loaded standard materials. */
			[[nodiscard]]
			Json::Value textureMemoryReport (size_t top) const;

			/* Bindless texture table. */

			[[nodiscard]]
			BindlessTextureManager & bindlessTextureManager () noexcept { return m_bindlessTextureManager; }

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

			/** @brief Destroys the swap chain on the device and drops it. */
			void releaseSwapChain () noexcept;

			/* Caches. */

			/** @brief One stored pipeline and the render pass it was built for. */
			struct CachedPipeline
			{
				std::shared_ptr< Vulkan::GraphicsPipeline > pipeline;
				uint64_t renderPassSerial{0};
			};

			/** @brief What the caches hold for one render pass, to evict it when the render pass goes. */
			struct RenderPassUse
			{
				std::weak_ptr< const Vulkan::RenderPass > renderPass;
				std::vector< Base::ExactKey > pipelineKeys;
				std::vector< std::weak_ptr< Tessaline::Program > > programs;
			};

			/** @brief Reserves the caches at start-up. */
			void reserveCaches ();

			/** @brief Destroys every cached sampler and pipeline on the device and empties the three caches. */
			void clearCaches () noexcept;

			/** @brief Under the pipeline lock: takes the entries of destroyed render passes out; returns their programs. */
			std::vector< std::weak_ptr< Tessaline::Program > > evictStaleRenderPasses (std::vector< std::shared_ptr< Vulkan::GraphicsPipeline > > & evicted);

			/** @brief Removes the dead surface geometries; returns the live ones. */
			std::vector< std::shared_ptr< Geometry::Interface > > pruneSurfaceGeometries ();

			/** @brief Removes the programs from the program cache. */
			void evictPrograms (const std::vector< std::weak_ptr< Tessaline::Program > > & programs);

			/* On-disk pipeline cache. */

			/** @brief What the restore thread shares with the renderer (it may outlive neither, but owns its copy). */
			struct PipelineCacheRestoreState
			{
				std::atomic_bool running{false};
				std::atomic_uint32_t restores{0};
			};

			/** @brief Gives the stored pipeline cache back to the device (on a thread of its own), or an empty live cache. */
			void loadPipelineCache ();

			/** @brief Writes the device's pipeline cache beside the stored one, then renames it over. */
			void savePipelineCache () const;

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
			uint32_t m_framesInFlight{1};
			std::atomic_uint32_t m_currentFrameIndex{0};
			bool m_windowless{false};
			/* Frame scopes, caches, pipeline-cache restore, update queues and the bindless table. */
			BindlessTextureManager m_bindlessTextureManager;
			Base::StaticVector< RendererFrameScope, MaxFrames > m_frameScopes;
			mutable std::mutex m_programCacheLock;
			std::unordered_map< Base::ExactKey, std::shared_ptr< Tessaline::Program > > m_programCache;
			mutable std::mutex m_pipelineCacheLock;
			std::unordered_map< Base::ExactKey, CachedPipeline > m_pipelineCache;
			std::unordered_map< uint64_t, RenderPassUse > m_renderPassUses;
			mutable std::mutex m_samplerCacheLock;
			std::unordered_map< Base::ExactKey, std::shared_ptr< Vulkan::Sampler > > m_samplerCache;
			std::atomic_uint32_t m_programsCached{0};
			std::atomic_uint32_t m_programCacheHits{0};
			std::atomic_uint32_t m_pipelinesBuilt{0};
			std::atomic_uint32_t m_pipelineCacheHits{0};
			Base::Thread m_pipelineCacheRestoreThread;
			std::shared_ptr< PipelineCacheRestoreState > m_pipelineCacheRestoreState{std::make_shared< PipelineCacheRestoreState >()};
			mutable std::mutex m_materialUpdatesLock;
			std::vector< std::weak_ptr< Material::Interface > > m_materialUpdates;
			mutable std::mutex m_geometryUpdatesLock;
			std::vector< std::weak_ptr< Geometry::Interface > > m_geometryUpdates;
			mutable std::mutex m_surfaceGeometriesLock;
			std::vector< std::weak_ptr< Geometry::Interface > > m_surfaceGeometries;
			std::atomic_uint64_t m_frameCounter{0};
	};
}
