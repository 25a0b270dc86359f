#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Console/Parameter.hpp"

using namespace Ovl::Console;

namespace
{
	Parameter
	make (const Parameter & declared, ParameterType type, ParameterArity arity = ParameterArity::Required)
	{
		return declared.resolved(type, arity);
	}

	std::string
	validationError (std::vector< Parameter > parameters)
	{
		std::string error{"untouched"};
		const CommandSignature signature{std::move(parameters), CommandHint::None};

		return signature.validate(error) ? "" : error;
	}

	constexpr auto Int{ParameterType::Integer};
	constexpr auto Flt{ParameterType::Float};
	constexpr auto Bool{ParameterType::Boolean};
	constexpr auto Str{ParameterType::String};
	constexpr auto Opt{ParameterArity::Optional};
	constexpr auto Var{ParameterArity::Variadic};
}

TEST(ParameterTest, TypeTextsAndOptionality)
{
	EXPECT_STREQ(to_cstring(ParameterType::Any), "any");
	EXPECT_STREQ(to_cstring(Bool), "boolean");
	EXPECT_STREQ(to_cstring(Int), "integer");
	EXPECT_STREQ(to_cstring(Flt), "float");
	EXPECT_STREQ(to_cstring(Str), "string");
	EXPECT_STREQ(to_cstring(static_cast< ParameterType >(200)), "any");

	const Parameter plain{"p", "d"};
	EXPECT_EQ(plain.type(), ParameterType::Any);
	EXPECT_EQ(plain.arity(), ParameterArity::Required);
	EXPECT_FALSE(plain.isOptional());
	EXPECT_TRUE(make(plain, Str, Opt).isOptional());
	EXPECT_TRUE(make(plain, Str, Var).isOptional());
	EXPECT_TRUE((Parameter{"p", "d", int32_t{1}}.isOptional()));
	EXPECT_EQ((Parameter{"p", "d", static_cast< const char * >(nullptr)}.defaultValue()->get< std::string >()), "");
}

TEST(ParameterTest, ValidationRefusesInconsistentDeclarations)
{
	const struct
	{
		std::vector< Parameter > parameters;
		const char * error;
	} cases[] = {
		{{make({"a", "", int32_t{1}}, Int), make({"b", ""}, Int)}, "the required parameter 'b' follows an optional one"},
		{{make({"a", ""}, Str, Opt), make({"b", ""}, Int)}, "the required parameter 'b' follows an optional one"},
		{{make({"paths", ""}, Str, Var), make({"b", ""}, Str, Opt)}, "the variadic parameter 'paths' must be the last one"},
		{{make({"a", "", "x"}, Str, Opt)}, "parameter 'a' is optional or variadic and cannot declare a default value"},
		{{make({"a", "", "x"}, Str, Var)}, "parameter 'a' is optional or variadic and cannot declare a default value"},
		{{make({"a", ""}, Int), make({"a", ""}, Str)}, "parameter 'a' is declared twice"},
		{{make({"a", ""}, Int), make({"", ""}, Str)}, "parameter #1 has no name"},
		{{make({"n", "", 2.5F}, Int)}, "the default value of 'n' is not a integer"},
		{{make({"n", "", 16777218.0F}, Int)}, "the default value of 'n' is not a integer"},
		{{make({"b", "", int32_t{2}}, Bool)}, "the default value of 'b' is not a boolean"},
		{{make({"b", "", 1.0F}, Bool)}, "the default value of 'b' is not a boolean"},
		{{make({"f", "", "1.5"}, Flt)}, "the default value of 'f' is not a float"},
		{{make({"f", "", std::numeric_limits< float >::infinity()}, Flt)}, "the default value of 'f' is not a float"},
		{{make({"i", "", true}, Int)}, "the default value of 'i' is not a integer"},
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(validationError(testCase.parameters), testCase.error);
	}
}

TEST(ParameterTest, ValidationAcceptsSuitableDefaultsAndLeavesTheErrorAlone)
{
	const std::vector< Parameter > accepted[] = {
		{},
		{make({"f", "", int32_t{3}}, Flt)},
		{make({"n", "", 16777216.0F}, Int)},
		{make({"b", "", int32_t{1}}, Bool), make({"c", "", false}, Bool)},
		{make({"s", "", int32_t{4}}, Str), make({"a", "", 1.5F}, ParameterType::Any)},
		{make({"a", ""}, Int), make({"b", ""}, Str, Opt), make({"c", ""}, Str, Var)},
	};

	for ( const auto & parameters : accepted )
	{
		std::string error{"untouched"};

		EXPECT_TRUE((CommandSignature{parameters, CommandHint::None}.validate(error)));
		EXPECT_EQ(error, "untouched");
	}
}

TEST(ParameterTest, ArgumentCountIsCappedUnlessTheLastIsVariadic)
{
	const CommandSignature two{{make({"a", ""}, Int), make({"b", ""}, Int)}, CommandHint::None};
	const CommandSignature variadic{{make({"a", ""}, Int), make({"rest", ""}, Str, Var)}, CommandHint::None};
	const std::vector< Argument > three{Argument{int32_t{1}}, Argument{int32_t{2}}, Argument{int32_t{3}}};
	std::string error;

	EXPECT_FALSE(two.checkArgumentCount(three, error));
	EXPECT_EQ(error, "Too many arguments: 3 given, at most 2 accepted.");
	EXPECT_TRUE(two.checkArgumentCount({}, error));
	EXPECT_TRUE(variadic.checkArgumentCount(three, error));
	EXPECT_FALSE(CommandSignature{}.checkArgumentCount({Argument{true}}, error));
	EXPECT_EQ(error, "Too many arguments: 1 given, at most 0 accepted.");
}

TEST(ParameterTest, UsageBracketsOptionalParametersAndShowsDefaults)
{
	const struct
	{
		CommandSignature signature;
		const char * name;
		const char * usage;
	} cases[] = {
		{{{make({"entity", ""}, Str), make({"x", ""}, Flt), make({"y", ""}, Flt), make({"z", "", int32_t{0}}, Flt)}, CommandHint::None},
			"move", "move(entity, x, y [, z = 0])"},
		{{{make({"a", "", int32_t{1}}, Int), make({"b", "", int32_t{2}}, Int)}, CommandHint::None}, "f", "f([a = 1 [, b = 2]])"},
		{{{make({"paths", ""}, Str, Var)}, CommandHint::None}, "name", "name([paths...])"},
		{{{make({"v", "", 1.5F}, Flt), make({"w", "", 1.0F}, Flt), make({"s", "", "txt"}, Str), make({"t", "", true}, Bool)}, CommandHint::None},
			"g", "g([v = 1.5 [, w = 1 [, s = txt [, t = true]]]])"},
		{{{make({"k", ""}, Str), make({"o", ""}, Str, Opt)}, CommandHint::None}, "h", "h(k [, o])"},
		{{{make({"user", ""}, Str), make({"apiToken", "", "abc"}, Str)}, CommandHint::None}, "login", "login(user [, apiToken = ***])"},
		{{}, "none", "none()"},
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(testCase.signature.usage(testCase.name), testCase.usage);
	}
}

TEST(ParameterTest, HintWordsInFixedOrder)
{
	EXPECT_EQ(hintsText(CommandHint::None), "");
	EXPECT_EQ(hintsText(CommandHint::Idempotent | CommandHint::ReadOnly), "read-only, idempotent");
	EXPECT_EQ(hintsText(CommandHint::Idempotent | CommandHint::Destructive | CommandHint::ReadOnly), "read-only, destructive, idempotent");
	EXPECT_EQ((CommandSignature{{}, CommandHint::Destructive}.hintsText()), "destructive");
}

TEST(ParameterTest, ConversionTable)
{
	const Argument arguments[] = {
		Argument{true}, Argument{int32_t{0}}, Argument{int32_t{1}}, Argument{int32_t{2}}, Argument{2.0F}, Argument{2.5F},
		Argument{16777218.0F}, Argument{std::numeric_limits< float >::quiet_NaN()}, Argument{"12"}, Argument{},
	};
	/* boolean, integer, float, string, any */
	const bool expected[][5] = {
		{true, false, false, true, true},
		{true, true, true, true, true},
		{true, true, true, true, true},
		{false, true, true, true, true},
		{false, true, true, true, true},
		{false, false, true, true, true},
		{false, false, true, true, true},
		{false, false, false, true, true},
		{false, false, false, true, true},
		{false, false, false, false, false},
	};

	for ( size_t row = 0; row < std::size(arguments); ++row )
	{
		EXPECT_EQ(isConvertible(arguments[row], Bool), expected[row][0]) << row;
		EXPECT_EQ(isConvertible(arguments[row], Int), expected[row][1]) << row;
		EXPECT_EQ(isConvertible(arguments[row], Flt), expected[row][2]) << row;
		EXPECT_EQ(isConvertible(arguments[row], Str), expected[row][3]) << row;
		EXPECT_EQ(isConvertible(arguments[row], ParameterType::Any), expected[row][4]) << row;

		bool boolean = false;
		int32_t integer = 0;
		float real = 0.0F;
		std::string text;
		Argument any;

		EXPECT_EQ(convertArgument(arguments[row], boolean), expected[row][0]) << row;
		EXPECT_EQ(convertArgument(arguments[row], integer), expected[row][1]) << row;
		EXPECT_EQ(convertArgument(arguments[row], real), expected[row][2]) << row;
		EXPECT_EQ(convertArgument(arguments[row], text), expected[row][3]) << row;
		EXPECT_EQ(convertArgument(arguments[row], any), expected[row][4]) << row;
	}
}

TEST(ParameterTest, ConvertedValuesAndUntouchedOutputsOnFailure)
{
	bool boolean = false;
	EXPECT_TRUE(convertArgument(Argument{int32_t{1}}, boolean));
	EXPECT_TRUE(boolean);

	int32_t integer = 99;
	EXPECT_TRUE(convertArgument(Argument{-16777216.0F}, integer));
	EXPECT_EQ(integer, -16777216);
	integer = 99;
	EXPECT_FALSE(convertArgument(Argument{true}, integer));
	EXPECT_EQ(integer, 99);

	float real = 0.0F;
	EXPECT_TRUE(convertArgument(Argument::parsed(1000.0F, "1e3"), real));
	EXPECT_EQ(real, 1000.0F);

	std::string text;
	EXPECT_TRUE(convertArgument(Argument::parsed(1000.0F, "1e3"), text));
	EXPECT_EQ(text, "1e3");

	Argument copy;
	EXPECT_TRUE(convertArgument(Argument::parsed(int32_t{7}, "07"), copy));
	EXPECT_EQ(copy.type(), ArgumentType::Integer);
	EXPECT_EQ(copy.sourceText(), "07");
}

TEST(ParameterTest, WriteArgumentPrefersStringThenSourceText)
{
	EXPECT_EQ(writeArgument(Argument::parsed(std::string{"inner"}, "other")), "inner");
	EXPECT_EQ(writeArgument(Argument::parsed(1000.0F, "1e3")), "1e3");
	EXPECT_EQ(writeArgument(Argument{1.0F / 3.0F}), "0.333333");
	EXPECT_EQ(writeArgument(Argument{1.0F}), "1");
	EXPECT_EQ(writeArgument(Argument{int32_t{-12}}), "-12");
	EXPECT_EQ(writeArgument(Argument{false}), "false");
	EXPECT_EQ(writeArgument(Argument{}), "");
}

TEST(ParameterTest, SelectArgumentFallsBackToTheDefault)
{
	const auto withDefault = make({"n", "", int32_t{5}}, Int);
	const auto without = make({"m", ""}, Int);
	const std::vector< Argument > arguments{Argument{int32_t{1}}, Argument{}};

	EXPECT_EQ(selectArgument(arguments, 0, withDefault)->get< int32_t >(), 1);
	EXPECT_EQ(selectArgument(arguments, 1, withDefault)->get< int32_t >(), 5);
	EXPECT_EQ(selectArgument(arguments, 7, withDefault)->get< int32_t >(), 5);
	EXPECT_EQ(selectArgument(arguments, 1, without), nullptr);
}

TEST(ParameterTest, ErrorTextsNameTheParameterAndMaskSecrets)
{
	EXPECT_EQ(missingArgumentError(make({"count", "How many"}, Int)), "Missing argument 'count' (integer: How many)");
	EXPECT_EQ(conversionError(make({"n", ""}, Int), Argument::parsed(true, "true")), "Argument 'n' expects an integer, got 'true'.");
	EXPECT_EQ(conversionError(make({"f", ""}, Flt), Argument{"x"}), "Argument 'f' expects a float, got the string 'x'.");
	EXPECT_EQ(conversionError(make({"adminPassword", ""}, Int), Argument{"hunter2"}), "Argument 'adminPassword' expects an integer, got the string '***'.");
}

TEST(ParameterTest, SecretNamesEndInTokenPasswordOrSecretOrNameCredentialHeaders)
{
	for ( const char * name : {"Core/MCP/BearerToken", "password", "clientSecret", "API_TOKEN", "Token", "Authorization", "proxy-authorization", "COOKIE", "Set-Cookie"} )
	{
		EXPECT_TRUE(isSecretName(name)) << name;
	}

	for ( const char * name : {"tokens", "secretive", "passwordHint", "", "Core/MCP/Port", "X-Authorization-Hint", "Cookies", "ookie"} )
	{
		EXPECT_FALSE(isSecretName(name)) << name;
	}
}

TEST(ParameterTest, TheUserInformationOfEveryURLInATextIsMasked)
{
	struct Case
	{
		const char * text;
		const char * masked;
	};

	const std::vector< Case > cases{
		{"http://alice:s3cret@127.0.0.1:8080/", "http://***@127.0.0.1:8080/"},
		{"https://token@peer.example/files/a@b.png?x=y@z", "https://***@peer.example/files/a@b.png?x=y@z"},
		/* A password may hold an '@' of its own: the last one ends the user information. */
		{"http://bob:p@ss@host:9", "http://***@host:9"},
		{"The peer http://u:p@h:1 and ws://v@w/ failed.", "The peer http://***@h:1 and ws://***@w/ failed."},
		{R"({"peer":"http://u:p@h:1"})", R"({"peer":"http://***@h:1"})"},
		{"http://127.0.0.1:8080/path", "http://127.0.0.1:8080/path"},
		{"mailto:someone@example.org", "mailto:someone@example.org"},
		{"user@host and ://x@y", "user@host and ://x@y"},
		{"http://@host", "http://***@host"},
		{"", ""},
	};

	for ( const auto & entry : cases )
	{
		EXPECT_EQ(maskURLCredentials(entry.text), entry.masked) << entry.text;
	}
}
