#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "Base/Math/Vector.hpp"

namespace Ovl::TileWorld
{
	struct TileContext;
	class SurfaceSink;

	/**
	 * @brief A side of a cell. The grid lies in the world XZ plane, Y up: columns run along +X, rows along +Z, row 0
	 * is the northern row, so north is −Z and east is +X.
	 */
	enum class Side : uint8_t
	{
		North = 0,
		East = 1,
		South = 2,
		West = 3
	};

	/**
	 * @brief The quarter turns of a placed tile. Stored unchanged; every use takes it modulo 4 (a stored 5 acts as 1).
	 * A tile is authored in its own frame and turned into the world by the helpers below.
	 */
	using Rotation = uint8_t;

	/** @brief The world side that the tile's own side faces once turned: (own + rotation) mod 4. */
	[[nodiscard]]
	constexpr
	Side
	worldSide (Side ownSide, Rotation rotation) noexcept
	{
		return static_cast< Side >((static_cast< uint32_t >(ownSide) + rotation % 4U) % 4U);
	}

	/** @brief The tile's own side that shows on a world side once turned: (world − rotation) mod 4. */
	[[nodiscard]]
	constexpr
	Side
	ownSide (Side worldSide, Rotation rotation) noexcept
	{
		return static_cast< Side >((static_cast< uint32_t >(worldSide) + 4U - rotation % 4U) % 4U);
	}

	/** @brief The world corner (NW 0, NE 1, SE 2, SW 3, clockwise seen from above) where the tile's own corner k lies. */
	[[nodiscard]]
	constexpr
	uint32_t
	worldCorner (uint32_t ownCorner, Rotation rotation) noexcept
	{
		return (ownCorner % 4U + rotation % 4U) % 4U;
	}

	/** @brief An own vector (x, z) of the XZ plane turned into the world: r = 1 gives (−z, x), 2 (−x, −z), 3 (z, −x). */
	[[nodiscard]]
	constexpr
	std::array< float, 2 >
	turnToWorld (float x, float z, Rotation rotation) noexcept
	{
		switch ( rotation % 4U )
		{
			case 1 :
				return {-z, x};

			case 2 :
				return {-x, -z};

			case 3 :
				return {z, -x};

			default :
				return {x, z};
		}
	}

	/** @brief The unit vector (x, z) of a world side: north (0, −1), east (1, 0), south (0, 1), west (−1, 0). */
	[[nodiscard]]
	constexpr
	std::array< float, 2 >
	sideDirection (Side side) noexcept
	{
		switch ( side )
		{
			case Side::East :
				return {1.0F, 0.0F};

			case Side::South :
				return {0.0F, 1.0F};

			case Side::West :
				return {-1.0F, 0.0F};

			default :
				return {0.0F, -1.0F};
		}
	}

	/** @brief Which of a tile's own edges use the axis slope: none, the own X edges (1) or the own Z edges (2). */
	enum class SlopeAxis : uint8_t
	{
		None = 0,
		X = 1,
		Z = 2
	};

	/**
	 * @brief How steep the relief may be on a tile, in rise per metre of its lattice edges. Valid rules have both
	 * slopes finite and within 0 to 10 (the relief refuses others).
	 * @note Defaults: a slope of 1 on every edge, no axis.
	 */
	struct SlopeRule
	{
		float slope{1.0F};
		float axisSlope{1.0F};
		SlopeAxis axis{SlopeAxis::None};
	};

	/** @brief The shape of a zone; other values are not valid (the scatter takes them as arcs when it takes all). */
	enum class ZoneShape : uint8_t
	{
		Rectangle = 0,
		Arc = 1
	};

	/**
	 * @brief A zone of a tile, in 1/32 of the tile side in the tile's own frame: (0, 0) at its NW corner, x towards its
	 * own east, z towards its own south, 32 at the opposite edges. A point on an arc at angle θ and radius r lies at
	 * (centreX + r·cos θ, centreZ + r·sin θ).
	 * @note Defaults: everything 0, facing north, a rectangle.
	 */
	struct Zone
	{
		/* Rectangle: first column and row, columns and rows. */
		uint8_t x{0};
		uint8_t z{0};
		uint8_t width{0};
		uint8_t depth{0};
		/* Arc: start angle (valid up to 4π in magnitude) and sweep (valid in (0, 2π]), in radians. */
		float startAngle{0.0F};
		float sweep{0.0F};
		/* Arc: centre (valid up to 32) and radii (valid when inner < outer). */
		uint8_t centreX{0};
		uint8_t centreZ{0};
		uint8_t innerRadius{0};
		uint8_t outerRadius{0};
		/* Arc: placements face the centre instead of away from it. */
		bool inward{false};
		/* Chosen by the host: what grows or is drawn there. */
		uint32_t kind{0};
		/* Rectangle: the own side its placements face. */
		Side side{Side::North};
		ZoneShape shape{ZoneShape::Rectangle};
	};

	/**
	 * @brief A square tile that the host implements and hands to the layout as a shared pointer to const.
	 * @note The tile world calls these from the host's thread, one call at a time. The zones must stay valid for the
	 * duration of one scatter or one build call.
	 */
	class TileInterface
	{
		public:

			TileInterface (const TileInterface & copy) = delete;
			TileInterface (TileInterface && other) = delete;
			TileInterface & operator= (const TileInterface & copy) = delete;
			TileInterface & operator= (TileInterface && other) = delete;

			virtual ~TileInterface () = default;

			/** @brief The tile's name, used in messages. */
			[[nodiscard]]
			virtual std::string_view name () const noexcept = 0;

			/** @brief The connection code on an own side; 0: nothing crosses it. Two cells connect when their codes on the shared side are equal. */
			[[nodiscard]]
			virtual uint8_t connections (Side side) const noexcept = 0;

			/** @brief How steep the relief may be on the tile: the same rule at every call (the relief asks a run of cells of one tile once). */
			[[nodiscard]]
			virtual SlopeRule slopeRule () const noexcept = 0;

			/** @brief The tile's zones, in the order that the scatter and the overlays follow. */
			[[nodiscard]]
			virtual std::span< const Zone > zones () const noexcept = 0;

			/** @brief Writes the tile's geometry into the sink's slot shapes; false: the tile refuses to build. */
			[[nodiscard]]
			virtual bool build (const TileContext & context, SurfaceSink & sink) const noexcept = 0;

		protected:

			TileInterface () noexcept = default;
	};

	/** @brief One grid cell: its tile (empty: none) and the tile's quarter turns. */
	struct Cell
	{
		std::shared_ptr< const TileInterface > tile;
		Rotation rotation{0};
	};

	/**
	 * @brief A grid of cells centred on the world origin: the cell (x, y) has its centre at
	 * ((x + 0.5 − width/2)·tileSize, 0, (y + 0.5 − depth/2)·tileSize). Refusals are traced as errors under the tag
	 * "TileWorld::Layout" and leave the layout unchanged; nothing throws.
	 * @note A new layout has no cells and a tile size of 16 m. No lock: one thread at a time, the host serialises
	 * its calls; the layout shares ownership of its tiles.
	 */
	class Layout final
	{
		public:

			static constexpr auto TracerTag{"TileWorld::Layout"};
			static constexpr uint32_t MaximumCellsPerSide{512};
			static constexpr float DefaultTileSize{16.0F};

			using Vector3 = Base::Math::Vector< 3, float >;

			/**
			 * @brief Replaces every cell by an empty cell with rotation 0 and stores the sizes: 1 to 512 cells per side,
			 * a finite tile size above 0 (subnormal sizes included).
			 * @return bool False when refused (traced; the previous grid and its tiles are kept).
			 */
			bool resize (uint32_t width, uint32_t depth, float tileSize) noexcept;

			/**
			 * @brief Puts a tile in the cell (x, y) with its quarter turns, releasing the previous one.
			 * @return bool False when the cell is outside the grid or the pointer is empty (traced).
			 */
			bool place (uint32_t x, uint32_t y, std::shared_ptr< const TileInterface > tile, Rotation rotation) noexcept;

			/** @brief The cell (x, y), or null outside the grid. */
			[[nodiscard]]
			const Cell * cell (uint32_t x, uint32_t y) const noexcept;

			/** @brief The code that the tile of the cell (x, y) shows on a world side; 0 outside the grid or without a tile. */
			[[nodiscard]]
			uint8_t connections (uint32_t x, uint32_t y, Side side) const noexcept;

			/**
			 * @brief Checks every cell (x fastest): it holds a tile, its east and south codes equal the codes its
			 * neighbours show back (0 beyond the grid or an empty neighbour), nothing crosses the west or north border.
			 * @return bool False when the layout is empty or any cell fails; one error traced per finding.
			 */
			[[nodiscard]]
			bool validate () const noexcept;

			/** @brief The world centre of the cell (x, y), Y = 0; no range check. */
			[[nodiscard]]
			Vector3 cellCentre (uint32_t x, uint32_t y) const noexcept;

			/** @brief The cells, row-major: the cell (x, y) at y·width + x. */
			[[nodiscard]] const std::vector< Cell > & cells () const noexcept { return m_cells; }
			/** @brief Cells per row (along X). */
			[[nodiscard]] uint32_t width () const noexcept { return m_width; }
			/** @brief Rows (along Z). */
			[[nodiscard]] uint32_t depth () const noexcept { return m_depth; }
			/** @brief The side of a cell, metres. */
			[[nodiscard]] float tileSize () const noexcept { return m_tileSize; }

		private:

			std::vector< Cell > m_cells;
			uint32_t m_width{0};
			uint32_t m_depth{0};
			float m_tileSize{DefaultTileSize};
	};
}
