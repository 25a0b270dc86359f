#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Console/Controller.hpp"
#include "Console/MCP/Server.hpp"
#include "Console/RemoteListener.hpp"
#include "Graphics/Renderable/BasicGroundResource.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/SelectionOutline.hpp"
#include "ManagerConsoleTesting.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Component/Microphone.hpp"
#include "Scenes/Node.hpp"
#include "Settings.hpp"
#include "Support/ExternalTool.hpp"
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
			{"createScene(Rooted, 50, root, 0, 1.5, 4)", false, Severity::Error, "The camera node cannot be named 'root' (the root node of every scene has that name). No scene was created."},
			{"createScene(Main, 50, Cam, 0, 1.5, 4, NoSky)", false, Severity::Error, "Unknown skybox 'NoSky' (listResources(SkyBoxResource) lists them). No scene was created."},
			{"createScene(Main, 50, Cam, 0, 1.5, 4)", true, Severity::Success, "Scene 'Main' created and enabled (boundary: 50, camera: Cam)."},
			{"createScene(Main, 50, Cam, 0, 1.5, 4)", false, Severity::Error, "Scene 'Main' already exists !"},
			{"createNode(Box, 1, 2)", false, Severity::Error, "createNode(): give all three coordinates (x, y, z) or none."},
			{"createNode(Box, 1, 2, 3)", true, Severity::Success, "Node 'Box' created at (1, 2, 3)."},
			{"highlightEntity(Crate)", false, Severity::Error, "No entity at 'Crate' in the scene 'Main' (SceneManager listEntities() gives every entity's address)."},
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
			{"deleteScene(Main)", false, Severity::Error, "Failed to delete scene 'Main' !"},
			{"listScenes()", true, Severity::Info, "Scenes : \n"},
		};

		return exchanges;
	}

	/** @brief The scene manager under "Core" in a console controller with its remote listener and MCP server on loopback. */
	class SceneManagerConsoleGPUTest : public Tests::SceneManagerConsoleFixture
	{
		protected:

			SceneManagerConsoleGPUTest () : SceneManagerConsoleFixture{true} { }

			void
			SetUp () override
			{
				Tests::enableLoopbackConsoles(m_harness.platform().settings());

				SceneManagerConsoleFixture::SetUp();

				if ( this->HasFatalFailure() )
				{
					return;
				}

				m_controller = std::make_unique< Console::Controller >(m_harness.platform().primaryServices());
				ASSERT_TRUE(m_core.registerToConsole(*m_controller));
				ASSERT_TRUE(m_controller->initialize());
			}

			void
			TearDown () override
			{
				if ( m_controller != nullptr )
				{
					m_controller->terminate();
				}

				SceneManagerConsoleFixture::TearDown();
			}

			void
			expectStyleClamped ()
			{
				const auto style = m_harness.renderer().selectionOutline().style();
				EXPECT_EQ(style.color, (std::array< float, 4 >{1.0F, 0.0F, 0.5F, 1.0F}));
				EXPECT_EQ(style.width, 8.0F);
				EXPECT_EQ(style.hiddenOpacity, 1.0F);
			}

			Tests::ScratchDirectory m_scratch;
			std::unique_ptr< Console::Controller > m_controller;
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

	/* Registered and set up, but another scene is active. */
	const auto side = this->run("createScene(Side, 12.5, Eye, 0, 0, 0)");
	EXPECT_TRUE(side.success);
	EXPECT_EQ(side.messages, Strings{"Scene 'Side' created but failed to enable."});
	EXPECT_EQ(side.severities, std::vector< Severity >{Severity::Warning});
	EXPECT_EQ(m_manager.activeScene(), scene);

	ASSERT_NE(m_manager.getScene("Side"), nullptr);
	EXPECT_NE(m_manager.getScene("Side")->root()->findChild("Eye"), nullptr);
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

/* The same session sent by socat as one batch: the same answers, in the protocol's JSON lines. */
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

/* The commands are MCP tools: the official client lists them with their hints and help texts and drives a scene. */
TEST_F(SceneManagerConsoleGPUTest, TheCommandsAreMCPToolsForTheOfficialClient)
{
	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");
	ASSERT_NE(m_controller->mcpServer(), nullptr);

	const auto output = m_scratch.path() / "client.txt";
	const pid_t client = Tests::startTool({"node", std::string{OVALIS_MCP_CLIENT_DIR} + "/scene-tools.mjs", m_controller->mcpServer()->endpoint()}, output);
	ASSERT_GT(client, 0);

	const int exitStatus = Tests::awaitTool(client, std::chrono::seconds{60}, [this] { m_controller->poll(); });
	const auto report = Tests::ScratchDirectory::read(output);
	EXPECT_EQ(exitStatus, 0) << report;
	EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
	EXPECT_NE(report.find("ok tools/call: createScene("), std::string::npos) << report;

	/* The "default" material gave a flat ground spanning twice the boundary. */
	const auto field = m_manager.getScene("Field");
	ASSERT_NE(field, nullptr);
	const auto ground = std::dynamic_pointer_cast< Graphics::Renderable::BasicGroundResource >(field->groundLevel());
	ASSERT_NE(ground, nullptr);
	EXPECT_EQ(ground->name(), "ConsoleGround");
	EXPECT_FLOAT_EQ(ground->boundingBox().maximum[0] - ground->boundingBox().minimum[0], 40.0F);
	EXPECT_FLOAT_EQ(ground->boundingBox().maximum[2] - ground->boundingBox().minimum[2], 40.0F);
}
