#pragma once

#include <memory>

#include "ConsoleAdapter.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief The console object "ParticlesEmitter": nine commands that read, start, stop and tune one particles emitter
	 * of the active scene (getState, start, stop, setSpawnRate, setLifetime, setSize, setSizeDelta, setSpreadingRadius,
	 * setChaos), each taking the entity address and the component name first. Arguments are checked before the scene is
	 * touched; the replies carry the emitter's state as JSON. Main thread, like the console.
	 */
	[[nodiscard]]
	std::unique_ptr< Console::ControllableTrait > makeParticlesEmitterConsoleAdapter (ActiveSceneAccess access);
}
