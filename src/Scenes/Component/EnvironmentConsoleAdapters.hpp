#pragma once

#include <memory>
#include <vector>

#include "ConsoleAdapter.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief Appends the console adapters of the environment components, in this order: the celestial clock's
	 * ("CelestialClock"), the sky follower's ("SkyFollowsSun") and the cloud volume's ("CloudVolume"), each reaching
	 * the active scene through the access. Main thread.
	 */
	void appendEnvironmentConsoleAdapters (const ActiveSceneAccess & access, std::vector< std::unique_ptr< Console::ControllableTrait > > & adapters);
}
