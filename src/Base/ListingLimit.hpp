#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Ovl::Base
{
	/**
	 * @brief Bounds a report made of one line (or a few) per entry (a device, a route, a node): the first entries are
	 * listed as they are, the others counted, and the report ends saying how many more there were. A report of what a file
	 * declares stays a screenful however many entries the file holds.
	 * @note A plain value: not synchronised, the caller's lock guards it.
	 */
	class ListingLimit final
	{
		public:

			/** @brief How many entries a report lists before it counts them only. */
			static constexpr size_t DefaultLines{100};

			explicit ListingLimit (size_t lines = DefaultLines) noexcept : m_lines{lines} { }

			/** @brief Counts one entry: true when it is to be listed, false when the report has listed enough. */
			[[nodiscard]]
			bool
			admit () noexcept
			{
				if ( m_listed < m_lines )
				{
					++m_listed;

					return true;
				}

				++m_leftOut;

				return false;
			}

			/** @brief Appends each line of the text as an entry of its own (each ends with a new line; a last one without is ended) that admit() lets through. */
			void
			appendLines (std::string & report, std::string_view text)
			{
				while ( !text.empty() )
				{
					const auto end = text.find('\n');
					const auto line = text.substr(0, end);

					if ( this->admit() )
					{
						report += line;
						report += '\n';
					}

					text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
				}
			}

			/** @brief How many entries were left out so far. */
			[[nodiscard]]
			uint64_t leftOut () const noexcept { return m_leftOut; }

			/**
			 * @brief "<indent>... and N more <what>.\n" (N in digits, "<what>" the entries' plural) when entries were
			 * left out; the empty text otherwise.
			 */
			[[nodiscard]]
			std::string
			summary (std::string_view indent, std::string_view what) const
			{
				if ( m_leftOut == 0 )
				{
					return {};
				}

				std::string text{indent};
				text += "... and ";
				text += std::to_string(m_leftOut);
				text += " more ";
				text += what;
				text += ".\n";

				return text;
			}

			/** @brief Appends summary() to the report. */
			void
			appendSummary (std::string & report, std::string_view indent, std::string_view what) const
			{
				report += this->summary(indent, what);
			}

		private:

			size_t m_lines;
			size_t m_listed{0};
			uint64_t m_leftOut{0};
	};
}
