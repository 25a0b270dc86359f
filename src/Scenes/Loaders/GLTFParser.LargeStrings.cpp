#include "GLTFParser.Internal.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include <simdjson.h>

#include "Base/FastJSONScan.hpp"
#include "Base/String.hpp"

/* The large string values of a glTF's JSON text, kept out of the parse and read where they lie. */

namespace Ovl::Scenes::Loaders::GLTF::Internal
{
	namespace
	{
		/** @brief What a lifted value becomes in the text parsed: an escaped NUL, then its index. */
		constexpr std::string_view PlaceholderStart{"\\u0000"};

		/** @brief The first character past the white space from a position (the text's size at its end). */
		[[nodiscard]]
		size_t
		skipWhiteSpace (std::string_view text, size_t position) noexcept
		{
			while ( position < text.size() && (text[position] == ' ' || text[position] == '\t' || text[position] == '\n' || text[position] == '\r') )
			{
				++position;
			}

			return position;
		}

		/** @brief Four hexadecimal digits at a position into a code unit; false when they are not. */
		[[nodiscard]]
		bool
		hexCodeUnit (std::string_view text, size_t position, uint32_t & out) noexcept
		{
			if ( position + 4 > text.size() )
			{
				return false;
			}

			out = 0;

			for ( size_t index = position; index < position + 4; ++index )
			{
				const auto digit = text[index];
				uint32_t value = 0;

				if ( digit >= '0' && digit <= '9' )
				{
					value = static_cast< uint32_t >(digit - '0');
				}
				else if ( digit >= 'a' && digit <= 'f' )
				{
					value = static_cast< uint32_t >(digit - 'a' + 10);
				}
				else if ( digit >= 'A' && digit <= 'F' )
				{
					value = static_cast< uint32_t >(digit - 'A' + 10);
				}
				else
				{
					return false;
				}

				out = (out << 4) | value;
			}

			return true;
		}

		/** @brief True when no byte of the run is a control character, which JSON text must escape. */
		[[nodiscard]]
		bool
		noControlCharacter (std::string_view run) noexcept
		{
			/* A reduction without an early exit: the compiler makes it a vector loop. */
			unsigned char lowest = 0xFF;

			for ( const auto character : run )
			{
				lowest = std::min(lowest, static_cast< unsigned char >(character));
			}

			return lowest >= 0x20;
		}
	}

	bool
	decodeJSONString (std::string_view raw, std::string * out)
	{
		if ( !simdjson::validate_utf8(raw.data(), raw.size()) )
		{
			return false;
		}

		if ( out != nullptr )
		{
			out->clear();
			out->reserve(raw.size());
		}

		size_t start = 0;

		while ( start < raw.size() )
		{
			const auto * found = static_cast< const char * >(std::memchr(raw.data() + start, '\\', raw.size() - start));
			const auto escape = found != nullptr ? static_cast< size_t >(found - raw.data()) : raw.size();
			const auto run = raw.substr(start, escape - start);

			if ( !noControlCharacter(run) )
			{
				return false;
			}

			if ( out != nullptr )
			{
				out->append(run);
			}

			if ( escape == raw.size() )
			{
				break;
			}

			if ( escape + 1 >= raw.size() )
			{
				return false;
			}

			const auto letter = raw[escape + 1];
			start = escape + 2;
			char plain = 0;

			switch ( letter )
			{
				case '"' : plain = '"'; break;
				case '\\' : plain = '\\'; break;
				case '/' : plain = '/'; break;
				case 'b' : plain = '\b'; break;
				case 'f' : plain = '\f'; break;
				case 'n' : plain = '\n'; break;
				case 'r' : plain = '\r'; break;
				case 't' : plain = '\t'; break;

				case 'u' :
				{
					uint32_t codePoint = 0;

					if ( !hexCodeUnit(raw, start, codePoint) )
					{
						return false;
					}

					start += 4;

					/* A surrogate pair makes one code point; a lone surrogate is no character. */
					if ( codePoint >= 0xD800 && codePoint < 0xDC00 )
					{
						uint32_t low = 0;

						if ( raw.substr(start, 2) != "\\u" || !hexCodeUnit(raw, start + 2, low) || low < 0xDC00 || low > 0xDFFF )
						{
							return false;
						}

						start += 6;
						codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
					}
					else if ( codePoint >= 0xDC00 && codePoint <= 0xDFFF )
					{
						return false;
					}

					if ( out != nullptr )
					{
						out->append(Base::String::unicodeToUTF8(codePoint));
					}

					continue;
				}

				default :
					return false;
			}

			if ( out != nullptr )
			{
				out->push_back(plain);
			}
		}

		return true;
	}

	bool
	liftLargeStrings (std::string_view json, LiftedText & lifted, std::string & error, uint64_t maxValues)
	{
		lifted = {};

		/* Step: one pass over the text: the values it holds (each ',' opens one more, each '[' and '{' a container the
		 * parser's tape holds twice) and the string values to lift, as their raw content in the text. */
		auto & strings = lifted.strings;
		uint64_t values = 1;
		size_t liftedBytes = 0;
		const auto * const text = json.data();
		const auto * const end = text + json.size();
		const auto * cursor = text;

		while ( cursor < end )
		{
			cursor = Base::FastJSON::Scan::nextQuote(cursor, end, values);

			if ( cursor == end )
			{
				break;
			}

			const auto * const first = cursor + 1;
			cursor = Base::FastJSON::Scan::closingQuote(first, end);

			/* An open string is left to the parser, which refuses it. */
			if ( cursor >= end )
			{
				break;
			}

			const std::string_view raw{first, static_cast< size_t >(cursor - first)};
			++cursor;

			/* A value that starts with an escaped NUL is lifted whatever its length: a parsed value that starts with a
			 * NUL is then always a placeholder. Keys stay. */
			if ( raw.size() < LiftedStringBytes && !raw.starts_with(PlaceholderStart) )
			{
				continue;
			}

			if ( const auto next = skipWhiteSpace(json, static_cast< size_t >(cursor - text)); next < json.size() && json[next] == ':' )
			{
				continue;
			}

			if ( !decodeJSONString(raw, nullptr) )
			{
				error = "the JSON text does not parse (a string of " + std::to_string(raw.size()) + " bytes at byte " + std::to_string(first - text) + " is not valid JSON text)";

				return false;
			}

			strings.push_back(raw);
			liftedBytes += raw.size();
		}

		lifted.values = values;

		/* Step: a text of more values than the parser may hold is refused before it allocates for them. */
		if ( values > maxValues )
		{
			error = "the JSON text holds some " + std::to_string(values) + " values, more than the " + std::to_string(maxValues) + " a glTF may hold, refused before it is parsed";
			strings.clear();

			return false;
		}

		/* Step: the text parsed. Lifting costs a copy of what stays: it is made only when that copy is smaller than the
		 * strings the parser would have copied. */
		std::array< char, 32 > placeholder{};
		const auto writePlaceholder = [&placeholder] (size_t index) {
			std::memcpy(placeholder.data(), PlaceholderStart.data(), PlaceholderStart.size());
			const auto digitsEnd = std::to_chars(placeholder.data() + PlaceholderStart.size(), placeholder.data() + placeholder.size(), index).ptr;

			return std::string_view{placeholder.data(), static_cast< size_t >(digitsEnd - placeholder.data())};
		};
		size_t placeholderBytes = 0;

		for ( size_t index = 0; index < strings.size(); ++index )
		{
			placeholderBytes += writePlaceholder(index).size();
		}

		const auto parsedSize = json.size() - liftedBytes + placeholderBytes;

		if ( strings.empty() || liftedBytes <= parsedSize )
		{
			strings.clear();

			return true;
		}

		lifted.storage.assign(parsedSize + ParsePaddingBytes, '\0');
		auto * out = lifted.storage.data();
		size_t copied = 0;

		for ( size_t index = 0; index < strings.size(); ++index )
		{
			const auto first = static_cast< size_t >(strings[index].data() - json.data());
			const auto length = strings[index].size();
			const auto written = writePlaceholder(index);
			std::memcpy(out, json.data() + copied, first - copied);
			out += first - copied;
			std::memcpy(out, written.data(), written.size());
			out += written.size();
			copied = first + length;
		}

		std::memcpy(out, json.data() + copied, json.size() - copied);
		lifted.text = {lifted.storage.data(), parsedSize};

		return true;
	}

	std::optional< size_t >
	liftedIndex (std::string_view value, size_t count) noexcept
	{
		if ( value.size() < 2 || value.front() != '\0' || value.size() > 21 )
		{
			return std::nullopt;
		}

		size_t index = 0;

		for ( const auto digit : value.substr(1) )
		{
			if ( digit < '0' || digit > '9' )
			{
				return std::nullopt;
			}

			index = index * 10 + static_cast< size_t >(digit - '0');
		}

		return index < count ? std::optional< size_t >{index} : std::nullopt;
	}
}
