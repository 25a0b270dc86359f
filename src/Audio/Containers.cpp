#include "Containers.hpp"

#include "Audio/SoundResource.hpp"
#include "Resources/Manager.hpp"

namespace Ovl::Audio
{
	void
	declareContainers (Resources::Manager & manager)
	{
		manager.declareContainer< SoundResource >("Sound manager", "Sounds");
	}
}
