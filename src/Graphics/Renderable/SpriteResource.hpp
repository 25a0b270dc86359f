#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <json/value.h>

#include "Abstract.hpp"
#include "Base/ClassIdentity.hpp"
#include "Graphics/RasterizationOptions.hpp"

namespace Ovl::Graphics::Renderable
{
	/**
	 * @brief A textured unit quad that always faces the camera (particles, vegetation cards, markers). The sprite owns its
	 * material and shares its quad with every sprite of the same shape options ("QuadSprite" + animated, centred at bottom,
	 * flipped, each "0" or "1"; 120 groups, one per frame, when animated). Its culling volumes hold the quad in every
	 * orientation. JSON: "Type" ("Texture" or "AnimatedTexture"), "Data"."Name", "Lit", "AutoIllumination",
	 * "EmissiveStrength", "Opacity", the blending keys, "CenterAtBottom", "Flip", "Billboard" ("Spherical" or "Upright"),
	 * "UniformScale".
	 * @note Threads: loads on the resource threads; the quad preparation of all sprites is serialised by one class-wide
	 * mutex; the volumes are written before the sprite is ready and read afterwards without a lock. Messages go under
	 * "SpriteResource".
	 */
	class SpriteResource final : public Abstract
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("SpriteResource");
			static constexpr uint8_t Complexity{3};

			/** @brief The groups of an animated quad: one per frame of the animated texture. */
			static constexpr uint32_t AnimatedFrameCount{120};

			SpriteResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			/** @brief The default sprite: the static centred quad with the default standard material. */
			bool load () override;

			using Abstract::load;

			bool load (const Json::Value & data) override;

			/** @brief A sprite of a given material (animated when the material is); the options are not used. */
			bool load (const std::shared_ptr< Material::Interface > & material, bool centerAtBottom = false, bool flip = false, const RasterizationOptions & options = {});

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override { return sizeof(*this); }

			/** @brief Computes the culling volumes and marks the sprite ready. */
			bool onDependenciesLoaded (const std::stop_token & stopToken) override;

			/** @brief Takes (creating it once) the shared quad of these options and declares it; false when refused. */
			bool prepareGeometry (bool animated, bool centerAtBottom, bool flip);

			/** @brief Replaces the material; refused (false, traced) for a null one. */
			bool setMaterial (const std::shared_ptr< Material::Interface > & material);

			/**
			 * @brief The box and sphere centred at the origin that hold the quad in every orientation: the radius is the
			 * distance to the farthest corner of the geometry's box. A geometry without a usable box keeps the previous
			 * volumes (Error).
			 */
			void computeBillboardVolumes ();

			/** @brief The name of the shared quad of these options ("QuadSprite" and three digits). */
			[[nodiscard]]
			static std::string quadName (bool animated, bool centerAtBottom, bool flip);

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
			const Box & boundingBox () const noexcept override { return m_geometry != nullptr ? m_billboardBox : NullBoundingBox; }

			[[nodiscard]]
			const Sphere & boundingSphere () const noexcept override { return m_geometry != nullptr ? m_billboardSphere : NullBoundingSphere; }

		private:

			/* The sprite's material: get or create name + "SpriteMaterial" in the standard-material container. */
			[[nodiscard]]
			std::shared_ptr< Material::Interface > requestMaterial (const Json::Value & data);

			Box m_billboardBox{NullBoundingBox};
			Sphere m_billboardSphere{NullBoundingSphere};
			std::shared_ptr< Geometry::Interface > m_geometry;
			std::shared_ptr< Material::Interface > m_material;

			static std::mutex s_lockGeometryLoading;
	};
}
