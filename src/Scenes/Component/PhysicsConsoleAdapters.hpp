#pragma once

#include <memory>

#include "ConsoleAdapter.hpp"

namespace Ovl::Scenes::Component
{
	/*
	 * The console objects of the physics components, each named after its type: the two push modifiers and the weight.
	 * Every command takes the entity address and the component's name first, checks its arguments before the scene is
	 * touched and answers with the component's state as JSON. Main thread, like the console.
	 */

	/**
	 * @brief The console object "DirectionalPushModifier": getState, setEnabled, setMagnitude (signed: negative pulls) and
	 * setDirection (three components made unit, or none to follow the entity's backward vector again).
	 */
	[[nodiscard]]
	std::unique_ptr< Console::ControllableTrait > makeDirectionalPushModifierConsoleAdapter (ActiveSceneAccess access);

	/** @brief The console object "SphericalPushModifier": getState, setEnabled and setMagnitude (kept as its absolute value). */
	[[nodiscard]]
	std::unique_ptr< Console::ControllableTrait > makeSphericalPushModifierConsoleAdapter (ActiveSceneAccess access);

	/**
	 * @brief The console object "Weight": getState (the physical properties and the collision bounds), setRadius (the
	 * bounding sphere) and setBoxSize (a cube, or three sizes), in metres more than 0.
	 */
	[[nodiscard]]
	std::unique_ptr< Console::ControllableTrait > makeWeightConsoleAdapter (ActiveSceneAccess access);
}
