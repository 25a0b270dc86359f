#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Scenes/Component/ConsoleAdapterGroups.hpp"
#include "Support/AdapterSceneTesting.hpp"

namespace Ovl::Scenes::Component
{
	/*
	 * The nine groups, called in the scene manager's order (light, camera, environment, animation, physics, audio,
	 * visual, beam, path), give the adapters in the order of the adapter table: those that exist, with nothing between.
	 */
	TEST(ConsoleAdapterGroupsTest, TheGroupsInTheManagersOrderGiveTheAdaptersInTheTablesOrder)
	{
		using Append = void (*) (const ActiveSceneAccess &, std::vector< std::unique_ptr< Console::ControllableTrait > > &);
		const std::vector< Append > groups{&appendLightConsoleAdapters, &appendCameraConsoleAdapters, &appendEnvironmentConsoleAdapters, &appendAnimationConsoleAdapters,
			&appendPhysicsConsoleAdapters, &appendAudioConsoleAdapters, &appendVisualConsoleAdapters, &appendBeamConsoleAdapters, &appendPathConsoleAdapters};
		const ActiveSceneAccess access = [] (const std::function< void (Scene &) > &) { };
		std::vector< std::unique_ptr< Console::ControllableTrait > > adapters;

		for ( const auto append : groups )
		{
			append(access, adapters);
		}

		std::vector< std::string > names;

		for ( const auto & adapter : adapters )
		{
			names.push_back(adapter->consoleName());
		}

		EXPECT_EQ(names, (std::vector< std::string >{"PointLight", "SpotLight", "DirectionalLight", "LineLight", "Camera", "CelestialClock", "SkyFollowsSun", "CloudVolume", "NodeAnimation", "ParticlesEmitter", "DirectionalPushModifier", "SphericalPushModifier", "Weight", "SoundEmitter", "Visual", "MultipleVisuals", "Beam", "Path"}));

		/* The scene of the cross-adapter checks holds one component for each of them, in the same order. */
		std::vector< std::string > adapted;

		for ( const auto & component : Tests::adaptedComponents() )
		{
			adapted.push_back(component.adapter);
		}

		EXPECT_EQ(adapted, names);
	}
}
