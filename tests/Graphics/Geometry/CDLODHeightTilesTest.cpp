#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "Graphics/Geometry/CDLODHeightTiles.hpp"

namespace Ovl::Graphics::Geometry
{
	namespace
	{
		constexpr float Lowest{-40.0F};
		constexpr float Range{130.0F};

		/** @brief The 16-bit quantisation over [Lowest, Lowest + Range], written out from its definition (halves up). */
		uint16_t
		referenceQuantize (float height)
		{
			const double scaled = std::round((static_cast< double >(height) - Lowest) * (65535.0 / Range));

			return static_cast< uint16_t >(std::clamp(scaled, 0.0, 65535.0));
		}

		/** @brief side² random row-major heights over the range and a little past both ends, a quarter a hair from a rounding boundary. */
		std::vector< float >
		randomHeights (uint32_t side, uint32_t seed)
		{
			std::mt19937 random{seed};
			std::uniform_real_distribution< float > anywhere{Lowest - 2.0F, Lowest + Range + 2.0F};
			std::vector< float > heights(static_cast< size_t >(side) * side);

			for ( size_t index = 0; index < heights.size(); ++index )
			{
				heights[index] = index % 4 == 3 ? static_cast< float >(Lowest + (static_cast< double >(random() % 65535) + 0.5) * (Range / 65535.0)) : anywhere(random);
			}

			return heights;
		}

		/** @brief The sample a clamped read of (column, row) gives, from the row-major heights. */
		uint16_t
		clampedSample (const std::vector< float > & heights, uint32_t side, int64_t column, int64_t row)
		{
			const auto last = static_cast< int64_t >(side) - 1;

			return referenceQuantize(heights[static_cast< size_t >(std::clamp(row, int64_t{0}, last)) * side + static_cast< size_t >(std::clamp(column, int64_t{0}, last))]);
		}

		/** @brief A read of rows lines of count samples from (column, row). */
		struct ReadCase
		{
			const char * name;
			int64_t column;
			int64_t row;
			int64_t count;
			int64_t rows;
		};

		/** @brief A level of 129 random samples per side: five tiles per side, the last holding one column and one row. */
		class LevelOf129 : public ::testing::Test
		{
			protected:

				static constexpr uint32_t Side{129};

				void
				SetUp () override
				{
					m_level.quantize(m_heights.data(), Side, Lowest, Range);
				}

				const std::vector< float > m_heights{randomHeights(Side, 5)};
				CDLODHeightTiles m_level;
		};
	}

	TEST(CDLODHeightTiles, EverySampleIsTheQuantisedHeightWhateverTheSide)
	{
		/* Sides under one tile, exactly one, one past, several with a partial last tile, and a terrain level's. */
		for ( const uint32_t side : {1U, 7U, 32U, 33U, 64U, 65U, 100U, 257U} )
		{
			const auto heights = randomHeights(side, side);
			CDLODHeightTiles level;
			level.quantize(heights.data(), side, Lowest, Range);

			const uint32_t tiles = (side + 31) / 32;
			ASSERT_EQ(level.side(), side);
			EXPECT_EQ(level.tilesPerSide(), tiles);
			EXPECT_EQ(level.bytes(), 2 * static_cast< size_t >(tiles) * tiles * 32 * 32 * sizeof(uint16_t)) << "both orders of the tiles, padded to whole tiles";

			size_t wrong = 0;

			for ( uint32_t row = 0; row < side; ++row )
			{
				for ( uint32_t column = 0; column < side; ++column )
				{
					wrong += level.at(column, row) != referenceQuantize(heights[static_cast< size_t >(row) * side + column]) ? 1U : 0U;
				}
			}

			EXPECT_EQ(wrong, 0U) << "side " << side;

			/* The whole level read back in one go is the row-major quantisation. */
			std::vector< uint16_t > all(static_cast< size_t >(side) * side);
			level.readRows(0, 0, side, side, all.data());

			for ( size_t index = 0; index < all.size(); ++index )
			{
				ASSERT_EQ(all[index], referenceQuantize(heights[index])) << "side " << side << ", sample " << index;
			}

			/* So are the whole tile columns read a tile column at a time, every row of each. */
			const uint32_t wholeColumns = side / 32 * 32;

			if ( wholeColumns > 0 )
			{
				std::vector< uint16_t > blocks(static_cast< size_t >(wholeColumns) * side);
				ASSERT_TRUE(level.readTileColumns(0, 0, wholeColumns, side, blocks.data())) << "side " << side;

				for ( size_t index = 0; index < blocks.size(); ++index )
				{
					const size_t column = index / (32 * static_cast< size_t >(side)) * 32 + index % 32;
					const size_t row = index / 32 % side;

					ASSERT_EQ(blocks[index], referenceQuantize(heights[row * side + column])) << "side " << side << ", column " << column << ", row " << row;
				}
			}
		}
	}

	TEST_F(LevelOf129, ReadsClampToTheEdgesAndWriteNothingPastTheirLines)
	{
		/* Tile-wide, tile-aligned columns are copied a block of lines at a time: from a tile's first row, from inside it,
		 * across tile rows, into the last partial tile and past the rows' ends; the others a run per tile. */
		for ( const auto & [name, column, row, count, rows] : {
			ReadCase{"one tile column, whole tiles", 32, 0, 32, 64}, ReadCase{"one tile column from inside a tile", 64, 5, 32, 50},
			ReadCase{"one tile column into the partial last tile", 96, 90, 32, 39}, ReadCase{"one tile column past both row ends", 0, -7, 32, 150},
			ReadCase{"the partial last tile column", 128, 3, 32, 9}, ReadCase{"a tile wide but off its columns", 33, 10, 32, 40},
			ReadCase{"a strip along x across tiles", 5, 60, 100, 8}, ReadCase{"across the first column", -20, 17, 50, 20},
			ReadCase{"across the last column", 110, 120, 40, 30}, ReadCase{"wholly before", -500, -3, 12, 4}, ReadCase{"wholly past", 129, 200, 3, 3},
			ReadCase{"over both edges", -40, -40, 220, 220}, ReadCase{"one sample", 77, 31, 1, 1}
		} )
		{
			/* A guard past the lines shows a write beyond count × rows. */
			std::vector< uint16_t > out(static_cast< size_t >(count * rows) + 1, 0xBEEF);
			m_level.readRows(column, row, count, rows, out.data());

			size_t wrong = 0;

			for ( int64_t line = 0; line < rows; ++line )
			{
				for ( int64_t index = 0; index < count; ++index )
				{
					wrong += out[static_cast< size_t >(line * count + index)] != clampedSample(m_heights, Side, column + index, row + line) ? 1U : 0U;
				}
			}

			EXPECT_EQ(wrong, 0U) << name;
			EXPECT_EQ(out.back(), 0xBEEF) << name << ": written past the lines";
		}

		/* Nothing is read or written for an empty run. */
		std::vector< uint16_t > untouched(4, 0xBEEF);
		m_level.readRows(0, 0, 0, 4, untouched.data());
		m_level.readRows(0, 0, 4, 0, untouched.data());
		m_level.readRows(0, 0, -3, 2, untouched.data());
		EXPECT_TRUE(std::ranges::all_of(untouched, [] (uint16_t sample) { return sample == 0xBEEF; }));
	}

	TEST_F(LevelOf129, TileColumnReadsGiveEachTileColumnAsABlockAndRefuseAnyOtherRect)
	{
		for ( const auto & [name, column, row, count, rows] : {
			ReadCase{"one tile column of whole tiles", 32, 0, 32, 64}, ReadCase{"one whole tile row", 0, 32, 96, 32},
			ReadCase{"two tile columns from inside a tile across tile rows", 32, 5, 64, 50},
			ReadCase{"a tile row's part, inside one tile row", 64, 70, 64, 9}, ReadCase{"into the partial last tile row", 64, 96, 32, 33},
			ReadCase{"every whole tile column", 0, 0, 128, 129}
		} )
		{
			/* A guard past the blocks shows a write beyond count × rows. */
			std::vector< uint16_t > out(static_cast< size_t >(count * rows) + 1, 0xBEEF);
			ASSERT_TRUE(m_level.readTileColumns(column, row, count, rows, out.data())) << name;

			/* Block b holds columns [column + 32 b, column + 32 b + 32), its rows one after the other. */
			size_t wrong = 0;

			for ( int64_t block = 0; block < count / 32; ++block )
			{
				for ( int64_t line = 0; line < rows; ++line )
				{
					for ( int64_t index = 0; index < 32; ++index )
					{
						wrong += out[static_cast< size_t >((block * rows + line) * 32 + index)] != clampedSample(m_heights, Side, column + block * 32 + index, row + line) ? 1U : 0U;
					}
				}
			}

			EXPECT_EQ(wrong, 0U) << name;
			EXPECT_EQ(out.back(), 0xBEEF) << name << ": written past the blocks";
		}

		/* Any other rect is refused and nothing is written. */
		for ( const auto & [name, column, row, count, rows] : {
			ReadCase{"off the tiles' columns", 33, 0, 32, 8}, ReadCase{"a part of a tile wide", 32, 0, 48, 8},
			ReadCase{"into the partial last tile column", 128, 0, 32, 4}, ReadCase{"before the first column", -32, 0, 32, 4},
			ReadCase{"before the first row", 0, -1, 32, 4}, ReadCase{"past the last row", 0, 100, 32, 30},
			ReadCase{"no column", 0, 0, 0, 4}, ReadCase{"no row", 0, 0, 32, 0}
		} )
		{
			std::vector< uint16_t > out(32 * 32, 0xBEEF);
			EXPECT_FALSE(m_level.readTileColumns(column, row, count, rows, out.data())) << name;
			EXPECT_TRUE(std::ranges::all_of(out, [] (uint16_t sample) { return sample == 0xBEEF; })) << name << ": a refused read wrote";
		}

		uint16_t untouched{0xBEEF};
		EXPECT_FALSE(CDLODHeightTiles{}.readTileColumns(0, 0, 32, 1, &untouched)) << "an empty level";
		EXPECT_EQ(untouched, 0xBEEF);
	}

	TEST(CDLODHeightTiles, AnEditedRectIsQuantisedAgainAndNothingElse)
	{
		constexpr uint32_t Side{100};
		auto heights = randomHeights(Side, 9);
		CDLODHeightTiles level;
		level.quantize(heights.data(), Side, Lowest, Range);
		const auto before = heights;

		/* Every height changes; only the rect, cut across tile edges and past the level's side, is quantised again. */
		for ( auto & height : heights )
		{
			height = Lowest + Range - (height - Lowest);
		}

		struct Rect
		{
			uint32_t minColumn;
			uint32_t minRow;
			uint32_t maxColumn;
			uint32_t maxRow;
		};

		const Rect rect{20, 30, 140, 70};
		level.requantize(heights.data(), Lowest, Range, rect.minColumn, rect.minRow, rect.maxColumn, rect.maxRow);

		size_t wrong = 0;

		for ( uint32_t row = 0; row < Side; ++row )
		{
			for ( uint32_t column = 0; column < Side; ++column )
			{
				const bool edited = column >= rect.minColumn && column < rect.maxColumn && row >= rect.minRow && row < rect.maxRow;
				const auto & source = edited ? heights : before;

				wrong += level.at(column, row) != referenceQuantize(source[static_cast< size_t >(row) * Side + column]) ? 1U : 0U;
			}
		}

		EXPECT_EQ(wrong, 0U);

		/* Both orders of the tiles were quantised again: a strip across the rect's edges read a tile column at a time
		 * (from the tiles column by column) and row by row (from the tiles row by row) holds the same samples. */
		constexpr int64_t Rows{80};
		std::vector< uint16_t > columns(96 * Rows);
		std::vector< uint16_t > rows(96 * Rows);
		ASSERT_TRUE(level.readTileColumns(0, 10, 96, Rows, columns.data()));
		level.readRows(0, 10, 96, Rows, rows.data());
		wrong = 0;

		for ( int64_t line = 0; line < Rows; ++line )
		{
			for ( int64_t column = 0; column < 96; ++column )
			{
				const auto fromColumns = columns[static_cast< size_t >((column / 32 * Rows + line) * 32 + column % 32)];

				wrong += fromColumns != rows[static_cast< size_t >(line * 96 + column)] || fromColumns != level.at(static_cast< uint32_t >(column), static_cast< uint32_t >(line + 10)) ? 1U : 0U;
			}
		}

		EXPECT_EQ(wrong, 0U);
	}

	TEST(CDLODHeightTiles, AnEmptyLevelReadsZeros)
	{
		CDLODHeightTiles level;
		std::vector< uint16_t > out(6, 0xBEEF);
		level.readRows(-1, 4, 3, 2, out.data());
		EXPECT_TRUE(std::ranges::all_of(out, [] (uint16_t sample) { return sample == 0; }));
		EXPECT_EQ(level.at(0, 0), 0U);

		/* Quantising a side of 0 empties a filled level. */
		const std::vector< float > heights(64, 1.0F);
		level.quantize(heights.data(), 8, Lowest, Range);
		ASSERT_EQ(level.side(), 8U);
		level.quantize(heights.data(), 0, Lowest, Range);
		EXPECT_EQ(level.side(), 0U);
		EXPECT_EQ(level.bytes(), 0U);
	}
}
