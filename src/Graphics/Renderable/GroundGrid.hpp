#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include <json/value.h>

#include "Base/VertexFactory/Grid.hpp"

/* The grid steps the ground, terrain and sea loads share. */

namespace Ovl::Resources
{
	class AbstractServiceProvider;
}

namespace Ovl::Graphics::Renderable
{
	/** @brief Height shifts of grounds and terrains at or below this magnitude leave the heights as they are (2^-23). */
	inline constexpr float NegligibleHeightShift{1.1920929e-7F};

	/**
	 * @brief Makes the grid a flat square of that size and division, with the texture repeat when it is above 0; false,
	 * the grid unchanged, when the grid refuses the size or the division (traced by the grid).
	 */
	bool initializeGroundGrid (Base::VertexFactory::Grid< float > & grid, float size, uint32_t division, float uvMultiplier);

	/**
	 * @brief Reads a ground definition file {"Ground": {"Type": type, "Data": {...}}}, merging its stores into the
	 * provider's: the "Data" value, or nothing after an error under the tag (wrongType when the type differs or the data
	 * is missing).
	 */
	[[nodiscard]]
	std::optional< Json::Value > readGroundDefinition (const std::filesystem::path & filepath, Resources::AbstractServiceProvider & serviceProvider, const char * type, const char * tracerTag, const char * wrongType);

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
