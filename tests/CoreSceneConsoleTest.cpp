#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>


#include "Base/FastJSON.hpp"
#include "Console/MCP/Server.hpp"
#include "CoreMCPClient.hpp"
#include "CoreTesting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/GLTFCube.hpp"
#include "Support/ProjectedHull.hpp"
#include "Support/TraceCapture.hpp"

/*
 * A running engine's scene driven from its console and its MCP server: the official MCP client loops over node, glTF
 * and listing commands while the logics and rendering threads walk the scene, and a temporal capture whose command
 * moves the scene's camera shows the old view first and the new one last.
 */

using namespace Ovl;
using namespace Ovl::Tests;

namespace
{
	using SteadyClock = std::chrono::steady_clock;
	using Vector3 = Base::Math::Vector< 3, float >;

	constexpr uint32_t FrameSize{128};
	/* The vertical field of view of a camera the scene manager's createScene() makes. */
	constexpr float VerticalFieldOfView{85.0F};

	class CoreSceneConsoleTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				OVALIS_REQUIRE_TOOL("python3");
				m_home.root().write(std::filesystem::path{"config"} / CoreTestReverseIdentifier / "settings.json",
					R"({"Core":{"MCP":{"Enabled":true,"Port":0},"Video":{"Window":{"Width":128,"Height":128}}}})");

				/* A cube of side 1 at the origin, beneath the home directory: the root of the console's paths. */
				m_cube = m_home.root().path() / "home" / "cube.gltf";
				ASSERT_EQ(awaitTool(startTool({"python3", "-c", CubeScript, m_cube.string()}), std::chrono::seconds{20}), 0);
			}

			/* One console line run on the main thread; its outputs. */
			static
			std::vector< Console::Output >
			run (TestHost & host, const std::string & line)
			{
				std::vector< Console::Output > outputs;
				static_cast< void >(host.consoleController().executeCommand(line, outputs));

				return outputs;
			}

			static
			std::string
			firstText (const std::vector< Console::Output > & outputs)
			{
				return outputs.empty() ? std::string{"(no output)"} : outputs.front().message;
			}

			[[nodiscard]]
			size_t
			errorCount () const
			{
				size_t errors = 0;

				for ( const auto & entry : m_traces.entries() )
				{
					errors += entry.severity == Base::Severity::Error || entry.severity == Base::Severity::Fatal ? 1 : 0;
				}

				return errors;
			}

			CoreHome m_home;
			TraceCapture m_traces;
			std::filesystem::path m_cube;
	};
}

/* For 30 s the official client creates a node, moves it, loads the cube, lists the entities and destroys the node, round
 * after round, each answer its text, while the engine draws the scene (what the thread sanitizer runs watch). */
TEST_F(CoreSceneConsoleTest, AnMCPClientLoopingOverNodesGLTFAndListingsFor30SecondsGetsEveryAnswer)
{
	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");

	const auto output = m_home.root().path() / "client.txt";
	const Argv argv{{}};
	TestHost host{argv};
	/* The client's own 30 s, its start-up and its last round, with room for a sanitized run. */
	const auto [runResult, exitStatus] = runBesideMCPClient(host, [&] (const std::string & endpoint) {
		return startTool({"node", std::string{OVALIS_MCP_CLIENT_DIR} + "/scene-loop.mjs", endpoint, m_cube.string(), "30"}, output);
	}, std::chrono::seconds{150});

	EXPECT_EQ(runResult, 0);

	const auto report = ScratchDirectory::read(output);
	ASSERT_EQ(exitStatus, 0) << report;
	EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;

	std::smatch rounds;
	ASSERT_TRUE(std::regex_search(report, rounds, std::regex{"rounds ([0-9]+)"})) << report;
	EXPECT_GE(std::stoi(rounds[1].str()), 2) << report;
	RecordProperty("rounds", rounds[1].str());
	EXPECT_EQ(this->errorCount(), 0U);
}

namespace
{
	/* The camera x each frame of a temporal capture was drawn from, as its sidecar tells (empty when unreadable). */
	std::vector< float >
	capturedCameraX (const std::string & stem)
	{
		std::vector< float > cameraX;
		const auto sidecar = Base::FastJSON::getRootFromString(ScratchDirectory::read(stem + ".json"), 8, true);

		if ( !sidecar.has_value() || !(*sidecar)["frames"].isArray() )
		{
			return cameraX;
		}

		for ( const auto & frame : (*sidecar)["frames"] )
		{
			cameraX.push_back(frame["cameraPosition"][0].asFloat());
		}

		return cameraX;
	}

	/* The stem of a temporal capture's files, from its answer (empty when the answer is not one). */
	std::string
	captureStem (const std::string & answer)
	{
		std::smatch match;

		return std::regex_search(answer, match, std::regex{"\n  (.*)-0\\.png\n"}) ? match[1].str() : std::string{};
	}

	/* Whether the capture's first frame was drawn from the old camera (x 0) and its last from the moved one (x 1). */
	bool
	capturedFromBothViews (const std::string & answer)
	{
		const auto cameraX = capturedCameraX(captureStem(answer));

		return cameraX.size() == 4 && std::abs(cameraX.front()) < 1e-3F && std::abs(cameraX.back() - 1.0F) < 1e-3F;
	}
}

/* createScene's camera at (0, 1.5, 4) sees the cube low in the frame; the temporal capture runs setNodePosition after
 * its frame #1 is captured: frame 0 shows the cube as the test projects it from there, frame 3 as from (1, 1.5, 4). */
TEST_F(CoreSceneConsoleTest, ATemporalCaptureShowsTheOldViewFirstAndTheViewOfItsSceneCommandLast)
{
	const Argv argv{{}};
	TestHost host{argv};
	std::vector< std::string > failures;
	std::vector< Console::Output > capture;
	std::string lastScreenshot;
	int step = 0;
	int captures = 0;
	constexpr int MostCaptures{4};
	auto stepStart = SteadyClock::now();

	host.mainLoopCycle = [&] (TestHost & self) {
		const auto fail = [&] (const std::string & what) {
			failures.push_back(what);
			self.stop(3);
		};

		switch ( step )
		{
			case 0 :
			{
				const auto created = run(self, "Core.SceneManagerService.createScene(Main, 50, Cam, 0, 1.5, 4)");

				if ( firstText(created) != "Scene 'Main' created and enabled (boundary: 50, camera: Cam)." )
				{
					fail("createScene: " + firstText(created));

					return;
				}

				const auto loaded = run(self, "Core.SceneManagerService.loadGLTF(cube.gltf)");

				if ( firstText(loaded) != "glTF file 'cube.gltf' loaded into scene 'Main'." )
				{
					fail("loadGLTF: " + firstText(loaded));

					return;
				}

				step = 1;
				stepStart = SteadyClock::now();

				break;
			}

			/* Screenshots until the cube is drawn (its programs are made on the first frames). */
			case 1 :
			{
				const auto shot = run(self, "Core.RendererService.screenshot()");
				const std::string prefix{"Screenshot saved: "};

				if ( firstText(shot).starts_with(prefix) )
				{
					lastScreenshot = firstText(shot).substr(prefix.size());
					const auto drawn = drawnMask(lastScreenshot, FrameSize);

					if ( std::ranges::count(drawn, true) > 100 )
					{
						step = 2;
					}
				}

				if ( step == 1 && SteadyClock::now() - stepStart > std::chrono::seconds{30} )
				{
					fail("the cube was never drawn; last screenshot: " + firstText(shot));
				}

				break;
			}

			/* The rendering thread goes on while the command waits for the main thread: on a loaded machine its effect
			 * may land after the last frame, or the camera put back before may not have reached the first one yet. Such a
			 * capture judges nothing (its frames tell their camera); the camera is put back and the capture made again. */
			case 2 :
			{
				capture = run(self, R"line(Core.RendererService.temporalCapture(4, 2, "Core.SceneManagerService.setNodePosition(Cam, 1, 1.5, 4)"))line");
				++captures;

				if ( capture.size() == 1 && !capturedFromBothViews(capture[0].message) && captures < MostCaptures )
				{
					run(self, "Core.SceneManagerService.setNodePosition(Cam, 0, 1.5, 4)");
					step = 1;
					stepStart = SteadyClock::now();

					break;
				}

				step = 3;
				self.stop(0);

				break;
			}

			default :
				break;
		}
	};

	EXPECT_EQ(host.run(), 0);
	ASSERT_TRUE(failures.empty()) << testing::PrintToString(failures);
	ASSERT_EQ(capture.size(), 1U) << firstText(capture);

	std::smatch match;
	ASSERT_TRUE(std::regex_match(capture[0].message, match, std::regex{"Temporal capture of 4 consecutive frames saved:\n"
		"  Ran after frame #1: Core\\.SceneManagerService\\.setNodePosition\\(Cam, 1, 1\\.5, 4\\)\n"
		"    Node 'Cam' moved to \\(1, 1\\.5, 4\\)\\.\n  (.*)-0\\.png\n  .*-1\\.png\n  .*-2\\.png\n  .*-3\\.png"})) << capture[0].message;

	const Vector3 cube{0.0F, 0.0F, 0.0F};
	const auto before = projectedCubeMask(cube, 0.5F, {{0.0F, 1.5F, 4.0F}, VerticalFieldOfView, FrameSize});
	const auto after = projectedCubeMask(cube, 0.5F, {{1.0F, 1.5F, 4.0F}, VerticalFieldOfView, FrameSize});
	ASSERT_GT(std::ranges::count(before, true), 200);
	ASSERT_LT(intersectionOverUnion(before, after), 0.5) << "the two views must tell apart";

	const auto cameraX = capturedCameraX(match[1].str());
	ASSERT_EQ(cameraX.size(), 4U) << "the sidecar of " << match[1].str();
	ASSERT_TRUE(capturedFromBothViews(capture[0].message)) << "no capture in " << captures << " had its first frame from the old camera and its last from the moved one: x "
		<< cameraX.front() << " and " << cameraX.back();

	const auto first = drawnMask(match[1].str() + "-0.png", FrameSize);
	const auto last = drawnMask(match[1].str() + "-3.png", FrameSize);
	EXPECT_GE(intersectionOverUnion(first, before), 0.9) << "frame 0 shows the old view: drawn " << maskBounds(first, FrameSize) << ", projected " << maskBounds(before, FrameSize);
	EXPECT_GE(intersectionOverUnion(last, after), 0.9) << "frame 3 shows the new view: drawn " << maskBounds(last, FrameSize) << ", projected " << maskBounds(after, FrameSize);
}

/* The renderer's ocean self-test takes seconds on this device: over MCP it runs off the main thread, so that another
 * client's calls are answered meanwhile, each while the self-test still runs, and the self-test's own answer comes once
 * it is done. */
TEST_F(CoreSceneConsoleTest, AnotherMCPClientIsServedWhileASelfTestRuns)
{
	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");

	/* A main loop that waited for the self-test would answer in seconds; a sanitizer slows each round trip of the engine. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	constexpr auto MedianBound{"1000"};
#else
	constexpr auto MedianBound{"100"};
#endif

	const auto output = m_home.root().path() / "client.txt";
	const Argv argv{{}};
	TestHost host{argv};
	const auto [runResult, exitStatus] = runBesideMCPClient(host, [&] (const std::string & endpoint) {
		return startTool({"node", std::string{OVALIS_MCP_CLIENT_DIR} + "/self-test-beside.mjs", endpoint, MedianBound}, output);
	}, std::chrono::seconds{600});

	EXPECT_EQ(runResult, 0);

	const auto report = ScratchDirectory::read(output);
	ASSERT_EQ(exitStatus, 0) << report;
	EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;

	std::smatch median;
	ASSERT_TRUE(std::regex_search(report, median, std::regex{"median ([0-9.]+)"})) << report;
	RecordProperty("medianMilliseconds", median[1].str());
	EXPECT_EQ(this->errorCount(), 0U);
}
