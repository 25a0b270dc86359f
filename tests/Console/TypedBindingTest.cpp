/*
 * Checks how a C++ function becomes a console command: its parameter types give the signature, and
 * the binding converts parsed arguments, calls the function and hands back its outputs. Most tests
 * build a command with bind(), run it on argument text or on ready-made arguments, then compare
 * the returned flag and the message. A refused call returns false and leaves a single error in the
 * outputs. The outputs are cleared at each run, so one command can serve a whole table of cases.
 */
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "Console/Expression.hpp"
#include "Console/TypedBinding.hpp"

using namespace Ovl::Console;
using Ovl::Base::Severity;

namespace
{
	/* Binds a function with its declared parameters and runs it on a parsed argument list. */
	template< typename function_t, size_t count_t >
	struct Bound
	{
		Bound (function_t function, std::array< Parameter, count_t > declared)
			: signature{TypedBinding::resolveParameters< function_t >(declared), CommandHint::None},
			  binding{TypedBinding::makeBinding(std::move(function), signature)}
		{
		}

		bool
		run (const std::string & argumentText)
		{
			outputs.clear();

			// Going through the real parser gives the binding arguments typed as a console line
			// would type them: 2.5, true and "yes" arrive as different kinds.
			return binding(Expression{"o.f(" + argumentText + ")"}.arguments(), outputs);
		}

		// For argument lists that hold an undefined Argument, which the tests build directly
		// instead of writing as text.
		bool
		run (const std::vector< Argument > & arguments)
		{
			outputs.clear();

			return binding(arguments, outputs);
		}

		[[nodiscard]]
		std::string
		message () const
		{
			// With no output or several, the count is returned instead, so a failed comparison
			// shows what happened and an empty vector is never indexed.
			return outputs.size() == 1 ? outputs[0].message : "<" + std::to_string(outputs.size()) + " outputs>";
		}

		// Must stay declared before binding: members are initialised in declaration order, and
		// makeBinding() is given this signature.
		CommandSignature signature;
		Binding binding;
		std::vector< Output > outputs;
	};

	template< typename function_t, typename... parameters_t >
	auto
	bind (function_t function, parameters_t... parameters)
	{
		// The array size comes from the number of parameters passed, so a function without any is
		// bound with an empty array.
		return Bound< function_t, sizeof...(parameters_t) >{std::move(function), {std::move(parameters)...}};
	}

	CommandResult
	echo (std::ostringstream & out)
	{
		return CommandResult::info(out.str());
	}
}

TEST(TypedBindingTest, ResolvesTypeAndArityFromTheFunction)
{
	// Never called: only its parameter types matter. It covers required, optional and variadic
	// forms, with text taken both by reference and by value.
	const auto function = [] (bool, int32_t, float, const std::string &, Argument, std::optional< std::string >, std::optional< int32_t >,
							  std::optional< float >, std::optional< Argument >, std::vector< std::string >) { return CommandResult::info(""); };

	const auto resolved = TypedBinding::resolveParameters< decltype(function) >(std::array< Parameter, 10 >{
		Parameter{"a", ""}, Parameter{"b", ""}, Parameter{"c", ""}, Parameter{"d", ""}, Parameter{"e", ""}, Parameter{"f", ""}, Parameter{"g", ""},
		Parameter{"h", ""}, Parameter{"i", ""}, Parameter{"j", ""}});

	// An optional keeps the type it wraps and a vector the type of its elements; only the arity
	// tells them from the required form.
	const std::pair< ParameterType, ParameterArity > expected[] = {
		{ParameterType::Boolean, ParameterArity::Required}, {ParameterType::Integer, ParameterArity::Required},
		{ParameterType::Float, ParameterArity::Required}, {ParameterType::String, ParameterArity::Required},
		{ParameterType::Any, ParameterArity::Required}, {ParameterType::String, ParameterArity::Optional},
		{ParameterType::Integer, ParameterArity::Optional}, {ParameterType::Float, ParameterArity::Optional},
		{ParameterType::Any, ParameterArity::Optional}, {ParameterType::String, ParameterArity::Variadic},
	};

	ASSERT_EQ(resolved.size(), std::size(expected));

	for ( size_t index = 0; index < resolved.size(); ++index )
	{
		EXPECT_EQ(resolved[index].type(), expected[index].first) << index;
		EXPECT_EQ(resolved[index].arity(), expected[index].second) << index;
		EXPECT_EQ(resolved[index].name(), std::string(1, static_cast< char >('a' + index)));
	}
}

TEST(TypedBindingTest, CallsTheFunctionWithConvertedArguments)
{
	// The flag has a default of false, so the cases that give three arguments end in 0.
	auto command = bind(
		[] (int32_t count, float scale, const std::string & name, bool flag) {
			std::ostringstream out;
			out << count << '|' << scale << '|' << name << '|' << flag;
			return echo(out);
		},
		Parameter{"count", ""}, Parameter{"scale", ""}, Parameter{"name", ""}, Parameter{"flag", "", false});

	// Conversion follows the target, not the way the argument is written: 4.0 is whole and becomes
	// the integer 4, an unquoted 12 or true becomes text for the name, and 1 counts as true for
	// the flag.
	const struct
	{
		const char * arguments;
		const char * answer;
	} cases[] = {
		{R"(3, 1e3, "n", true)", "3|1000|n|1"},
		{"4.0, 2, 12, 1", "4|2|12|1"},
		{"-16777216, -0.5, 1.5", "-16777216|-0.5|1.5|0"},
		{"1, 2, true", "1|2|true|0"},
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_TRUE(command.run(testCase.arguments)) << testCase.arguments;
		EXPECT_EQ(command.message(), testCase.answer);
		EXPECT_EQ(command.outputs[0].severity, Severity::Info);
	}
}

TEST(TypedBindingTest, RefusalsAppendOneErrorAndNeverCallTheFunction)
{
	int calls = 0;
	auto command = bind(
		[&calls] (int32_t, bool) {
			++calls;
			return CommandResult::success("ran");
		},
		Parameter{"n", "How many"}, Parameter{"on", "Switch", true});

	// Two cases are about range. 16777218.0 is whole and would fit an int32_t, yet it is refused:
	// it lies past 16777216 (2^24), beyond which a float cannot hold every integer. 2147483648 is
	// one more than the largest int32_t. For booleans, 1 is accepted further down, but 2 and "yes"
	// are not.
	const struct
	{
		const char * arguments;
		const char * error;
	} cases[] = {
		{"1, true, 3", "Too many arguments: 3 given, at most 2 accepted."},
		{"", "Missing argument 'n' (integer: How many)"},
		{"true", "Argument 'n' expects an integer, got 'true'."},
		{"2.5", "Argument 'n' expects an integer, got '2.5'."},
		{"16777218.0", "Argument 'n' expects an integer, got '16777218.0'."},
		{"2147483648", "Argument 'n' expects an integer, got '2147483648'."},
		{"1, 2", "Argument 'on' expects a boolean, got '2'."},
		{R"(1, "yes")", "Argument 'on' expects a boolean, got 'yes'."},
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_FALSE(command.run(testCase.arguments)) << testCase.arguments;
		ASSERT_EQ(command.outputs.size(), 1U) << testCase.arguments;
		EXPECT_EQ(command.outputs[0].severity, Severity::Error);
		EXPECT_EQ(command.outputs[0].message, testCase.error);
	}

	EXPECT_EQ(calls, 0);
	// A valid call must raise the counter, or the zero above would prove nothing.
	EXPECT_TRUE(command.run("1, 1"));
	EXPECT_EQ(calls, 1);
}

TEST(TypedBindingTest, UndefinedArgumentCountsAsAbsent)
{
	auto command = bind([] (int32_t a, int32_t b) { return CommandResult::info(std::to_string(a) + "," + std::to_string(b)); },
		Parameter{"a", ""}, Parameter{"b", "", int32_t{9}});

	// The undefined second argument takes the default, 9. In the first place, which has no
	// default, it is reported as missing even though a later argument is given.
	EXPECT_TRUE(command.run(std::vector< Argument >{Argument{int32_t{1}}, Argument{}}));
	EXPECT_EQ(command.message(), "1,9");

	EXPECT_FALSE(command.run(std::vector< Argument >{Argument{}, Argument{int32_t{2}}}));
	EXPECT_EQ(command.message(), "Missing argument 'a' (integer: )");
}

TEST(TypedBindingTest, OptionalsAreEmptyWhenAbsentAndCheckedWhenGiven)
{
	auto command = bind(
		[] (std::optional< float > value, std::optional< Argument > any) {
			// std::to_string prints a float with six decimals, hence 2.000000 for an argument
			// written as 2.
			return CommandResult::info((value ? std::to_string(*value) : "none") + "/" + (any ? any->sourceText() : "none"));
		},
		Parameter{"value", ""}, Parameter{"any", ""});

	EXPECT_TRUE(command.run(""));
	EXPECT_EQ(command.message(), "none/none");
	EXPECT_TRUE(command.run("2, x1"));
	EXPECT_EQ(command.message(), "2.000000/x1");
	EXPECT_TRUE(command.run(std::vector< Argument >{Argument{}, Argument{}}));
	EXPECT_EQ(command.message(), "none/none");
	// A wrong type is an error, not an absent value: otherwise a typing mistake would silently run
	// the command without its argument.
	EXPECT_FALSE(command.run("word"));
	EXPECT_EQ(command.message(), "Argument 'value' expects a float, got 'word'.");
}

TEST(TypedBindingTest, VariadicTakesEveryRemainingArgumentAsText)
{
	auto command = bind(
		[] (const std::string & first, const std::vector< std::string > & rest) {
			std::string joined{first};
			for ( const auto & item : rest )
			{
				joined += "|" + item;
			}
			return CommandResult::info(joined);
		},
		Parameter{"first", ""}, Parameter{"rest", ""});

	EXPECT_TRUE(command.run("a"));
	EXPECT_EQ(command.message(), "a");
	// Each item keeps its source spelling, so 1e3 stays 1e3 and does not become 1000; only the
	// quotes around q are dropped.
	EXPECT_TRUE(command.run(R"(a, 1e3, true, "q", 2, -0.5, x, y, z, w, v)"));
	EXPECT_EQ(command.message(), "a|1e3|true|q|2|-0.5|x|y|z|w|v");
	// Unlike in an optional place, an undefined argument among the variadic ones is refused, not
	// skipped.
	EXPECT_FALSE(command.run(std::vector< Argument >{Argument{"a"}, Argument{"b"}, Argument{}}));
	EXPECT_EQ(command.message(), "Argument 'rest' expects a string, got ''.");
}

TEST(TypedBindingTest, ResultOutputsAndFlagPassThrough)
{
	// Here the function itself reports the failure: its error makes the run return false, and the
	// output added after it is kept, in order.
	auto command = bind([] () { return CommandResult::error("failed").add(Output{Severity::Info, "detail"}); });

	EXPECT_FALSE(command.run(""));
	ASSERT_EQ(command.outputs.size(), 2U);
	EXPECT_EQ(command.outputs[0].message, "failed");
	EXPECT_EQ(command.outputs[1].message, "detail");

	auto warning = bind([] () { return CommandResult::warning("careful"); });
	// A warning still counts as success.
	EXPECT_TRUE(warning.run(""));
}

TEST(TypedBindingTest, MismatchedSignatureIsRefusedAtCallTime)
{
	// The function takes one parameter but the signature declares none. Building the binding
	// raises no complaint; the refusal comes as an error output when it is called.
	const auto binding = TypedBinding::makeBinding([] (int32_t) { return CommandResult::info("ran"); }, CommandSignature{});
	std::vector< Output > outputs;

	EXPECT_FALSE(binding({Argument{int32_t{1}}}, outputs));
	ASSERT_EQ(outputs.size(), 1U);
	EXPECT_EQ(outputs[0].severity, Severity::Error);
}
