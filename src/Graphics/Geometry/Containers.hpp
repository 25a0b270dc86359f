#pragma once

namespace Ovl::Resources
{
	class Manager;
}

namespace Ovl::Graphics::Geometry
{
	/** @brief Adds the geometry containers to the resource manager's table, all on the store "Geometries". Main thread, before the manager starts. */
	void declareContainers (Resources::Manager & manager);
}
