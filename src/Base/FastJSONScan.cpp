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

	namespace
	{
		/** @brief The first byte from cursor that is no JSON white space. */
		[[nodiscard]]
		const char *
		skipSpace (const char * cursor, const char * end) noexcept
		{
			while ( cursor < end && (*cursor == ' ' || *cursor == '\t' || *cursor == '\n' || *cursor == '\r') )
			{
				++cursor;
			}

			return cursor;
		}

		/** @brief Past the value that starts at cursor, up to the ',' or '}' that ends it in its object; end when none does. */
		[[nodiscard]]
		const char *
		skipMemberValue (const char * cursor, const char * end) noexcept
		{
			uint64_t depth = 0;

			while ( cursor < end )
			{
				switch ( *cursor )
				{
					case '"' :
						cursor = closingQuote(cursor + 1, end);

						if ( cursor >= end )
						{
							return end;
						}
						break;

					case '{' :
					case '[' :
						++depth;
						break;

					case '}' :
					case ']' :
						if ( depth == 0 )
						{
							return *cursor == '}' ? cursor : end;
						}

						--depth;
						break;

					case ',' :
						if ( depth == 0 )
						{
							return cursor;
						}
						break;

					default :
						break;
				}

				++cursor;
			}

			return end;
		}
	}

	std::optional< std::vector< std::string_view > >
	rootMemberNames (std::string_view text)
	{
		const auto * const end = text.data() + text.size();
		const auto * cursor = skipSpace(text.data(), end);

		if ( cursor == end || *cursor != '{' )
		{
			return std::nullopt;
		}

		std::vector< std::string_view > names;
		cursor = skipSpace(cursor + 1, end);

		/* Each turn reads a name, its colon and skips its value; a break in that ends the list where it is. */
		while ( cursor < end && *cursor == '"' )
		{
			const auto * const close = closingQuote(cursor + 1, end);

			if ( close >= end )
			{
				break;
			}

			const std::string_view name{cursor + 1, static_cast< size_t >(close - cursor - 1)};

			if ( name.find('\\') != std::string_view::npos )
			{
				return std::nullopt;
			}

			cursor = skipSpace(close + 1, end);

			if ( cursor == end || *cursor != ':' )
			{
				break;
			}

			names.push_back(name);
			cursor = skipMemberValue(cursor + 1, end);

			if ( cursor == end || *cursor == '}' )
			{
				break;
			}

			cursor = skipSpace(cursor + 1, end);
		}

		return names;
	}
}
