#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AbstractBackground.hpp"
#include "Base/ClassIdentity.hpp"
#include "Base/PixelFactory/Color.hpp"

namespace Ovl::Graphics::Material
{
	class StandardResource;
}

namespace Ovl::Graphics::Renderable
{
	/**
	 * @brief The background showing a cubemap around the whole scene: the shared sky-box cube drawn with an unlit
	 * standard material whose albedo is the cubemap and whose emission is the luminance. The same cubemap is the
	 * scene's environment cubemap. JSON: "Cubemap" (a cubemap texture of the store, taken in sRGB) and the photometry.
	 * Sky boxes sharing a cubemap and a luminance share one material, "<cubemap>SkyboxMaterial<luminance>".
	 * @note Threads: loads on the resource threads; onLuminanceChanged() from any thread, touching the material only
	 * through a weak reference. Messages go under "SkyBoxResource" (photometry under "AbstractBackground").
	 */
	class SkyBoxResource final : public AbstractBackground
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("SkyBoxResource");
			static constexpr uint8_t Complexity{3};

			/** @brief The material of the default sky box. */
			static constexpr auto DefaultMaterialName{"DefaultSkyboxMaterial"};
			/** @brief The resource flags of the sky box materials: texture coordinates computed as 3D directions. */
			static constexpr uint32_t MaterialFlags{24};
			/** @brief The lowest hemisphere factor taken from a cubemap. */
			static constexpr float MinimumHemisphereFactor{0.0001F};

			/**
			 * @brief The sky box the engine makes itself, the model viewer's default background: a sky above the horizon
			 * and a green land below it (greenLandscapeColour()), on a cubemap of GreenLandscapeFaceSize texels a side
			 * painted on the CPU, at luminance 8000.
			 */
			static constexpr std::string_view GreenLandscapeName{"GreenLandscape"};
			/** @brief The cubemap (source and texture) of the built-in landscape; '+' keeps it apart from the store's names. */
			static constexpr auto GreenLandscapeCubemapName{"+GreenLandscape"};
			static constexpr uint32_t GreenLandscapeFaceSize{256};
			/** @brief The names the sky box container answers without a store definition (made by loadBuiltIn()). */
			static constexpr std::array< std::string_view, 1 > BuiltInNames{GreenLandscapeName};

			SkyBoxResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept
				: AbstractBackground{serviceProvider, std::move(name), flags}
			{
			}

			/** @brief Releases the cubemap, the material reference, the material and the geometry, in that order. */
			~SkyBoxResource () override;

			SkyBoxResource (const SkyBoxResource &) = delete;
			SkyBoxResource (SkyBoxResource &&) = delete;
			SkyBoxResource & operator= (const SkyBoxResource &) = delete;
			SkyBoxResource & operator= (SkyBoxResource &&) = delete;

			/** @brief The default sky box: the store's default cubemap at luminance 8000, material "DefaultSkyboxMaterial". */
			bool load () override;

			using AbstractBackground::load;

			/** @brief A sky box from a definition; false (traced) without a string "Cubemap" or with refused photometry. */
			bool load (const Json::Value & data) override;

			/** @brief The keys of a definition: "Cubemap" and the photometry's. */
			static constexpr std::string_view DefinitionKeys[]{"Cubemap", "Luminance", "AverageColor", "AmbientIlluminance", "Stars"};

			/** @brief Appends the keys of a definition (its stars' too) that the reader does not know, under its JSON Pointer. Any thread. */
			static void
			appendUnknownKeys (const Json::Value & definition, std::string_view path, std::vector< Base::FastJSON::UnknownMember > & found)
			{
				Base::FastJSON::appendUnknownMembers(definition, DefinitionKeys, path, found);
				appendUnknownStarKeys(definition, path, found);
			}

			/**
			 * @brief The built-in sky box of this resource's name (BuiltInNames), its cubemap made on this thread when the
			 * sky box is (LoadedSynchronously), else on the pool. False (traced) for another name or when the cubemap
			 * or its material is refused. Called by the container, on the thread that loads the resource.
			 */
			bool loadBuiltIn ();

			/**
			 * @brief The colour of the built-in landscape along a unit direction (+Y up), sRGB-encoded, alpha 1. Above the
			 * horizon the sky goes linearly in y from (0.78, 0.87, 0.96) at the horizon to (0.24, 0.45, 0.82) at the
			 * zenith; below it the land goes linearly in -y from (0.46, 0.62, 0.30) at the horizon to (0.16, 0.36, 0.10)
			 * at the nadir, reached at y = -0.5 and kept below.
			 */
			[[nodiscard]]
			static Base::PixelFactory::Color< float > greenLandscapeColour (const std::array< float, 3 > & direction) noexcept;

			/** @brief A sky box around an outside material at luminance 8000: no cubemap, luminance changes do not reach it. */
			bool load (const std::shared_ptr< Material::Interface > & material);

			/** @brief Attaches the geometry (a dependency); false (traced) for a null one or a refused dependency. */
			bool setGeometry (const std::shared_ptr< Geometry::Interface > & geometry);

			/** @brief Attaches the material (a dependency); false (traced) for a null one or a refused dependency. */
			bool setMaterial (const std::shared_ptr< Material::Interface > & material);

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override { return sizeof(*this); }

			/** @brief Takes the cubemap's hemisphere factor (at least 0.0001) and marks the sky box ready. */
			bool onDependenciesLoaded (const std::stop_token & stopToken) override;

			/** @brief The cubemap shown; empty around an outside material. */
			[[nodiscard]]
			std::shared_ptr< TextureResource::TextureCubemap > environmentCubemap () const noexcept override { return m_cubemap; }

			/** @brief The own material's emissive strength follows the luminance. */
			void onLuminanceChanged (float luminance) override;

			[[nodiscard]]
			const Geometry::Interface * geometry (uint32_t /*levelOfDetail*/ = 0) const noexcept override { return m_geometry.get(); }

			[[nodiscard]]
			const Material::Interface * material (uint32_t /*layerIndex*/) const noexcept override { return m_material.get(); }

			/** @brief The name of the material of a cubemap at a luminance (the luminance with six decimals). */
			[[nodiscard]]
			static std::string materialName (const std::string & cubemapName, float luminance);

		private:

			/* Clears the readiness, stores the resource and declares it; a null one or a refused dependency is traced (false). */
			template< typename resource_t >
			bool attach (std::shared_ptr< resource_t > & slot, const std::shared_ptr< resource_t > & resource, const char * kind, const char * what);

			/* Gets or creates the unlit material of the cubemap at that emission, holds it and the cubemap; false when refused. */
			bool attachCubemapMaterial (const std::string & materialName, const std::shared_ptr< TextureResource::TextureCubemap > & cubemap, float emissiveStrength);

			std::shared_ptr< Geometry::Interface > m_geometry;
			std::shared_ptr< Material::Interface > m_material;
			std::weak_ptr< Material::StandardResource > m_ownMaterial;
			std::shared_ptr< TextureResource::TextureCubemap > m_cubemap;
	};
}
