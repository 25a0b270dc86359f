#pragma once

#include <memory>
#include <vector>

#include "ConsoleAdapter.hpp"
#include "EnvironmentConsoleAdapters.hpp"

namespace Ovl::Scenes::Component
{
	/*
	 * The console adapters of the component groups. The scene manager calls the nine functions once, when it joins the
	 * console, in this order: light, camera, environment, animation, physics, audio, visual, beam, path; each appends
	 * the adapters of its group (none for a group whose adapters do not exist yet), each reaching the active scene
	 * through the access. Main thread.
	 */

	/** @brief Appends the light adapters, in this order: "PointLight", "SpotLight", "DirectionalLight", "LineLight". */
	void appendLightConsoleAdapters (const ActiveSceneAccess & access, std::vector< std::unique_ptr< Console::ControllableTrait > > & adapters);

	/** @brief Appends the camera's adapter ("Camera"). */
	void appendCameraConsoleAdapters (const ActiveSceneAccess & access, std::vector< std::unique_ptr< Console::ControllableTrait > > & adapters);

	/** @brief Appends the node animation's adapter ("NodeAnimation"), then the particles emitter's ("ParticlesEmitter"). */
	void appendAnimationConsoleAdapters (const ActiveSceneAccess & access, std::vector< std::unique_ptr< Console::ControllableTrait > > & adapters);

	/** @brief Appends the push modifiers' adapters ("DirectionalPushModifier", "SphericalPushModifier"), then the weight's ("Weight"). */
	void appendPhysicsConsoleAdapters (const ActiveSceneAccess & access, std::vector< std::unique_ptr< Console::ControllableTrait > > & adapters);

	/** @brief Appends the sound emitter's adapter ("SoundEmitter"). */
	void appendAudioConsoleAdapters (const ActiveSceneAccess & access, std::vector< std::unique_ptr< Console::ControllableTrait > > & adapters);

	/** @brief Appends the visual's adapter ("Visual"), then the multiple visuals' ("MultipleVisuals"). */
	void appendVisualConsoleAdapters (const ActiveSceneAccess & access, std::vector< std::unique_ptr< Console::ControllableTrait > > & adapters);

	/** @brief Appends the beam's adapter ("Beam"). */
	void appendBeamConsoleAdapters (const ActiveSceneAccess & access, std::vector< std::unique_ptr< Console::ControllableTrait > > & adapters);

	/** @brief Appends the path's adapter ("Path"). */
	void appendPathConsoleAdapters (const ActiveSceneAccess & access, std::vector< std::unique_ptr< Console::ControllableTrait > > & adapters);
}
