#pragma once

namespace Ovl::Resources
{
	class Manager;
}

namespace Ovl::Graphics
{
	/**
	 * @brief Adds the containers of the star catalogues, of the image-like resources and of their textures (fonts, images, compressed images,
	 * cubemaps, movies, volumetric images, cubemap movies and the texture classes made from them) to the resource
	 * manager's table, in the table's order. Main thread, before the manager starts.
	 */
	void declareContainers (Resources::Manager & manager);

	/** @brief Declares the cloud shape container, which the table places after the geometry and renderable ones. */
	void declareCloudShapeContainer (Resources::Manager & manager);
}
