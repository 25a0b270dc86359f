/*
 * Checks how a console line is parsed into a path of identifiers, a command name and typed
 * arguments. Tables of lines go through the Expression constructor, and describe() flattens the
 * parsed arguments to tagged strings, so that type and value are compared together. The last tests
 * cover the source text kept for each argument, the walk along the path and the stream output.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Console/Expression.hpp"

using namespace Ovl::Console;

namespace
{
	using Strings = std::vector< std::string >;

	/* The arguments written back as "type:value" for compact comparisons. */
	Strings
	describe (const Expression & expression)
	{
		Strings result;

		for ( const auto & argument : expression.arguments() )
		{
			switch ( argument.type() )
			{
				case ArgumentType::Undefined :
					result.emplace_back("u:");
					break;
				case ArgumentType::Boolean :
					result.emplace_back(argument.get< bool >() ? "b:true" : "b:false");
					break;
				case ArgumentType::Integer :
					result.emplace_back("i:" + std::to_string(argument.get< int32_t >()));
					break;
				case ArgumentType::Float :
				{
					// The stream drops trailing zeros, so 5. reads back as "f:5" and 1e3 as
					// "f:1000"; std::to_string would give "5.000000".
					std::ostringstream text;
					text << "f:" << argument.get< float >();
					result.emplace_back(text.str());
					break;
				}
				case ArgumentType::String :
					result.emplace_back("s:" + argument.get< std::string >());
					break;
			}
		}

		return result;
	}
}

TEST(ExpressionTest, SplitsPathCommandAndArguments)
{
	// Text before "(" is the command, so "help" without parentheses is a path of one with an empty
	// command. Empty segments and arguments vanish: "f(1,,2)" has two arguments. A quoted empty
	// string still counts as one.
	const struct
	{
		std::string line;
		Strings identifiers;
		std::string command;
		// Quotes are removed when they enclose the whole token. An unclosed one stays and takes
		// the closing parenthesis with it, so ("abc) yields "abc). A nested call replaces the
		// command name: o.f(g(1)) leaves g with 1.
		Strings arguments;
	} cases[] = {
		{"Core.SceneManagerService.listScenes()", {"Core", "SceneManagerService"}, "listScenes", {}},
		{" Core . Scene . cmd ( 1 , 2 ) ", {"Core", "Scene"}, "cmd", {"i:1", "i:2"}},
		{"help", {"help"}, "", {}},
		{"a.b", {"a", "b"}, "", {}},
		{"Core..Scene.x()", {"Core", "Scene"}, "x", {}},
		{"f(1,,2)", {}, "f", {"i:1", "i:2"}},
		{R"~(o.f("x, y", 'z', 2))~", {"o"}, "f", {"s:x, y", "s:z", "i:2"}},
		{R"~(o.f(a"b))~", {"o"}, "f", {"s:a\"b"}},
		{R"~(o.f("abc))~", {"o"}, "f", {"s:\"abc)"}},
		{R"~(o.f("abc"def))~", {"o"}, "f", {"s:\"abc\"def"}},
		{R"~(o.f(""))~", {"o"}, "f", {"s:"}},
		{R"~(o.f(''))~", {"o"}, "f", {"s:"}},
		{R"~(o.f("it's", 'say "hi"'))~", {"o"}, "f", {"s:it's", "s:say \"hi\""}},
		{R"~(o.f("a.b(c)"))~", {"o"}, "f", {"s:a.b(c)"}},
		{R"~(o.f(C:\path\x))~", {"o"}, "f", {"s:C:\\path\\x"}},
		{"o.f(g(1))", {"o"}, "g", {"i:1"}},
		{"o.f(1) extra", {"o"}, "f", {"i:1", "s:extra"}},
		{"o.f(1).c", {"o"}, "f", {"i:1", "s:c"}},
		{"o.(1)", {"o"}, "", {"i:1"}},
		{"o.f(1.5.2)", {"o"}, "f", {"s:1.5.2"}},
		{"", {}, "", {}},
		{"...", {}, "", {}},
	};

	for ( const auto & testCase : cases )
	{
		const Expression expression{testCase.line};

		EXPECT_EQ(expression.identifiers(), testCase.identifiers) << testCase.line;
		EXPECT_EQ(expression.commandName(), testCase.command) << testCase.line;
		EXPECT_EQ(describe(expression), testCase.arguments) << testCase.line;
	}
}

TEST(ExpressionTest, WhitespaceInsideTheCommandNameIsKept)
{
	// The \v and \f around the 1 are trimmed before typing, so it is still an integer.
	const Expression expression{"o\tf(\v1\f)"};

	/* "(" after text makes that text, trimmed, the command name. */
	EXPECT_TRUE(expression.identifiers().empty());
	EXPECT_EQ(expression.commandName(), "o\tf");
	EXPECT_EQ(describe(expression), Strings{"i:1"});
}

TEST(ExpressionTest, TypesEachTokenByTheFirstRuleThatApplies)
{
	// Integers are plain decimals within int32_t: 2147483648 is one past the maximum and becomes a
	// string, not a float. 1e39 exceeds the float range (about 3.4e38) and stays text too.
	const struct
	{
		const char * token;
		const char * typed;
	} cases[] = {
		{"42", "i:42"}, {"-7", "i:-7"}, {"0", "i:0"}, {"-2147483648", "i:-2147483648"}, {"2147483647", "i:2147483647"},
		{"+7", "s:+7"}, {"0x1F", "s:0x1F"}, {"2147483648", "s:2147483648"}, {"1 2", "s:1 2"}, {"-", "s:-"},
		{"3.5", "f:3.5"}, {".5", "f:0.5"}, {"5.", "f:5"}, {"1e3", "f:1000"}, {"-1E-2", "f:-0.01"},
		{"1.5f", "s:1.5f"}, {"1e39", "s:1e39"}, {"e", "s:e"}, {"True", "s:True"}, {"FALSE", "s:FALSE"},
		{"nan", "s:nan"}, {"inf", "s:inf"}, {"true", "b:true"}, {"false", "b:false"}, {"\"true\"", "s:true"},
		{"'12'", "s:12"},
	};

	for ( const auto & testCase : cases )
	{
		const Expression expression{std::string{"o.f("} + testCase.token + ")"};

		// The assertion ends the test on an empty list, where element 0 below would be out of
		// bounds.
		ASSERT_EQ(expression.arguments().size(), 1U) << testCase.token;
		EXPECT_EQ(describe(expression)[0], testCase.typed) << testCase.token;
	}
}

TEST(ExpressionTest, SourceTextKeepsTheTokenAsWritten)
{
	// Rebuilt from its value, 1e3 would read 1000. A quoted token is kept without its quotes.
	const Expression expression{R"~(o.f(1e3, "quoted", 07, true))~"};

	ASSERT_EQ(expression.arguments().size(), 4U);
	EXPECT_EQ(expression.arguments()[0].sourceText(), "1e3");
	EXPECT_EQ(expression.arguments()[1].sourceText(), "quoted");
	EXPECT_EQ(expression.arguments()[2].sourceText(), "07");
	EXPECT_EQ(expression.arguments()[3].sourceText(), "true");
}

TEST(ExpressionTest, NextIdentifierWalksThePathThenStaysEmpty)
{
	// Not const, since each nextIdentifier() call moves a position kept in the object.
	Expression expression{"a.b.c()"};

	EXPECT_EQ(expression.nextIdentifier(), "a");
	EXPECT_EQ(expression.nextIdentifier(), "b");
	EXPECT_EQ(expression.nextIdentifier(), "");
	EXPECT_EQ(expression.nextIdentifier(), "");
	// The walk removes nothing: both identifiers are still listed.
	EXPECT_EQ(expression.identifiers().size(), 2U);
}

TEST(ExpressionTest, DumpListsIdentifiersNameAndArguments)
{
	std::ostringstream withArguments;
	// true is printed as 1, the stream's default for a bool.
	withArguments << Expression{R"~(Core.Scene.cmd(true, -3, 2.5, "t x"))~"};

	EXPECT_EQ(withArguments.str(),
		"Identifiers tree :\n0 : 'Core'\n1 : 'Scene'\nFunction name : cmd()\n"
		"Function parameters :\n0 : 1\n1 : -3\n2 : 2.5\n3 : t x\n");

	std::ostringstream withoutArguments;
	// Without arguments the parameter section is left out, while an empty command name still
	// prints its parentheses.
	withoutArguments << Expression{"help"};

	EXPECT_EQ(withoutArguments.str(), "Identifiers tree :\n0 : 'help'\nFunction name : ()\n");
}
