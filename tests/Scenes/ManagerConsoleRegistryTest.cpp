#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ManagerConsoleTesting.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Component/Microphone.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/SceneTesting.hpp"

/* The scene manager's registry, root-node, query and targeting commands, typed at the console. */

using namespace Ovl;
using Base::Severity;
using Scenes::Node;
using Tests::SceneExchange;
using Strings = std::vector< std::string >;

namespace
{
	using SceneManagerRegistryTest = Tests::SceneManagerConsoleFixture;

	/** @brief Runs the exchanges in order, each answering its one output. */
	void
	runExchanges (const std::vector< SceneExchange > & exchanges, const std::function< Tests::CommandReply (const std::string &) > & run)
	{
		for ( const auto & exchange : exchanges )
		{
			const auto reply = run(exchange.line);
			Tests::expectExchange(exchange, reply.success, reply.messages, reply.severities);
		}
	}
}

/* The refusals that leave nothing behind, each before any scene is registered; a camera node named like the root is
 * one of them, so no answer claims a camera the scene lacks. */
TEST_F(SceneManagerRegistryTest, CreateSceneRefusalsLeaveTheRegistryAsItWas)
{
	ASSERT_NE(m_manager.newScene("Main", 50.0F), nullptr);

	runExchanges({
		{"createScene(Main, 10, Other, 0, 0, 0)", false, Severity::Error, "Scene 'Main' already exists !"},
		{"createScene(Sky, 10, Cam, 0, 0, 0, NoSuchSky, default)", false, Severity::Error, "Unknown skybox 'NoSuchSky' (listResources(SkyBoxResource) lists them). No scene was created."},
		{"createScene(Rooted, 10, root, 0, 0, 0)", false, Severity::Error, "The camera node cannot be named 'root' (the root node of every scene has that name). No scene was created."},
		{"createScene(Short, 10, Cam, 0, 0)", false, Severity::Error, "Missing argument 'camZ' (float: Camera world Z, in metres.)"},
	}, [this] (const std::string & line) { return this->run(line); });

	EXPECT_EQ(m_manager.getSceneNames(), Strings{"Main"});
}

TEST_F(SceneManagerRegistryTest, EnableAndDeleteNameTheirSceneAndFailWithoutChange)
{
	ASSERT_NE(this->activeScene("Main"), nullptr);
	ASSERT_NE(m_manager.newScene("Other", 10.0F), nullptr);

	runExchanges({
		{"enableScene(Main)", false, Severity::Error, "Failed to enable scene 'Main' ! The scene 'Main' is still active. Disable it before !"},
		{"enableScene(Other)", false, Severity::Error, "Failed to enable scene 'Other' ! The scene 'Main' is still active. Disable it before !"},
		{"enableScene(main)", false, Severity::Error, "Scene 'main' not found !"},
		{"deleteScene(Ghost)", false, Severity::Error, "Failed to delete scene 'Ghost' ! Scene 'Ghost' doesn't exist and so can't be deleted !"},
		{"deleteScene(Main)", true, Severity::Success, "Scene 'Main' deleted."},
		{"listEntities()", false, Severity::Error, "No active scene !"},
		{"enableScene(Other)", true, Severity::Success, "Scene 'Other' enabled."},
		{"getActiveSceneName()", true, Severity::Info, "The active scene is 'Other'"},
	}, [this] (const std::string & line) { return this->run(line); });

	EXPECT_EQ(m_manager.getSceneNames(), Strings{"Other"});
}

/* Every command that needs the active scene says so, and changes nothing; the two questions only warn. */
TEST_F(SceneManagerRegistryTest, WithoutAnActiveSceneTheCommandsAnswerSo)
{
	for ( const auto * line : {"listEntities()", "listEntityComponents(A)", "highlightEntity(A)", "addHighlight(A)", "removeHighlight(A)",
		"clearHighlight()", "getHighlights()", "createNode(A)", "createNode(A, 1, 2, 3)", "destroyNode(A)", "attachCamera(A, C)",
		"attachMicrophone(A, M)", "setGround()", "getGroundLevel(1, 2)", "loadGLTF(cube.glb)", "addMesh(default, Box, 0, 0, 0)", "targetActiveScene()"} )
	{
		const auto reply = this->run(line);
		EXPECT_FALSE(reply.success) << line;
		EXPECT_EQ(reply.messages, Strings{"No active scene !"}) << line;
		EXPECT_EQ(reply.severities, std::vector< Severity >{Severity::Error}) << line;
	}

	for ( const auto * line : {"getActiveSceneName()", "getWorldSoundCount()"} )
	{
		const auto reply = this->run(line);
		EXPECT_TRUE(reply.success) << line;
		EXPECT_EQ(reply.messages, Strings{"No active scene !"}) << line;
		EXPECT_EQ(reply.severities, std::vector< Severity >{Severity::Warning}) << line;
	}

	/* The exclusive accesses were all withdrawn, the deleted scene's destruction off this thread included. */
	m_manager.waitForRetiredScenes();
	EXPECT_EQ(m_manager.announcedExclusiveAccesses(), 0);
}

TEST_F(SceneManagerRegistryTest, RootNodesAreCreatedAndDestroyedAtTheTopLevelOnly)
{
	/* The coordinates are checked before the scene is looked at. */
	EXPECT_EQ(this->run("createNode(Box, 1, 2)").messages, Strings{"createNode(): give all three coordinates (x, y, z) or none."});

	const auto scene = this->activeScene("Main");

	runExchanges({
		{"createNode(Box, 1, 2)", false, Severity::Error, "createNode(): give all three coordinates (x, y, z) or none."},
		{"createNode(Box)", true, Severity::Success, "Node 'Box' created at origin."},
		{"createNode(Crate, 1.5, -2, 1e6)", true, Severity::Success, "Node 'Crate' created at (1.5, -2, 1e+06)."},
		{"createNode(Box, 0, 0, 0)", false, Severity::Error, "Failed to create node 'Box' !"},
		{"createNode(root)", false, Severity::Error, "Failed to create node 'root' !"},
		{"createNode(Tall, 1, two, 3)", false, Severity::Error, "Argument 'y' expects a float, got 'two'."},
		{"destroyNode(Inner)", false, Severity::Error, "Node 'Inner' not found !"},
		{"destroyNode(Box)", true, Severity::Success, "Node 'Box' destroyed."},
		{"destroyNode(Box)", false, Severity::Error, "Node 'Box' not found !"},
	}, [this] (const std::string & line) {
		if ( line == "destroyNode(Inner)" )
		{
			/* A deeper node of that name is not reached. */
			m_manager.activeScene()->root()->findChild("Crate")->createChild("Inner");
		}

		return this->run(line);
	});

	const auto crate = scene->root()->findChild("Crate");
	ASSERT_NE(crate, nullptr);
	EXPECT_EQ(crate->getWorldCoordinates().position()[0], 1.5F);
	EXPECT_EQ(crate->getWorldCoordinates().position()[2], 1e6F);
	EXPECT_EQ(scene->root()->findChild("Box"), nullptr);
	EXPECT_EQ(m_manager.announcedExclusiveAccesses(), 0);
}

TEST_F(SceneManagerRegistryTest, AnAttachedCameraBecomesTheActiveOneAndAFullNodeRefusesIt)
{
	const auto scene = this->activeScene("Main");
	ASSERT_TRUE(this->run("createNode(Drone)").success);
	ASSERT_TRUE(this->run("createNode(Full)").success);
	const auto full = scene->root()->findChild("Full");

	for ( size_t index = 0; index < Scenes::AbstractEntity::MaxComponents; ++index )
	{
		Tests::linkRecorder(*full, "Slot" + std::to_string(index));
	}

	runExchanges({
		{"attachCamera(Drone, DroneCamera)", true, Severity::Success, "Camera 'DroneCamera' attached to node 'Drone' and set as active."},
		{"attachCamera(Nowhere, Eye)", false, Severity::Error, "Node 'Nowhere' not found !"},
		{"attachCamera(Full, Eye)", false, Severity::Error, "Failed to attach camera 'Eye' !"},
	}, [this] (const std::string & line) { return this->run(line); });

	ASSERT_NE(scene->activeCamera(), nullptr);
	EXPECT_EQ(scene->activeCamera()->name(), "DroneCamera");
}

/* A console-built scene is lit in physical units (its 5000 lx ambient light): its camera exposes and tone-maps it
 * (HDR on, automatic exposure), or the frame would clip to white. */
TEST_F(SceneManagerRegistryTest, TheCameraOfACreatedSceneTurnsItsHDROnWithAutomaticExposure)
{
	/* Without a device the scene's light set cannot start, so it is created and set up but not enabled: a failure
	 * that says so; its camera is what this test looks at. */
	const auto answer = this->run("createScene(Lit, 10, Eye, 0, 1, 3)");
	EXPECT_FALSE(answer.success);
	ASSERT_FALSE(answer.messages.empty());
	EXPECT_TRUE(answer.messages.back().starts_with("Scene 'Lit' created but failed to enable: ")) << answer.messages.back();

	const auto scene = m_manager.getScene("Lit");
	ASSERT_NE(scene, nullptr);
	const auto camera = scene->activeCamera();
	ASSERT_NE(camera, nullptr);
	EXPECT_EQ(camera->name(), "EyeCamera");
	EXPECT_TRUE(camera->isHDREnabled());
	EXPECT_TRUE(camera->autoExposure.load());
	EXPECT_TRUE(camera->requiresPostProcessing());
}

/* The microphone is built before the scene's default one is dropped: a refused microphone leaves the scene listening. */
TEST_F(SceneManagerRegistryTest, AttachMicrophoneDropsTheDefaultMicrophoneOnlyOnceItsOwnIsBuilt)
{
	const auto scene = this->activeScene("Main");
	ASSERT_NE(scene->root()->findChild(Scenes::Scene::DefaultMicrophoneNodeName), nullptr);
	ASSERT_TRUE(this->run("createNode(Full)").success);
	ASSERT_TRUE(this->run("createNode(Ear)").success);
	const auto full = scene->root()->findChild("Full");

	for ( size_t index = 0; index < Scenes::AbstractEntity::MaxComponents; ++index )
	{
		Tests::linkRecorder(*full, "Slot" + std::to_string(index));
	}

	runExchanges({
		{"attachMicrophone(Full, Mic)", false, Severity::Error, "Failed to attach microphone 'Mic' !"},
		{"attachMicrophone(Nowhere, Mic)", false, Severity::Error, "Node 'Nowhere' not found !"},
	}, [this] (const std::string & line) { return this->run(line); });

	EXPECT_NE(scene->root()->findChild(Scenes::Scene::DefaultMicrophoneNodeName), nullptr);

	runExchanges({
		{"attachMicrophone(Ear, Mic)", true, Severity::Success, "Microphone 'Mic' attached to node 'Ear'."},
		/* Without a default microphone node the answer is the same. */
		{"attachMicrophone(Ear, Spare)", true, Severity::Success, "Microphone 'Spare' attached to node 'Ear'."},
	}, [this] (const std::string & line) { return this->run(line); });

	EXPECT_EQ(scene->root()->findChild(Scenes::Scene::DefaultMicrophoneNodeName), nullptr);
	EXPECT_NE(scene->root()->findChild("Ear")->getComponent("Mic"), nullptr);
}

TEST_F(SceneManagerRegistryTest, TheQueriesAnswerPlainTexts)
{
	EXPECT_EQ(this->run("listScenes()").messages, Strings{"Scenes : \n"});

	for ( const auto * name : {"b", "a", "C"} )
	{
		ASSERT_NE(m_manager.newScene(name, 10.0F), nullptr);
	}

	ASSERT_TRUE(m_manager.enableScene(m_manager.getScene("a")));

	runExchanges({
		{"listScenes()", true, Severity::Info, "Scenes : \n - 'C'\n - 'a'\n - 'b'\n"},
		{"getActiveSceneName()", true, Severity::Info, "The active scene is 'a'"},
		{"getWorldSoundCount()", true, Severity::Info, "World sounds playing: 0 / 16."},
		{"listScenes(extra)", false, Severity::Error, "Too many arguments: 1 given, at most 0 accepted."},
	}, [this] (const std::string & line) { return this->run(line); });
}

/* The targets are the console's own: a scene other than the active one can be listed and pointed into. */
TEST_F(SceneManagerRegistryTest, TheTargetedSceneNeedNotBeTheActiveOne)
{
	runExchanges({
		{"listNodes()", false, Severity::Error, "You must target a scene before !"},
		{"targetNode(A)", false, Severity::Error, "You must target a scene before !"},
		{"listStaticEntities()", false, Severity::Error, "You must target a scene before !"},
		{"targetStaticEntity(A)", false, Severity::Error, "You must target a scene before !"},
	}, [this] (const std::string & line) { return this->run(line); });

	const auto active = this->activeScene("Active");
	active->root()->createChild("Elsewhere");
	auto side = m_manager.newScene("Side", 10.0F);
	ASSERT_NE(side, nullptr);

	for ( const auto * name : {"b", "A", "a"} )
	{
		side->root()->createChild(name);
	}

	side->root()->findChild("a")->createChild("Nested");
	static_cast< void >(side->createStaticEntity("Rock", Node::Frame{}));

	runExchanges({
		{"targetScene(side)", false, Severity::Error, "The scene 'side' doesn't exists !"},
		{"targetScene(Side)", true, Severity::Success, "Now targeting scene 'Side'."},
		{"listNodes()", true, Severity::Info, "Nodes : \n - 'A'\n - 'a'\n - 'b'\n"},
		{"targetNode(Nested)", false, Severity::Error, "The node 'Nested' doesn't exists !"},
		{"targetNode(a)", true, Severity::Success, "Now targeting node 'a' from scene 'Side'."},
		{"listStaticEntities()", true, Severity::Info, "Static entities : \n - 'Rock'\n"},
		{"targetStaticEntity(Stone)", false, Severity::Error, "The static entity 'Stone' doesn't exists !"},
		{"targetStaticEntity(Rock)", true, Severity::Success, "Now targeting static entity 'Rock' from scene 'Side'."},
		{"targetActiveScene()", true, Severity::Success, "Now targeting scene 'Active'."},
		{"listNodes()", true, Severity::Info, "Nodes : \n - 'DefaultCameraNode'\n - 'DefaultMicrophoneNode'\n - 'Elsewhere'\n"},
		{"listStaticEntities()", true, Severity::Info, "Static entities : \n"},
	}, [this] (const std::string & line) { return this->run(line); });

	/* Once the targeted scene is gone, nothing is targeted. */
	ASSERT_TRUE(this->run("targetScene(Side)").success);
	side.reset();
	ASSERT_TRUE(m_manager.deleteScene("Side"));
	EXPECT_EQ(this->run("listNodes()").messages, Strings{"You must target a scene before !"});
	/* The deleted scene is destroyed off this thread, inside an exclusive access of its own: none is left announced once it is. */
	m_manager.waitForRetiredScenes();
	EXPECT_EQ(m_manager.announcedExclusiveAccesses(), 0);
}
