/*
 * Checks how a command line is split into switches, named arguments and operands, and how the
 * result is queried, extended, printed and shown through the console. Most tests build a
 * CommandLine, a helper that puts a fixed binary path before the given items, call initialize()
 * once and then query the service behind it. Trace captures count the messages of a step, so an
 * unexpected message fails as surely as a missing one. The last tests cover fault injection, which
 * must stay inactive, and the masking of secret values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Arguments.hpp"
#include "Base/FastJSON.hpp"
#include "FaultInjection.hpp"
#include "Support/CommandLine.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using Base::Severity;
using Tests::CommandLine;
using Tests::TraceCapture;

namespace
{
	constexpr auto TracerTag{"ArgumentsService"};

	// Rebuilds the warning for a skipped item, so that the tables need to name only the item.
	std::string
	invalidArgument (const std::string & item)
	{
		return "Invalid argument '" + item + "', skipping ...";
	}

	// One command line without its binary path, and what must come out of it. Sets and maps fix
	// the order of the expected values, as the order inside the service is not under test here.
	struct ParseCase
	{
		const char * label;
		std::vector< std::string > items;
		std::set< std::string > switches;
		std::map< std::string, std::string > arguments;
		std::vector< std::string > warnedItems;
	};
}

TEST(ArgumentsTest, CommandLinesSplitIntoSwitchesAndNamedArguments)
{
	// An item without an equal sign takes the next one as its value unless that one starts with a
	// dash. So "--offset -5" gives two switches, and a negative value has to be joined as
	// "--offset=-5". An empty item does not start with a dash and can be a value, but standing
	// alone it is the one case that draws a warning. A joined item is cut at its first equal sign,
	// which is why "--a=b=c" gives "b=c". When a name comes twice, the first value stays.
	const std::vector< ParseCase > cases{
		{"first value kept", {"--a=1", "--a=2"}, {}, {{"--a", "1"}}, {}},
		{"separate value", {"--a", "b"}, {}, {{"--a", "b"}}, {}},
		{"value consumed once, the next item an operand", {"--a", "b", "c"}, {}, {{"--a", "b"}}, {}},
		{"two switches", {"--a", "-b"}, {"--a", "-b"}, {}, {}},
		{"dash digits is a name", {"--offset", "-5"}, {"--offset", "-5"}, {}, {}},
		{"joined negative value", {"--offset=-5"}, {}, {{"--offset", "-5"}}, {}},
		{"empty next item is a value", {"--a", ""}, {}, {{"--a", ""}}, {}},
		{"empty joined value", {"--a="}, {}, {{"--a", ""}}, {}},
		{"value holds equal signs", {"--a=b=c"}, {}, {{"--a", "b=c"}}, {}},
		{"plain word is an operand", {"x"}, {}, {}, {}},
		{"file operands before a switch", {"model.glb", "/tmp/picture.png", "-W"}, {"-W"}, {}, {}},
		{"empty item alone", {""}, {}, {}, {""}},
		{"lone dash is a name", {"-"}, {"-"}, {}, {}},
		{"separate value then separate value", {"--a", "1", "--b", "2"}, {}, {{"--a", "1"}, {"--b", "2"}}, {}},
		{"switch given twice", {"--z", "--z"}, {"--z"}, {}, {}},
		{"empty name before equal sign", {"-=x"}, {}, {{"-", "x"}}, {}},
		{"mixed", {"-b", "--a=1", "--z"}, {"--z", "-b"}, {{"--a", "1"}}, {}},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.label);

		TraceCapture capture;
		CommandLine commandLine{testCase.items};
		// Must be fatal: the queries below mean nothing if the command line was not parsed.
		ASSERT_TRUE(commandLine->initialize());

		EXPECT_EQ(commandLine->binaryFilepath(), "/opt/game/bin/game");
		EXPECT_EQ(std::set< std::string >(commandLine->switches().begin(), commandLine->switches().end()), testCase.switches);
		const std::map< std::string, std::string > arguments(commandLine->arguments().begin(), commandLine->arguments().end());
		EXPECT_EQ(arguments, testCase.arguments);

		// Counts warnings of any text, so one that no row expects also fails the case.
		size_t warnings = 0;

		for ( const auto & entry : capture.entries() )
		{
			warnings += entry.severity == Severity::Warning ? 1 : 0;
		}

		EXPECT_EQ(warnings, testCase.warnedItems.size());

		for ( const auto & item : testCase.warnedItems )
		{
			EXPECT_EQ(capture.count(Severity::Warning, TracerTag, invalidArgument(item)), 1U);
		}
	}
}

/* A declared switch takes no value: the item after it is an operand, whether the switch was declared before the parse
 * (the engine's own) or after it (a host's, once it documents them); an option that takes a value still takes the next
 * item, and a switch given with '=' keeps what it was given. */
TEST(ArgumentsTest, ADeclaredSwitchKeepsItsMeaningAndTheItemAfterItIsAnOperand)
{
	// Adds to the expected switches and arguments the operands, kept in a list because their order
	// on the command line matters.
	struct Case
	{
		const char * label;
		std::vector< std::string > items;
		std::set< std::string > switches;
		std::map< std::string, std::string > arguments;
		std::vector< std::string > operands;
	};

	// Only "-W", "--window-less" and "--pattern" are declared. In "-W tri.obj" the file therefore
	// stays an operand, while the undeclared "--other" takes "a.obj" as its value. "-W=1" becomes
	// a named argument and no longer counts as a switch. An empty item after a switch is not
	// listed as an operand.
	const std::vector< Case > cases{
		{"switch then file", {"-W", "tri.obj", "--run-for", "3"}, {"-W"}, {{"--run-for", "3"}}, {"tri.obj"}},
		{"long form then file", {"--window-less", "nothere.obj"}, {"--window-less"}, {}, {"nothere.obj"}},
		{"file, switch, valued option", {"a.obj", "-W", "b.obj", "--scene", "s.json", "c.obj"}, {"-W"}, {{"--scene", "s.json"}}, {"a.obj", "b.obj", "c.obj"}},
		{"switch then switch then file", {"-W", "--pattern", "a.glb"}, {"-W", "--pattern"}, {}, {"a.glb"}},
		{"switch given a joined value keeps it", {"-W=1", "a.glb"}, {}, {{"-W", "1"}}, {"a.glb"}},
		{"switch twice, each with a file", {"-W", "a.obj", "-W", "b.obj"}, {"-W"}, {}, {"a.obj", "b.obj"}},
		{"an undeclared option takes the next item", {"--other", "a.obj", "-W"}, {"-W"}, {{"--other", "a.obj"}}, {}},
		{"switch then an empty item", {"-W", ""}, {"-W"}, {}, {}},
		{"switch last", {"a.obj", "-W"}, {"-W"}, {}, {"a.obj"}},
	};

	const std::vector< std::string > engine{"-W", "--window-less"};
	const std::vector< std::string > host{"--pattern"};

	for ( const auto & testCase : cases )
	{
		/* Declared before the parse, or the host's after it: the same outcome. */
		for ( const bool hostAfter : {false, true} )
		{
			SCOPED_TRACE(std::string{testCase.label} + (hostAfter ? " (host switches after the parse)" : " (all before)"));

			const TraceCapture capture;
			CommandLine commandLine{testCase.items};
			// The engine's switches are declared before initialize() in both rounds; only the
			// moment of the host's declaration changes.
			commandLine->declareSwitches(engine);

			if ( !hostAfter )
			{
				commandLine->declareSwitches(host);
			}

			ASSERT_TRUE(commandLine->initialize());

			if ( hostAfter )
			{
				commandLine->declareSwitches(host);
			}

			EXPECT_EQ(std::set< std::string >(commandLine->switches().begin(), commandLine->switches().end()), testCase.switches);
			const std::map< std::string, std::string > arguments(commandLine->arguments().begin(), commandLine->arguments().end());
			EXPECT_EQ(arguments, testCase.arguments);
			EXPECT_EQ(commandLine->operands(), testCase.operands);

			// Raw position 0 is the binary path, which is never an operand.
			for ( size_t position = 0; position < commandLine->rawArguments().size(); ++position )
			{
				const auto & item = commandLine->rawArguments()[position];
				// Matches by text and not by position, so a new row must not use the same text
				// both as an operand and as the value of an option.
				const bool listed = std::ranges::find(testCase.operands, item) != testCase.operands.end();
				EXPECT_EQ(commandLine->isOperand(position), position > 0 && listed) << item;
			}
		}
	}

	/* The host's switch declared after the parse takes back the item it swallowed: "--pattern a.glb" opens a.glb. */
	CommandLine late{{"--pattern", "a.glb", "--run-for", "3"}};
	ASSERT_TRUE(late->initialize());
	// Until the host declares it, "--pattern" looks like an option with a value and takes the
	// file.
	EXPECT_EQ(late->get("--pattern"), "a.glb");
	EXPECT_TRUE(late->operands().empty());
	late->declareSwitches(host);
	EXPECT_TRUE(late->isSwitchPresent("--pattern"));
	EXPECT_FALSE(late->get("--pattern").has_value());
	EXPECT_EQ(late->operands(), std::vector< std::string >{"a.glb"});
	// The late declaration leaves the other options as they were parsed.
	EXPECT_EQ(late->get("--run-for"), "3");
}

TEST(ArgumentsTest, BinaryPathIsNeverParsedAsAnOption)
{
	// The first item looks like an option, yet it must end up only as the binary path.
	const char * argv[]{"--looks-like-an-option", "--verbose"};
	Arguments arguments{2, argv, false};

	ASSERT_TRUE(arguments.initialize());

	EXPECT_EQ(arguments.binaryFilepath(), "--looks-like-an-option");
	EXPECT_FALSE(arguments.isSwitchPresent("--looks-like-an-option"));
	EXPECT_TRUE(arguments.isSwitchPresent("--verbose"));
}

TEST(ArgumentsTest, EmptyCommandLineFailsTheStart)
{
	// The array holds a valid item in both rounds, so the count alone must cause the refusal.
	for ( const int argc : {0, -1} )
	{
		TraceCapture capture;
		const char * argv[]{"game"};
		Arguments arguments{argc, argv, false};

		EXPECT_FALSE(arguments.initialize());
		EXPECT_FALSE(arguments.usable());
		EXPECT_EQ(capture.count(Severity::Error, TracerTag, "There is no argument to evaluate !"), 1U);
	}

	// The count claims three items, but with a null array none may be read and the raw list stays
	// empty.
	Arguments nullArguments{3, nullptr, false};
	EXPECT_FALSE(nullArguments.initialize());
	EXPECT_TRUE(nullArguments.rawArguments().empty());
}

TEST(ArgumentsTest, SecondStartIsRefused)
{
	CommandLine commandLine{{"--a=1"}};

	ASSERT_TRUE(commandLine->initialize());
	// The refused second start must leave the values of the first one in place.
	EXPECT_FALSE(commandLine->initialize());
	EXPECT_EQ(commandLine->get("--a"), "1");
}

TEST(ArgumentsTest, QueriesAcceptShortAndLongForms)
{
	// Mixes the forms: a switch, a joined value under a long name and a separate value under a
	// short one.
	CommandLine commandLine{{"-q", "--tools-mode=viewer", "-l", "journal.log"}};
	ASSERT_TRUE(commandLine->initialize());

	EXPECT_TRUE(commandLine->isSwitchPresent("-q", "--disable-tracing"));
	EXPECT_TRUE(commandLine->isSwitchPresent("--disable-tracing", "-q"));
	EXPECT_FALSE(commandLine->isSwitchPresent("-x", "--x"));
	// "-l" took the next item as its value, so it is a named argument and not a switch. In the
	// same way "-q" is a switch, and asking for its value gives nothing.
	EXPECT_FALSE(commandLine->isSwitchPresent("-l"));

	EXPECT_EQ(commandLine->get("-t", "--tools-mode"), "viewer");
	EXPECT_EQ(commandLine->get("-l", "--enable-log"), "journal.log");
	EXPECT_EQ(commandLine->get("--enable-log", "-l"), "journal.log");
	EXPECT_EQ(commandLine->get("-q"), std::nullopt);
	EXPECT_EQ(commandLine->get("-x", "--x"), std::nullopt);
}

TEST(ArgumentsTest, ShortAndLongFormPreferTheFirstName)
{
	CommandLine commandLine{{"-t", "short", "--tools-mode=long"}};
	ASSERT_TRUE(commandLine->initialize());

	// Both names are present with different values. The name passed first to get() decides, not
	// the place on the command line, as the swapped call shows.
	EXPECT_EQ(commandLine->get("-t", "--tools-mode"), "short");
	EXPECT_EQ(commandLine->get("--tools-mode", "-t"), "long");
}

TEST(ArgumentsTest, PortsAreCheckedDigitsWithinTheUserRange)
{
	// Twenty nines are more than an unsigned 64-bit integer can hold, so the conversion must
	// notice the overflow instead of wrapping around to some port.
	const std::string twentyDigits(20, '9');
	// With 38 characters it is longer than the 32 that the error message quotes.
	const std::string longValue = "12345678901234567890123456789012345678";

	// An empty error means that the query must leave no trace at all.
	struct PortCase
	{
		std::string item;
		std::optional< uint16_t > port;
		std::string error;
	};

	// Builds the error for a value that is present but not usable; an option without a value has
	// its own text.
	const auto notAPort = [] (const std::string & quoted) {
		return "--enable-mcp : '" + quoted + "' is not a port (1024-65535). Ignored.";
	};

	// The accepted rows cover both ends of the range and leading zeros, which do not count:
	// "01024" is 1024, while "080" is 80 and too low. A sign, a space or a trailing letter refuses
	// the whole value. The last two rows differ from the rest: the option without a value gets its
	// own message, and an option that is absent gives no port and no error.
	const std::vector< PortCase > cases{
		{"--enable-mcp=1024", 1024, ""},
		{"--enable-mcp=65535", 65535, ""},
		{"--enable-mcp=01024", 1024, ""},
		{"--enable-mcp=000000000000000000008080", 8080, ""},
		{"--enable-mcp=1023", std::nullopt, notAPort("1023")},
		{"--enable-mcp=65536", std::nullopt, notAPort("65536")},
		{"--enable-mcp=080", std::nullopt, notAPort("080")},
		{"--enable-mcp=+2000", std::nullopt, notAPort("+2000")},
		{"--enable-mcp=-2000", std::nullopt, notAPort("-2000")},
		{"--enable-mcp=2000x", std::nullopt, notAPort("2000x")},
		{"--enable-mcp= 2000", std::nullopt, notAPort(" 2000")},
		{"--enable-mcp=", std::nullopt, notAPort("")},
		{"--enable-mcp=" + twentyDigits, std::nullopt, notAPort(twentyDigits)},
		{"--enable-mcp=" + longValue, std::nullopt, notAPort(longValue.substr(0, 32))},
		{"--enable-mcp", std::nullopt, "--enable-mcp needs a port: --enable-mcp=PORT (1024-65535). Ignored."},
		{"--other=2000", std::nullopt, ""},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.item);

		CommandLine commandLine{{testCase.item}};
		ASSERT_TRUE(commandLine->initialize());

		// Starts after the parse, so that only the traces of getPort() are counted.
		TraceCapture capture;
		EXPECT_EQ(commandLine->getPort("--enable-mcp"), testCase.port);

		if ( testCase.error.empty() )
		{
			EXPECT_TRUE(capture.entries().empty());
		}
		else
		{
			ASSERT_EQ(capture.entries().size(), 1U);
			EXPECT_EQ(capture.count(Severity::Error, TracerTag, testCase.error), 1U);
		}
	}
}

TEST(ArgumentsTest, PackListsSwitchesThenArgumentsInByteOrder)
{
	CommandLine commandLine{{"-b", "--a=1", "--z", "--z"}};
	ASSERT_TRUE(commandLine->initialize());

	// The repeated "--z" appears once. It comes before "-b" because a dash has a lower byte value
	// than a letter. Each item is followed by a space, the last one included.
	EXPECT_EQ(commandLine->packForCommandLine(), "--z -b --a=1 ");

	CommandLine empty{{}};
	ASSERT_TRUE(empty->initialize());
	// The binary path is not part of the packed text, so a command line without items packs to
	// nothing.
	EXPECT_EQ(empty->packForCommandLine(), "");
}

TEST(ArgumentsTest, ReportListsSwitchesAndArgumentsOrNone)
{
	CommandLine filled{{"-b", "--a=1", "--c", "x y"}};
	ASSERT_TRUE(filled->initialize());
	EXPECT_EQ(to_string(*filled), "Executable switches :\n-b\nExecutable arguments :\n--a = 1\n--c = x y\n");

	CommandLine empty{{}};
	ASSERT_TRUE(empty->initialize());
	EXPECT_EQ(to_string(*empty), "Executable switches : NONE\nExecutable arguments : NONE\n");
}

TEST(ArgumentsTest, VerboseStartTracesTheReport)
{
	TraceCapture capture;
	// The report is traced by initialize() itself when "--verbose" is among the items, so the
	// capture has to exist before.
	CommandLine commandLine{{"--verbose", "--a=1"}};
	ASSERT_TRUE(commandLine->initialize());

	EXPECT_EQ(capture.count(Severity::Info, TracerTag, "Executable switches :\n--verbose\nExecutable arguments :\n--a = 1\n"), 1U);

	TraceCapture quiet;
	CommandLine silent{{"--a=1"}};
	ASSERT_TRUE(silent->initialize());
	// Without that switch a clean parse leaves no trace.
	EXPECT_TRUE(quiet.entries().empty());
}

TEST(ArgumentsTest, StopForgetsValuesButKeepsSwitches)
{
	CommandLine commandLine{{"--a=1", "--b", "2", "--verbose"}};
	ASSERT_TRUE(commandLine->initialize());
	ASSERT_TRUE(commandLine->terminate());

	EXPECT_EQ(commandLine->get("--a"), std::nullopt);
	EXPECT_EQ(commandLine->get("--b"), std::nullopt);
	EXPECT_TRUE(commandLine->rawArguments().empty());
	// Switches and the binary path outlive terminate(), while named arguments and raw items are
	// gone.
	EXPECT_TRUE(commandLine->isSwitchPresent("--verbose"));
	EXPECT_EQ(commandLine->binaryFilepath(), "/opt/game/bin/game");
}

TEST(ArgumentsTest, AdditionsOfAChildProcess)
{
	CommandLine commandLine{{"--a=1", "-s"}, true};
	ASSERT_TRUE(commandLine->initialize());
	EXPECT_TRUE(commandLine->isChildProcess());

	// The last parameter decides whether the addition also goes into the raw items. The first
	// value of a name still wins: "--a" keeps 1 for queries, although "--a=2" is appended to the
	// raw list.
	commandLine->addArgument("--a", "2", true);
	commandLine->addArgument("--b", "3", true);
	commandLine->addArgument("--c", "4", false);
	commandLine->addSwitch("-s", true);
	commandLine->addSwitch("-t", false);

	EXPECT_EQ(commandLine->get("--a"), "1");
	EXPECT_EQ(commandLine->get("--b"), "3");
	EXPECT_EQ(commandLine->get("--c"), "4");
	EXPECT_TRUE(commandLine->isSwitchPresent("-t"));
	// "--c" and "-t" were added with false and are missing here. The raw list is not freed of
	// duplicates, so "-s" stands in it twice.
	EXPECT_EQ(commandLine->rawArguments(), (std::vector< std::string >{"/opt/game/bin/game", "--a=1", "-s", "--a=2", "--b=3", "-s"}));

	/* The containers are not cross-checked: a name may be both. */
	commandLine->addSwitch("--a", false);
	EXPECT_TRUE(commandLine->isSwitchPresent("--a"));
	EXPECT_EQ(commandLine->get("--a"), "1");
}

TEST(ArgumentsTest, ConsoleCommandsAnswerTheCommandLine)
{
	Tests::TestControllable core{"Core"};
	CommandLine commandLine{{"-b", "--a=1", "--port", "2000"}};
	ASSERT_TRUE(commandLine->initialize());
	// Makes the commands reachable under the object as "ArgumentsService.", the prefix used in the
	// console lines below.
	ASSERT_TRUE(commandLine->registerToObject(core));

	for ( const auto & [name, command] : commandLine->commands() )
	{
		SCOPED_TRACE(name);
		// Every command must be marked as read-only, so one added later without the hint fails
		// here.
		EXPECT_TRUE(Console::hasHint(command.hints, Console::CommandHint::ReadOnly));
	}

	EXPECT_EQ(commandLine->commands().at("print").description, "Prints all launch arguments as text.");
	EXPECT_EQ(commandLine->commands().at("getJson").description, "Returns all arguments as JSON.");
	EXPECT_EQ(commandLine->commands().at("get").description, "Returns one raw launch argument by its position.");
	ASSERT_EQ(commandLine->commands().at("get").parameters.size(), 1U);
	EXPECT_EQ(commandLine->commands().at("get").parameters[0].name(), "index");
	EXPECT_EQ(commandLine->commands().at("get").parameters[0].type(), Console::ParameterType::Integer);
	EXPECT_FALSE(commandLine->commands().at("get").parameters[0].isOptional());

	{
		const auto [success, outputs] = Tests::executeLine(core, "ArgumentsService.print()");
		EXPECT_TRUE(success);
		ASSERT_EQ(outputs.size(), 1U);
		EXPECT_EQ(outputs[0].severity, Severity::Info);
		EXPECT_EQ(outputs[0].message, to_string(*commandLine));
	}

	struct GetCase
	{
		std::string line;
		bool success;
		std::string message;
	};

	// The raw items are the binary path, "-b", "--a=1", "--port" and "2000", so the valid
	// positions run from 0 to 4. The rows take both ends and the first position beyond each.
	const std::vector< GetCase > cases{
		{"ArgumentsService.get(0)", true, "/opt/game/bin/game"},
		{"ArgumentsService.get(4)", true, "2000"},
		{"ArgumentsService.get(5)", false, "Index 5 out of range (0-4)."},
		{"ArgumentsService.get(-1)", false, "Index -1 out of range (0-4)."},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.line);

		const auto [success, outputs] = Tests::executeLine(core, testCase.line);
		EXPECT_EQ(success, testCase.success);
		ASSERT_EQ(outputs.size(), 1U);
		// A refused index still gives exactly one output, with the severity of an error.
		EXPECT_EQ(outputs[0].severity, testCase.success ? Severity::Info : Severity::Error);
		EXPECT_EQ(outputs[0].message, testCase.message);
	}

	{
		/* Too many arguments: the count check answers before the function runs. */
		const auto [success, outputs] = Tests::executeLine(core, "ArgumentsService.print(1)");
		EXPECT_FALSE(success);
		ASSERT_EQ(outputs.size(), 1U);
		EXPECT_EQ(outputs[0].severity, Severity::Error);
	}
}

TEST(ArgumentsTest, ConsoleJsonHoldsEveryPart)
{
	Tests::TestControllable core{"Core"};
	// The second argument marks a child process, which the JSON must report.
	CommandLine commandLine{{"-b", "--a=1", "--c", "x", "--verbose"}, true};
	ASSERT_TRUE(commandLine->initialize());
	ASSERT_TRUE(commandLine->registerToObject(core));

	const auto [success, outputs] = Tests::executeLine(core, "ArgumentsService.getJson()");
	ASSERT_TRUE(success);
	ASSERT_EQ(outputs.size(), 1U);
	EXPECT_EQ(outputs[0].kind, Console::OutputKind::Json);

	// The answer is parsed again, so the checks do not depend on its spacing or layout.
	const auto root = Base::FastJSON::getRootFromString(outputs[0].message, 16, false);
	ASSERT_TRUE(root.has_value());
	EXPECT_EQ((*root)["binaryFilepath"].asString(), "/opt/game/bin/game");
	EXPECT_TRUE((*root)["isChildProcess"].asBool());

	const auto & raw = (*root)["rawArguments"];
	ASSERT_TRUE(raw.isArray());
	// The path and the five items as they were given: "--c" and its value are still two raw
	// entries, though they form one named argument further down.
	ASSERT_EQ(raw.size(), 6U);
	EXPECT_EQ(raw[0].asString(), "/opt/game/bin/game");
	EXPECT_EQ(raw[3].asString(), "--c");
	EXPECT_EQ(raw[4].asString(), "x");

	const auto & switches = (*root)["switches"];
	ASSERT_TRUE(switches.isArray());
	ASSERT_EQ(switches.size(), 2U);
	// Switches come in byte order, so "--verbose" stands before "-b" although it was given last.
	EXPECT_EQ(switches[0].asString(), "--verbose");
	EXPECT_EQ(switches[1].asString(), "-b");

	const auto & arguments = (*root)["arguments"];
	ASSERT_TRUE(arguments.isObject());
	EXPECT_EQ(arguments.size(), 2U);
	EXPECT_EQ(arguments["--a"].asString(), "1");
	EXPECT_EQ(arguments["--c"].asString(), "x");
}

TEST(ArgumentsTest, FaultInjectionNeverSimulatesAFault)
{
	// A switch that asks for a fault is given on purpose: even after configure() has read it,
	// every query must answer that nothing is injected.
	CommandLine commandLine{{"--inject-device-loss"}};
	ASSERT_TRUE(commandLine->initialize());
	FaultInjection::configure(*commandLine);

	EXPECT_FALSE(FaultInjection::startupFailureInjected("Window"));
	EXPECT_FALSE(FaultInjection::swapChainOutOfVideoMemoryInjected());
	EXPECT_FALSE(FaultInjection::deviceLossInjected());
	EXPECT_FALSE(FaultInjection::displayLossInjected());
	EXPECT_FALSE(FaultInjection::frameSubmitFailureInjected());
	EXPECT_EQ(FaultInjection::swapChainImageCountInjected(), 0U);
	EXPECT_EQ(FaultInjection::runtimeFailureDelay(), 5U);
}

TEST(ArgumentsTest, SecretValuesAreMaskedInReportsAndAnswers)
{
	Tests::TestControllable core{"Core"};
	// Covers a secret joined to its name, a secret given as a separate item with a capital in its
	// name, an ordinary value that must stay readable, and a switch that has no value to mask.
	CommandLine commandLine{{"--api-token=abc", "--Password", "hunter2", "--user", "bob", "--secret-shown", "--verbose"}};

	// Has to be in place before initialize(), because "--verbose" makes the start trace the
	// report, which must be masked as well.
	TraceCapture capture;
	ASSERT_TRUE(commandLine->initialize());
	ASSERT_TRUE(commandLine->registerToObject(core));

	/* The code that needs the values still reads them in clear. */
	EXPECT_EQ(commandLine->get("--api-token"), "abc");
	EXPECT_EQ(commandLine->get("--Password"), "hunter2");
	// The packed text carries the secrets in clear, so it must not be used for display.
	// "--Password" comes first among the arguments because capitals sort before small letters.
	EXPECT_EQ(commandLine->packForCommandLine(), "--secret-shown --verbose --Password=hunter2 --api-token=abc --user=bob ");

	const std::string report{"Executable switches :\n--secret-shown\n--verbose\nExecutable arguments :\n--Password = ***\n--api-token = ***\n--user = bob\n"};
	EXPECT_EQ(to_string(*commandLine), report);
	EXPECT_EQ(capture.count(Severity::Info, TracerTag, report), 1U);

	// A joined secret keeps its name and loses only the part after the equal sign, while a
	// separate one is replaced as a whole item. The number of items and their positions stay the
	// same, so an index means the same in the raw and in the shown list.
	const std::vector< std::string > shownRaw{CommandLine::BinaryPath, "--api-token=***", "--Password", "***", "--user", "bob", "--secret-shown", "--verbose"};

	for ( size_t index = 0; index < shownRaw.size(); ++index )
	{
		const auto [success, outputs] = Tests::executeLine(core, "ArgumentsService.get(" + std::to_string(index) + ")");
		ASSERT_EQ(outputs.size(), 1U);
		EXPECT_EQ(outputs[0].message, shownRaw[index]);
	}

	const auto [success, outputs] = Tests::executeLine(core, "ArgumentsService.getJson()");
	ASSERT_EQ(outputs.size(), 1U);
	// Searches the whole answer, so a secret left in any part of the JSON is found, not only in
	// the fields checked below.
	EXPECT_EQ(outputs[0].message.find("abc"), std::string::npos);
	EXPECT_EQ(outputs[0].message.find("hunter2"), std::string::npos);

	const auto root = Base::FastJSON::getRootFromString(outputs[0].message, 16, false);
	ASSERT_TRUE(root.has_value());
	EXPECT_EQ((*root)["arguments"]["--api-token"].asString(), "***");
	EXPECT_EQ((*root)["arguments"]["--user"].asString(), "bob");
	// Must be fatal, as the loop below reads one JSON entry for each expected item.
	ASSERT_EQ((*root)["rawArguments"].size(), shownRaw.size());

	for ( Json::ArrayIndex index = 0; index < shownRaw.size(); ++index )
	{
		EXPECT_EQ((*root)["rawArguments"][index].asString(), shownRaw[index]);
	}
}
