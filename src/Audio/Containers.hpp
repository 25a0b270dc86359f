#pragma once

namespace Ovl::Resources
{
	class Manager;
}

namespace Ovl::Audio
{
	/**
	 * @brief Declares the audio resource classes' containers: sounds ("Sound manager", store "Sounds"), soundfonts
	 * ("Soundfont manager", store "SoundBanks"), music ("Music manager", store "Musics") and playlist manifests
	 * ("Playlist manager", store "MusicPlaylists").
	 */
	void declareContainers (Resources::Manager & manager);
}
