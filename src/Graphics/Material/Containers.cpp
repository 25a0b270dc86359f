/*
 * Registers one container per material kind with the resource manager, each under its own label
 * but all on the same "Materials" store, so another kind takes one more call here.
 */
#include "Containers.hpp"

#include "Resources/Manager.hpp"
#include "BeamResource.hpp"
#include "PathResource.hpp"
#include "SkyAtmosphereResource.hpp"
#include "StandardResource.hpp"

namespace Ovl::Graphics::Material
{
	void
	declareContainers (Resources::Manager & manager)
	{
		manager.declareContainer< StandardResource >("Standard material manager", "Materials");
		manager.declareContainer< BeamResource >("Beam material manager", "Materials");
		manager.declareContainer< PathResource >("Path material manager", "Materials");
		manager.declareContainer< SkyAtmosphereResource >("Sky atmosphere material manager", "Materials");
	}
}
