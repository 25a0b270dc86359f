#include "Containers.hpp"

#include "BasicGroundResource.hpp"
#include "MeshResource.hpp"
#include "MultiLayerMeshResource.hpp"
#include "Resources/Manager.hpp"
#include "SpriteResource.hpp"

namespace Ovl::Graphics::Renderable
{
	void
	declareContainers (Resources::Manager & manager)
	{
		manager.declareContainer< MeshResource >("Simple mesh manager", "Meshes");
		manager.declareContainer< MultiLayerMeshResource >("Mesh manager", "Meshes");
		manager.declareContainer< SpriteResource >("Sprite manager", "Sprites");
		manager.declareContainer< BasicGroundResource >("Basic ground manager", "Grounds");
	}
}
