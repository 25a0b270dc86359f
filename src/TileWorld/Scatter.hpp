#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Layout.hpp"
#include "Relief.hpp"

namespace Ovl::TileWorld
{
	/** @brief Which zone shapes a scatter takes; any other value selects no zone. */
	enum class ZoneFilter : uint8_t
	{
		/* Rectangles, and every other shape as an arc. */
		All = 0,
		Rectangles = 1,
		Arcs = 2
	};

	/**
	 * @brief What a scatter spreads, and how.
	 * @note Defaults: zones of kind 0, a point every 2 m, a jitter of a quarter step, no margin, seed 0, no least
	 * number of points per zone, every shape.
	 */
	struct ScatterParameters
	{
		/* Only zones of this kind are scattered. */
		uint32_t kind{0};
		/* The target distance between neighbouring points, metres; finite, at least 0.25. */
		float spacing{2.0F};
		/* The random offset of each point, as a fraction of its step; finite, 0 to 0.5. */
		float jitter{0.25F};
		/* The distance kept free at a rectangle's edges or an arc's ends, metres; finite, at least 0. */
		float margin{0.0F};
		/* Mixed into every cell's random stream. */
		uint32_t seed{0};
		/* The least number of points along a zone's main direction; at most 64. */
		uint32_t minimumPerZone{0};
		ZoneFilter filter{ZoneFilter::All};
	};

	/** @brief One scattered point. */
	struct Placement
	{
		using Vector3 = Base::Math::Vector< 3, float >;

		/* World metres; Y is the relief under the point, or 0 where it gives none. */
		Vector3 position;
		/* A unit direction of the world XZ plane (Y = 0). */
		Vector3 facing;
		/* A random value the host may choose or turn its object with. */
		uint32_t variant{0};
		/* The cell the point belongs to. */
		uint32_t x{0};
		uint32_t y{0};
	};

	/** @brief The tag of the scatter's messages. */
	inline constexpr auto ScatterTracerTag{"TileWorld::Scatter"};
	/** @brief The most placements one scatter gives. */
	inline constexpr size_t MaximumPlacements{1048576};

	/**
	 * @brief Spreads points over the zones of the placed tiles: along rectangles in rows and columns, along arcs at
	 * their mid radius. Each cell draws from its own std::mt19937 seeded with its cell hash, so changing a tile never
	 * moves the points of another cell. Order: cells row by row, zones in the tile's order, points in loop order.
	 * Reads the layout, the relief and the tiles' zones; keeps no state, takes no lock.
	 * @return std::optional< std::vector< Placement > > Empty when the parameters are invalid or the relief is not
	 * sized for the layout, or when more than 1048576 points would be made (traced under "TileWorld::Scatter").
	 * Invalid arcs and zones too small for a point are skipped without a message.
	 */
	[[nodiscard]]
	std::optional< std::vector< Placement > > scatter (const Layout & layout, const Relief & relief, const ScatterParameters & parameters) noexcept;
}
