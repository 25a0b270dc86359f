#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "AbstractBackground.hpp"
#include "Base/ClassIdentity.hpp"
#include "Graphics/AtmosphereParameters.hpp"

namespace Ovl::Base::FastJSON
{
	class MemberReader;
	struct UnknownMember;
}

namespace Ovl::Graphics
{
	class SkyAtmosphere;
	class StarCatalogueResource;

	namespace Material
	{
		class SkyAtmosphereResource;
	}

	namespace TextureResource
	{
		class Texture2D;
	}
}

namespace Ovl::Graphics::Renderable
{
	/**
	 * @brief The physical sky background: the shared sky-box cube drawn with a sky-atmosphere material bound to a
	 * SkyAtmosphere made from a planet preset and its overrides, optionally over a star catalogue. A physical sky is an
	 * absolute radiance: its luminance is always 1. The renderer records the atmosphere's tables every frame.
	 * JSON: "Planet" ("Earth" or "Mars"), "Atmosphere" (overrides, each checked: finite, radii and scale heights above
	 * 0, coefficients and the layer width at least 0, albedo in [0, 1], Mie asymmetry within ]-1, 1[), "Tint",
	 * "Intensity", "Saturation", "StarDisc", "LimbDarkening", "Moons" [{"Surface"}] (the first 4 drawn),
	 * "StarCatalogue", "PlanetSurfaces" {planet: texture} and the photometry ("Luminance" ignored with a warning).
	 * A value of the wrong kind is skipped with a warning that names its path and what is used in its place.
	 * The material is "<name>SkyMaterial", shared by every later sky of that name with its atmosphere.
	 * @note Threads: loads on the resource threads; afterwards the rendering thread reads the sky material, the sky
	 * atmosphere and the star catalogue, the logics thread the sky atmosphere; the pointers are set during the load
	 * only. Messages go under "DynamicSkyResource" (photometry under "AbstractBackground").
	 */
	class DynamicSkyResource final : public AbstractBackground
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("DynamicSkyResource");
			static constexpr uint8_t Complexity{3};

			static constexpr auto JKPlanetSurfaces{"PlanetSurfaces"};
			/** @brief The moons a sky draws; further entries of "Moons" are not read. */
			static constexpr uint32_t MaxMoons{4};
			/** @brief What the material's name adds to the sky's. */
			static constexpr auto MaterialSuffix{"SkyMaterial"};
			/** @brief The grading of a definition without "Intensity" or "Saturation". */
			static constexpr float DefaultIntensity{1.0F};
			static constexpr float DefaultSaturation{1.0F};

			/** @brief The keys of a definition (its photometry's too), of its "Atmosphere" and of each of its "Moons". */
			static constexpr std::string_view DefinitionKeys[]{"Planet", "Atmosphere", "Tint", "Intensity", "Saturation", "StarDisc", "LimbDarkening", "Moons",
				"StarCatalogue", JKPlanetSurfaces, "Luminance", "AverageColor", "AmbientIlluminance", "Stars"};
			static constexpr std::string_view AtmosphereKeys[]{"GroundRadius", "TopRadius", "RayleighScattering", "RayleighScaleHeight", "MieScattering", "MieAbsorption",
				"MieScaleHeight", "AbsorptionExtinction", "AbsorptionLayerWidth", "GroundAlbedo", "MiePhaseG"};
			static constexpr std::string_view MoonKeys[]{"Surface"};

			DynamicSkyResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept
				: AbstractBackground{serviceProvider, std::move(name), flags}
			{
			}

			/** @brief Releases the star catalogue, the sky atmosphere, the sky material, the material and the geometry, in that order. */
			~DynamicSkyResource () override;

			DynamicSkyResource (const DynamicSkyResource &) = delete;
			DynamicSkyResource (DynamicSkyResource &&) = delete;
			DynamicSkyResource & operator= (const DynamicSkyResource &) = delete;
			DynamicSkyResource & operator= (DynamicSkyResource &&) = delete;

			/** @brief An Earth sky without definition. */
			bool load () override;

			using AbstractBackground::load;

			/** @brief A sky from a definition; false (traced) at the first refused key. */
			bool load (const Json::Value & data) override;

			/**
			 * @brief A sky from a definition that lies at that JSON Pointer of a larger document ("/ExtraData/Sky/Definition"),
			 * which the warnings of its values of the wrong kind name. False (traced) at the first refused key. Loading thread.
			 */
			bool load (const Json::Value & data, std::string_view documentPath);

			/**
			 * @brief Appends each key of a definition that no reader of the sky knows (in its "Atmosphere", "Moons" and
			 * "Stars" too), with its path under the definition's own JSON Pointer and the known key it is close to. Any thread.
			 */
			static void appendUnknownKeys (const Json::Value & definition, std::string_view path, std::vector< Base::FastJSON::UnknownMember > & found);

			/** @brief A sky for these parameters, without definition (no moon, planet, grading or catalogue). */
			bool load (const AtmosphereParameters & parameters);

			/**
			 * @brief The common assembly: the shared cube, the surfaces, the catalogue and the grading of the definition
			 * (null: none read), a new atmosphere and the material "<name>SkyMaterial" got or created. False (traced) at
			 * the first failure. Loading thread.
			 */
			bool build (const AtmosphereParameters & parameters, const Base::FastJSON::MemberReader * data);

			/** @brief Attaches the geometry (a dependency); false (traced) for a null one or a refused dependency. */
			bool setGeometry (const std::shared_ptr< Geometry::Interface > & geometry);

			/** @brief Attaches the material (a dependency); false (traced) for a null one or a refused dependency. */
			bool setMaterial (const std::shared_ptr< Material::Interface > & material);

			/** @brief The catalogue named by "StarCatalogue" (a dependency); true without the key, false (traced) for a bad or unknown name. */
			bool setStarCatalogue (const Json::Value & data);

			/**
			 * @brief Applies the "Atmosphere" overrides to the parameters. A key of another type is skipped, told by the
			 * reader with the preset's value kept; a value out of its range or not finite is refused with an error naming
			 * the key, as is a top not above the ground.
			 * @return Whether every override was taken (the parameters may be partly written otherwise). Any thread.
			 */
			static bool applyAtmosphereOverrides (const Base::FastJSON::MemberReader & overrides, AtmosphereParameters & parameters, const std::string & skyName);

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override { return sizeof(*this); }

			/** @brief Marks the sky ready. */
			bool onDependenciesLoaded (const std::stop_token & stopToken) override;

			[[nodiscard]]
			const Geometry::Interface * geometry (uint32_t /*levelOfDetail*/ = 0) const noexcept override { return m_geometry.get(); }

			[[nodiscard]]
			const Material::Interface * material (uint32_t /*layerIndex*/) const noexcept override { return m_material.get(); }

			[[nodiscard]]
			const std::shared_ptr< Material::SkyAtmosphereResource > & skyMaterial () const noexcept { return m_skyMaterial; }

			[[nodiscard]]
			const std::shared_ptr< SkyAtmosphere > & skyAtmosphere () const noexcept { return m_skyAtmosphere; }

			/** @brief The catalogue named by the definition; null without one. */
			[[nodiscard]]
			const std::shared_ptr< StarCatalogueResource > & starCatalogue () const noexcept { return m_starCatalogue; }

		private:

			/* What a definition asks of the material besides its atmosphere. */
			struct MaterialRequest;

			/* Reads the grading, the moons and the planet surface of a definition; false (traced) at the first refused key. */
			bool readMaterialRequest (const Base::FastJSON::MemberReader & definition, MaterialRequest & request);

			/* The sRGB texture of a store name, asked asynchronously; null (traced by the caller) when the store does not know it. */
			[[nodiscard]]
			std::shared_ptr< TextureResource::Texture2D > storeSurface (const std::string & texture) const;

			std::shared_ptr< Geometry::Interface > m_geometry;
			std::shared_ptr< Material::Interface > m_material;
			std::shared_ptr< Material::SkyAtmosphereResource > m_skyMaterial;
			std::shared_ptr< SkyAtmosphere > m_skyAtmosphere;
			std::shared_ptr< StarCatalogueResource > m_starCatalogue;
	};
}
