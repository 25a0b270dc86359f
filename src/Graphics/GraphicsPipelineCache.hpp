#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Base/ExactKey.hpp"

namespace Ovl::Tessaline
{
	class Program;
}

namespace Ovl::Vulkan
{
	class DeferredDestructor;
	class Framebuffer;
	class GraphicsPipeline;
	class RenderPass;
}

namespace Ovl::Graphics
{
	class ProgramCache;

	/**
	 * @brief The renderer's cache of finalised graphics pipelines: a pipeline of one state is built once per render pass
	 * and program layout. It knows what it holds for each render pass, so that the pipelines and the programs finalised
	 * for a destroyed render pass (a resize) are evicted and never handed out again.
	 * @note Any thread: one lock guards the map, the render-pass uses and the counters. A finalisation that misses runs
	 * outside it, so that threads build pipelines of different states at the same time; a thread asking for a state that
	 * another one is building waits for it, so two threads never build the same pipeline twice. The deferred destructor
	 * and the program cache must outlive the cache.
	 */
	class GraphicsPipelineCache final
	{
		public:

			/** @brief The trace tag (the renderer's). */
			static constexpr auto TracerTag{"RendererService"};

			/** @brief The entries reserved at start-up. */
			static constexpr size_t ReservedEntries{100};

			/** @brief Evicted pipelines are retired through the deferred destructor, evicted programs leave the program cache. */
			GraphicsPipelineCache (Vulkan::DeferredDestructor & deferredDestructor, ProgramCache & programCache) noexcept;

			GraphicsPipelineCache (const GraphicsPipelineCache & copy) = delete;
			GraphicsPipelineCache (GraphicsPipelineCache && other) = delete;
			GraphicsPipelineCache & operator= (const GraphicsPipelineCache & copy) = delete;
			GraphicsPipelineCache & operator= (GraphicsPipelineCache && other) = delete;

			~GraphicsPipelineCache ();

			/** @brief Reserves the map for ReservedEntries pipelines. */
			void reserve ();

			/**
			 * @brief Finalises a configured pipeline for the framebuffer's render pass and the program's layout, or replaces
			 * the caller's pointer by the pipeline of identical state already built for that render pass; evicts the entries
			 * of destroyed render passes first.
			 * @return false, with an Error, for an empty pipeline, a framebuffer without a created render pass or a failed
			 * finalisation; nothing is cached then.
			 */
			bool finalize (const Vulkan::Framebuffer & framebuffer, const std::shared_ptr< Tessaline::Program > & program, std::shared_ptr< Vulkan::GraphicsPipeline > & pipeline);

			/** @brief Drops the pipelines (retired through the deferred destructor) and the programs of destroyed render passes. */
			void releaseStaleEntries ();

			/** @brief Destroys every cached pipeline on the device and empties the cache; the counters stay. The GPU must be idle. */
			void clear () noexcept;

			/** @brief The pipelines held. */
			[[nodiscard]]
			size_t size () const;

			/** @brief The pipelines finalised since the renderer was built. */
			[[nodiscard]]
			uint32_t pipelinesBuilt () const noexcept { return m_pipelinesBuilt.load(std::memory_order_relaxed); }

			/** @brief The requests answered by a pipeline already built. */
			[[nodiscard]]
			uint32_t hits () const noexcept { return m_hits.load(std::memory_order_relaxed); }

		private:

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

			/** @brief Under the lock: notes that the program serves that render pass; forgets a render pass that holds nothing. */
			void recordProgramUse (uint64_t renderPassSerial, const std::shared_ptr< Tessaline::Program > & program);

			/** @brief Under the lock: takes the entries of destroyed render passes out; returns their programs. */
			std::vector< std::weak_ptr< Tessaline::Program > > evictStaleRenderPasses (std::vector< std::shared_ptr< Vulkan::GraphicsPipeline > > & evicted);

			/** @brief Outside the lock: retires the evicted pipelines after the frames in flight and takes the programs out of their cache. */
			void retire (std::vector< std::shared_ptr< Vulkan::GraphicsPipeline > > & evicted, const std::vector< std::weak_ptr< Tessaline::Program > > & programs);

			Vulkan::DeferredDestructor & m_deferredDestructor;
			ProgramCache & m_programCache;
			mutable std::mutex m_lock;
			/* Signalled whenever a build ends, well or not. */
			std::condition_variable m_built;
			std::unordered_map< Base::ExactKey, CachedPipeline > m_pipelines;
			/* The states being built outside the lock. */
			std::unordered_set< Base::ExactKey > m_building;
			std::unordered_map< uint64_t, RenderPassUse > m_renderPassUses;
			std::atomic_uint32_t m_pipelinesBuilt{0};
			std::atomic_uint32_t m_hits{0};
	};
}
