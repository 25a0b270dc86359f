#include "Containers.hpp"

#include "Resources/Manager.hpp"
#include "StandardResource.hpp"

namespace Ovl::Graphics::Material
{
	void
	declareContainers (Resources::Manager & manager)
	{
		manager.declareContainer< StandardResource >("Standard material manager", "Materials");
	}
}
