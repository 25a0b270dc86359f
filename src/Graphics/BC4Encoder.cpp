/*
 * Encodes one channel of a 4x4 tile into an eight-byte BC4 block by a small exhaustive search.
 * encodeBC4 finds the extremes, tries endpoint pairs around them in both endpoint orders and packs
 * the best; evaluate scores a pair against the palette from paletteOf and updates the shared
 * BC4Choice. encodeBC5 runs the same search on two channels and writes two blocks in a row.
 */
#include "BlockEncoders.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Ovl::Graphics::BlockEncoders
{
	namespace
	{
		/* How far from the extremes the endpoint search goes, in codes. */
		constexpr int SearchRadius{3};

		// The best pair so far. The error starts at the maximum, so the first evaluated pair is
		// accepted.
		struct BC4Choice
		{
			uint8_t first{0};
			uint8_t second{0};
			uint8_t indices[16]{};
			uint32_t error{std::numeric_limits< uint32_t >::max()};
		};

		/* The eight values a pair of endpoints decodes to, in 1/7 or 1/5 steps, times 35 to stay exact in integers. */
		void
		paletteOf (int first, int second, int palette[8]) noexcept
		{
			// 35 is the common multiple of 7 and 5. For endpoints 255 and 0, entry 2 is 6 * 255 *
			// 5 = 7650, which is 35 times 218.57 without rounding.
			palette[0] = first * 35;
			palette[1] = second * 35;

			if ( first > second )
			{
				for ( int entry = 2; entry < 8; ++entry )
				{
					palette[entry] = ((8 - entry) * first + (entry - 1) * second) * 5;
				}
			}
			else
			{
				for ( int entry = 2; entry < 6; ++entry )
				{
					palette[entry] = ((6 - entry) * first + (entry - 1) * second) * 7;
				}

				palette[6] = 0;
				palette[7] = 255 * 35;
			}
		}

		void
		evaluate (const int values[16], int first, int second, BC4Choice & best) noexcept
		{
			int palette[8]{};
			paletteOf(first, second, palette);

			uint32_t error = 0;
			uint8_t indices[16]{};

			// Stops once the pair can no longer win; the unfinished indices are then not copied.
			// The largest sum, 16 * (255 * 35)² = 1274490000, fits in 32 bits.
			for ( uint32_t texel = 0; texel < 16 && error < best.error; ++texel )
			{
				const int scaled = values[texel] * 35;
				uint32_t bestEntry = 0;
				auto bestError = std::numeric_limits< uint32_t >::max();

				for ( uint32_t entry = 0; entry < 8; ++entry )
				{
					const int difference = scaled - palette[entry];
					const auto entryError = static_cast< uint32_t >(difference * difference);

					// A strict comparison keeps the lowest entry on a tie, which gives a flat tile
					// index 0 throughout.
					if ( entryError < bestError )
					{
						bestError = entryError;
						bestEntry = entry;
					}
				}

				indices[texel] = static_cast< uint8_t >(bestEntry);
				error += bestError;
			}

			if ( error < best.error )
			{
				best.error = error;
				best.first = static_cast< uint8_t >(first);
				best.second = static_cast< uint8_t >(second);
				std::memcpy(best.indices, indices, sizeof(indices));
			}
		}
	}

	void
	encodeBC4 (const uint8_t * texels, size_t stride, uint8_t * block) noexcept
	{
		int values[16]{};
		int lowest = 255;
		int highest = 0;
		/* The extremes without the exact 0 and 255 that the six-value order decodes for free. */
		int innerLowest = 255;
		int innerHighest = 0;

		for ( size_t texel = 0; texel < 16; ++texel )
		{
			values[texel] = texels[texel * stride];
			lowest = std::min(lowest, values[texel]);
			highest = std::max(highest, values[texel]);

			if ( values[texel] != 0 && values[texel] != 255 )
			{
				innerLowest = std::min(innerLowest, values[texel]);
				innerHighest = std::max(innerHighest, values[texel]);
			}
		}

		BC4Choice best;

		if ( lowest == highest )
		{
			/* Flat: both endpoints equal, every index 0. */
			evaluate(values, lowest, highest, best);
		}
		else
		{
			/* Eight values: first > second. */
			for ( int highOffset = -SearchRadius; highOffset <= SearchRadius && best.error > 0; ++highOffset )
			{
				for ( int lowOffset = -SearchRadius; lowOffset <= SearchRadius && best.error > 0; ++lowOffset )
				{
					const int first = std::clamp(highest + highOffset, 0, 255);
					const int second = std::clamp(lowest + lowOffset, 0, 255);

					// The order of the endpoints selects the palette, so a pair that the offsets
					// or the clamp made equal or reversed would decode with six values and is left
					// to the second search.
					if ( first > second )
					{
						evaluate(values, first, second, best);
					}
				}
			}

			/* Six values and exact 0 and 255: first <= second. */
			if ( innerLowest > innerHighest )
			{
				// Reached when the tile holds nothing but 0 and 255: no inner value exists and the
				// starting limits are still crossed. lowest is 0 here.
				innerLowest = innerHighest = lowest;
			}

			for ( int lowOffset = -SearchRadius; lowOffset <= SearchRadius && best.error > 0; ++lowOffset )
			{
				for ( int highOffset = -SearchRadius; highOffset <= SearchRadius && best.error > 0; ++highOffset )
				{
					const int first = std::clamp(innerLowest + lowOffset, 0, 255);
					const int second = std::clamp(innerHighest + highOffset, 0, 255);

					if ( first <= second )
					{
						evaluate(values, first, second, best);
					}
				}
			}
		}

		block[0] = best.first;
		block[1] = best.second;

		uint64_t bits = 0;

		for ( uint32_t texel = 0; texel < 16; ++texel )
		{
			// Three bits per texel, texel 0 lowest, 48 bits in all. Texel 2 takes bits 6 to 8 and
			// so straddles the first two index bytes, hence the 64-bit gathering before the bytes
			// are split off, lowest first.
			bits |= static_cast< uint64_t >(best.indices[texel]) << (3 * texel);
		}

		for ( uint32_t byte = 0; byte < 6; ++byte )
		{
			block[2 + byte] = static_cast< uint8_t >(bits >> (8 * byte));
		}
	}

	void
	encodeBC5 (const uint8_t * tile, uint8_t * block) noexcept
	{
		// The tile has four bytes per texel: byte 0 goes to the first block, byte 1 to the second.
		encodeBC4(tile, 4, block);
		encodeBC4(tile + 1, 4, block + BC4BlockBytes);
	}
}
