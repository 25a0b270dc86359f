/*
 * Cuts an identifier into words and writes them back in another naming style. The constructor
 * copies the text into the inline buffer, detects its style, then splits the copy into word views.
 * Each member conversion is a call of join() with a separator and a letter case, and the static
 * conversions do the same through a temporary formatter. No conversion reads the detected style:
 * the output depends on the words and the requested style.
 */
#include "TokenFormatter.hpp"

#include <algorithm>

namespace Ovl::Base
{
	namespace
	{
		/* ASCII only, whatever the process locale: bytes of multi-byte characters never change. */
		constexpr bool
		isUpper (char byte) noexcept
		{
			return byte >= 'A' && byte <= 'Z';
		}

		constexpr bool
		isLower (char byte) noexcept
		{
			return byte >= 'a' && byte <= 'z';
		}

		constexpr char
		toUpperByte (char byte) noexcept
		{
			// Shifts lower-case letters only, so digits and punctuation pass through: 'b' gives 98
			// - 97 + 65 = 66, which is 'B'.
			return isLower(byte) ? static_cast< char >(byte - 'a' + 'A') : byte;
		}

		constexpr char
		toLowerByte (char byte) noexcept
		{
			return isUpper(byte) ? static_cast< char >(byte - 'A' + 'a') : byte;
		}
	}

	TokenFormatter::TokenFormatter (std::string_view text) noexcept
		: m_length{std::min(text.size(), BufferSize)}
	{
		// m_length is at most BufferSize, so the copy fits; the cut may fall inside a word.
		std::copy_n(text.data(), m_length, m_buffer.data());

		// Judged on the cut copy, so beyond 128 bytes the result can differ from detect() on the
		// whole text.
		m_style = detect(std::string_view{m_buffer.data(), m_length});

		this->split();
	}

	// Makes one pass over the buffer. A word is a run of length bytes from start, closed by a
	// separator, a case change or the end of the text.
	void
	TokenFormatter::split () noexcept
	{
		const std::string_view text{m_buffer.data(), m_length};
		size_t start = 0;
		size_t length = 0;

		// Skips empty runs, so "__a--b" gives just "a" and "b". Once the list is full the run is
		// dropped, but length is still reset so that the scan can go on.
		const auto endWord = [&] () {
			if ( length > 0 && m_words.m_count < MaxWords )
			{
				m_words.m_words[m_words.m_count++] = text.substr(start, length);
			}

			length = 0;
		};

		for ( size_t index = 0; index < text.size(); ++index )
		{
			const char byte = text[index];

			if ( isSeparator(byte) )
			{
				endWord();

				continue;
			}

			// A length above 0 means the previous byte belongs to the current word, so index - 1
			// is in range and is not a separator.
			if ( length > 0 && isUpper(byte) )
			{
				const char last = text[index - 1];
				// A run of capitals is cut only before a capital that a lower-case letter follows,
				// so "myID" gives "my" and "ID". A capital after a digit makes no cut: "vec3D" is
				// one word.
				const bool nextIsLower = index + 1 < text.size() && isLower(text[index + 1]);

				/* "valueX" -> "value" "X"; "XMLParser" -> "XML" "Parser". */
				if ( isLower(last) || (isUpper(last) && nextIsLower) )
				{
					endWord();
				}
			}

			// After a cut, the capital that caused it becomes the first byte of the next word.
			if ( length == 0 )
			{
				start = index;
			}

			++length;
		}

		// The last word has no byte after it to close it.
		endWord();
	}

	size_t
	TokenFormatter::totalWordLength () const noexcept
	{
		size_t total = 0;

		for ( const auto & word : m_words )
		{
			total += word.size();
		}

		return total;
	}

	// Notes which kinds of byte occur, then decides by rank: underscore, dash, space, and letter
	// case last. A text with several separators takes the highest rank, so "my_var-x" is
	// SnakeCase.
	CaseStyle
	TokenFormatter::detect (std::string_view text) noexcept
	{
		if ( text.empty() )
		{
			return CaseStyle::Unknown;
		}

		bool hasSpace = false;
		bool hasDash = false;
		bool hasUnderscore = false;
		bool hasUpper = false;
		bool hasLower = false;

		for ( const char byte : text )
		{
			hasSpace |= byte == ' ';
			hasDash |= byte == '-';
			hasUnderscore |= byte == '_';
			hasUpper |= isUpper(byte);
			hasLower |= isLower(byte);
		}

		// Needs at least one capital, so the letterless "1_2" counts as SnakeCase.
		const bool onlyUpper = hasUpper && !hasLower;

		if ( hasUnderscore )
		{
			return onlyUpper ? CaseStyle::ScreamingSnake : CaseStyle::SnakeCase;
		}

		if ( hasDash )
		{
			return onlyUpper ? CaseStyle::TrainCase : CaseStyle::KebabCase;
		}

		if ( hasSpace )
		{
			if ( onlyUpper )
			{
				return CaseStyle::UpperSpaced;
			}

			// TitleCase takes whatever is left, without a check of each word's first letter: "foo
			// Bar" and "1 2" both land here.
			return hasLower && !hasUpper ? CaseStyle::LowerSpaced : CaseStyle::TitleCase;
		}

		if ( !hasUpper && !hasLower )
		{
			return CaseStyle::Unknown;
		}

		if ( !hasUpper )
		{
			return CaseStyle::FlatCase;
		}

		if ( !hasLower )
		{
			return CaseStyle::UpperFlatCase;
		}

		// Both cases are present, and the first byte alone decides: "2DView" is CamelCase because
		// '2' is not a capital.
		return isUpper(text.front()) ? CaseStyle::PascalCase : CaseStyle::CamelCase;
	}

	void
	TokenFormatter::appendLower (std::string & result, std::string_view word)
	{
		for ( const char byte : word )
		{
			result.push_back(toLowerByte(byte));
		}
	}

	void
	TokenFormatter::appendUpper (std::string & result, std::string_view word)
	{
		for ( const char byte : word )
		{
			result.push_back(toUpperByte(byte));
		}
	}

	// Lowers everything after the first byte, so an acronym loses its capitals: "XML" becomes
	// "Xml".
	void
	TokenFormatter::appendCapitalized (std::string & result, std::string_view word)
	{
		// front() requires at least one byte.
		if ( word.empty() )
		{
			return;
		}

		result.push_back(toUpperByte(word.front()));

		appendLower(result, word.substr(1));
	}

	std::string
	TokenFormatter::join (char separator, WordCase wordCase) const
	{
		std::string result;
		// Reserves the exact final size: "XMLParser" in snake case takes 3 + 6 letters and 1
		// separator, 10 bytes. The empty() test keeps size() - 1 from wrapping around when there
		// are no words.
		result.reserve(this->totalWordLength() + (separator != 0 && !m_words.empty() ? m_words.size() - 1 : 0));

		for ( size_t index = 0; index < m_words.size(); ++index )
		{
			if ( index > 0 && separator != 0 )
			{
				result.push_back(separator);
			}

			const auto word = m_words[index];

			switch ( wordCase )
			{
				case WordCase::Unchanged :
					result.append(word);
					break;

				case WordCase::Lower :
					appendLower(result, word);
					break;

				case WordCase::Upper :
					appendUpper(result, word);
					break;

				case WordCase::Capitalized :
					appendCapitalized(result, word);
					break;

				case WordCase::Camel :
					// "XMLParser" becomes "xml" + "Parser".
					if ( index == 0 )
					{
						appendLower(result, word);
					}
					else
					{
						appendCapitalized(result, word);
					}
					break;
			}
		}

		return result;
	}

	std::string
	TokenFormatter::toCamelCase () const
	{
		return this->join(0, WordCase::Camel);
	}

	std::string
	TokenFormatter::toPascalCase () const
	{
		return this->join(0, WordCase::Capitalized);
	}

	std::string
	TokenFormatter::toSnakeCase () const
	{
		return this->join('_', WordCase::Lower);
	}

	std::string
	TokenFormatter::toScreamingSnake () const
	{
		return this->join('_', WordCase::Upper);
	}

	std::string
	TokenFormatter::toKebabCase () const
	{
		return this->join('-', WordCase::Lower);
	}

	std::string
	TokenFormatter::toTrainCase () const
	{
		return this->join('-', WordCase::Upper);
	}

	// Word boundaries are lost: "my value" gives "myvalue", which a new formatter reads as one
	// word.
	std::string
	TokenFormatter::toFlatCase () const
	{
		return this->join(0, WordCase::Lower);
	}

	std::string
	TokenFormatter::toUpperFlatCase () const
	{
		return this->join(0, WordCase::Upper);
	}

	std::string
	TokenFormatter::toLowerSpaced () const
	{
		return this->join(' ', WordCase::Lower);
	}

	std::string
	TokenFormatter::toUpperSpaced () const
	{
		return this->join(' ', WordCase::Upper);
	}

	std::string
	TokenFormatter::toTitleCase () const
	{
		return this->join(' ', WordCase::Capitalized);
	}

	std::string
	TokenFormatter::to (CaseStyle style) const
	{
		switch ( style )
		{
			case CaseStyle::CamelCase :
				return this->toCamelCase();
			case CaseStyle::PascalCase :
				return this->toPascalCase();
			case CaseStyle::SnakeCase :
				return this->toSnakeCase();
			case CaseStyle::ScreamingSnake :
				return this->toScreamingSnake();
			case CaseStyle::KebabCase :
				return this->toKebabCase();
			case CaseStyle::TrainCase :
				return this->toTrainCase();
			case CaseStyle::FlatCase :
				return this->toFlatCase();
			case CaseStyle::UpperFlatCase :
				return this->toUpperFlatCase();
			case CaseStyle::LowerSpaced :
				return this->toLowerSpaced();
			case CaseStyle::UpperSpaced :
				return this->toUpperSpaced();
			case CaseStyle::TitleCase :
				return this->toTitleCase();
			case CaseStyle::Unknown :
				break;
		}

		// Separators disappear here but letters keep their case: "my-Value" gives "myValue".
		return this->join(0, WordCase::Unchanged);
	}

	// The temporary formatter lives until the return expression ends, and the string owns its
	// characters, so no view outlives the buffer. The other static conversions rely on this too.
	std::string
	TokenFormatter::toCamelCase (std::string_view text)
	{
		return TokenFormatter{text}.toCamelCase();
	}

	std::string
	TokenFormatter::toPascalCase (std::string_view text)
	{
		return TokenFormatter{text}.toPascalCase();
	}

	std::string
	TokenFormatter::toSnakeCase (std::string_view text)
	{
		return TokenFormatter{text}.toSnakeCase();
	}

	std::string
	TokenFormatter::toScreamingSnake (std::string_view text)
	{
		return TokenFormatter{text}.toScreamingSnake();
	}

	std::string
	TokenFormatter::toKebabCase (std::string_view text)
	{
		return TokenFormatter{text}.toKebabCase();
	}

	std::string
	TokenFormatter::toTrainCase (std::string_view text)
	{
		return TokenFormatter{text}.toTrainCase();
	}

	std::string
	TokenFormatter::toFlatCase (std::string_view text)
	{
		return TokenFormatter{text}.toFlatCase();
	}

	std::string
	TokenFormatter::toUpperFlatCase (std::string_view text)
	{
		return TokenFormatter{text}.toUpperFlatCase();
	}

	std::string
	TokenFormatter::toLowerSpaced (std::string_view text)
	{
		return TokenFormatter{text}.toLowerSpaced();
	}

	std::string
	TokenFormatter::toUpperSpaced (std::string_view text)
	{
		return TokenFormatter{text}.toUpperSpaced();
	}

	std::string
	TokenFormatter::toTitleCase (std::string_view text)
	{
		return TokenFormatter{text}.toTitleCase();
	}

	std::string
	TokenFormatter::convert (std::string_view text, CaseStyle style)
	{
		return TokenFormatter{text}.to(style);
	}

	// The views point at string literals, so they stay valid for the whole run.
	std::string_view
	TokenFormatter::styleName (CaseStyle style) noexcept
	{
		switch ( style )
		{
			case CaseStyle::CamelCase :
				return "camelCase";
			case CaseStyle::PascalCase :
				return "PascalCase";
			case CaseStyle::SnakeCase :
				return "snake_case";
			case CaseStyle::ScreamingSnake :
				return "SCREAMING_SNAKE_CASE";
			case CaseStyle::KebabCase :
				return "kebab-case";
			case CaseStyle::TrainCase :
				return "TRAIN-CASE";
			case CaseStyle::FlatCase :
				return "flatcase";
			case CaseStyle::UpperFlatCase :
				return "UPPERFLATCASE";
			case CaseStyle::LowerSpaced :
				return "lower spaced";
			case CaseStyle::UpperSpaced :
				return "UPPER SPACED";
			case CaseStyle::TitleCase :
				return "Title Case";
			case CaseStyle::Unknown :
				break;
		}

		return "Unknown";
	}
}
