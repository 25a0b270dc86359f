/*
 * Registers one resource container per renderable class with the manager, which is how stored
 * meshes, sprites, skies, grounds and seas become available by type.
 */
#include "Containers.hpp"

#include "BasicGroundResource.hpp"
#include "DynamicSkyResource.hpp"
#include "MeshResource.hpp"
#include "MultiLayerMeshResource.hpp"
#include "Resources/Manager.hpp"
#include "SeaResources.hpp"
#include "SkyBoxResource.hpp"
#include "SpriteResource.hpp"
#include "TerrainResource.hpp"

namespace Ovl::Graphics::Renderable
{
	void
	declareContainers (Resources::Manager & manager)
	{
		// Two classes may share the second name, as with "Meshes", "Backgrounds" and "Grounds";
		// the template argument is what tells their containers apart.
		manager.declareContainer< MeshResource >("Simple mesh manager", "Meshes");
		manager.declareContainer< MultiLayerMeshResource >("Mesh manager", "Meshes");
		manager.declareContainer< SpriteResource >("Sprite manager", "Sprites");
		manager.declareContainer< SkyBoxResource >("Skybox manager", "Backgrounds");
		manager.declareContainer< DynamicSkyResource >("Dynamic sky manager", "Backgrounds");
		manager.declareContainer< BasicGroundResource >("Basic ground manager", "Grounds");
		manager.declareContainer< TerrainResource >("Terrain manager", "Grounds");
		manager.declareContainer< BasicSeaResource >("Basic sea manager", "Seas");
	}
}
