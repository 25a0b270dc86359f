#pragma once

#include <filesystem>

namespace Ovl
{
	class Core;
}

namespace Example
{
	/**
	 * @brief Opens a scene definition file as the active scene, with what the definition leaves to its host in
	 * "ExtraData": the generated shapes its visuals name ("Shapes"), the lights ("Lights"), the orbit camera ("Orbit")
	 * and the physical sky ("Sky").
	 * @return false (traced under "ExampleScene") when the file is no usable definition or its scene cannot be built or
	 * enabled. Main thread, once the core has started and before a scene is active.
	 */
	bool openSceneDefinition (Ovl::Core & core, const std::filesystem::path & filepath);
}
