#pragma once

#include <memory>

#include "ConsoleAdapter.hpp"

namespace Ovl::Scenes::Component
{
	/*
	 * The console objects of the visual components, each named after its type. Both offer getState, setDrawDistance,
	 * setShadowDistance and setShadowLODBias: each takes the entity address and the component's name first, checks its
	 * arguments before the scene is touched and answers with the component's state as JSON. The setters change the
	 * component's renderable instance, never the component itself; a component without an instance is refused. Main
	 * thread, like the console.
	 */

	/** @brief The console object "Visual", over the visuals that draw one renderable for their entity. */
	[[nodiscard]]
	std::unique_ptr< Console::ControllableTrait > makeVisualConsoleAdapter (ActiveSceneAccess access);

	/** @brief The console object "MultipleVisuals", over the visuals that draw one renderable at each of their local frames; their state adds the instance count. */
	[[nodiscard]]
	std::unique_ptr< Console::ControllableTrait > makeMultipleVisualsConsoleAdapter (ActiveSceneAccess access);
}
