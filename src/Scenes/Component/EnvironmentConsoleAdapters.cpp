/*
 * Builds the celestial clock, sky follower and cloud volume adapters and appends them to the
 * caller's vector, which owns them from then on and keeps its earlier entries.
 */
#include "EnvironmentConsoleAdapters.hpp"

#include "CelestialClockConsoleAdapter.hpp"
#include "CloudVolumeConsoleAdapter.hpp"
#include "SkyFollowsSunConsoleAdapter.hpp"

namespace Ovl::Scenes::Component
{
	void
	appendEnvironmentConsoleAdapters (const ActiveSceneAccess & access, std::vector< std::unique_ptr< Console::ControllableTrait > > & adapters)
	{
		adapters.push_back(makeCelestialClockConsoleAdapter(access));
		adapters.push_back(makeSkyFollowsSunConsoleAdapter(access));
		adapters.push_back(makeCloudVolumeConsoleAdapter(access));
	}
}
