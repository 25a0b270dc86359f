#pragma once

#include <memory>

#include "ConsoleAdapter.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief The console object "SkyFollowsSun": getState on one sky follower of the active scene, taking the entity
	 * address and the component name; the reply carries the follower's factor, day luminance and twilight curve as
	 * JSON. Main thread, like the console.
	 */
	[[nodiscard]]
	std::unique_ptr< Console::ControllableTrait > makeSkyFollowsSunConsoleAdapter (ActiveSceneAccess access);
}
