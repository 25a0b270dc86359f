#include "FastJSONScan.hpp"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Ovl::Base::FastJSON::Scan
{
	namespace
	{
#if defined(__SSE2__)
		/** @brief The bits of a 16-byte block that equal a character. */
		[[nodiscard]]
		inline
		uint32_t
		matches (const __m128i & block, char character) noexcept
		{
			return static_cast< uint32_t >(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(character))));
		}

		/** @brief The bits set in a 16-bit mask, without the library call std::popcount() makes for a processor that may lack the instruction. */
		[[nodiscard]]
		inline
		uint32_t
		bitCount (uint32_t bits) noexcept
		{
			bits = bits - ((bits >> 1) & 0x5555U);
			bits = (bits & 0x3333U) + ((bits >> 2) & 0x3333U);
			bits = (bits + (bits >> 4)) & 0x0F0FU;

			return (bits + (bits >> 8)) & 0x1FU;
		}
#endif
	}

	const char *
	nextQuote (const char * cursor, const char * end, uint64_t & values) noexcept
	{
#if defined(__SSE2__)
		while ( end - cursor >= 16 )
		{
			const auto block = _mm_loadu_si128(reinterpret_cast< const __m128i * >(cursor));
			const auto quotes = matches(block, '"');
			/* The bits before the first quote, or all of them. */
			const auto before = quotes == 0 ? 0xFFFFU : (quotes & (0U - quotes)) - 1U;
			values += bitCount(matches(block, ',') & before) + 2 * uint64_t{bitCount((matches(block, '[') | matches(block, '{')) & before)};

			if ( quotes != 0 )
			{
				return cursor + std::countr_zero(quotes);
			}

			cursor += 16;
		}
#endif

		for ( ; cursor < end && *cursor != '"'; ++cursor )
		{
			values += static_cast< uint64_t >(*cursor == ',') + 2 * static_cast< uint64_t >(*cursor == '[' || *cursor == '{');
		}

		return cursor;
	}

	const char *
	closingQuote (const char * cursor, const char * end) noexcept
	{
		while ( cursor < end )
		{
#if defined(__SSE2__)
			if ( end - cursor >= 16 )
			{
				const auto block = _mm_loadu_si128(reinterpret_cast< const __m128i * >(cursor));
				const auto stops = matches(block, '"') | matches(block, '\\');

				if ( stops == 0 )
				{
					cursor += 16;

					continue;
				}

				cursor += std::countr_zero(stops);
			}
#endif

			if ( *cursor == '"' )
			{
				return cursor;
			}

			cursor += *cursor == '\\' ? 2 : 1;
		}

		return end;
	}

	uint64_t
	valueBound (std::string_view text) noexcept
	{
		uint64_t values = 1;
		const auto * const end = text.data() + text.size();
		const auto * cursor = text.data();

		while ( cursor < end )
		{
			cursor = nextQuote(cursor, end, values);

			if ( cursor == end )
			{
				break;
			}

			cursor = closingQuote(cursor + 1, end);

			if ( cursor >= end )
			{
				break;
			}

			++cursor;
		}

		return values;
	}
}
