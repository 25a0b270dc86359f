/*
 * Stores a topology and a vertex count for draws without buffers; the default load() forwards zero
 * vertices, and JSON data is refused.
 */
#include "PulledVertexResource.hpp"

#include "Tracer.hpp"

namespace Ovl::Graphics::Geometry
{
	PulledVertexResource::PulledVertexResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: Interface{serviceProvider, std::move(name), flags}
	{

	}

	bool
	PulledVertexResource::load ()
	{
		return this->load(Topology::TriangleStrip, 0);
	}

	bool
	PulledVertexResource::load (const Json::Value & /*data*/)
	{
		TraceError{ClassId} << "A pulled-vertex geometry is built by its owner, never loaded from data !";

		return false;
	}

	bool
	PulledVertexResource::load (Topology topology, uint32_t vertexCount)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		// Changed only after initializeEnqueuing() accepts, so a refused call keeps the earlier
		// values.
		m_topology = topology;
		m_vertexCount = vertexCount;

		return this->setLoadSuccess(true);
	}
}
