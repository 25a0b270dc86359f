#include "Containers.hpp"

#include "IndexedVertexResource.hpp"
#include "Resources/Manager.hpp"
#include "VertexResource.hpp"

namespace Ovl::Graphics::Geometry
{
	void
	declareContainers (Resources::Manager & manager)
	{
		manager.declareContainer< VertexResource >("Geometry manager", "Geometries");
		manager.declareContainer< IndexedVertexResource >("Indexed geometry manager", "Geometries");
	}
}
