#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <json/value.h>

#include "Abstract.hpp"
#include "Base/ClassIdentity.hpp"
#include "Base/VertexFactory/Grid.hpp"
#include "Graphics/RasterizationOptions.hpp"
#include "Scenes/GroundLevelInterface.hpp"

namespace Ovl::Graphics::Geometry
{
	class VertexGridResource;
}

namespace Ovl::Graphics::Renderable
{
	/**
	 * @brief A scene's ground drawn as one regular height grid with one material, answering the height, the normal and
	 * the triangles under a point from the very grid it draws. JSON: "GridSize", "GridDivision" (at most 4096),
	 * "HeightMap" {"ImageName", "Scale", "Inverse"}, "MaterialType" ("MaterialStandardResource"), "MaterialName",
	 * "UVMultiplier"; a definition file holds {"Ground": {"Type": "BasicGroundResource", "Data": {...}}}.
	 * @note Threads: loads on the resource threads; the ground queries on the logics thread while the rendering thread
	 * draws, reading the grid without a lock (the grid does not change once the ground is ready). Messages go under
	 * "BasicGroundResource".
	 */
	class BasicGroundResource final : public Abstract, public Scenes::GroundLevelInterface
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("BasicGroundResource");

			static constexpr uint8_t Complexity{3};

			/** @brief The largest division a definition may ask for. */
			static constexpr uint32_t MaximumDivision{4096};

			using Box = Abstract::Box;
			using Vector3 = Scenes::GroundLevelInterface::Vector3;
			using Grid = Base::VertexFactory::Grid< float >;
			using GridGeometry = std::shared_ptr< Geometry::VertexGridResource >;
			using MaterialPointer = std::shared_ptr< Material::Interface >;

			BasicGroundResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			/** @brief The default ground: a flat 1024-unit grid of 16 × 16 cells with the default standard material. */
			bool load () override;

			/** @brief A definition file; false (traced) for a file that holds no basic ground. */
			bool load (const std::filesystem::path & filepath) override;

			/** @brief A ground object (keys above); every refusal fails the load with one error. */
			bool load (const Json::Value & data) override;

			/** @brief Attaches a ready-made grid geometry and a material; every other load ends here. */
			bool load (const GridGeometry & geometry, const MaterialPointer & material, const RasterizationOptions & options = {});

			/** @brief A flat ground; false without touching the resource when the grid cannot be made. */
			bool load (float size, uint32_t division, const MaterialPointer & material, const RasterizationOptions & options = {}, float uvMultiplier = 1.0F);

			/** @brief A diamond-square relief over a division snapped up to a power of two, raised by the shift. */
			bool loadDiamondSquare (float size, uint32_t division, const MaterialPointer & material, const Base::VertexFactory::DiamondSquareParams< float > & params, const RasterizationOptions & options = {}, float uvMultiplier = 1.0F, float heightShift = 0.0F);

			/** @brief A Perlin-noise relief (the reference permutation: no seed), raised by the shift. */
			bool loadPerlinNoise (float size, uint32_t division, const MaterialPointer & material, const Base::VertexFactory::PerlinNoiseParams< float > & params, const RasterizationOptions & options = {}, float uvMultiplier = 1.0F, float heightShift = 0.0F);

			/** @brief Attaches the grid geometry (a dependency); false (traced) for a null one or a refused dependency. */
			bool setGeometry (const GridGeometry & geometry);

			/** @brief Attaches the material (a dependency); false (traced) for a null one or a refused dependency. */
			bool setMaterial (const MaterialPointer & material);

			/** @brief Marks the ground ready once its geometry and material are loaded. */
			bool onDependenciesLoaded (const std::stop_token & stopToken) override;

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override { return sizeof(*this); }

			/** @brief The grid the queries read; null without a geometry. */
			[[nodiscard]]
			const Grid * grid () const noexcept;

			/* Renderable. */

			[[nodiscard]]
			uint32_t subGeometryCount () const noexcept override { return 1; }

			[[nodiscard]]
			uint32_t layerCount () const noexcept override { return 1; }

			[[nodiscard]]
			bool isOpaque (uint32_t /*layerIndex*/) const noexcept override { return isMaterialOpaque(m_material.get()); }

			[[nodiscard]]
			bool requiresGrabPass (uint32_t /*layerIndex*/) const noexcept override { return materialRequiresGrabPass(m_material.get()); }

			[[nodiscard]]
			const Geometry::Interface * geometry (uint32_t levelOfDetail = 0) const noexcept override;

			[[nodiscard]]
			const Material::Interface * material (uint32_t /*layerIndex*/) const noexcept override { return m_material.get(); }

			[[nodiscard]]
			const RasterizationOptions * layerRasterizationOptions (uint32_t /*layerIndex*/) const noexcept override { return &m_rasterizationOptions; }

			[[nodiscard]]
			const Box & boundingBox () const noexcept override;

			[[nodiscard]]
			const Sphere & boundingSphere () const noexcept override;

			/* Ground level. */

			[[nodiscard]]
			float getLevelAt (const Vector3 & worldPosition) const noexcept override;

			[[nodiscard]]
			Vector3 getLevelAt (float x, float z, float offset) const noexcept override;

			size_t visitTriangles (const Box & box, Scenes::GroundTriangleVisitor & visitor) const override;

			[[nodiscard]]
			Vector3 getNormalAt (const Vector3 & worldPosition) const noexcept override;

			/** @brief Nothing: the grid does not adapt to the viewer. */
			void updateVisibility (const Vector3 & /*worldPosition*/) noexcept override { }

		private:

			/* Clears the readiness, stores the resource and declares it; a null one is refused ("Geometry" or "Material"). */
			template< typename resource_t >
			bool attach (std::shared_ptr< resource_t > & slot, const std::shared_ptr< resource_t > & resource, const char * kind);

			/* Builds a grid geometry of that name and flags from the grid; null (traced with the message) on failure. */
			[[nodiscard]]
			GridGeometry makeGeometry (const std::string & geometryName, uint32_t geometryFlags, const Grid & grid, const char * failure) const;

			/* Displaces the grid by a "HeightMap" object, with warnings for what it lacks. */
			void applyHeightMap (Grid & grid, const Json::Value & heightMap) const;

			/* The default standard material, under its container's lock; null without one. */
			[[nodiscard]]
			MaterialPointer defaultMaterial () const;

			GridGeometry m_geometry;
			MaterialPointer m_material;
			RasterizationOptions m_rasterizationOptions{};
	};
}
