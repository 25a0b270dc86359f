/*
 * Splits a program text into lines once, gathers messages per source line, and renders both into a
 * single text on request. The constructor fills the line list and annotate() adds messages or
 * notes at any time before getParsedSourceCode(), which changes nothing in the parser and can be
 * called again after more annotations. While rendering, one block-comment flag travels from line
 * to line through stripLineComments(), so lines must be processed in source order.
 */
#include "SourceCodeParser.hpp"

#include <algorithm>
#include <iomanip>
#include <locale>
#include <sstream>

#include "String.hpp"

namespace Ovl::Base
{
	namespace
	{
		/* A longer caret run would only come from a nonsensical column; it is cut so that no
		 * position can exhaust the memory. */
		constexpr uint64_t MaximumCaretOffset = uint64_t{1} << 20;

		bool
		isBlank (std::string_view text) noexcept
		{
			return text.find_first_not_of(" \t") == std::string_view::npos;
		}
	}

	// Empty parts are kept so that index + 1 in m_lines is the source line number that annotate()
	// refers to.
	SourceCodeParser::SourceCodeParser (const std::string & source, uint32_t lineNumberWidth, bool stripComments)
		: m_lines{String::explode(source, '\n', true, String::NoPartLimit)},
		m_lineNumberWidth{lineNumberWidth > 0 && lineNumberWidth < MinimumLineNumberWidth ? MinimumLineNumberWidth : lineNumberWidth},
		m_stripComments{stripComments}
	{
	}

	void
	SourceCodeParser::annotate (uint64_t line, uint64_t column, std::string_view message)
	{
		if ( line == 0 )
		{
			m_notes.emplace_back(message);

			return;
		}

		// The line is stored unchecked. A number past the last line stays in the map and is never
		// looked up.
		m_annotations[line].emplace(column, message);
	}

	std::string
	SourceCodeParser::stripLineComments (std::string_view line, bool & inBlockComment)
	{
		std::string result;
		size_t position = 0;

		while ( position < line.size() )
		{
			if ( inBlockComment )
			{
				const auto end = line.find("*/", position);

				if ( end == std::string_view::npos )
				{
					break;
				}

				position = end + 2;
				inBlockComment = false;

				continue;
			}

			const auto lineComment = line.find("//", position);
			const auto blockComment = line.find("/*", position);

			if ( lineComment == std::string_view::npos && blockComment == std::string_view::npos )
			{
				result.append(line.substr(position));

				break;
			}

			if ( lineComment != std::string_view::npos && (blockComment == std::string_view::npos || lineComment < blockComment) )
			{
				result.append(line.substr(position, lineComment - position));

				break;
			}

			result.append(line.substr(position, blockComment - position));

			const auto end = line.find("*/", blockComment + 2);

			if ( end == std::string_view::npos )
			{
				inBlockComment = true;

				break;
			}

			position = end + 2;
		}

		return result;
	}

	std::string
	SourceCodeParser::getParsedSourceCode () const
	{
		std::ostringstream listing;
		/* Line numbers are never grouped, whatever the process locale. */
		listing.imbue(std::locale::classic());

		bool inBlockComment = false;
		uint64_t listed = 0;

		for ( size_t index = 0; index < m_lines.size(); ++index )
		{
			const auto & source = m_lines[index];
			const uint64_t sourceLine = index + 1;

			std::string text;

			if ( m_stripComments )
			{
				text = stripLineComments(source, inBlockComment);

				const auto last = text.find_last_not_of(" \t");
				text.erase(last == std::string::npos ? 0 : last + 1);

				if ( text.empty() && !inBlockComment && !isBlank(source) )
				{
					continue;
				}
			}
			else
			{
				text = source;
			}

			// Counts printed lines, so after a dropped line the printed number falls behind
			// sourceLine, which still selects the annotations.
			++listed;

			if ( m_lineNumberWidth > 0 )
			{
				listing << std::setw(static_cast< int >(m_lineNumberWidth)) << listed << "| ";
			}

			listing << text << '\n';

			const auto annotations = m_annotations.find(sourceLine);

			if ( annotations == m_annotations.end() )
			{
				continue;
			}

			for ( const auto & [column, message] : annotations->second )
			{
				// The number column and the two characters of "| " shift the text, so the caret
				// shifts too. Width 5 and column 3 give 5 + 2 + 3 = 10 tildes, placing the caret
				// under the fourth character: columns count from 0.
				const uint64_t run = std::min(column, MaximumCaretOffset) + (m_lineNumberWidth > 0 ? uint64_t{m_lineNumberWidth} + 2 : 0);

				// Parentheses select the count-and-character constructor; braces would prefer a
				// list of characters.
				listing << std::string(static_cast< size_t >(run), '~') << "^ " << message << '\n';
			}

			listing << '\n';
		}

		if ( !m_notes.empty() )
		{
			listing << '\n';

			for ( const auto & note : m_notes )
			{
				listing << note << '\n';
			}
		}

		return listing.str();
	}

	std::string
	SourceCodeParser::parse (const std::string & source, uint32_t lineNumberWidth, bool stripComments)
	{
		return SourceCodeParser{source, lineNumberWidth, stripComments}.getParsedSourceCode();
	}
}
