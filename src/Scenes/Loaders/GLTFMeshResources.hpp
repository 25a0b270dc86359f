#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Graphics/RasterizationOptions.hpp"
#include "Scenes/Loaders/ImportedResources.hpp"
#include "Scenes/Loaders/GLTFMaterials.hpp"
#include "Scenes/Loaders/GLTFParser.hpp"

/**
 * @brief The described glTF meshes as engine resources: one indexed-vertex geometry and one mesh renderable per mesh,
 * a layer per triangle primitive with the material variant that fits it.
 * @note On the importing thread; the geometries and renderables load later on the containers' loading tasks, over
 * shared pointers to the shape and the materials. Messages go under "GLTFLoader".
 */
namespace Ovl::Graphics::Renderable
{
	class Abstract;
}

namespace Ovl::Scenes::Loaders::GLTF
{
	/** @brief The geometry flags of a described mesh: tangent space and texture coordinates, skinning, colours, set 1. */
	[[nodiscard]]
	uint32_t geometryFlags (const Mesh & mesh) noexcept;

	/** @brief One layer of a mesh renderable. */
	using MeshLayerChoice = MeshLayer;

	/**
	 * @brief The layers of a glTF mesh, one per triangle primitive in order: no material gives the default; a material
	 * sampling set 1 on a primitive without TEXCOORD_1 its primary-set variant (or the default); COLOR_0 the vertex-colour
	 * variant when there is one; else the plain material. Culling is None for a double-sided material or when
	 * disableFaceCulling is set, Back otherwise.
	 */
	[[nodiscard]]
	std::vector< MeshLayerChoice > meshLayers (const Document & document, const MeshData & mesh, const LoadedMaterials & materials, const std::shared_ptr< Graphics::Material::Interface > & defaultMaterial, const LoaderOptions & options);

	/**
	 * @brief Registers the geometry and renderable of every described mesh ("Geometry/" and "Mesh/" keys), writes one
	 * descriptor per mesh into sceneData.meshes (none for a mesh that fell back) and keeps the renderables in meshes.
	 * @return False when some mesh fell back during its description or its geometry could not be created.
	 */
	bool buildMeshes (Resources::Manager & resources, Asset & asset, const LoadedMaterials & materials, const LoaderOptions & options, std::vector< std::shared_ptr< Graphics::Renderable::Abstract > > & meshes, SceneData & sceneData);
}
