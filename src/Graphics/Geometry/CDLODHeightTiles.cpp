#include "CDLODHeightTiles.hpp"

#include <algorithm>
#include <cstring>

#include "CDLODTerrainResource.hpp"

namespace Ovl::Graphics::Geometry
{
	void
	CDLODHeightTiles::quantize (const float * heights, uint32_t side, float minimumHeight, float heightRange)
	{
		m_side = 0;
		m_tiles = 0;
		m_samples.clear();
		m_columnSamples.clear();

		if ( side == 0 )
		{
			m_samples.shrink_to_fit();
			m_columnSamples.shrink_to_fit();

			return;
		}

		const uint32_t tiles = (side + TileSide - 1) >> TileShift;
		m_samples.assign(static_cast< size_t >(tiles) * tiles * TileSamples, uint16_t{0});
		m_columnSamples.assign(m_samples.size(), uint16_t{0});
		m_side = side;
		m_tiles = tiles;

		this->requantize(heights, minimumHeight, heightRange, 0, 0, side, side);
	}

	void
	CDLODHeightTiles::requantize (const float * heights, float minimumHeight, float heightRange, uint32_t minColumn, uint32_t minRow, uint32_t maxColumn, uint32_t maxRow) noexcept
	{
		maxColumn = std::min(maxColumn, m_side);
		maxRow = std::min(maxRow, m_side);

		if ( minColumn >= maxColumn || minRow >= maxRow )
		{
			return;
		}

		/* Each row of the rect is cut at the tile edges: a piece is contiguous in the heights and in its tile. */
		for ( uint32_t row = minRow; row < maxRow; ++row )
		{
			const float * line = heights + static_cast< size_t >(row) * m_side;

			for ( uint32_t column = minColumn; column < maxColumn; )
			{
				const uint32_t length = std::min(TileSide - (column & (TileSide - 1)), maxColumn - column);

				quantizeCDLODHeights(line + column, length, minimumHeight, heightRange, m_samples.data() + this->index(column, row));
				column += length;
			}
		}

		/* Then the tiles it touched are copied whole into the tiles column by column, each tile one run there too
		 * (written in order, rather than a tile row's piece at a time across every tile column). */
		for ( uint32_t tileColumn = minColumn >> TileShift; tileColumn <= (maxColumn - 1) >> TileShift; ++tileColumn )
		{
			for ( uint32_t tileRow = minRow >> TileShift; tileRow <= (maxRow - 1) >> TileShift; ++tileRow )
			{
				std::memcpy(m_columnSamples.data() + this->columnIndex(tileColumn << TileShift, tileRow << TileShift), m_samples.data() + this->index(tileColumn << TileShift, tileRow << TileShift), TileSamples * sizeof(uint16_t));
			}
		}
	}

	void
	CDLODHeightTiles::readRows (int64_t column, int64_t row, int64_t count, int64_t rows, uint16_t * out) const noexcept
	{
		if ( count <= 0 || rows <= 0 )
		{
			return;
		}

		if ( m_side == 0 )
		{
			std::fill_n(out, count * rows, uint16_t{0});

			return;
		}

		constexpr int64_t Side{TileSide};
		constexpr int64_t Mask{TileSide - 1};
		const int64_t last = static_cast< int64_t >(m_side) - 1;
		const auto tileRowSamples = static_cast< size_t >(m_tiles) * TileSamples;

		/* The columns clamp the same way on every line: those before column 0 repeat it, those past the last repeat
		 * that one, the run between is read straight. */
		const int64_t before = std::clamp(-column, int64_t{0}, count);
		const int64_t insideStart = std::max(column, int64_t{0});
		const int64_t inside = std::max(std::min(column + count, last + 1) - insideStart, int64_t{0});
		const int64_t after = count - before - inside;

		/* Lines exactly one tile wide and on a tile's columns are, within a tile, contiguous in the tiles and in out:
		 * copied a block of lines at a time. */
		const bool tileColumn = count == Side && inside == Side && (insideStart & Mask) == 0;
		const uint16_t * samples = m_samples.data();

		for ( int64_t line = 0; line < rows; )
		{
			/* A band of lines shares a tile row: its lines are a tile row apart in each tile. A clamped line repeats one
			 * sample row: alone. */
			const int64_t unclamped = row + line;
			const int64_t sampleRow = std::clamp(unclamped, int64_t{0}, last);
			const int64_t band = unclamped == sampleRow ? std::min({rows - line, Side - (sampleRow & Mask), last + 1 - sampleRow}) : 1;
			const size_t bandStart = static_cast< size_t >(sampleRow >> TileShift) * tileRowSamples + static_cast< size_t >((sampleRow & Mask) << TileShift);
			uint16_t * target = out + line * count;

			if ( tileColumn )
			{
				std::memcpy(target, samples + bandStart + (static_cast< size_t >(insideStart >> TileShift) << (2 * TileShift)), static_cast< size_t >(band * Side) * sizeof(uint16_t));
				line += band;

				continue;
			}

			/* Each line is cut at the tile edges: a head to the first edge, whole tile rows, a tail. */
			const size_t firstTile = bandStart + (static_cast< size_t >(insideStart >> TileShift) << (2 * TileShift));
			const int64_t head = std::min((Side - (insideStart & Mask)) & Mask, inside);
			const int64_t wholeTiles = (inside - head) >> TileShift;
			const int64_t tail = inside - head - (wholeTiles << TileShift);
			const size_t wholeStart = firstTile + (head > 0 ? TileSamples : 0);

			for ( int64_t lineOfBand = 0; lineOfBand < band; ++lineOfBand )
			{
				uint16_t * to = target + lineOfBand * count;
				const auto within = static_cast< size_t >(lineOfBand) * TileSide;

				if ( before > 0 )
				{
					std::fill_n(to, before, samples[bandStart + within]);
				}

				if ( head > 0 )
				{
					std::memcpy(to + before, samples + firstTile + within + static_cast< size_t >(insideStart & Mask), static_cast< size_t >(head) * sizeof(uint16_t));
				}

				if ( tail > 0 )
				{
					std::memcpy(to + before + head + (wholeTiles << TileShift), samples + wholeStart + (static_cast< size_t >(wholeTiles) << (2 * TileShift)) + within, static_cast< size_t >(tail) * sizeof(uint16_t));
				}

				if ( after > 0 )
				{
					const size_t lastSample = bandStart + within + (static_cast< size_t >(last >> TileShift) << (2 * TileShift)) + static_cast< size_t >(last & Mask);
					std::fill_n(to + before + inside, after, samples[lastSample]);
				}
			}

			/* The whole tile rows tile by tile, so that the reads run through each tile in order (copies of a known size,
			 * done inline). */
			for ( int64_t tile = 0; tile < wholeTiles; ++tile )
			{
				const uint16_t * from = samples + wholeStart + (static_cast< size_t >(tile) << (2 * TileShift));
				uint16_t * to = target + before + head + (tile << TileShift);

				for ( int64_t lineOfBand = 0; lineOfBand < band; ++lineOfBand )
				{
					std::memcpy(to + lineOfBand * count, from + lineOfBand * Side, TileSide * sizeof(uint16_t));
				}
			}

			line += band;
		}
	}

	bool
	CDLODHeightTiles::readTileColumns (int64_t column, int64_t row, int64_t count, int64_t rows, uint16_t * out) const noexcept
	{
		constexpr int64_t Side{TileSide};
		constexpr int64_t Mask{TileSide - 1};
		const auto side = static_cast< int64_t >(m_side);

		if ( count <= 0 || rows <= 0 || ((column | count) & Mask) != 0 || column < 0 || row < 0 || column + count > side || row + rows > side )
		{
			return false;
		}

		const int64_t tileColumns = count >> TileShift;

		/* One whole tile row: its tiles are one run in the tiles row by row, and in tile-column order. */
		if ( rows == Side && (row & Mask) == 0 )
		{
			const auto first = this->index(static_cast< uint32_t >(column), static_cast< uint32_t >(row));

			std::memcpy(out, m_samples.data() + first, static_cast< size_t >(tileColumns) * TileSamples * sizeof(uint16_t));

			return true;
		}

		/* Else each tile column from the tiles column by column, where its rows are one run. */
		for ( int64_t tileColumn = 0; tileColumn < tileColumns; ++tileColumn )
		{
			const auto first = this->columnIndex(static_cast< uint32_t >(column + (tileColumn << TileShift)), static_cast< uint32_t >(row));

			std::memcpy(out + tileColumn * rows * Side, m_columnSamples.data() + first, static_cast< size_t >(rows * Side) * sizeof(uint16_t));
		}

		return true;
	}
}
