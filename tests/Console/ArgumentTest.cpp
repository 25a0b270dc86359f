/*
 * Checks how an argument takes its type from the value it was built with and how it reads back as
 * another type. Conversions that the class supports must yield a value without tracing anything,
 * while the others must yield the zero value of the requested type and one warning. Each test
 * builds temporaries and shares no state with the others. A trace capture records warnings while
 * it is alive, so it has to exist before the reads it observes.
 */
#include <gtest/gtest.h>

#include "Console/Argument.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl::Console;
using Ovl::Base::Severity;

TEST(ArgumentTest, TypeFollowsTheValueAndCodeBuiltArgumentsHaveNoSourceText)
{
	EXPECT_EQ(Argument{}.type(), ArgumentType::Undefined);
	EXPECT_EQ(Argument{true}.type(), ArgumentType::Boolean);
	EXPECT_EQ(Argument{int32_t{4}}.type(), ArgumentType::Integer);
	EXPECT_EQ(Argument{1.5F}.type(), ArgumentType::Float);
	EXPECT_EQ(Argument{"s"}.type(), ArgumentType::String);
	// The cast gives the null pointer the type of a C string, so the text constructor is chosen,
	// and null reads as empty text.
	EXPECT_EQ(Argument{static_cast< const char * >(nullptr)}.asString(), "");
	EXPECT_TRUE(Argument{1.5F}.sourceText().empty());

	const auto parsed = Argument::parsed(1000.0F, "1e3");
	const Argument copy = parsed;
	EXPECT_EQ(copy.sourceText(), "1e3");
	EXPECT_EQ(copy.asFloat(), 1000.0F);
}

TEST(ArgumentTest, ReadingAsAnotherTypeFollowsTheConversionTable)
{
	Ovl::Tests::TraceCapture capture;

	EXPECT_TRUE(Argument{int32_t{1}}.asBoolean());
	EXPECT_FALSE(Argument{int32_t{-1}}.asBoolean());
	EXPECT_TRUE(Argument{0.25F}.asBoolean());
	// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3, where a plain cast would give 2
	// and -2.
	EXPECT_EQ(Argument{2.5F}.asInteger(), 3);
	EXPECT_EQ(Argument{-2.5F}.asInteger(), -3);
	// The lowest 32-bit integer is exactly representable as a float and is still accepted. It is
	// spelled as a subtraction because 2147483648 does not fit an int before the minus sign
	// applies.
	EXPECT_EQ(Argument{-2147483648.0F}.asInteger(), -2147483647 - 1);
	EXPECT_EQ(Argument{int32_t{7}}.asFloat(), 7.0F);
	EXPECT_EQ(Argument{"text"}.asString(), "text");
	EXPECT_TRUE(capture.entries().empty());
}

TEST(ArgumentTest, UnreadableTypesWarnAndGiveTheZeroValue)
{
	const struct
	{
		std::function< bool () > read;
		const char * warning;
	} cases[] = {
		{[] { return !Argument{"x"}.asBoolean(); }, "This argument is not a boolean !"},
		{[] { return !Argument{}.asBoolean(); }, "This argument is not a boolean !"},
		{[] { return Argument{true}.asInteger() == 0; }, "This argument is not an integer number !"},
		{[] { return Argument{"5"}.asInteger() == 0; }, "This argument is not an integer number !"},
		{[] { return Argument{3e9F}.asInteger() == 0; }, "This argument (3e+09) is outside the 32-bit integer range !"},
		{[] { return Argument{2147483648.0F}.asInteger() == 0; }, "This argument (2.14748e+09) is outside the 32-bit integer range !"},
		{[] { return Argument{false}.asFloat() == 0.0F; }, "This argument is not a floating point number !"},
		{[] { return Argument{"1.5"}.asFloat() == 0.0F; }, "This argument is not a floating point number !"},
		{[] { return Argument{int32_t{3}}.asString().empty(); }, "This argument is not a string !"},
		{[] { return Argument{}.asString().empty(); }, "This argument is not a string !"},
	};

	for ( const auto & testCase : cases )
	{
		// A new capture per case keeps the count of 1 from including warnings of earlier rows.
		Ovl::Tests::TraceCapture capture;

		EXPECT_TRUE(testCase.read()) << testCase.warning;
		EXPECT_EQ(capture.count(Severity::Warning, "Argument", testCase.warning), 1U) << testCase.warning;
	}
}
