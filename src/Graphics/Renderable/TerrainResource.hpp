#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <json/value.h>

#include "Abstract.hpp"
#include "Base/ClassIdentity.hpp"
#include "Base/VertexFactory/Grid.hpp"
#include "Graphics/Geometry/CDLODTerrainResource.hpp"
#include "Graphics/RasterizationOptions.hpp"
#include "Scenes/GroundLevelInterface.hpp"

namespace Ovl::Graphics::Geometry
{
	class HeightfieldDetailSurfaceResource;
}

namespace Ovl::Graphics::Renderable
{
	class MeshResource;

	/**
	 * @brief The large-scale ground: a heightfield of up to 16384 quads per side, kept in memory, drawn by a CDLOD
	 * geometry with one material; it answers the scene's ground queries from that heightfield as the basic ground does
	 * from its grid. JSON: "GridSize" (5000), "GridDivision" (at most 16384, DefaultDivision), "GridDetailDistance",
	 * "GridPatchQuads", "GridClipTexels" (at most 4096), "MaterialType" (required, "MaterialStandardResource"),
	 * "MaterialName", "HeightMap" and "PerlinNoise" (arrays of operations, each with a "Mode"), "UVMultiplier"; a
	 * definition file holds {"Ground": {"Type": "TerrainResource", "Data": {...}}}.
	 * @note Threads: loads on the resource threads; the ground queries and updateVisibility() on the logics thread,
	 * reading the heightfield without a lock (it does not change once the terrain is ready). The near-camera detail
	 * window needs mesh shading; without it the CDLOD draws the whole ground.
	 * Messages go under "TerrainResource".
	 */
	class TerrainResource final : public Abstract, public Scenes::GroundLevelInterface
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("TerrainResource");

			static constexpr uint8_t Complexity{3};

			/** @brief The side of the default terrain and of a definition without "GridSize", metres. */
			static constexpr float DefaultSize{5000.0F};

			/** @brief Quads per side by default: the power of two the CDLOD geometry accepts nearest 1 m cells over 5000 m. */
			static constexpr uint32_t DefaultDivision{4096};

			/** @brief The largest division and clip level a definition may ask for. */
			static constexpr uint32_t MaximumDivision{16384};
			static constexpr uint32_t MaximumClipTexels{4096};

			using Box = Abstract::Box;
			using Vector3 = Scenes::GroundLevelInterface::Vector3;
			using Grid = Base::VertexFactory::Grid< float >;
			using MaterialPointer = std::shared_ptr< Material::Interface >;

			/** @brief Creates the CDLOD geometry (name + "CDLOD") and an empty heightfield. */
			TerrainResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			~TerrainResource () override;

			TerrainResource (const TerrainResource & copy) = delete;
			TerrainResource (TerrainResource && other) = delete;
			TerrainResource & operator= (const TerrainResource & copy) = delete;
			TerrainResource & operator= (TerrainResource && other) = delete;

			/** @brief The default terrain: flat, DefaultSize across, DefaultDivision quads, the default standard material. */
			bool load () override;

			/** @brief A definition file; false (traced) for a file that holds no terrain. */
			bool load (const std::filesystem::path & filepath) override;

			/** @brief A terrain object (keys above). */
			bool load (const Json::Value & data) override;

			/** @brief A flat terrain. */
			bool load (float size, uint32_t division, const MaterialPointer & material, const RasterizationOptions & options = {}, float uvMultiplier = 1.0F);

			/** @brief A diamond-square relief over a division snapped up to a power of two, raised by the shift. */
			bool loadDiamondSquare (float size, uint32_t division, const MaterialPointer & material, const Base::VertexFactory::DiamondSquareParams< float > & params, const RasterizationOptions & options = {}, float uvMultiplier = 1.0F, float heightShift = 0.0F);

			/** @brief A Perlin-noise relief (the reference permutation), raised by the shift. */
			bool loadPerlinNoise (float size, uint32_t division, const MaterialPointer & material, const Base::VertexFactory::PerlinNoiseParams< float > & params, const RasterizationOptions & options = {}, float uvMultiplier = 1.0F, float heightShift = 0.0F);

			/** @brief A multi-octave noise relief, pulled to an edge height when the falloff is given. */
			bool loadFractalNoise (float size, uint32_t division, const MaterialPointer & material, const Base::VertexFactory::FractalNoiseParams< float > & params, const std::optional< Base::VertexFactory::EdgeFalloffParams< float > > & edgeFalloff, const RasterizationOptions & options = {}, float uvMultiplier = 1.0F);

			/** @brief Attaches the material (the one dependency); false (traced) for a null one or a refused dependency. */
			bool setMaterial (const MaterialPointer & material);

			/** @brief Builds the CDLOD geometry from the heightfield, synchronously, then prepares the detail window. */
			bool createGeometryFromLocalData ();

			/** @brief Drops the detail window, and makes it again where the device and the geometry allow it. */
			void prepareDetailWindow ();

			/** @brief Marks the terrain ready once its material is loaded. */
			bool onDependenciesLoaded (const std::stop_token & stopToken) override;

			/** @brief The geometry's memory and 4 bytes per heightfield point. */
			[[nodiscard]]
			size_t memoryOccupied () const noexcept override;

			/** @brief The heights the queries read (empty before a load and after a failed one). */
			[[nodiscard]]
			const Grid & heightfield () const noexcept { return *m_heightfield; }

			/** @brief The CDLOD geometry. */
			[[nodiscard]]
			const std::shared_ptr< Geometry::CDLODTerrainResource > & terrainGeometry () const noexcept { return m_geometry; }

			/** @brief The CDLOD parameters handed to the geometry at every build. */
			[[nodiscard]]
			const Geometry::CDLODTerrainParameters & parameters () const noexcept { return m_parameters; }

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
			const Box & boundingBox () const noexcept override { return m_heightfield->boundingBox(); }

			[[nodiscard]]
			const Sphere & boundingSphere () const noexcept override { return m_heightfield->boundingSphere(); }

			/* Ground level. */

			[[nodiscard]]
			float getLevelAt (const Vector3 & worldPosition) const noexcept override;

			[[nodiscard]]
			Vector3 getLevelAt (float x, float z, float offset) const noexcept override;

			size_t visitTriangles (const Box & box, Scenes::GroundTriangleVisitor & visitor) const override;

			[[nodiscard]]
			Vector3 getNormalAt (const Vector3 & worldPosition) const noexcept override;

			/** @brief Hands the camera position to the geometry's ray-tracing proxy update. Logics thread. */
			void updateVisibility (const Vector3 & worldPosition) noexcept override;

			/** @brief The renderable of the detail window; empty when there is none. */
			[[nodiscard]]
			std::shared_ptr< Abstract > detailRenderable () const noexcept override;

		private:

			/* Loads the detail renderable with the surface, the material and the options once both exist; a refusal drops the window. */
			void loadDetailRenderable ();

			/* Clears the heights, the counts, the offset and the volumes. */
			void emptyHeightfield ();

			/* The default standard material; null without one. */
			[[nodiscard]]
			MaterialPointer defaultMaterial () const;

			/* The named standard material, requested asynchronously; the default one, with an error, when none comes. */
			[[nodiscard]]
			MaterialPointer requestMaterial (const Json::Value & data) const;

			/* The "HeightMap" and "PerlinNoise" operations of a terrain object, in order. */
			void applyHeightMaps (const Json::Value & data);
			void applyPerlinNoises (const Json::Value & data);

			/* The common end of the code loads: builds the geometry, stores the options, attaches the material. */
			bool finishCodeLoad (const MaterialPointer & material, const RasterizationOptions & options);

			std::shared_ptr< Geometry::CDLODTerrainResource > m_geometry;
			std::shared_ptr< Geometry::HeightfieldDetailSurfaceResource > m_detailSurface;
			std::shared_ptr< MeshResource > m_detailRenderable;
			MaterialPointer m_material;
			std::shared_ptr< Grid > m_heightfield;
			RasterizationOptions m_rasterizationOptions{};
			Geometry::CDLODTerrainParameters m_parameters{};
	};
}
