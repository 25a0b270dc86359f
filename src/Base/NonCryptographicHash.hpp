#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Ovl::Base
{
	/** @brief CityHash64 (version 1.1) of a byte range, without seed. Any thread. */
	[[nodiscard]]
	uint64_t cityHash64 (const void * data, size_t size) noexcept;

	/** @brief CityHash64 of a text's bytes. */
	[[nodiscard]]
	inline uint64_t
	cityHash64 (std::string_view text) noexcept
	{
		return cityHash64(text.data(), text.size());
	}

	/** @brief The standard 64-bit FNV-1a hash of a byte range (offset basis 0xcbf29ce484222325, prime 0x100000001b3). */
	[[nodiscard]]
	constexpr uint64_t
	fnv1a64 (const unsigned char * data, size_t size) noexcept
	{
		uint64_t hash = 0xcbf29ce484222325ULL;

		for ( size_t index = 0; index < size; ++index )
		{
			hash ^= data[index];
			hash *= 0x100000001b3ULL;
		}

		return hash;
	}

	/** @brief FNV-1a of any byte range. */
	[[nodiscard]]
	inline uint64_t
	fnv1a64 (const void * data, size_t size) noexcept
	{
		return fnv1a64(static_cast< const unsigned char * >(data), size);
	}

	/** @brief The offset basis of 64-bit FNV-1a, the start of a hash computed in pieces. */
	inline constexpr uint64_t FNV1a64OffsetBasis{0xcbf29ce484222325ULL};

	/**
	 * @brief 64-bit FNV-1a with each byte taken as a signed 8-bit value widened to 64 bits (bytes from 0x80 enter as
	 * 0xFFFFFFFFFFFFFF80 and up): the variant of the engine's content keys (texture cache, texture-set sources, shader
	 * specialisation data). Equal to fnv1a64() while every byte is below 0x80.
	 * @param hash The hash so far: the offset basis for a new hash, a previous result to go on with the next piece.
	 */
	[[nodiscard]]
	constexpr uint64_t
	fnv1a64SignedBytes (const unsigned char * data, size_t size, uint64_t hash = FNV1a64OffsetBasis) noexcept
	{
		for ( size_t index = 0; index < size; ++index )
		{
			hash ^= static_cast< uint64_t >(static_cast< int64_t >(static_cast< signed char >(data[index])));
			hash *= 0x100000001b3ULL;
		}

		return hash;
	}
}
