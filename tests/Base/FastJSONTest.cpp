#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>
#include <unistd.h>

#include "Base/FastJSON.hpp"
#include "Base/FastJSONQuoting.hpp"
#include "Base/FastJSONScan.hpp"
#include "Support/CapturedLog.hpp"

using namespace Ovl::Base;

namespace
{
	std::string
	nestedArrays (int depth)
	{
		return std::string(static_cast< size_t >(depth), '[') + std::string(static_cast< size_t >(depth), ']');
	}

	Json::Value
	parse (const std::string & json)
	{
		const auto root = FastJSON::getRootFromString(json, 16, true);

		return root.value_or(Json::Value{});
	}

	bool
	loggedStartingWith (const Ovl::Tests::CapturedLog & capture, Severity severity, std::string_view prefix)
	{
		for ( const auto & entry : capture.entries() )
		{
			if ( entry.severity == severity && entry.tag == "FastJSON" && entry.message.starts_with(prefix) )
			{
				return true;
			}
		}

		return false;
	}
}

TEST(FastJSONTest, NestingGuardAcceptsOneLevelBelowTheStackLimit)
{
	for ( const int limit : {4, 8, 16, 32, 64} )
	{
		Ovl::Tests::CapturedLog capture;

		EXPECT_TRUE(FastJSON::getRootFromString(nestedArrays(limit - 1), limit, false).has_value()) << limit;
		EXPECT_TRUE(capture.entries().empty()) << limit;

		EXPECT_FALSE(FastJSON::getRootFromString(nestedArrays(limit), limit, false).has_value()) << limit;
		ASSERT_EQ(capture.entries().size(), 1U) << limit;
		EXPECT_EQ(capture.entries()[0].severity, Severity::Warning);
		EXPECT_EQ(capture.entries()[0].message, "JSON rejected: nesting depth exceeds the stack limit.");
	}
}

TEST(FastJSONTest, NestingGuardIgnoresBracketsInsideStrings)
{
	/* An escaped quote must not end the string early and expose its brackets. */
	EXPECT_TRUE(FastJSON::getRootFromString(R"(["\"[[[[{{{{", "\\", "[[[["])", 4, true).has_value());
	EXPECT_TRUE(FastJSON::getRootFromString(R"({"a[[[[":{"b":"}}}}{{{{"}})", 4, true).has_value());
}

TEST(FastJSONTest, StrayClosingBracketsDoNotBuyExtraDepth)
{
	{
		Ovl::Tests::CapturedLog capture;

		/* The stray "]" must not make the depth negative and let 16 levels through. */
		EXPECT_FALSE(FastJSON::getRootFromString("]" + nestedArrays(16), 16, false).has_value());
		EXPECT_TRUE(loggedStartingWith(capture, Severity::Warning, "JSON rejected"));
	}
	{
		Ovl::Tests::CapturedLog capture;

		EXPECT_FALSE(FastJSON::getRootFromString("]" + nestedArrays(3), 16, false).has_value());
		EXPECT_TRUE(loggedStartingWith(capture, Severity::Warning, "unable to parse JSON string: "));
	}
}

TEST(FastJSONTest, HugeNestingIsRefusedWithoutExhaustingTheStack)
{
	EXPECT_FALSE(FastJSON::getRootFromString(nestedArrays(200000), 64, true).has_value());
	EXPECT_FALSE(FastJSON::getRootFromString(std::string(200000, '{'), 64, true).has_value());
}

TEST(FastJSONTest, NonPositiveStackLimitRefusesWithoutThrowing)
{
	for ( const int limit : {0, -1, std::numeric_limits< int32_t >::min()} )
	{
		EXPECT_FALSE(FastJSON::getRootFromString("[]", limit, true).has_value()) << limit;
		EXPECT_FALSE(FastJSON::getRootFromString("1", limit, true).has_value()) << limit;
		EXPECT_FALSE(FastJSON::getRootFromString("", limit, true).has_value()) << limit;
	}
}

/* The members of a root object are told by a pass over the raw bytes that skips every value by its brackets and its
 * strings (a bracket, a comma or a quote inside a string is no structure); a text that breaks off gives the names before
 * the break, a root that is no object and an escaped name give nothing. The names it tells are the parser's. */
TEST(FastJSONTest, TheRootMembersAreToldWithoutAParse)
{
	struct Case
	{
		const char * text;
		std::optional< std::vector< std::string_view > > names;
	};

	const std::vector< Case > cases{
		{R"({"Nodes": [], "Stores": {"a": 1}})", std::vector< std::string_view >{"Nodes", "Stores"}},
		{" \n\t{ \"Name\" : \"x\" , \"Boundary\":2 }  ", std::vector< std::string_view >{"Name", "Boundary"}},
		{R"({"A": {"Nodes": [{"B": "}],{\""}]}, "C": "\\"})", std::vector< std::string_view >{"A", "C"}},
		{R"({"A": [[[]]], "B": null, "C": -1.5e3, "D": true})", std::vector< std::string_view >{"A", "B", "C", "D"}},
		{"{}", std::vector< std::string_view >{}},
		{R"([{"Nodes": []}])", std::nullopt},
		{R"("Nodes")", std::nullopt},
		{"", std::nullopt},
		{R"({"Nodes": [1, 2)", std::vector< std::string_view >{"Nodes"}},
		{R"({"Name": "x", "Nodes": "open)", std::vector< std::string_view >{"Name", "Nodes"}},
		{R"({"A": 1, "Nodes" [1]})", std::vector< std::string_view >{"A"}},
		{R"({"N\u006fdes": []})", std::nullopt},
		{R"({"A": 1]})", std::vector< std::string_view >{"A"}},
		{R"({"A": 1, )", std::vector< std::string_view >{"A"}},
		{"{", std::vector< std::string_view >{}},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.text);
		const auto names = FastJSON::Scan::rootMemberNames(testCase.text);
		ASSERT_EQ(names.has_value(), testCase.names.has_value());

		if ( !names.has_value() )
		{
			continue;
		}

		EXPECT_EQ(*names, *testCase.names);

		/* What parses has the names the parser finds. */
		if ( const auto root = FastJSON::getRootFromString(testCase.text, 64, true); root.has_value() )
		{
			const auto members = root->getMemberNames();
			EXPECT_EQ(std::set< std::string >(members.begin(), members.end()), std::set< std::string >(names->begin(), names->end()));
		}
	}
}

/* A text of more values than the limit allows is refused before it is parsed, by a count that reads the raw bytes (the
 * commas and brackets of the strings do not count); within the limit it parses, and without a limit nothing is counted. */
TEST(FastJSONTest, ATextOfMoreValuesThanTheLimitIsRefusedBeforeItIsParsed)
{
	struct Case
	{
		const char * text;
		uint64_t values;
	};

	/* One for the root, one for each comma, two for each container. */
	const std::vector< Case > cases{
		{R"({"k": 1})", 3},
		{R"({"a": [1, 2, {"b": "[,{"}]})", 9},
		/* The escaped backslash and quote stay inside the string; the comma after it counts. */
		{R"(["\\\"", ","])", 4},
		{R"([{}, {}, {}])", 11},
		{"", 1},
	};

	for ( const auto & [text, values] : cases )
	{
		SCOPED_TRACE(text);
		EXPECT_EQ(FastJSON::Scan::valueBound(text), values);

		if ( values < 2 )
		{
			continue;
		}

		Ovl::Tests::CapturedLog capture;
		EXPECT_TRUE(FastJSON::getRootFromString(text, 16, false, FastJSON::ReadLimits{values}).has_value());
		EXPECT_EQ(FastJSON::limitRefusal(text, 16, FastJSON::ReadLimits{values}), std::nullopt);
		EXPECT_TRUE(capture.entries().empty());

		const auto refusal = "JSON rejected: the text holds some " + std::to_string(values) + " values, more than the " + std::to_string(values - 1) + " allowed.";
		EXPECT_FALSE(FastJSON::getRootFromString(text, 16, false, FastJSON::ReadLimits{values - 1}).has_value());
		EXPECT_EQ(FastJSON::limitRefusal(text, 16, FastJSON::ReadLimits{values - 1}), refusal);
		ASSERT_EQ(capture.entries().size(), 1U);
		EXPECT_EQ(capture.entries()[0].severity, Severity::Warning);
		EXPECT_EQ(capture.entries()[0].message, refusal);

		EXPECT_FALSE(FastJSON::getRootFromString(text, 16, true, FastJSON::ReadLimits{values - 1}).has_value());
		EXPECT_EQ(capture.entries().size(), 1U) << "quiet";
	}

	/* The nesting as the parse refuses it, checked without parsing; what only the parse refuses is not said. */
	EXPECT_EQ(FastJSON::limitRefusal(nestedArrays(4), 4, {}), "JSON rejected: nesting depth exceeds the stack limit.");
	EXPECT_EQ(FastJSON::limitRefusal(nestedArrays(3), 4, {}), std::nullopt);
	EXPECT_EQ(FastJSON::limitRefusal("[1,", 4, {}), std::nullopt);
}

TEST(FastJSONTest, StrictReaderRefusesWhatTheRulesForbid)
{
	const struct
	{
		const char * text;
		const char * fragment;
	} cases[] = {
		{R"({"a":1,"a":2})", "Duplicate key"},
		{R"({"a":{"b":1,"b":1}})", "Duplicate key"},
		{"[1,2,]", ""},
		{R"({"a":1,})", ""},
		{R"({"a":1} x)", ""},
		{R"("text")", ""},
		{"12", ""},
		{"true", ""},
		{"null", ""},
		{"// note\n[1]", ""},
		{"[1] /* note */", ""},
		{"['a']", ""},
		{"{1:2}", ""},
		{"[1,,2]", ""},
		{"", ""},
		{"   ", ""},
		{"[1", ""},
		{R"({"a")", ""},
		{R"(["\x"])", ""},
		{R"(["\ud800"])", ""},
	};

	for ( const auto & testCase : cases )
	{
		Ovl::Tests::CapturedLog capture;

		EXPECT_FALSE(FastJSON::getRootFromString(testCase.text, 16, false).has_value()) << testCase.text;
		ASSERT_EQ(capture.entries().size(), 1U) << testCase.text;
		EXPECT_EQ(capture.entries()[0].severity, Severity::Warning);
		EXPECT_TRUE(capture.entries()[0].message.starts_with("unable to parse JSON string: ")) << capture.entries()[0].message;
		EXPECT_NE(capture.entries()[0].message.find(testCase.fragment), std::string::npos) << capture.entries()[0].message;
	}
}

TEST(FastJSONTest, StrictReaderRefusesCommentsWhereverTheyStand)
{
	/* Every place a comment can take in a document, in both styles; the library alone lets some of them through. */
	const char * const placements[] = {
		"@[1]",
		"[1]@",
		"[@1]",
		"[1@]",
		"[1@,2]",
		"[1,@2]",
		"[@]",
		"{@}",
		"{@\"a\":1}",
		"{\"a\"@:1}",
		"{\"a\":@1}",
		"{\"a\":1@}",
		"{\"a\":1@,\"b\":2}",
		"{\"a\":1,@\"b\":2}",
	};

	for ( const std::string placement : placements )
	{
		for ( const std::string comment : {"/* c */", "// c\n"} )
		{
			auto text = placement;
			text.replace(text.find('@'), 1, comment);
			Ovl::Tests::CapturedLog capture;

			EXPECT_FALSE(FastJSON::getRootFromString(text, 16, false).has_value()) << text;
			ASSERT_EQ(capture.entries().size(), 1U) << text;
			EXPECT_TRUE(capture.entries()[0].message.starts_with("unable to parse JSON string: ")) << capture.entries()[0].message;
		}

		/* The same document without the comment is read: the refusal is the comment's. */
		auto bare = placement;
		bare.erase(bare.find('@'), 1);
		EXPECT_TRUE(FastJSON::getRootFromString(bare, 16, true).has_value()) << bare;
	}

	/* A slash inside a string is text, not a comment. */
	EXPECT_TRUE(FastJSON::getRootFromString(R"({"url":"http://a/b//c","c":"/* x */"})", 16, true).has_value());
}

TEST(FastJSONTest, StrictReaderAcceptsSpecialFloatsAndByteOrderMark)
{
	const auto special = FastJSON::getRootFromString("[NaN, Infinity, -Infinity, 1.5]", 16, true);

	ASSERT_TRUE(special.has_value());
	EXPECT_TRUE(std::isnan((*special)[0].asDouble()));
	EXPECT_TRUE(std::isinf((*special)[1].asDouble()));
	EXPECT_LT((*special)[2].asDouble(), 0.0);

	const auto withMark = FastJSON::getRootFromString("\xEF\xBB\xBF{\"k\":\"\xC3\xA9\"}", 16, true);

	ASSERT_TRUE(withMark.has_value());
	EXPECT_EQ((*withMark)["k"].asString(), "\xC3\xA9");
}

TEST(FastJSONTest, RFC8259GrammarReadsOnlyWhatTheRFCWrites)
{
	/* Each literal stands inside an array, then as an object member, so that both contexts are scanned. */
	const struct
	{
		const char * label;
		std::string literal;
		bool accepted;
	} cases[] = {
		{"zero", "0", true},
		{"negative zero", "-0", true},
		{"integer", "120", true},
		{"fraction", "-0.25", true},
		{"exponent", "1E+2", true},
		{"exponent with leading zeros", "2.5e-007", true},
		{"64-bit bound", "-9223372036854775808", true},
		{"digits in a string", "\"01 NaN 1.\"", true},
		{"escaped controls", "\"a\\tb\\u0001\\u009b\"", true},
		{"non-ASCII and DEL in a string", "\"\xC3\xA9\x7F\"", true},
		{"NaN", "NaN", false},
		{"Infinity", "Infinity", false},
		{"-Infinity", "-Infinity", false},
		{"leading zero", "01", false},
		{"negative leading zero", "-012", false},
		{"leading zero before a point", "00.5", false},
		{"bare minus", "-", false},
		{"point without digits after", "1.", false},
		{"point without digits before", ".5", false},
		{"exponent without digits", "1e", false},
		{"signed exponent without digits", "1e+", false},
		{"plus sign", "+1", false},
		{"two points", "1.2.3", false},
		{"raw tab in a string", "\"a\tb\"", false},
		{"raw line feed in a string", "\"a\nb\"", false},
		{"raw NUL in a string", std::string{"\"a"} + std::string(1, '\0') + "b\"", false},
		{"raw 0x1F in a string", "\"\x1F\"", false},
	};

	for ( const auto & testCase : cases )
	{
		for ( const auto & text : {"[" + testCase.literal + "]", "{\"k\": " + testCase.literal + "}"} )
		{
			EXPECT_EQ(FastJSON::getRootFromString(text, 16, true, FastJSON::Grammar::RFC8259).has_value(), testCase.accepted) << testCase.label << ": " << text;
		}
	}

	/* A refused number under RFC 8259 says why. */
	Ovl::Tests::CapturedLog capture;
	EXPECT_FALSE(FastJSON::getRootFromString(R"({"id":01})", 16, false, FastJSON::Grammar::RFC8259).has_value());
	EXPECT_TRUE(loggedStartingWith(capture, Severity::Warning, "unable to parse JSON string: a number is not written as RFC 8259"));

	/* Files keep their special floats. */
	EXPECT_TRUE(FastJSON::getRootFromString("[NaN]", 16, true).has_value());
}

TEST(FastJSONTest, QuietFlagSilencesEveryParseMessage)
{
	Ovl::Tests::CapturedLog capture;

	EXPECT_FALSE(FastJSON::getRootFromString("", 16, true).has_value());
	EXPECT_FALSE(FastJSON::getRootFromString(nestedArrays(20), 16, true).has_value());
	EXPECT_FALSE(FastJSON::getRootFromFile("/nonexistent/file.json", 16, true).has_value());
	EXPECT_TRUE(capture.entries().empty());
}

TEST(FastJSONTest, EveryTruncationOfAValidDocumentFailsCleanly)
{
	const std::string document = R"({"name":"caf\u00e9 \"x\"","list":[1,-2.5e3,true,null,{"n":[[]]}],"t":")" "\xC3\xA9" R"("})";

	ASSERT_TRUE(FastJSON::getRootFromString(document, 16, true).has_value());

	for ( size_t length = 0; length < document.size(); ++length )
	{
		EXPECT_FALSE(FastJSON::getRootFromString(document.substr(0, length), 16, true).has_value()) << length;
	}
}

TEST(FastJSONTest, HostileBytesNeverEscapeAsExceptions)
{
	const std::string hostile[] = {
		std::string("[\0]", 3),
		"[1e999999999]",
		"[-1e999999999]",
		"[99999999999999999999999999999999999999]",
		"[\"\\uDBFF\\uDFFF\"]",
		"[\"\\u0000\"]",
		"{\"\":0}",
		"[\"\xFF\xFE\"]",
		"[" + std::string(100000, '1') + "]",
	};

	for ( const auto & text : hostile )
	{
		EXPECT_NO_THROW((void)FastJSON::getRootFromString(text, 16, true));
	}
}

TEST(FastJSONTest, StringifyIsCompactAndReadsBackToTheSameNumbers)
{
	const double values[] = {
		0.123456789, 0.1, 1.0 / 3.0, 3.141592653589793, -2.5e17, 1e-300,
		std::numeric_limits< double >::max(), std::numeric_limits< double >::denorm_min(), 100.0, -0.0,
	};

	for ( const double value : values )
	{
		Json::Value array{Json::arrayValue};
		array.append(value);

		const auto text = FastJSON::stringify(array);
		const auto back = FastJSON::getRootFromString(text, 16, true);

		ASSERT_TRUE(back.has_value()) << text;
		const double read = (*back)[0].asDouble();
		EXPECT_EQ(std::memcmp(&read, &value, sizeof(double)), 0) << text;
	}

	Json::Value object;
	object["b"]["c"] = Json::Value{Json::arrayValue};
	object["b"]["c"].append(1);
	object["b"]["c"].append("two words");
	object["a"] = "\xC3\xA9t\xC3\xA9";
	object["n"] = Json::Value{};

	Json::Value special{Json::arrayValue};
	special.append(std::numeric_limits< double >::quiet_NaN());
	special.append(std::numeric_limits< double >::infinity());
	special.append(-std::numeric_limits< double >::infinity());
	const auto specialText = FastJSON::stringify(special);
	const auto specialBack = FastJSON::getRootFromString(specialText, 16, true);
	ASSERT_TRUE(specialBack.has_value()) << specialText;
	EXPECT_EQ(specialText, "[null,null,null]");
	EXPECT_EQ(special[1].asDouble(), std::numeric_limits< double >::infinity()) << "the caller's value is left alone";

	EXPECT_EQ(FastJSON::stringify(object), "{\"a\":\"\xC3\xA9t\xC3\xA9\",\"b\":{\"c\":[1,\"two words\"]},\"n\":null}");
}

/* Fewer digits round the reals alone: floats widened to double read as their decimal text, integers and texts stay whole. */
TEST(FastJSONTest, StringifyWithSignificantDigitsRoundsTheRealsOnly)
{
	Json::Value object{Json::objectValue};
	object["angle"] = static_cast< double >(26.991467F);
	object["near"] = static_cast< double >(0.1F);
	object["shutter"] = static_cast< double >(1.0F / 60.0F);
	object["far"] = 10000.0;
	object["count"] = 123456789;
	object["name"] = "Lens 0.123456789";
	object["none"] = std::numeric_limits< double >::quiet_NaN();

	EXPECT_EQ(FastJSON::stringify(object, 5), R"({"angle":26.991,"count":123456789,"far":10000.0,"name":"Lens 0.123456789","near":0.1,"none":null,"shutter":0.016667})");
	EXPECT_EQ(FastJSON::stringify(object, 17), FastJSON::stringify(object));

	for ( const uint32_t digits : {0U, 18U} )
	{
		EXPECT_EQ(FastJSON::stringify(object, digits), "") << digits;
	}
}

/* A string quoted by hand reads exactly as the writer quotes it, over every byte class the writer treats apart. */
TEST(FastJSONTest, AppendQuotedWritesStringsByteForByteAsStringify)
{
	const std::vector< std::string > texts{
		"",
		"plain Wheel0",
		"quote \" and backslash \\ and slash /",
		"\b\f\n\r\t",
		std::string{"nul \0 inside", 13},
		"\x01\x0B\x1A\x1F and DEL \x7F",
		"UTF-8 \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x97",
		"a lone continuation \x80 and a cut sequence \xE2\x82",
	};

	for ( const auto & text : texts )
	{
		std::string json{"prefix:"};
		FastJSON::appendQuoted(json, text);
		EXPECT_EQ(json, "prefix:" + FastJSON::stringify(Json::Value{text})) << text;
	}

	/* A string written in pieces reads as the whole quoted at once, wherever the pieces are cut. */
	std::string whole;

	for ( const auto & text : texts )
	{
		whole += text;
	}

	for ( const size_t cut : {size_t{0}, size_t{7}, size_t{40}, whole.size()} )
	{
		std::string json{"\""};
		FastJSON::appendEscaped(json, std::string_view{whole}.substr(0, cut));
		FastJSON::appendEscaped(json, std::string_view{whole}.substr(cut));
		json += '"';
		EXPECT_EQ(json, FastJSON::stringify(Json::Value{whole})) << cut;
	}

	/* Every single byte, against the writer: alone, and at each place of a text long enough to be read by words. */
	for ( int byte = 0; byte < 256; ++byte )
	{
		const std::string text(1, static_cast< char >(byte));
		std::string json;
		FastJSON::appendQuoted(json, text);
		EXPECT_EQ(json, FastJSON::stringify(Json::Value{text})) << byte;

		for ( size_t place = 0; place < 19; ++place )
		{
			std::string longer{"abcdefghijklmnopqrs"};
			longer[place] = static_cast< char >(byte);
			json.clear();
			FastJSON::appendQuoted(json, longer);
			EXPECT_EQ(json, FastJSON::stringify(Json::Value{longer})) << byte << " at " << place;
		}
	}
}

/* Long texts are read sixteen bytes at a time: over texts of every length up to several blocks, drawn from alphabets
 * from plain to all quotes, with control characters and high bytes, the text reads as the writer writes it, whole and
 * in pieces cut anywhere. */
TEST(FastJSONTest, LongTextsAreQuotedAsStringifyWhateverTheirMarksAndLength)
{
	struct Alphabet
	{
		const char * label;
		std::string bytes;
	};

	const std::vector< Alphabet > alphabets{
		{"plain", "abcXYZ019 /{}:,"},
		{"quotes and backslashes among letters", "ab\"\\x"},
		{"quotes only", "\""},
		{"backslashes only", "\\"},
		{"listing-like", "\"\"\"{}:,aN0"},
		{"with control characters", "ab\"\n\x01\x1F\\"},
		{"high bytes", "\xC3\xA9\x80\xFF\x7F\"a"},
	};

	std::mt19937 random{56};

	for ( const auto & [label, bytes] : alphabets )
	{
		SCOPED_TRACE(label);
		std::uniform_int_distribution< size_t > pick{0, bytes.size() - 1};

		for ( size_t length = 0; length <= 70; ++length )
		{
			std::string text(length, ' ');

			for ( auto & character : text )
			{
				character = bytes[pick(random)];
			}

			const auto expected = FastJSON::stringify(Json::Value{text});
			std::string json;
			FastJSON::appendQuoted(json, text);
			ASSERT_EQ(json, expected) << length;

			const auto cut = length == 0 ? 0 : random() % (length + 1);
			std::string pieces{"\""};
			FastJSON::appendEscaped(pieces, std::string_view{text}.substr(0, cut));
			FastJSON::appendEscaped(pieces, std::string_view{text}.substr(cut));
			pieces += '"';
			ASSERT_EQ(pieces, expected) << length << " cut at " << cut;
		}
	}

	/* The short texts (names) are checked by words and half words: one byte to escape, or not, at each place of each length. */
	for ( const char marked : {'"', '\\', '\n', '\x1F', '\x7F', '\x80', '/'} )
	{
		for ( size_t length = 1; length <= 40; ++length )
		{
			for ( size_t place = 0; place < length; ++place )
			{
				std::string text(length, 'n');
				text[place] = marked;
				std::string json;
				FastJSON::appendQuoted(json, text);
				ASSERT_EQ(json, FastJSON::stringify(Json::Value{text})) << static_cast< int >(marked) << " at " << place << " of " << length;
			}
		}
	}
}

namespace
{
	/* The escaping written out byte by byte, apart from the library's tables: two-character escapes, \u00XX in
	 * lower-case hexadecimal for the other control characters, every other byte as it is. */
	std::string
	escapedByBytes (std::string_view text)
	{
		std::string escaped;

		for ( const char character : text )
		{
			const auto byte = static_cast< unsigned char >(character);

			switch ( character )
			{
				case '"' : escaped += "\\\""; break;
				case '\\' : escaped += "\\\\"; break;
				case '\b' : escaped += "\\b"; break;
				case '\f' : escaped += "\\f"; break;
				case '\n' : escaped += "\\n"; break;
				case '\r' : escaped += "\\r"; break;
				case '\t' : escaped += "\\t"; break;
				default :
					if ( byte < 0x20 )
					{
						std::array< char, 7 > code{};
						std::snprintf(code.data(), code.size(), "\\u%04x", static_cast< unsigned >(byte));
						escaped += code.data();
					}
					else
					{
						escaped += character;
					}
					break;
			}
		}

		return escaped;
	}

	/** The texts every way of reading is checked over, each with what it shows. */
	std::vector< std::pair< std::string, std::string > >
	escapingCases ()
	{
		std::vector< std::pair< std::string, std::string > > cases;

		/* Each byte to escape at every place of three wide blocks, in a plain text and in a text of quotes (every block
		 * marked), then beside a quote across each block edge. */
		std::string marks{"\"\\"};

		for ( int byte = 0; byte < 0x20; ++byte )
		{
			marks += static_cast< char >(byte);
		}

		for ( const char mark : marks )
		{
			for ( size_t place = 0; place < 192; ++place )
			{
				for ( const char background : {'a', '"'} )
				{
					std::string text(192, background);
					text[place] = mark;
					cases.emplace_back("byte " + std::to_string(static_cast< int >(mark)) + " at " + std::to_string(place) + " among " + background, text);
				}
			}

			for ( const size_t edge : {size_t{16}, size_t{32}, size_t{64}, size_t{128}} )
			{
				std::string text(160, 'a');
				text[edge - 1] = '"';
				text[edge] = mark;
				cases.emplace_back("byte " + std::to_string(static_cast< int >(mark)) + " after a quote across " + std::to_string(edge), text);
				std::swap(text[edge - 1], text[edge]);
				cases.emplace_back("byte " + std::to_string(static_cast< int >(mark)) + " before a quote across " + std::to_string(edge), text);
			}
		}

		/* Every length from none to past four wide blocks, from no marks to all, and random bytes of every value. */
		std::mt19937 random{64};
		std::uniform_int_distribution< int > anyByte{0, 255};
		const std::string listingBytes{"\"\"\"{}:,aN0 [].-"};
		std::uniform_int_distribution< size_t > listingPick{0, listingBytes.size() - 1};

		for ( size_t length = 0; length <= 300; ++length )
		{
			const auto at = " of " + std::to_string(length);
			cases.emplace_back("no marks" + at, std::string(length, 'x'));
			cases.emplace_back("all quotes" + at, std::string(length, '"'));
			cases.emplace_back("all backslashes" + at, std::string(length, '\\'));
			cases.emplace_back("all newlines" + at, std::string(length, '\n'));

			std::string listing(length, ' ');
			std::string bytes(length, ' ');

			for ( size_t index = 0; index < length; ++index )
			{
				listing[index] = listingBytes[listingPick(random)];
				bytes[index] = static_cast< char >(anyByte(random));
			}

			cases.emplace_back("listing-like" + at, listing);
			cases.emplace_back("random bytes" + at, bytes);
		}

		/* A listing's entity lines, quoted whole, past many blocks. */
		std::string listing{"{\"entities\":["};

		for ( int entity = 0; entity < 40; ++entity )
		{
			listing += "{\"name\":\"Node" + std::to_string(entity) + "\",\"path\":\"Root/Node" + std::to_string(entity) + "\",\"components\":[\"Visual\",\"Light\"]},";
		}

		listing += "]}";
		cases.emplace_back("entity listing", listing);

		return cases;
	}

	/** The ways of reading a long text this processor offers, the narrowest first. */
	std::vector< FastJSON::Detail::EscapePath >
	offeredEscapePaths ()
	{
		using FastJSON::Detail::EscapePath;

		std::vector< EscapePath > paths;

		for ( const auto path : {EscapePath::Words, EscapePath::Blocks16, EscapePath::Blocks64} )
		{
			if ( path <= FastJSON::Detail::widestEscapePath() )
			{
				paths.push_back(path);
			}
		}

		return paths;
	}
}

/* Every way of reading the processor offers escapes each text as the byte-by-byte reference does, appended to what the
 * string holds, whole and in pieces cut at a wide block's edge and just past it. */
TEST(FastJSONTest, EveryReadingWayEscapesAsTheByteReference)
{
	const auto cases = escapingCases();

	for ( const auto path : offeredEscapePaths() )
	{
		SCOPED_TRACE("way " + std::to_string(static_cast< int >(path)));
		FastJSON::Detail::limitEscapePathForTesting(path);

		for ( const auto & [label, text] : cases )
		{
			const auto expected = escapedByBytes(text);
			std::string json{"prefix:"};
			FastJSON::appendEscaped(json, text);
			ASSERT_EQ(json, "prefix:" + expected) << label;

			json.clear();
			FastJSON::appendQuoted(json, text);
			ASSERT_EQ(json, '"' + expected + '"') << label;

			for ( const size_t cut : {size_t{64}, size_t{65}} )
			{
				if ( cut < text.size() )
				{
					std::string pieces;
					FastJSON::appendEscaped(pieces, std::string_view{text}.substr(0, cut));
					FastJSON::appendEscaped(pieces, std::string_view{text}.substr(cut));
					ASSERT_EQ(pieces, expected) << label << " cut at " << cut;
				}
			}
		}
	}

	FastJSON::Detail::limitEscapePathForTesting(FastJSON::Detail::EscapePath::Blocks64);
}

/* Texts whose escaped form is long (tens of kilobytes, a listing quoted whole) are escaped in place past what the string
 * holds, into room not filled first: each appends exactly the reference's bytes after the string's own, bare or quoted,
 * whatever room the string had, by every way of reading the processor offers, and a string emptied and written again
 * holds nothing of what it held before. */
TEST(FastJSONTest, LongTextsEscapeInPlaceAsTheByteReference)
{
	struct Case
	{
		const char * label;
		size_t length;
		char background;
		size_t spareRoom;
	};

	/* Escaped lengths on either side of the length from which the room is not filled, then past it. */
	const std::vector< Case > cases{
		{"plain, just below", 16383, 'a', 0},
		{"plain, at", 16384, 'a', 0},
		{"quotes, doubled to the length", 8192, '"', 0},
		{"a listing, no room", 200000, 'l', 0},
		{"a listing, room to spare", 200000, 'l', 400000},
		{"control bytes, six times as long", 40000, '\x01', 0},
	};

	const std::string listingBytes{"\"\"\"{}:,aN0 [].-\n\\"};
	std::mt19937 random{56};
	std::uniform_int_distribution< size_t > listingPick{0, listingBytes.size() - 1};

	for ( const auto path : offeredEscapePaths() )
	{
		SCOPED_TRACE("way " + std::to_string(static_cast< int >(path)));
		FastJSON::Detail::limitEscapePathForTesting(path);

		for ( const auto & [label, length, background, spareRoom] : cases )
		{
			std::string text(length, background);

			if ( background == 'l' )
			{
				std::ranges::generate(text, [&] { return listingBytes[listingPick(random)]; });
			}

			const auto expected = escapedByBytes(text);
			std::string json{"{\"text\":\""};
			json.reserve(json.size() + spareRoom);
			FastJSON::appendEscaped(json, text);
			ASSERT_TRUE(json == "{\"text\":\"" + expected) << label;

			json.resize(1);
			FastJSON::appendQuoted(json, text);
			ASSERT_TRUE(json == "{\"" + expected + '"') << label;

			/* The same memory written again with a shorter text, then with a long one again. */
			json.clear();
			FastJSON::appendEscaped(json, std::string_view{text}.substr(0, length / 3));
			ASSERT_TRUE(json == escapedByBytes(std::string_view{text}.substr(0, length / 3))) << label;
			json.clear();
			FastJSON::appendEscaped(json, std::string_view{text}.substr(length / 2));
			ASSERT_TRUE(json == escapedByBytes(std::string_view{text}.substr(length / 2))) << label;
		}
	}

	FastJSON::Detail::limitEscapePathForTesting(FastJSON::Detail::EscapePath::Blocks64);
}

/* A short plain text is written quoted into a caller's buffer, as appendQuoted() appends it; a text past the limit, or
 * with one byte to escape anywhere, is refused, whatever its length. */
TEST(FastJSONTest, PlainQuotedWritesShortPlainTextsAndRefusesTheRest)
{
	struct Mark
	{
		char byte;
		bool escaped;
	};

	for ( const auto [byte, escaped] : {Mark{'n', false}, Mark{'/', false}, Mark{'\x7F', false}, Mark{'\x80', false}, Mark{'"', true}, Mark{'\\', true}, Mark{'\n', true}, Mark{'\x1F', true}} )
	{
		for ( size_t length = 0; length <= FastJSON::PlainQuotedLimit + 8; ++length )
		{
			for ( size_t place = 0; place < std::max< size_t >(length, 1); ++place )
			{
				std::string text(length, 'n');

				if ( length > 0 )
				{
					text[place] = byte;
				}

				/* Exactly the room the contract gives, so that a write past it is caught by the sanitizers. */
				std::array< char, FastJSON::PlainQuotedLimit + 2 > buffer{};
				const auto * end = FastJSON::writePlainQuoted(buffer.data(), text);
				const bool plain = length <= FastJSON::PlainQuotedLimit && (length == 0 || !escaped);
				ASSERT_EQ(end != nullptr, plain) << static_cast< int >(byte) << " at " << place << " of " << length;

				if ( end != nullptr )
				{
					std::string quoted;
					FastJSON::appendQuoted(quoted, text);
					ASSERT_EQ(std::string_view(buffer.data(), static_cast< size_t >(end - buffer.data())), quoted) << static_cast< int >(byte) << " at " << place << " of " << length;
				}
			}
		}
	}
}

/* The text is read in overlapping loads of its own bytes: a text that ends its heap block exactly is written whole,
 * and a byte to escape at its first or last place is still seen, so that the sanitizers catch a load past its end. */
TEST(FastJSONTest, PlainQuotedReadsOnlyTheTextsOwnBytes)
{
	for ( size_t length = 1; length <= FastJSON::PlainQuotedLimit; ++length )
	{
		for ( const size_t place : {size_t{0}, length - 1} )
		{
			for ( const char byte : {'n', '"'} )
			{
				const auto bytes = std::make_unique< char[] >(length);
				std::fill_n(bytes.get(), length, 'p');
				bytes[place] = byte;
				const std::string_view text{bytes.get(), length};

				std::array< char, FastJSON::PlainQuotedLimit + 2 > buffer{};
				const auto * end = FastJSON::writePlainQuoted(buffer.data(), text);
				ASSERT_EQ(end != nullptr, byte == 'n') << byte << " at " << place << " of " << length;

				if ( end != nullptr )
				{
					ASSERT_EQ(std::string_view(buffer.data(), static_cast< size_t >(end - buffer.data())), "\"" + std::string{text} + "\"") << length;
				}
			}
		}
	}
}

TEST(FastJSONTest, AsValueConvertsOnlyInRangeNumbers)
{
	const auto root = parse(R"([2147483648, 2147483647.9, -2147483648.5, -2147483649, -2147483648, true, "5", 2.9,
		-1, -0.5, 4294967295, 4294967296, 4294967295.5, 9223372036854775807, 9223372036854775808, 18446744073709551615,
		1e19, -9223372036854775808, 1e300, NaN, Infinity, 2e19])");

	ASSERT_EQ(root.size(), 22U);

	const auto i = [&] (Json::ArrayIndex index) { return FastJSON::asValue< int >(root[index]); };
	const auto u = [&] (Json::ArrayIndex index) { return FastJSON::asValue< unsigned int >(root[index]); };
	const auto ll = [&] (Json::ArrayIndex index) { return FastJSON::asValue< long long >(root[index]); };
	const auto ull = [&] (Json::ArrayIndex index) { return FastJSON::asValue< unsigned long long >(root[index]); };
	const auto ul = [&] (Json::ArrayIndex index) { return FastJSON::asValue< unsigned long >(root[index]); };
	const auto d = [&] (Json::ArrayIndex index) { return FastJSON::asValue< double >(root[index]); };

	EXPECT_EQ(i(0), std::nullopt);
	EXPECT_EQ(i(1), 2147483647);
	EXPECT_EQ(i(2), std::numeric_limits< int >::min());
	EXPECT_EQ(i(3), std::nullopt);
	EXPECT_EQ(i(4), std::numeric_limits< int >::min());
	EXPECT_EQ(i(5), std::nullopt);
	EXPECT_EQ(i(6), std::nullopt);
	EXPECT_EQ(i(7), 2);
	EXPECT_EQ(i(19), std::nullopt);

	EXPECT_EQ(u(8), std::nullopt);
	EXPECT_EQ(u(9), 0U);
	EXPECT_EQ(u(10), 4294967295U);
	EXPECT_EQ(u(11), std::nullopt);
	EXPECT_EQ(u(12), 4294967295U);
	EXPECT_EQ(u(7), 2U);

	EXPECT_EQ(ll(13), std::numeric_limits< long long >::max());
	EXPECT_EQ(ll(14), std::nullopt);
	EXPECT_EQ(ll(17), std::numeric_limits< long long >::min());
	EXPECT_EQ(ll(18), std::nullopt);
	EXPECT_EQ(ll(8), -1);

	EXPECT_EQ(ull(15), std::numeric_limits< unsigned long long >::max());
	EXPECT_EQ(ull(16), 10000000000000000000ULL);
	EXPECT_EQ(ull(8), std::nullopt);
	EXPECT_EQ(ull(9), 0ULL);
	EXPECT_EQ(ull(21), std::nullopt);
	EXPECT_EQ(ul(14), 9223372036854775808UL);
	EXPECT_EQ(ul(19), std::nullopt);

	EXPECT_EQ(d(18), 1e300);
	EXPECT_EQ(d(8), -1.0);
	EXPECT_EQ(d(19), std::nullopt);
	EXPECT_EQ(d(20), std::nullopt);
	EXPECT_EQ(d(5), std::nullopt);

	EXPECT_EQ(FastJSON::asValue< std::string >(root[6]), "5");
	EXPECT_EQ(FastJSON::asValue< std::string >(root[7]), std::nullopt);
	EXPECT_EQ(FastJSON::asValue< std::string >(root[5]), std::nullopt);
}

TEST(FastJSONTest, MemberReadersRequireTheExactJsonType)
{
	const auto root = parse(R"({"f":1.5, "big":1e39, "nan":NaN, "b":true, "one":1, "word":"true", "u":7, "neg":-1,
		"s":"text", "d":-2.25, "arr":[1,2], "obj":{}})");

	EXPECT_EQ(FastJSON::getValue< float >(root, "f"), 1.5F);
	EXPECT_EQ(FastJSON::getValue< float >(root, "big"), std::nullopt);
	EXPECT_EQ(FastJSON::getValue< float >(root, "nan"), std::nullopt);
	EXPECT_EQ(FastJSON::getValue< float >(root, "s"), std::nullopt);
	EXPECT_EQ(FastJSON::getValue< bool >(root, "b"), true);
	EXPECT_EQ(FastJSON::getValue< bool >(root, "one"), std::nullopt);
	EXPECT_EQ(FastJSON::getValue< bool >(root, "word"), std::nullopt);
	EXPECT_EQ(FastJSON::getValue< unsigned int >(root, "u"), 7U);
	EXPECT_EQ(FastJSON::getValue< unsigned int >(root, "neg"), std::nullopt);
	EXPECT_EQ(FastJSON::getValue< std::string >(root, "s"), "text");
	EXPECT_EQ(FastJSON::getValue< std::string >(root, "u"), std::nullopt);
	EXPECT_EQ(FastJSON::getValue< double >(root, "d"), -2.25);
	EXPECT_EQ(FastJSON::getValue< double >(root, "nan"), std::nullopt);
	EXPECT_EQ(FastJSON::getValue< double >(root, "missing"), std::nullopt);
	EXPECT_EQ(FastJSON::getValue< double >(root, nullptr), std::nullopt);

	ASSERT_TRUE(FastJSON::getArray(root, "arr").has_value());
	EXPECT_EQ(FastJSON::getArray(root, "arr")->size(), 2U);
	EXPECT_EQ(FastJSON::getArray(root, "obj"), std::nullopt);
	EXPECT_EQ(FastJSON::getArray(root, "missing"), std::nullopt);
}

TEST(FastJSONTest, MemberReadersOnNonObjectsAreEmptyWithoutThrowing)
{
	const Json::Value notObjects[] = {parse("[1,2]"), Json::Value{}, Json::Value{3}, Json::Value{"s"}};

	for ( const auto & value : notObjects )
	{
		EXPECT_EQ(FastJSON::getValue< float >(value, "a"), std::nullopt);
		EXPECT_EQ(FastJSON::getValue< std::string >(value, "a"), std::nullopt);
		EXPECT_EQ(FastJSON::getArray(value, "a"), std::nullopt);
		EXPECT_EQ(FastJSON::getValidatedStringValue< 1 >(value, "a", {"x"}), std::nullopt);
	}
}

TEST(FastJSONTest, ValidatedStringMustMatchExactly)
{
	const auto root = parse(R"({"Mode":"points", "Kind":"Lines", "Num":1, "Emb":"Li\u0000nes"})");
	const std::array< std::string_view, 5 > allowed{"Points", "Lines", "Triangles", "Strips", "Fans"};

	EXPECT_EQ(FastJSON::getValidatedStringValue(root, "Mode", allowed), std::nullopt);
	EXPECT_EQ(FastJSON::getValidatedStringValue(root, "Kind", allowed), "Lines");
	EXPECT_EQ(FastJSON::getValidatedStringValue(root, "Num", allowed), std::nullopt);
	EXPECT_EQ(FastJSON::getValidatedStringValue(root, "Emb", allowed), std::nullopt);
	EXPECT_EQ(FastJSON::getValidatedStringValue(root, "None", allowed), std::nullopt);
}

TEST(FastJSONTest, ComponentReaderNeedsEnoughFiniteFloats)
{
	const auto root = parse(R"([[1,2,3,4], [1,2], [1,"2",3], [1,1e39,3]])");

	EXPECT_EQ(FastJSON::createFromJsonImpl< 3 >(root[0]), (std::array< float, 3 >{1.0F, 2.0F, 3.0F}));
	EXPECT_EQ(FastJSON::createFromJsonImpl< 3 >(root[1]), std::nullopt);
	EXPECT_EQ(FastJSON::createFromJsonImpl< 2 >(root[1]), (std::array< float, 2 >{1.0F, 2.0F}));
	EXPECT_EQ(FastJSON::createFromJsonImpl< 3 >(root[2]), std::nullopt);
	EXPECT_EQ(FastJSON::createFromJsonImpl< 3 >(root[3]), std::nullopt);
	EXPECT_EQ(FastJSON::createFromJsonImpl< 2 >(Json::Value{"x"}), std::nullopt);
}

class FastJSONFileTest : public ::testing::Test
{
	protected:

		void
		SetUp () override
		{
			m_directory = std::filesystem::temp_directory_path() / ("ovalis-fastjson-" + std::to_string(::getpid()));
			std::filesystem::create_directories(m_directory);
		}

		void
		TearDown () override
		{
			std::filesystem::remove_all(m_directory);
		}

		std::filesystem::path
		write (const char * name, const std::string & content) const
		{
			const auto path = m_directory / name;
			std::ofstream{path, std::ios::binary} << content;

			return path;
		}

		std::filesystem::path m_directory;
};

TEST_F(FastJSONFileTest, ReadsAWholeRegularFile)
{
	const auto root = FastJSON::getRootFromFile(write("ok.json", "{\"a\":[1,2,3]}"), 16, false);

	ASSERT_TRUE(root.has_value());
	EXPECT_EQ((*root)["a"].size(), 3U);
}

TEST_F(FastJSONFileTest, UnopenablePathsAreReportedAsErrors)
{
	for ( const auto & path : {m_directory / "missing.json", m_directory} )
	{
		Ovl::Tests::CapturedLog capture;

		EXPECT_FALSE(FastJSON::getRootFromFile(path, 16, false).has_value());
		ASSERT_FALSE(capture.entries().empty());
		EXPECT_EQ(capture.entries().back().severity, Severity::Error);
		EXPECT_EQ(capture.entries().back().tag, "FastJSON");
		EXPECT_EQ(capture.entries().back().message, "unable to open the file " + path.string());
	}
}

TEST_F(FastJSONFileTest, FileContentGoesThroughTheSameGuards)
{
	Ovl::Tests::CapturedLog capture;

	EXPECT_FALSE(FastJSON::getRootFromFile(write("deep.json", nestedArrays(5)), 4, false).has_value());
	EXPECT_TRUE(loggedStartingWith(capture, Severity::Warning, "JSON rejected"));
	EXPECT_FALSE(FastJSON::getRootFromFile(write("dup.json", R"({"a":1,"a":1})"), 4, true).has_value());
}

/* A file past the limit's bytes is refused before it is read, naming the file, its size and the limit (unless quiet); its
 * text then goes through the count of values. */
TEST_F(FastJSONFileTest, AFilePastTheLimitIsRefusedBeforeItIsRead)
{
	const auto sparse = write("sparse.json", "[0]");
	std::filesystem::resize_file(sparse, uint64_t{4} << 30);
	const FastJSON::ReadLimits limits{4, 1024};

	{
		Ovl::Tests::CapturedLog capture;
		EXPECT_FALSE(FastJSON::getRootFromFile(sparse, 16, false, limits).has_value());
		ASSERT_EQ(capture.entries().size(), 1U);
		EXPECT_EQ(capture.entries()[0].severity, Severity::Error);
		EXPECT_EQ(capture.entries()[0].message, "The JSON file '" + sparse.string() + "' is 4294967296 bytes, above the cap of 1024 bytes, refused !");
	}

	{
		Ovl::Tests::CapturedLog capture;
		EXPECT_FALSE(FastJSON::getRootFromFile(sparse, 16, true, limits).has_value());
		EXPECT_TRUE(capture.entries().empty());
	}

	Ovl::Tests::CapturedLog capture;
	EXPECT_TRUE(FastJSON::getRootFromFile(write("four.json", "[0,0]"), 16, false, limits).has_value());
	EXPECT_FALSE(FastJSON::getRootFromFile(write("five.json", "[0,0,0]"), 16, false, limits).has_value());
	EXPECT_TRUE(loggedStartingWith(capture, Severity::Warning, "JSON rejected: the text holds some 5 values, more than the 4 allowed."));
}

TEST(FastJSONTest, VectorAndColorMembersReadTheirComponents)
{
	using Vector2 = Math::Vector< 2, float >;
	using Vector3 = Math::Vector< 3, float >;
	using Color = PixelFactory::Color< float >;

	const auto root = parse(R"({"v":[1,2,3,4], "short":[1,2], "bad":[1,"2",3], "huge":[1,1e39,3],
		"c3":[2,-1,0.5], "c4":[0.25,0.5,0.75,0.1], "c2":[1,1], "c5":[1,1,1,1,1], "cs":[1,"x",1]})");

	const auto vector3 = FastJSON::getValue< Vector3 >(root, "v");
	ASSERT_TRUE(vector3.has_value());
	EXPECT_EQ(*vector3, (Vector3{1.0F, 2.0F, 3.0F}));
	EXPECT_EQ(FastJSON::getValue< Vector2 >(root, "short"), (Vector2{1.0F, 2.0F}));
	EXPECT_EQ(FastJSON::getValue< Vector3 >(root, "short"), std::nullopt);
	EXPECT_EQ(FastJSON::getValue< Vector3 >(root, "bad"), std::nullopt);
	EXPECT_EQ(FastJSON::getValue< Vector3 >(root, "huge"), std::nullopt);
	EXPECT_EQ(FastJSON::getValue< Vector2 >(root, "missing"), std::nullopt);

	const auto clamped = FastJSON::getValue< Color >(root, "c3");
	ASSERT_TRUE(clamped.has_value());
	EXPECT_EQ(clamped->red(), 1.0F);
	EXPECT_EQ(clamped->green(), 0.0F);
	EXPECT_EQ(clamped->blue(), 0.5F);
	EXPECT_EQ(clamped->alpha(), 1.0F);

	const auto full = FastJSON::getValue< Color >(root, "c4");
	ASSERT_TRUE(full.has_value());
	EXPECT_EQ(full->alpha(), 0.1F);

	EXPECT_EQ(FastJSON::getValue< Color >(root, "c2"), std::nullopt);
	EXPECT_EQ(FastJSON::getValue< Color >(root, "c5"), std::nullopt);
	EXPECT_EQ(FastJSON::getValue< Color >(root, "cs"), std::nullopt);
}

/* The members a reader does not know, in the object's order (by name), each with its JSON Pointer ("~" and "/" escaped) and the known
 * name it is close to; a value that is not an object has none. */
TEST(FastJSONTest, UnknownMembersAreNamedByTheirPointerWithTheNameMeant)
{
	constexpr std::string_view Known[]{"Name", "Position", "Components"};

	struct Case
	{
		const char * json;
		const char * objectPath;
		std::vector< std::pair< std::string, std::string > > expected;
	};

	const Case cases[]{
		{R"({"Name": "A", "Position": [0, 0, 0]})", "/Nodes/0", {}},
		{R"({"Nmae": "A", "Positon": [0, 0, 0], "Extra": 1})", "/Nodes/0", {{"/Nodes/0/Extra", ""}, {"/Nodes/0/Nmae", "Name"}, {"/Nodes/0/Positon", "Position"}}},
		{R"({"a/b": 1, "c~d": 2})", "", {{"/a~1b", ""}, {"/c~0d", ""}}},
		{R"({"": 1})", "/X", {{"/X/", ""}}},
		{R"([{"Nmae": 1}])", "", {}}};

	for ( const auto & testCase : cases )
	{
		const auto value = FastJSON::getRootFromString(testCase.json, 16, false);
		ASSERT_TRUE(value.has_value()) << testCase.json;

		std::vector< FastJSON::UnknownMember > found;
		FastJSON::appendUnknownMembers(*value, Known, testCase.objectPath, found);

		std::vector< std::pair< std::string, std::string > > got;

		for ( const auto & member : found )
		{
			got.emplace_back(member.path, member.nearest);
		}

		EXPECT_EQ(got, testCase.expected) << testCase.json;
	}
}

/* A document several readers may take: a member is unknown when every reader names it, itself or by an object it lies
 * in; once each, with the first nearest name given for it. */
TEST(FastJSONTest, AMemberIsUnknownToAllWhenEveryReaderNamesItOrWhatHoldsIt)
{
	using Members = std::vector< FastJSON::UnknownMember >;
	using Pairs = std::vector< std::pair< std::string, std::string > >;

	struct Case
	{
		const char * name;
		std::vector< Members > perReader;
		Pairs expected;
	};

	const std::vector< Case > cases{
		{"no reader", {}, {}},
		{"one reader", {{{"/D/Roughnes", "Roughness"}, {"/D/Albedo/Scael", "Scale"}}}, {{"/D/Roughnes", "Roughness"}, {"/D/Albedo/Scael", "Scale"}}},
		{"a key another reader knows", {{{"/D/Luminance", ""}, {"/D/Roughnes", "Roughness"}}, {{"/D/Albedo", ""}, {"/D/Roughnes", ""}}}, {{"/D/Roughnes", "Roughness"}}},
		{"nested under an object another reader does not know", {{{"/D/Albedo", ""}}, {{"/D/Albedo/Scael", "Scale"}}}, {{"/D/Albedo/Scael", "Scale"}}},
		{"a sibling prefix is no enclosing object", {{{"/D/Alb", ""}}, {{"/D/Albedo/Scael", "Scale"}}}, {}},
		{"the nearest of a later reader", {{{"/D/Intensty", ""}}, {{"/D/Intensty", "Intensity"}}}, {{"/D/Intensty", "Intensity"}}},
		{"named twice by one reader", {{{"/D/X", ""}, {"/D/X", ""}}, {{"/D/X", ""}}}, {{"/D/X", ""}}},
		{"a reader that knows all", {{{"/D/X", ""}}, {}}, {}},
	};

	for ( const auto & [name, perReader, expected] : cases )
	{
		Members found{{"/Before", ""}};
		FastJSON::appendUnknownToAll(perReader, found);

		Pairs got;

		for ( const auto & member : found )
		{
			got.emplace_back(member.path, member.nearest);
		}

		auto withBefore = expected;
		withBefore.insert(withBefore.begin(), {"/Before", ""});

		EXPECT_EQ(got, withBefore) << name;
	}
}
