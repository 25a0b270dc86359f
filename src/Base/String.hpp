#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/**
 * @brief Free functions to cut, join, clean and convert text.
 * @note Every function takes its inputs by constant reference, by view or by value, returns a
 * new value, keeps no state and logs nothing. All of them may be called from any thread at once.
 * Text is a byte string: only the functions that name UTF-8 or UTF-16 interpret multi-byte characters.
 */
namespace Ovl::Base::String
{
	/** @brief The side(s) worked on by trim() and pad(). Any other value makes both return an unchanged copy. */
	enum class Side : uint8_t
	{
		Right = 0,
		Left = 1,
		Both = 2
	};

	/** @brief The white-space set used by the engine to trim its inputs. */
	static constexpr auto WhiteSpaces{" \f\n\r\t\v"};

	/** @brief The part limit that means "no limit" in explode(). */
	static constexpr auto NoPartLimit{std::numeric_limits< uint32_t >::max()};

	/**
	 * @brief Removes the bytes of a set from one or both ends of a text.
	 * @return An empty string when every byte is in the set; the text unchanged for an empty set.
	 */
	[[nodiscard]]
	std::string trim (const std::string & text, const char * characters = WhiteSpaces, Side side = Side::Both);

	/**
	 * @brief Fills a text up to a width with a character; a longer text is never cut.
	 * @note With Side::Both the fill alternates sides starting on the right, so the right side gets the odd one.
	 */
	[[nodiscard]]
	std::string pad (const std::string & text, uint64_t width, char fill, Side side);

	/**
	 * @brief Splits a text on a separator character.
	 * @param keepEmpty Keeps the empty parts between two separators and before a leading one.
	 * @param limit After this many kept parts, the unsplit rest is the last part (0 stops after the first separator).
	 * @return One empty string for an empty text. A trailing separator never yields a trailing empty part.
	 */
	[[nodiscard]]
	std::vector< std::string > explode (const std::string & text, char separator, bool keepEmpty = false, uint32_t limit = NoPartLimit);

	/**
	 * @brief Splits a text on a separator string; the same rules as the character form.
	 * @note An empty separator splits nothing: the result is the whole text as one part.
	 */
	[[nodiscard]]
	std::vector< std::string > explode (const std::string & text, std::string_view separator, bool keepEmpty = false, uint32_t limit = NoPartLimit);

	/** @brief Joins the elements with nothing between them. */
	[[nodiscard]]
	std::string implode (const std::vector< std::string > & pieces);

	/** @brief Joins the elements with a separator character; with skipEmpty, empty elements and their separators are left out. */
	[[nodiscard]]
	std::string implode (const std::vector< std::string > & pieces, char separator, bool skipEmpty = false);

	/** @brief Joins the elements with a separator string; with skipEmpty, empty elements and their separators are left out. */
	[[nodiscard]]
	std::string implode (const std::vector< std::string > & pieces, std::string_view separator, bool skipEmpty = false);

	/** @brief Joins two to seven strings or string literals, with one allocation. */
	template< typename... pieces_t >
	requires (sizeof...(pieces_t) >= 2 && sizeof...(pieces_t) <= 7 && (std::convertible_to< const pieces_t &, std::string_view > && ...))
	[[nodiscard]]
	std::string
	concatenate (const pieces_t &... pieces)
	{
		std::string result;
		result.reserve((std::string_view{pieces}.size() + ...));
		(result.append(std::string_view{pieces}), ...);

		return result;
	}

	/** @brief Upper-cases every byte with the C library's mapping (ASCII letters only in the engine's locale). */
	[[nodiscard]]
	std::string toUpper (const std::string & text);

	/** @brief Lower-cases every byte with the C library's mapping (ASCII letters only in the engine's locale). */
	[[nodiscard]]
	std::string toLower (const std::string & text);

	/** @brief Upper-cases the first byte only. */
	[[nodiscard]]
	std::string ucfirst (const std::string & text);

	/** @brief Replaces a character by another: every occurrence with count 0, else the first count ones. */
	[[nodiscard]]
	std::string replace (char search, char replacement, const std::string & subject, uint64_t count = 0);

	/**
	 * @brief Replaces a string by another, left to right; an inserted replacement is never searched again.
	 * @note Every occurrence with count 0, else the first count ones. An empty search string replaces nothing.
	 */
	[[nodiscard]]
	std::string replace (std::string_view search, std::string_view replacement, const std::string & subject, uint64_t count = 0);

	/** @brief Copies the text without the given character. */
	[[nodiscard]]
	std::string removeChars (const std::string & text, char character);

	/** @brief Copies the text without any character of the set. */
	[[nodiscard]]
	std::string removeChars (const std::string & text, std::string_view characters);

	/** @brief Returns the text before its last "." (anywhere, a "/" does not stop it); the text unchanged without a ".". */
	[[nodiscard]]
	std::string removeFileExtension (const std::string & path);

	/** @brief Returns the text after the last "/" (empty when it ends with one); the text unchanged without a "/". */
	[[nodiscard]]
	std::string extractFilename (const std::string & path);

	/** @brief Returns the digits and points of the text, each run separated from the next by one space ("-3" gives "3"). */
	[[nodiscard]]
	std::string extractNumbers (const std::string & text);

	/** @brief Reads a word as a boolean: false exactly for "0", "off", "none" and "false" (any case), true otherwise. */
	[[nodiscard]]
	bool toBool (std::string text);

	/** @brief Returns the text before the first occurrence of the separator; the whole text when it is absent or empty. */
	[[nodiscard]]
	std::string left (const std::string & text, std::string_view separator);

	/** @brief Returns the text after the first occurrence of the separator; empty when it is absent, the whole text when it is empty. */
	[[nodiscard]]
	std::string right (const std::string & text, std::string_view separator);

	/** @brief Decodes UTF-8 into UTF-16; each ill-formed sequence (maximal valid prefix) becomes one U+FFFD. */
	[[nodiscard]]
	std::u16string utf8ToUTF16 (std::string_view text);

	/** @brief Encodes UTF-16 into UTF-8; each lone or misordered surrogate becomes one U+FFFD. */
	[[nodiscard]]
	std::string utf16ToUTF8 (std::u16string_view text);

	/** @brief One UTF-8 decoding step: the code point (U+FFFD when ill-formed) and the bytes it took (at least 1). */
	struct UTF8Character
	{
		char32_t codePoint;
		size_t length;
		bool valid;
	};

	/**
	 * @brief Decodes the character that starts at the position, which must lie inside the text. An ill-formed
	 * sequence takes its maximal valid prefix (a lone continuation byte takes 1) and is not valid.
	 */
	[[nodiscard]]
	UTF8Character decodeUTF8Character (std::string_view text, size_t position) noexcept;

	/** @brief Returns whether the bytes are well-formed UTF-8 (no overlong form, surrogate or value above U+10FFFF). An empty input is valid. */
	[[nodiscard]]
	bool isValidUTF8 (std::string_view bytes);

	/** @brief Writes the UTF-8 form of a code point up to U+10FFFF, without any check (surrogates are encoded as they are). */
	[[nodiscard]]
	std::string unicodeToUTF8 (uint32_t codePoint);

	/** @brief Encodes bytes in standard Base64 with "=" padding and no line breaks. */
	[[nodiscard]]
	std::string encodeBase64 (std::span< const std::byte > bytes);

	/**
	 * @brief Decodes standard Base64 into a byte string.
	 * @note Stops at the first "=", skips any character outside the alphabet and drops the bits
	 * that do not make a whole byte. There is no error result. Any thread.
	 */
	[[nodiscard]]
	std::string decodeBase64 (std::string_view text);

	/** @brief As above, into bytes (out is replaced). Any thread. */
	void decodeBase64 (std::string_view text, std::vector< std::byte > & out);

	/**
	 * @brief As above, written from out on (at most three bytes for four characters); the count written. out may lie
	 * at or before the text's first character, to decode in place: each byte is written once the characters it comes
	 * from are read. Any thread.
	 */
	size_t decodeBase64 (std::string_view text, std::byte * out) noexcept;

	/**
	 * @brief The number of single-byte insertions, deletions, substitutions and swaps of two neighbours that turn one
	 * text into the other (optimal string alignment: a swapped pair is not edited again).
	 */
	[[nodiscard]]
	size_t editDistance (std::string_view from, std::string_view to);

	/**
	 * @brief The first known name close enough to a name to be what was meant: within a third of its length (its leading
	 * characters of `uncounted`, the dashes of an option, left out of the length) and at most 2 edits (editDistance()).
	 * @return Empty when none is that close; a name of more than 64 bytes is never compared. Any thread.
	 */
	[[nodiscard]]
	std::string_view nearestName (std::string_view name, std::span< const std::string_view > known, std::string_view uncounted = {});

	/**
	 * @brief Extracts the tags enclosed by an opening and a closing delimiter, in order, without nesting.
	 * @param removeDelimiters Keeps only the text strictly between the delimiters.
	 * @return The tags, empty ones included; an opening delimiter without a closing one ends the search.
	 * Equal delimiters cannot mark a tag: the result holds the input unchanged (empty for an empty text).
	 */
	[[nodiscard]]
	std::vector< std::string > extractTags (const std::string & text, std::pair< char, char > delimiters, bool removeDelimiters);
}
