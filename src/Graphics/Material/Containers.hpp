#pragma once

namespace Ovl::Resources
{
	class Manager;
}

namespace Ovl::Graphics::Material
{
	/** @brief Adds the material containers to the resource manager's table, on the store "Materials". Main thread, before the manager starts. */
	void declareContainers (Resources::Manager & manager);
}
