/*
 * Builds a Scene directly on a harness renderer and reads back the state its constructor leaves.
 * The first test puts a setting in place before the construction, then compares the value the
 * scene uses with the value the settings hold afterwards. The second checks the observed objects,
 * the absent graphics resources and the traces.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Manager.hpp"
#include "Graphics/Renderer.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/AVConsole/Manager.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/SceneInstanceTransforms.hpp"
#include "Settings.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"

/* What a scene takes from its renderer's settings when it is built, and what it observes, over a renderer that is not
 * started: each case builds its own so that its settings start empty. */

using namespace Ovl;
using Scenes::Scene;

TEST(SceneConstructionTest, TheCascadeBlendRatioSettingIsClampedAndMissingKeysAreWrittenWithTheirDefaults)
{
	struct Case
	{
		const char * name;
		bool stored;
		float ratio;
		// What the scene works with, limited to 0 to 0.5: a stored 0.7 is used as 0.5, and -0.2 as
		// 0.
		float used;
	};

	const std::vector< Case > cases{
		{"absent: the default, written back", false, 0.0F, 0.1F},
		{"inside the range", true, 0.3F, 0.3F},
		{"above the range", true, 0.7F, 0.5F},
		{"below the range", true, -0.2F, 0.0F},
		{"the bounds themselves", true, 0.5F, 0.5F},
	};

	for ( const auto & [name, stored, ratio, used] : cases )
	{
		Tests::RendererHarness harness{{"--window-less"}};
		Audio::Manager audio;
		auto & settings = harness.platform().settings();

		// The setting has to be stored before the scene exists, because the constructor is what
		// reads it.
		if ( stored )
		{
			ASSERT_TRUE(settings.set(Scene::CascadeBlendRatioKey, ratio)) << name;
		}

		const Scene scene{harness.renderer(), audio, "Settings"};

		EXPECT_EQ(scene.cascadeBlendRatio(), used) << name;
		EXPECT_EQ(scene.LODScreenCoverageThreshold(), 0.75F) << name;
		EXPECT_EQ(scene.TLASDistance(), 1000.0F) << name;
		// The -1 fallback is no default of the scene, so reading 0.75 proves that the constructor
		// wrote the key.
		EXPECT_EQ(settings.get(Scene::LODScreenCoverageThresholdKey, -1.0F), 0.75F) << name;
		// Clamping does not touch the stored value: a stored 0.7 still reads 0.7 here, while an
		// absent key now reads 0.1.
		EXPECT_EQ(settings.get(Scene::CascadeBlendRatioKey, -1.0F), stored ? ratio : 0.1F) << name;
	}
}

TEST(SceneConstructionTest, ASceneObservesItsConsoleItsRootAndItsRendererAndHasNoGPUSideOverARendererNotStarted)
{
	// Declared first so that it also covers the traces of the harness and of the scene's
	// construction.
	Tests::TraceCapture traces;
	Tests::RendererHarness harness{{"--window-less"}};
	Audio::Manager audio;

	Scene scene{harness.renderer(), audio, "Observer", 10.0F};

	EXPECT_TRUE(scene.isObserving(&scene.AVConsoleManager()));
	EXPECT_TRUE(scene.isObserving(scene.root().get()));
	EXPECT_TRUE(scene.isObserving(&harness.renderer()));
	EXPECT_EQ(scene.AVConsoleManager().name(), "ObserverAVConsoleManager");
	EXPECT_FALSE(scene.isInitialized());
	EXPECT_EQ(scene.activeCamera(), nullptr);
	EXPECT_EQ(scene.environmentCubemap(), nullptr);
	EXPECT_EQ(scene.instanceTransforms().descriptorSet(0), nullptr);
	EXPECT_TRUE(scene.viewTargets().empty());

	/* Nothing was attempted on a device that does not exist: no error. */
	for ( const auto & entry : traces.entries() )
	{
		EXPECT_NE(entry.severity, Base::Severity::Error) << entry.tag << ": " << entry.message;
	}
}
