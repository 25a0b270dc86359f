#pragma once

#include <memory>

#include "ConsoleAdapter.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief The console object "Beam": twelve commands that read, reshape and restyle one beam of the active scene
	 * (getState, setPoints, setTolerance, setStart, setEnd, setEndTarget, setEnabled, and on its material setColor,
	 * setLuminance, setWidth, setArc, setArcMotion), each taking the entity address and the component name first.
	 * Arguments are checked before the scene is touched; the replies carry the beam's state as JSON. Main thread, like
	 * the console.
	 */
	[[nodiscard]]
	std::unique_ptr< Console::ControllableTrait > makeBeamConsoleAdapter (ActiveSceneAccess access);
}
