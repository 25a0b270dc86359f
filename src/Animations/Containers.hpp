#pragma once

namespace Ovl::Resources
{
	class Manager;
}

namespace Ovl::Animations
{
	/** @brief Declares the skeleton and animation-clip containers, in the order of the resource manager's table. */
	void declareContainers (Resources::Manager & manager);
}
