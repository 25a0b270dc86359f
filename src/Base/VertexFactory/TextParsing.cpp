/*
 * Splits an in-memory text into lines and reads floats from it, independent of the process's
 * locale. A number takes the fast road through std::from_chars; hexadecimal forms and results out
 * of range go to the C library on a bounded copy, as std::from_chars would read or report them
 * differently. A caller advances by the returned count or offset, and the only state kept between
 * calls is one cached locale.
 */
#include "TextParsing.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace Ovl::Base::VertexFactory::TextParsing
{
	namespace
	{
		locale_t
		numericCLocale () noexcept
		{
			// Made once on the first call, thread-safe as a function-local static, and kept for
			// the life of the process. When it is null, the caller falls back to plain strtof.
			static const locale_t locale = ::newlocale(LC_NUMERIC_MASK, "C", nullptr);

			return locale;
		}

		/* The slow road: the C library itself on a zero-terminated copy (hexadecimal forms, range errors). */
		size_t
		readFloatWithCLibrary (std::string_view text, float & value) noexcept
		{
			std::array< char, 512 > buffer{};
			// At most 511 characters are copied, so the last zero of the buffer always terminates
			// the string.
			const auto length = std::min(text.size(), buffer.size() - 1);
			std::memcpy(buffer.data(), text.data(), length);

			char * end = nullptr;
			const auto locale = numericCLocale();
			const auto result = locale != nullptr ? ::strtof_l(buffer.data(), &end, locale) : std::strtof(buffer.data(), &end);
			const auto consumed = static_cast< size_t >(end - buffer.data());

			if ( consumed > 0 )
			{
				value = result;
			}

			return consumed;
		}
	}

	bool
	nextLine (std::string_view text, size_t & offset, std::string_view & line) noexcept
	{
		if ( offset >= text.size() )
		{
			return false;
		}

		const auto end = text.find('\n', offset);

		if ( end == std::string_view::npos )
		{
			line = text.substr(offset);
			offset = text.size();
		}
		else
		{
			line = text.substr(offset, end - offset);
			// Skips the newline: for "a\nb" the calls give "a" with offset 2, then "b" with offset
			// 3, then false.
			offset = end + 1;
		}

		return true;
	}

	size_t
	readFloat (std::string_view text, float & value) noexcept
	{
		if ( text.empty() )
		{
			return 0;
		}

		/* from_chars knows no "+" sign and no hexadecimal prefix: strip the first, hand the second over. */
		size_t start = 0;

		if ( text[0] == '+' )
		{
			start = 1;

			// Without this test "+-1" would pass, since from_chars accepts the minus left after
			// the plus is stripped.
			if ( text.size() < 2 || text[1] == '-' || text[1] == '+' )
			{
				return 0;
			}
		}

		const auto * first = text.data() + start;
		const auto * last = text.data() + text.size();
		const auto * digits = (first < last && *first == '-') ? first + 1 : first;

		if ( last - digits >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X') )
		{
			return readFloatWithCLibrary(text, value);
		}

		float result = 0.0F;
		const auto [stop, error] = std::from_chars(first, last, result, std::chars_format::general);

		if ( error == std::errc::result_out_of_range )
		{
			return readFloatWithCLibrary(text, value);
		}

		if ( error != std::errc{} )
		{
			return 0;
		}

		value = result;

		// Counted from the start of text, so a stripped plus is included: "+1.5 " gives 4.
		return static_cast< size_t >(stop - text.data());
	}
}
