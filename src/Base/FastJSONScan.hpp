#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

/* A pass over a JSON text's raw bytes, sixteen at a time, that bounds what a parse of it would build. */

namespace Ovl::Base::FastJSON::Scan
{
	/**
	 * @brief The next quote from cursor outside a string (end when none), the values of the text before it added to
	 * values: each ',' one, each '[' and '{' two (a parser's tree or tape holds a container twice). Any thread.
	 */
	[[nodiscard]]
	const char * nextQuote (const char * cursor, const char * end, uint64_t & values) noexcept;

	/**
	 * @brief The closing quote of a string whose content starts at cursor; end when it is not closed. An escape takes the
	 * character after it, whatever it is. Any thread.
	 */
	[[nodiscard]]
	const char * closingQuote (const char * cursor, const char * end) noexcept;

	/**
	 * @brief A bound of the values a JSON text holds: one, plus each ',' and twice each '[' and '{' outside the strings
	 * (an open string ends the count). It costs no allocation: a text can be refused by it before it is parsed. Any thread.
	 */
	[[nodiscard]]
	uint64_t valueBound (std::string_view text) noexcept;

	/**
	 * @brief The names of the members of a text's root object, as they are written between their quotes, found by a pass
	 * that builds no value: what kind of document a file holds is told before it is parsed. The values are skipped by
	 * their brackets and strings alone, not checked (a parse still may refuse the text).
	 * @return The names in order, as far as the text tells them (a text that breaks off, or whose structure the pass sees
	 * broken, gives the names before the break); nothing when the root is no object or a name holds an escape (its text
	 * would need decoding). Any thread.
	 */
	[[nodiscard]]
	std::optional< std::vector< std::string_view > > rootMemberNames (std::string_view text);
}
