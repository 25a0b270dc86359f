#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CoreTesting.hpp"
#include "FileSystem.hpp"
#include "Settings.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "Tracer.hpp"

using namespace Ovl;
using namespace Ovl::Tests;

namespace fs = std::filesystem;

namespace
{
	/* Every case runs in a scratch home: the core creates its directories there. */
	class CoreConstructionTest : public testing::Test
	{
		protected:

			~CoreConstructionTest () override
			{
				/* A tool switches tracing off for its own shutdown. */
				Tracer::getInstance().disableTracer(false);
			}

			CoreHome m_home;
			TraceCapture m_traces;
	};

	void
	writeFileOfSize (const fs::path & path, size_t size)
	{
		fs::create_directories(path.parent_path());
		std::ofstream file{path, std::ios::binary};
		const std::string block(size, 'x');
		file.write(block.data(), static_cast< std::streamsize >(block.size()));
	}
}

/* Help is answered from the lexicon without run(): nothing starts, not even the primary services, nothing is traced
 * beside the help and nothing is written, not even the settings file or the engine's directories. */
TEST_F(CoreConstructionTest, HelpIsAnsweredWithoutStartingTheConsoleOrResettingSettings)
{
	const auto settingsFile = m_home.configDirectory() / "settings.json";
	const auto before = ScratchDirectory::read(settingsFile);

	for ( const auto * option : {"--help", "-h"} )
	{
		SCOPED_TRACE(option);
		{
			const Argv argv{{"--window-less", option, "--reset-settings"}};
			TestHost host{argv};

			EXPECT_TRUE(host.isHelpRequested());
			EXPECT_FALSE(host.isOneShotExecuted());
			EXPECT_TRUE(host.primaryServiceList().empty());
			EXPECT_FALSE(host.consoleController().usable());
		}

		EXPECT_TRUE(m_traces.entries().empty()) << m_traces.entries().front().message;
		EXPECT_EQ(ScratchDirectory::read(settingsFile), before);
		EXPECT_FALSE(fs::exists(m_home.cacheDirectory()));
		EXPECT_FALSE(fs::exists(m_home.userDataDirectory()));
	}

	const Argv argv{{"--help"}};
	TestHost host{argv};

	const auto help = host.lexicon().getHelp();
	EXPECT_NE(help.find("Core engine help."), std::string::npos);
	EXPECT_NE(help.find("-h, --help : Show this help."), std::string::npos);
	EXPECT_NE(help.find("\t\t--reset-settings : Backup and reset the settings file."), std::string::npos);
}

/* The lexicon holds the 25 options and the 15 shortcuts in table order, whatever the command line. */
TEST_F(CoreConstructionTest, LexiconHoldsEveryOptionAndShortcutInOrder)
{
	const Argv argv{{"--help"}};
	TestHost host{argv};

	const auto & arguments = host.lexicon().arguments();
	const auto & shortcuts = host.lexicon().shortcuts();

	ASSERT_EQ(arguments.size(), 25U);
	ASSERT_EQ(shortcuts.size(), 15U);
	EXPECT_EQ(arguments.front().longName(), "help");
	EXPECT_EQ(arguments.front().shortName(), 'h');
	EXPECT_EQ(arguments[7].longName(), "window-less");
	EXPECT_EQ(arguments[7].shortName(), 'W');
	EXPECT_EQ(arguments[9].valueNames(), std::vector< std::string >{"PORT"});
	EXPECT_EQ(arguments.back().longName(), "reset-settings");
	EXPECT_EQ(shortcuts.front().key(), Input::KeyEscape);
	EXPECT_EQ(shortcuts[13].modifiers(), static_cast< uint32_t >(Help::Shift | Help::Control));
	EXPECT_EQ(shortcuts.back().key(), Input::KeyC);
}

/* A failing base level aborts: no exception, run() answers 1 and starts nothing. */
TEST_F(CoreConstructionTest, FailedBaseLevelLeavesTheCoreAborted)
{
	const Argv argv{{"--settings-filepath", (m_home.root() / "missing.json").string()}};
	TestHost host{argv};
	host.beforeSecondaryServices = true;

	EXPECT_EQ(host.startState(), Core::StartState::Aborted);
	EXPECT_GE(m_traces.count(Base::Severity::Fatal, "Core", "The engine could not start (base level) : the application must exit."), 1U);
	EXPECT_EQ(host.run(), 1);
	EXPECT_TRUE(host.secondaryServices().empty());
	EXPECT_EQ(host.mainLoopCycles.load(), 0);
}

/* A normal base level starts the console, the resources and the user service, in this order. */
TEST_F(CoreConstructionTest, BaseLevelStartsThePrimaryListInOrder)
{
	const Argv argv{{}};
	TestHost host{argv};

	ASSERT_EQ(host.startState(), Core::StartState::Normal);
	ASSERT_EQ(host.primaryServiceList().size(), 3U);
	EXPECT_EQ(host.primaryServiceList()[0]->name(), "ConsoleControllerService");
	EXPECT_EQ(host.primaryServiceList()[1]->name(), "ResourcesManagerService");
	EXPECT_EQ(host.primaryServiceList()[2]->name(), "UserService");

	/* "Core/ShowInformation" is written back with its default. */
	EXPECT_FALSE(host.primaryServices().settings().get< bool >(Core::ShowInformationKey, true));

	/* A host that ends the run before the core level gets terminate()'s result and no secondary service. */
	host.beforeSecondaryServices = true;
	EXPECT_EQ(host.run(), 0);
	EXPECT_TRUE(host.secondaryServices().empty());
}

/* Tools: a name selects the tool, whatever the name (the tools mode judges it). */
TEST_F(CoreConstructionTest, ToolsModeSelection)
{
	struct Case
	{
		std::vector< std::string > items;
		Core::StartState state;
		int exitCode;
	};

	const Case cases[]{
		{{"-t", "convertGeometry"}, Core::StartState::Tools, 0},
		{{"--tools-mode=vulkaninfo"}, Core::StartState::Tools, 1},
		{{"-t", "printGeometry", "--shape", "Axis"}, Core::StartState::Tools, 1},
		{{"-t", "printGeometry", "--shape", "sphere", "--quality", "abc"}, Core::StartState::Tools, 1}};

	for ( const auto & [items, state, exitCode] : cases )
	{
		const Argv argv{items};
		TestHost host{argv};

		EXPECT_EQ(host.startState(), state) << items.back();
		EXPECT_EQ(host.run(), exitCode) << items.back();
		EXPECT_TRUE(host.secondaryServices().empty());

		Tracer::getInstance().disableTracer(false);
	}

	EXPECT_EQ(m_traces.count(Base::Severity::Warning, "Core", "Unrecognized tools 'vulkaninfo' !"), 1U);
	EXPECT_EQ(m_traces.count(Base::Severity::Warning, "GeometryDataPrinter", "The shape 'Axis' is not handled !"), 1U);
	/* A quality that is not a number is 0: the sphere is empty. */
	EXPECT_EQ(m_traces.count(Base::Severity::Error, "GeometryDataPrinter", "Invalid shape produced !"), 1U);
}

/* The engine's switches are known to the parse, the host's once run() starts (or the host declares them): a switch
 * keeps its meaning with an item after it, and the item is an operand, the file it names; an option that takes a value
 * takes the next item. */
TEST_F(CoreConstructionTest, ASwitchKeepsItsMeaningWithTheFileAfterIt)
{
	const Argv argv{{"-W", "box.obj", "--disable-audio", "tri.glb", "--frame-count", "3", "--no-frames", "picture.png", "--enable-mcp", "27790", "-t", "vulkanInfo"}};
	TestHost host{argv};
	auto & arguments = host.primaryServices().arguments();

	EXPECT_TRUE(arguments.isSwitchPresent("-W", "--window-less"));
	EXPECT_TRUE(arguments.isSwitchPresent("--disable-audio"));
	EXPECT_EQ(arguments.get("--enable-mcp"), "27790");
	EXPECT_EQ(arguments.get("-t"), "vulkanInfo");
	/* The host's switch, not declared yet, took the picture as its value. */
	EXPECT_EQ(arguments.get("--no-frames"), "picture.png");

	host.hostLexicon().registerArgument("Stop after that many frames.", "frame-count", 0, {"COUNT"});
	host.hostLexicon().registerArgument("Draw no frame.", "no-frames");
	host.declareHostSwitches();

	EXPECT_TRUE(arguments.isSwitchPresent("--no-frames"));
	EXPECT_EQ(arguments.get("--frame-count"), "3");
	EXPECT_EQ(arguments.operands(), (std::vector< std::string >{"box.obj", "tri.glb", "picture.png"}));
	EXPECT_TRUE(host.isKnownOption("--no-frames"));
	EXPECT_TRUE(host.isKnownOption("-W"));
	EXPECT_FALSE(host.isKnownOption("--bogus"));
}

/* What a newcomer types: each command line ends with its exit code and tells what it did with each option. An unknown
 * option is named, with the nearest known one when it is close (the host's own options count as known); a tools run
 * without a usable tool name lists the tools and fails, without starting the engine. */
TEST_F(CoreConstructionTest, CommandLineCasesEndWithTheirCodeAndMessages)
{
	struct Expected
	{
		Base::Severity severity;
		std::string message;
	};

	struct Case
	{
		std::vector< std::string > items;
		int exitCode;
		std::vector< Expected > messages;
	};

	using enum Base::Severity;
	const std::string toolList{"The tools are: vulkanInfo, printGeometry, convertGeometry."};
	const std::string needsName{"The tools mode needs a tool name (-t <name> or --tools-mode=<name>) !"};

	const Case cases[]{
		{{"--enable-mpc", "27790"}, 0, {{Warning, "Unknown option '--enable-mpc' ignored: did you mean '--enable-mcp' ?"}}},
		{{"--enable-mcp=99999", "--bogus"}, 0, {{Warning, "Unknown option '--bogus' ignored (--help lists the options)."}}},
		{{"-help"}, 0, {{Warning, "Unknown option '-help' ignored: did you mean '--help' ?"}}},
		{{"--widnow-less"}, 0, {{Warning, "Unknown option '--widnow-less' ignored: did you mean '--window-less' ?"}}},
		/* A one-letter name is too short to guess from. */
		{{"-x"}, 0, {{Warning, "Unknown option '-x' ignored (--help lists the options)."}}},
		/* Known: documented, read by a service without being documented, or the host's own. */
		{{"--verbose", "--disable-log", "--frame-count", "3", "-l", "x.log"}, 0, {}},
		{{"--frame-cuont", "3"}, 0, {{Warning, "Unknown option '--frame-cuont' ignored: did you mean '--frame-count' ?"}}},
		{{"-t"}, 1, {{Error, needsName}, {Info, toolList}}},
		{{"--tools-mode="}, 1, {{Error, needsName}, {Info, toolList}}},
		{{"-t", "frobnicate"}, 1, {{Warning, "Unrecognized tools 'frobnicate' !"}, {Info, toolList}}},
		{{"-t", "frobnicate", "--bogus"}, 1, {{Warning, "Unknown option '--bogus' ignored (--help lists the options)."}, {Warning, "Unrecognized tools 'frobnicate' !"}}}};

	for ( const auto & [items, exitCode, messages] : cases )
	{
		SCOPED_TRACE(testing::PrintToString(items));

		m_traces.clear();

		const Argv argv{items};
		TestHost host{argv};
		host.hostLexicon().registerArgument("Stop after that many frames.", "frame-count", 0, {"COUNT"});
		/* A normal run ends before the core level: the options are judged by then. */
		host.beforeSecondaryServices = true;

		EXPECT_EQ(host.run(), exitCode);
		EXPECT_TRUE(host.secondaryServices().empty());

		Tracer::getInstance().disableTracer(false);

		size_t unknownWarnings = 0;

		for ( const auto & [severity, message] : messages )
		{
			EXPECT_EQ(m_traces.count(severity, "Core", message), 1U) << message;
			unknownWarnings += message.starts_with("Unknown option") ? 1 : 0;
		}

		size_t tracedUnknown = 0;

		for ( const auto & entry : m_traces.entries() )
		{
			tracedUnknown += entry.message.starts_with("Unknown option") ? 1 : 0;
		}

		EXPECT_EQ(tracedUnknown, unknownWarnings);
	}
}

/* "--version" prints the application's and the engine's identification and starts nothing past the primary services. */
TEST_F(CoreConstructionTest, VersionIsPrintedWithoutStartingTheEngine)
{
	const auto settingsFile = m_home.configDirectory() / "settings.json";
	const auto before = ScratchDirectory::read(settingsFile);
	const Argv argv{{"--version", "--reset-settings"}};

	testing::internal::CaptureStdout();
	TestHost host{argv};
	const auto printed = testing::internal::GetCapturedStdout();

	EXPECT_TRUE(host.isOneShotExecuted());
	EXPECT_FALSE(host.isHelpRequested());
	EXPECT_FALSE(host.consoleController().usable());
	EXPECT_TRUE(host.primaryServiceList().empty());
	EXPECT_NE(printed.find("CoreTest (1.0.0) - Example\nOvalis (1.3.0, "), std::string::npos) << printed;
	/* The first one-shot option does all the work: the settings are not reset. */
	EXPECT_EQ(ScratchDirectory::read(settingsFile), before);
}

/* Local data: a dry run lists and counts the marked directories and deletes nothing; the confirmed wipe removes them and keeps the settings. */
TEST_F(CoreConstructionTest, LocalDataWipe)
{
	{
		/* The first start creates (and marks) the directories. */
		const Argv argv{{"--version"}};
		TestHost host{argv};
	}

	ASSERT_TRUE(FileSystem::isCreatedByEngine(m_home.cacheDirectory()));
	ASSERT_TRUE(FileSystem::isCreatedByEngine(m_home.userDataDirectory()));

	writeFileOfSize(m_home.cacheDirectory() / "a.bin", 100);
	writeFileOfSize(m_home.cacheDirectory() / "sub" / "b.bin", 2000);
	writeFileOfSize(m_home.cacheDirectory() / "c.bin", 3'000'000);

	{
		const Argv argv{{"--wipe-local-data"}};
		TestHost host{argv};

		EXPECT_TRUE(host.isOneShotExecuted());
		EXPECT_FALSE(host.consoleController().usable());
	}

	/* The marker files count too: one in each directory. */
	const auto markerSize = fs::file_size(m_home.cacheDirectory() / FileSystem::OwnershipMarker);
	EXPECT_TRUE(m_traces.anyContains("=> 4 files, 2 MiB"));
	EXPECT_TRUE(m_traces.anyContains("=> 1 files, " + std::to_string(markerSize) + " bytes"));
	EXPECT_TRUE(m_traces.anyContains("This was a dry run. Use --wipe-local-data-confirm to actually delete."));
	EXPECT_TRUE(fs::exists(m_home.cacheDirectory() / "c.bin"));

	{
		const Argv argv{{"--wipe-local-data", "--wipe-local-data-confirm"}};
		TestHost host{argv};
	}

	EXPECT_TRUE(m_traces.anyContains("  * Cache directory wiped."));
	EXPECT_TRUE(m_traces.anyContains("  * User data directory wiped."));
	EXPECT_FALSE(fs::exists(m_home.cacheDirectory()));
	EXPECT_FALSE(fs::exists(m_home.userDataDirectory()));
	EXPECT_TRUE(fs::exists(m_home.configDirectory() / "settings.json"));
}

/* A directory named by an option that the engine did not create is never wiped, nor a directory holding a protected one. */
TEST_F(CoreConstructionTest, WipeRefusesDirectoriesTheEngineDidNotCreate)
{
	const auto foreign = m_home.root() / "foreign-cache";
	writeFileOfSize(foreign / "precious.txt", 10);

	{
		const Argv argv{{"--cache-directory", foreign.string(), "--wipe-local-data-confirm"}};
		TestHost host{argv};
	}

	EXPECT_TRUE(fs::exists(foreign / "precious.txt"));
	EXPECT_TRUE(m_traces.anyContains("  ! Kept, not wiped: the engine did not create it"));

	/* Even marked, the home directory is refused. */
	const auto home = m_home.root() / "home";
	writeFileOfSize(home / FileSystem::OwnershipMarker, 1);

	{
		const Argv argv{{"--cache-directory", home.string(), "--wipe-local-data-confirm"}};
		TestHost host{argv};
	}

	EXPECT_TRUE(fs::exists(home / FileSystem::OwnershipMarker));
	EXPECT_TRUE(m_traces.anyContains("  ! Kept, not wiped: it is or holds the home directory"));
}

/* Settings reset: the file is moved aside and only declared entries come back. */
TEST_F(CoreConstructionTest, SettingsReset)
{
	const auto settingsFile = m_home.configDirectory() / "settings.json";

	{
		const Argv argv{{"--reset-settings"}};
		TestHost host{argv, false, SettingsKeyRestoration::blank().keep("Core/Video/Window/Width")};

		EXPECT_TRUE(host.isOneShotExecuted());
	}

	EXPECT_TRUE(m_traces.anyContains("  [KEPT]   Core/Video/Window/Width"));
	EXPECT_TRUE(m_traces.anyContains("A minimal settings file has been written holding these kept entries:"));

	size_t backups = 0;

	for ( const auto & entry : fs::directory_iterator{m_home.configDirectory()} )
	{
		backups += entry.path().string().ends_with("-bck") ? 1 : 0;
	}

	EXPECT_EQ(backups, 1U);

	/* Nothing to keep: no file is written. */
	fs::remove(settingsFile);
	m_home.root().write(fs::path{"config"} / CoreTestReverseIdentifier / "settings.json", R"({"Other":{"Key":1}})");

	{
		const Argv argv{{"--reset-settings", "--disable-settings-autosave"}};
		TestHost host{argv, false, SettingsKeyRestoration::blank()};
	}

	EXPECT_TRUE(m_traces.anyContains("No declared entry was found in the backup."));
	EXPECT_FALSE(fs::exists(settingsFile));

	{
		const Argv argv{{"--reset-settings", "--disable-settings-autosave"}};
		TestHost host{argv};
	}

	EXPECT_TRUE(m_traces.anyContains("No settings file found. Nothing to reset."));
}

/* The version guard resets a file written by an older engine, and leaves a current one alone. */
TEST_F(CoreConstructionTest, SettingsVersionGuard)
{
	const auto settingsPath = fs::path{"config"} / CoreTestReverseIdentifier / "settings.json";

	m_home.root().write(settingsPath, R"({"WrittenByEngineVersion":"1.2.9","WrittenByApplicationVersion":"1.0.0","Core":{"A":1}})");

	{
		const Argv argv{{}};
		TestHost guarded{argv, true};
	}

	EXPECT_TRUE(m_traces.anyContains("Reset reason: engine version 1.2.9 older than 1.3.0."));

	m_traces.clear();
	m_home.root().write(settingsPath, R"({"WrittenByEngineVersion":"1.3.0","WrittenByApplicationVersion":"1.0.0","Core":{"A":1}})");

	{
		const Argv argv{{"--disable-settings-autosave"}};
		TestHost guarded{argv, true};
	}

	EXPECT_FALSE(m_traces.anyContains("Reset reason:"));

	m_home.root().write(settingsPath, R"({"WrittenByEngineVersion":"1.3.0","Core":{"A":1}})");

	{
		const Argv argv{{"--disable-settings-autosave"}};
		TestHost guarded{argv, true};
	}

	EXPECT_TRUE(m_traces.anyContains("Reset reason: missing version stamp (file predates the version keys)."));
	EXPECT_TRUE(m_traces.anyContains("SETTINGS RESET IN MEMORY"));
	EXPECT_TRUE(fs::exists(m_home.root() / settingsPath));
}

/* Sizes as the reports tell them. */
TEST(CoreHumanSize, Thresholds)
{
	EXPECT_EQ(Core::humanSize(1023), "1023 bytes");
	EXPECT_EQ(Core::humanSize(1024), "1 KiB");
	EXPECT_EQ(Core::humanSize(3'002'100), "2 MiB");
	EXPECT_EQ(Core::humanSize(1048575), "1023 KiB");
}

/* Pause and resume call their hooks once; a core message is shown paused and leaves the core resumed; an empty queue is never read. */
TEST_F(CoreConstructionTest, PauseResumeAndCoreMessages)
{
	const Argv argv{{}};
	TestHost host{argv};

	host.resume();
	EXPECT_EQ(host.resumedCalls.load(), 0);

	host.pause();
	host.pause();
	EXPECT_EQ(host.pausedCalls.load(), 1);
	EXPECT_TRUE(host.isPaused());

	EXPECT_FALSE(host.displayCoreMessages());

	host.queueCoreMessage("The shader failed.");
	EXPECT_TRUE(host.hasCoreMessages());

	/* Shown while paused already: it still ends resumed. */
	EXPECT_TRUE(host.displayCoreMessages());
	EXPECT_FALSE(host.isPaused());
	EXPECT_FALSE(host.hasCoreMessages());
	EXPECT_EQ(host.resumedCalls.load(), 1);
	EXPECT_FALSE(host.displayCoreMessages());
}
