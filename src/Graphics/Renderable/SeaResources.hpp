#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <json/value.h>

#include "Abstract.hpp"
#include "Base/ClassIdentity.hpp"
#include "Graphics/Geometry/OceanSurfaceResource.hpp"
#include "Scenes/SeaLevelInterface.hpp"

namespace Ovl::Graphics::Geometry
{
	class VertexGridResource;
}

namespace Ovl::Graphics::Renderable
{
	/**
	 * @brief The answers of a sea at one fixed level, shared by the basic sea and the ocean: the waves an ocean draws
	 * play no part in them.
	 * @note The level is written by the load and only read afterwards, from any thread.
	 */
	class FlatSeaLevel : public Scenes::SeaLevelInterface
	{
		public:

			[[nodiscard]]
			float getLevel () const noexcept override { return m_level; }

			[[nodiscard]]
			float getLevelAt (const Vector3 & /*worldPosition*/) const noexcept override { return m_level; }

			[[nodiscard]]
			Vector3 getLevelAt (float x, float z, float offset) const noexcept override { return {x, m_level + offset, z}; }

			[[nodiscard]]
			Vector3 getNormalAt (const Vector3 & /*worldPosition*/) const noexcept override { return {0.0F, 1.0F, 0.0F}; }

			[[nodiscard]]
			bool isSubmerged (const Vector3 & worldPosition) const noexcept override { return m_level > worldPosition[1]; }

			[[nodiscard]]
			float getDepthAt (const Vector3 & worldPosition) const noexcept override { return m_level - worldPosition[1]; }

			void updateVisibility (const Vector3 & /*worldPosition*/) noexcept override { }

		protected:

			void setLevel (float level) noexcept { m_level = level; }

		private:

			float m_level{0.0F};
	};

	/**
	 * @brief A flat (or uniformly raised) vertex grid at the sea level with one material; built from code, never from
	 * JSON (any definition fails the load).
	 * @note Threads: loads on the resource threads. Messages go under "BasicSeaResource".
	 */
	class BasicSeaResource final : public Abstract, public FlatSeaLevel
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("BasicSeaResource");

			static constexpr uint8_t Complexity{3};

			using Vector3 = FlatSeaLevel::Vector3;
			using GridGeometry = std::shared_ptr< Geometry::VertexGridResource >;
			using MaterialPointer = std::shared_ptr< Material::Interface >;

			BasicSeaResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			/** @brief The default sea: a flat 1024-unit grid of 16 × 16 cells at level 0 with the default standard material. */
			bool load () override;

			using Abstract::load;

			/** @brief Always fails: a sea is built from code. */
			bool load (const Json::Value & data) override;

			/** @brief Attaches a grid geometry and a material, and fixes the level. */
			bool load (const GridGeometry & geometry, const MaterialPointer & material, float level);

			/** @brief A grid of that size and division at the level (its vertices raised by it). */
			bool load (float size, uint32_t division, const MaterialPointer & material, float level, float uvMultiplier = 1.0F);

			/** @brief Attaches the grid geometry (a dependency); false (traced) for a null one or a refused dependency. */
			bool setGeometry (const GridGeometry & geometry);

			/** @brief Attaches the material (a dependency); false (traced) for a null one or a refused dependency. */
			bool setMaterial (const MaterialPointer & material);

			bool onDependenciesLoaded (const std::stop_token & stopToken) override;

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override { return sizeof(*this); }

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
			const RasterizationOptions * layerRasterizationOptions (uint32_t /*layerIndex*/) const noexcept override { return nullptr; }

			[[nodiscard]]
			const Box & boundingBox () const noexcept override;

			[[nodiscard]]
			const Sphere & boundingSphere () const noexcept override;

		private:

			/** @brief The common end of the loads: the grid, the material and the level, then the load's result. */
			bool finishLoad (const GridGeometry & geometry, const MaterialPointer & material, float level);

			GridGeometry m_geometry;
			MaterialPointer m_material;
	};

	/**
	 * @brief An animated ocean surface (FFT waves) with one material; it has no container: the application constructs
	 * it and calls one of its loads. JSON is refused.
	 * @note Threads: loads on the calling thread. Messages go under "OceanResource".
	 */
	class OceanResource final : public Abstract, public FlatSeaLevel
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("OceanResource");

			static constexpr uint8_t Complexity{3};

			using Vector3 = FlatSeaLevel::Vector3;
			using MaterialPointer = std::shared_ptr< Material::Interface >;

			OceanResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			/** @brief Default surface parameters (level 0) and the default standard material. */
			bool load () override;

			using Abstract::load;

			/** @brief Refused with a warning. */
			bool load (const Json::Value & data) override;

			/** @brief Builds the surface (name + "Surface") from the parameters; the level is their sea level. */
			bool load (const Geometry::OceanSurfaceParameters & parameters, const MaterialPointer & material);

			bool onDependenciesLoaded (const std::stop_token & stopToken) override;

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override { return sizeof(*this); }

			/** @brief The ocean surface; null before a load. */
			[[nodiscard]]
			const std::shared_ptr< Geometry::OceanSurfaceResource > & surface () const noexcept { return m_geometry; }

			[[nodiscard]]
			uint32_t subGeometryCount () const noexcept override { return 1; }

			[[nodiscard]]
			uint32_t layerCount () const noexcept override { return 1; }

			[[nodiscard]]
			bool isOpaque (uint32_t /*layerIndex*/) const noexcept override { return isMaterialOpaque(m_material.get()); }

			[[nodiscard]]
			bool requiresGrabPass (uint32_t /*layerIndex*/) const noexcept override { return materialRequiresGrabPass(m_material.get()); }

			[[nodiscard]]
			const Geometry::Interface * geometry (uint32_t /*levelOfDetail*/ = 0) const noexcept override { return m_geometry.get(); }

			[[nodiscard]]
			const Material::Interface * material (uint32_t /*layerIndex*/) const noexcept override { return m_material.get(); }

			[[nodiscard]]
			const RasterizationOptions * layerRasterizationOptions (uint32_t /*layerIndex*/) const noexcept override { return nullptr; }

			[[nodiscard]]
			const Box & boundingBox () const noexcept override { return m_geometry != nullptr ? m_geometry->boundingBox() : NullBoundingBox; }

			[[nodiscard]]
			const Sphere & boundingSphere () const noexcept override { return m_geometry != nullptr ? m_geometry->boundingSphere() : NullBoundingSphere; }

		private:

			std::shared_ptr< Geometry::OceanSurfaceResource > m_geometry;
			MaterialPointer m_material;
	};
}
