#include "Containers.hpp"

#include "Audio/PlaylistResource.hpp"
#include "Audio/SoundResource.hpp"
#include "Resources/Manager.hpp"

namespace Ovl::Audio
{
	void
	declareContainers (Resources::Manager & manager)
	{
		manager.declareContainer< SoundResource >("Sound manager", "Sounds");
		manager.declareContainer< PlaylistResource >("Playlist manager", "MusicPlaylists");
	}
}
