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
#include "SkeletalDataTrait.hpp"

namespace Ovl::Base::FastJSON
{
	struct UnknownMember;
}

namespace Ovl::Graphics::Renderable
{
	/**
	 * @brief The simplest drawable: one geometry drawn with one material and one set of rasterization options (a single
	 * layer over a single sub-geometry), with up to eight levels of detail (given, or generated in the background once
	 * loaded). Built from code, or from a JSON definition: "GeometryType", "GeometryName", "UniformScale" and a layer
	 * ("Layers"[0], or "MaterialType"/"MaterialName" at the top level).
	 * @note Threads: loads on the resource threads; the material and options are written only while loading. The levels
	 * follow LevelsOfDetail. Messages go under "SimpleMeshResource".
	 */
	class MeshResource final : public Abstract, public SkeletalDataTrait
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("SimpleMeshResource");
			static constexpr uint8_t Complexity{3};

			/** @brief The keys of a mesh definition no mesh reads (MeshDefinition::appendUnknownKeys()): a store's misspelt keys are named. */
			static void appendUnknownKeys (const Json::Value & data, std::string_view path, std::vector< Base::FastJSON::UnknownMember > & found);

			MeshResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			/** @brief Stops and awaits the level-of-detail job first. */
			~MeshResource () override;

			/** @brief The default mesh: the default VertexResource with the default standard material. */
			bool load () override;

			/** @brief A ".gltf" or ".glb" file holding exactly one mesh node is imported (its mesh, materials and skeletal data); other files are JSON definitions. */
			bool load (const std::filesystem::path & filepath) override;

			bool load (const Json::Value & data) override;

			/** @brief A geometry with a material (null allowed: the mesh then has none) and options. */
			bool load (const std::shared_ptr< Geometry::Interface > & geometry, const std::shared_ptr< Material::Interface > & material, const RasterizationOptions & options = {});

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override { return sizeof(*this); }

			/** @brief Marks the mesh ready and starts the automatic levels of detail. */
			bool onDependenciesLoaded (const std::stop_token & stopToken) override;

			/** @brief Appends a level of detail; refused (false, traced) for a null geometry or past 8 levels. */
			bool setGeometry (const std::shared_ptr< Geometry::Interface > & geometry);

			/** @brief Replaces the material; refused (false, traced) for a null one. */
			bool setMaterial (const std::shared_ptr< Material::Interface > & material);

			[[nodiscard]]
			uint32_t subGeometryCount () const noexcept override { return 1; }

			[[nodiscard]]
			uint32_t layerCount () const noexcept override { return 1; }

			[[nodiscard]]
			bool isOpaque (uint32_t /*layerIndex*/) const noexcept override { return isMaterialOpaque(m_material.get()); }

			[[nodiscard]]
			bool requiresGrabPass (uint32_t /*layerIndex*/) const noexcept override { return materialRequiresGrabPass(m_material.get()); }

			[[nodiscard]]
			const Geometry::Interface * geometry (uint32_t levelOfDetail = 0) const noexcept override { return m_levels.geometry(levelOfDetail); }

			[[nodiscard]]
			uint32_t levelOfDetailCount () const noexcept override { return m_levels.publishedCount(); }

			/** @brief Its own skeletal side: no cast per query (the draw paths ask for every entry). */
			[[nodiscard]]
			bool hasSkeletalData () const noexcept override { return this->skeleton() != nullptr; }

			[[nodiscard]]
			const Material::Interface * material (uint32_t /*layerIndex*/) const noexcept override { return m_material.get(); }

			[[nodiscard]]
			const RasterizationOptions * layerRasterizationOptions (uint32_t /*layerIndex*/) const noexcept override { return &m_rasterizationOptions; }

			[[nodiscard]]
			const Box & boundingBox () const noexcept override;

			[[nodiscard]]
			const Sphere & boundingSphere () const noexcept override;

			/** @brief Whether an automatic level-of-detail job was queued. */
			[[nodiscard]]
			bool hasLODJob () const noexcept { return m_levels.hasJob(); }

		private:

			std::shared_ptr< Material::Interface > m_material;
			RasterizationOptions m_rasterizationOptions{};
			LevelsOfDetail m_levels;
	};
}
