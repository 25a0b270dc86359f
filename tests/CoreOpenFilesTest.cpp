#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <sys/wait.h>

#include "Base/IO.hpp"
#include "Base/ScopedRegistration.hpp"
#include "Base/String.hpp"
#include "Console/MCP/Server.hpp"
#include "CoreMCPClient.hpp"
#include "CoreTesting.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Input/Manager.hpp"
#include "Input/Types.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Scenes/Viewers/ImageViewer.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/GLTFCube.hpp"
#include "Support/Netpbm.hpp"
#include "Support/NodeChain.hpp"
#include "Support/TraceCapture.hpp"
#include "Scenes/Loaders/FBXMutants.hpp"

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
		return "The path '" + path + "' is outside " + root.string() + " ! Files opened from the console must lie beneath the setting \"Core/Console/OpenFilesRoot\" (the home directory unless set), which only the settings file changes (--settings-filepath names another one). Skipping ...";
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
			{Severity::Warning, "The path '/etc/hostname' is outside " + home.string() + " ! Files opened from the console must lie beneath the setting \"Core/Console/OpenFilesRoot\" (the home directory unless set), which only the settings file changes (--settings-filepath names another one). Skipping ..."},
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

		/* While it runs, a picture is refused and counted as not opened; the scene stays. */
		EXPECT_EQ(self.openFiles({first}), 1U);
		EXPECT_TRUE(shown(self, "A scene is running, the file was ignored."));
		EXPECT_EQ(scenes.activeScene(), stage);

		/* A file that does not exist is said missing, not ignored for the scene that runs. */
		EXPECT_EQ(self.openFiles({scratch.path() / "missing.png", scratch.path() / "missing.glb"}), 2U);
		EXPECT_TRUE(shown(self, "The file 'missing.png' does not exist or is not a regular file."));
		EXPECT_TRUE(shown(self, "The file 'missing.glb' does not exist or is not a regular file."));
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
	/* The refusal that a --scene of the file gets too. */
	EXPECT_EQ(m_traces.count(Severity::Error, Core::TracerTag, "The JSON file '" + big.string() + "' is 67108865 bytes, above the cap of 67108864 bytes, refused !"), 1U);
	EXPECT_EQ(m_traces.count(Severity::Error, Core::TracerTag, "The file '" + (scratch.path() / "missing.glb").string() + "' does not exist or is not a regular file !"), 1U);
	/* Only the picture was ignored for the running scene. */
	EXPECT_EQ(m_traces.count(Severity::Warning, Core::TracerTag, "The scene 'Stage' is running : the file was ignored."), 1U);
	EXPECT_EQ(m_traces.count(Severity::Warning, Core::TracerTag, "No default behavior to open the file '" + notes.string() + "' !"), 1U);
	EXPECT_EQ(m_traces.count(Severity::Warning, Core::TracerTag, "No default behavior to open the file '" + neither.string() + "' !"), 1U);
}

TEST_F(CoreOpenFilesTest, FilesWhoseOpenerFailsAreCountedAsNotOpened)
{
	OVALIS_REQUIRE_TOOL("convert");

	const auto & scratch = m_home.root();
	const auto picture = scratch.path() / "picture.png";
	ASSERT_EQ(runTool({"convert", "-size", "32x16", "xc:red", "PNG32:" + picture.string()}), 0);
	const auto model = std::filesystem::path{"/usr/share/assimp/models/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb"};
	ASSERT_TRUE(std::filesystem::is_regular_file(model)) << "scripts/setup.sh installs assimp-testmodels";

	/* Cut after their headers, or not what their name says. */
	std::string pictureBytes;
	std::string modelBytes;
	ASSERT_TRUE(Base::IO::fileGetContents(picture, pictureBytes));
	ASSERT_TRUE(Base::IO::fileGetContents(model, modelBytes));
	const auto cutPicture = scratch.write("cut.png", std::string_view{pictureBytes}.substr(0, 40));
	const auto cutModel = scratch.write("cut.glb", std::string_view{modelBytes}.substr(0, 64));
	const auto textModel = scratch.write("text.glb", "not a model");
	const auto badIndex = scratch.write("index.json", R"({"Stores": 12})");
	const auto hostFailure = scratch.write("host.level", "taken by the host");
	/* Mesh files the model viewer takes and whose geometry then fails to load, off the calling thread. */
	const auto noVertex = scratch.write("junk.obj", "this is no model\nat all\n");
	const auto farIndex = scratch.write("far.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 999999999\n");

	struct Case
	{
		const char * label;
		std::vector< std::filesystem::path > paths;
		uint64_t unopened;
	};

	const std::vector< Case > cases{
		{"a missing model", {scratch.path() / "missing.glb"}, 1},
		{"a model cut after its header", {cutModel}, 1},
		{"a text named .glb", {textModel}, 1},
		{"a picture cut after its header", {cutPicture}, 1},
		{"a resource index whose stores are refused", {badIndex}, 1},
		{"a file the host took and could not open", {hostFailure}, 1},
		{"an OBJ without a vertex", {noVertex}, 1},
		{"an OBJ face past its vertices", {farIndex}, 1},
		{"a good picture among them", {cutModel, picture, textModel}, 2},
		{"the model itself", {model}, 0},
	};

	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	bool checked = false;

	host.openFilesHook = [&hostFailure] (TestHost & self, std::vector< std::filesystem::path > & paths) {
		if ( std::erase(paths, hostFailure) > 0 )
		{
			self.countUnopenedFile();
		}
	};

	host.mainLoopCycle = [&] (TestHost & self) {
		if ( checked )
		{
			return;
		}

		checked = true;

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.label);

			EXPECT_EQ(self.openFiles(testCase.paths), testCase.unopened);
		}

		/* The console answers what opened: none of two bad files beneath its root. */
		const auto root = self.openFilesRoot();
		std::filesystem::copy_file(cutModel, root / "cut.glb", std::filesystem::copy_options::overwrite_existing);
		std::filesystem::copy_file(textModel, root / "text.glb", std::filesystem::copy_options::overwrite_existing);
		Outputs outputs;
		EXPECT_FALSE(self.openFilesFromConsole({(root / "cut.glb").string(), (root / "text.glb").string()}, outputs));
		ASSERT_FALSE(outputs.empty());
		/* ... and why, in what the importer traced for each file. */
		const auto & refusal = outputs.back().message;
		EXPECT_TRUE(refusal.starts_with("None of the 2 file(s) could be opened (refused, or no behavior for them). ")) << refusal;
		EXPECT_NE(refusal.find("cut.glb' is refused before its body is read : its header declares 4696 bytes where the file holds 64 !"), std::string::npos) << refusal;
		EXPECT_NE(refusal.find("text.glb' : the GLB container is shorter than its header"), std::string::npos) << refusal;

		/* A mesh file whose geometry fails after the viewer took it: refused, naming the file and the reader's reason;
		 * beside a good picture the call succeeds and still tells it. */
		for ( const auto & [file, reason] : std::vector< std::pair< std::filesystem::path, std::string > >{
			{farIndex, "face references an out-of-range index !"},
			{noVertex, "there is no vertex definition in the OBJ file."}} )
		{
			SCOPED_TRACE(file.filename().string());
			const auto copy = root / file.filename();
			std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
			const auto told = "Unable to load the model '" + copy.string() + "': Unable to load geometry from '" + copy.string() + "' ! ";

			Outputs alone;
			EXPECT_FALSE(self.openFilesFromConsole({copy.string()}, alone));
			ASSERT_FALSE(alone.empty());
			EXPECT_NE(alone.back().message.find(told), std::string::npos) << alone.back().message;
			EXPECT_NE(alone.back().message.find(reason), std::string::npos) << alone.back().message;

			std::filesystem::copy_file(picture, root / "picture.png", std::filesystem::copy_options::overwrite_existing);
			Outputs mixed;
			EXPECT_TRUE(self.openFilesFromConsole({copy.string(), (root / "picture.png").string()}, mixed));
			/* Then what the opening warned of: counted, then the first lines. */
			ASSERT_GE(mixed.size(), 3U);
			EXPECT_EQ(mixed.front().severity, Severity::Warning);
			EXPECT_TRUE(mixed.front().message.starts_with("1 of the 2 file(s) could not be opened. ")) << mixed.front().message;
			EXPECT_NE(mixed.front().message.find(told), std::string::npos) << mixed.front().message;
			EXPECT_EQ(mixed[1].message, "1 of 2 file(s) taken by the opening pipeline.");
			EXPECT_TRUE(mixed[2].message.starts_with("The opening told ")) << mixed[2].message;
		}

		self.stop(0);
	};

	EXPECT_EQ(host.run(), 0);
	EXPECT_TRUE(checked);
}

namespace
{
	using SteadyClock = std::chrono::steady_clock;

	/** @brief A frame or picture read back through ImageMagick as 8-bit RGB. */
	NetpbmImage
	readRGB (const std::filesystem::path & picture, const std::filesystem::path & scratch)
	{
		const auto pixels = scratch / (picture.stem().string() + ".ppm");

		if ( runTool({"convert", picture.string(), "-alpha", "off", "-depth", "8", "ppm:" + pixels.string()}) != 0 )
		{
			return {};
		}

		return readNetpbm(pixels);
	}

	/** @brief The hue (degrees) and the saturation (0 to 1) of an 8-bit colour, as the HSV model defines them. */
	std::pair< float, float >
	hueAndSaturation (const uint8_t * rgb)
	{
		const float r = rgb[0] / 255.0F;
		const float g = rgb[1] / 255.0F;
		const float b = rgb[2] / 255.0F;
		const float high = std::max({r, g, b});
		const float chroma = high - std::min({r, g, b});

		if ( chroma <= 0.0F )
		{
			return {0.0F, 0.0F};
		}

		float hue = 0.0F;

		if ( high == r )
		{
			hue = std::fmod((g - b) / chroma + 6.0F, 6.0F);
		}
		else if ( high == g )
		{
			hue = (b - r) / chroma + 2.0F;
		}
		else
		{
			hue = (r - g) / chroma + 4.0F;
		}

		return {hue * 60.0F, chroma / high};
	}

	/** @brief The smallest angle between two hues, in degrees. */
	float
	hueDistance (float first, float second)
	{
		const float distance = std::fabs(first - second);

		return std::min(distance, 360.0F - distance);
	}

	/** @brief Whether a pixel of a frame is the clear colour (black) within 2/255. */
	bool
	isClear (const uint8_t * rgb)
	{
		return rgb[0] <= 2 && rgb[1] <= 2 && rgb[2] <= 2;
	}

	/** @brief The pixels of a frame that are not the clear colour: their bounding box and their count. */
	struct Drawn
	{
		uint32_t minX{std::numeric_limits< uint32_t >::max()};
		uint32_t maxX{0};
		uint32_t minY{std::numeric_limits< uint32_t >::max()};
		uint32_t maxY{0};
		size_t count{0};

		[[nodiscard]] float centreX () const noexcept { return (static_cast< float >(minX) + static_cast< float >(maxX) + 1.0F) * 0.5F; }

		[[nodiscard]] float centreY () const noexcept { return (static_cast< float >(minY) + static_cast< float >(maxY) + 1.0F) * 0.5F; }
	};

	Drawn
	drawnPixels (const NetpbmImage & frame)
	{
		Drawn drawn;

		for ( uint32_t y = 0; y < frame.height; ++y )
		{
			for ( uint32_t x = 0; x < frame.width; ++x )
			{
				if ( !isClear(&frame.samples[(y * frame.width + x) * 3]) )
				{
					drawn.minX = std::min(drawn.minX, x);
					drawn.maxX = std::max(drawn.maxX, x);
					drawn.minY = std::min(drawn.minY, y);
					drawn.maxY = std::max(drawn.maxY, y);
					++drawn.count;
				}
			}
		}

		return drawn;
	}

	/** @brief How many pixels two frames of one size differ at by more than 24/255 in a channel. */
	size_t
	differingPixels (const NetpbmImage & first, const NetpbmImage & second)
	{
		size_t count = 0;

		for ( size_t pixel = 0; pixel * 3 < first.samples.size(); ++pixel )
		{
			for ( size_t channel = 0; channel < 3; ++channel )
			{
				if ( std::abs(static_cast< int >(first.samples[pixel * 3 + channel]) - static_cast< int >(second.samples[pixel * 3 + channel])) > 24 )
				{
					++count;

					break;
				}
			}
		}

		return count;
	}

	/**
	 * @brief The engine side of open-model.mjs, run on the main loop: each "request <name>" line the client prints is
	 * done, then answered by the file "<name>.done". "space" presses the space bar; any other name is a capture,
	 * taken again until two in a row are equal (the loads have settled), except "playing", taken once the clip has
	 * played for 0.8 s and again while it shows the rest pose (10 s at most). The notices on screen are kept at each
	 * request, then cleared so that no capture shows them.
	 */
	class ModelExchange final
	{
		public:

			ModelExchange (std::filesystem::path directory, std::filesystem::path output) noexcept
				: m_directory{std::move(directory)}, m_output{std::move(output)}
			{

			}

			void
			cycle (TestHost & host)
			{
				if ( !m_request.empty() )
				{
					this->progressCapture(host);

					return;
				}

				const auto lines = Base::String::explode(ScratchDirectory::read(m_output), '\n');
				size_t seen = 0;

				for ( const auto & line : lines )
				{
					if ( !line.starts_with("request ") || seen++ < m_handled )
					{
						continue;
					}

					++m_handled;
					const auto name = line.substr(8);
					m_notices[name] = noticeTexts(host);
					host.notifier().clear();

					if ( name == "space" )
					{
						m_spaceTaken = host.onKeyRelease(Input::KeySpace, 0, 0);
						m_spacePressedAt = SteadyClock::now();
						m_notices[name] = noticeTexts(host);
						host.notifier().clear();
						this->answer(name);
					}
					else
					{
						m_request = name;
						m_requestedAt = SteadyClock::now();
					}

					break;
				}
			}

			[[nodiscard]] const std::map< std::string, NetpbmImage > & captures () const noexcept { return m_captures; }

			[[nodiscard]] const std::map< std::string, std::vector< std::string > > & notices () const noexcept { return m_notices; }

			[[nodiscard]] bool spaceTaken () const noexcept { return m_spaceTaken; }

		private:

			void
			progressCapture (TestHost & host)
			{
				if ( !m_capture.valid() )
				{
					if ( m_request == "playing" && SteadyClock::now() - m_spacePressedAt < std::chrono::milliseconds{800} )
					{
						return;
					}

					m_capture = std::async(std::launch::async, [&host] () {
						return host.renderer().captureFrames(1, false, std::chrono::seconds{20}, 0, {});
					});

					return;
				}

				if ( m_capture.wait_for(std::chrono::seconds{0}) != std::future_status::ready )
				{
					return;
				}

				const auto result = m_capture.get();
				NetpbmImage frame;

				if ( result.success && result.files.size() == 1 )
				{
					frame = readRGB(result.files[0], m_directory);
					std::filesystem::remove(result.files[0]);
				}
				else
				{
					ADD_FAILURE() << "The capture '" << m_request << "' failed: " << result.error;
				}

				/* The clip passes through the rest pose again (at 2.5 s of its 5.5 s): a slow run may capture it there,
				 * so a playing frame is taken again until it leaves the rest pose. The others settle once two frames
				 * agree with the model drawn: openFiles answers before a slow run has the model ready, and two empty
				 * frames agree too. */
				const bool settled = m_request == "playing" ?
					(!m_captures.contains("rest") || frame.samples.size() != m_captures.at("rest").samples.size() || differingPixels(m_captures.at("rest"), frame) > 0) :
					m_previous.has_value() && m_previous->samples == frame.samples && drawnPixels(frame).count > 0;

				if ( !settled && SteadyClock::now() - m_requestedAt <= std::chrono::seconds{10} )
				{
					m_previous = std::move(frame);

					return;
				}

				m_captures[m_request] = std::move(frame);
				m_previous.reset();
				this->answer(m_request);
				m_request.clear();
			}

			void
			answer (const std::string & name) const
			{
				std::ofstream{m_directory / (name + ".done")} << "done\n";
			}

			const std::filesystem::path m_directory;
			const std::filesystem::path m_output;
			size_t m_handled{0};
			std::string m_request;
			SteadyClock::time_point m_requestedAt;
			SteadyClock::time_point m_spacePressedAt;
			std::future< Graphics::FrameCapture::Result > m_capture;
			std::optional< NetpbmImage > m_previous;
			std::map< std::string, NetpbmImage > m_captures;
			std::map< std::string, std::vector< std::string > > m_notices;
			bool m_spaceTaken{false};
	};

	/** @brief What a client script run beside a host left: its run, the exchange that answered it and its lines. */
	struct ExchangeRun
	{
		MCPClientRun run;
		std::unique_ptr< ModelExchange > exchange;
		std::string report;
	};

	/**
	 * @brief Runs a host made from argv beside one of the tests' MCP client scripts (given its arguments after the
	 * endpoint and the exchange directory), a ModelExchange in root/exchange answering its requests; the client's lines
	 * go to root/client.txt.
	 */
	ExchangeRun
	runExchange (const std::filesystem::path & root, const Argv & argv, const std::string & script, const std::vector< std::string > & arguments, std::chrono::seconds limit)
	{
		const auto directory = root / "exchange";
		std::filesystem::create_directories(directory);
		const auto output = root / "client.txt";
		ExchangeRun result;
		result.exchange = std::make_unique< ModelExchange >(directory, output);
		auto * exchange = result.exchange.get();

		TestHost host{argv};
		result.run = runBesideMCPClient(host, [&] (const std::string & endpoint) {
			std::vector< std::string > command{"node", std::string{OVALIS_MCP_CLIENT_DIR} + "/" + script, endpoint, directory.string()};
			command.insert(command.end(), arguments.begin(), arguments.end());

			return startTool(command, output);
		}, limit, [exchange] (TestHost & self) { exchange->cycle(self); });
		result.report = ScratchDirectory::read(output);

		return result;
	}

	/** @brief The two chromatic colours of the box's texture (blue and green, beside a light grey): their mean hue and share of the picture. */
	std::vector< std::pair< float, float > >
	chromaticColours (const NetpbmImage & picture)
	{
		std::array< double, 2 > hueSums{};
		std::array< size_t, 2 > counts{};

		for ( size_t pixel = 0; pixel * 3 < picture.samples.size(); ++pixel )
		{
			const auto [hue, saturation] = hueAndSaturation(&picture.samples[pixel * 3]);

			if ( saturation > 0.3F )
			{
				const size_t group = hue < 150.0F ? 0 : 1;
				hueSums[group] += hue;
				++counts[group];
			}
		}

		const auto total = static_cast< float >(picture.width) * static_cast< float >(picture.height);

		return {{static_cast< float >(hueSums[0] / static_cast< double >(std::max< size_t >(counts[0], 1))), static_cast< float >(counts[0]) / total},
			{static_cast< float >(hueSums[1] / static_cast< double >(std::max< size_t >(counts[1], 1))), static_cast< float >(counts[1]) / total}};
	}

	/** @brief The share of a frame's drawn pixels that are saturated and within 30° of a hue. */
	float
	shareNear (const NetpbmImage & frame, float hue)
	{
		size_t near = 0;
		size_t drawn = 0;

		for ( size_t pixel = 0; pixel * 3 < frame.samples.size(); ++pixel )
		{
			const auto * rgb = &frame.samples[pixel * 3];

			if ( isClear(rgb) )
			{
				continue;
			}

			++drawn;
			const auto [pixelHue, saturation] = hueAndSaturation(rgb);

			if ( saturation > 0.15F && hueDistance(pixelHue, hue) < 30.0F )
			{
				++near;
			}
		}

		return drawn == 0 ? 0.0F : static_cast< float >(near) / static_cast< float >(drawn);
	}
}

/* Under the virtual display, the official MCP SDK client opens assimp-testmodels' textured box through Core.openFiles:
 * it is drawn centred within 5 % with its texture's blue and green on the faces the camera sees. The skinned sample
 * announces its clip; the space bar plays it (the frame changes), the client's cycleAnimation returns it to its rest
 * pose (the frame as it was). */
TEST_F(CoreOpenFilesTest, AnMCPClientOpensGLTFAndFBXModelsDrawnCentredTexturedAndAnimatedByTheSpaceBar)
{
	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_TOOL("convert");
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");
	const std::filesystem::path samples{"/usr/share/assimp/models/glTF2"};
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(samples / "BoxTextured-glTF-Binary/BoxTextured.glb"), "The package assimp-testmodels");
	const std::filesystem::path spider{"/usr/share/assimp/models/FBX/spider.fbx"};

	constexpr uint32_t Width = 320;
	constexpr uint32_t Height = 240;
	m_home.root().write(std::filesystem::path{"config"} / CoreTestReverseIdentifier / "settings.json",
		R"({"Core":{"MCP":{"Enabled":true,"Port":0},"Video":{"Window":{"Width":320,"Height":240}},"Viewers":{"Background":""}}})");

	/* The files beneath the home directory, the root of the console's paths. */
	const auto home = m_home.root().path() / "home";
	const auto box = home / "BoxTextured.glb";
	const auto skinned = home / "simple_skin.gltf";
	std::filesystem::copy_file(samples / "BoxTextured-glTF-Binary/BoxTextured.glb", box);
	std::filesystem::copy_file(samples / "simple_skin/simple_skin.gltf", skinned);
	const auto fbx = home / "spider.fbx";
	std::filesystem::copy_file(spider, fbx);

	const auto [run, exchangeRun, report] = runExchange(m_home.root().path(), Argv{{}}, "open-model.mjs", {box.string(), skinned.string(), fbx.string()}, std::chrono::seconds{60});
	const auto & exchange = *exchangeRun;
	EXPECT_EQ(run.runResult, 0);
	ASSERT_EQ(run.exitStatus, 0) << report;

	const auto & captures = exchange.captures();
	const auto & notices = exchange.notices();

	for ( const auto * name : {"box", "rest", "playing", "back", "fbx"} )
	{
		ASSERT_TRUE(captures.contains(name)) << name << "\n" << report;
		ASSERT_EQ(captures.at(name).width, Width) << name;
		ASSERT_EQ(captures.at(name).height, Height) << name;
	}

	/* The box: announced, centred within 5 % of each side, its faces in the texture's colours. */
	const auto viewing = [&notices] (const std::string & request, const std::string & text) {
		return std::ranges::find(notices.at(request), text) != notices.at(request).end();
	};

	EXPECT_TRUE(viewing("box", "Viewing 'BoxTextured.glb'.")) << testing::PrintToString(notices.at("box"));
	const auto & boxFrame = captures.at("box");
	const auto drawn = drawnPixels(boxFrame);
	ASSERT_GT(drawn.count, Width * Height / 20) << "the box covers a fair part of the frame";
	EXPECT_NEAR(drawn.centreX(), Width * 0.5F, Width * 0.05F);
	EXPECT_NEAR(drawn.centreY(), Height * 0.5F, Height * 0.05F);

	const auto texture = readRGB(samples / "BoxTextured-glTF/CesiumLogoFlat.png", m_home.root().path());
	ASSERT_TRUE(texture.valid());

	for ( const auto & [hue, share] : chromaticColours(texture) )
	{
		ASSERT_GT(share, 0.1F) << "hue " << hue << ": the logo's colours";
		EXPECT_NEAR(shareNear(boxFrame, hue), share, share * 0.4F) << "hue " << hue << " covers " << share << " of the texture";
	}

	/* The skinned sample: its clip announced; the space bar plays it, cycling again shows the rest pose again. */
	EXPECT_TRUE(viewing("rest", "Viewing 'simple_skin.gltf' (1 animation(s), space bar to cycle).")) << testing::PrintToString(notices.at("rest"));
	EXPECT_TRUE(exchange.spaceTaken());
	EXPECT_TRUE(std::ranges::any_of(notices.at("space"), [] (const std::string & text) { return text.starts_with("Animation 1/1: "); })) << testing::PrintToString(notices.at("space"));
	EXPECT_TRUE(viewing("back", "Animation: none (rest pose)")) << testing::PrintToString(notices.at("back"));

	const auto & rest = captures.at("rest");
	const auto restDrawn = drawnPixels(rest).count;
	ASSERT_GT(restDrawn, 0U) << "the skinned sample is drawn";
	EXPECT_GT(differingPixels(rest, captures.at("playing")), restDrawn / 10) << "the clip bends the mesh";
	EXPECT_LE(differingPixels(rest, captures.at("back")), restDrawn / 100) << "the rest pose again";
	/* The FBX model through its own loader: announced and framed at the centre within 5 % of each side. */
	EXPECT_TRUE(viewing("fbx", "Viewing 'spider.fbx'.")) << testing::PrintToString(notices.at("fbx"));
	const auto spiderDrawn = drawnPixels(captures.at("fbx"));
	ASSERT_GT(spiderDrawn.count, Width * Height / 50) << "the spider is drawn";
	EXPECT_NEAR(spiderDrawn.centreX(), Width * 0.5F, Width * 0.05F);
	EXPECT_NEAR(spiderDrawn.centreY(), Height * 0.5F, Height * 0.05F);

	EXPECT_FALSE(m_traces.anyContains("fallback framing")) << "every model is framed from its extents";
}

/* Under the virtual display, with the validation layer on, the official MCP SDK client opens freedoom2.wad through
 * Core.openFiles: its first map, MAP01, is materialized, framed from its extents and drawn centred within 5 % of each
 * side with a clear margin, and the layer stays silent. */
namespace
{
	/** @brief A glTF of one triangle shown by count nodes, each through a mesh of its own, on a grid of unit cells. */
	std::string
	gridOfMeshesGLTF (size_t count)
	{
		/* Three positions (0, 0, 0), (0.5, 0, 0), (0, 0.5, 0), then the indices 0, 1, 2 and two bytes of padding. */
		constexpr auto Buffer{"AAAAAAAAAAAAAAAAAAAAPwAAAAAAAAAAAAAAAAAAAD8AAAAAAAABAAIAAAA="};
		const auto columns = static_cast< size_t >(std::ceil(std::sqrt(static_cast< double >(count))));
		std::string nodes;
		std::string meshes;
		std::string roots;

		for ( size_t index = 0; index < count; ++index )
		{
			const auto separator = index == 0 ? "" : ",";
			nodes += separator + std::string{R"({"mesh":)"} + std::to_string(index) + R"(,"translation":[)" + std::to_string(index % columns) + "," + std::to_string(index / columns) + ",0]}";
			meshes += separator + std::string{R"({"primitives":[{"attributes":{"POSITION":0},"indices":1}]})"};
			roots += separator + std::to_string(index);
		}

		return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[)" + roots + R"(]}],"nodes":[)" + nodes + R"(],"meshes":[)" + meshes +
			R"(],"buffers":[{"byteLength":44,"uri":"data:application/octet-stream;base64,)" + Buffer + R"("}],)" +
			R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],)" +
			R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[0.5,0.5,0]},{"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}]})";
	}
}

/* openFiles answers at once whatever the viewer showed: after one face of 200,000 vertices (lavapipe runs each of its
 * frames for seconds: the frame held the scene lock through its submission, and the deletion of the scene waited for it
 * and for an idle device, every client held meanwhile), after a model of 59,049 meshes, and for stages whose numbers
 * are not numbers (their extents never become valid: the framing was a 15 s wait). A second client's calls are
 * answered meanwhile. The bounds are far above what a loaded machine takes and far below those waits. */
TEST_F(CoreOpenFilesTest, OpenFilesOverMCPAnswersAtOnceWhateverTheViewerShowedBefore)
{
	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	constexpr auto OpenBound{"10000"};
	/* The viewer's switch to the next file waits for the frame being recorded and the logic cycle running, which hold
	 * the scene: a sanitized process records the grid's first frames (their programs built as they are drawn) in up to
	 * 5 s on a loaded machine. */
	constexpr auto BesideBound{"10000"};
#if defined(__SANITIZE_THREAD__)
	/* ThreadSanitizer beside the whole suite ran one logic cycle of a grid of 6,561 meshes in 18.8 s (0.5 s alone):
	 * what it checks here is the threads' hand-over, which a grid of 729 exercises as well. */
	constexpr size_t GridMeshes{729};
#else
	/* A sanitized process takes several times the memory: a ninth of the meshes still takes seconds to tear down there. */
	constexpr size_t GridMeshes{6561};
#endif
#else
	constexpr auto OpenBound{"5000"};
	constexpr auto BesideBound{"2500"};
	constexpr size_t GridMeshes{59049};
#endif

	/* Beneath the home, the root of the files a console opens. */
	const auto & scratch = m_home.root();
	constexpr auto Triangle{R"(def Mesh "M" { int[] faceVertexCounts = [3]  int[] faceVertexIndices = [0, 1, 2]  point3f[] points = [(0,0,0),(1,0,0),(0,1,0)] })"};
	const auto triangle = scratch.write(std::filesystem::path{"home"} / "triangle.usda", std::string{"#usda 1.0\n(\n    upAxis = \"Z\"\n)\n"} + Triangle + "\n");
	const auto points = scratch.write(std::filesystem::path{"home"} / "points-nan.usda", "#usda 1.0\n(\n    upAxis = \"Z\"\n)\n"
		R"(def Mesh "M" { int[] faceVertexCounts = [3]  int[] faceVertexIndices = [0, 1, 2]  point3f[] points = [(nan,0,0),(inf,0,0),(0,-inf,0)] })" "\n");
	const auto transform = scratch.write(std::filesystem::path{"home"} / "xform-nan.usda", "#usda 1.0\n(\n    upAxis = \"Z\"\n)\n"
		R"(def Xform "X" { matrix4d xformOp:transform = ((nan,0,0,0),(0,1,0,0),(0,0,1,0),(0,0,0,1))  uniform token[] xformOpOrder = ["xformOp:transform"]  )" + std::string{Triangle} + " }\n");
	const auto metres = scratch.write(std::filesystem::path{"home"} / "metersPerUnit-1e308.usda", std::string{"#usda 1.0\n(\n upAxis = \"Z\"\n metersPerUnit = 1e308\n)\n"} + Triangle + "\n");
	const auto grid = scratch.write(std::filesystem::path{"home"} / "grid.gltf", gridOfMeshesGLTF(GridMeshes));
	/* One face whose 200,000 corners go round the triangle again and again: a fan of as many triangles over it. */
	std::string corners;

	for ( size_t index = 0; index < 200000; ++index )
	{
		corners += (index == 0 ? "" : ",") + std::to_string(index % 3);
	}

	const auto face = scratch.write(std::filesystem::path{"home"} / "face.usda", "#usda 1.0\n(\n    upAxis = \"Z\"\n)\n"
		R"(def Mesh "M" { int[] faceVertexCounts = [200000]  int[] faceVertexIndices = [)" + corners + R"(]  point3f[] points = [(0,0,0),(1,0,0),(0,1,0)] })" "\n");
	scratch.write(std::filesystem::path{"config"} / CoreTestReverseIdentifier / "settings.json",
		R"({"Core":{"MCP":{"Enabled":true,"Port":0},"Video":{"Window":{"Width":320,"Height":240}},"Viewers":{"Background":""}}})");

	const auto output = scratch.path() / "client.txt";
	/* Window-less, as the host serving clients runs: its frames are submitted and run in one call. */
	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	const auto [runResult, exitStatus] = runBesideMCPClient(host, [&] (const std::string & endpoint) {
		return startTool({"node", std::string{OVALIS_MCP_CLIENT_DIR} + "/open-beside.mjs", endpoint, OpenBound, BesideBound,
			"heavy:" + face.string(), "wait:4000", triangle.string(), points.string(), transform.string(), metres.string(), "heavy:" + grid.string(), "wait:2000",
			triangle.string(), points.string()}, output);
	}, std::chrono::seconds{300});

	EXPECT_EQ(runResult, 0);

	const auto report = ScratchDirectory::read(output);
	ASSERT_EQ(exitStatus, 0) << report;
	EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
	RecordProperty("client", report);
}

/* An opening that takes seconds (here the host's opener holds its file 3 s, as an importer that stops answering would)
 * runs off the main thread, as the console's long self-tests do: another MCP client is answered within a second all
 * along, the caller once it ends; the model opened next, whose viewer scene is enabled through the main thread, is
 * answered as taken at once. */
/* Files dropped on the window while another thread (the console's worker) opens files wait for it off the main loop:
 * the drop returns at once, says so, and its files open on the main thread at a cycle after that opening ends. */
TEST_F(CoreOpenFilesTest, FilesDroppedWhileAnotherOpeningRunsOpenOnceItEndsWithoutHoldingTheMainLoop)
{
	const auto & scratch = m_home.root();
	const auto held = scratch.write("held.level", "taken by the host, slowly");
	const auto dropped = scratch.write("dropped.level", "taken by the host");
	const auto mainThread = std::this_thread::get_id();
	std::promise< void > gate;
	const auto gateOpened = gate.get_future().share();
	std::atomic_bool heldEntered{false};
	std::atomic_bool heldEnded{false};
	std::atomic_bool droppedOpened{false};
	std::atomic_bool droppedOnTheMainThread{false};

	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	host.openFilesHook = [&] (TestHost &, std::vector< std::filesystem::path > & paths) {
		if ( std::erase(paths, held) > 0 )
		{
			heldEntered = true;
			/* Bounded, so that a drop that waits for this opening shows as a failure, not as a hung test. */
			static_cast< void >(gateOpened.wait_for(std::chrono::seconds{5}));
			heldEnded = true;
		}

		if ( std::erase(paths, dropped) > 0 )
		{
			droppedOnTheMainThread = std::this_thread::get_id() == mainThread;
			droppedOpened = true;
		}
	};

	std::thread opener;
	bool dropSent = false;
	bool droppedWhileHeld = false;
	bool dropReturnedWhileHeld = false;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{20};
	host.mainLoopCycle = [&] (TestHost & self) {
		if ( !dropSent )
		{
			dropSent = true;
			opener = std::thread{[&self, &held] { static_cast< void >(self.openFiles({held})); }};

			while ( !heldEntered && std::chrono::steady_clock::now() < deadline )
			{
				std::this_thread::sleep_for(std::chrono::milliseconds{1});
			}

			EXPECT_TRUE(self.onNotification(&self.inputManager(), Input::Manager::FilesDropped, Base::Any{std::vector< std::filesystem::path >{dropped}}));
			dropReturnedWhileHeld = !heldEnded;
			droppedWhileHeld = droppedOpened;
			gate.set_value();
		}

		if ( droppedOpened || std::chrono::steady_clock::now() >= deadline )
		{
			self.stop(0);
		}
	};

	EXPECT_EQ(host.run(), 0);
	opener.join();

	EXPECT_TRUE(dropReturnedWhileHeld) << "the drop waited for the opening under way";
	EXPECT_FALSE(droppedWhileHeld) << "the dropped file opened beside the opening under way";
	EXPECT_TRUE(droppedOpened.load()) << "the dropped file never opened";
	EXPECT_TRUE(droppedOnTheMainThread.load());
	EXPECT_TRUE(m_traces.anyContains("The dropped file(s) open once the opening under way ends."));
}

/* A model dropped on the window or handed to openFiles() by its bare file name, or as "./name", opens with the files
 * beside it: the glTF's buffer and its picture are read beneath the working directory, the picture loads (no default in
 * its place) and no IO error is told. */
TEST_F(CoreOpenFilesTest, AModelDroppedOrOpenedByItsBareNameOpensWithTheFilesBesideIt)
{
	const std::filesystem::path samples{"/usr/share/assimp/models/glTF2/BoxTextured-glTF"};
	ASSERT_TRUE(std::filesystem::is_regular_file(samples / "BoxTextured.gltf")) << "scripts/setup.sh installs assimp-testmodels";

	const auto folder = m_home.root().path() / "models";
	std::filesystem::create_directories(folder);

	for ( const auto * name : {"BoxTextured.gltf", "BoxTextured0.bin", "CesiumLogoFlat.png"} )
	{
		std::filesystem::copy_file(samples / name, folder / name);
	}

	/* The working directory is the process's: restored whatever the checks find. */
	const auto previous = std::filesystem::current_path();
	const Base::ScopedRegistration restore{[&previous] { std::filesystem::current_path(previous); }};
	std::filesystem::current_path(folder);

	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{30};
	int step = 0;
	bool pictureLoaded = false;

	/* Each form in turn: the picture of the model viewer's scene loaded, then the next form. */
	host.mainLoopCycle = [&] (TestHost & self) {
		if ( std::chrono::steady_clock::now() >= deadline )
		{
			self.stop(0);

			return;
		}

		if ( step == 0 )
		{
			EXPECT_TRUE(self.onNotification(&self.inputManager(), Input::Manager::FilesDropped, Base::Any{std::vector< std::filesystem::path >{"BoxTextured.gltf"}}));
			step = 1;

			return;
		}

		auto * images = self.resourceManager().container< Graphics::ImageResource >();
		const auto picture = images != nullptr ? images->findResource("glTF:BoxTextured/Image/0") : nullptr;

		if ( picture == nullptr || (picture->status() != Resources::Status::Loaded && picture->status() != Resources::Status::Failed) )
		{
			return;
		}

		pictureLoaded = picture->status() == Resources::Status::Loaded;

		if ( step == 1 && pictureLoaded )
		{
			EXPECT_EQ(self.openFiles({"./BoxTextured.gltf"}), 0U);
			step = 2;

			return;
		}

		self.stop(0);
	};

	EXPECT_EQ(host.run(), 0);
	EXPECT_EQ(step, 2);
	EXPECT_TRUE(pictureLoaded) << "the picture beside the model did not load";
	EXPECT_FALSE(m_traces.anyContains("IO::openBeneath()"));
	EXPECT_FALSE(m_traces.anyContains("is missing or shorter than"));
	EXPECT_FALSE(m_traces.anyContains("failed to load"));
}

TEST_F(CoreOpenFilesTest, ALongOpeningOverMCPHoldsNoOtherClient)
{
	OVALIS_REQUIRE_TOOLS("node", "python3");
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	constexpr auto OpenBound{"10000"};
	constexpr auto BesideBound{"2500"};
#else
	constexpr auto OpenBound{"5000"};
	constexpr auto BesideBound{"1000"};
#endif
	constexpr std::chrono::seconds OpeningTime{3};

	const auto & scratch = m_home.root();
	const auto slow = scratch.write(std::filesystem::path{"home"} / "slow.json", "{}");
	const auto cube = scratch.path() / "home" / "cube.gltf";
	ASSERT_EQ(awaitTool(startTool({"python3", "-c", CubeScript, cube.string()}), std::chrono::seconds{20}), 0);
	scratch.write(std::filesystem::path{"config"} / CoreTestReverseIdentifier / "settings.json",
		R"({"Core":{"MCP":{"Enabled":true,"Port":0},"Video":{"Window":{"Width":320,"Height":240}},"Viewers":{"Background":""}}})");

	const auto output = scratch.path() / "client.txt";
	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	const auto mainThread = std::this_thread::get_id();
	std::atomic_bool openedOnTheMainThread{false};
	std::atomic_int slowOpenings{0};

	host.openFilesHook = [&] (TestHost &, std::vector< std::filesystem::path > & paths) {
		std::erase_if(paths, [&] (const std::filesystem::path & path) {
			if ( path.filename() != "slow.json" )
			{
				return false;
			}

			openedOnTheMainThread = std::this_thread::get_id() == mainThread;
			++slowOpenings;
			std::this_thread::sleep_for(OpeningTime);

			return true;
		});
	};

	const auto [runResult, exitStatus] = runBesideMCPClient(host, [&] (const std::string & endpoint) {
		return startTool({"node", std::string{OVALIS_MCP_CLIENT_DIR} + "/open-beside.mjs", endpoint, OpenBound, BesideBound, "slow:" + slow.string(), cube.string()}, output);
	}, std::chrono::seconds{120});

	EXPECT_EQ(runResult, 0);

	const auto report = ScratchDirectory::read(output);
	ASSERT_EQ(exitStatus, 0) << report;
	EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
	EXPECT_NE(report.find("open " + slow.string()), std::string::npos) << report;
	EXPECT_NE(report.find("1 of 1 file(s) taken by the opening pipeline."), std::string::npos) << report;
	EXPECT_EQ(slowOpenings.load(), 1);
	EXPECT_FALSE(openedOnTheMainThread.load()) << "the console's opening ran on the main thread";
	EXPECT_TRUE(m_traces.anyContains("Scene '+ModelViewer' loaded !")) << report;
	RecordProperty("client", report);
}

TEST_F(CoreOpenFilesTest, AnMCPClientOpensAWADFileWhoseFirstMapIsDrawnCentred)
{
	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");
	const std::filesystem::path freedoom{"/usr/share/games/doom/freedoom2.wad"};
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(freedoom), "The package freedoom");

	constexpr uint32_t Width = 320;
	constexpr uint32_t Height = 240;
	m_home.root().write(std::filesystem::path{"config"} / CoreTestReverseIdentifier / "settings.json",
		R"({"Core":{"MCP":{"Enabled":true,"Port":0},"Video":{"Window":{"Width":320,"Height":240}},"Viewers":{"Background":""}}})");

	/* The file beneath the home directory, the root of the console's paths. */
	const auto wad = m_home.root().path() / "home" / "freedoom2.wad";
	std::filesystem::create_directories(wad.parent_path());
	std::filesystem::copy_file(freedoom, wad);

	const auto [run, exchange, report] = runExchange(m_home.root().path(), Argv{{"--set-vk-layers=VK_LAYER_KHRONOS_validation"}}, "open-map.mjs", {wad.string()}, std::chrono::seconds{90});
	EXPECT_EQ(run.runResult, 0);
	ASSERT_EQ(run.exitStatus, 0) << report;
	ASSERT_TRUE(exchange->captures().contains("map")) << report;
	const auto & frame = exchange->captures().at("map");
	ASSERT_EQ(frame.width, Width);
	ASSERT_EQ(frame.height, Height);

	EXPECT_TRUE(m_traces.anyContains("Map MAP01 materialized: "));
	EXPECT_FALSE(m_traces.anyContains("fallback framing")) << "the map is framed from its extents";

	/* The map's drawn pixels (a flat level seen from the viewer's low orbit fills a band of the frame): their box centred
	 * within 5 % and inside the frame. */
	const auto drawn = drawnPixels(frame);
	ASSERT_GT(drawn.count, Width * Height / 50) << "the map is drawn";
	EXPECT_NEAR(drawn.centreX(), Width * 0.5F, Width * 0.05F);
	EXPECT_NEAR(drawn.centreY(), Height * 0.5F, Height * 0.05F);
	EXPECT_GT(drawn.minX, 0U);
	EXPECT_LT(drawn.maxX, Width - 1);
	EXPECT_GT(drawn.minY, 0U);
	EXPECT_LT(drawn.maxY, Height - 1);

	/* The validation layer was on and said nothing. */
	EXPECT_TRUE(m_traces.anyContains("khronos-validation-createinstance-status-message")) << "the validation layer was not on";

	for ( const auto & entry : m_traces.entries() )
	{
		EXPECT_FALSE(entry.message.find("[VALIDATION][ERROR]") != std::string::npos || entry.message.find("[VALIDATION][WARNING]") != std::string::npos) << entry.message;
	}
}

/*
 * Under the virtual display, the official MCP SDK client opens two USD archives through Core.openFiles: the box
 * three.js's exporter writes (its mesh behind a reference, composed by the viewer, its vertices baked away from its
 * node's origin) and an archive of a cube textured with a picture of ImageMagick in one colour. Each is framed from its
 * extents and drawn centred within 5 % of each side; the cube's drawn pixels take the picture's hue (a cube without its
 * texture would be grey).
 */
TEST_F(CoreOpenFilesTest, AnMCPClientOpensUSDArchivesDrawnCentredAndTextured)
{
	OVALIS_REQUIRE_TOOLS("node", "convert", Tests::PythonInterpreter);
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");
	const std::filesystem::path usdTools{OVALIS_USD_TOOLS_DIR};
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(usdTools / "node_modules/three/examples/jsm/exporters/USDZExporter.js"), "The USD tools (scripts/setup.sh)");

	constexpr uint32_t Width = 320;
	constexpr uint32_t Height = 240;
	m_home.root().write(std::filesystem::path{"config"} / CoreTestReverseIdentifier / "settings.json",
		R"({"Core":{"MCP":{"Enabled":true,"Port":0},"Video":{"Window":{"Width":320,"Height":240}},"Viewers":{"Background":""}}})");

	/* The archives beneath the home directory, the root of the console's paths. */
	const auto home = m_home.root().path() / "home";
	const auto work = m_home.root().path() / "work";
	std::filesystem::create_directories(home);
	std::filesystem::create_directories(work);
	ASSERT_EQ(Tests::runTool({"node", (usdTools / "three-usdz.mjs").string(), work.string()}, work / "three.txt"), 0);
	const auto box = home / "box.usdz";
	std::filesystem::copy_file(work / "box.usdz", box);

	const auto picture = work / "paint.png";
	ASSERT_EQ(Tests::runTool({"convert", "-size", "8x8", "xc:#e03010", picture.string()}), 0);
	const auto layer = work / "cube.usda";
	std::ofstream{layer} << R"(#usda 1.0
(
    upAxis = "Z"
)
def Scope "Looks"
{
    def Material "Paint"
    {
        token outputs:surface.connect = </Looks/Paint/Surface.outputs:surface>
        def Shader "Surface"
        {
            uniform token info:id = "UsdPreviewSurface"
            color3f inputs:diffuseColor.connect = </Looks/Paint/Texture.outputs:rgb>
            float inputs:roughness = 1
        }
        def Shader "Texture" { uniform token info:id = "UsdUVTexture"  asset inputs:file = @textures/paint.png@ }
    }
}
def Mesh "Cube" (prepend apiSchemas = ["MaterialBindingAPI"])
{
    rel material:binding = </Looks/Paint>
    point3f[] points = [(-1, -1, -1), (1, -1, -1), (1, 1, -1), (-1, 1, -1), (-1, -1, 1), (1, -1, 1), (1, 1, 1), (-1, 1, 1)]
    int[] faceVertexCounts = [4, 4, 4, 4, 4, 4]
    int[] faceVertexIndices = [0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6, 3, 0, 4, 7]
    float2[] primvars:st = [(0, 0), (1, 0), (1, 1), (0, 1), (0, 1), (1, 1), (1, 0), (0, 0)] (interpolation = "vertex")
}
)";
	const auto cube = home / "cube.usdz";
	ASSERT_EQ(Tests::runTool({Tests::PythonInterpreter, "-c", "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n    z.write(sys.argv[2], 'cube.usda')\n    z.write(sys.argv[3], 'textures/paint.png')", cube.string(), layer.string(), picture.string()}), 0);

	const auto [run, exchange, report] = runExchange(m_home.root().path(), Argv{{}}, "open-map.mjs", {box.string(), cube.string()}, std::chrono::seconds{90});
	EXPECT_EQ(run.runResult, 0);
	ASSERT_EQ(run.exitStatus, 0) << report;

	for ( const auto * name : {"map", "map2"} )
	{
		SCOPED_TRACE(name);
		ASSERT_TRUE(exchange->captures().contains(name)) << report;
		const auto & frame = exchange->captures().at(name);
		ASSERT_EQ(frame.width, Width);
		ASSERT_EQ(frame.height, Height);
		const auto drawn = drawnPixels(frame);
		ASSERT_GT(drawn.count, Width * Height / 50) << "the model is drawn";
		EXPECT_NEAR(drawn.centreX(), Width * 0.5F, Width * 0.05F);
		EXPECT_NEAR(drawn.centreY(), Height * 0.5F, Height * 0.05F);
	}

	EXPECT_TRUE(m_traces.anyContains("box.usdz converted: 1 source meshes (1 built)")) << "the archive's reference composed";
	EXPECT_FALSE(m_traces.anyContains("fallback framing")) << "every model is framed from its extents";

	/* The picture's hue (#e03010: 8°) on the lit cube, its shades aside: not the grey of a material without texture. */
	const uint8_t paint[3]{0xE0, 0x30, 0x10};
	const auto [paintHue, paintSaturation] = hueAndSaturation(paint);
	ASSERT_GT(paintSaturation, 0.5F);
	EXPECT_GT(shareNear(exchange->captures().at("map2"), paintHue), 0.8F);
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
	struct ColouredBounds
	{
		uint32_t minX{UINT32_MAX};
		uint32_t minY{UINT32_MAX};
		uint32_t maxX{0};
		uint32_t maxY{0};

		[[nodiscard]] float width () const noexcept { return static_cast< float >(maxX - minX + 1); }
		[[nodiscard]] float height () const noexcept { return static_cast< float >(maxY - minY + 1); }
		[[nodiscard]] float centreX () const noexcept { return static_cast< float >(minX + maxX + 1) * 0.5F; }
	};

	ColouredBounds
	drawnBounds (const NetpbmImage & image, const std::function< bool (const uint8_t *) > & coloured)
	{
		ColouredBounds drawn;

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

	/* The notices shown since the step's client started, gathered every cycle: a notice lasts three seconds, and under a
	 * sanitizer a picture can take longer than that to be ready. */
	std::set< std::string > noticesSeen;
	const auto told = [&noticesSeen] (const std::string & text) { return noticesSeen.contains(text); };

	/* Weak: the scenes and their GPU objects go with the core. */
	std::weak_ptr< Scenes::Scene > firstScene;
	std::weak_ptr< Scenes::Scene > stageScene;

	const std::vector< Step > steps{
		{"the halves", {halves.string()}, pictureShown, [&firstScene, &told] (Core & core, const NetpbmImage & image) {
			firstScene = core.sceneManager().activeScene();
			EXPECT_TRUE(told("Viewing 'halves.png'."));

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
			[&told] (Core & core, const NetpbmImage & image) {
				EXPECT_EQ(core.sceneManager().getSceneNames(), (std::vector< std::string >{Scenes::Viewers::ImageViewer::SceneName}));
				EXPECT_TRUE(told("Viewing 'upright.png'."));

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
		{"a definition, once the viewer is gone", {stage.string()}, [&told] (Core &) { return told("Scene 'Stage' loaded. Disable the active scene to enable it."); },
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
		{"the halves over the running scene", {"ignored:" + halves.string()}, [&told] (Core &) { return told("A scene is running, the file was ignored."); },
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

		for ( auto & text : noticeTexts(self) )
		{
			noticesSeen.insert(std::move(text));
		}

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
			noticesSeen.clear();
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

/*
 * FBX files that end assimp's reader, opened one by one by the official MCP SDK client through Core.openFiles: the
 * issue's reproducer (", a*b*c" after the embedded content: assimp frees twice), ", T" there (assimp asks for more
 * memory than the importer may use), the file cut inside its content and two seeded damaged copies. The host (this
 * process) outlives every one; each call and the calls made while the file is read are answered, each file is refused
 * with an error naming it, and the good model after them is taken.
 */
TEST_F(CoreOpenFilesTest, AnMCPClientOpensFBXFilesThatEndAssimpAndTheHostAnswersOnAndRefusesEach)
{
	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");
	const std::filesystem::path samples{"/usr/share/assimp/models/FBX"};
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(samples / "box_orphant_embedded_texture.fbx"), "The package assimp-testmodels");

	m_home.root().write(std::filesystem::path{"config"} / CoreTestReverseIdentifier / "settings.json",
		R"({"Core":{"MCP":{"Enabled":true,"Port":0},"Video":{"Window":{"Width":320,"Height":240}}}})");
	const auto home = m_home.root().path() / "home";
	std::filesystem::create_directories(home);
	const auto good = home / "box.fbx";
	std::filesystem::copy_file(samples / "box.fbx", good);

	std::string original;
	ASSERT_TRUE(Base::IO::fileGetContents(samples / "box_orphant_embedded_texture.fbx", original));
	const auto end = Tests::FBXMutants::contentRanges(original).at(0).second;
	std::vector< std::pair< std::string, std::string > > damaged{
		{"reproducer.fbx", original.substr(0, end) + ", a*b*c" + original.substr(end)},
		{"memory.fbx", original.substr(0, end) + ", T" + original.substr(end)},
		{"cut.fbx", original.substr(0, end - 100)}
	};
	std::mt19937_64 random{Tests::FBXMutants::Seed};

	for ( auto & mutant : Tests::FBXMutants::mutate(original, 2, random) )
	{
		damaged.emplace_back("mutant-" + std::to_string(damaged.size()) + ".fbx", std::move(mutant.bytes));
	}

	std::vector< std::string > arguments{"node", std::string{OVALIS_MCP_CLIENT_DIR} + "/open-damaged.mjs", "", good.string()};

	for ( const auto & [name, bytes] : damaged )
	{
		arguments.push_back(m_home.root().write(std::filesystem::path{"home"} / name, bytes).string());
	}

	const auto output = m_home.root().path() / "client.txt";
	TestHost host{Argv{{}}};
	const auto run = runBesideMCPClient(host, [&] (const std::string & endpoint) {
		arguments[2] = endpoint;

		return startTool(arguments, output);
	}, std::chrono::seconds{120});
	const auto report = ScratchDirectory::read(output);
	EXPECT_EQ(run.runResult, 0) << report;
	ASSERT_EQ(run.exitStatus, 0) << report;

	/* The three made to fail; the seeded copies only had to be answered (one may still read). */
	for ( size_t index = 4; index < 7; ++index )
	{
		EXPECT_TRUE(m_traces.anyContains("The FBX '" + arguments[index] + "' ") || m_traces.anyContains("Failed to parse '" + arguments[index] + "'")) << arguments[index] << " was not refused naming it";
	}

	/* A signal, or a sanitizer's exit code after its report. */
	EXPECT_TRUE(m_traces.anyContains("The FBX '" + arguments[4] + "' ended the importer (")) << report;
}

/*
 * Mesh files whose geometry fails to load after the model viewer took them (a face past the vertices, a text of no
 * vertex), opened by the official MCP SDK client through Core.openFiles: each answer is an error naming the file and the
 * reader's reason, the host answers on meanwhile, and a good model after them is taken.
 */
TEST_F(CoreOpenFilesTest, AnMCPClientIsRefusedMeshFilesWhoseGeometryFailsToLoadWithTheFileAndTheReason)
{
	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");
	const std::filesystem::path sample{"/usr/share/assimp/models/OBJ/box.obj"};
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(sample), "The package assimp-testmodels");

	m_home.root().write(std::filesystem::path{"config"} / CoreTestReverseIdentifier / "settings.json",
		R"({"Core":{"MCP":{"Enabled":true,"Port":0},"Video":{"Window":{"Width":320,"Height":240}}}})");
	const auto home = m_home.root().path() / "home";
	std::filesystem::create_directories(home);
	const auto good = home / "box.obj";
	std::filesystem::copy_file(sample, good);
	const auto farIndex = m_home.root().write(std::filesystem::path{"home"} / "far.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 999999999\n");
	const auto noVertex = m_home.root().write(std::filesystem::path{"home"} / "junk.obj", "this is no model\nat all\n");

	const std::vector< std::string > arguments{"node", std::string{OVALIS_MCP_CLIENT_DIR} + "/open-damaged.mjs", "--refused", "", good.string(), farIndex.string(), noVertex.string()};
	const auto output = m_home.root().path() / "client.txt";
	TestHost host{Argv{{}}};
	const auto run = runBesideMCPClient(host, [&] (const std::string & endpoint) {
		auto withEndpoint = arguments;
		withEndpoint[3] = endpoint;

		return startTool(withEndpoint, output);
	}, std::chrono::seconds{60});
	const auto report = ScratchDirectory::read(output);
	EXPECT_EQ(run.runResult, 0) << report;
	EXPECT_EQ(run.exitStatus, 0) << report;
	EXPECT_NE(report.find("openFiles(" + farIndex.string() + ") is refused naming the file and why"), std::string::npos) << report;
	EXPECT_TRUE(m_traces.anyContains("face references an out-of-range index !")) << report;
}

/* Files past what their readers take, opened by an MCP client: a definition of more values than a definition may hold, one
 * whose node tree nests past the limit, sparse JSON, OBJ, STL, MD5 mesh and JPEG files of gigabytes. Each is refused at
 * once, before it is read or parsed, the answer naming the file and the limit; a node tree of 7 levels then opens. */
TEST_F(CoreOpenFilesTest, AnMCPClientIsRefusedFilesPastTheirReadersLimitsAtOnceNamingTheFile)
{
	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	constexpr auto Bound{"20000"};
#else
	constexpr auto Bound{"5000"};
#endif

	m_home.root().write(std::filesystem::path{"config"} / CoreTestReverseIdentifier / "settings.json",
		R"({"Core":{"MCP":{"Enabled":true,"Port":0},"Video":{"Window":{"Width":320,"Height":240}},"Viewers":{"Background":""}}})");
	const auto write = [this] (const char * name, const std::string & content) { return m_home.root().write(std::filesystem::path{"home"} / name, content); };
	std::string nameless{R"({"Name": "Nameless", "Nodes": [{})"};

	for ( int node = 1; node < 1500000; ++node )
	{
		nameless += ",{}";
	}

	const auto tooMany = write("nameless.json", nameless + "]}");
	const auto tooDeep = write("deep.json", nodeChainDefinition(31));
	const auto good = write("chain.json", nodeChainDefinition(7));
	std::vector< std::string > refused{
		tooMany.string() + "=is refused before it is parsed: JSON rejected: the text holds some 4500005 values, more than the 4194304 allowed.",
		tooDeep.string() + "=is refused before it is parsed: JSON rejected: nesting depth exceeds the stack limit.",
	};

	/* Sparse: a size that costs their maker nothing. */
	for ( const auto & [name, size, words] : std::vector< std::tuple< const char *, uint64_t, std::string > >{
		{"big.json", uint64_t{4} << 30, "is 4294967296 bytes, above the cap of 67108864 bytes, refused !"},
		{"z.obj", uint64_t{8} << 30, "is 8589934592 bytes, above the cap of 1073741824 bytes, refused !"},
		{"z.stl", uint64_t{8} << 30, "is 8589934592 bytes, above the cap of 1073741824 bytes, refused !"},
		{"z.md5mesh", uint64_t{8} << 30, "is 8589934592 bytes, above the cap of 268435456 bytes, refused !"},
		{"z.jpg", uint64_t{8} << 30, "is 8589934592 bytes, above the cap of 1073741824 bytes, refused !"}} )
	{
		const auto path = write(name, "");
		std::filesystem::resize_file(path, size);
		refused.push_back(path.string() + "=" + words);
	}

	std::vector< std::string > arguments{"node", std::string{OVALIS_MCP_CLIENT_DIR} + "/open-refused.mjs", "", Bound, good.string()};
	arguments.insert(arguments.end(), refused.begin(), refused.end());
	const auto output = m_home.root().path() / "client.txt";
	TestHost host{Argv{{"--window-less"}}};
	const auto run = runBesideMCPClient(host, [&] (const std::string & endpoint) {
		auto withEndpoint = arguments;
		withEndpoint[2] = endpoint;

		return startTool(withEndpoint, output);
	}, std::chrono::seconds{120});
	const auto report = ScratchDirectory::read(output);
	EXPECT_EQ(run.runResult, 0) << report;
	EXPECT_EQ(run.exitStatus, 0) << report;
	EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
	EXPECT_TRUE(m_traces.anyContains("Scene 'Chain' loaded !")) << report;
	RecordProperty("client", report);
}
