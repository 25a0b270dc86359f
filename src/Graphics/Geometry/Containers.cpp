/*
 * Registers the geometry resource types with the resource manager, one call per type. The calls
 * differ only in the type and its label and share one store name, so a further geometry type needs
 * its own line here.
 */
#include "Containers.hpp"

#include "IndexedVertexResource.hpp"
#include "PulledVertexResource.hpp"
#include "RawVertexResource.hpp"
#include "Resources/Manager.hpp"
#include "VertexGridResource.hpp"
#include "VertexResource.hpp"

namespace Ovl::Graphics::Geometry
{
	void
	declareContainers (Resources::Manager & manager)
	{
		manager.declareContainer< VertexResource >("Geometry manager", "Geometries");
		manager.declareContainer< IndexedVertexResource >("Indexed geometry manager", "Geometries");
		manager.declareContainer< RawVertexResource >("Raw geometry manager", "Geometries");
		manager.declareContainer< RawIndexedVertexResource >("Raw indexed geometry manager", "Geometries");
		manager.declareContainer< PulledVertexResource >("Pulled vertex geometry manager", "Geometries");
		manager.declareContainer< VertexGridResource >("Grid geometry manager", "Geometries");
	}
}
