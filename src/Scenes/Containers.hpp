#pragma once

namespace Ovl::Resources
{
	class Manager;
}

namespace Ovl::Scenes
{
	/** @brief Declares the scene-definition container ("Scene definition manager", store "Scenes"). Main thread, before the manager starts. */
	void declareContainers (Resources::Manager & manager);
}
