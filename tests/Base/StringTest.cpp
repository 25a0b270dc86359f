/*
 * Checks the string helpers mostly through tables of inputs and expected results, each row tried
 * in a loop that prints the failing input. The Unicode functions are also compared with the C
 * library's own conversions on random and exhaustive input, which needs a UTF-8 locale set up by a
 * fixture. The Base64 functions are compared with OpenSSL in the same way. The random generators
 * have fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cuchar>
#include <locale.h>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "Base/String.hpp"

using namespace Ovl::Base;
using String::Side;

namespace
{
	using Parts = std::vector< std::string >;

	// Spells out bytes one by one, since a hexadecimal escape in a literal would swallow a
	// following letter such as A, and a zero byte would end the literal.
	std::string
	bytes (std::initializer_list< unsigned char > values)
	{
		return {values.begin(), values.end()};
	}

	// The span owns nothing: a temporary string passed here lasts only until the end of the full
	// expression, so the result must be used within it.
	std::span< const std::byte >
	asSpan (const std::string & text)
	{
		return std::as_bytes(std::span{text.data(), text.size()});
	}
}

TEST(StringTest, TrimRemovesSetCharactersFromTheChosenSides)
{
	struct Case
	{
		std::string text;
		const char * set;
		Side side;
		std::string expected;
	};

	// An empty set removes nothing, text made of set characters alone becomes empty from either
	// side, and the unlisted side value 7 leaves the text as it is.
	const std::vector< Case > cases{
		{"  a b \t\n", String::WhiteSpaces, Side::Both, "a b"},
		{"  a b \t\n", String::WhiteSpaces, Side::Left, "a b \t\n"},
		{"  a b \t\n", String::WhiteSpaces, Side::Right, "  a b"},
		{" \t\v\f\r\n", String::WhiteSpaces, Side::Both, ""},
		{" \t\v\f\r\n", String::WhiteSpaces, Side::Left, ""},
		{" \t\v\f\r\n", String::WhiteSpaces, Side::Right, ""},
		{"xxaxx", "x", Side::Both, "a"},
		{"  a  ", "", Side::Both, "  a  "},
		{"", " ", Side::Both, ""},
		{"  a  ", " ", static_cast< Side >(7), "  a  "},
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(String::trim(testCase.text, testCase.set, testCase.side), testCase.expected) << '"' << testCase.text << "\" side " << static_cast< int >(testCase.side);
	}
}

TEST(StringTest, PadFillsToTheWidthWithoutEverCutting)
{
	// Three fill characters are needed here; the odd one goes to the right, so one stands before
	// the text and two after.
	EXPECT_EQ(String::pad("ab", 5, '*', Side::Both), "*ab**");
	EXPECT_EQ(String::pad("ab", 6, '*', Side::Both), "**ab**");
	EXPECT_EQ(String::pad("7", 3, '0', Side::Left), "007");
	EXPECT_EQ(String::pad("7", 3, '0', Side::Right), "700");
	EXPECT_EQ(String::pad("abc", 2, '*', Side::Left), "abc");
	EXPECT_EQ(String::pad("abc", 3, '*', Side::Both), "abc");
	EXPECT_EQ(String::pad("ab", 5, '*', static_cast< Side >(3)), "ab");
}

TEST(StringTest, ExplodeFollowsTheKeepEmptyAndLimitRules)
{
	struct Case
	{
		std::string text;
		std::string separator;
		bool keepEmpty;
		uint32_t limit;
		Parts expected;
	};

	// The limit is the number of cuts, with 0 acting like 1: "a b c d" with limit 2 gives "a", "b"
	// and the rest "c d". A dropped empty part still uses up its cut, so " b c" with limit 0 gives
	// "b c". A separator at the very end adds no empty part even when empties are kept, and an
	// empty text gives one empty part either way.
	const std::vector< Case > cases{
		{"", ",", true, 0, {""}},
		{"", ",", false, String::NoPartLimit, {""}},
		{"a,,b,", ",", true, String::NoPartLimit, {"a", "", "b"}},
		{",a", ",", true, String::NoPartLimit, {"", "a"}},
		{",a", ",", false, String::NoPartLimit, {"a"}},
		{"a,,b", ",", false, String::NoPartLimit, {"a", "b"}},
		{"a b c d", " ", false, 2, {"a", "b", "c d"}},
		{"a b c d", " ", false, 0, {"a", "b c d"}},
		{" b c", " ", false, 0, {"b c"}},
		{"abc", ",", true, String::NoPartLimit, {"abc"}},
		{",", ",", true, String::NoPartLimit, {""}},
		{"a::b::::c", "::", false, String::NoPartLimit, {"a", "b", "c"}},
		{"a::b::::c", "::", true, String::NoPartLimit, {"a", "b", "", "c"}},
		{"a::b::c", "::", false, 1, {"a", "b::c"}},
		{"a:b", "::", false, String::NoPartLimit, {"a:b"}},
	};

	for ( const auto & testCase : cases )
	{
		// The explicit view selects the string overload rather than the one for a single
		// character.
		EXPECT_EQ(String::explode(testCase.text, std::string_view{testCase.separator}, testCase.keepEmpty, testCase.limit), testCase.expected)
			<< '"' << testCase.text << "\" on \"" << testCase.separator << '"';

		// A separator of one character must give the same parts through the character overload.
		if ( testCase.separator.size() == 1 )
		{
			EXPECT_EQ(String::explode(testCase.text, testCase.separator[0], testCase.keepEmpty, testCase.limit), testCase.expected)
				<< '"' << testCase.text << "\" on '" << testCase.separator << '\'';
		}
	}
}

TEST(StringTest, ExplodeOnAnEmptySeparatorGivesTheWholeText)
{
	EXPECT_EQ(String::explode("a,b", std::string_view{}, true, String::NoPartLimit), Parts{"a,b"});
	EXPECT_EQ(String::explode("a,b", "", false, 3), Parts{"a,b"});
	// With no separator to look for, the text comes back as one part, even when it is empty and
	// whatever the other arguments say.
	EXPECT_EQ(String::explode("", "", true, 0), Parts{""});
}

TEST(StringTest, ImplodeAndConcatenateJoinInOrder)
{
	const Parts pieces{"a", "", "b"};

	EXPECT_EQ(String::implode(pieces), "ab");
	EXPECT_EQ(String::implode(pieces, ", "), "a, , b");
	EXPECT_EQ(String::implode(pieces, ", ", true), "a, b");
	EXPECT_EQ(String::implode(pieces, '|'), "a||b");
	EXPECT_EQ(String::implode(pieces, '|', true), "a|b");
	// Skipped empty pieces leave no separator behind, so nothing precedes "c": a separator is due
	// only once a piece has been written.
	EXPECT_EQ(String::implode(Parts{"", "", "c"}, " | ", true), "c");
	EXPECT_EQ(String::implode(Parts{}, ", "), "");
	EXPECT_EQ(String::implode(Parts{}, ','), "");

	const std::string name{"name"};
	EXPECT_EQ(String::concatenate(name, "="), "name=");
	EXPECT_EQ(String::concatenate("<", name, ">", name, "</", name, ">"), "<name>name</name>");
}

TEST(StringTest, CaseChangesTouchOnlyAsciiLetters)
{
	// The multi-byte characters must come through byte for byte, even the first one, a lower-case
	// letter that has a capital form.
	const std::string mixed{"aZ\xC3\xA9\xE2\x82\xAC-9"};

	EXPECT_EQ(String::toUpper(mixed), "AZ\xC3\xA9\xE2\x82\xAC-9");
	EXPECT_EQ(String::toLower(mixed), "az\xC3\xA9\xE2\x82\xAC-9");
	EXPECT_EQ(String::ucfirst("hello world"), "Hello world");
	EXPECT_EQ(String::ucfirst(""), "");
}

TEST(StringTest, ReplaceHonoursTheCountAndNeverRescansAReplacement)
{
	// A count of 0 replaces every match, another count only that many from the left.
	EXPECT_EQ(String::replace('a', 'b', "banana", 0), "bbnbnb");
	EXPECT_EQ(String::replace('a', 'b', "banana", 2), "bbnbna");
	EXPECT_EQ(String::replace('x', 'b', "banana", 0), "banana");

	// The search goes on after the text just inserted; looking at it again would find "a" forever.
	EXPECT_EQ(String::replace("a", "aa", "aXa", 0), "aaXaa");
	EXPECT_EQ(String::replace("ab", "", "abcabab", 0), "c");
	EXPECT_EQ(String::replace("ab", "X", "abcabab", 2), "XcXab");
	EXPECT_EQ(String::replace("zz", "X", "abc", 0), "abc");
}

TEST(StringTest, ReplaceOfAnEmptySearchLeavesTheSubject)
{
	// An empty search text would match at every position, so it is taken as nothing to replace.
	EXPECT_EQ(String::replace("", "x", "abc", 0), "abc");
	EXPECT_EQ(String::replace("", "x", "abc", 2), "abc");
	EXPECT_EQ(String::replace("", "", "", 0), "");
}

TEST(StringTest, CharacterRemovalAndFileNamePieces)
{
	EXPECT_EQ(String::removeChars("a-b-c", '-'), "abc");
	EXPECT_EQ(String::removeChars("a-b_c d", "-_ "), "abcd");
	EXPECT_EQ(String::removeChars("abc", ""), "abc");

	struct Case
	{
		std::string path;
		std::string withoutExtension;
		std::string filename;
	};

	// The extension is cut at the last dot of the whole path, so "dir.d/file" gives "dir" and
	// ".profile" gives nothing. The file name is what follows the last slash, so "a/b/" has none.
	const std::vector< Case > cases{
		{"archive.tar.gz", "archive.tar", "archive.tar.gz"},
		{"dir.d/file", "dir", "file"},
		{"a/b/", "a/b/", ""},
		{".profile", "", ".profile"},
		{"plain", "plain", "plain"},
		{"/root.txt", "/root", "root.txt"},
		{"", "", ""},
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(String::removeFileExtension(testCase.path), testCase.withoutExtension) << testCase.path;
		EXPECT_EQ(String::extractFilename(testCase.path), testCase.filename) << testCase.path;
	}
}

TEST(StringTest, ExtractNumbersSeparatesRunsWithOneSpace)
{
	// Digits and dots are kept, and whatever lies between two runs becomes a single space, with
	// none at the ends. A minus sign is not part of a number, and a comma splits one.
	const std::vector< std::pair< std::string, std::string > > cases{
		{"-3", "3"},
		{"1,5", "1 5"},
		{"v1.2.3 build 45!", "1.2.3 45"},
		{"abc", ""},
		{"x 12   7 y", "12 7"},
		{"", ""},
	};

	for ( const auto & [text, expected] : cases )
	{
		EXPECT_EQ(String::extractNumbers(text), expected) << text;
	}
}

TEST(StringTest, ToBoolIsFalseOnlyForTheFourWords)
{
	for ( const auto * word : {"0", "off", "OFF", "None", "false", "FALSE", "fAlSe"} )
	{
		EXPECT_FALSE(String::toBool(word)) << word;
	}

	// The whole text must match, without regard to case: an empty text, one with a leading blank
	// and one with an extra letter are all true.
	for ( const auto * word : {"", "no", "00", "disabled", "1", "true", " false", "offf"} )
	{
		EXPECT_TRUE(String::toBool(word)) << word;
	}
}

TEST(StringTest, LeftAndRightSplitOnTheFirstSeparator)
{
	struct Case
	{
		std::string text;
		std::string separator;
		std::string left;
		std::string right;
	};

	// Without a match, left() gives the whole text and right() nothing; with an empty separator
	// both give the whole text.
	const std::vector< Case > cases{
		{"key=value=x", "=", "key", "value=x"},
		{"key", "=", "key", ""},
		{"=value", "=", "", "value"},
		{"a::b", "::", "a", "b"},
		{"abc", "", "abc", "abc"},
		{"", "=", "", ""},
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(String::left(testCase.text, testCase.separator), testCase.left) << testCase.text;
		EXPECT_EQ(String::right(testCase.text, testCase.separator), testCase.right) << testCase.text;
	}
}

TEST(StringTest, ExtractTagsReadsDelimitedTextWithoutNesting)
{
	// The flag drops the delimiters from the results. The "{b" at the end is never closed, so it
	// yields nothing.
	EXPECT_EQ(String::extractTags("x{a}y{}z{b", {'{', '}'}, true), (Parts{"a", ""}));
	EXPECT_EQ(String::extractTags("x{a}y{}z{b", {'{', '}'}, false), (Parts{"{a}", "{}"}));
	// A second opening delimiter is plain text and the first closing one ends the tag, which
	// leaves "c}" without an opening.
	EXPECT_EQ(String::extractTags("{a{b}c}", {'{', '}'}, true), Parts{"a{b"});
	EXPECT_EQ(String::extractTags("}{a}", {'{', '}'}, true), Parts{"a"});
	EXPECT_TRUE(String::extractTags("", {'{', '}'}, true).empty());
	EXPECT_TRUE(String::extractTags("no tags", {'{', '}'}, true).empty());
}

TEST(StringTest, ExtractTagsWithEqualDelimitersReturnsTheInputUnchanged)
{
	// With one character for both roles a tag's start cannot be told from its end, so the input is
	// the single result; an empty input still gives none.
	EXPECT_EQ(String::extractTags("|a|b|", {'|', '|'}, true), (std::vector< std::string >{"|a|b|"}));
	EXPECT_EQ(String::extractTags("|a|b|", {'|', '|'}, false), (std::vector< std::string >{"|a|b|"}));
	EXPECT_TRUE(String::extractTags("", {'|', '|'}, true).empty());
}

/* Known distances, either way round: a swap of neighbours costs one, a swapped pair is not edited again ("ca" to
 * "abc" is three, where an unrestricted distance would give two). */
TEST(StringTest, EditDistanceCountsInsertionsDeletionsSubstitutionsAndSwaps)
{
	struct Case
	{
		std::string_view from;
		std::string_view to;
		size_t distance;
	};

	// In "--bogus" the dashes match, then four substitutions and one deletion make 5; "flaw" loses
	// its first letter and gains a last one, which makes 2.
	const Case cases[]{
		{"", "", 0},
		{"", "abc", 3},
		{"kitten", "sitting", 3},
		{"--enable-mpc", "--enable-mcp", 1},
		{"--hlep", "--help", 1},
		{"-help", "--help", 1},
		{"ca", "abc", 3},
		{"abcdef", "abcdef", 0},
		{"flaw", "lawn", 2},
		{"--bogus", "--help", 5}};

	for ( const auto & [from, to, distance] : cases )
	{
		EXPECT_EQ(String::editDistance(from, to), distance) << from << " -> " << to;
		// The distance must not depend on which text comes first.
		EXPECT_EQ(String::editDistance(to, from), distance) << to << " -> " << from;
	}
}

/* The name meant by a misspelt one: within a third of its length and two edits, the uncounted prefix (an option's
 * dashes) left out of the length; the first of equally close names; none for a name unlike them all or too short. */
TEST(StringTest, NearestNameIsTheFirstKnownNameCloseEnoughToBeMeant)
{
	constexpr std::string_view Keys[]{"StaticEntities", "Intensity", "Name", "Nodes", "Enabled", "Core/MCP/Enabled"};
	constexpr std::string_view Options[]{"--help", "--enable-mcp", "-W"};
	constexpr std::string_view Ties[]{"Nodes", "Nodey"};

	struct Case
	{
		std::string_view name;
		std::span< const std::string_view > known;
		std::string_view uncounted;
		std::string_view nearest;
	};

	// The allowance is the length divided by three, rounded down, and at most 2. "Nodse" has 5
	// letters, so it may differ by 1, and its swap fits; "Nosde" needs 2 and finds nothing.
	// "Core/MPC/Enabeld" needs two swaps, which the cap still admits, while "Nm" is allowed none.
	const Case cases[]{
		{"StaticEntites", Keys, "", "StaticEntities"},
		{"Intensty", Keys, "", "Intensity"},
		{"Enabeld", Keys, "", "Enabled"},
		{"Core/MPC/Enabeld", Keys, "", "Core/MCP/Enabled"},
		/* A five-letter name allows one edit, a nine-letter one two, never three. */
		{"Nodse", Keys, "", "Nodes"},
		{"Nosde", Keys, "", ""},
		{"Intnstyy", Keys, "", ""},
		{"Nmae", Keys, "", "Name"},
		{"Nm", Keys, "", ""},
		{"Frobnicate", Keys, "", ""},
		/* The first of two names at the same distance. */
		{"Nodex", Ties, "", "Nodes"},
		{"--enable-mpc", Options, "-", "--enable-mcp"},
		{"-help", Options, "-", "--help"},
		/* "--W" counts one letter: nothing is close to so short a name but itself. */
		{"--W", Options, "-", ""},
		{"", Keys, "", ""},
		{std::string_view{"StaticEntitiesStaticEntitiesStaticEntitiesStaticEntitiesStaticEntitiesX"}, Keys, "", ""}};

	for ( const auto & [name, known, uncounted, nearest] : cases )
	{
		EXPECT_EQ(String::nearestName(name, known, uncounted), nearest) << name;
	}
}

TEST(StringTest, Utf8DecodingReplacesEachIllFormedSubpart)
{
	struct Case
	{
		std::string text;
		std::u16string expected;
	};

	// One replacement stands for the longest start of a character that could still have been
	// completed: E2 82 gives one. After ED, the byte A0 is not allowed because it would lead to a
	// surrogate, so ED A0 80 breaks into three. The same goes for the overlong E0 9F BF and for F4
	// 90 80 80, which lies past U+10FFFF. The explicit length 2 keeps the leading zero byte.
	const std::vector< Case > cases{
		{bytes({0xC0, 0x80}), u"\uFFFD\uFFFD"},
		{bytes({0xE2, 0x82}), u"\uFFFD"},
		{bytes({0xED, 0xA0, 0x80}), u"\uFFFD\uFFFD\uFFFD"},
		{bytes({0xE2, 0x82, 0x41}), u"\uFFFDA"},
		{bytes({0xF0, 0x90, 0x80, 0x41}), u"\uFFFDA"},
		{bytes({0xF4, 0x90, 0x80, 0x80}), u"\uFFFD\uFFFD\uFFFD\uFFFD"},
		{bytes({0xE0, 0x9F, 0xBF}), u"\uFFFD\uFFFD\uFFFD"},
		{bytes({0xFF}), u"\uFFFD"},
		{"a\xE2\x82\xAC" "b", u"a\u20ACb"},
		{bytes({0xF0, 0x9F, 0x98, 0x80}), u"\U0001F600"},
		{bytes({0xF4, 0x8F, 0xBF, 0xBF}), u"\U0010FFFF"},
		{std::string{"\0a", 2}, std::u16string{u"\0a", 2}},
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(String::utf8ToUTF16(testCase.text), testCase.expected) << ::testing::PrintToString(testCase.text);
	}
}

TEST(StringTest, Utf16EncodingPairsSurrogatesAndReplacesLoneOnes)
{
	EXPECT_EQ(String::utf16ToUTF8(u"a\u20AC\U0001F600"), "a\xE2\x82\xAC\xF0\x9F\x98\x80");
	EXPECT_EQ(String::utf16ToUTF8(std::u16string{char16_t{0xD800}, u'a'}), "\xEF\xBF\xBD" "a");
	// A low unit before a high one is no pair, so each is replaced on its own.
	EXPECT_EQ(String::utf16ToUTF8(std::u16string{char16_t{0xDC00}, char16_t{0xD800}}), "\xEF\xBF\xBD\xEF\xBF\xBD");
	EXPECT_EQ(String::utf16ToUTF8(std::u16string{char16_t{0xD83D}}), "\xEF\xBF\xBD");
}

/* Long ASCII runs are skipped a block (32 bytes) or a word at a time: a bad byte or a good sequence is found at every
 * offset around the block and word boundaries, and a sequence cut by the end of the text is still refused. */
TEST(StringTest, ValidityHoldsAtEveryOffsetOfALongASCIIRun)
{
	for ( size_t offset = 0; offset <= 100; ++offset )
	{
		const std::string run(offset, 'a');
		// Puts more text after the tested bytes, so that they are not always the last ones.
		const std::string tail(17, 'z');

		EXPECT_FALSE(String::isValidUTF8(run + "\xFF" + tail)) << offset;
		EXPECT_FALSE(String::isValidUTF8(run + "\xE2\x82" + tail)) << offset;
		// Here the text ends inside the character, and the check must refuse it without a third
		// byte to look at.
		EXPECT_FALSE(String::isValidUTF8(run + "\xE2\x82")) << offset;
		EXPECT_TRUE(String::isValidUTF8(run + "\xE2\x82\xAC" + tail)) << offset;
		EXPECT_TRUE(String::isValidUTF8(run + "\xF0\x9F\x98\x80")) << offset;
		// A zero byte is an ordinary character and does not end the text.
		EXPECT_TRUE(String::isValidUTF8(run + std::string{"\0", 1} + tail)) << offset;
	}
}

TEST(StringTest, ValidityChecksEdgeCases)
{
	EXPECT_TRUE(String::isValidUTF8(""));
	EXPECT_TRUE(String::isValidUTF8("\xEF\xBF\xBD"));
	EXPECT_FALSE(String::isValidUTF8("\xFF"));
	EXPECT_FALSE(String::isValidUTF8("\xED\xA0\x80"));
	EXPECT_FALSE(String::isValidUTF8("ok\xE2\x82"));
	// The encoder does not refuse a surrogate: it writes the same three bytes that isValidUTF8()
	// rejects above.
	EXPECT_EQ(String::unicodeToUTF8(0xD800), "\xED\xA0\x80");
	EXPECT_EQ(String::unicodeToUTF8(0x10FFFF), "\xF4\x8F\xBF\xBF");
}

/* UTF-8 against the C library's decoder in a UTF-8 locale. */
class StringUtf8ReferenceTest : public ::testing::Test
{
	protected:

		void
		SetUp () override
		{
			m_locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast< locale_t >(nullptr));

			if ( m_locale == static_cast< locale_t >(nullptr) )
			{
				GTEST_SKIP() << "No C.UTF-8 locale on this system.";
			}

			// Applies to the calling thread only, and the former locale is kept so that TearDown()
			// can put it back before freeing this one.
			m_previous = ::uselocale(m_locale);
		}

		void
		TearDown () override
		{
			// TearDown() also runs after a skipped SetUp(), where no locale was created.
			if ( m_locale != static_cast< locale_t >(nullptr) )
			{
				::uselocale(m_previous);
				::freelocale(m_locale);
			}
		}

		/* Decodes one character at the start of bytes; the length, or 0 when it is not one well-formed character. */
		static size_t
		referenceCharacter (std::string_view bytes, char32_t & codePoint)
		{
			// A fresh state for each call, so that an incomplete character leaves nothing behind
			// for the next.
			std::mbstate_t state{};
			const auto result = std::mbrtoc32(&codePoint, bytes.data(), bytes.size(), &state);

			// The two large values report an ill-formed and an incomplete character; both count as
			// failure here.
			if ( result == static_cast< size_t >(-1) || result == static_cast< size_t >(-2) || codePoint > 0x10FFFF )
			{
				return 0;
			}

			// The library returns 0 for the null character although it takes one byte, while 0
			// means failure to the callers of this method.
			return result == 0 ? 1 : result;
		}

		/* The longest proper prefix of a well-formed character that starts bytes (at least 1). */
		static size_t
		referenceIllFormedLength (std::string_view bytes)
		{
			// Longer prefixes are tried first. For E2 82 41, three bytes fail, then E2 82
			// completed with 0x80 decodes as 3 bytes, more than 2, so the answer is 2. A single
			// byte skips the loop and gives 1.
			for ( size_t length = std::min< size_t >(3, bytes.size()); length >= 2; --length )
			{
				/* Only the second byte has a lead-dependent range, so 0x80 completes any valid prefix. */
				const auto probe = std::string{bytes.substr(0, length)} + "\x80\x80\x80";
				char32_t codePoint = 0;
				const auto complete = referenceCharacter(probe, codePoint);

				if ( complete > length )
				{
					return length;
				}
			}

			return 1;
		}

		static std::u16string
		referenceRepair (std::string_view text, bool & valid)
		{
			std::u16string result;
			valid = true;

			for ( size_t position = 0; position < text.size(); )
			{
				char32_t codePoint = 0;
				auto length = referenceCharacter(text.substr(position), codePoint);

				if ( length == 0 )
				{
					valid = false;
					codePoint = 0xFFFD;
					// At least 1, so the loop moves on even over bytes that can start nothing.
					length = referenceIllFormedLength(text.substr(position));
				}

				if ( codePoint >= 0x10000 )
				{
					// Splits the offset above 0x10000 into two halves of ten bits: U+1F600 gives
					// 0xF600, hence the units 0xD83D and 0xDE00.
					result += static_cast< char16_t >(0xD800 + ((codePoint - 0x10000) >> 10));
					result += static_cast< char16_t >(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
				}
				else
				{
					result += static_cast< char16_t >(codePoint);
				}

				position += length;
			}

			return result;
		}

		static std::string
		referenceEncode (char32_t codePoint)
		{
			char buffer[8]{};
			std::mbstate_t state{};
			const auto length = std::c32rtomb(buffer, codePoint, &state);

			// Uses the returned length, so the null character comes out as one zero byte and not
			// as an empty string.
			return length == static_cast< size_t >(-1) ? std::string{} : std::string{buffer, length};
		}

		/* Random text mixing ASCII, well-formed characters, truncated characters and boundary bytes. */
		static std::string
		randomText (std::mt19937 & generator, size_t pieces)
		{
			static constexpr unsigned char BoundaryBytes[]{0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFF};

			std::uniform_int_distribution< int > kind{0, 4};
			std::uniform_int_distribution< uint32_t > codePoints{0x80, 0x10FFFF};
			std::uniform_int_distribution< int > byte{0, 255};
			std::uniform_int_distribution< size_t > boundary{0, std::size(BoundaryBytes) - 1};

			std::string text;

			for ( size_t piece = 0; piece < pieces; ++piece )
			{
				auto codePoint = codePoints(generator);

				if ( codePoint >= 0xD800 && codePoint <= 0xDFFF )
				{
					// Surrogates have no encoding of their own, so they are shifted just below
					// their range: 0xD800 becomes 0xC800.
					codePoint -= 0x1000;
				}

				switch ( kind(generator) )
				{
					case 0 :
						text += static_cast< char >(byte(generator) & 0x7F);
						break;

					case 1 :
						text += referenceEncode(codePoint);
						break;

					case 2 :
						// Keeps one to three bytes, depending on the piece's index; a character no
						// longer than that stays whole.
						text += referenceEncode(codePoint).substr(0, 1 + piece % 3);
						break;

					case 3 :
						text += static_cast< char >(BoundaryBytes[boundary(generator)]);
						break;

					default :
						text += static_cast< char >(byte(generator));
						break;
				}
			}

			return text;
		}

	private:

		locale_t m_locale{static_cast< locale_t >(nullptr)};
		locale_t m_previous{static_cast< locale_t >(nullptr)};
};

TEST_F(StringUtf8ReferenceTest, RepairAndValidityAgreeWithTheCLibraryOnRandomBytes)
{
	std::mt19937 generator{20240611};
	size_t invalidTexts = 0;

	for ( int round = 0; round < 3000; ++round )
	{
		// Texts of 1 to 24 pieces.
		const auto text = randomText(generator, 1 + round % 24);

		bool valid = true;
		const auto expected = referenceRepair(text, valid);

		ASSERT_EQ(String::utf8ToUTF16(text), expected) << ::testing::PrintToString(text);
		ASSERT_EQ(String::isValidUTF8(text), valid) << ::testing::PrintToString(text);

		/* The repaired text is always well-formed, and round-trips a valid text unchanged. */
		const auto repaired = String::utf16ToUTF8(expected);
		ASSERT_TRUE(String::isValidUTF8(repaired)) << ::testing::PrintToString(text);

		if ( valid )
		{
			// Holds for valid text alone, since a repair changes the bytes.
			ASSERT_EQ(repaired, text);
		}
		else
		{
			++invalidTexts;
		}
	}

	/* The generator must exercise both paths. */
	EXPECT_GT(invalidTexts, 500U);
	// At least 101 of the 3000 texts must be valid, or the round trip above would hardly be
	// tested.
	EXPECT_LT(invalidTexts, 2900U);
}

TEST_F(StringUtf8ReferenceTest, Utf16EncodingAgreesWithTheCLibraryOnRandomUnits)
{
	std::mt19937 generator{77};
	std::uniform_int_distribution< int > unitKind{0, 3};
	std::uniform_int_distribution< uint32_t > anyUnit{0, 0xFFFF};
	std::uniform_int_distribution< uint32_t > surrogate{0xD800, 0xDFFF};

	for ( int round = 0; round < 2000; ++round )
	{
		std::u16string units;

		for ( int index = 0; index < 1 + round % 16; ++index )
		{
			// Three units in four come from the surrogate range, so that pairs, lone halves and
			// reversed halves are all frequent.
			units += static_cast< char16_t >(unitKind(generator) == 0 ? anyUnit(generator) : surrogate(generator));
		}

		std::string expected;

		for ( size_t position = 0; position < units.size(); ++position )
		{
			const char32_t unit = units[position];

			if ( unit >= 0xD800 && unit <= 0xDBFF && position + 1 < units.size() && units[position + 1] >= 0xDC00 && units[position + 1] <= 0xDFFF )
			{
				// The increment takes the low unit along, so the loop does not meet it again.
				// 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200, which is 0x1F600.
				expected += referenceEncode(0x10000 + ((unit - 0xD800) << 10) + (units[++position] - 0xDC00));
			}
			else
			{
				expected += referenceEncode(unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
			}
		}

		ASSERT_EQ(String::utf16ToUTF8(units), expected);
	}
}

TEST_F(StringUtf8ReferenceTest, CodePointEncodingAgreesWithTheCLibrary)
{
	// Every code point is tried, apart from the surrogates, for which the reference returns an
	// empty string while unicodeToUTF8() writes three bytes.
	for ( char32_t codePoint = 0; codePoint <= 0x10FFFF; ++codePoint )
	{
		if ( codePoint >= 0xD800 && codePoint <= 0xDFFF )
		{
			continue;
		}

		ASSERT_EQ(String::unicodeToUTF8(codePoint), referenceEncode(codePoint)) << std::hex << static_cast< uint32_t >(codePoint);
	}
}

TEST(StringTest, Base64KnownTexts)
{
	EXPECT_EQ(String::encodeBase64(asSpan("")), "");
	EXPECT_EQ(String::encodeBase64(asSpan("f")), "Zg==");
	EXPECT_EQ(String::encodeBase64(asSpan("fo")), "Zm8=");
	EXPECT_EQ(String::encodeBase64(asSpan("foo")), "Zm9v");
	EXPECT_EQ(String::encodeBase64(asSpan("foobar")), "Zm9vYmFy");

	EXPECT_EQ(String::decodeBase64("Zm9v\nYmFy"), "foobar");
	// The first padding character ends the data, so what follows it is ignored.
	EXPECT_EQ(String::decodeBase64("Zg==Zm9v"), "f");
	EXPECT_EQ(String::decodeBase64("Zm8"), "fo");
	// One character carries six bits, too few for a byte.
	EXPECT_EQ(String::decodeBase64("Z"), "");
	// The characters "-" and "_" are skipped like blanks and do not stand for a value.
	EXPECT_EQ(String::decodeBase64(" Z-m_9 v\r\n"), "foo");
	EXPECT_EQ(String::decodeBase64(""), "");

	/* Into bytes, the same, in place of what the vector held. */
	for ( const std::string_view text : {"Zm9v\nYmFy", "Zg==Zm9v", " Z-m_9 v\r\n", ""} )
	{
		// Nine filler bytes, more than any of these texts decodes to, so a result that kept old
		// content or the old size would show.
		std::vector< std::byte > bytes(9, std::byte{1});
		String::decodeBase64(text, bytes);
		EXPECT_EQ(std::string(reinterpret_cast< const char * >(bytes.data()), bytes.size()), String::decodeBase64(text)) << text;
	}
}

TEST(StringTest, Base64AgreesWithOpenSSLOnRandomBytes)
{
	std::mt19937 generator{4321};
	std::uniform_int_distribution< int > byte{0, 255};
	std::uniform_int_distribution< int > noise{0, 9};
	static constexpr std::string_view NoiseCharacters{" \n\r\t-_.!*~"};

	// Consecutive lengths cover all three remainders of a division by 3, and so each form of
	// padding.
	for ( size_t length = 0; length < 600; ++length )
	{
		std::string data(length, '\0');

		for ( auto & character : data )
		{
			character = static_cast< char >(byte(generator));
		}

		// Four characters for each started group of three bytes, plus one for the terminating zero
		// that OpenSSL writes; 4 bytes need 8 + 1. The returned length leaves that zero out, and
		// the resize below cuts it off.
		std::string reference(4 * ((length + 2) / 3) + 1, '\0');
		const auto written = EVP_EncodeBlock(reinterpret_cast< unsigned char * >(reference.data()), reinterpret_cast< const unsigned char * >(data.data()), static_cast< int >(length));
		reference.resize(static_cast< size_t >(written));

		const auto encoded = String::encodeBase64(asSpan(data));
		ASSERT_EQ(encoded, reference) << "length " << length;
		ASSERT_EQ(String::decodeBase64(reference), data) << "length " << length;

		/* Characters outside the alphabet are skipped, and the padding may be missing. */
		std::string noisy;

		for ( const auto character : reference )
		{
			if ( noise(generator) == 0 )
			{
				// The string holds ten characters, one for each value from 0 to 9 that the
				// distribution can draw.
				noisy += NoiseCharacters[static_cast< size_t >(noise(generator))];
			}

			// Padding is left out, so the decoder has to find the end of the data from the length
			// alone.
			if ( character != '=' )
			{
				noisy += character;
			}
		}

		ASSERT_EQ(String::decodeBase64(noisy), data) << noisy;
	}
}
