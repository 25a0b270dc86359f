#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CoreTesting.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/Viewers/ImageViewer.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/TraceCapture.hpp"

/*
 * The core's opening of files: the console's paths confined beneath their root (links followed), the refusals of the
 * console form, and, in a window-less run on lavapipe, pictures that replace each other in the image viewer, a scene
 * definition that then runs and refuses them, and the files that are counted as refused.
 */

using namespace Ovl;
using namespace Ovl::Tests;
using Base::Severity;

namespace
{
	using Outputs = std::vector< Console::Output >;

	/** @brief The texts of the notices on screen, oldest first. */
	std::vector< std::string >
	noticeTexts (Core & core)
	{
		std::vector< std::string > texts;

		for ( const auto & notice : core.notifier().notices() )
		{
			texts.push_back(notice.first);
		}

		return texts;
	}

	bool
	shown (Core & core, const std::string & text)
	{
		const auto texts = noticeTexts(core);

		return std::ranges::find(texts, text) != texts.end();
	}

	class CoreOpenFilesTest : public testing::Test
	{
		protected:

			CoreHome m_home;
			TraceCapture m_traces;
	};
}

TEST(CoreConsolePathsTest, OnlyAbsolutePathsResolvingBeneathTheRootToRegularFilesAreKept)
{
	const ScratchDirectory scratch;
	const auto root = std::filesystem::canonical(scratch.path()) / "root";
	std::filesystem::create_directories(root / "sub");
	std::filesystem::create_directories(root.parent_path() / "rootless");
	const auto inside = scratch.write("root/a.png", "inside");
	const auto outside = scratch.write("outside.png", "outside");
	scratch.write("rootless/b.png", "a sibling whose name starts like the root's");
	std::filesystem::create_symlink(outside, root / "escape.png");
	std::filesystem::create_symlink(root / "a.png", root.parent_path() / "inward.png");

	const auto outsideOf = [&root] (const std::string & path) {
		return "The path '" + path + "' is outside " + root.string() + " ! Skipping ...";
	};

	const auto top = root.parent_path().string();

	struct Case
	{
		std::string path;
		std::string warning;
	};

	const std::vector< Case > cases{
		{"relative/a.png", "The path 'relative/a.png' is not absolute! Skipping ..."},
		{top + "/outside.png", outsideOf(top + "/outside.png")},
		/* A missing file outside gets the same answer: nothing tells whether it exists. */
		{top + "/nothing.png", outsideOf(top + "/nothing.png")},
		{root.string() + "/escape.png", outsideOf(root.string() + "/escape.png")},
		{root.string() + "/../outside.png", outsideOf(root.string() + "/../outside.png")},
		{top + "/rootless/b.png", outsideOf(top + "/rootless/b.png")},
		{root.string(), outsideOf(root.string())},
		{root.string() + "/missing.png", "The file '" + root.string() + "/missing.png' does not exist or is not a regular file! Skipping ..."},
		{root.string() + "/sub", "The file '" + root.string() + "/sub' does not exist or is not a regular file! Skipping ..."},
		{root.string() + "/a.png", ""},
		/* A link outside that resolves inside is taken, as the file it leads to. */
		{top + "/inward.png", ""},
		{root.string() + "/sub/../a.png", ""}
	};

	for ( const auto & [path, warning] : cases )
	{
		Outputs outputs;
		const auto accepted = Core::acceptConsoleFilePaths({path}, root, outputs);

		if ( warning.empty() )
		{
			EXPECT_TRUE(outputs.empty()) << path << ": " << (outputs.empty() ? "" : outputs.front().message);
			ASSERT_EQ(accepted.size(), 1U) << path;
			EXPECT_EQ(accepted.front(), inside) << path;
		}
		else
		{
			EXPECT_TRUE(accepted.empty()) << path;
			ASSERT_EQ(outputs.size(), 1U) << path;
			EXPECT_EQ(outputs.front().severity, Severity::Warning) << path;
			EXPECT_EQ(outputs.front().message, warning);
		}
	}
}

TEST_F(CoreOpenFilesTest, TheConsoleFormRefusesSixtyFivePathsAndAnswersWhenNoUsableFileRemains)
{
	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	const auto home = std::filesystem::canonical(m_home.root().path() / "home");

	struct Case
	{
		const char * label;
		std::vector< std::string > paths;
		Outputs expected;
	};

	std::vector< std::string > sixtyFive(65, (home / "a.png").string());
	std::vector< std::string > sixtyFourMissing;

	for ( int index = 0; index < 64; ++index )
	{
		sixtyFourMissing.push_back((home / ("missing" + std::to_string(index) + ".png")).string());
	}

	const auto missing = (home / "missing.png").string();
	Outputs sixtyFourWarnings;

	for ( const auto & path : sixtyFourMissing )
	{
		sixtyFourWarnings.emplace_back(Severity::Warning, "The file '" + path + "' does not exist or is not a regular file! Skipping ...");
	}

	sixtyFourWarnings.emplace_back(Severity::Error, "No usable file to open !");

	const std::vector< Case > cases{
		{"no path", {}, {{Severity::Error, "openFiles(): give at least one file path."}}},
		{"65 paths, refused before any is examined", sixtyFive, {{Severity::Error, "openFiles(): at most 64 files per call."}}},
		{"64 paths, each examined", sixtyFourMissing, sixtyFourWarnings},
		{"a relative path and a missing file", {"pictures/a.png", missing}, {
			{Severity::Warning, "The path 'pictures/a.png' is not absolute! Skipping ..."},
			{Severity::Warning, "The file '" + missing + "' does not exist or is not a regular file! Skipping ..."},
			{Severity::Error, "No usable file to open !"}}},
		{"a file outside the home", {"/etc/hostname"}, {
			{Severity::Warning, "The path '/etc/hostname' is outside " + home.string() + " ! Skipping ..."},
			{Severity::Error, "No usable file to open !"}}}
	};

	for ( const auto & [label, paths, expected] : cases )
	{
		Outputs outputs;
		EXPECT_FALSE(host.openFilesFromConsole(paths, outputs)) << label;
		ASSERT_EQ(outputs.size(), expected.size()) << label;

		for ( size_t index = 0; index < expected.size(); ++index )
		{
			EXPECT_EQ(outputs[index].severity, expected[index].severity) << label << ", output " << index;
			EXPECT_EQ(outputs[index].message, expected[index].message) << label << ", output " << index;
		}
	}

	EXPECT_EQ(host.openFilesRoot(), home);
}

TEST_F(CoreOpenFilesTest, PicturesReplaceEachOtherAndAreRefusedWhileADefinitionsSceneRuns)
{
	OVALIS_REQUIRE_TOOL("convert");

	const auto & scratch = m_home.root();
	const auto first = scratch.path() / "first.png";
	const auto second = scratch.path() / "second.PNG";
	ASSERT_EQ(runTool({"convert", "-size", "32x16", "xc:red", "PNG32:" + first.string()}), 0);
	ASSERT_EQ(runTool({"convert", "-size", "16x32", "xc:blue", "PNG32:" + second.string()}), 0);
	const auto definition = scratch.write("stage.json", R"({"Name": "Stage", "Boundary": 50})");
	const auto neither = scratch.write("neither.json", R"({"Colour": "red"})");
	const auto notes = scratch.write("notes.txt", "no opener for this");
	const auto big = scratch.write("big.json", "{}");
	std::filesystem::resize_file(big, Core::JSONFileSizeLimit + 1);

	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	bool checked = false;

	host.mainLoopCycle = [&] (TestHost & self) {
		if ( checked )
		{
			return;
		}

		checked = true;
		auto & scenes = self.sceneManager();

		EXPECT_EQ(self.openFiles({}), 0U);
		EXPECT_TRUE(noticeTexts(self).empty());

		/* A picture in the image viewer, then a second one (its extension in capitals) in its place. */
		EXPECT_EQ(self.openFiles({first}), 0U);
		const auto shownFirst = scenes.activeScene();
		ASSERT_NE(shownFirst, nullptr);
		EXPECT_EQ(shownFirst->name(), Scenes::Viewers::ImageViewer::SceneName);
		EXPECT_TRUE(shown(self, "Viewing 'first.png'."));

		EXPECT_EQ(self.openFiles({second}), 0U);
		const auto shownSecond = scenes.activeScene();
		ASSERT_NE(shownSecond, nullptr);
		EXPECT_NE(shownSecond, shownFirst);
		EXPECT_EQ(scenes.getSceneNames(), (std::vector< std::string >{Scenes::Viewers::ImageViewer::SceneName}));
		EXPECT_TRUE(shown(self, "Viewing 'second.PNG'."));

		/* A definition opened over a viewer is only loaded; once the viewer goes, the next one is enabled. */
		EXPECT_EQ(self.openFiles({definition}), 0U);
		EXPECT_TRUE(shown(self, "Scene 'Stage' loaded. Disable the active scene to enable it."));
		ASSERT_TRUE(scenes.deleteScene("Stage"));
		ASSERT_TRUE(scenes.deleteScene(Scenes::Viewers::ImageViewer::SceneName));

		const auto again = scratch.write("stage2.json", R"({"Name": "Stage", "Boundary": 50})");
		EXPECT_EQ(self.openFiles({again}), 0U);
		EXPECT_TRUE(shown(self, "Scene 'Stage' enabled."));
		const auto stage = scenes.activeScene();
		ASSERT_NE(stage, nullptr);
		EXPECT_EQ(stage->name(), "Stage");

		/* While it runs, a picture is refused and not counted; the scene stays. */
		EXPECT_EQ(self.openFiles({first}), 0U);
		EXPECT_TRUE(shown(self, "A scene is running, the file was ignored."));
		EXPECT_EQ(scenes.activeScene(), stage);

		/* Refused and counted: a JSON one byte past 64 MiB, a JSON that is neither index nor definition, a file nobody opens. */
		EXPECT_EQ(self.openFiles({big, neither, notes}), 3U);
		EXPECT_TRUE(shown(self, "The file 'big.json' is too large to open."));
		EXPECT_TRUE(shown(self, "Unable to open the file 'neither.json'."));
		EXPECT_TRUE(shown(self, "Unable to open the file 'notes.txt'."));

		self.stop(0);
	};

	EXPECT_EQ(host.run(), 0);
	EXPECT_TRUE(checked);
	EXPECT_EQ(m_traces.count(Severity::Error, Core::TracerTag, "The JSON file '" + big.string() + "' is unreadable or larger than 64 MiB, refused !"), 1U);
	EXPECT_EQ(m_traces.count(Severity::Warning, Core::TracerTag, "No default behavior to open the file '" + notes.string() + "' !"), 1U);
	EXPECT_EQ(m_traces.count(Severity::Warning, Core::TracerTag, "No default behavior to open the file '" + neither.string() + "' !"), 1U);
}
