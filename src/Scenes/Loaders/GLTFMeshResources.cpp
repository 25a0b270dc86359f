/*
 * Turns the described meshes of an asset into geometry and renderable resources, then records in
 * the scene data what each one became. buildMeshes drives the work: for each mesh it hands a build
 * function and the result of geometryFlags to the geometry container, asks meshLayers for the
 * layers, and joins both in a renderable. The document's meshes, the asset's meshes, the
 * renderables and the scene descriptors share one index, so position alone links them. A mesh that
 * cannot be built takes the default renderable and the loop goes on; a stop request ends it early.
 */
#include "GLTFMeshResources.hpp"

#include <utility>

#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Loaders::GLTF
{
	namespace
	{
		using Graphics::Geometry::IndexedVertexResource;
		using Graphics::Renderable::MeshResource;
		using MaterialPointer = std::shared_ptr< Graphics::Material::Interface >;

		/** @brief The slot of a material vector, or null past its end. */
		[[nodiscard]]
		MaterialPointer
		slotOf (const std::vector< MaterialPointer > & materials, uint64_t index)
		{
			// Null also tells meshLayers that a variant does not exist, so the variant lists may
			// be shorter than the document's materials.
			return index < materials.size() ? materials[index] : nullptr;
		}

	}

	uint32_t
	geometryFlags (const Mesh & mesh) noexcept
	{
		using namespace Graphics::Geometry;

		uint32_t flags = EnableTangentSpace | EnablePrimaryTextureCoordinates;

		// The first vertex decides for the whole mesh: a negative first influence means no
		// skinning. The emptiness test must come before front().
		if ( mesh.shape != nullptr && !mesh.shape->vertices().empty() && mesh.shape->vertices().front().influences[0] >= 0 )
		{
			flags |= EnableInfluence | EnableWeight;
		}

		if ( mesh.hasVertexColors )
		{
			flags |= EnableVertexColor;
		}

		if ( mesh.usesSecondaryUVs )
		{
			flags |= EnableSecondaryTextureCoordinates;
		}

		return flags;
	}

	std::vector< MeshLayerChoice >
	meshLayers (const Document & document, const MeshData & mesh, const LoadedMaterials & materials, const MaterialPointer & defaultMaterial, const LoaderOptions & options)
	{
		std::vector< MeshLayerChoice > layers;

		for ( const auto & primitive : mesh.primitives )
		{
			// Skipped primitives leave no gap: with triangles, lines, triangles, layers 0 and 1
			// stand for primitives 0 and 2.
			if ( !isTrianglePrimitive(primitive) )
			{
				continue;
			}

			auto & layer = layers.emplace_back();
			layer.material = defaultMaterial;

			if ( primitive.material )
			{
				const auto index = *primitive.material;
				const bool secondarySet = index < materials.samplesSecondarySet.size() && materials.samplesSecondarySet[index] != 0;

				// This test comes before the colour one, so a missing second UV set wins: a
				// primitive with COLOR_0 but no TEXCOORD_1, whose material samples set 1, gets the
				// primary-set variant and not the vertex-colour one.
				if ( secondarySet && !primitive.attribute("TEXCOORD_1") )
				{
					layer.material = slotOf(materials.primarySetMaterials, index);
				}
				else if ( const auto vertexColored = slotOf(materials.vertexColorMaterials, index); primitive.attribute("COLOR_0") && vertexColored != nullptr )
				{
					layer.material = vertexColored;
				}
				else
				{
					layer.material = slotOf(materials.materials, index);
				}

				// Catches a null slot from whichever branch ran, including a material index past
				// the end.
				if ( layer.material == nullptr )
				{
					layer.material = defaultMaterial;
				}

				if ( index < document.materials.size() && document.materials[index].doubleSided )
				{
					layer.options.cullingMode = Graphics::CullingMode::None;
				}
			}

			// Kept outside the material test so that primitives without a material are covered
			// too.
			if ( options.disableFaceCulling )
			{
				layer.options.cullingMode = Graphics::CullingMode::None;
			}
		}

		return layers;
	}

	bool
	buildMeshes (Resources::Manager & resources, Asset & asset, const LoadedMaterials & materials, const LoaderOptions & options, std::vector< std::shared_ptr< Graphics::Renderable::Abstract > > & meshes, SceneData & sceneData)
	{
		const auto & document = *asset.gltf;
		auto * geometries = resources.container< IndexedVertexResource >();
		auto * meshContainer = resources.container< MeshResource >();
		auto * standardMaterials = resources.container< Graphics::Material::StandardResource >();
		/* Asked for only when a mesh falls back. */
		const auto defaultMesh = [meshContainer] () -> std::shared_ptr< Graphics::Renderable::Abstract > {
			return meshContainer != nullptr ? meshContainer->getResource(Resources::Default, false) : nullptr;
		};
		const MaterialPointer defaultMaterial = standardMaterials != nullptr ? standardMaterials->getResource(Resources::Default, false) : nullptr;

		meshes.assign(document.meshes.size(), nullptr);
		// Starts from the outcome of the description; a geometry failure lowers it and nothing
		// raises it again.
		bool result = asset.allMeshesValid;

		for ( size_t index = 0; index < document.meshes.size() && index < asset.meshes.size(); ++index )
		{
			/* An opening asked to stop builds no more (the loader tells it cancelled). */
			if ( options.stopToken.stop_requested() )
			{
				// Meshes built so far stay in both outputs, and the remaining renderable slots
				// stay null.
				return false;
			}

			const auto & described = asset.meshes[index];

			/* A mesh whose description fell back keeps the default renderable and no descriptor. */
			if ( described.shape == nullptr )
			{
				meshes[index] = defaultMesh();

				continue;
			}

			/* Step: the geometry, its tangents computed on the loading task unless every primitive brought them. */
			std::shared_ptr< IndexedVertexResource > geometry;

			if ( geometries != nullptr )
			{
				// The shape is captured as a shared pointer because the function may run after
				// this method has returned. Missing tangents are written into that shared shape
				// before the resource reads it.
				geometry = geometries->getOrCreateResource(described.geometryKey, [shape = described.shape, hasTangents = described.hasTangents] (IndexedVertexResource & resource) {
					if ( !hasTangents )
					{
						static_cast< void >(shape->computeTriangleTangent());
						static_cast< void >(shape->computeVertexTangent());
					}

					return resource.load(*shape);
				}, geometryFlags(described));
			}

			if ( geometry == nullptr )
			{
				TraceWarning{TracerTag} << "Failed to create geometry for mesh " << index << ", using default.";
				meshes[index] = defaultMesh();
				result = false;

				continue;
			}

			/* Step: the layers, then the renderable. */
			const auto layers = meshLayers(document, document.meshes[index], materials, defaultMaterial, options);
			meshes[index] = createMeshRenderable(resources, described.meshKey, geometry, layers, defaultMaterial);

			MeshDescriptor descriptor;
			descriptor.renderable = meshes[index];
			descriptor.geometry = geometry;

			for ( const auto & layer : layers )
			{
				descriptor.materials.push_back(layer.material);
			}

			// A mesh without triangle primitives has no layers, yet its descriptor still lists one
			// material.
			if ( descriptor.materials.empty() )
			{
				descriptor.materials.push_back(defaultMaterial);
			}

			// Grown on demand to keep the glTF index: if mesh 0 fell back and mesh 1 is built, the
			// resize to 2 leaves entry 0 empty, with a null geometry. Fallbacks at the end leave
			// the vector shorter than the document's list, so readers must check both the size and
			// the geometry.
			if ( sceneData.meshes.size() < index + 1 )
			{
				sceneData.meshes.resize(index + 1);
			}

			sceneData.meshes[index] = std::move(descriptor);

			// Called once the descriptor is in its slot. A later resize can move the descriptors,
			// so the reference holds only during the call.
			if ( options.meshDescribed )
			{
				options.meshDescribed(sceneData.meshes[index]);
			}
		}

		return result;
	}
}
