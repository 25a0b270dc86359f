#include "Renderer.hpp"

#include "Graphics/StoredPipelineCache.hpp"

/* The driver's pipeline cache kept on disk between runs: the renderer's entry points hand the requests to it. */

namespace Ovl::Graphics
{
	std::filesystem::path
	Renderer::pipelineCacheDirectory () const
	{
		return m_storedPipelineCache->directory();
	}

	uint32_t
	Renderer::pipelineCacheRestores () const noexcept
	{
		return m_storedPipelineCache->restores();
	}

	void
	Renderer::waitPipelineCacheRestore ()
	{
		m_storedPipelineCache->wait();
	}
}
