#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <iterator>
#include <limits>
#include <ranges>
#include <type_traits>
#include <utility>

/**
 * @brief Uniform integers, uniform floats and shuffles computed by fixed formulas from the
 * raw 32-bit outputs of a Mersenne Twister engine (std::mt19937), so that a seeded result
 * is the same on every platform and standard library.
 * @note Every function takes the engine by reference and advances it. Engines are not
 * shared between threads: each user owns its own.
 */
namespace Ovl::Base::PortableRandom
{
	/** @brief One raw 32-bit output of the engine. */
	template< typename engine_t >
	[[nodiscard]]
	uint32_t
	draw32 (engine_t & engine)
	{
		return static_cast< uint32_t >(engine());
	}

	/** @brief Two consecutive raw outputs, the first one as the high 32 bits. */
	template< typename engine_t >
	[[nodiscard]]
	uint64_t
	draw64 (engine_t & engine)
	{
		const uint64_t high = draw32(engine);
		const uint64_t low = draw32(engine);

		return (high << 32) | low;
	}

	/**
	 * @brief Returns an integer in the closed range between a and b (either order).
	 * @note Results of up to 32 bits use one raw output per attempt, 64-bit results two;
	 * attempts below the rejection threshold are drawn again, so the result is unbiased.
	 */
	template< std::unsigned_integral integer_t, typename engine_t >
	[[nodiscard]]
	integer_t
	uniformInteger (engine_t & engine, integer_t a, integer_t b)
	{
		static_assert(sizeof(integer_t) <= sizeof(uint64_t));

		using wide_t = std::conditional_t< (sizeof(integer_t) > sizeof(uint32_t)), uint64_t, uint32_t >;

		const auto drawWide = [&engine] () -> wide_t {
			if constexpr ( std::is_same_v< wide_t, uint64_t > )
			{
				return draw64(engine);
			}
			else
			{
				return draw32(engine);
			}
		};

		const integer_t lo = a < b ? a : b;
		const auto range = static_cast< wide_t >(a < b ? b - a : a - b);

		if constexpr ( sizeof(integer_t) >= sizeof(uint32_t) )
		{
			if ( range == std::numeric_limits< wide_t >::max() )
			{
				return static_cast< integer_t >(lo + drawWide());
			}
		}

		const wide_t count = range + 1;
		/* (2^W - count) mod count, without leaving W bits. */
		const wide_t threshold = (std::numeric_limits< wide_t >::max() - range) % count;

		wide_t value = drawWide();

		while ( value < threshold )
		{
			value = drawWide();
		}

		return static_cast< integer_t >(lo + value % count);
	}

	/**
	 * @brief Returns a float in the half-open range from the smaller to the larger bound.
	 * @note Equal bounds, an infinite bound or a NaN give the lower bound and draw nothing.
	 * The upper bound itself is never returned.
	 */
	template< typename engine_t >
	[[nodiscard]]
	float
	uniformReal (engine_t & engine, float a, float b)
	{
		const float lo = b < a ? b : a;
		const float hi = a > b ? a : b;

		if ( !(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi) )
		{
			return lo;
		}

		constexpr float Scale = 1.0F / 16777216.0F; /* 2^-24 */

		const float unit = static_cast< float >(draw32(engine) >> 8) * Scale;
		const float span = hi - lo;

		float result;

		if ( std::isfinite(span) )
		{
			const float offset = span * unit;

			result = lo + offset;
		}
		else
		{
			/* The span overflowed: blend the bounds instead. */
			const float upper = unit * hi;
			const float lower = (1.0F - unit) * lo;

			result = upper + lower;
		}

		if ( result < hi )
		{
			return result;
		}

		return std::nextafter(hi, lo);
	}

	/**
	 * @brief Permutes a contiguous sequence in place (Fisher-Yates, from the last element down).
	 * @note Uses the 32-bit integer form below 2^32 elements, the 64-bit form otherwise.
	 */
	template< std::ranges::contiguous_range range_t, typename engine_t >
	void
	shuffle (engine_t & engine, range_t && sequence)
	{
		auto first = std::ranges::begin(sequence);
		const auto count = static_cast< uint64_t >(std::ranges::size(sequence));

		if ( count < 2 )
		{
			return;
		}

		for ( uint64_t index = count - 1; index >= 1; --index )
		{
			uint64_t other;

			if ( count <= std::numeric_limits< uint32_t >::max() )
			{
				other = uniformInteger< uint32_t >(engine, 0, static_cast< uint32_t >(index));
			}
			else
			{
				other = uniformInteger< uint64_t >(engine, 0, index);
			}

			using std::swap;
			swap(first[static_cast< std::ptrdiff_t >(index)], first[static_cast< std::ptrdiff_t >(other)]);
		}
	}
}
