#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Base/FastJSON.hpp"
#include "Console/Controller.hpp"
#include "Console/MCP/Server.hpp"
#include "Console/RemoteListener.hpp"
#include "Graphics/Renderable/BasicGroundResource.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/SelectionOutline.hpp"
#include "ManagerRemoteConsoleTesting.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Loaders/GLTFParser.hpp"
#include "Scenes/Component/Microphone.hpp"
#include "Scenes/Node.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Support/AdapterSceneTesting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/GLTFCube.hpp"
#include "Support/RemoteConsoleSession.hpp"
#include "Support/ScratchDirectory.hpp"

/* The scene manager's commands over a started window-less renderer (lavapipe, validation on), where a scene with its
 * light set on can be enabled: a scene made from nothing, then a session typed at the console and sent by the clients
 * of the console, the remote console (socat) and the MCP server (the official TypeScript SDK client). */

using namespace Ovl;
using Base::Severity;
using Tests::SceneExchange;
using Strings = std::vector< std::string >;

namespace
{
	/* A session from no scene to a deleted one: the answers and every kind of refusal (no active scene, two coordinates,
	 * unknown names, a camera node named like the root). */
	const std::vector< SceneExchange > &
	session ()
	{
		static const std::vector< SceneExchange > exchanges{
			{"listEntities()", false, Severity::Error, "No active scene !"},
			{"highlightEntity(Cam)", false, Severity::Error, "No active scene !"},
			{"createNode(Box)", false, Severity::Error, "No active scene !"},
			{"getActiveSceneName()", true, Severity::Warning, "No active scene !"},
			{"addMesh(default, Box, 1, 1, 1, 0)", false, Severity::Error, "addMesh(): scale must be greater than 0."},
			{"addMesh(default, Box, 1, 1, 1)", false, Severity::Error, "No active scene !"},
			{"setGround()", false, Severity::Error, "No active scene !"},
			{"createScene(Rooted, 50, root, 0, 1.5, 4)", false, Severity::Error, "The camera node cannot be named 'root' (the root node of every scene has that name). No scene was created."},
			{"createScene(Main, 50, Cam, 0, 1.5, 4, NoSky)", false, Severity::Error, "Unknown skybox 'NoSky' (listResources(SkyBoxResource) lists them). No scene was created."},
			{"createScene(Main, 50, Cam, 0, 1.5, 4)", true, Severity::Success, "Scene 'Main' created and enabled (boundary: 50, camera: Cam)."},
			{"createScene(Main, 50, Cam, 0, 1.5, 4)", false, Severity::Error, "Scene 'Main' already exists !"},
			{"createNode(Box, 1, 2)", false, Severity::Error, "createNode(): give all three coordinates (x, y, z) or none."},
			{"createNode(Box, 1, 2, 3)", true, Severity::Success, "Node 'Box' created at (1, 2, 3)."},
			{"addMesh(NoSuchMesh, Crate, 0, 0, 0)", false, Severity::Error, "Mesh 'NoSuchMesh' not found !"},
			{"addMesh(default, Crate, 1.5, 0, -2)", true, Severity::Success, "Mesh 'default' placed at (1.5, 0, -2) as 'Crate' (scale: 1)."},
			{"addMesh(default, Crate, 0, 0, 0, 2)", false, Severity::Error, "Failed to create entity 'Crate' !"},
			{"addMesh(default, Rock, 0, 0, -1, 0.25)", true, Severity::Success, "Mesh 'default' placed at (0, 0, -1) as 'Rock' (scale: 0.25)."},
			{"setGround(NoSuchMaterial)", false, Severity::Error, "Material 'NoSuchMaterial' not found !"},
			{"setGround()", true, Severity::Success, "Ground set with material 'default'."},
			{"getGroundLevel(1, 2)", true, Severity::Info, R"({"position":[1,0,2],"surface":0,"normal":[0,1,0]})"},
			{"highlightEntity(Shelf)", false, Severity::Error, "No entity at 'Shelf' in the scene 'Main' (SceneManager listEntities() gives every entity's address)."},
			{"highlightEntity(Box)", true, Severity::Success, "Entity 'Box' highlighted."},
			{"getHighlights()", true, Severity::Info, R"(["Box"])"},
			{"setHighlightStyle(2, -1, 0.5, 20, 3)", true, Severity::Success, "Highlight style set."},
			{"attachCamera(Crate, Eye)", false, Severity::Error, "Node 'Crate' not found !"},
			{"attachCamera(Box, Eye)", true, Severity::Success, "Camera 'Eye' attached to node 'Box' and set as active."},
			{"enableScene(Other)", false, Severity::Error, "Scene 'Other' not found !"},
			{"targetScene(Other)", false, Severity::Error, "The scene 'Other' doesn't exists !"},
			{"targetNode(Box)", false, Severity::Error, "You must target a scene before !"},
			{"targetActiveScene()", true, Severity::Success, "Now targeting scene 'Main'."},
			{"targetNode(Box)", true, Severity::Success, "Now targeting node 'Box' from scene 'Main'."},
			{"getWorldSoundCount()", true, Severity::Info, "World sounds playing: 0 / 16."},
			{"destroyNode(Box)", true, Severity::Success, "Node 'Box' destroyed."},
			{"deleteScene(Main)", true, Severity::Success, "Scene 'Main' deleted."},
			{"deleteScene(Main)", false, Severity::Error, "Failed to delete scene 'Main' ! Scene 'Main' doesn't exist and so can't be deleted !"},
			{"listScenes()", true, Severity::Info, "Scenes : \n"},
		};

		return exchanges;
	}

	/** @brief The scene manager under "Core" in a console controller with its remote listener and MCP server on loopback. */
	class SceneManagerConsoleGPUTest : public Tests::SceneManagerRemoteConsoleFixture
	{
		protected:

			void
			expectStyleClamped ()
			{
				const auto style = m_harness.renderer().selectionOutline().style();
				EXPECT_EQ(style.color, (std::array< float, 4 >{1.0F, 0.0F, 0.5F, 1.0F}));
				EXPECT_EQ(style.width, 8.0F);
				EXPECT_EQ(style.hiddenOpacity, 1.0F);
			}

			/**
			 * @brief Registers the scene "Hotel" (not active) holding populateAdapterScene()'s components, then runs
			 * the client script with, as its second argument, each adapter's entity address and component name as JSON.
			 * Exit status -1 when the scene could not be made (the failure recorded).
			 */
			[[nodiscard]]
			std::pair< int, std::string >
			runAdapterSceneClient (const std::string & script)
			{
				const auto hotel = m_manager.newScene("Hotel", 100.0F);

				if ( hotel == nullptr )
				{
					ADD_FAILURE() << "The scene 'Hotel' was not made.";

					return {-1, "FAIL the scene 'Hotel' was not made"};
				}

				Tests::populateAdapterScene(*hotel, m_audio);

				if ( this->HasFatalFailure() )
				{
					return {-1, "FAIL the scene 'Hotel' was not populated"};
				}

				Json::Value components{Json::objectValue};

				for ( const auto & [adapter, entity, component] : Tests::adaptedComponents() )
				{
					components[adapter]["entity"] = entity;
					components[adapter]["component"] = component;
				}

				return this->runMCPClient(script, {Base::FastJSON::stringify(components)});
			}
	};
}

/* A scene from nothing: its camera node at the position, the camera and microphone on it, the neutral ambient light,
 * active; its boundary printed as the stream writes a float. */
TEST_F(SceneManagerConsoleGPUTest, CreateSceneMakesAnActiveSceneWithItsCameraNodeAndAmbientLight)
{
	const auto reply = this->run("createScene(Main, 50, Cam, 0, 1.5, 4)");
	EXPECT_TRUE(reply.success);
	EXPECT_EQ(reply.messages, Strings{"Scene 'Main' created and enabled (boundary: 50, camera: Cam)."});
	EXPECT_EQ(reply.severities, std::vector< Severity >{Severity::Success});

	const auto scene = m_manager.activeScene();
	ASSERT_NE(scene, nullptr);
	EXPECT_EQ(scene->name(), "Main");

	const auto cam = scene->root()->findChild("Cam");
	ASSERT_NE(cam, nullptr);
	const auto position = cam->getWorldCoordinates().position();
	EXPECT_FLOAT_EQ(position[0], 0.0F);
	EXPECT_FLOAT_EQ(position[1], 1.5F);
	EXPECT_FLOAT_EQ(position[2], 4.0F);
	EXPECT_NE(std::dynamic_pointer_cast< Scenes::Component::Camera >(cam->getComponent("CamCamera")), nullptr);
	EXPECT_NE(std::dynamic_pointer_cast< Scenes::Component::Microphone >(cam->getComponent("CamMicrophone")), nullptr);
	/* The scene's own microphone is not needed: none is made. */
	EXPECT_EQ(scene->root()->findChild(Scenes::Scene::DefaultMicrophoneNodeName), nullptr);

	EXPECT_TRUE(scene->lightSet().isEnabled());
	EXPECT_EQ(scene->lightSet().ambientLightIntensity(), 5000.0F);
	const auto ambient = scene->lightSet().ambientLightColor();
	EXPECT_EQ(ambient.red(), 1.0F);
	EXPECT_EQ(ambient.green(), 1.0F);
	EXPECT_EQ(ambient.blue(), 1.0F);

	EXPECT_EQ(scene->groundLevel(), nullptr);
	EXPECT_EQ(scene->background(), nullptr);

	/* Registered and set up, but another scene is active: not all that was asked, so a failure that keeps its text. */
	const auto side = this->run("createScene(Side, 12.5, Eye, 0, 0, 0)");
	EXPECT_FALSE(side.success);
	EXPECT_EQ(side.messages, Strings{"Scene 'Side' created but failed to enable: The scene 'Main' is still active. Disable it before !"});
	EXPECT_EQ(side.severities, std::vector< Severity >{Severity::Warning});
	EXPECT_EQ(m_manager.activeScene(), scene);

	ASSERT_NE(m_manager.getScene("Side"), nullptr);
	EXPECT_NE(m_manager.getScene("Side")->root()->findChild("Eye"), nullptr);
}

/* A glTF file read beneath the console's root: its nodes become static entities of the active scene, its light only
 * when asked; a path outside the root gets one answer, whether something exists there or not; a relative path is
 * refused as openFiles refuses it, wherever it would lead. */
TEST_F(SceneManagerConsoleGPUTest, LoadGLTFImportsAFileBeneathTheRootOnly)
{
	OVALIS_REQUIRE_TOOLS("python3", "assimp");
	const auto root = m_scratch.path() / "assets";
	std::filesystem::create_directories(root);
	const auto cube = root / "cube.gltf";
	ASSERT_EQ(Tests::awaitTool(Tests::startTool({"python3", "-c", Tests::CubeScript, cube.string()}), std::chrono::seconds{20}), 0);
	ASSERT_EQ(Tests::awaitTool(Tests::startTool({"assimp", "info", cube.string()}), std::chrono::seconds{20}), 0) << "assimp refuses the test's cube";
	std::filesystem::create_directory_symlink("/etc", root / "system");
	ASSERT_TRUE(m_harness.platform().settings().setValue(PrimaryServices::ConsoleFilesRootKey, root.string()));

	EXPECT_EQ(this->run("loadGLTF(" + cube.string() + ")").messages, Strings{"No active scene !"});
	ASSERT_TRUE(this->run("createScene(Main, 50, Cam, 0, 1.5, 4)").success);

	const auto outside = "The path '%' is outside " + std::filesystem::weakly_canonical(root).string() + " ! Files opened from the console must lie beneath the setting \"Core/Console/OpenFilesRoot\" (the home directory unless set), which only the settings file changes (--settings-filepath names another one).";
	const auto relative = std::string{"The path '%' is not absolute!"};
	const auto linked = (root / "system/hostname").string();
	const std::vector< std::pair< std::string, const std::string * > > refusals{
		{"../x.glb", &relative},
		{"system/hostname", &relative},
		{"cube.gltf", &relative},
		{"/etc/hostname", &outside},
		{"/etc/no-such-file", &outside},
		{linked, &outside},
		{root.string() + "/../cube.gltf", &outside},
	};

	for ( const auto & [path, text] : refusals )
	{
		auto message = *text;
		message.replace(message.find('%'), 1, path);
		const auto reply = this->run("loadGLTF(\"" + path + "\")");
		EXPECT_FALSE(reply.success) << path;
		EXPECT_EQ(reply.messages, Strings{message}) << path;
	}

	EXPECT_EQ(m_manager.activeScene()->staticEntityCount(), 0U);
	const auto missing = (root / "missing.glb").string();
	EXPECT_EQ(this->run("loadGLTF(" + missing + ")").messages, Strings{"File '" + missing + "' does not exist !"});

	/* A sparse 64 GiB file is refused on its size, never read, and the answer gives the reason; the cap is the setting's. */
	const auto huge = std::filesystem::weakly_canonical(root) / "huge.glb";
	std::filesystem::resize_file(m_scratch.write("assets/huge.glb"), uint64_t{64} << 30U);
	const auto refusedHuge = this->run("loadGLTF(" + huge.string() + ")");
	EXPECT_FALSE(refusedHuge.success);
	EXPECT_EQ(refusedHuge.messages, Strings{"Failed to load glTF file '" + huge.string() + "' ! The glTF '" + huge.string() + "' is 68719476736 bytes, above the cap of 1073741824 bytes (Core/Import/GLTFMaxFileSize), refused !"});
	ASSERT_TRUE(m_harness.platform().settings().setValue(Scenes::Loaders::GLTF::MaxFileSizeKey, uint64_t{16}));
	const auto capped = this->run("loadGLTF(" + cube.string() + ")");
	ASSERT_EQ(capped.messages.size(), 1U);
	EXPECT_NE(capped.messages.front().find("bytes, above the cap of 16 bytes (Core/Import/GLTFMaxFileSize), refused !"), std::string::npos) << capped.messages.front();
	ASSERT_TRUE(m_harness.platform().settings().setValue(Scenes::Loaders::GLTF::MaxFileSizeKey, Scenes::Loaders::GLTF::DefaultMaxFileSize));

	/* A second argument of any type is ignored: no light without the third. */
	const auto loaded = this->run("loadGLTF(" + cube.string() + ", true)");
	EXPECT_TRUE(loaded.success);
	/* What the loading warned of follows the outcome (here, what this harness's engine lacks). */
	ASSERT_FALSE(loaded.messages.empty());
	EXPECT_EQ(loaded.messages.front(), "glTF file '" + cube.string() + "' loaded into scene 'Main'.");

	/* The importer names the nodes after the file they come from. */
	const auto node = "glTF:" + (std::filesystem::weakly_canonical(root) / "cube").string() + "/Node/";
	const auto listing = this->run("listEntities()");
	ASSERT_TRUE(listing.success);
	EXPECT_EQ(listing.messages, Strings{
		R"([{"address":"Cam","components":[{"name":"CamCamera","type":"Camera"},{"name":"CamMicrophone","type":"Microphone"}],"kind":"node","name":"Cam"},)"
		R"({"address":")" + node + R"(Cube","components":[{"name":")" + node + R"(Cube/Visual","type":"Visual"}],"kind":"staticEntity","name":")" + node + R"(Cube"}])"});

	/* With its lights: the lamp is added, the cube comes again under another name. */
	const auto lit = this->run("loadGLTF(" + cube.string() + ", 0, true)");
	EXPECT_TRUE(lit.success);
	ASSERT_FALSE(lit.messages.empty());
	EXPECT_EQ(lit.messages.front(), "glTF file '" + cube.string() + "' loaded into scene 'Main'.");
	if ( lit.messages.size() > 1 )
	{
		EXPECT_EQ(lit.messages[1].rfind("The opening told ", 0), 0U) << lit.messages[1];
	}
	const auto lamp = this->run("listEntityComponents(\"" + node + "Lamp\")");
	EXPECT_TRUE(lamp.success);
	EXPECT_EQ(lamp.messages, Strings{R"([{"name":")" + node + R"(Lamp/Light","type":"PointLight"}])"});
	EXPECT_EQ(m_manager.activeScene()->staticEntityCount(), 3U);
}

TEST_F(SceneManagerConsoleGPUTest, TheSessionAnswersItsTextsAtTheConsole)
{
	for ( const auto & exchange : session() )
	{
		const auto reply = this->run(exchange.line);
		Tests::expectExchange(exchange, reply.success, reply.messages, reply.severities);
	}

	this->expectStyleClamped();
}

/* The same session sent by socat: the same answers, in the protocol's JSON lines. */
TEST_F(SceneManagerConsoleGPUTest, TheSessionAnswersTheSameTextsOverTheRemoteConsole)
{
	OVALIS_REQUIRE_TOOL("socat");
	ASSERT_NE(m_controller->remoteListener(), nullptr);
	std::vector< std::string > lines;

	for ( const auto & exchange : session() )
	{
		lines.push_back("Core.SceneManagerService." + exchange.line);
	}

	const auto replies = Tests::sendOverSocat(m_controller->remoteListener()->port(), lines, m_scratch.path(), [this] { m_controller->poll(); });
	ASSERT_EQ(replies.size(), session().size());

	for ( size_t index = 0; index < replies.size(); ++index )
	{
		Tests::expectExchange(session()[index], replies[index].success, replies[index].messages, replies[index].severities);
	}

	this->expectStyleClamped();
}

/*
 * The commands are MCP tools: the official client lists them, and its component adapters' commands, with their hints
 * and help texts, and drives a scene. The clock's findObservationWindows and the directional light's
 * setShadowMapRenderedOnce, whose tool names would pass 49 characters, are the two commands left out, and the server
 * says so once for each; the directional push's setDirection and setMagnitude, of 49 characters exactly, are tools.
 */
TEST_F(SceneManagerConsoleGPUTest, TheCommandsAreMCPToolsForTheOfficialClient)
{
	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");
	ASSERT_NE(m_controller->mcpServer(), nullptr);

	const auto [exitStatus, report] = this->runMCPClient("scene-tools.mjs");
	EXPECT_EQ(exitStatus, 0) << report;
	EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
	EXPECT_NE(report.find("ok tools/call: createScene("), std::string::npos) << report;
	EXPECT_NE(report.find("ok tools/list: each adapter tool has the hints"), std::string::npos) << report;
	EXPECT_NE(report.find("ok tools/list: the directional push's setDirection and setMagnitude, of 49 characters, are tools"), std::string::npos) << report;

	const auto traces = m_traces.entries();
	EXPECT_EQ(std::ranges::count_if(traces, [] (const auto & entry) { return entry.message.starts_with("Command not exposed as a tool: "); }), 2);
	EXPECT_EQ(m_traces.count(Severity::Warning, Console::MCP::Server::ClassId, "Command not exposed as a tool: 'Core.SceneManagerService.CelestialClock.findObservationWindows' \u2192 "
		"'SceneManager_CelestialClock_findObservationWindows': not a valid tool name (1 to 49 characters of A-Za-z0-9_-)."), 1U);
	EXPECT_EQ(m_traces.count(Severity::Warning, Console::MCP::Server::ClassId, "Command not exposed as a tool: 'Core.SceneManagerService.DirectionalLight.setShadowMapRenderedOnce' \u2192 "
		"'SceneManager_DirectionalLight_setShadowMapRenderedOnce': not a valid tool name (1 to 49 characters of A-Za-z0-9_-)."), 1U);

	/* The "default" material gave a flat ground spanning twice the boundary. */
	const auto field = m_manager.getScene("Field");
	ASSERT_NE(field, nullptr);
	const auto ground = std::dynamic_pointer_cast< Graphics::Renderable::BasicGroundResource >(field->groundLevel());
	ASSERT_NE(ground, nullptr);
	EXPECT_EQ(ground->name(), "ConsoleGround");
	EXPECT_FLOAT_EQ(ground->boundingBox().maximum[0] - ground->boundingBox().minimum[0], 40.0F);
	EXPECT_FLOAT_EQ(ground->boundingBox().maximum[2] - ground->boundingBox().minimum[2], 40.0F);
}

/*
 * The errors the component adapters share, as one table the official client runs against every adapter command over MCP
 * (adapter-errors.mjs): "No active scene !" before the scene is enabled (a command's own refusal first), then an
 * unknown, an ambiguous and a mistyped target, a missing component, the command's own refusal ahead of a missing
 * entity, and a number given as "inf" or 1e39, each with its exact text and the adapter's state unchanged.
 */
TEST_F(SceneManagerConsoleGPUTest, TheComponentAdaptersShareTheirErrorsOverMCP)
{
	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");
	ASSERT_NE(m_controller->mcpServer(), nullptr);

	const auto [exitStatus, report] = this->runAdapterSceneClient("adapter-errors.mjs");
	EXPECT_EQ(exitStatus, 0) << report;
	EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
	EXPECT_NE(report.find("ok tools/call: no adapter's state changed"), std::string::npos) << report;
	EXPECT_EQ(m_manager.activeScene(), m_manager.getScene("Hotel"));
}

/*
 * The ranges the light and camera commands state, run by the official client over MCP on a table of tools
 * (adapter-ranges.mjs): each parameter's description states its range, a value outside it (2^64, past a ceiling, below
 * a floor) is refused naming the argument and the range, a value no float holds (5e-324) is refused as it is read, each
 * component's state unchanged; the bounds themselves are taken.
 */
TEST_F(SceneManagerConsoleGPUTest, TheComponentAdaptersRefuseValuesOutsideTheirStatedRangesOverMCP)
{
	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");
	ASSERT_NE(m_controller->mcpServer(), nullptr);

	const auto [exitStatus, report] = this->runAdapterSceneClient("adapter-ranges.mjs");
	EXPECT_EQ(exitStatus, 0) << report;
	EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
	EXPECT_NE(report.find("ok tools/call: the upper bounds are taken"), std::string::npos) << report;
	EXPECT_EQ(m_manager.activeScene(), m_manager.getScene("Hotel"));
}
