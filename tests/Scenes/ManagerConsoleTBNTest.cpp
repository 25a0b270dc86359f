/*
 * Builds a scene with two meshes through console commands, then checks that enableTBN() and
 * enableTBN(0) agree in three places: the reply text, the renderer's switch and the flag on each
 * instance. The instances are gathered once, before the first switch, and the expected counts are
 * computed from that list, so nothing may add or remove an instance in between.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "ManagerConsoleTesting.hpp"

/* The tangent-space display switched from the console over a started window-less renderer (lavapipe, validation on),
 * on the renderable instances of meshes placed in the active scene. */

using namespace Ovl;
using Graphics::RenderableInstance::Abstract;
using Strings = std::vector< std::string >;

namespace
{
	class SceneManagerTBNTest : public Tests::SceneManagerConsoleFixture
	{
		protected:

			// Passing true makes the fixture's SetUp() start the renderer and create its default
			// resources, so scenes present to the swap chain rather than to a fake output.
			SceneManagerTBNTest () : SceneManagerConsoleFixture{true} { }

			/** @brief The active scene's renderable instances. */
			static std::vector< std::shared_ptr< Abstract > >
			instancesOf (const Scenes::Scene & scene)
			{
				std::vector< std::shared_ptr< Abstract > > instances;
				// Shared pointers are copied out, so the same objects can be read again after each
				// command.
				scene.forEachRenderableInstance([&instances] (const std::shared_ptr< Abstract > & instance) {
					instances.push_back(instance);
				});

				return instances;
			}
	};
}

/* Enabling marks every instance that has a tangent space (a refused one is tried again) and counts the others as
 * skipped; disabling clears every one, and the renderer's switch follows. */
TEST_F(SceneManagerTBNTest, EnableTBNSwitchesTheDisplayOfTheActiveScenesInstances)
{
	ASSERT_TRUE(this->run("createScene(Main, 50, Cam, 0, 1.5, 4)").success);
	ASSERT_TRUE(this->run("addMesh(default, CrateA, 0, 0, 0)").success);
	ASSERT_TRUE(this->run("addMesh(default, CrateB, 2, 0, 0)").success);

	const auto scene = m_manager.activeScene();
	ASSERT_NE(scene, nullptr);
	const auto instances = instancesOf(*scene);
	ASSERT_GE(instances.size(), 2U);

	// Without the stage the command must answer with its refusal and leave the flags off;
	// GTEST_FAIL() then returns, so the checks below never run on such a device.
	if ( !m_harness.renderer().isTBNSpaceRenderingAvailable() )
	{
		EXPECT_EQ(this->run("enableTBN()").messages, Strings{"The TBN space rendering is unavailable: the device has no geometry shader stage !"});

		for ( const auto & instance : instances )
		{
			EXPECT_FALSE(instance->isFlagEnabled(Abstract::DisplayTBNSpace));
		}

		GTEST_FAIL() << "The device offers no geometry shader stage: the display cannot be switched on here.";
	}

	// Plants an earlier refusal, so the check after enabling can show that the command cleared it.
	instances.front()->refuseTBNSpace("a refusal of an earlier try", false);
	ASSERT_TRUE(instances.front()->isTBNSpaceRefused());

	size_t withTangents = 0;

	for ( const auto & instance : instances )
	{
		withTangents += instance->geometryLacksTangentSpace() ? 0U : 1U;
	}

	std::string expected = "TBN space rendering enabled on " + std::to_string(withTangents) + " renderable instance(s) of scene 'Main'";

	// The skipped part appears only when the counts differ: 3 instances with 2 having tangents
	// give "enabled on 2" and "skipped 1".
	if ( withTangents != instances.size() )
	{
		expected += ", skipped " + std::to_string(instances.size() - withTangents) + " whose geometry has no tangent space";
	}

	EXPECT_EQ(this->run("enableTBN()").messages, Strings{expected + "."});
	EXPECT_TRUE(m_harness.renderer().isTBNSpaceRenderingEnabled());

	for ( const auto & instance : instances )
	{
		EXPECT_EQ(instance->isFlagEnabled(Abstract::DisplayTBNSpace), !instance->geometryLacksTangentSpace());
	}

	if ( !instances.front()->geometryLacksTangentSpace() )
	{
		EXPECT_FALSE(instances.front()->isTBNSpaceRefused());
	}

	// Disabling counts all instances, including those skipped when enabling.
	EXPECT_EQ(this->run("enableTBN(0)").messages, Strings{"TBN space rendering disabled on " + std::to_string(instances.size()) + " renderable instance(s) of scene 'Main'."});
	EXPECT_FALSE(m_harness.renderer().isTBNSpaceRenderingEnabled());

	for ( const auto & instance : instances )
	{
		EXPECT_FALSE(instance->isFlagEnabled(Abstract::DisplayTBNSpace));
	}

	EXPECT_EQ(m_manager.announcedExclusiveAccesses(), 0);
}
