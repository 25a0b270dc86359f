#pragma once

#include <compare>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace Ovl::Base
{
	/**
	 * @brief A three-part version number: major, minor and revision.
	 * @note Plain value; the fields are public so that a platform macro named like a field
	 * (major(), minor()) cannot break their use.
	 */
	struct Version final
	{
		int32_t major{0};
		int32_t minor{0};
		int32_t revision{0};

		constexpr Version () noexcept = default;

		constexpr Version (int32_t majorNumber, int32_t minorNumber, int32_t revisionNumber) noexcept
			: major{majorNumber}, minor{minorNumber}, revision{revisionNumber}
		{
		}

		/**
		 * @brief Reads "major<separator>minor<separator>revision", each item optionally preceded by blanks,
		 * the numbers optionally signed, trailing blanks allowed.
		 * @return false when an item is missing or malformed, a separator differs, or anything else follows.
		 * Each field is assigned as soon as its number is read, so a failed parse may leave the version partly changed.
		 */
		bool parseFromString (std::string_view text, char separator);

		constexpr auto operator<=> (const Version & other) const noexcept = default;
	};

	/** @brief The text form: major, ".", minor, ".", revision in decimal (for example 1.3.0). */
	[[nodiscard]]
	std::string to_string (const Version & version);

	/** @brief Writes the text form. */
	std::ostream & operator<< (std::ostream & out, const Version & version);
}
