/*
 * Stores a row-major grid of shared tiles and checks that the codes on their touching sides agree.
 * resize() has to come first, since a grid of 0 by 0 cells makes place() refuse every coordinate.
 * Side queries go through cell() for the range check and then turn the world side into the tile's
 * own, and validate() relies on that to look past the grid's edge.
 */
#include "Layout.hpp"

#include <cmath>
#include <utility>

#include "Tracer.hpp"

namespace Ovl::TileWorld
{
	bool
	Layout::resize (uint32_t width, uint32_t depth, float tileSize) noexcept
	{
		// The finite test also stops NaN, which would pass the comparison with 0.
		if ( width < 1 || width > MaximumCellsPerSide || depth < 1 || depth > MaximumCellsPerSide || !std::isfinite(tileSize) || tileSize <= 0.0F )
		{
			TraceError{TracerTag} << "resize(" << width << ", " << depth << ", " << tileSize << "): refused (1 to " << MaximumCellsPerSide << " cells per side, a finite tile size > 0) !";

			return false;
		}

		m_cells.assign(static_cast< size_t >(width) * depth, Cell{});
		m_width = width;
		m_depth = depth;
		m_tileSize = tileSize;

		return true;
	}

	bool
	Layout::place (uint32_t x, uint32_t y, std::shared_ptr< const TileInterface > tile, Rotation rotation) noexcept
	{
		if ( x >= m_width || y >= m_depth || tile == nullptr )
		{
			TraceError{TracerTag} << "place(" << x << ", " << y << "): refused (out of the " << m_width << " × " << m_depth << " grid, or no tile) !";

			return false;
		}

		// Row-major index: in a grid 5 cells wide, (2, 3) is element 3·5 + 2 = 17.
		auto & target = m_cells[static_cast< size_t >(y) * m_width + x];
		target.tile = std::move(tile);
		target.rotation = rotation;

		return true;
	}

	const Cell *
	Layout::cell (uint32_t x, uint32_t y) const noexcept
	{
		if ( x >= m_width || y >= m_depth )
		{
			return nullptr;
		}

		return &m_cells[static_cast< size_t >(y) * m_width + x];
	}

	uint8_t
	Layout::connections (uint32_t x, uint32_t y, Side side) const noexcept
	{
		const auto * target = this->cell(x, y);

		if ( target == nullptr || target->tile == nullptr )
		{
			return 0;
		}

		// With rotation 1, world east (1) asks for own side (1 + 4 − 1) mod 4 = 0, the tile's
		// north.
		return target->tile->connections(ownSide(side, target->rotation));
	}

	bool
	Layout::validate () const noexcept
	{
		if ( m_cells.empty() )
		{
			TraceError{TracerTag} << "validate(): the layout is empty !";

			return false;
		}

		// A flag instead of an early return, so one call reports the findings of the whole grid.
		bool valid = true;

		for ( uint32_t y = 0; y < m_depth; ++y )
		{
			for ( uint32_t x = 0; x < m_width; ++x )
			{
				if ( m_cells[static_cast< size_t >(y) * m_width + x].tile == nullptr )
				{
					TraceError{TracerTag} << "validate(): the cell (" << x << ", " << y << ") holds no tile !";

					valid = false;

					continue;
				}

				/* Codes are printed as numbers, never as characters. */
				const uint32_t east = this->connections(x, y, Side::East);
				const uint32_t south = this->connections(x, y, Side::South);
				// Each shared side is compared once, from its western or northern cell. In the
				// last column x + 1 is outside the grid and reads 0, so a non-zero code on the
				// east border fails here too, as does one on the south border.
				const uint32_t eastNeighbour = this->connections(x + 1, y, Side::West);
				const uint32_t southNeighbour = this->connections(x, y + 1, Side::North);

				if ( eastNeighbour != east || southNeighbour != south )
				{
					TraceError{TracerTag} << "validate(): the cell (" << x << ", " << y << ") carries " << east << " east / " << south << " south, its neighbours " << eastNeighbour << " / " << southNeighbour << " !";

					valid = false;
				}

				/* The north border is looked at only when the west one passed: one message at most. */
				if ( (x == 0 && this->connections(x, y, Side::West) != 0) || (y == 0 && this->connections(x, y, Side::North) != 0) )
				{
					TraceError{TracerTag} << "validate(): the cell (" << x << ", " << y << ") connects through the west or north border !";

					valid = false;
				}
			}
		}

		return valid;
	}

	Layout::Vector3
	Layout::cellCentre (uint32_t x, uint32_t y) const noexcept
	{
		const auto halfWidth = static_cast< float >(m_width) * 0.5F;
		const auto halfDepth = static_cast< float >(m_depth) * 0.5F;

		// The subtraction is done in float because it goes negative: 4 cells of 16 m give centres
		// at −24, −8, 8 and 24.
		return {(static_cast< float >(x) + 0.5F - halfWidth) * m_tileSize, 0.0F, (static_cast< float >(y) + 0.5F - halfDepth) * m_tileSize};
	}
}
