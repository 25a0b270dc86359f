#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <random>

#include "Base/PortableRandom.hpp"

namespace Ovl::Base::Algorithms
{
	/**
	 * @brief Builds the seeded lattice permutation of the gradient and cellular noises:
	 * the values 0..255 shuffled by an MT19937 engine seeded with the seed, repeated so
	 * that entry i equals entry i mod 256 for every entry of the table.
	 * @note A table longer than 512 entries lets look-ups with extra offsets stay inside
	 * it while reading the same periodic values.
	 */
	template< size_t size_v = 512 >
	[[nodiscard]]
	std::array< uint32_t, size_v >
	makePermutationTable (uint32_t seed)
	{
		static_assert(size_v >= 256);

		std::array< uint32_t, 256 > values{};
		std::iota(values.begin(), values.end(), 0U);

		std::mt19937 engine{seed};
		PortableRandom::shuffle(engine, values);

		std::array< uint32_t, size_v > table{};

		for ( size_t index = 0; index < size_v; ++index )
		{
			table[index] = values[index % 256];
		}

		return table;
	}

	/**
	 * @brief Returns the low 8 bits (two's complement) of an integral float value, such
	 * as a floored coordinate. Exact for every finite value, however large.
	 */
	template< typename precision_t >
	[[nodiscard]]
	uint32_t
	latticeLowByte (precision_t integralValue) noexcept
	{
		/* fmod is exact: the remainder lies in (-256, 256) and converts without overflow. */
		const auto remainder = static_cast< int32_t >(std::fmod(integralValue, static_cast< precision_t >(256)));

		return static_cast< uint32_t >(remainder) & 255U;
	}
}
