#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Manager.hpp"
#include "Base/ObserverTrait.hpp"
#include "Console/Output.hpp"
#include "Input/Manager.hpp"
#include "Notifier.hpp"
#include "Overlay/Manager.hpp"
#include "Resources/Container.hpp"
#include "Scenes/Containers.hpp"
#include "Scenes/DefinitionResource.hpp"
#include "Scenes/Manager.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/AVConsole/Manager.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/Component/NodeAnimation.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Loaders/SceneData.hpp"
#include "Scenes/Viewers/ImageViewer.hpp"
#include "Scenes/Viewers/ModelViewer.hpp"
#include "Settings.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Instance.hpp"

/* The scene manager's registry, active scene and definition loaders over a renderer that is not started (the scenes
 * have no GPU side) and a started resource manager holding the scene-definition container. */

using namespace Ovl;
using Base::Severity;
using Scenes::Manager;

namespace
{
	constexpr auto Tag{"SceneManagerService"};

	/**
	 * @brief The codes a manager sends, in order, with the name of the scene each payload carries ("" without one). A
	 * created scene gets a primary video output at once (the renderer is not started: it has no swap chain to give).
	 */
	class Journal final : public Base::ObserverTrait
	{
		public:

			bool
			onNotification (const Base::ObservableTrait * /*observable*/, int32_t code, const Base::Any & data) override
			{
				const auto * scene = data.get< std::shared_ptr< Scenes::Scene > >();

				if ( code == Manager::SceneCreated && scene != nullptr && *scene != nullptr )
				{
					EXPECT_TRUE((*scene)->AVConsoleManager().addVideoDevice(std::make_shared< Tests::FakeRenderTarget >("Output"), true));
				}

				events.emplace_back(code, scene != nullptr && *scene != nullptr ? (*scene)->name() : "");

				return true;
			}

			std::vector< std::pair< int32_t, std::string > > events;
	};

	class SceneManagerTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				Scenes::declareContainers(m_harness.resources());
				ASSERT_TRUE(m_harness.resources().initialize());
				ASSERT_TRUE(m_manager.initialize());

				m_journal.observe(&m_manager);
			}

			void
			TearDown () override
			{
				m_journal.forget(&m_manager);
				static_cast< void >(m_manager.terminate());
			}

			/** @brief A definition file in the scratch directory. */
			[[nodiscard]]
			std::filesystem::path
			writeDefinition (const std::string & fileName, const std::string & json) const
			{
				const auto path = m_directory.path() / fileName;
				std::ofstream{path} << json;

				return path;
			}

			Tests::ScratchDirectory m_directory;
			Tests::RendererHarness m_harness{{"--window-less"}};
			Audio::Manager m_audio;
			Input::Manager m_input{m_harness.platform().primaryServices(), m_harness.platform().window()};
			Overlay::Manager m_overlay{m_harness.platform().primaryServices(), m_harness.resources()};
			Notifier m_notifier{m_overlay, 0};
			Manager m_manager{m_harness.platform().primaryServices(), m_harness.resources(), m_input, m_audio, m_notifier};
			Journal m_journal;
			Tests::TraceCapture m_traces;
	};

	using Events = std::vector< std::pair< int32_t, std::string > >;
}

TEST_F(SceneManagerTest, TheLifecycleNotifiesItsCodesInOrderAndDeletingTheActiveSceneDisablesItFirst)
{
	const auto scene = m_manager.newScene("A", 100.0F);
	ASSERT_NE(scene, nullptr);
	ASSERT_TRUE(m_manager.enableScene(scene));
	EXPECT_EQ(m_manager.activeScene(), scene);

	ASSERT_TRUE(m_manager.disableActiveScene());
	EXPECT_EQ(m_manager.activeScene(), nullptr);
	EXPECT_FALSE(m_manager.disableActiveScene());

	ASSERT_TRUE(m_manager.enableScene(scene));
	ASSERT_TRUE(m_manager.deleteScene("A"));

	EXPECT_EQ(m_journal.events, (Events{
		{Manager::SceneCreated, "A"}, {Manager::SceneEnabled, "A"}, {Manager::SceneDisabled, "A"},
		{Manager::SceneEnabled, "A"}, {Manager::SceneDisabled, "A"}, {Manager::SceneDeleted, ""}}));
	EXPECT_EQ(m_manager.activeScene(), nullptr);
	EXPECT_TRUE(m_manager.getSceneNames().empty());
	EXPECT_EQ(m_traces.count(Severity::Success, Tag, "Scene 'A' loaded !"), 2U);

	/* The registry and then the retirement, which lets it go once the frames in flight are done, held the last
	 * reference but ours. */
	m_manager.waitForRetiredScenes();
	EXPECT_EQ(scene.use_count(), 1);
}

TEST_F(SceneManagerTest, TheRegistryRefusesWhatWouldBreakItsInvariants)
{
	const auto first = m_manager.newScene("Beta", 10.0F);
	ASSERT_NE(first, nullptr);
	ASSERT_NE(m_manager.newScene("alpha", 10.0F), nullptr);
	ASSERT_NE(m_manager.newScene("Alpha", 10.0F), nullptr);

	/* A taken name: null, the registry unchanged. */
	EXPECT_EQ(m_manager.newScene("Beta", 20.0F), nullptr);
	EXPECT_EQ(m_traces.count(Severity::Error, Tag, "A scene named 'Beta' already exists ! Delete it first or enable it."), 1U);
	EXPECT_EQ(m_manager.getScene("Beta"), first);

	/* Ascending byte order, whatever the creation order. */
	EXPECT_EQ(m_manager.getSceneNames(), (std::vector< std::string >{"Alpha", "Beta", "alpha"}));

	/* One active scene at a time. */
	ASSERT_TRUE(m_manager.enableScene(first));
	EXPECT_FALSE(m_manager.enableScene(m_manager.getScene("Alpha")));
	EXPECT_EQ(m_traces.count(Severity::Warning, Tag, "The scene 'Beta' is still active. Disable it before !"), 1U);
	EXPECT_EQ(m_manager.activeScene(), first);

	ASSERT_TRUE(m_manager.disableActiveScene());
	EXPECT_FALSE(m_manager.enableScene(nullptr));
	EXPECT_EQ(m_traces.count(Severity::Error, Tag, "The scene pointer is null !"), 1U);

	/* An unknown name: false, traced, nothing notified. */
	const auto notified = m_journal.events.size();
	EXPECT_FALSE(m_manager.deleteScene("Gamma"));
	EXPECT_EQ(m_traces.count(Severity::Error, Tag, "Scene 'Gamma' doesn't exist and so can't be deleted !"), 1U);
	EXPECT_EQ(m_journal.events.size(), notified);
	EXPECT_EQ(m_manager.getScene("Gamma"), nullptr);
}

TEST_F(SceneManagerTest, AnApplicationTargetingVulkanBelowOnePointTwoCreatesNoScene)
{
	m_harness.platform().instance().setTargetAPIVersion(VK_API_VERSION_1_1);

	EXPECT_EQ(m_manager.newScene("Old", 10.0F), nullptr);
	EXPECT_EQ(m_traces.count(Severity::Error, Tag, "The scene 'Old' cannot be created: the application targets Vulkan 1.1, which draws the overlay only (a scene needs Vulkan 1.2)."), 1U);
	EXPECT_TRUE(m_manager.getSceneNames().empty());
	EXPECT_TRUE(m_journal.events.empty());
}

TEST_F(SceneManagerTest, ConsoleDefinitionsAnswerOneReplyEachAndLeaveNoDefinitionBehind)
{
	struct Case
	{
		const char * json;
		bool result;
		Severity severity;
		const char * reply;
	};

	const std::vector< Case > cases{
		{"{x", false, Severity::Error, "Invalid JSON !"},
		{"[1, 2]", false, Severity::Error, "Failed to load scene definition !"},
		{R"({"Name": "A", "Boundary": 50, "Nodes": [{"Name": "Cam", "Position": [0, 1, 5], "LookAt": [0, 0, 0]}]})", true, Severity::Success, "Scene 'A' loaded from JSON and enabled."},
		/* A second console text builds: the first definition was released. */
		/* Built and registered beside the active one, not enabled: not all that was asked, a failure. */
		{R"({"Name": "B"})", false, Severity::Warning, "Scene 'B' loaded but failed to enable: The scene 'A' is still active. Disable it before !"},
		{R"({"Name": "A"})", false, Severity::Error, "Scene 'A' already exists !"},
		/* Nothing to build: the scene goes, so that the same text fails the same way again. */
		{"{}", false, Severity::Error, "Failed to build scene 'NoName' from JSON !"},
		{"{}", false, Severity::Error, "Failed to build scene 'NoName' from JSON !"},
	};

	for ( const auto & [json, result, severity, reply] : cases )
	{
		std::vector< Console::Output > outputs;

		EXPECT_EQ(m_manager.loadSceneFromJson(json, outputs), result) << json;
		ASSERT_EQ(outputs.size(), 1U) << json;
		EXPECT_EQ(outputs[0].severity, severity) << json;
		EXPECT_EQ(outputs[0].message, reply) << json;
	}

	EXPECT_EQ(m_manager.getSceneNames(), (std::vector< std::string >{"A", "B"}));
	EXPECT_EQ(m_manager.activeScene(), m_manager.getScene("A"));
	EXPECT_EQ(m_manager.getScene("A")->boundary(), 50.0F);
	EXPECT_NE(m_manager.getScene("A")->root()->findChild("Cam"), nullptr);

	/* No SceneLoaded on this path. */
	for ( const auto & [code, name] : m_journal.events )
	{
		EXPECT_NE(code, Manager::SceneLoaded) << name;
	}

	EXPECT_FALSE(m_harness.resources().container< Scenes::DefinitionResource >()->isResourceExists(Manager::ConsoleDefinitionName));
}

TEST_F(SceneManagerTest, DefinitionFilesBuildScenesThatStayDisabledAndAStemLoadsOnce)
{
	const auto first = writeDefinition("forest.json", R"({"Name": "Forest", "Boundary": 300, "Nodes": [{"Name": "Tree"}]})");
	const auto broken = writeDefinition("broken.json", R"({"Name": )");
	const auto empty = writeDefinition("empty.json", "{}");

	const auto loading = m_manager.loadScene(first);
	ASSERT_NE(loading.scene, nullptr);
	ASSERT_NE(loading.definition, nullptr);
	EXPECT_EQ(loading.scene->name(), "Forest");
	EXPECT_EQ(loading.scene->boundary(), 300.0F);
	EXPECT_NE(loading.scene->root()->findChild("Tree"), nullptr);
	EXPECT_EQ(m_manager.activeScene(), nullptr);
	EXPECT_EQ(m_journal.events, (Events{{Manager::SceneCreated, "Forest"}, {Manager::SceneLoaded, "Forest"}}));

	/* The definition "forest" is still known to its container. */
	const auto again = m_manager.loadScene(first);
	EXPECT_EQ(again.scene, nullptr);
	EXPECT_EQ(again.definition, nullptr);
	EXPECT_EQ(m_traces.count(Severity::Error, Tag, "Unable to create the new scene 'forest' ! Loading cancelled ..."), 1U);

	const auto unreadable = m_manager.loadScene(broken);
	EXPECT_EQ(unreadable.scene, nullptr);
	EXPECT_NE(unreadable.definition, nullptr);
	EXPECT_EQ(m_traces.count(Severity::Error, Tag, "Unable to load Definition from '" + broken.string() + "' file ! Loading cancelled ..."), 1U);

	/* A build that fails leaves no scene behind. */
	const auto unbuilt = m_manager.loadScene(empty);
	EXPECT_EQ(unbuilt.scene, nullptr);
	EXPECT_EQ(m_traces.count(Severity::Error, Tag, "Unable to build scene 'NoName' from definition ! Loading cancelled ..."), 1U);
	EXPECT_EQ(m_manager.getSceneNames(), (std::vector< std::string >{"Forest"}));

	/* A name no store declares. */
	EXPECT_EQ(m_manager.loadScene(std::string{"Nowhere"}).scene, nullptr);
	EXPECT_EQ(m_traces.count(Severity::Error, Tag, "There is no scene named 'Nowhere' in store ! Loading cancelled ..."), 1U);
}

TEST_F(SceneManagerTest, TerminationDisablesAndRemovesEverySceneAndNamesTheOnesStillHeld)
{
	const auto held = m_manager.newScene("Held", 10.0F);
	ASSERT_NE(m_manager.newScene("Free", 10.0F), nullptr);
	ASSERT_TRUE(m_manager.enableScene(held));
	m_journal.events.clear();

	ASSERT_TRUE(m_manager.terminate());

	EXPECT_EQ(m_traces.count(Severity::Error, Tag, "The scene 'Held' smart pointer still have 2 uses ! Force a call to Scene::destroy()."), 1U);
	EXPECT_EQ(m_traces.count(Severity::Success, Tag, "Removing scene 'Free' ..."), 1U);
	EXPECT_EQ(m_journal.events, (Events{{Manager::SceneDisabled, "Held"}, {Manager::SceneDeleted, ""}, {Manager::SceneDeleted, ""}}));
	EXPECT_TRUE(m_manager.getSceneNames().empty());
	EXPECT_EQ(held.use_count(), 1);
}

TEST_F(SceneManagerTest, AnExclusiveAccessRunsOnTheActiveSceneOnlyAndAlwaysWithdraws)
{
	int calls = 0;

	m_manager.withExclusiveActiveScene([&calls] (Scenes::Scene &) { ++calls; });
	EXPECT_EQ(calls, 0);
	EXPECT_EQ(m_manager.announcedExclusiveAccesses(), 0);

	const auto scene = m_manager.newScene("A", 10.0F);
	ASSERT_TRUE(m_manager.enableScene(scene));

	const Scenes::Scene * seen = nullptr;
	m_manager.withExclusiveActiveScene([&] (Scenes::Scene & active) {
		seen = &active;
		++calls;
		/* Held to itself: the count is up and no reader gets the scene lock. */
		EXPECT_EQ(m_manager.announcedExclusiveAccesses(), 1);
		EXPECT_FALSE(m_manager.sceneMutex().try_lock_shared());
		EXPECT_FALSE(m_manager.logicMutex().try_lock());
	});

	EXPECT_EQ(calls, 1);
	EXPECT_EQ(seen, scene.get());
	EXPECT_EQ(m_manager.announcedExclusiveAccesses(), 0);
	ASSERT_TRUE(m_manager.logicMutex().try_lock());
	m_manager.logicMutex().unlock();
}

/* The loaders are asked with the lower-cased extension; the model viewer also takes the mesh reader's files. */
TEST_F(SceneManagerTest, FilesAreOfferedToTheLoadersByTheirLowerCasedExtensionAndTheMeshFilesToTheViewer)
{
	struct Case
	{
		const char * path;
		const char * extension;
		bool loader;
		bool viewer;
	};

	const std::vector< Case > cases{
		{"/models/X.GLB", ".glb", true, true},
		{"/models/scene.gltf", ".gltf", true, true},
		{"/models/box.OBJ", ".obj", false, true},
		{"/models/bob.md5mesh", ".md5mesh", false, true},
		{"/models/part.Stl", ".stl", false, true},
		{"/models/README", ".", false, false},
		{"/models/notes.txt", ".txt", false, false},
		{"/models/scene.json", ".json", false, false},
		{"/models/archive.obj.gz", ".gz", false, false}
	};

	for ( const auto & [path, extension, loader, viewer] : cases )
	{
		EXPECT_EQ(Manager::sceneLoaderExtension(path), extension) << path;
		EXPECT_EQ(m_manager.createSceneLoader(path) != nullptr, loader) << path;
		EXPECT_EQ(Scenes::Viewers::ModelViewer::handlesFile(m_manager, path), viewer) << path;
	}

	EXPECT_TRUE(m_manager.getSceneNames().empty());
}

TEST_F(SceneManagerTest, AModelFileNoReaderTakesIsRefusedBeforeAnySceneIsMade)
{
	Scenes::Viewers::ModelViewer viewer{m_harness.resources(), m_manager, m_harness.platform().settings()};

	EXPECT_EQ(viewer.createScene(m_directory.path() / "notes.txt"), nullptr);
	EXPECT_EQ(m_traces.count(Severity::Error, "ModelViewer", "No loader handles the file '" + (m_directory.path() / "notes.txt").string() + "' !"), 1U);
	EXPECT_TRUE(m_journal.events.empty());
}

TEST_F(SceneManagerTest, ViewerFramingTakesTheSphereAroundValidBoxesAndFallsBackToRadiusTwoAtTheOrigin)
{
	using Viewers = Scenes::Viewers::ModelViewer;
	using Box = Viewers::Box;

	struct Case
	{
		const char * label;
		Box box;
		bool fromContent;
		Viewers::Vector3 centre;
		float radius;
	};

	constexpr float Infinite = std::numeric_limits< float >::infinity();
	constexpr float Huge = 3.0e38F;

	const std::vector< Case > cases{
		{"a box off the origin: half its diagonal", {{3.0F, 1.0F, 0.5F}, {1.0F, -1.0F, -0.5F}}, true, {2.0F, 0.0F, 0.0F}, 1.5F},
		{"a tall box: half its diagonal, not half its height", {{0.5F, 4.0F, 0.5F}, {-0.5F, 0.0F, -0.5F}}, true, {0.0F, 2.0F, 0.0F}, std::sqrt(18.0F) * 0.5F},
		{"a box as large as floats allow", {{1.7e38F, 1.7e38F, 1.7e38F}, {-1.7e38F, -1.7e38F, -1.7e38F}}, true, {0.0F, 0.0F, 0.0F}, static_cast< float >(static_cast< double >(1.7e38F) * std::sqrt(3.0))},
		{"the empty box", Box::empty(), false, {0.0F, 0.0F, 0.0F}, 2.0F},
		{"an infinite corner", {{Infinite, 1.0F, 1.0F}, {0.0F, 0.0F, 0.0F}}, false, {0.0F, 0.0F, 0.0F}, 2.0F},
		{"a half extent above 1.7014117e38", {{Huge, 1.0F, 1.0F}, {-Huge, 0.0F, 0.0F}}, false, {0.0F, 0.0F, 0.0F}, 2.0F},
		{"a flat box", {{1.0F, 0.0F, 1.0F}, {0.0F, 0.0F, 0.0F}}, false, {0.0F, 0.0F, 0.0F}, 2.0F}
	};

	for ( const auto & [label, box, fromContent, centre, radius] : cases )
	{
		const auto framing = Viewers::frameBox(box);
		EXPECT_EQ(framing.fromContent, fromContent) << label;
		EXPECT_FLOAT_EQ(framing.radius, radius) << label;

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			EXPECT_FLOAT_EQ(framing.centre[axis], centre[axis]) << label << ", axis " << axis;
		}
	}
}

TEST_F(SceneManagerTest, ViewerAnimationsCycleTheClipNamesAndWarnWhenNoEvaluatorKnowsTheClip)
{
	using Scenes::Component::NodeAnimation;
	using Scenes::Viewers::ModelViewer;

	const auto scene = m_manager.newScene(ModelViewer::SceneName, 10.0F);
	ASSERT_NE(scene, nullptr);
	const auto node = scene->root()->createChild("ModelRoot");
	ASSERT_NE(node, nullptr);
	const auto animation = node->componentBuilder< NodeAnimation >("Clips").build();
	ASSERT_NE(animation, nullptr);

	for ( const auto * name : {"Walk", "Run"} )
	{
		auto clip = std::make_shared< NodeAnimation::Clip >();
		clip->name = name;
		clip->duration = 1.0F;
		animation->addClip(clip);
	}

	const std::vector< std::string > names{"Walk", "Run", "Jump"};
	const std::string unknown{"None of the 1 evaluator(s) reached knows the clip 'Jump' !"};

	struct Case
	{
		uint64_t selection;
		const char * playing;
		size_t warnings;
	};

	/* Selection k plays names[(k - 1) mod 3] (an unknown clip changes nothing); 0 is the rest pose. */
	const std::vector< Case > cases{{1, "Walk", 0}, {5, "Run", 0}, {3, "Run", 1}, {0, "", 1}, {4, "Walk", 1}, {6, "Walk", 2}};

	for ( const auto & [selection, playing, warnings] : cases )
	{
		ModelViewer::applyAnimation(m_manager, scene, names, selection);

		EXPECT_EQ(animation->activeClipName(), playing) << "selection " << selection;
		EXPECT_EQ(m_traces.count(Severity::Warning, "ModelViewer", unknown), warnings) << "selection " << selection;
	}

	/* Without any evaluator, a selection warns of nothing. */
	const auto bare = m_manager.newScene("Bare", 10.0F);
	ASSERT_NE(bare, nullptr);
	ModelViewer::applyAnimation(m_manager, bare, names, 3);
	EXPECT_EQ(m_traces.count(Severity::Warning, "ModelViewer", unknown), 2U);
}
