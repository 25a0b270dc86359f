#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "CoreTesting.hpp"
#include "Console/MCP/Server.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Input/Types.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Scenes/Viewers/ImageViewer.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/Netpbm.hpp"
#include "Support/TraceCapture.hpp"

/*
 * The core's opening of files: the console's paths confined beneath their root (links followed), the refusals of the
 * console form, and, in a window-less run on lavapipe, pictures that replace each other in the image viewer, a scene
 * definition that then runs and refuses them, and the files that are counted as refused; the same through the MCP
 * server for the official SDK client, with the pictures read back from the core's screenshots.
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

namespace
{
	/** @brief Whether the active scene is the image viewer's and its quad shows the loaded picture. */
	bool
	pictureShown (Core & core)
	{
		const auto scene = core.sceneManager().activeScene();

		if ( scene == nullptr || scene->name() != Scenes::Viewers::ImageViewer::SceneName )
		{
			return false;
		}

		const auto entity = scene->findStaticEntity("Picture");
		const auto visual = entity != nullptr ? std::dynamic_pointer_cast< Scenes::Component::Visual >(entity->getComponent("Picture")) : nullptr;
		const auto instance = visual != nullptr ? visual->getRenderableInstance() : nullptr;

		return instance != nullptr && instance->renderable() != nullptr && instance->renderable()->isFlagEnabled(Graphics::Renderable::Abstract::IsReadyForInstantiation);
	}

	/** @brief The bounds of the pixels of a screenshot that have a colour (the notices on screen have none of them). */
	struct Drawn
	{
		uint32_t minX{UINT32_MAX};
		uint32_t minY{UINT32_MAX};
		uint32_t maxX{0};
		uint32_t maxY{0};

		[[nodiscard]] float width () const noexcept { return static_cast< float >(maxX - minX + 1); }
		[[nodiscard]] float height () const noexcept { return static_cast< float >(maxY - minY + 1); }
		[[nodiscard]] float centreX () const noexcept { return static_cast< float >(minX + maxX + 1) * 0.5F; }
	};

	Drawn
	drawnBounds (const NetpbmImage & image, const std::function< bool (const uint8_t *) > & coloured)
	{
		Drawn drawn;

		for ( uint32_t y = 0; y < image.height; ++y )
		{
			for ( uint32_t x = 0; x < image.width; ++x )
			{
				const auto * pixel = &image.samples[(static_cast< size_t >(y) * image.width + x) * image.depth];

				if ( coloured(pixel) )
				{
					drawn.minX = std::min(drawn.minX, x);
					drawn.minY = std::min(drawn.minY, y);
					drawn.maxX = std::max(drawn.maxX, x);
					drawn.maxY = std::max(drawn.maxY, y);
				}
			}
		}

		return drawn;
	}

	bool
	pure (const uint8_t * pixel, size_t channel)
	{
		for ( size_t index = 0; index < 3; ++index )
		{
			if ( index == channel ? pixel[index] < 250 : pixel[index] > 5 )
			{
				return false;
			}
		}

		return true;
	}

	/** @brief The RGB of one pixel of a screenshot. */
	std::array< uint8_t, 3 >
	rgbAt (const NetpbmImage & image, float x, float y)
	{
		const auto * pixel = &image.samples[(static_cast< size_t >(y) * image.width + static_cast< size_t >(x)) * image.depth];

		return {pixel[0], pixel[1], pixel[2]};
	}
}

/*
 * The official MCP SDK client opens a picture of ImageMagick, 1024 × 512 with a red left half and a blue right half:
 * the core's screenshot shows an unlit quad twice as wide as high (±0.05, the quad's edges rasterised to whole pixels
 * of a 320 × 240 frame: ±1 of about 210 columns and 105 rows), red on the left. A second picture, upright and
 * green, replaces it. A scene definition opened the same way then runs, and a picture opened over it is ignored with
 * its notice, the scene staying.
 */
TEST_F(CoreOpenFilesTest, PicturesOpenedByAnMCPClientAreShownReplacedAndIgnoredWhileADefinitionsSceneRuns)
{
	OVALIS_REQUIRE_TOOL("convert");
	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");

	m_home.root().write(std::filesystem::path{"config"} / CoreTestReverseIdentifier / "settings.json",
		R"({"Core":{"MCP":{"Enabled":true,"Port":0},"Video":{"Window":{"Width":320,"Height":240}}}})");

	/* The console opens only what lies beneath the home. */
	const auto home = std::filesystem::canonical(m_home.root().path() / "home");
	const auto halves = home / "halves.png";
	const auto upright = home / "upright.png";
	ASSERT_EQ(runTool({"convert", "-size", "512x512", "xc:red", "-size", "512x512", "xc:blue", "+append", "PNG32:" + halves.string()}), 0);
	ASSERT_EQ(runTool({"convert", "-size", "256x512", "xc:lime", "PNG32:" + upright.string()}), 0);
	const auto stage = home / "stage.json";
	m_home.root().write("home/stage.json", R"({"Name": "Stage", "Boundary": 50})");
	const auto outside = std::filesystem::canonical(m_home.root().path()) / "elsewhere.png";
	std::filesystem::copy_file(halves, outside);

	/* Each step: the client opens its files, then the core's state and its next screenshot are checked. */
	struct Step
	{
		const char * label;
		std::vector< std::string > arguments;
		std::function< bool (Core &) > ready;
		std::function< void (Core &, const NetpbmImage &) > verify;
	};

	/* Weak: the scenes and their GPU objects go with the core. */
	std::weak_ptr< Scenes::Scene > firstScene;
	std::weak_ptr< Scenes::Scene > stageScene;

	const std::vector< Step > steps{
		{"the halves", {halves.string()}, pictureShown, [&firstScene] (Core & core, const NetpbmImage & image) {
			firstScene = core.sceneManager().activeScene();
			EXPECT_TRUE(shown(core, "Viewing 'halves.png'."));

			const auto drawn = drawnBounds(image, [] (const uint8_t * pixel) { return pure(pixel, 0) || pure(pixel, 2); });
			ASSERT_GT(drawn.maxX, drawn.minX) << "nothing was drawn";
			EXPECT_NEAR(drawn.width() / drawn.height(), 2.0F, 0.05F) << drawn.width() << " x " << drawn.height();

			/* Unlit: the picture's own colours. */
			const float middle = (static_cast< float >(drawn.minY + drawn.maxY)) * 0.5F;
			const auto left = rgbAt(image, static_cast< float >(drawn.minX) + drawn.width() * 0.25F, middle);
			const auto right = rgbAt(image, static_cast< float >(drawn.minX) + drawn.width() * 0.75F, middle);
			EXPECT_TRUE(left[0] >= 250 && left[1] <= 5 && left[2] <= 5) << "left " << int{left[0]} << " " << int{left[1]} << " " << int{left[2]};
			EXPECT_TRUE(right[0] <= 5 && right[1] <= 5 && right[2] >= 250) << "right " << int{right[0]} << " " << int{right[1]} << " " << int{right[2]};
		}},
		{"the upright picture", {upright.string()}, [&firstScene] (Core & core) { return pictureShown(core) && core.sceneManager().activeScene() != firstScene.lock(); },
			[] (Core & core, const NetpbmImage & image) {
				EXPECT_EQ(core.sceneManager().getSceneNames(), (std::vector< std::string >{Scenes::Viewers::ImageViewer::SceneName}));
				EXPECT_TRUE(shown(core, "Viewing 'upright.png'."));

				/* Half as wide as high, green: nothing of the first picture is left. This quad fills most of the height, and
				 * the notices drawn over the lower rows of the frame hide its bottom: its height is read from its top edge,
				 * the quad being centred. */
				const auto drawn = drawnBounds(image, [] (const uint8_t * pixel) { return pure(pixel, 1); });
				ASSERT_GT(drawn.maxY, drawn.minY) << "nothing was drawn";
				const auto height = static_cast< float >(image.height) - 2.0F * static_cast< float >(drawn.minY);
				EXPECT_NEAR(drawn.width() / height, 0.5F, 0.0125F) << drawn.width() << " x " << height;
				EXPECT_NEAR(drawn.centreX(), static_cast< float >(image.width) * 0.5F, 1.0F);
				const auto centre = rgbAt(image, static_cast< float >(drawn.minX + drawn.maxX) * 0.5F, static_cast< float >(drawn.minY + drawn.maxY) * 0.5F);
				EXPECT_TRUE(centre[0] <= 5 && centre[1] >= 250 && centre[2] <= 5) << int{centre[0]} << " " << int{centre[1]} << " " << int{centre[2]};
				EXPECT_LT(drawnBounds(image, [] (const uint8_t * pixel) { return pure(pixel, 0) || pure(pixel, 2); }).maxX, 1U) << "red or blue is left";
			}},
		{"a definition, once the viewer is gone", {stage.string()}, [] (Core & core) { return shown(core, "Scene 'Stage' loaded. Disable the active scene to enable it."); },
			[&stageScene] (Core & core, const NetpbmImage &) {
				/* The definition is only loaded over a viewer: the test clears the stage, and the next one is enabled. */
				ASSERT_TRUE(core.sceneManager().deleteScene("Stage"));
				ASSERT_TRUE(core.sceneManager().deleteScene(Scenes::Viewers::ImageViewer::SceneName));
				EXPECT_EQ(core.openFiles({core.openFilesRoot() / "stage.json"}), 0U);
				const auto active = core.sceneManager().activeScene();
				ASSERT_NE(active, nullptr);
				EXPECT_EQ(active->name(), "Stage");
				stageScene = active;
			}},
		{"the halves over the running scene", {halves.string()}, [] (Core & core) { return shown(core, "A scene is running, the file was ignored."); },
			[&stageScene] (Core & core, const NetpbmImage &) {
				EXPECT_EQ(core.sceneManager().activeScene(), stageScene.lock());
				EXPECT_EQ(core.sceneManager().getScene(Scenes::Viewers::ImageViewer::SceneName), nullptr);
			}}
	};

	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	const auto captures = m_home.userDataDirectory() / "captures";
	const auto report = m_home.root() / "client.txt";
	std::string reports;
	std::set< std::filesystem::path > seenCaptures;
	size_t stepIndex = 0;
	pid_t client = -1;
	uint64_t readyAtFrame = 0;
	const auto start = std::chrono::steady_clock::now();

	host.mainLoopCycle = [&] (TestHost & self) {
		if ( std::chrono::steady_clock::now() - start > std::chrono::seconds{60} )
		{
			ADD_FAILURE() << "stopped by the time limit at the step " << stepIndex;
			self.stop(3);

			return;
		}

		if ( stepIndex == steps.size() )
		{
			self.stop(0);

			return;
		}

		const auto & step = steps[stepIndex];
		const auto * server = self.consoleController().mcpServer();

		if ( server == nullptr )
		{
			ADD_FAILURE() << "The MCP server did not start.";
			self.stop(3);

			return;
		}

		/* Step: the client of this step. */
		if ( client < 0 && readyAtFrame == 0 )
		{
			std::vector< std::string > command{"node", std::string{OVALIS_MCP_CLIENT_DIR} + "/open-picture.mjs", server->endpoint(), outside.string()};
			command.insert(command.end(), step.arguments.begin(), step.arguments.end());
			client = startTool(command, report);

			if ( client <= 0 )
			{
				ADD_FAILURE() << "node did not start";
				self.stop(3);
			}

			return;
		}

		if ( client > 0 )
		{
			int status = 0;

			if ( ::waitpid(client, &status, WNOHANG) != client )
			{
				return;
			}

			client = 0;
			const auto text = ScratchDirectory::read(report);
			reports += text;
			if ( !WIFEXITED(status) || WEXITSTATUS(status) != 0 )
			{
				ADD_FAILURE() << "the client of the step '" << step.label << "' failed:\n" << text;
				self.stop(3);

				return;
			}
		}

		/* Step: what the core shows, a few frames after it is ready, in the next screenshot. */
		if ( readyAtFrame == 0 )
		{
			if ( step.ready(self) )
			{
				readyAtFrame = self.renderedFrames();
			}

			return;
		}

		if ( self.renderedFrames() < readyAtFrame + 3 )
		{
			return;
		}

		ASSERT_TRUE(self.onKeyRelease(Input::KeyF12, 0, Input::ModKeyShift));
		std::filesystem::path capture;

		for ( const auto & entry : std::filesystem::directory_iterator{captures} )
		{
			if ( seenCaptures.insert(entry.path()).second )
			{
				capture = entry.path();
			}
		}

		const ScratchDirectory scratch;
		const auto pixels = scratch / "capture.ppm";
		EXPECT_EQ(runTool({"convert", capture.string(), "-alpha", "off", "-depth", "8", "ppm:" + pixels.string()}), 0) << step.label;
		const auto image = readNetpbm(pixels);
		EXPECT_TRUE(image.valid() && image.width == 320 && image.height == 240) << step.label;

		if ( image.valid() )
		{
			SCOPED_TRACE(step.label);
			step.verify(self, image);
		}

		++stepIndex;
		client = -1;
		readyAtFrame = 0;
	};

	EXPECT_EQ(host.run(), 0);
	EXPECT_EQ(stepIndex, steps.size()) << reports;
	EXPECT_EQ(reports.find("FAIL"), std::string::npos) << reports;
	EXPECT_NE(reports.find("is refused beyond the root"), std::string::npos) << reports;
}
