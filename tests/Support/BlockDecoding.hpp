/*
 * Turns compressed blocks back into RGBA8 texels and measures how far they lie from a reference
 * image. decodeLevel walks the blocks of a level, hands each to decodeBC7 or decodeBC4 and copies
 * the resulting tile into the image, while psnr compares two such images. The BC7 path is driven
 * by a table of field widths and a bit position that moves forward through the block, so its
 * fields must be read in exactly the order they are stored. The functions keep no state between
 * calls.
 */
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Graphics/BC7Format.hpp"

/* Reference decoders of BC4, BC5 and BC7 blocks, written from the format's published description, for checking the
 * encoders' output and for measuring the error of decoded images (the benchmark decodes bc7enc's blocks with them). */
namespace Ovl::Testing::BlockDecoding
{
	namespace BlockEncoders = Ovl::Graphics::BlockEncoders;

	/** @brief A decoded 4 × 4 tile: RGBA8, row by row. */
	using Tile = std::array< uint8_t, 64 >;

	namespace Detail
	{
		// Field widths in bits for one BC7 mode, except subsets, which is a count; a width of 0
		// means that the mode lacks the field.
		struct Mode
		{
			uint32_t subsets;
			uint32_t partitionBits;
			uint32_t rotationBits;
			uint32_t indexSelectionBits;
			uint32_t colorBits;
			uint32_t alphaBits;
			uint32_t endpointPBits;
			uint32_t sharedPBits;
			uint32_t indexBits;
			uint32_t index2Bits;
		};

		// Indexed by mode number. Each row must fill the 128 bits exactly: mode 6 has 7 mode bits,
		// 42 of colour, 14 of alpha, 2 P-bits and 63 of indices.
		inline constexpr Mode Modes[8]{
			{3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0}, {2, 6, 0, 0, 7, 0, 1, 0, 2, 0},
			{1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2}, {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0}
		};

		/* The partitions, anchors and weights are the format's published tables, shared with the encoder: the decode on
		 * the device checks them independently. */
		using BlockEncoders::BC7Format::anchorOf;
		using BlockEncoders::BC7Format::subsetOf;
		using BlockEncoders::BC7Format::weightsOf;

		// Reads count bits, lowest first, and advances position past them; a count of 0 gives 0
		// and moves nothing, which is how absent fields are skipped. From position 7, a 7-bit read
		// takes the top bit of byte 0 and then the low six of byte 1. The caller must stay within
		// 128 bits.
		inline uint32_t
		readBits (std::span< const uint8_t, 16 > block, uint32_t & position, uint32_t count) noexcept
		{
			uint32_t value = 0;

			for ( uint32_t bit = 0; bit < count; ++bit, ++position )
			{
				value |= static_cast< uint32_t >((block[position >> 3] >> (position & 7U)) & 1U) << bit;
			}

			return value;
		}
	}

	/** @brief Decodes one BC7 block; a reserved mode (no mode bit) decodes to transparent black, as the format says. */
	inline Tile
	decodeBC7 (std::span< const uint8_t, 16 > block) noexcept
	{
		using namespace Detail;

		Tile tile{};
		uint32_t mode = 0;

		// The mode is the number of zero bits below the lowest set bit: a first byte of 0x40 means
		// mode 6, and the fields start at bit 7.
		while ( mode < 8 && ((block[0] >> mode) & 1U) == 0 )
		{
			++mode;
		}

		if ( mode == 8 )
		{
			return tile;
		}

		const auto & info = Modes[mode];
		uint32_t position = mode + 1;
		const auto partition = readBits(block, position, info.partitionBits);
		const auto rotation = readBits(block, position, info.rotationBits);
		const auto indexSelection = readBits(block, position, info.indexSelectionBits);

		uint32_t endpoints[3][2][4]{};

		// Endpoints are stored channel by channel, so all the reds of every subset come before the
		// first green.
		for ( uint32_t channel = 0; channel < 3; ++channel )
		{
			for ( uint32_t subset = 0; subset < info.subsets; ++subset )
			{
				endpoints[subset][0][channel] = readBits(block, position, info.colorBits);
				endpoints[subset][1][channel] = readBits(block, position, info.colorBits);
			}
		}

		if ( info.alphaBits > 0 )
		{
			for ( uint32_t subset = 0; subset < info.subsets; ++subset )
			{
				endpoints[subset][0][3] = readBits(block, position, info.alphaBits);
				endpoints[subset][1][3] = readBits(block, position, info.alphaBits);
			}
		}

		uint32_t colorBits = info.colorBits;
		uint32_t alphaBits = info.alphaBits;

		if ( info.endpointPBits != 0 || info.sharedPBits != 0 )
		{
			for ( uint32_t subset = 0; subset < info.subsets; ++subset )
			{
				uint32_t pbits[2]{};
				pbits[0] = readBits(block, position, 1);
				// A shared P-bit is read once and serves both endpoints of the subset.
				pbits[1] = info.sharedPBits != 0 ? pbits[0] : readBits(block, position, 1);

				for ( uint32_t endpoint = 0; endpoint < 2; ++endpoint )
				{
					// The P-bit becomes the new lowest bit of each channel. Alpha is shifted even
					// in modes without it, which does no harm because the expansion below
					// overwrites it with 255.
					for ( uint32_t channel = 0; channel < 4; ++channel )
					{
						endpoints[subset][endpoint][channel] = (endpoints[subset][endpoint][channel] << 1) | pbits[endpoint];
					}
				}
			}

			++colorBits;

			if ( alphaBits > 0 )
			{
				++alphaBits;
			}
		}

		for ( uint32_t subset = 0; subset < info.subsets; ++subset )
		{
			for ( uint32_t endpoint = 0; endpoint < 2; ++endpoint )
			{
				for ( uint32_t channel = 0; channel < 4; ++channel )
				{
					auto & value = endpoints[subset][endpoint][channel];
					const auto bits = channel < 3 ? colorBits : alphaBits;

					if ( bits == 0 )
					{
						value = 255;
					}
					else
					{
						// Widens to 8 bits by repeating the top bits at the bottom: the 5-bit
						// value 17 becomes 136, then 136 | 4 = 140. One repeat is enough, as no
						// channel has fewer than 5 bits here.
						value <<= (8 - bits);
						value |= value >> bits;
					}
				}
			}
		}

		uint32_t indices[16]{};
		uint32_t indices2[16]{};

		for ( uint32_t texel = 0; texel < 16; ++texel )
		{
			bool anchor = false;

			for ( uint32_t subset = 0; subset < info.subsets; ++subset )
			{
				anchor = anchor || anchorOf(info.subsets, partition, subset) == texel;
			}

			// The top index bit of each subset's anchor texel is implied to be zero and not
			// stored, so reading it at full width would shift all later indices.
			indices[texel] = readBits(block, position, info.indexBits - (anchor ? 1 : 0));
		}

		if ( info.index2Bits > 0 )
		{
			for ( uint32_t texel = 0; texel < 16; ++texel )
			{
				// Only modes 4 and 5 have a second index set, and both have a single subset, so
				// texel 0 is the only anchor.
				indices2[texel] = readBits(block, position, info.index2Bits - (texel == 0 ? 1 : 0));
			}
		}

		for ( uint32_t texel = 0; texel < 16; ++texel )
		{
			const auto subset = subsetOf(info.subsets, partition, texel);
			uint32_t colourWeight = weightsOf(info.indexBits)[indices[texel]];
			uint32_t alphaWeight = colourWeight;

			if ( info.index2Bits > 0 )
			{
				alphaWeight = weightsOf(info.index2Bits)[indices2[texel]];

				if ( indexSelection != 0 )
				{
					// Weights are swapped, not indices, because each index must first be looked up
					// in the table of its own width. In mode 4 this gives colour the 3-bit set and
					// alpha the 2-bit one.
					std::swap(colourWeight, alphaWeight);
				}
			}

			uint32_t colour[4]{};

			for ( uint32_t channel = 0; channel < 4; ++channel )
			{
				const auto weight = channel < 3 ? colourWeight : alphaWeight;

				// Weights run from 0 to 64 and the 32 rounds to nearest: endpoints 0 and 255 at
				// weight 32 give 8192 >> 6 = 128.
				colour[channel] = (endpoints[subset][0][channel] * (64 - weight) + endpoints[subset][1][channel] * weight + 32) >> 6;
			}

			if ( rotation != 0 )
			{
				// Rotation 1, 2 or 3 exchanges alpha with red, green or blue. It must follow the
				// interpolation, which works on the channels as stored.
				std::swap(colour[rotation - 1], colour[3]);
			}

			for ( uint32_t channel = 0; channel < 4; ++channel )
			{
				tile[texel * 4 + channel] = static_cast< uint8_t >(colour[channel]);
			}
		}

		return tile;
	}

	/** @brief The mode of a BC7 block (8 for the reserved encoding). */
	inline uint32_t
	modeOfBC7 (std::span< const uint8_t, 16 > block) noexcept
	{
		uint32_t mode = 0;

		while ( mode < 8 && ((block[0] >> mode) & 1U) == 0 )
		{
			++mode;
		}

		return mode;
	}

	/** @brief Decodes one BC4 block into the 16 values of a channel (rounded to nearest, as GPUs do). */
	inline std::array< uint8_t, 16 >
	decodeBC4 (std::span< const uint8_t, 8 > block) noexcept
	{
		const int first = block[0];
		const int second = block[1];
		float palette[8]{static_cast< float >(first), static_cast< float >(second)};

		// The order of the two endpoints selects the palette. With 200 and 60, six values are
		// interpolated and entry 2 is (6 * 200 + 60) / 7 = 180.
		if ( first > second )
		{
			for ( int entry = 2; entry < 8; ++entry )
			{
				palette[entry] = static_cast< float >((8 - entry) * first + (entry - 1) * second) / 7.0F;
			}
		}
		else
		{
			// Equal endpoints also come here. With 60 and 200, entry 2 is (4 * 60 + 200) / 5 = 88,
			// and the last two entries are fixed at the extremes.
			for ( int entry = 2; entry < 6; ++entry )
			{
				palette[entry] = static_cast< float >((6 - entry) * first + (entry - 1) * second) / 5.0F;
			}

			palette[6] = 0.0F;
			palette[7] = 255.0F;
		}

		uint64_t bits = 0;

		for ( uint32_t byte = 0; byte < 6; ++byte )
		{
			// The indices form one little-endian 48-bit number, since a 3-bit index can straddle
			// two bytes, as texel 5 does with bits 15 to 17.
			bits |= static_cast< uint64_t >(block[2 + byte]) << (8 * byte);
		}

		std::array< uint8_t, 16 > values{};

		for ( uint32_t texel = 0; texel < 16; ++texel )
		{
			values[texel] = static_cast< uint8_t >(std::lround(palette[(bits >> (3 * texel)) & 7U]));
		}

		return values;
	}

	/** @brief Which encoding a level holds. */
	enum class Encoding
	{
		BC7,
		BC5,
		BC4
	};

	/**
	 * @brief Decodes a whole level (blocks in row-major order) to RGBA8 of width × height texels.
	 * @note BC5 gives (R, G, 0, 255) and BC4 (R, R, R, 255), as the engine's views show them.
	 */
	inline std::vector< uint8_t >
	decodeLevel (std::span< const uint8_t > data, uint32_t width, uint32_t height, Encoding encoding)
	{
		// Partial blocks count as whole ones: a width of 5 takes 2 columns.
		const uint32_t columns = (width + 3) / 4;
		const uint32_t rows = (height + 3) / 4;
		const size_t blockBytes = encoding == Encoding::BC4 ? 8 : 16;
		std::vector< uint8_t > pixels(static_cast< size_t >(width) * height * 4, 0);

		// Data too short for the level gives an empty result; surplus bytes are ignored.
		if ( data.size() < static_cast< size_t >(columns) * rows * blockBytes )
		{
			return {};
		}

		for ( uint32_t blockRow = 0; blockRow < rows; ++blockRow )
		{
			for ( uint32_t blockColumn = 0; blockColumn < columns; ++blockColumn )
			{
				const auto * block = data.data() + (static_cast< size_t >(blockRow) * columns + blockColumn) * blockBytes;
				Tile tile{};

				if ( encoding == Encoding::BC7 )
				{
					tile = decodeBC7(std::span< const uint8_t, 16 >{block, 16});
				}
				else
				{
					const auto red = decodeBC4(std::span< const uint8_t, 8 >{block, 8});
					// The second half is read only for BC5, because a BC4 block ends after 8
					// bytes.
					const auto green = encoding == Encoding::BC5 ? decodeBC4(std::span< const uint8_t, 8 >{block + 8, 8}) : red;

					for ( uint32_t texel = 0; texel < 16; ++texel )
					{
						tile[texel * 4 + 0] = red[texel];
						tile[texel * 4 + 1] = green[texel];
						tile[texel * 4 + 2] = encoding == Encoding::BC5 ? 0 : red[texel];
						tile[texel * 4 + 3] = 255;
					}
				}

				for ( uint32_t y = 0; y < 4; ++y )
				{
					for ( uint32_t x = 0; x < 4; ++x )
					{
						const auto column = blockColumn * 4 + x;
						const auto row = blockRow * 4 + y;

						// Drops the padding texels of edge blocks, so a 1 × 1 level keeps only
						// texel 0.
						if ( column < width && row < height )
						{
							for ( uint32_t channel = 0; channel < 4; ++channel )
							{
								pixels[(static_cast< size_t >(row) * width + column) * 4 + channel] = tile[(y * 4 + x) * 4 + channel];
							}
						}
					}
				}
			}
		}

		return pixels;
	}

	/** @brief The peak signal-to-noise ratio in dB of the given channels of two RGBA8 images of the same size (99 when equal). */
	inline double
	psnr (std::span< const uint8_t > reference, std::span< const uint8_t > decoded, uint32_t channelMask = 0x7)
	{
		// Bit 0 of the mask is red and bit 3 alpha, so the default leaves alpha out. Only the
		// length common to both images is compared.
		double sum = 0.0;
		size_t count = 0;

		for ( size_t index = 0; index < reference.size() && index < decoded.size(); ++index )
		{
			if ( ((channelMask >> (index % 4)) & 1U) == 0 )
			{
				continue;
			}

			const double difference = static_cast< double >(reference[index]) - static_cast< double >(decoded[index]);
			sum += difference * difference;
			++count;
		}

		// Also taken when nothing was compared, as with an empty image or a zero mask.
		if ( count == 0 || sum == 0.0 )
		{
			return 99.0;
		}

		// The inner quotient is the mean squared error: a difference of 1 everywhere gives about
		// 48.1 dB.
		return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast< double >(count)));
	}
}
