/*
 * Implements text helpers as free functions that keep no state between calls and work on bytes,
 * not on characters, outside the Unicode conversions. Public functions are mostly thin fronts over
 * shared helpers: split() and join() serve explode() and implode(), decodeUTF8() and appendUTF8()
 * serve the Unicode functions, and a single sink-driven loop serves the three Base64 decoders.
 * Malformed UTF-8 or UTF-16 becomes replacement characters during conversion instead of raising an
 * error, and isValidUTF8() is the way to detect it in UTF-8. nearestName() builds on
 * editDistance() to suggest a known name for a mistyped one.
 */
#include "String.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Ovl::Base::String
{
	namespace
	{
		constexpr char16_t ReplacementCharacter{0xFFFD};

		/* Shared loop of both explode() forms; the separator is never empty here. */
		std::vector< std::string >
		split (const std::string & text, std::string_view separator, bool keepEmpty, uint32_t limit)
		{
			std::vector< std::string > parts;

			// An empty text gives one empty part even when keepEmpty is false, so the result
			// always has an element here.
			if ( text.empty() )
			{
				parts.emplace_back();

				return parts;
			}

			size_t position = 0;

			while ( position < text.size() )
			{
				const auto found = text.find(separator, position);

				if ( found == std::string::npos )
				{
					break;
				}

				if ( found > position || keepEmpty )
				{
					parts.emplace_back(text, position, found - position);
				}

				position = found + separator.size();

				// The limit counts the parts split off, and what remains follows unsplit as one
				// more: "a,b,c,d" with limit 2 gives "a", "b" and "c,d".
				if ( parts.size() >= limit )
				{
					break;
				}
			}

			// A separator at the very end adds no empty part, even with keepEmpty: "a,b," gives
			// "a" and "b".
			if ( position < text.size() )
			{
				parts.emplace_back(text, position);
			}

			return parts;
		}

		template< typename separator_t >
		std::string
		join (const std::vector< std::string > & pieces, const separator_t & separator, bool skipEmpty)
		{
			std::string result;
			// Testing result.empty() instead would lose the separator after a leading empty piece:
			// "" and "a" joined by a comma without skipping must give ",a".
			bool written = false;

			for ( const auto & piece : pieces )
			{
				if ( skipEmpty && piece.empty() )
				{
					continue;
				}

				if ( written )
				{
					result += separator;
				}

				result += piece;
				written = true;
			}

			return result;
		}

		/* Maps each byte through one of the C library's per-byte mappings. */
		std::string
		mapBytes (const std::string & text, int (*mapping)(int))
		{
			std::string result{text};

			for ( auto & character : result )
			{
				// The C mappings accept only unsigned char values or EOF, so a negative char must
				// be converted first.
				character = static_cast< char >(mapping(static_cast< unsigned char >(character)));
			}

			return result;
		}

		[[nodiscard]]
		constexpr bool
		inRange (unsigned char byte, unsigned char low, unsigned char high) noexcept
		{
			return byte >= low && byte <= high;
		}

		// Decodes the character starting at position, which must be below text.size(). The result
		// carries the code point, the number of bytes to advance (at least 1, so that callers'
		// loops always progress) and whether the sequence was well formed.
		UTF8Character
		decodeUTF8 (std::string_view text, size_t position) noexcept
		{
			const auto lead = static_cast< unsigned char >(text[position]);

			if ( lead < 0x80 )
			{
				return {lead, 1, true};
			}

			size_t length = 0;
			char32_t value = 0;
			// Bounds for the next continuation byte. Some lead bytes narrow them for the second
			// byte only; the loop then restores the full range.
			unsigned char low = 0x80;
			unsigned char high = 0xBF;

			// 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII
			// characters.
			if ( inRange(lead, 0xC2, 0xDF) )
			{
				length = 2;
				value = lead & 0x1Fu;
			}
			else if ( inRange(lead, 0xE0, 0xEF) )
			{
				length = 3;
				value = lead & 0x0Fu;
				// After 0xE0 a smaller second byte would be an overlong form; after 0xED a larger
				// one would encode a UTF-16 surrogate.
				low = lead == 0xE0 ? 0xA0 : 0x80;
				high = lead == 0xED ? 0x9F : 0xBF;
			}
			else if ( inRange(lead, 0xF0, 0xF4) )
			{
				length = 4;
				value = lead & 0x07u;
				// After 0xF0 a smaller second byte would be an overlong form; after 0xF4 a larger
				// one would pass U+10FFFF.
				low = lead == 0xF0 ? 0x90 : 0x80;
				high = lead == 0xF4 ? 0x8F : 0xBF;
			}
			else
			{
				return {ReplacementCharacter, 1, false};
			}

			for ( size_t index = 1; index < length; ++index )
			{
				if ( position + index >= text.size() )
				{
					return {ReplacementCharacter, index, false};
				}

				const auto byte = static_cast< unsigned char >(text[position + index]);

				if ( !inRange(byte, low, high) )
				{
					// Only the bytes accepted so far are consumed, so the offending byte is
					// decoded afresh. E2 82 41 gives one replacement character of length 2, then
					// "A".
					return {ReplacementCharacter, index, false};
				}

				// Each continuation byte adds six bits: C3 A9 starts with 3, and (3 << 6) | 0x29
				// gives 0xE9.
				value = (value << 6) | (byte & 0x3Fu);
				low = 0x80;
				high = 0xBF;
			}

			return {value, length, true};
		}

		// Picks the shortest form by range and spreads the bits over it, six per continuation
		// byte: 0x20AC becomes E2 82 AC.
		void
		appendUTF8 (std::string & output, char32_t value)
		{
			if ( value < 0x80 )
			{
				output += static_cast< char >(value);
			}
			else if ( value < 0x800 )
			{
				output += static_cast< char >(0xC0 | (value >> 6));
				output += static_cast< char >(0x80 | (value & 0x3F));
			}
			else if ( value <= 0xFFFF )
			{
				output += static_cast< char >(0xE0 | (value >> 12));
				output += static_cast< char >(0x80 | ((value >> 6) & 0x3F));
				output += static_cast< char >(0x80 | (value & 0x3F));
			}
			else
			{
				output += static_cast< char >(0xF0 | ((value >> 18) & 0x07));
				output += static_cast< char >(0x80 | ((value >> 12) & 0x3F));
				output += static_cast< char >(0x80 | ((value >> 6) & 0x3F));
				output += static_cast< char >(0x80 | (value & 0x3F));
			}
		}

		constexpr std::string_view Base64Alphabet{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"};

		/* Sextet value of each byte, -1 outside the alphabet. */
		constexpr auto Base64Values = [] {
			std::array< int8_t, 256 > values{};
			// Zero is the valid value of "A", so the unused entries need a marker of their own.
			values.fill(-1);

			for ( size_t index = 0; index < Base64Alphabet.size(); ++index )
			{
				values[static_cast< unsigned char >(Base64Alphabet[index])] = static_cast< int8_t >(index);
			}

			return values;
		}();
	}

	std::string
	trim (const std::string & text, const char * characters, Side side)
	{
		// With nothing to strip, or a null set, the text comes back as it is.
		if ( characters == nullptr || *characters == '\0' || text.empty() )
		{
			return text;
		}

		switch ( side )
		{
			case Side::Left :
			{
				const auto first = text.find_first_not_of(characters);

				return first == std::string::npos ? std::string{} : text.substr(first);
			}

			case Side::Right :
			{
				const auto last = text.find_last_not_of(characters);

				return last == std::string::npos ? std::string{} : text.substr(0, last + 1);
			}

			case Side::Both :
			{
				const auto first = text.find_first_not_of(characters);

				// The text consists only of stripped characters; going on would compute a length
				// from npos.
				if ( first == std::string::npos )
				{
					return {};
				}

				const auto last = text.find_last_not_of(characters);

				return text.substr(first, last - first + 1);
			}
		}

		return text;
	}

	std::string
	pad (const std::string & text, uint64_t width, char fill, Side side)
	{
		// Widths count bytes, so a character of several UTF-8 bytes uses up several positions. A
		// longer text is never cut.
		if ( text.size() >= width )
		{
			return text;
		}

		const auto missing = static_cast< size_t >(width - text.size());

		switch ( side )
		{
			case Side::Left :
				return std::string(missing, fill) + text;

			case Side::Right :
				return text + std::string(missing, fill);

			case Side::Both :
			{
				/* The 1st, 3rd, ... fill go to the end, the 2nd, 4th, ... to the beginning. */
				const auto before = missing / 2;
				// The odd fill goes to the end: 5 missing bytes give 2 before and 3 after.
				const auto after = missing - before;

				std::string result;
				result.reserve(static_cast< size_t >(width));
				result.append(before, fill);
				result += text;
				result.append(after, fill);

				return result;
			}
		}

		return text;
	}

	std::vector< std::string >
	explode (const std::string & text, char separator, bool keepEmpty, uint32_t limit)
	{
		return split(text, std::string_view{&separator, 1}, keepEmpty, limit);
	}

	std::vector< std::string >
	explode (const std::string & text, std::string_view separator, bool keepEmpty, uint32_t limit)
	{
		// An empty separator would match at the current position forever, so split() must not
		// receive one.
		if ( separator.empty() )
		{
			return {text};
		}

		return split(text, separator, keepEmpty, limit);
	}

	std::string
	implode (const std::vector< std::string > & pieces)
	{
		return join(pieces, std::string_view{}, false);
	}

	std::string
	implode (const std::vector< std::string > & pieces, char separator, bool skipEmpty)
	{
		return join(pieces, separator, skipEmpty);
	}

	std::string
	implode (const std::vector< std::string > & pieces, std::string_view separator, bool skipEmpty)
	{
		return join(pieces, separator, skipEmpty);
	}

	std::string
	toUpper (const std::string & text)
	{
		// Works byte by byte under the current C locale. In the default "C" locale only ASCII
		// letters change, which leaves multi-byte UTF-8 characters intact.
		return mapBytes(text, std::toupper);
	}

	std::string
	toLower (const std::string & text)
	{
		return mapBytes(text, std::tolower);
	}

	std::string
	ucfirst (const std::string & text)
	{
		std::string result{text};

		if ( !result.empty() )
		{
			result[0] = static_cast< char >(std::toupper(static_cast< unsigned char >(result[0])));
		}

		return result;
	}

	std::string
	replace (char search, char replacement, const std::string & subject, uint64_t count)
	{
		std::string result{subject};
		uint64_t replaced = 0;

		for ( auto & character : result )
		{
			if ( character != search )
			{
				continue;
			}

			character = replacement;

			// The counter is compared after being raised, so a count of 0 is not met and every
			// occurrence is replaced.
			if ( ++replaced == count )
			{
				break;
			}
		}

		return result;
	}

	std::string
	replace (std::string_view search, std::string_view replacement, const std::string & subject, uint64_t count)
	{
		std::string result{subject};

		// An empty search matches everywhere without consuming anything; the subject is returned
		// unchanged.
		if ( search.empty() )
		{
			return result;
		}

		uint64_t replaced = 0;
		size_t position = 0;

		while ( (position = result.find(search, position)) != std::string::npos )
		{
			result.replace(position, search.size(), replacement);
			// Continues behind the inserted text, so a replacement that contains the search is not
			// searched again: replacing "a" by "aa" in "aba" ends with "aabaa".
			position += replacement.size();

			if ( ++replaced == count )
			{
				break;
			}
		}

		return result;
	}

	std::string
	removeChars (const std::string & text, char character)
	{
		return removeChars(text, std::string_view{&character, 1});
	}

	std::string
	removeChars (const std::string & text, std::string_view characters)
	{
		std::string result;
		result.reserve(text.size());

		for ( const auto character : text )
		{
			if ( characters.find(character) == std::string_view::npos )
			{
				result += character;
			}
		}

		return result;
	}

	std::string
	removeFileExtension (const std::string & path)
	{
		const auto dot = path.rfind('.');

		return dot == std::string::npos ? path : path.substr(0, dot);
	}

	std::string
	extractFilename (const std::string & path)
	{
		const auto slash = path.rfind('/');

		// Only the forward slash separates directories, and a path that ends with one gives an
		// empty name.
		return slash == std::string::npos ? path : path.substr(slash + 1);
	}

	std::string
	extractNumbers (const std::string & text)
	{
		std::string result;
		result.reserve(text.size());

		// Starts as true so that leading other characters add no blank. A whole run of them gives
		// one blank: "v1.2-rc34" becomes "1.2 34".
		bool separated = true;

		for ( const auto character : text )
		{
			if ( (character >= '0' && character <= '9') || character == '.' )
			{
				result += character;
				separated = false;
			}
			else if ( !separated )
			{
				result += ' ';
				separated = true;
			}
		}

		// Runs are already collapsed, so at most one blank can trail.
		if ( !result.empty() && result.back() == ' ' )
		{
			result.pop_back();
		}

		return result;
	}

	bool
	toBool (std::string text)
	{
		text = toLower(text);

		// Any text other than these four words counts as true, the empty text included.
		return text != "0" && text != "off" && text != "none" && text != "false";
	}

	std::string
	left (const std::string & text, std::string_view separator)
	{
		if ( separator.empty() )
		{
			return text;
		}

		const auto found = text.find(separator);

		// Without the separator the whole text is the left side, while right() returns an empty
		// one. Both split at the first occurrence: "a=b=c" gives "a" and "b=c".
		return found == std::string::npos ? text : text.substr(0, found);
	}

	std::string
	right (const std::string & text, std::string_view separator)
	{
		if ( separator.empty() )
		{
			return text;
		}

		const auto found = text.find(separator);

		return found == std::string::npos ? std::string{} : text.substr(found + separator.size());
	}

	UTF8Character
	decodeUTF8Character (std::string_view text, size_t position) noexcept
	{
		return decodeUTF8(text, position);
	}

	std::u16string
	utf8ToUTF16 (std::string_view text)
	{
		std::u16string result;
		// Enough for any input: a UTF-8 byte never yields more than one UTF-16 unit.
		result.reserve(text.size());

		size_t position = 0;

		while ( position < text.size() )
		{
			const auto decoded = decodeUTF8(text, position);
			position += decoded.length;

			if ( decoded.codePoint < 0x10000 )
			{
				result += static_cast< char16_t >(decoded.codePoint);
			}
			else
			{
				// Code points above 0xFFFF need a surrogate pair holding ten bits each. U+1F600
				// leaves 0xF600, which gives 0xD83D and 0xDE00.
				const auto offset = decoded.codePoint - 0x10000;
				result += static_cast< char16_t >(0xD800 + (offset >> 10));
				result += static_cast< char16_t >(0xDC00 + (offset & 0x3FF));
			}
		}

		return result;
	}

	std::string
	utf16ToUTF8 (std::u16string_view text)
	{
		std::string result;
		result.reserve(text.size());

		for ( size_t position = 0; position < text.size(); ++position )
		{
			const char32_t unit = text[position];

			// The position test comes before the look at the next unit, so a high surrogate ending
			// the text falls through to the replacement below.
			if ( unit >= 0xD800 && unit <= 0xDBFF && position + 1 < text.size() && text[position + 1] >= 0xDC00 && text[position + 1] <= 0xDFFF )
			{
				// Advances over the second half here; otherwise the loop would meet it again as a
				// lone surrogate.
				const char32_t low = text[++position];
				appendUTF8(result, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
			}
			else if ( unit >= 0xD800 && unit <= 0xDFFF )
			{
				appendUTF8(result, ReplacementCharacter);
			}
			else
			{
				appendUTF8(result, unit);
			}
		}

		return result;
	}

	bool
	isValidUTF8 (std::string_view bytes)
	{
		/* Equivalent to a round trip through UTF-16 compared byte for byte: the round trip
		 * changes exactly the ill-formed sequences. */
		size_t position = 0;

		while ( position < bytes.size() )
		{
#if defined(__SSE2__)
			/* Runs of ASCII, the bulk of most texts (JSON answers), thirty-two bytes at a time, then eight. */
			for ( ; position + 32 <= bytes.size(); position += 32 )
			{
				const auto * block = reinterpret_cast< const __m128i * >(bytes.data() + position);

				// The mask gathers the top bit of each byte, which is set only outside ASCII. A
				// block with such a bit is not skipped: the narrower loop below moves closer to
				// it.
				if ( _mm_movemask_epi8(_mm_or_si128(_mm_loadu_si128(block), _mm_loadu_si128(block + 1))) != 0 )
				{
					break;
				}
			}
#endif

			/* Runs of ASCII, the bulk of most texts (JSON answers), eight bytes at a time. */
			for ( uint64_t word = 0; position + sizeof(word) <= bytes.size(); position += sizeof(word) )
			{
				// Copying avoids an unaligned read, and the byte order does not matter to the
				// test.
				std::memcpy(&word, bytes.data() + position, sizeof(word));

				if ( (word & 0x8080808080808080ULL) != 0 )
				{
					break;
				}
			}

			// The fast loops can reach the exact end, where decodeUTF8() would read past the text.
			if ( position == bytes.size() )
			{
				break;
			}

			// Takes one character, be it multi-byte, an ASCII byte before one or part of a short
			// tail. The outer loop then retries the fast runs.
			const auto decoded = decodeUTF8(bytes, position);

			if ( !decoded.valid )
			{
				return false;
			}

			position += decoded.length;
		}

		return true;
	}

	std::string
	unicodeToUTF8 (uint32_t codePoint)
	{
		std::string result;
		result.reserve(4);
		appendUTF8(result, codePoint);

		return result;
	}

	std::string
	encodeBase64 (std::span< const std::byte > bytes)
	{
		std::string result;
		// Four characters for each started group of three bytes: 4 bytes need 4 * (6 / 3) = 8.
		result.reserve(4 * ((bytes.size() + 2) / 3));

		size_t index = 0;

		for ( ; index + 3 <= bytes.size(); index += 3 )
		{
			// Three bytes form 24 bits, read back as four groups of six: "Man" is 0x4D616E, giving
			// 19, 22, 5 and 46, or "TWFu".
			const auto group = (std::to_integer< uint32_t >(bytes[index]) << 16) | (std::to_integer< uint32_t >(bytes[index + 1]) << 8) | std::to_integer< uint32_t >(bytes[index + 2]);

			result += Base64Alphabet[(group >> 18) & 0x3F];
			result += Base64Alphabet[(group >> 12) & 0x3F];
			result += Base64Alphabet[(group >> 6) & 0x3F];
			result += Base64Alphabet[group & 0x3F];
		}

		const auto remaining = bytes.size() - index;

		if ( remaining == 1 )
		{
			// The single byte sits at the top of the group and the missing bits are zero: "M"
			// gives 19 and 16, or "TQ==".
			const auto group = std::to_integer< uint32_t >(bytes[index]) << 16;

			result += Base64Alphabet[(group >> 18) & 0x3F];
			result += Base64Alphabet[(group >> 12) & 0x3F];
			result += "==";
		}
		else if ( remaining == 2 )
		{
			const auto group = (std::to_integer< uint32_t >(bytes[index]) << 16) | (std::to_integer< uint32_t >(bytes[index + 1]) << 8);

			result += Base64Alphabet[(group >> 18) & 0x3F];
			result += Base64Alphabet[(group >> 12) & 0x3F];
			result += Base64Alphabet[(group >> 6) & 0x3F];
			result += '=';
		}

		return result;
	}

	namespace
	{
		/** @brief decodeBase64(): each byte given to the sink as soon as the characters it comes from are read. */
		template< typename sink_t >
		void
		decodeBase64Each (std::string_view text, sink_t && sink)
		{
			uint32_t accumulator = 0;
			int bits = 0;

			for ( const auto character : text )
			{
				if ( character == '=' )
				{
					// Padding ends the data; whatever follows is ignored.
					break;
				}

				const auto value = Base64Values[static_cast< unsigned char >(character)];

				if ( value < 0 )
				{
					// Characters outside the alphabet, such as line breaks, are skipped without
					// disturbing the pending bits.
					continue;
				}

				accumulator = ((accumulator << 6) | static_cast< uint32_t >(value)) & 0xFFFFFFu;
				bits += 6;

				// A byte is ready once eight bits are pending. Bits left over at the end are
				// dropped: "TQ" carries 12 bits, giving one byte and 4 unused bits.
				if ( bits >= 8 )
				{
					bits -= 8;
					sink(static_cast< uint8_t >((accumulator >> bits) & 0xFF));
				}
			}
		}

		/** @brief decodeBase64() into any container of bytes (chars or std::byte). */
		template< typename container_t >
		void
		decodeBase64Into (std::string_view text, container_t & result)
		{
			using byte_t = typename container_t::value_type;

			result.clear();

			if ( text.size() >= 32 )
			{
				// Only an estimate; the container still grows if an unpadded tail gives a byte or
				// two more.
				result.reserve(3 * (text.size() / 4));
			}

			decodeBase64Each(text, [&result] (uint8_t value) { result.push_back(static_cast< byte_t >(value)); });
		}
	}

	std::string
	decodeBase64 (std::string_view text)
	{
		std::string result;
		decodeBase64Into(text, result);

		return result;
	}

	void
	decodeBase64 (std::string_view text, std::vector< std::byte > & out)
	{
		decodeBase64Into(text, out);
	}

	// Nothing bounds the writes: out must have room for three quarters of text.size(), rounded
	// down. Writing stays behind reading, so out may be the start of the text's own buffer.
	size_t
	decodeBase64 (std::string_view text, std::byte * out) noexcept
	{
		size_t written = 0;
		decodeBase64Each(text, [out, &written] (uint8_t value) { out[written++] = static_cast< std::byte >(value); });

		return written;
	}

	std::vector< std::string >
	extractTags (const std::string & text, std::pair< char, char > delimiters, bool removeDelimiters)
	{
		std::vector< std::string > tags;

		const auto [opening, closing] = delimiters;

		if ( text.empty() )
		{
			return tags;
		}

		/* With equal delimiters no tag can be told apart: hand the input back unchanged. */
		if ( opening == closing )
		{
			tags.emplace_back(text);

			return tags;
		}

		size_t position = 0;

		while ( true )
		{
			const auto start = text.find(opening, position);

			if ( start == std::string::npos )
			{
				break;
			}

			// The first closing delimiter ends the tag, so nesting is not followed: "<a<b>>" gives
			// the single tag "a<b" without its delimiters.
			const auto end = text.find(closing, start);

			if ( end == std::string::npos )
			{
				// An opening without a closing ends the search; the tags found before it are kept.
				break;
			}

			if ( removeDelimiters )
			{
				tags.emplace_back(text, start + 1, end - start - 1);
			}
			else
			{
				tags.emplace_back(text, start, end - start + 1);
			}

			position = end;
		}

		return tags;
	}

	// Counts the fewest byte insertions, deletions, substitutions and swaps of neighbours that
	// turn one text into the other. Case matters.
	size_t
	editDistance (std::string_view from, std::string_view to)
	{
		/* Three rows of the distance table: the one being filled and the two before it (a swap looks two back). */
		const size_t columns = to.size() + 1;
		std::vector< size_t > beforePrevious(columns);
		std::vector< size_t > previous(columns);
		std::vector< size_t > current(columns);

		for ( size_t column = 0; column < columns; ++column )
		{
			// Row 0 compares with an empty beginning of from: reaching column characters takes
			// that many insertions.
			previous[column] = column;
		}

		for ( size_t row = 1; row <= from.size(); ++row )
		{
			current[0] = row;

			for ( size_t column = 1; column < columns; ++column )
			{
				const size_t substitution = from[row - 1] == to[column - 1] ? 0 : 1;

				current[column] = std::min({previous[column] + 1, current[column - 1] + 1, previous[column - 1] + substitution});

				// Neighbours in swapped order cost one edit on top of the table two rows and two
				// columns back. For "ab" and "ba" that is 0 + 1, where substitutions alone would
				// cost 2. The index tests keep the look back inside both texts.
				if ( row > 1 && column > 1 && from[row - 1] == to[column - 2] && from[row - 2] == to[column - 1] )
				{
					current[column] = std::min(current[column], beforePrevious[column - 2] + 1);
				}
			}

			// The order matters: the previous row moves back first, then the filled row becomes
			// the previous one. The oldest row ends up in current, to be overwritten.
			std::swap(beforePrevious, previous);
			std::swap(previous, current);
		}

		// The last swap left the finished row here. With an empty from it is still row 0, which
		// gives to.size().
		return previous[columns - 1];
	}

	std::string_view
	nearestName (std::string_view name, std::span< const std::string_view > known, std::string_view uncounted)
	{
		/* Longer names are not compared: the table grows with the product of the lengths. */
		constexpr size_t MaxComparedName{64};
		constexpr size_t MaxEdits{2};

		if ( name.size() > MaxComparedName )
		{
			return {};
		}

		// Leading characters from uncounted do not earn tolerance. When the name has nothing else,
		// npos is cut to the size and the count is 0.
		const auto counted = name.size() - std::min(name.find_first_not_of(uncounted), name.size());
		// One edit is allowed per three counted characters, up to two. "--colr" with "-" uncounted
		// has 4, so one edit is allowed and "--color" is found; below 3, only an exact match
		// passes.
		const auto limit = std::min(MaxEdits, counted / 3);
		std::string_view nearest;
		// One above the limit, so the strict comparison below accepts at most limit edits, and the
		// first of equally near names wins.
		size_t nearestDistance = limit + 1;

		for ( const auto candidate : known )
		{
			// Such a candidate is more than MaxEdits longer than any name admitted above, so it
			// could not qualify.
			if ( candidate.size() > MaxComparedName + MaxEdits )
			{
				continue;
			}

			if ( const auto distance = editDistance(name, candidate); distance < nearestDistance )
			{
				nearest = candidate;
				nearestDistance = distance;
			}
		}

		// Empty when nothing is near enough. Otherwise it views the characters of an entry of
		// known, which must outlive it.
		return nearest;
	}
}
