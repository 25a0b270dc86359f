#pragma once

#include <cstdint>

namespace Ovl::TileWorld
{
	/**
	 * @brief The hash of a cell under a seed: the 32-bit finaliser of MurmurHash3 (fmix32) of
	 * (x·73856093) XOR (y·19349663) XOR seed, in 32-bit unsigned arithmetic (the primes of the common spatial hash).
	 * @note Seeds each cell's random stream of the scatter and is the seed each tile builds with, so a cell's draws
	 * never depend on another cell.
	 */
	[[nodiscard]]
	constexpr
	uint32_t
	cellHash (uint32_t x, uint32_t y, uint32_t seed) noexcept
	{
		uint32_t hash = (x * 73856093U) ^ (y * 19349663U) ^ seed;
		hash ^= hash >> 16;
		hash *= 0x85EBCA6BU;
		hash ^= hash >> 13;
		hash *= 0xC2B2AE35U;
		hash ^= hash >> 16;

		return hash;
	}
}
