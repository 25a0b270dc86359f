/*
 * Computes the 64-bit CityHash of a byte range. cityHash64() picks a routine by length: up to 16,
 * 32 and 64 bytes have their own, and longer input runs through a loop over 64-byte blocks. The
 * helpers read bytes as integers and mix them with multiplications, rotations and shifts in
 * wrapping unsigned arithmetic. Constants, offsets and the order of steps all shape the result, so
 * changing one changes the hashes.
 */
#include "NonCryptographicHash.hpp"

#include <cstring>
#include <utility>

namespace Ovl::Base
{
	namespace
	{
		constexpr uint64_t K0{0xc3a5c85c97cb3127ULL};
		constexpr uint64_t K1{0xb492b66fbe98f273ULL};
		constexpr uint64_t K2{0x9ae16a3b2f90404fULL};
		constexpr uint64_t KMul{0x9ddfea08eb382d69ULL};

		/* Reads are little-endian, as on the machines the engine runs on. */
		uint64_t
		fetch64 (const unsigned char * bytes) noexcept
		{
			uint64_t value;
			// Copying with memcpy() allows any alignment, which the overlapping reads below depend
			// on.
			std::memcpy(&value, bytes, sizeof(value));

			return value;
		}

		// Returns 64 bits so that callers can shift the value left without losing its top bits.
		uint64_t
		fetch32 (const unsigned char * bytes) noexcept
		{
			uint32_t value;
			std::memcpy(&value, bytes, sizeof(value));

			return value;
		}

		constexpr uint64_t
		rotate (uint64_t value, int shift) noexcept
		{
			// Shift 0 is handled apart because shifting a 64-bit value by 64 is undefined.
			return shift == 0 ? value : ((value >> shift) | (value << (64 - shift)));
		}

		constexpr uint64_t
		shiftMix (uint64_t value) noexcept
		{
			// Folds the top 17 bits into the lowest ones; a multiplication carries changes only
			// upwards, so the low bits need this help.
			return value ^ (value >> 47);
		}

		constexpr uint64_t
		hashLen16 (uint64_t u, uint64_t v, uint64_t mul) noexcept
		{
			uint64_t a = (u ^ v) * mul;
			a ^= (a >> 47);
			uint64_t b = (v ^ a) * mul;
			b ^= (b >> 47);
			b *= mul;

			return b;
		}

		constexpr uint64_t
		hashLen16 (uint64_t u, uint64_t v) noexcept
		{
			return hashLen16(u, v, KMul);
		}

		uint64_t
		hashLen0to16 (const unsigned char * s, size_t len) noexcept
		{
			if ( len >= 8 )
			{
				// The length is part of the multiplier, so inputs of different length are mixed
				// differently even where the bytes read are equal.
				const uint64_t mul = K2 + len * 2;
				const uint64_t a = fetch64(s) + K2;
				// The two reads overlap below 16 bytes: with a length of 10 they cover bytes 0 to
				// 7 and 2 to 9, so no byte is missed.
				const uint64_t b = fetch64(s + len - 8);
				const uint64_t c = rotate(b, 37) * mul + a;
				const uint64_t d = (rotate(a, 25) + b) * mul;

				return hashLen16(c, d, mul);
			}

			if ( len >= 4 )
			{
				const uint64_t mul = K2 + len * 2;
				const uint64_t a = fetch32(s);

				return hashLen16(len + (a << 3), fetch32(s + len - 4), mul);
			}

			if ( len > 0 )
			{
				const uint8_t a = s[0];
				// For lengths 1 to 3 the first, middle and last positions reach every byte; with
				// length 1 all three are the same byte.
				const uint8_t b = s[len >> 1];
				const uint8_t c = s[len - 1];
				const auto y = static_cast< uint32_t >(a) + (static_cast< uint32_t >(b) << 8);
				const auto z = static_cast< uint32_t >(len) + (static_cast< uint32_t >(c) << 2);

				return shiftMix(y * K2 ^ z * K0) * K2;
			}

			// Empty input returns a constant without reading through the pointer.
			return K2;
		}

		// Reads 16 bytes from each end, which together cover any length from 17 to 32.
		uint64_t
		hashLen17to32 (const unsigned char * s, size_t len) noexcept
		{
			const uint64_t mul = K2 + len * 2;
			const uint64_t a = fetch64(s) * K1;
			const uint64_t b = fetch64(s + 8);
			const uint64_t c = fetch64(s + len - 8) * mul;
			const uint64_t d = fetch64(s + len - 16) * K2;

			return hashLen16(rotate(a + b, 43) + rotate(c, 30) + d, a + rotate(b + K2, 18) + c, mul);
		}

		std::pair< uint64_t, uint64_t >
		weakHashLen32WithSeeds (uint64_t w, uint64_t x, uint64_t y, uint64_t z, uint64_t a, uint64_t b) noexcept
		{
			a += w;
			b = rotate(b + a + z, 21);
			// Keeps the sum before x and y are added, because the second result needs that earlier
			// value.
			const uint64_t c = a;
			a += x;
			a += y;
			b += rotate(a, 44);

			return {a + z, b + c};
		}

		std::pair< uint64_t, uint64_t >
		weakHashLen32WithSeeds (const unsigned char * s, uint64_t a, uint64_t b) noexcept
		{
			return weakHashLen32WithSeeds(fetch64(s), fetch64(s + 8), fetch64(s + 16), fetch64(s + 24), a, b);
		}

		// Reads the first and the last 32 bytes, overlapping below 64: length 40 uses bytes 0 to
		// 31 and 8 to 39.
		uint64_t
		hashLen33to64 (const unsigned char * s, size_t len) noexcept
		{
			const uint64_t mul = K2 + len * 2;
			uint64_t a = fetch64(s) * K2;
			uint64_t b = fetch64(s + 8);
			const uint64_t c = fetch64(s + len - 24);
			const uint64_t d = fetch64(s + len - 32);
			const uint64_t e = fetch64(s + 16) * K2;
			const uint64_t f = fetch64(s + 24) * 9;
			const uint64_t g = fetch64(s + len - 8);
			const uint64_t h = fetch64(s + len - 16) * mul;
			const uint64_t u = rotate(a + g, 43) + (rotate(b, 30) + c) * 9;
			const uint64_t v = ((a + g) ^ d) + f + 1;
			// Swapping the bytes brings the well-mixed high end of the product down to the low end
			// before the next step.
			const uint64_t w = __builtin_bswap64((u + v) * mul) + h;
			const uint64_t x = rotate(e + f, 42) + c;
			const uint64_t y = (__builtin_bswap64((v + w) * mul) + g) * mul;
			const uint64_t z = e + f + c;
			a = __builtin_bswap64((x + z) * mul + y) + b;
			b = shiftMix((z + a) * mul + d + h) * mul;

			return b + x;
		}
	}

	uint64_t
	cityHash64 (const void * data, size_t size) noexcept
	{
		const auto * s = static_cast< const unsigned char * >(data);
		auto len = size;

		if ( len <= 16 )
		{
			return hashLen0to16(s, len);
		}

		if ( len <= 32 )
		{
			return hashLen17to32(s, len);
		}

		if ( len <= 64 )
		{
			return hashLen33to64(s, len);
		}

		/* Longer inputs: 56 bytes of state, updated 64 bytes at a time, the last 64 bytes read first. */
		uint64_t x = fetch64(s + len - 40);
		uint64_t y = fetch64(s + len - 16) + fetch64(s + len - 56);
		uint64_t z = hashLen16(fetch64(s + len - 48) + len, fetch64(s + len - 24));
		auto v = weakHashLen32WithSeeds(s + len - 64, len, z);
		auto w = weakHashLen32WithSeeds(s + len - 32, y + K1, x);
		x = x * K1 + fetch64(s);

		// Rounds down to whole blocks, leaving the tail to the reads above: 65 and 128 both give
		// 64, one turn, and 129 gives 128, two turns. The length is above 64 here, so the result
		// is at least 64 and the do loop ends exactly at 0.
		len = (len - 1) & ~static_cast< size_t >(63);

		do
		{
			x = rotate(x + y + v.first + fetch64(s + 8), 37) * K1;
			y = rotate(y + v.second + fetch64(s + 48), 42) * K1;
			x ^= w.second;
			y += v.first + fetch64(s + 40);
			z = rotate(z + w.first, 33) * K1;
			// Both updates use values changed earlier in the same turn, and w is computed from the
			// state before the swap, so these lines cannot be reordered.
			v = weakHashLen32WithSeeds(s, v.second * K1, x + w.first);
			w = weakHashLen32WithSeeds(s + 32, z + w.second, y + fetch64(s + 16));
			std::swap(z, x);
			s += 64;
			len -= 64;
		}
		while ( len != 0 );

		// Folds the seven state words into one result.
		return hashLen16(hashLen16(v.first, w.first) + shiftMix(y) * K1 + z, hashLen16(v.second, w.second) + x);
	}
}
