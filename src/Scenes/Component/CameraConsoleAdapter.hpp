#pragma once

#include <memory>

#include "ConsoleAdapter.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief The console object "Camera": ten commands that find the camera the active scene renders from (getActive)
	 * and read or set one camera of it (getState, setLens, setViewDistance, setExposure, setAutoExposure,
	 * setExposureCompensation, setSensitivityRange, setFocus, setBloom), the nine taking the entity address and the
	 * component name first. Numbers are checked before the scene is touched; the replies carry the camera's state as
	 * JSON. The projection, the technical flag and the effect switches are only read. Main thread, like the console.
	 */
	[[nodiscard]]
	std::unique_ptr< Console::ControllableTrait > makeCameraConsoleAdapter (ActiveSceneAccess access);
}
