/*
 * Registers the audio resource classes with the resource manager, one container each; the complete
 * resource types are included here, so the header gets by with a forward declaration of the
 * manager.
 */
#include "Containers.hpp"

#include "Audio/PlaylistResource.hpp"
#include "Audio/MusicResource.hpp"
#include "Audio/SoundfontResource.hpp"
#include "Audio/SoundResource.hpp"
#include "Resources/Manager.hpp"

namespace Ovl::Audio
{
	void
	declareContainers (Resources::Manager & manager)
	{
		manager.declareContainer< SoundResource >("Sound manager", "Sounds");
		manager.declareContainer< SoundfontResource >("Soundfont manager", "SoundBanks");
		manager.declareContainer< MusicResource >("Music manager", "Musics");
		manager.declareContainer< PlaylistResource >("Playlist manager", "MusicPlaylists");
	}
}
