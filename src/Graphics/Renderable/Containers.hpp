#pragma once

namespace Ovl::Resources
{
	class Manager;
}

namespace Ovl::Graphics::Renderable
{
	/** @brief Declares the mesh, multi-layer mesh, sprite, sky box, dynamic sky, ground and sea containers, in the order of the resource manager's table. */
	void declareContainers (Resources::Manager & manager);
}
