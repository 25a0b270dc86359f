#pragma once

#include <memory>

#include "ConsoleAdapter.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief The console object "CloudVolume": getState and setLook on one cloud volume of the active scene, each taking
	 * the entity address and the component name first. setLook's values are checked before the scene is touched; the
	 * replies carry the cloud's state as JSON. Main thread, like the console.
	 */
	[[nodiscard]]
	std::unique_ptr< Console::ControllableTrait > makeCloudVolumeConsoleAdapter (ActiveSceneAccess access);
}
