#pragma once

#include <cstdint>

namespace Ovl::Scenes
{
	/**
	 * @brief The copies of the render state: the logics thread fills one while the rendering thread draws another, and
	 * the third waits between them. Every per-slot record of the scene, its entities and their components has this many.
	 */
	inline constexpr uint32_t RenderStateSlotCount{3};
}
