#include <gtest/gtest.h>

#include <sstream>

#include "Console/Output.hpp"

using namespace Ovl::Console;
using Ovl::Base::Severity;

TEST(OutputTest, TextOutputsFromEveryTextForm)
{
	std::ostringstream stream;
	stream << "from " << 2 << " streams";

	const Output outputs[] = {
		Output{Severity::Error, std::string{"string"}},
		Output{Severity::Info, "literal"},
		Output{Severity::Warning, stream},
		Output{Severity::Debug, static_cast< const char * >(nullptr)},
	};

	EXPECT_EQ(outputs[0].message, "string");
	EXPECT_EQ(outputs[1].message, "literal");
	EXPECT_EQ(outputs[2].message, "from 2 streams");
	EXPECT_EQ(outputs[3].message, "");

	for ( const auto & output : outputs )
	{
		EXPECT_EQ(output.kind, OutputKind::Text);
		EXPECT_TRUE(output.mimeType.empty());
		EXPECT_TRUE(output.data.empty());
		EXPECT_TRUE(output.path.empty());
	}

	EXPECT_EQ(outputs[2].severity, Severity::Warning);
}

TEST(OutputTest, InvalidUTF8IsRepairedWithReplacementCharacters)
{
	const struct
	{
		std::string input;
		std::string repaired;
	} cases[] = {
		{"f\x80o", "f\xEF\xBF\xBDo"},
		{"f\x80", "f\xEF\xBF\xBD"},
		{"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
		{"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
		{"ab\xE2\x82", "ab\xEF\xBF\xBD"},
		{std::string("\0\xFF", 2), std::string("\0\xEF\xBF\xBD", 4)},
	};

	for ( const auto & testCase : cases )
	{
		Output output{Severity::Info, testCase.input};
		output.mimeType = "\x80";

		EXPECT_TRUE(output.replaceInvalidUTF8());
		EXPECT_EQ(output.message, testCase.repaired);
		EXPECT_EQ(output.mimeType, "\x80") << "only the message is examined";
	}
}

TEST(OutputTest, ValidUTF8IsLeftByteForByte)
{
	for ( const std::string text : {"", "plain", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "keeps \xEF\xBF\xBD as is"} )
	{
		Output output{Severity::Info, text};

		EXPECT_FALSE(output.replaceInvalidUTF8());
		EXPECT_EQ(output.message, text);
	}
}
