#pragma once

#include <memory>

#include "ConsoleAdapter.hpp"

namespace Ovl::Scenes::Component
{
	/*
	 * The console objects of the four light types, each named after its type. Every one offers getState, then the six
	 * commands common to all lights (setEnabled, setColor, setPCFRadius, setShadowMapRenderedOnce, setShadowBias,
	 * setProjectionBoost), then its own; each command takes the entity address and the light's name first, checks its
	 * arguments before the scene is touched and answers with the light's state as JSON. Main thread, like the console.
	 */

	/** @brief The console object "PointLight": its own commands are setLuminousPower (lumens) and setRadius. */
	[[nodiscard]]
	std::unique_ptr< Console::ControllableTrait > makePointLightConsoleAdapter (ActiveSceneAccess access);

	/** @brief The console object "SpotLight": its own commands are setLuminousPower (lumens over the cone), setRadius and setConeAngles. */
	[[nodiscard]]
	std::unique_ptr< Console::ControllableTrait > makeSpotLightConsoleAdapter (ActiveSceneAccess access);

	/** @brief The console object "DirectionalLight": its own command is setIlluminance (lux). */
	[[nodiscard]]
	std::unique_ptr< Console::ControllableTrait > makeDirectionalLightConsoleAdapter (ActiveSceneAccess access);

	/** @brief The console object "LineLight": its own commands are setPoints, setLuminance, setLuminousFluxPerMetre, setTubeRadius and setRadius (the reach). */
	[[nodiscard]]
	std::unique_ptr< Console::ControllableTrait > makeLineLightConsoleAdapter (ActiveSceneAccess access);
}
