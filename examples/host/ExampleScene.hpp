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
	 * enabled, and without reading the file while another scene is active. Main thread or the console's worker (the core's
	 * openFiles()), once the core has started.
	 */
	bool openSceneDefinition (Ovl::Core & core, const std::filesystem::path & filepath);
}
