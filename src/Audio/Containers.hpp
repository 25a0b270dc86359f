#pragma once

namespace Ovl::Resources
{
	class Manager;
}

namespace Ovl::Audio
{
	/**
	 * @brief Declares the audio resource classes' containers: the sounds ("Sound manager", store "Sounds") and the
	 * playlist manifests ("Playlist manager", store "MusicPlaylists").
	 */
	void declareContainers (Resources::Manager & manager);
}
