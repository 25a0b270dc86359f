/*
 * Turns the baked meshes of an analysed USD stage into renderables, then lays out the instance
 * sets that repeat them. For a mesh, buildMeshes finds or builds the geometry of its content key,
 * may simplify a dense shape into coarser levels, and picks a renderable shared by geometry,
 * material and sidedness. Each mesh it describes is entered in the path table under its prim path.
 * buildInstanceSets looks prototypes up in that table, so it must run after buildMeshes and on the
 * same scene data, whose mesh indices the table holds.
 */
#include "USDLoader.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <tuple>
#include <utility>

#include "Base/VertexFactory/ShapeSimplifier.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/Renderable/MultiLayerMeshResource.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Scenes/Loaders/ResourceKey.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Loaders
{
	using USD::TracerTag;

	namespace
	{
		using Graphics::Geometry::IndexedVertexResource;
		using Graphics::Renderable::MeshResource;
		using Graphics::Renderable::MultiLayerMeshResource;
		using Shape = Base::VertexFactory::Shape< float, uint32_t >;
		using GeometryPointer = std::shared_ptr< Graphics::Geometry::Interface >;
		using MaterialPointer = std::shared_ptr< Graphics::Material::Interface >;

		/** @brief The simplifier settings of levels 1, 2 and 3: a quarter each time, within a wider error each time. */
		constexpr std::array< Base::VertexFactory::ShapeSimplifierOptions, USDLoader::MaxCoarserLevels > LevelSettings{{
			{0.25F, 0.01F, true},
			{0.25F, 0.04F, true},
			{0.25F, 0.10F, true}
		}};

		/**
		 * @brief The geometry of a shape, its tangents computed on the loading task; null when the container refuses.
		 * A mesh without texture coordinates (valid USD) has no texture space: its tangents follow each face's first
		 * edge instead, a frame no normal map reads but the vertex format holds.
		 */
		[[nodiscard]]
		std::shared_ptr< IndexedVertexResource >
		geometryOf (Resources::Manager & resources, const std::string & name, std::shared_ptr< Shape > shape)
		{
			auto * geometries = resources.container< IndexedVertexResource >();

			if ( geometries == nullptr )
			{
				return nullptr;
			}

			// The callback holds its own share of the shape, because the load may run after the
			// caller has let go of its mesh.
			return geometries->getOrCreateResource(name, [shape = std::move(shape)] (IndexedVertexResource & resource) {
				if ( shape->hasTextureCoordinates() )
				{
					static_cast< void >(shape->computeTriangleTangent());
				}
				else
				{
					// Normals come first, and a failure there skips the edge tangents. The results
					// are dropped on purpose of the cast: what the callback answers depends on
					// resource.load alone.
					static_cast< void >(shape->computeTriangleNormal() && shape->computeTriangleTangentFromEdge());
				}

				// Runs last, once either branch has dealt with the per-triangle values.
				static_cast< void >(shape->computeVertexTangent());

				return resource.load(*shape);
			}, USDLoader::GeometryFlags);
		}

		/** @brief A level of detail and how many layers each of its renderable's levels draws. */
		struct Chain
		{
			// Finest first: the full geometry sits at index 0 and the simplified ones follow.
			std::vector< GeometryPointer > levels;
			size_t layerCount{1};
		};
	}

	bool
	USDLoader::keepsLevel (size_t currentTriangles, std::optional< size_t > simplifiedTriangles) noexcept
	{
		// The has_value test must come first, as the other two read the value. The tenth is
		// checked in whole numbers: from 1000 triangles, 900 is kept (9000 <= 9000) and 901 is not
		// (9010 > 9000).
		return simplifiedTriangles.has_value() && *simplifiedTriangles >= MinimumLevelTriangles && *simplifiedTriangles * 10 <= currentTriangles * 9;
	}

	std::vector< GeometryPointer >
	USDLoader::buildLevelsOfDetail (const Shape & shape, const std::string & name) const
	{
		std::vector< GeometryPointer > levels;
		std::optional< Shape > simplified;
		// Points at the caller's shape for level 1, then at the last level kept, so that errors
		// and reductions build up along the chain.
		const Shape * current = &shape;

		for ( size_t level = 1; level <= MaxCoarserLevels; ++level )
		{
			// Level 0 is the full shape, hence the level - 1. If the simplifier reaches its
			// quarter each time, 16000 triangles give 4000, 1000 and 250, all kept; 2000 give 500,
			// then 125, which is under the minimum and ends the chain.
			auto next = Base::VertexFactory::simplifyShape(*current, LevelSettings[level - 1]);
			const auto triangles = current->triangles().size();

			if ( !keepsLevel(triangles, next.has_value() ? std::optional< size_t >{next->triangles().size()} : std::nullopt) )
			{
				TraceInfo{TracerTag} << "Level of detail " << level << " of '" << name << "' not kept: " << triangles << " triangles became " << (next.has_value() ? std::to_string(next->triangles().size()) : std::string{"nothing"}) << ".";

				// Ends the chain instead of trying the next level, since a coarser level is made
				// from the one before it.
				break;
			}

			// The geometry gets a copy of its own: its loading callback writes tangents into the
			// shape, while this loop still needs next as the simplifier's next input.
			auto geometry = geometryOf(this->resources(), name + "-lod" + std::to_string(level), std::make_shared< Shape >(*next));

			if ( geometry == nullptr )
			{
				break;
			}

			levels.push_back(std::move(geometry));
			// Must follow the last use of current in this round: from level 2 on, current points
			// at the very object replaced here.
			simplified = std::move(next);
			current = &*simplified;
		}

		if ( !levels.empty() )
		{
			TraceInfo{TracerTag} << "Level-of-detail chain of '" << name << "': " << shape.triangles().size() << " triangles, then " << levels.size() << " coarser level(s) down to " << current->triangles().size() << ".";
		}

		return levels;
	}

	size_t
	USDLoader::buildMeshes (const USD::Asset & asset, const std::vector< MaterialPointer > & materials, SceneData & sceneData, PathTable & paths)
	{
		auto & resources = this->resources();
		// Used for a mesh with no material index, an index out of range or a null entry in
		// materials. It stays null when there is no standard container.
		MaterialPointer defaultMaterial;

		if ( auto * standard = resources.container< Graphics::Material::StandardResource >(); standard != nullptr )
		{
			defaultMaterial = standard->getResource(Resources::Default, false);
		}

		auto * singles = resources.container< MeshResource >();
		auto * chains = resources.container< MultiLayerMeshResource >();

		// Held around the look-up and the insertion in geometries, and released while a geometry
		// is built.
		std::mutex deduplicatorMutex;
		std::map< GeometryDeduplicator::Key, std::shared_ptr< IndexedVertexResource > > geometries;
		size_t reused = 0;
		uint64_t verticesNotBuilt = 0;
		// Keyed by address, which works because geometries keeps a share of each geometry until
		// the end of the call, so an address cannot come to mean another one.
		std::map< const IndexedVertexResource *, Chain > levelTable;
		std::map< std::tuple< const IndexedVertexResource *, const Graphics::Material::Interface *, bool >, std::shared_ptr< Graphics::Renderable::Abstract > > renderables;
		size_t identical = 0;
		size_t chained = 0;
		size_t placed = 0;

		USD::forEachMesh(asset, [&] (USD::Mesh mesh) {
			/* Step: the geometry, built once per content key. */
			const auto key = GeometryDeduplicator::key(*mesh.shape, GeometryFlags);
			std::shared_ptr< IndexedVertexResource > geometry;

			{
				const std::lock_guard< std::mutex > lock{deduplicatorMutex};

				if ( const auto found = geometries.find(key); found != geometries.end() )
				{
					geometry = found->second;
					++reused;
					verticesNotBuilt += key.vertexCount;
				}
			}

			if ( geometry == nullptr )
			{
				std::vector< GeometryPointer > levels;

				// The threshold is inclusive. Only the first mesh of a content key gets here;
				// later ones find their chain through the shared geometry pointer.
				if ( options.generateLevelsOfDetail && mesh.shape->triangles().size() >= options.levelOfDetailTriangleThreshold )
				{
					levels = buildLevelsOfDetail(*mesh.shape, mesh.name);
				}

				// Comes after the simplification because from here on the loading callback may
				// write tangents into this same shape, which the simplifier reads.
				geometry = geometryOf(resources, mesh.name, mesh.shape);

				if ( geometry == nullptr )
				{
					TraceWarning{TracerTag} << "Unable to create the geometry of mesh '" << mesh.primName << "'.";

					// Leaves the callback for this mesh only. Nothing has been recorded yet, so
					// its path stays out of the table and a later mesh with the same key tries
					// again.
					return;
				}

				{
					const std::lock_guard< std::mutex > lock{deduplicatorMutex};
					geometries.emplace(key, geometry);
				}

				if ( !levels.empty() )
				{
					Chain chain;
					chain.levels.push_back(geometry);
					chain.levels.insert(chain.levels.end(), levels.begin(), levels.end());
					// Counted on the full shape and applied to every level. A shape without groups
					// still needs one layer to be drawn.
					chain.layerCount = std::max< size_t >(1, mesh.shape->groups().size());
					levelTable.emplace(geometry.get(), std::move(chain));
				}
			}

			/* Step: the material and the renderable, shared by every mesh of the same geometry, material and sides. */
			const auto material = mesh.materialIndex.has_value() && *mesh.materialIndex < materials.size() && materials[*mesh.materialIndex] != nullptr ? materials[*mesh.materialIndex] : defaultMaterial;
			Graphics::RasterizationOptions rasterization;
			rasterization.cullingMode = mesh.doubleSided ? Graphics::CullingMode::None : Graphics::CullingMode::Back;
			// Sidedness is part of the key because it sets the culling mode: the same geometry and
			// material seen from both sides need another renderable.
			const auto renderableKey = std::make_tuple(geometry.get(), material.get(), mesh.doubleSided);
			std::shared_ptr< Graphics::Renderable::Abstract > renderable;

			if ( const auto found = renderables.find(renderableKey); found != renderables.end() )
			{
				renderable = found->second;
				++identical;
			}
			else if ( const auto chain = levelTable.find(geometry.get()); chain != levelTable.end() )
			{
				if ( chains != nullptr )
				{
					// Captures copies, since the load may run after levelTable is gone. Each layer
					// gets the same material and options: a shape of 3 groups passes 3 of each.
					renderable = chains->getOrCreateResource(mesh.name, [levels = chain->second.levels, layers = chain->second.layerCount, material, rasterization] (MultiLayerMeshResource & resource) {
						return resource.load(levels, std::vector< MaterialPointer >(layers, material), std::vector< Graphics::RasterizationOptions >(layers, rasterization));
					});
				}

				if ( renderable != nullptr )
				{
					// Only a renderable that exists is remembered, so a failed one is asked for
					// again by the next identical mesh.
					renderables.emplace(renderableKey, renderable);
					++chained;
				}
			}
			else
			{
				if ( singles != nullptr )
				{
					renderable = singles->getOrCreateResource(mesh.name, [geometry, material, rasterization] (MeshResource & resource) {
						return resource.load(geometry, material, rasterization);
					});
				}

				if ( renderable != nullptr )
				{
					renderables.emplace(renderableKey, renderable);
				}
			}

			// Also covers a missing container. The mesh then gets no description, no path entry
			// and no node.
			if ( renderable == nullptr )
			{
				return;
			}

			/* Step: the description, its path and, outside prototypes, its root node. */
			MeshDescriptor descriptor;
			descriptor.renderable = std::move(renderable);
			descriptor.geometry = geometry;
			descriptor.materials.push_back(material);
			descriptor.lighting = Graphics::RenderableInstance::Lighting::Enabled;
			sceneData.meshes.push_back(std::move(descriptor));

			if ( options.meshDescribed )
			{
				// Hands over the stored element, not the moved-from local. The reference holds
				// until the vector next grows, which the next mesh may cause.
				options.meshDescribed(sceneData.meshes.back());
			}

			// Counts the whole bundle, including meshes present before this call. If the path is
			// already in the table, emplace leaves the first index in place.
			const auto meshIndex = sceneData.meshes.size() - 1;
			paths.emplace(mesh.path, meshIndex);

			// A prototype gets no node of its own; instance sets refer to its description by
			// index.
			if ( !mesh.isPrototype )
			{
				NodeDescriptor node;
				node.name = mesh.name;
				node.meshIndex = meshIndex;
				sceneData.nodes.push_back(std::move(node));
				sceneData.rootNodes.push_back(sceneData.nodes.size() - 1);
			}

			// Prototypes count too, although they have no node.
			++placed;
		});

		const std::lock_guard< std::mutex > lock{deduplicatorMutex};

		if ( reused != 0 )
		{
			TraceInfo{TracerTag} << reused << " mesh(es) reused an identical geometry (" << verticesNotBuilt << " vertices not built again), " << identical << " an identical mesh.";
		}

		if ( chained != 0 )
		{
			TraceInfo{TracerTag} << chained << " mesh(es) drawn through a level-of-detail chain (meshoptimizer).";
		}

		return placed;
	}

	size_t
	USDLoader::buildInstanceSets (const std::vector< USD::Instancer > & instancers, const PathTable & paths, SceneData & sceneData) const
	{
		size_t total = 0;

		for ( const auto & instancer : instancers )
		{
			for ( size_t prototype = 0; prototype < instancer.prototypes.size(); ++prototype )
			{
				const auto & path = instancer.prototypes[prototype];
				std::vector< size_t > meshes;

				// Paths sharing a prefix are neighbours in the sorted map, so the scan starts at
				// the first candidate and stops at the first key without the prefix.
				for ( auto entry = paths.lower_bound(path); entry != paths.end() && entry->first.starts_with(path); ++entry )
				{
					// Keeps the prototype itself and what lies beneath it. For "/P/Tree", the scan
					// meets "/P/Tree", "/P/Tree-old", "/P/Tree/Leaf" and "/P/Tree2", and takes the
					// first and third. A sibling may sort between them, so a mismatch is passed
					// over, not a reason to stop.
					if ( entry->first.size() == path.size() || entry->first[path.size()] == '/' )
					{
						meshes.push_back(entry->second);
					}
				}

				if ( meshes.empty() )
				{
					TraceWarning{TracerTag} << "Instancer '" << instancer.path << "' references prototype '" << path << "', which produced no mesh.";

					continue;
				}

				std::vector< Base::Math::CartesianFrame< float > > frames;

				// Without indices, each prototype of the instancer receives every frame.
				if ( instancer.protoIndices.empty() )
				{
					frames = instancer.frames;
				}
				else
				{
					// Stops at the shorter list, so a frame without an index, or an index without
					// a frame, is left out.
					for ( size_t index = 0; index < instancer.frames.size() && index < instancer.protoIndices.size(); ++index )
					{
						// The sign is tested before the cast, which would turn -1 into a huge
						// number. With indices 0, 1, 0, prototype 0 takes frames 0 and 2.
						if ( instancer.protoIndices[index] >= 0 && static_cast< size_t >(instancer.protoIndices[index]) == prototype )
						{
							frames.push_back(instancer.frames[index]);
						}
					}
				}

				if ( frames.empty() )
				{
					continue;
				}

				for ( const auto meshIndex : meshes )
				{
					sceneData.instanceSets.push_back({path, frames, meshIndex});
				}

				// Counts one instance per mesh and frame: a prototype of 2 meshes with 3 frames
				// adds 6.
				total += meshes.size() * frames.size();
			}
		}

		return total;
	}
}
