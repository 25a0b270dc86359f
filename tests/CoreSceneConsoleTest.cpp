#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <regex>
#include <string>
#include <utility>
#include <vector>


#include "Base/FastJSON.hpp"
#include "Console/MCP/Server.hpp"
#include "CoreMCPClient.hpp"
#include "CoreTesting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/GLTFCube.hpp"
#include "Support/PNGPixels.hpp"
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

			/**
			 * @brief The screenshot lit-scene.mjs takes over MCP of the scene it builds beside a host with the shipped
			 * defaults: the model (a path, or "-" for the ground alone) seen from that eye turned toward the origin, after
			 * 3 s; empty, with a failure, when the client fails or no screenshot comes.
			 */
			[[nodiscard]]
			std::vector< uint8_t >
			litSceneScreenshot (const std::string & model, const Vector3 & eye)
			{
				const auto output = m_home.root().path() / "client.txt";
				const Argv argv{{}};
				TestHost host{argv};
				const auto [runResult, exitStatus] = runBesideMCPClient(host, [&] (const std::string & endpoint) {
					return startTool({"node", std::string{OVALIS_MCP_CLIENT_DIR} + "/lit-scene.mjs", endpoint, model,
						std::to_string(eye[0]), std::to_string(eye[1]), std::to_string(eye[2]), "3"}, output);
				}, std::chrono::seconds{120});

				EXPECT_EQ(runResult, 0);

				const auto report = ScratchDirectory::read(output);
				std::smatch screenshot;

				if ( exitStatus != 0 || !std::regex_search(report, screenshot, std::regex{"screenshot (\\S+\\.png)"}) )
				{
					ADD_FAILURE() << "the client ended with " << exitStatus << ": " << report;

					return {};
				}

				return readRGB(screenshot[1].str(), FrameSize, FrameSize);
			}

			/**
			 * @brief Runs the client script of the MCP client folder beside a host with the shipped defaults, given the
			 * endpoint then the arguments; its report. A run or a client that fails, or a failed check, fails the test.
			 */
			[[nodiscard]]
			std::string
			passedClientReport (const std::string & script, const std::vector< std::string > & arguments, std::chrono::seconds limit)
			{
				const auto output = m_home.root().path() / "client.txt";
				const Argv argv{{}};
				TestHost host{argv};
				const auto [runResult, exitStatus] = runBesideMCPClient(host, [&] (const std::string & endpoint) {
					std::vector< std::string > command{"node", std::string{OVALIS_MCP_CLIENT_DIR} + "/" + script, endpoint};
					command.insert(command.end(), arguments.begin(), arguments.end());

					return startTool(command, output);
				}, limit);

				EXPECT_EQ(runResult, 0);

				auto report = ScratchDirectory::read(output);
				EXPECT_EQ(exitStatus, 0) << report;
				EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;

				return report;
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

	/* The client's own 30 s, its start-up and its last round, with room for a sanitized run. */
	const auto report = this->passedClientReport("scene-loop.mjs", {m_cube.string(), "30"}, std::chrono::seconds{150});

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

				const auto loaded = run(self, "Core.SceneManagerService.loadGLTF(" + m_cube.string() + ")");

				if ( firstText(loaded) != "glTF file '" + m_cube.string() + "' loaded into scene 'Main'." )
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

namespace
{
	/** @brief The hue of an RGB colour in degrees, [0, 360). */
	double
	hueDegrees (double red, double green, double blue)
	{
		const double high = std::max({red, green, blue});
		const double range = high - std::min({red, green, blue});

		if ( range <= 0.0 )
		{
			return 0.0;
		}

		double hue = high == red ? std::fmod((green - blue) / range, 6.0) : high == green ? (blue - red) / range + 2.0 : (red - green) / range + 4.0;

		return hue < 0.0 ? hue * 60.0 + 360.0 : hue * 60.0;
	}

	/** @brief The sRGB encoding of a linear value. */
	double
	encodedSRGB (double linear)
	{
		return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
	}

	/** @brief Where a world point lands in a square frame seen from an eye looking at the origin (+Y up), with a vertical field of view in degrees. */
	HullPoint
	pixelSeenLookingAtTheOrigin (const Vector3 & eye, const Vector3 & point, float verticalFieldOfView, uint32_t size)
	{
		const Vector3 forward = (-eye).normalized();
		const Vector3 right = Vector3::crossProduct(forward, Vector3{0.0F, 1.0F, 0.0F}).normalized();
		const Vector3 up = Vector3::crossProduct(right, forward);
		const Vector3 offset = point - eye;
		const double scale = 1.0 / std::tan(verticalFieldOfView * std::numbers::pi / 360.0) / Vector3::dotProduct(offset, forward);

		return {(Vector3::dotProduct(offset, right) * scale * 0.5 + 0.5) * size, (0.5 - Vector3::dotProduct(offset, up) * scale * 0.5) * size};
	}
}

/* A user builds a scene over MCP with the official client: createScene with the default ground, its camera turned toward
 * the origin, and a glTF cube of an orange material with its own sun (a KHR directional light). The camera createScene
 * made exposes and tone-maps the frame: the screenshot has under 1 % of its pixels clipped and a mean luma in
 * [0.2, 0.8]; the cube's three faces the sun lights at three slants differ in brightness, each of the material's hue
 * within 10 degrees. */
TEST_F(CoreSceneConsoleTest, AnMCPBuiltSceneWithAnOrangeModelUnderItsSunIsExposedInItsScreenshot)
{
	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_TOOL("convert");
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");

	const auto model = m_home.root().path() / "home" / "orange.gltf";
	ASSERT_EQ(awaitTool(startTool({"python3", "-c", CubeScript, model.string(), "sunlit-orange"}), std::chrono::seconds{20}), 0);

	const Vector3 eye{1.0F, 2.4F, 2.0F};
	const auto pixels = this->litSceneScreenshot(model.string(), eye);
	ASSERT_FALSE(pixels.empty());

	/* The whole frame: its clipped pixels (black, or a channel at 255) and its mean Rec. 709 luma. */
	const auto luma = [] (const uint8_t * pixel) {
		return (0.2126 * pixel[0] + 0.7152 * pixel[1] + 0.0722 * pixel[2]) / 255.0;
	};
	size_t clipped = 0;
	double lumaSum = 0.0;

	for ( size_t index = 0; index < pixels.size(); index += 3 )
	{
		const auto * pixel = pixels.data() + index;
		const bool black = pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0;
		clipped += black || std::max({pixel[0], pixel[1], pixel[2]}) == 255 ? 1 : 0;
		lumaSum += luma(pixel);
	}

	const size_t pixelCount = pixels.size() / 3;
	const double meanLuma = lumaSum / static_cast< double >(pixelCount);
	EXPECT_LT(static_cast< double >(clipped) / static_cast< double >(pixelCount), 0.01) << clipped << " pixels clipped of " << pixelCount;
	EXPECT_GE(meanLuma, 0.2);
	EXPECT_LE(meanLuma, 0.8);

	/* The faces the eye sees, sampled over the 3 x 3 pixels at their centres' projections, with the cosine of the sun on each. */
	struct Face
	{
		const char * name;
		Vector3 centre;
		Vector3 normal;
	};

	const Vector3 sunTravel = Vector3{OrangeSunTravel[0], OrangeSunTravel[1], OrangeSunTravel[2]}.normalized();
	const std::array< Face, 3 > faces{{{"top", {0.0F, 1.0F, 0.0F}, {0.0F, 1.0F, 0.0F}}, {"front", {0.0F, 0.5F, 0.5F}, {0.0F, 0.0F, 1.0F}}, {"right", {0.5F, 0.5F, 0.0F}, {1.0F, 0.0F, 0.0F}}}};
	const double materialHue = hueDegrees(encodedSRGB(OrangeBaseColor[0]), encodedSRGB(OrangeBaseColor[1]), encodedSRGB(OrangeBaseColor[2]));
	std::vector< std::pair< float, double > > lumaBySunCosine;

	for ( const auto & face : faces )
	{
		const auto centre = pixelSeenLookingAtTheOrigin(eye, face.centre, VerticalFieldOfView, FrameSize);
		const auto mean = meanAround(pixels, FrameSize, centre[0], centre[1]);

		const double hue = hueDegrees(mean[0], mean[1], mean[2]);
		const double hueDistance = std::min(std::abs(hue - materialHue), 360.0 - std::abs(hue - materialHue));
		EXPECT_LE(hueDistance, 10.0) << face.name << " face at (" << centre[0] << ", " << centre[1] << "): RGB " << mean[0] << ", " << mean[1] << ", " << mean[2]
			<< ", hue " << hue << " against the material's " << materialHue;
		const double faceLuma = (0.2126 * mean[0] + 0.7152 * mean[1] + 0.0722 * mean[2]) / 255.0;
		lumaBySunCosine.emplace_back(-Vector3::dotProduct(sunTravel, face.normal), faceLuma);
		RecordProperty(std::string{face.name} + "Luma", std::to_string(faceLuma));
	}

	/* The more the sun faces a face, the brighter it is, by more than 2 levels between neighbours. */
	std::ranges::sort(lumaBySunCosine);

	for ( size_t index = 1; index < lumaBySunCosine.size(); ++index )
	{
		EXPECT_GT(lumaBySunCosine[index].second - lumaBySunCosine[index - 1].second, 2.0 / 255.0) << "faces of sun cosines " << lumaBySunCosine[index - 1].first << " and "
			<< lumaBySunCosine[index].first;
	}

	RecordProperty("meanLuma", std::to_string(meanLuma));
	RecordProperty("clippedPixels", std::to_string(clipped));
	EXPECT_EQ(this->errorCount(), 0U);
}

/* A user builds a scene over MCP with the official client: createScene with the default ground and no background, the
 * camera createScene made (HDR, automatic exposure) at (0, 2, 6) turned toward the origin, the horizon in view and the
 * empty background above it. The metering leaves the background out: the ground, the pixels whose rays meet it within
 * 30 m of the eye, shows unclipped, its mean luma in [0.2, 0.8] and under 1 % of it white. */
TEST_F(CoreSceneConsoleTest, AnMCPBuiltSceneWithTheHorizonInViewShowsItsGroundUnclipped)
{
	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_TOOL("convert");
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");

	const Vector3 eye{0.0F, 2.0F, 6.0F};
	const auto pixels = this->litSceneScreenshot("-", eye);
	ASSERT_FALSE(pixels.empty());

	/* The ray of each pixel's centre, the inverse of pixelSeenLookingAtTheOrigin(), met with the ground plane y = 0. */
	const Vector3 forward = (-eye).normalized();
	const Vector3 right = Vector3::crossProduct(forward, Vector3{0.0F, 1.0F, 0.0F}).normalized();
	const Vector3 up = Vector3::crossProduct(right, forward);
	const auto halfHeight = static_cast< float >(std::tan(VerticalFieldOfView * std::numbers::pi / 360.0));
	constexpr float GroundReach{30.0F};
	size_t groundPixels = 0;
	size_t whitePixels = 0;
	size_t skyPixels = 0;
	double lumaSum = 0.0;

	for ( uint32_t row = 0; row < FrameSize; ++row )
	{
		for ( uint32_t column = 0; column < FrameSize; ++column )
		{
			const float x = ((static_cast< float >(column) + 0.5F) / static_cast< float >(FrameSize) * 2.0F - 1.0F) * halfHeight;
			const float y = (1.0F - (static_cast< float >(row) + 0.5F) / static_cast< float >(FrameSize) * 2.0F) * halfHeight;
			const Vector3 direction = forward + right * x + up * y;

			if ( direction[1] >= 0.0F )
			{
				++skyPixels;

				continue;
			}

			const float distance = -eye[1] / direction[1] * direction.length();

			if ( distance > GroundReach )
			{
				continue;
			}

			const auto * pixel = pixels.data() + (static_cast< size_t >(row) * FrameSize + column) * 3;
			lumaSum += (0.2126 * pixel[0] + 0.7152 * pixel[1] + 0.0722 * pixel[2]) / 255.0;
			whitePixels += std::min({pixel[0], pixel[1], pixel[2]}) == 255 ? 1 : 0;
			++groundPixels;
		}
	}

	ASSERT_GT(skyPixels, static_cast< size_t >(FrameSize) * FrameSize / 10) << "the horizon in view, the empty background above it";
	ASSERT_GT(groundPixels, static_cast< size_t >(FrameSize) * FrameSize / 3);

	const double meanLuma = lumaSum / static_cast< double >(groundPixels);
	EXPECT_GE(meanLuma, 0.2);
	EXPECT_LE(meanLuma, 0.8);
	EXPECT_LT(static_cast< double >(whitePixels) / static_cast< double >(groundPixels), 0.01) << whitePixels << " white pixels of " << groundPixels << " of the ground";

	RecordProperty("groundMeanLuma", std::to_string(meanLuma));
	EXPECT_EQ(this->errorCount(), 0U);
}

/* An AI client calls at once: right after createScene answers, the post-processing tools of its scene exist (the
 * camera's tone mapper is in its chain), three times over, as the official client reaches them beside a running host. */
TEST_F(CoreSceneConsoleTest, ThePostProcessToolsOfANewSceneExistWhenCreateSceneAnswers)
{
	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");

	RecordProperty("client", this->passedClientReport("post-process-at-once.mjs", {}, std::chrono::seconds{120}));
	EXPECT_EQ(this->errorCount(), 0U);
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
