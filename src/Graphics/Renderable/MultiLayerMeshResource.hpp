#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

#include "Abstract.hpp"
#include "Base/ClassIdentity.hpp"
#include "Graphics/RasterizationOptions.hpp"
#include "LevelsOfDetail.hpp"
#include "MeshLayer.hpp"
#include "SkeletalDataTrait.hpp"

namespace Ovl::Base::FastJSON
{
	struct UnknownMember;
}

namespace Ovl::Graphics::Renderable
{
	/**
	 * @brief The general mesh: one geometry split into sub-geometries, sub-geometry i drawn with layer i, with up to eight
	 * levels of detail (given, or generated in the background once loaded). Built by the importers and tools from code, or
	 * from a JSON definition: "GeometryType", "GeometryName", "UniformScale" and "Layers" (objects with "MaterialType",
	 * "MaterialName", "EnableDoubleSidedFace", "DrawingMode").
	 * @note Threads: loads on the resource threads; the layers are written only while loading, before the mesh is ready,
	 * and read afterwards without a lock. The levels follow LevelsOfDetail. Messages go under "MeshResource".
	 */
	class MultiLayerMeshResource final : public Abstract, public SkeletalDataTrait
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("MeshResource");
			static constexpr uint8_t Complexity{3};

			/** @brief The keys of a mesh definition no mesh reads (MeshDefinition::appendUnknownKeys()): a store's misspelt keys are named. */
			static void appendUnknownKeys (const Json::Value & data, std::string_view path, std::vector< Base::FastJSON::UnknownMember > & found);

			MultiLayerMeshResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			/** @brief Stops and awaits the level-of-detail job first. */
			~MultiLayerMeshResource () override;

			/** @brief The default mesh: the default VertexResource with the default standard material as one layer. */
			bool load () override;

			/** @brief A ".gltf" or ".glb" file holding exactly one mesh node is imported (its mesh, materials and skeletal data); other files are JSON definitions. */
			bool load (const std::filesystem::path & filepath) override;

			bool load (const Json::Value & data) override;

			/** @brief One geometry drawn as a single layer. */
			bool load (const std::shared_ptr< Geometry::Interface > & geometry, const std::shared_ptr< Material::Interface > & material, const RasterizationOptions & options = {});

			/** @brief One geometry, one layer per material (the options of the same index, or the defaults). */
			bool load (const std::shared_ptr< Geometry::Interface > & geometry, const std::vector< std::shared_ptr< Material::Interface > > & materials, const std::vector< RasterizationOptions > & options = {});

			/** @brief Levels of detail (finest first, at most 8) and one layer per material. */
			bool load (const std::vector< std::shared_ptr< Geometry::Interface > > & geometries, const std::vector< std::shared_ptr< Material::Interface > > & materials, const std::vector< RasterizationOptions > & options = {});

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override { return sizeof(*this); }

			/** @brief Checks that every level and the layers agree on the sub-geometries, then marks the mesh ready. */
			bool onDependenciesLoaded (const std::stop_token & stopToken) override;

			/** @brief Appends a level of detail; refused (false, traced) for a null geometry or past 8 levels. */
			bool setGeometry (const std::shared_ptr< Geometry::Interface > & geometry);

			/** @brief Appends a layer "MeshLayer" + index; refused (false, traced) for a null material. */
			bool addMaterial (const std::shared_ptr< Material::Interface > & material, const RasterizationOptions & options, uint32_t flags = 0);

			/**
			 * @brief The material of a layer definition from the standard-material container: "MaterialName", or the default
			 * material (Error) without it. A "MaterialType" other than "MaterialStandardResource" warns and is ignored.
			 */
			[[nodiscard]]
			static std::shared_ptr< Material::Interface > parseLayer (Resources::AbstractServiceProvider & serviceProvider, const Json::Value & layerDefinition);

			/** @brief The options of a layer definition: "EnableDoubleSidedFace" (culling off) and "DrawingMode" ("Fill", "Line", "Point"). */
			[[nodiscard]]
			static RasterizationOptions parseLayerOptions (const Json::Value & layerDefinition) noexcept;

			/** @brief The geometry a definition names (a default resource when it names none usable) and its mesh scale. */
			[[nodiscard]]
			std::shared_ptr< Geometry::Interface > parseGeometry (const Json::Value & definition);

			[[nodiscard]]
			uint32_t subGeometryCount () const noexcept override;

			[[nodiscard]]
			uint32_t layerCount () const noexcept override { return static_cast< uint32_t >(m_layers.size()); }

			/** @brief Without layers: opaque. An index past the layers is an error answered for layer 0. */
			[[nodiscard]]
			bool isOpaque (uint32_t layerIndex) const noexcept override;

			[[nodiscard]]
			bool requiresGrabPass (uint32_t layerIndex) const noexcept override;

			[[nodiscard]]
			const Geometry::Interface * geometry (uint32_t levelOfDetail = 0) const noexcept override { return m_levels.geometry(levelOfDetail); }

			[[nodiscard]]
			uint32_t levelOfDetailCount () const noexcept override { return m_levels.publishedCount(); }

			/** @brief Its own skeletal side: no cast per query (the draw paths ask for every entry). */
			[[nodiscard]]
			bool hasSkeletalData () const noexcept override { return this->skeleton() != nullptr; }

			/** @brief Without layers: null. An index past the layers is an error answered with layer 0's material. */
			[[nodiscard]]
			const Material::Interface * material (uint32_t layerIndex) const noexcept override;

			/** @brief Null (with an error) past the layers. */
			[[nodiscard]]
			const RasterizationOptions * layerRasterizationOptions (uint32_t layerIndex) const noexcept override;

			[[nodiscard]]
			const Box & boundingBox () const noexcept override;

			[[nodiscard]]
			const Sphere & boundingSphere () const noexcept override;

			[[nodiscard]]
			const std::vector< MeshLayer > & layers () const noexcept { return m_layers; }

			/** @brief Whether an automatic level-of-detail job was queued. */
			[[nodiscard]]
			bool hasLODJob () const noexcept { return m_levels.hasJob(); }

		private:

			/* The level 0 of a code load: a null geometry is an error of the mesh ("Unable to set geometry ..."). */
			bool beginWithGeometry (const std::shared_ptr< Geometry::Interface > & geometry);

			/* The layers from material and option lists; false (traced) at the first null material or refusal. */
			bool addLayers (const std::vector< std::shared_ptr< Material::Interface > > & materials, const std::vector< RasterizationOptions > & options);

			std::vector< MeshLayer > m_layers;
			LevelsOfDetail m_levels;
	};
}
