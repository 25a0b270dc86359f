#pragma once

#include <memory>

#include "ConsoleAdapter.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief The console object "Path": twelve commands that read, reshape, restyle and display one path of the active
	 * scene (getState, setPoints, setTolerance; on its material setColor, setLuminance, setWidth, setJoins,
	 * setDepthOffset, setFlat; setEnabled, setDebugMode, setDebugColor), each taking the entity address and the
	 * component name first. Arguments are checked before the scene is touched; the replies carry the path's state as
	 * JSON. Main thread, like the console.
	 */
	[[nodiscard]]
	std::unique_ptr< Console::ControllableTrait > makePathConsoleAdapter (ActiveSceneAccess access);
}
