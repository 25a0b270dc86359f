/*
 * Registers the container through which the resource manager keeps scene definitions.
 */
#include "Containers.hpp"

#include "DefinitionResource.hpp"
#include "Resources/Manager.hpp"

namespace Ovl::Scenes
{
	void
	declareContainers (Resources::Manager & manager)
	{
		manager.declareContainer< DefinitionResource >("Scene definition manager", "Scenes");
	}
}
