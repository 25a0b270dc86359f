/*
 * Identifiers are split into words, their naming style is detected, and the words are joined again
 * in another style. The formatter does its work on construction and keeps at most 16 words from
 * the first 128 bytes. Static helpers do the same in a single call, except that static detection
 * reads the whole text. Tables of input and expected output fix the rules for separators,
 * capitals, digits and bytes outside ASCII.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Base/TokenFormatter.hpp"

using Ovl::Base::CaseStyle;
using Ovl::Base::TokenFormatter;

namespace
{
	// Copies the words into a vector of strings, so that a whole list can be compared at once and
	// printed on failure.
	std::vector< std::string >
	wordsOf (const TokenFormatter & formatter)
	{
		return {formatter.words().begin(), formatter.words().end()};
	}
}

TEST(TokenFormatterTest, DetectsTheStyleOfEachConvention)
{
	struct Case
	{
		std::string_view text;
		CaseStyle style;
	};

	// Separators decide before letter case, with the underscore ahead of the hyphen and the hyphen
	// ahead of the space: "a_b-c d" is snake case and "A-B C" is train case. Within a separator,
	// the capitals choose the variant, so "Mixed_Snake" is not screaming because it has lower-case
	// letters. Text without letters is Unknown when it has no separator, as "123", but "1 2" falls
	// through to title case.
	const Case cases[] = {
		{"", CaseStyle::Unknown},
		{"123", CaseStyle::Unknown},
		{"getJSONResponseCode", CaseStyle::CamelCase},
		{"vec3Data", CaseStyle::CamelCase},
		{"XMLParser", CaseStyle::PascalCase},
		{"snake_case", CaseStyle::SnakeCase},
		{"__init__", CaseStyle::SnakeCase},
		{"Mixed_Snake", CaseStyle::SnakeCase},
		{"MAX_VALUE", CaseStyle::ScreamingSnake},
		{"Content-Type", CaseStyle::KebabCase},
		{"--", CaseStyle::KebabCase},
		{"CONTENT-TYPE", CaseStyle::TrainCase},
		{"flatcase", CaseStyle::FlatCase},
		{"UPPER", CaseStyle::UpperFlatCase},
		{"hello world", CaseStyle::LowerSpaced},
		{"HELLO WORLD", CaseStyle::UpperSpaced},
		{"Hello World", CaseStyle::TitleCase},
		{"1 2", CaseStyle::TitleCase},
		{"a_b-c d", CaseStyle::SnakeCase},
		{"A-B C", CaseStyle::TrainCase},
	};

	for ( const auto & entry : cases )
	{
		EXPECT_EQ(TokenFormatter::detect(entry.text), entry.style) << entry.text;
		// The constructor and the static function must agree, which holds for texts within the
		// 128-byte limit.
		EXPECT_EQ(TokenFormatter{entry.text}.detectedStyle(), entry.style) << entry.text;
	}
}

TEST(TokenFormatterTest, SplitsWordsAtCaseChangesAndSeparators)
{
	struct Case
	{
		std::string_view text;
		std::vector< std::string > words;
	};

	// A capital after a lower-case letter starts a word. In a run of capitals, the last one starts
	// the next word if a lower-case letter follows, so "XMLParser" gives "XML" and "Parser". A
	// digit does not split, nor does a capital right after it, so "vec3Data" stays whole.
	// Repeated, leading or trailing separators give no empty words.
	const Case cases[] = {
		{"getJSONResponseCode", {"get", "JSON", "Response", "Code"}},
		{"XMLParser", {"XML", "Parser"}},
		{"IOStreamReader", {"IO", "Stream", "Reader"}},
		{"valueX", {"value", "X"}},
		{"vec3Data", {"vec3Data"}},
		{"__init__", {"init"}},
		{"--", {}},
		{"", {}},
		{"123", {"123"}},
		{"  leading and   trailing  ", {"leading", "and", "trailing"}},
		{"mixed-separators_and spaces", {"mixed", "separators", "and", "spaces"}},
		{"ABC", {"ABC"}},
		{"aB", {"a", "B"}},
	};

	for ( const auto & entry : cases )
	{
		const TokenFormatter formatter{entry.text};
		EXPECT_EQ(wordsOf(formatter), entry.words) << entry.text;
		EXPECT_EQ(formatter.wordCount(), entry.words.size()) << entry.text;
		EXPECT_EQ(formatter.empty(), entry.words.empty()) << entry.text;
	}

	// Separators are not counted: 3 + 4 + 4 = 11.
	EXPECT_EQ(TokenFormatter{"get_JSON-code"}.totalWordLength(), 11U);
}

TEST(TokenFormatterTest, ConvertsToEveryStyle)
{
	const TokenFormatter formatter{"getJSONResponseCode"};

	struct Case
	{
		CaseStyle style;
		std::string_view expected;
	};

	// An acronym is treated as an ordinary word, so "JSON" becomes "Json" and its capitals cannot
	// be recovered later. Unknown and the value 12, one past the last style, keep the letters as
	// they were.
	const Case cases[] = {
		{CaseStyle::Unknown, "getJSONResponseCode"},
		{CaseStyle::CamelCase, "getJsonResponseCode"},
		{CaseStyle::PascalCase, "GetJsonResponseCode"},
		{CaseStyle::SnakeCase, "get_json_response_code"},
		{CaseStyle::ScreamingSnake, "GET_JSON_RESPONSE_CODE"},
		{CaseStyle::KebabCase, "get-json-response-code"},
		{CaseStyle::TrainCase, "GET-JSON-RESPONSE-CODE"},
		{CaseStyle::FlatCase, "getjsonresponsecode"},
		{CaseStyle::UpperFlatCase, "GETJSONRESPONSECODE"},
		{CaseStyle::LowerSpaced, "get json response code"},
		{CaseStyle::UpperSpaced, "GET JSON RESPONSE CODE"},
		{CaseStyle::TitleCase, "Get Json Response Code"},
		{static_cast< CaseStyle >(12), "getJSONResponseCode"},
	};

	for ( const auto & entry : cases )
	{
		EXPECT_EQ(formatter.to(entry.style), entry.expected) << TokenFormatter::styleName(entry.style);
		EXPECT_EQ(TokenFormatter::convert("getJSONResponseCode", entry.style), entry.expected);
	}

	EXPECT_EQ(formatter.toSnakeCase(), "get_json_response_code");
	EXPECT_EQ(formatter.toTitleCase(), "Get Json Response Code");
	// The whole first word is lowered, not just its first letter, or the result would be
	// "xMLParser".
	EXPECT_EQ(TokenFormatter::toCamelCase("XMLParser"), "xmlParser");
	// "vec3Data" is a single word, so its inner capital is lost.
	EXPECT_EQ(TokenFormatter::toCamelCase("vec3Data"), "vec3data");
	EXPECT_EQ(TokenFormatter::toSnakeCase("vec3Data"), "vec3data");
	EXPECT_EQ(TokenFormatter::toTrainCase("Content-Type"), "CONTENT-TYPE");
	EXPECT_EQ(TokenFormatter::toPascalCase("max_value"), "MaxValue");
	EXPECT_EQ(TokenFormatter::toScreamingSnake("Title Case"), "TITLE_CASE");
	EXPECT_EQ(TokenFormatter::toKebabCase("HELLO WORLD"), "hello-world");
	EXPECT_EQ(TokenFormatter::toFlatCase("a-B"), "ab");
	EXPECT_EQ(TokenFormatter::toUpperFlatCase("a b"), "AB");
	EXPECT_EQ(TokenFormatter::toLowerSpaced("someName"), "some name");
	EXPECT_EQ(TokenFormatter::toUpperSpaced("someName"), "SOME NAME");
	EXPECT_EQ(TokenFormatter::toTitleCase("some_NAME"), "Some Name");
}

TEST(TokenFormatterTest, NoWordsGiveEmptyResults)
{
	// The text has a detectable style but no words, so there is nothing to join, not even a
	// separator.
	const TokenFormatter formatter{"--"};

	// The loop runs through the twelve styles and one value beyond them.
	for ( int style = 0; style <= 12; ++style )
	{
		EXPECT_EQ(formatter.to(static_cast< CaseStyle >(style)), "") << style;
	}
}

// Bytes above 0x7F are neither raised nor lowered, so multi-byte characters come through whole.
// When editing these literals, note that a hex escape takes in every hex digit that follows it;
// here it ends at "_" or "p".
TEST(TokenFormatterTest, OnlyAsciiLettersChangeCase)
{
	/* UTF-8 bytes of "é" and "Ä" stay as they are. */
	EXPECT_EQ(TokenFormatter::toScreamingSnake("caf\xC3\xA9_name"), "CAF\xC3\xA9_NAME");
	// The capital "Ä" stays although the style is lower case, while the "B" of "Baum" is lowered.
	EXPECT_EQ(TokenFormatter::toSnakeCase("\xC3\x84pfel_Baum"), "\xC3\x84pfel_baum");
}

TEST(TokenFormatterTest, KeepsTheFirst16WordsAndThe128FirstBytes)
{
	std::string twenty;
	for ( int index = 0; index < 20; ++index )
	{
		// Builds "w0_w1_" and so on up to "w19", four words more than are kept.
		twenty += (index > 0 ? "_w" : "w") + std::to_string(index);
	}

	const TokenFormatter manyWords{twenty};
	ASSERT_EQ(manyWords.wordCount(), 16U);
	EXPECT_EQ(manyWords.words()[0], "w0");
	EXPECT_EQ(manyWords.words()[15], "w15");

	/* 128 lower-case bytes, then 72 bytes with an underscore and capitals. */
	const std::string longText = std::string(128, 'a') + "_" + std::string(71, 'B');
	ASSERT_EQ(longText.size(), 200U);

	// The cut removes the underscore and the capitals, leaving 128 times "a", which is flat case
	// and one word.
	const TokenFormatter cut{longText};
	EXPECT_EQ(cut.detectedStyle(), CaseStyle::FlatCase);
	ASSERT_EQ(cut.wordCount(), 1U);
	EXPECT_EQ(cut.words()[0].size(), 128U);
	// Static detection is not cut at 128 bytes: it finds the underscore at position 128 and gives
	// snake case.
	EXPECT_EQ(TokenFormatter::detect(longText), CaseStyle::SnakeCase);
}

TEST(TokenFormatterTest, StyleNamesFollowTheTable)
{
	// The position in this array is the numeric value of the style, so the order matters. The last
	// two entries lie beyond the enumerators and must read as Unknown.
	const std::string_view names[] = {"Unknown", "camelCase", "PascalCase", "snake_case", "SCREAMING_SNAKE_CASE", "kebab-case", "TRAIN-CASE",
		"flatcase", "UPPERFLATCASE", "lower spaced", "UPPER SPACED", "Title Case", "Unknown", "Unknown"};

	for ( size_t value = 0; value < std::size(names); ++value )
	{
		EXPECT_EQ(TokenFormatter::styleName(static_cast< CaseStyle >(value)), names[value]) << value;
	}

	EXPECT_EQ(TokenFormatter::styleName(static_cast< CaseStyle >(255)), "Unknown");
}
