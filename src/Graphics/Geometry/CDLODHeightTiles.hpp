#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Base/LargePages.hpp"

namespace Ovl::Graphics::Geometry
{
	/**
	 * @brief One square level of the terrain's 16-bit heights, side × side samples, stored in tiles of TileSide² samples
	 * (each tile's samples row by row) twice: the tiles row by row, and again column by column, so that a clipmap strip
	 * is one contiguous run per segment whether it runs along z (a row of tiles, read in the first order) or along x (a
	 * column of tiles, whose rows follow one another in the second order). No single order of the tiles can keep both
	 * neighbours of every tile beside it, and a strip copied a tile at a time costs about twice as much per byte as one
	 * run. The side is padded to whole tiles; the padding is zero and never read. Columns and rows are sample coordinates
	 * in [0, side).
	 * @note Built by the loading thread, then only read (from any thread).
	 */
	class CDLODHeightTiles final
	{
		public:

			static constexpr uint32_t TileShift{5};
			static constexpr uint32_t TileSide{1U << TileShift};
			static constexpr uint32_t TileSamples{TileSide * TileSide};

			/** @brief An empty level: every read gives 0. */
			CDLODHeightTiles () noexcept = default;

			/**
			 * @brief Takes side × side row-major heights and stores quantizeCDLODHeight() of each (over minimumHeight +
			 * [0, heightRange]); a side of 0 empties the level. Throws std::bad_alloc when the storage cannot be had.
			 */
			void quantize (const float * heights, uint32_t side, float minimumHeight, float heightRange);

			/**
			 * @brief Quantises again the samples of [minColumn, maxColumn) × [minRow, maxRow) (clamped to the level) from the
			 * same row-major heights, after they were edited; the others are left. Never allocates.
			 */
			void requantize (const float * heights, float minimumHeight, float heightRange, uint32_t minColumn, uint32_t minRow, uint32_t maxColumn, uint32_t maxRow) noexcept;

			/** @brief Samples per side (0 when empty). */
			[[nodiscard]] uint32_t side () const noexcept { return m_side; }

			/** @brief Tiles per side. */
			[[nodiscard]] uint32_t tilesPerSide () const noexcept { return m_tiles; }

			/** @brief The stored bytes, padding and both orders of the tiles included. */
			[[nodiscard]] size_t bytes () const noexcept { return (m_samples.size() + m_columnSamples.size()) * sizeof(uint16_t); }

			/** @brief The sample at (column, row), both below side(); 0 when empty. */
			[[nodiscard]]
			uint16_t
			at (uint32_t column, uint32_t row) const noexcept
			{
				return m_side == 0 ? uint16_t{0} : m_samples[this->index(column, row)];
			}

			/**
			 * @brief rows lines of count samples from (column, row) on along the columns, one line after the other into out,
			 * each coordinate clamped to [0, side) (the level's edge sample repeats past it); zeros when empty. Nothing for a
			 * count or rows of 0 or less.
			 */
			void readRows (int64_t column, int64_t row, int64_t count, int64_t rows, uint16_t * out) const noexcept;

			/**
			 * @brief The samples of [column, column + count) × [row, row + rows) a tile column at a time: for each run of
			 * TileSide columns from the left, its rows lines of TileSide samples one after the other into out (so each run is a
			 * tightly packed TileSide-wide block), one copy per tile column (one for the whole rect when it is one tile row).
			 * Only for a rect inside the level whose columns start on a tile's and span whole tiles; false (nothing written)
			 * for any other, or an empty one.
			 */
			[[nodiscard]]
			bool readTileColumns (int64_t column, int64_t row, int64_t count, int64_t rows, uint16_t * out) const noexcept;

		private:

			[[nodiscard]]
			size_t
			index (uint32_t column, uint32_t row) const noexcept
			{
				return ((static_cast< size_t >(row >> TileShift) * m_tiles + (column >> TileShift)) << (2 * TileShift)) + ((row & (TileSide - 1)) << TileShift) + (column & (TileSide - 1));
			}

			/** @brief Where (column, row) lies in the tiles column by column: a tile column's rows follow one another. */
			[[nodiscard]]
			size_t
			columnIndex (uint32_t column, uint32_t row) const noexcept
			{
				return ((static_cast< size_t >(column >> TileShift) * m_tiles) << (2 * TileShift)) + (static_cast< size_t >(row) << TileShift) + (column & (TileSide - 1));
			}

			/* The tiles row by row, then the same tiles column by column. */
			std::vector< uint16_t, Base::LargePageAllocator< uint16_t > > m_samples;
			std::vector< uint16_t, Base::LargePageAllocator< uint16_t > > m_columnSamples;
			uint32_t m_side{0};
			uint32_t m_tiles{0};
	};
}
