#pragma once

#include <cstdint>

#include "Base/VertexFactory/Grid.hpp"

/* The grid steps the ground, terrain and sea loads share. */

namespace Ovl::Graphics::Renderable
{
	/**
	 * @brief The division raised to the next power of two (1 for 0 and 1), as diamond-square needs; traces the snap as
	 * information under the tag when it changes the division.
	 */
	[[nodiscard]]
	uint32_t snapDivisionForDiamondSquare (uint32_t division, const char * tracerTag);

	/**
	 * @brief Adds the shift to every height when its magnitude exceeds the threshold, then moves the grid's box to the
	 * new heights (its radius half the largest extent); false, nothing changed, for a shift within the threshold.
	 */
	bool shiftGridHeights (Base::VertexFactory::Grid< float > & grid, float shift, float threshold);
}
