#pragma once

#include <array>
#include <cstdint>

/* The fixed parts of the BC7 format that the encoder works with: the modes' layouts, the interpolation weights, the
 * partitions with their anchor texels, and how endpoint codes widen to 8 bits. Internal to the block encoders. */
namespace Ovl::Graphics::BlockEncoders::BC7Format
{
	/* The layout of a mode: subsets, partition bits, rotation bits, index-selection bits, colour and alpha endpoint
	 * bits, p-bits (0 none, 1 one per endpoint, 2 one per subset), primary and secondary index bits. */
	struct ModeInfo
	{
		uint8_t subsets;
		uint8_t partitionBits;
		uint8_t rotationBits;
		uint8_t indexSelectionBits;
		uint8_t colorBits;
		uint8_t alphaBits;
		uint8_t pbitKind;
		uint8_t indexBits;
		uint8_t index2Bits;
	};

	inline constexpr std::array< ModeInfo, 8 > Modes{{
		{3, 4, 0, 0, 4, 0, 1, 3, 0},
		{2, 6, 0, 0, 6, 0, 2, 3, 0},
		{3, 6, 0, 0, 5, 0, 0, 2, 0},
		{2, 6, 0, 0, 7, 0, 1, 2, 0},
		{1, 0, 2, 1, 5, 6, 0, 2, 3},
		{1, 0, 2, 0, 7, 8, 0, 2, 2},
		{1, 0, 0, 0, 7, 7, 1, 4, 0},
		{2, 6, 0, 0, 5, 5, 1, 2, 0}
	}};

	/* Interpolation weights in 64ths for 2-, 3- and 4-bit indices. */
	inline constexpr uint8_t Weights2[4]{0, 21, 43, 64};
	inline constexpr uint8_t Weights3[8]{0, 9, 18, 27, 37, 46, 55, 64};
	inline constexpr uint8_t Weights4[16]{0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

	inline const uint8_t *
	weightsOf (uint32_t indexBits) noexcept
	{
		return indexBits == 2 ? Weights2 : (indexBits == 3 ? Weights3 : Weights4);
	}

	/* For 2-, 3- and 4-bit indices, the index whose weight is nearest to each weight from 0 to 64. */
	using NearestIndexTable = std::array< uint8_t, 65 >;

	constexpr std::array< NearestIndexTable, 3 >
	makeNearestIndexTables () noexcept
	{
		std::array< NearestIndexTable, 3 > tables{};

		for ( uint32_t bits = 2; bits <= 4; ++bits )
		{
			const auto * weights = bits == 2 ? Weights2 : (bits == 3 ? Weights3 : Weights4);

			for ( int weight = 0; weight <= 64; ++weight )
			{
				int bestDistance = 1000;

				for ( uint32_t index = 0; index < (1U << bits); ++index )
				{
					const int distance = weight > weights[index] ? weight - weights[index] : weights[index] - weight;

					if ( distance < bestDistance )
					{
						bestDistance = distance;
						tables[bits - 2][static_cast< size_t >(weight)] = static_cast< uint8_t >(index);
					}
				}
			}
		}

		return tables;
	}

	inline const std::array< NearestIndexTable, 3 > &
	nearestIndexTables () noexcept
	{
		static constexpr auto Tables = makeNearestIndexTables();

		return Tables;
	}

	/* Two-subset partitions: bit t set when texel t belongs to subset 1. */
	inline constexpr uint16_t Partitions2[64]{
		0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8, 0xFF00, 0xFFF0, 0xF000,
		0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110, 0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C,
		0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696, 0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660,
		0x0272, 0x04E4, 0x4E40, 0x2720, 0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22
	};

	/* Three-subset partitions: two bits a texel, texel 0 in the low bits. */
	inline constexpr uint32_t Partitions3[64]{
		0xAA685050, 0x6A5A5040, 0x5A5A4200, 0x5450A0A8, 0xA5A50000, 0xA0A05050, 0x5555A0A0, 0x5A5A5050,
		0xAA550000, 0xAA555500, 0xAAAA5500, 0x90909090, 0x94949494, 0xA4A4A4A4, 0xA9A59450, 0x2A0A4250,
		0xA5945040, 0x0A425054, 0xA5A5A500, 0x55A0A0A0, 0xA8A85454, 0x6A6A4040, 0xA4A45000, 0x1A1A0500,
		0x0050A4A4, 0xAAA59090, 0x14696914, 0x69691400, 0xA08585A0, 0xAA821414, 0x50A4A450, 0x6A5A0200,
		0xA9A58000, 0x5090A0A8, 0xA8A09050, 0x24242424, 0x00AA5500, 0x24924924, 0x24499224, 0x50A50A50,
		0x500AA550, 0xAAAA4444, 0x66660000, 0xA5A0A5A0, 0x50A050A0, 0x69286928, 0x44AAAA44, 0x66666600,
		0xAA444444, 0x54A854A8, 0x95809580, 0x96969600, 0xA85454A8, 0x80959580, 0xAA141414, 0x96960000,
		0xAAAA1414, 0xA05050A0, 0xA0A5A5A0, 0x96000000, 0x40804080, 0xA9A8A9A8, 0xAAAAAA44, 0x2A4A5254
	};

	/* The anchor texel of subset 1 of the two-subset partitions, and of subsets 1 and 2 of the three-subset ones. */
	inline constexpr uint8_t Anchors2[64]{
		15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
		15, 2, 8, 2, 2, 8, 8, 15, 2, 8, 2, 2, 8, 8, 2, 2,
		15, 15, 6, 8, 2, 8, 15, 15, 2, 8, 2, 2, 2, 15, 15, 6,
		6, 2, 6, 8, 15, 15, 2, 2, 15, 15, 15, 15, 15, 2, 2, 15
	};

	inline constexpr uint8_t Anchors3Second[64]{
		3, 3, 15, 15, 8, 3, 15, 15, 8, 8, 6, 6, 6, 5, 3, 3,
		3, 3, 8, 15, 3, 3, 6, 10, 5, 8, 8, 6, 8, 5, 15, 15,
		8, 15, 3, 5, 6, 10, 8, 15, 15, 3, 15, 5, 15, 15, 15, 15,
		3, 15, 5, 5, 5, 8, 5, 10, 5, 10, 8, 13, 15, 12, 3, 3
	};

	inline constexpr uint8_t Anchors3Third[64]{
		15, 8, 8, 3, 15, 15, 3, 8, 15, 15, 15, 15, 15, 15, 15, 8,
		15, 8, 15, 3, 15, 8, 15, 8, 3, 15, 6, 10, 15, 15, 10, 8,
		15, 3, 15, 10, 10, 8, 9, 10, 6, 15, 8, 15, 3, 6, 6, 8,
		15, 3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3, 15, 15, 8
	};


	inline uint32_t
	subsetOf (uint32_t subsets, uint32_t partition, uint32_t texel) noexcept
	{
		if ( subsets == 2 )
		{
			return (Partitions2[partition] >> texel) & 1U;
		}

		if ( subsets == 3 )
		{
			return (Partitions3[partition] >> (2 * texel)) & 3U;
		}

		return 0;
	}

	inline uint32_t
	anchorOf (uint32_t subsets, uint32_t partition, uint32_t subset) noexcept
	{
		if ( subset == 0 )
		{
			return 0;
		}

		if ( subsets == 2 )
		{
			return Anchors2[partition];
		}

		return subset == 1 ? Anchors3Second[partition] : Anchors3Third[partition];
	}

	/* An n-bit code (p-bit included) widened to 8 bits by repeating its top bits. */
	constexpr uint32_t
	expand (uint32_t code, uint32_t bits) noexcept
	{
		code <<= (8 - bits);

		return code | (code >> bits);
	}

	/* For every 8-bit target, the code of a given width (and p-bit, 0 none, 1 zero, 2 one) decoding nearest to it. */
	struct QuantTable
	{
		/* The nearest code, and the codes decoding at or below and at or above the target (the nearest ones). */
		uint8_t code[256];
		uint8_t below[256];
		uint8_t above[256];
	};

	class QuantTables final
	{
		public:

			QuantTables () noexcept
			{
				for ( uint32_t bits = 4; bits <= 8; ++bits )
				{
					/* No mode has 8-bit endpoints with a p-bit. */
					for ( uint32_t pbit = 0; pbit < (bits < 8 ? 3U : 1U); ++pbit )
					{
						auto & table = m_tables[(bits - 4) * 3 + pbit];
						const uint32_t codes = 1U << bits;

						for ( uint32_t target = 0; target < 256; ++target )
						{
							uint32_t bestDistance = 1000;
							table.below[target] = 0;
							table.above[target] = static_cast< uint8_t >(codes - 1);

							for ( uint32_t code = 0; code < codes; ++code )
							{
								const auto value = pbit == 0 ? expand(code, bits) : expand((code << 1) | (pbit - 1), bits + 1);
								const auto distance = value > target ? value - target : target - value;

								if ( distance < bestDistance )
								{
									bestDistance = distance;
									table.code[target] = static_cast< uint8_t >(code);
								}

								/* Values grow with the code: the last at or below, the first at or above. */
								if ( value <= target )
								{
									table.below[target] = static_cast< uint8_t >(code);
								}

								if ( value >= target && code < table.above[target] )
								{
									table.above[target] = static_cast< uint8_t >(code);
								}
							}
						}
					}
				}
			}

			[[nodiscard]]
			const QuantTable &
			get (uint32_t bits, uint32_t pbit) const noexcept
			{
				return m_tables[(bits - 4) * 3 + pbit];
			}

		private:

			QuantTable m_tables[15]{};
	};

	inline const QuantTables &
	quantTables () noexcept
	{
		static const QuantTables tables;

		return tables;
	}
}
