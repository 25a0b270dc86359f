/*
 * Forwards the renderer's program, pipeline and sampler requests to three cache objects, which
 * hold the entries and the counters. The methods here keep no state of their own and dereference
 * the caches unchecked, so all three must exist before any of these calls. Reserving, measuring
 * and clearing treat the caches together, while the other calls reach a single one.
 */
#include "Renderer.hpp"

#include "Graphics/GraphicsPipelineCache.hpp"
#include "Graphics/ProgramCache.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/SamplerCache.hpp"
#include "Tracer.hpp"

/* The program, pipeline and sampler caches: the renderer's entry points hand the requests to the three caches. */

namespace Ovl::Graphics
{
	void
	Renderer::reserveCaches ()
	{
		m_samplerCache->reserve();
		m_pipelineCache->reserve();
		m_programCache->reserve();
	}

	std::shared_ptr< Tessaline::Program >
	Renderer::findCachedProgram (const Base::ExactKey & key) const
	{
		return m_programCache->find(key);
	}

	bool
	Renderer::cacheProgram (const Base::ExactKey & key, const std::shared_ptr< Tessaline::Program > & program)
	{
		return m_programCache->store(key, program);
	}

	bool
	Renderer::finalizeGraphicsPipeline (const RenderTarget::Abstract & renderTarget, const std::shared_ptr< Tessaline::Program > & program, std::shared_ptr< Vulkan::GraphicsPipeline > & pipeline)
	{
		const auto * framebuffer = renderTarget.framebuffer();

		// A target without a framebuffer is refused before the cache is asked, and the caller's
		// pipeline pointer is left as it was.
		if ( framebuffer == nullptr )
		{
			TraceError{TracerTag} << "The render target '" << renderTarget.id() << "' has no framebuffer to finalize a pipeline for !";

			return false;
		}

		// The pipeline pointer is passed by reference, so the cache can put another pipeline in
		// its place; callers should read it again after the call.
		return m_pipelineCache->finalize(*framebuffer, program, pipeline);
	}

	bool
	Renderer::finalizeGraphicsPipeline (const Vulkan::Framebuffer & framebuffer, const std::shared_ptr< Tessaline::Program > & program, std::shared_ptr< Vulkan::GraphicsPipeline > & pipeline)
	{
		return m_pipelineCache->finalize(framebuffer, program, pipeline);
	}

	void
	Renderer::releaseStaleCacheEntries ()
	{
		// Only the pipeline cache is swept; programs and samplers stay until clearCaches().
		m_pipelineCache->releaseStaleEntries();
	}

	std::shared_ptr< Vulkan::Sampler >
	Renderer::getSampler (const std::string & name, const SamplerFiller & filler)
	{
		return m_samplerCache->get(m_device, name, filler);
	}

	void
	Renderer::countProgramCacheHit () noexcept
	{
		m_programCache->countHit();
	}

	uint32_t
	Renderer::programsCached () const noexcept
	{
		return m_programCache->programsCached();
	}

	uint32_t
	Renderer::programCacheHits () const noexcept
	{
		return m_programCache->hits();
	}

	uint32_t
	Renderer::pipelinesBuilt () const noexcept
	{
		return m_pipelineCache->pipelinesBuilt();
	}

	uint32_t
	Renderer::pipelineCacheHits () const noexcept
	{
		return m_pipelineCache->hits();
	}

	std::array< size_t, 3 >
	Renderer::cacheSizes () const
	{
		// The order is programs, pipelines, samplers, and readers of the array depend on it.
		return {m_programCache->size(), m_pipelineCache->size(), m_samplerCache->size()};
	}

	void
	Renderer::clearCaches () noexcept
	{
		m_samplerCache->clear();
		m_pipelineCache->clear();
		m_programCache->clear();
	}
}
