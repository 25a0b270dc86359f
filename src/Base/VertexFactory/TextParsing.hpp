#pragma once

#include <cstddef>
#include <string_view>

/**
 * @brief Small text helpers shared by the mesh text formats (OBJ, STL, MD5): line splitting over an
 * in-memory text and locale-independent number reading bounded by the end of a line.
 * @note Every function here may be called from any thread; none allocates, logs or throws.
 */
namespace Ovl::Base::VertexFactory::TextParsing
{
	/**
	 * @brief Takes the next line of text starting at offset, like std::getline: lines end at "\n", which is
	 * not part of the line (a "\r" before it stays), the last line may lack it, and nothing follows a final "\n".
	 * @return False when offset is at (or past) the end of the text; otherwise the line is set and offset moved past it.
	 */
	bool nextLine (std::string_view text, size_t & offset, std::string_view & line) noexcept;

	/**
	 * @brief Reads a number at the start of text as the C library's strtof does in the POSIX numeric locale
	 * (optional sign, decimal or hexadecimal form, "inf", "nan"), without skipping white space and without
	 * reading past the end of text.
	 * @return The count of characters consumed, 0 when there is no number (value is then left unchanged).
	 * An overflow gives an infinity of the right sign, as strtof does.
	 */
	size_t readFloat (std::string_view text, float & value) noexcept;

	/** @brief True for the characters the C library treats as white space (blank, \t, \n, \v, \f, \r). */
	constexpr bool
	isSpace (char character) noexcept
	{
		return character == ' ' || (character >= '\t' && character <= '\r');
	}
}
