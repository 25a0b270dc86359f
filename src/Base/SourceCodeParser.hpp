#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Ovl::Base
{
	/**
	 * @brief Turns a program text into a listing for the log: optionally numbered lines,
	 * optionally without comments, with messages attached under given lines and columns
	 * (each marked by a caret) and position-less notes at the end.
	 * @note Any text is accepted; nothing fails. Quotes are not recognised: comment markers
	 * inside quoted text count as comments. A parser belongs to one thread.
	 */
	class SourceCodeParser final
	{
		public:

			/** @brief Line-number widths from 1 to this value are raised to it. */
			static constexpr uint32_t MinimumLineNumberWidth = 5;

			/**
			 * @brief Splits the source at each line feed (empty lines kept).
			 * @param lineNumberWidth 0 lists no numbers; 1 to 5 count as 5; larger values stay.
			 * @param stripComments Removes comments and the blanks they leave at line ends.
			 */
			SourceCodeParser (const std::string & source, uint32_t lineNumberWidth, bool stripComments);

			/**
			 * @brief Attaches a message to a source position (line 1-based, column).
			 * @note Line 0 appends a note printed after the listing. Several messages at one
			 * position are all kept, in the order they were added.
			 */
			void annotate (uint64_t line, uint64_t column, std::string_view message);

			/** @brief Returns the listing. Annotations of lines that are not listed do not appear. */
			[[nodiscard]]
			std::string getParsedSourceCode () const;

			/** @brief Returns the listing of a source without annotations. */
			[[nodiscard]]
			static std::string parse (const std::string & source, uint32_t lineNumberWidth, bool stripComments);

			/**
			 * @brief Removes the comments of one line. The block-comment state carries over from
			 * one line to the next: pass false for the first line.
			 */
			[[nodiscard]]
			static std::string stripLineComments (std::string_view line, bool & inBlockComment);

		private:

			std::vector< std::string > m_lines;
			std::map< uint64_t, std::multimap< uint64_t, std::string > > m_annotations;
			std::vector< std::string > m_notes;
			uint32_t m_lineNumberWidth;
			bool m_stripComments;
	};
}
