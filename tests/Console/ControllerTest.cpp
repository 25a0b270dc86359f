#include <gtest/gtest.h>

#include <filesystem>

#include "Base/FastJSON.hpp"
#include "Base/ObserverTrait.hpp"
#include "Console/CommandResult.hpp"
#include "Console/Controller.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl::Console;
using Ovl::Base::Severity;
using Ovl::Tests::TestControllable;
using Ovl::Tests::TraceCapture;

namespace
{
	constexpr auto TracerTag{"ConsoleControllerService"};

	/** Records the notification codes the controller sends. */
	class ExitObserver final : public Ovl::Base::ObserverTrait
	{
		public:

			bool
			onNotification (const Ovl::Base::ObservableTrait * observable, int32_t code, const Ovl::Base::Any &) override
			{
				if ( observable->is(Controller::ClassUID) )
				{
					codes.push_back(code);
				}

				return true;
			}

			std::vector< int32_t > codes;
	};

	/** Runs jq with an argument vector on the JSON text, written to a scratch file; returns its exit status. */
	int
	runJq (const std::string & filter, const std::string & json)
	{
		const Ovl::Tests::ScratchDirectory scratch;
		const auto path = scratch.write("commands.json", json);

		return Ovl::Tests::runTool({"jq", "-e", filter, path.string()}, "/dev/null");
	}

	class ControllerTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				audio.bindCommand("volume,vol", "Sets the volume.", CommandHint::Idempotent,
					[] (int32_t level) { return CommandResult::success("volume " + std::to_string(level)); }, Parameter{"level", "0 to 100"});
				ASSERT_TRUE(audio.registerToObject(core));
				ASSERT_TRUE(core.registerToConsole(controller));
			}

			std::pair< bool, std::vector< Output > >
			run (const std::string & line)
			{
				std::vector< Output > outputs;
				const bool success = controller.executeCommand(line, outputs);

				return {success, std::move(outputs)};
			}

			/* The answer to a line that must produce exactly one output. */
			Output
			answer (const std::string & line, bool expectedSuccess)
			{
				auto [success, outputs] = this->run(line);

				EXPECT_EQ(success, expectedSuccess) << line;

				if ( outputs.size() != 1 )
				{
					ADD_FAILURE() << line << ": " << outputs.size() << " outputs";

					return {};
				}

				return outputs[0];
			}

			Controller controller;
			TestControllable core{"Core"};
			TestControllable audio{"Audio"};
	};
}

TEST_F(ControllerTest, ClassIdentity)
{
	EXPECT_EQ(Controller::ClassUID, 0x76EF6DD1CCCCF779ULL);
	EXPECT_TRUE(controller.is(0x76EF6DD1CCCCF779ULL));
	EXPECT_FALSE(controller.is(0));
	EXPECT_EQ(controller.name(), "ConsoleControllerService");
	EXPECT_EQ(Controller::HelpHeader.size(), 584U);
}

TEST_F(ControllerTest, RoutesDottedLinesToTopLevelObjects)
{
	const auto success = answer("Core.Audio.vol(12)", true);
	EXPECT_EQ(success.message, "volume 12");
	EXPECT_EQ(success.severity, Severity::Success);

	const struct
	{
		const char * line;
		const char * error;
	} failures[] = {
		{"x.y()", "Console object 'x' not found !"},
		{"Core.Missing.x()", "Console object 'Missing' not found !"},
		{"Core.x()", "Object command 'x()' not found !"},
		{"Core.Audio.volume()", "Missing argument 'level' (integer: 0 to 100)"},
		{"Core.Audio.volume(1, 2)", "Too many arguments: 2 given, at most 1 accepted."},
		{"Core.help", "Invalid command !"},
		{".()", "Invalid command !"},
		{"Core.", "Invalid command !"},
	};

	for ( const auto & failure : failures )
	{
		const auto output = answer(failure.line, false);
		EXPECT_EQ(output.message, failure.error) << failure.line;
		EXPECT_EQ(output.severity, Severity::Error) << failure.line;
	}
}

TEST_F(ControllerTest, BuiltInLinesMatchExactly)
{
	const auto help = answer("help", true);
	EXPECT_EQ(help.severity, Severity::Info);
	EXPECT_TRUE(help.message.starts_with(Controller::HelpHeader));
	EXPECT_EQ(help.message.substr(Controller::HelpHeader.size()),
		"  Core.Audio.vol()\n\t  Sets the volume. Usage: vol(level)\n\t    level (integer) 0 to 100\n\t    [idempotent]\n"
		"  Core.Audio.volume()\n\t  Sets the volume. Usage: volume(level)\n\t    level (integer) 0 to 100\n\t    [idempotent]\n");
	EXPECT_EQ(answer("help()", true).message, help.message);
	EXPECT_EQ(answer("lsfunc()", true).message, help.message);

	EXPECT_EQ(answer("listObjects", true).message, "'Core'\n");
	EXPECT_EQ(answer("lsobj()", true).message, "'Core'\n");
	EXPECT_EQ(answer("describeCommands", true).kind, OutputKind::Json);
	EXPECT_EQ(answer("describeCommands()", true).message, controller.describeCommands());

	for ( const char * invalid : {"lsfunc", "listObjects()", " help", "HELP", "help ", "Core", "", "exit()", "describecommands"} )
	{
		const auto output = answer(invalid, false);
		EXPECT_EQ(output.message, "Invalid command !") << invalid;
		EXPECT_EQ(output.severity, Severity::Error) << invalid;
	}
}

TEST_F(ControllerTest, PerObjectBuiltInsReachEveryDepth)
{
	EXPECT_EQ(answer("Core.lsobj()", true).message, "'Audio'\n");
	EXPECT_EQ(answer("Core.lsfunc()", true).message, "");
	EXPECT_EQ(answer("Core.Audio.lsobj()", true).message, "");
	EXPECT_TRUE(answer("Core.help()", true).message.starts_with("  Core.Audio.vol()\n"));
	EXPECT_TRUE(answer("Core.Audio.help()", true).message.starts_with("  Audio.vol()\n"));
}

TEST_F(ControllerTest, ExitLinesNotifyObserversBeforeAnswering)
{
	ExitObserver observer;
	observer.observe(&controller);

	for ( const char * line : {"exit", "quit", "shutdown"} )
	{
		const auto output = answer(line, true);
		EXPECT_EQ(output.message, "Goodbye !");
		EXPECT_EQ(output.severity, Severity::Success);
	}

	const auto hard = answer("hardExit", true);
	EXPECT_EQ(hard.message, "Wild exit command invoked !");
	EXPECT_EQ(hard.severity, Severity::Warning);

	EXPECT_EQ(observer.codes, (std::vector< int32_t >{Controller::ExitRequested, Controller::ExitRequested, Controller::ExitRequested,
								  Controller::HardExitRequested}));
}

TEST_F(ControllerTest, TopLevelObjectsAreUniqueByName)
{
	TestControllable other{"Core"};
	TraceCapture capture;

	const auto before = Controller::s_consoleTreeRevision.load();
	EXPECT_FALSE(other.registerToConsole(controller));
	EXPECT_EQ(capture.count(Severity::Error, TracerTag, "Console object named 'Core' already exists !"), 1U);
	EXPECT_EQ(capture.count(Severity::Error, "ControllableTrait", "Unable to register this object to the console."), 1U);
	EXPECT_EQ(other.registrations(), 0);
	EXPECT_EQ(controller.objects().at("Core"), &core);
	EXPECT_EQ(Controller::s_consoleTreeRevision.load(), before);

	EXPECT_FALSE(controller.remove(other));
	EXPECT_FALSE(controller.remove("Missing"));
	EXPECT_TRUE(controller.remove(core));
	EXPECT_EQ(core.rootConsole(), nullptr);
	EXPECT_EQ(Controller::s_consoleTreeRevision.load(), before + 1);

	EXPECT_TRUE(other.registerToConsole(controller));
	EXPECT_EQ(other.registrations(), 1);
	EXPECT_TRUE(controller.remove("Core"));
	EXPECT_EQ(other.rootConsole(), nullptr);
}

TEST_F(ControllerTest, StoppingDetachesWithoutChangingTheRevision)
{
	ASSERT_TRUE(controller.initialize());
	EXPECT_TRUE(controller.usable());

	const auto before = Controller::s_consoleTreeRevision.load();
	EXPECT_TRUE(controller.terminate());
	EXPECT_TRUE(controller.objects().empty());
	EXPECT_EQ(core.rootConsole(), nullptr);
	EXPECT_EQ(Controller::s_consoleTreeRevision.load(), before);
	EXPECT_EQ(answer("Core.Audio.vol(1)", false).message, "Console object 'Core' not found !");
}

TEST_F(ControllerTest, UntracedRunSendsOutputsToTheTracerBySeverity)
{
	TestControllable tool{"Tool"};
	tool.bindCommand("mixed", "", CommandHint::None, [] () {
		return CommandResult::success("ok")
			.add(Output{Severity::Warning, "careful"})
			.add(Output{Severity::Fatal, "fatal"})
			.add(Output{Severity::Debug, "debug"});
	});
	ASSERT_TRUE(tool.registerToConsole(controller));

	TraceCapture capture;
	controller.executeCommand("Tool.mixed()");

	EXPECT_EQ(capture.count(Severity::Info, TracerTag, "Executing command: Tool.mixed()"), 1U);
	EXPECT_EQ(capture.count(Severity::Info, TracerTag, "ok"), 1U);
	EXPECT_EQ(capture.count(Severity::Warning, TracerTag, "careful"), 1U);
	EXPECT_EQ(capture.count(Severity::Error, TracerTag, "fatal"), 1U);
	EXPECT_EQ(capture.count(Severity::Info, TracerTag, "debug"), 1U);

	controller.executeCommand("nothing");
	EXPECT_EQ(capture.count(Severity::Error, TracerTag, "Invalid command !"), 1U);
}

TEST_F(ControllerTest, CommandLinesAreTracedInCaretNotation)
{
	TestControllable tool{"Tool"};
	tool.bindCommand("say", "", CommandHint::None, [] (std::string text) { return CommandResult::success(text); }, Parameter{"text", ""});
	ASSERT_TRUE(tool.registerToConsole(controller));

	/* Terminal escapes, a forged log line, a tab, a delete: none reaches the trace as it came. */
	const struct
	{
		std::string line;
		std::string traced;
	} cases[] = {
		{"Tool.say(\"\x1b[2J\x1b]0;owned\x07\")", "Tool.say(\"^[[2J^[]0;owned^G\")"},
		{"Tool.say(\"a\n[Error][Core] forged\")", "Tool.say(\"a^J[Error][Core] forged\")"},
		{"Tool.say(\"a\tb\x7f\r\")", "Tool.say(\"a^Ib^?^M\")"},
		{"help\x1b[31m", "help^[[31m"},
		{"Tool.say(\"\x9b" "2J\")", "Tool.say(\"M-^[2J\")"},
		{"Tool.say(\"\xc2\x9b" "31m \xc4\x9b\")", "Tool.say(\"M-^[31m \xc4\x9b\")"},
	};

	for ( const auto & testCase : cases )
	{
		TraceCapture capture;
		std::vector< Output > outputs;
		static_cast< void >(controller.executeCommand(testCase.line, outputs));

		EXPECT_EQ(capture.count(Severity::Info, TracerTag, "Executing command: " + testCase.traced), 1U) << testCase.traced;
	}

	EXPECT_EQ(Ovl::toCaretNotation("plain text é"), "plain text é");
}

TEST_F(ControllerTest, SecretArgumentsAreMaskedInTraces)
{
	TestControllable settings{"Settings"};
	settings.bindCommand("set", "", CommandHint::None, [] (const std::string &, Argument) { return CommandResult::success("stored"); },
		Parameter{"key", ""}, Parameter{"value", ""});
	settings.bindCommand("login", "", CommandHint::None, [] (const std::string &, const std::string &) { return CommandResult::success("in"); },
		Parameter{"user", ""}, Parameter{"adminPassword", ""});
	ASSERT_TRUE(settings.registerToObject(core));

	TraceCapture capture;

	controller.executeCommand(R"(Core.Settings.set("Core/MCP/BearerToken", "tok-9f2c"))");
	controller.executeCommand(R"(Core.Settings.login("bob", 'hunter2'))");
	controller.executeCommand(R"(Unknown.set("ApiSecret", 123456))");

	EXPECT_FALSE(capture.anyContains("tok-9f2c"));
	EXPECT_FALSE(capture.anyContains("hunter2"));
	EXPECT_FALSE(capture.anyContains("123456"));
	EXPECT_EQ(capture.count(Severity::Info, TracerTag, R"(Executing command: Core.Settings.set("Core/MCP/BearerToken", "***"))"), 1U);
	EXPECT_EQ(capture.count(Severity::Info, TracerTag, R"(Executing command: Core.Settings.login("bob", '***'))"), 1U);
	EXPECT_TRUE(capture.anyContains("bob"));
}

TEST_F(ControllerTest, WebURLArgumentsAreRedactedInTraces)
{
	TestControllable fetcher{"Fetcher"};
	fetcher.bindCommand("download", "", CommandHint::None, [] (const std::string &) { return CommandResult::success("queued"); }, Parameter{"url", ""});
	fetcher.bindCommand("login", "", CommandHint::None, [] (const std::string &) { return CommandResult::success("in"); }, Parameter{"adminPassword", ""});
	ASSERT_TRUE(fetcher.registerToObject(core));

	/* The argument as typed, then the traced form. */
	const std::vector< std::pair< std::string, std::string > > cases{
		{R"("https://user:pw@example.com/x")", R"("https://example.com/x")"},
		{R"("https://example.com/files/a.bin?access_token=abc&size=2")", R"("https://example.com/files/a.bin?<redacted>")"},
		{R"("HTTP://bob:s3cret@example.com/")", R"("http://example.com/")"},
		{R"('wss://example.com/socket?key=abc#frag')", R"('wss://example.com/socket?<redacted>')"},
		{R"("https://example.com:8443/plain/path")", R"("https://example.com:8443/plain/path")"},
		{R"("ftp://user:pw@example.com/x?token=abc")", R"("ftp://user:pw@example.com/x?token=abc")"},
		{R"("user:pw@example.com?token=abc")", R"("user:pw@example.com?token=abc")"},
		{"42", "42"},
	};

	for ( const auto & [argument, traced] : cases )
	{
		TraceCapture capture;

		controller.executeCommand("Core.Fetcher.download(" + argument + ")");

		EXPECT_EQ(capture.count(Severity::Info, TracerTag, "Executing command: Core.Fetcher.download(" + traced + ")"), 1U) << argument;
	}

	/* A secret argument stays masked whole, URL or not. */
	TraceCapture capture;
	controller.executeCommand(R"(Core.Fetcher.login("https://user:pw@example.com/x"))");
	EXPECT_EQ(capture.count(Severity::Info, TracerTag, R"(Executing command: Core.Fetcher.login("***"))"), 1U);
}

TEST_F(ControllerTest, CommandListIsValidJsonInPathOrder)
{
	OVALIS_REQUIRE_TOOL("jq");
	TestControllable config{"Config"};
	TestControllable mixer{"Mixer"};
	config.bindCommand("c", "Quote \" backslash \\ newline \n tab \t caf\xC3\xA9 \x01", CommandHint::None, [] () { return CommandResult::info(""); });
	mixer.bindCommand("mute", "Mutes.", CommandHint::Destructive | CommandHint::ReadOnly | CommandHint::Idempotent,
		[] (bool, float, const std::string &, std::optional< std::string >, std::vector< std::string >) { return CommandResult::info(""); },
		Parameter{"all", "Every channel", true}, Parameter{"gain", "Gain", 0.1F}, Parameter{"accessToken", "Token", "abc"},
		Parameter{"label", "Label"}, Parameter{"channels", "Names"});
	core.bindCommand("a", "First.", CommandHint::None, [] (int32_t) { return CommandResult::info(""); }, Parameter{"n", "Count", int32_t{3}});
	ASSERT_TRUE(config.registerToConsole(controller));
	ASSERT_TRUE(mixer.registerToObject(audio));

	const auto json = controller.describeCommands();

	EXPECT_EQ(json.find('\n'), std::string::npos);
	ASSERT_EQ(runJq("type == \"array\" and length == 5", json), 0) << json;
	EXPECT_EQ(runJq(R"([.[].path] == ["Config.c", "Core.a", "Core.Audio.vol", "Core.Audio.volume", "Core.Audio.Mixer.mute"])", json), 0) << json;
	EXPECT_EQ(runJq(R"(.[0].help == "Quote \" backslash \\ newline \n tab \t café \u0001" and .[0].parameters == [] and .[0].hints == [])", json), 0) << json;
	EXPECT_EQ(runJq(R"(.[1].parameters == [{"arity":"optional","default":3,"description":"Count","name":"n","type":"integer"}])", json), 0) << json;
	EXPECT_EQ(runJq(R"(.[4].hints == ["readOnly","destructive","idempotent"] and
		([.[4].parameters[] | .arity] == ["optional","optional","optional","optional","variadic"]) and
		.[4].parameters[0].default == true and .[4].parameters[2].default == "***" and
		(.[4].parameters[3] | has("default") | not) and .[4].parameters[4].type == "string")", json), 0) << json;

	/* Numbers read back to the value that was declared. */
	const auto parsed = Ovl::Base::FastJSON::getRootFromString(json, 16, false);
	ASSERT_TRUE(parsed.has_value());
	EXPECT_EQ(static_cast< float >((*parsed)[4]["parameters"][1]["default"].asDouble()), 0.1F);
}

TEST(ControllerAloneTest, CommandListOfOneCommand)
{
	Controller controller;
	TestControllable core{"Core"};
	core.bindCommand("c", "Does c.", CommandHint::None, [] () { return CommandResult::info(""); });
	ASSERT_TRUE(core.registerToConsole(controller));

	EXPECT_EQ(controller.describeCommands(), R"([{"help":"Does c.","hints":[],"parameters":[],"path":"Core.c"}])");
	EXPECT_EQ(Controller{}.describeCommands(), "[]");
}

TEST(ControllerAloneTest, CompletionExtendsOrListsCandidates)
{
	Controller controller;
	TestControllable core{"Core"};
	TestControllable scene{"Scene"};
	TestControllable scripts{"Scripts"};
	ASSERT_TRUE(scene.registerToObject(core));
	ASSERT_TRUE(scripts.registerToObject(core));
	core.bindCommand("listScenes", "", CommandHint::None, [] () { return CommandResult::info(""); });
	ASSERT_TRUE(core.registerToConsole(controller));

	const struct
	{
		std::string line;
		std::string completed;
	} unique[] = {
		{"Co", "Core"},
		{"Core.Scr", "Core.Scripts"},
		{"Core.li", "Core.listScenes()"},
		{"help;Co", "help;Core"},
		{"", ""},
	};

	for ( const auto & testCase : unique )
	{
		auto line = testCase.line;
		controller.complete(line);
		EXPECT_EQ(line, testCase.completed);
	}

	TestControllable config{"Config"};
	ASSERT_TRUE(config.registerToConsole(controller));

	TraceCapture capture;
	std::string line{"Co"};
	controller.complete(line);
	EXPECT_EQ(line, "Co");
	EXPECT_EQ(capture.count(Severity::Info, TracerTag, "Config"), 1U);
	EXPECT_EQ(capture.count(Severity::Info, TracerTag, "Core"), 1U);

	line = "Core.Sc";
	controller.complete(line);
	EXPECT_EQ(capture.count(Severity::Info, TracerTag, "Scene"), 1U);
	EXPECT_EQ(capture.count(Severity::Info, TracerTag, "Scripts"), 1U);

	for ( std::string noMatch : {"Zz", "Core.Scene", "Core.Scene.x()"} )
	{
		controller.complete(noMatch);
	}

	EXPECT_EQ(capture.count(Severity::Warning, TracerTag, "No match found !"), 3U);
}
