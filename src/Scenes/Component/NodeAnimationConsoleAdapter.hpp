#pragma once

#include <memory>

#include "ConsoleAdapter.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief The console object "NodeAnimation": four commands that read, play, stop and pace one node animation of the
	 * active scene (getState, play, stop, setSpeed), each taking the entity address and the component name first. The
	 * wrap mode and the speed are checked before the scene is touched; the replies carry the animation's state as JSON.
	 * Main thread, like the console.
	 */
	[[nodiscard]]
	std::unique_ptr< Console::ControllableTrait > makeNodeAnimationConsoleAdapter (ActiveSceneAccess access);
}
