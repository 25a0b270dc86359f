#pragma once

#include <cstddef>

namespace Ovl::Scenes
{
	/**
	 * @brief How a scene builds its two octrees: the element limit of each tree's sectors (raised to 8 when below) and
	 * the levels pre-expanded at construction (0: none). The scene manager builds every scene with the defaults.
	 */
	struct SceneOctreeOptions
	{
		size_t renderingElementLimit{256};
		size_t renderingReserveDepth{0};
		size_t physicsElementLimit{32};
		size_t physicsReserveDepth{3};
	};
}
