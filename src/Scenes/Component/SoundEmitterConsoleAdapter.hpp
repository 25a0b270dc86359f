#pragma once

#include <memory>

#include "ConsoleAdapter.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief The console object "SoundEmitter": eight commands that read and drive one sound emitter of the active scene
	 * (getState, setGain, setVelocityDistortion, replay, stop, pause, resume, rewind), each taking the entity address and
	 * the component name first. The gain is checked before the scene is touched; the replies carry the emitter's state as
	 * JSON. Main thread, like the console.
	 */
	[[nodiscard]]
	std::unique_ptr< Console::ControllableTrait > makeSoundEmitterConsoleAdapter (ActiveSceneAccess access);
}
