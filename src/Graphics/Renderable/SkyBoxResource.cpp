/*
 * Builds a background cube showing a cubemap, or one wearing a material handed in by the caller. A
 * load opens with initializeEnqueuing(), attaches the geometry and the material as dependencies,
 * and closes with setLoadSuccess(). The cubemap paths meet in attachCubemapMaterial(), which also
 * keeps the cubemap and a weak reference to the material for later. Readiness comes last, in
 * onDependenciesLoaded(), where the cubemap's hemisphere factor is read. A later luminance change
 * reaches the material through the weak reference alone.
 */
#include "SkyBoxResource.hpp"

#include <algorithm>
#include <functional>

#include "Base/FastJSON.hpp"
#include "Graphics/CubemapResource.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/TextureResource/TextureCubemap.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Resources/Container.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics::Renderable
{
	// The resets run in the reverse of the declaration order, as the implicit destruction would;
	// writing them out keeps that order if the members are ever rearranged.
	SkyBoxResource::~SkyBoxResource ()
	{
		m_cubemap.reset();
		m_ownMaterial.reset();
		m_material.reset();
		m_geometry.reset();
	}

	// std::to_string() prints six decimals: "+GreenLandscape" at 8000 gives
	// "+GreenLandscapeSkyboxMaterial8000.000000". The luminance has to be in the name because the
	// emission is fixed when the material is created.
	std::string
	SkyBoxResource::materialName (const std::string & cubemapName, float luminance)
	{
		return cubemapName + "SkyboxMaterial" + std::to_string(luminance);
	}

	template< typename resource_t >
	bool
	SkyBoxResource::attach (std::shared_ptr< resource_t > & slot, const std::shared_ptr< resource_t > & resource, const char * kind, const char * what)
	{
		if ( !this->attachResource(slot, resource, kind, ClassId) )
		{
			// A null resource gets no second message here; this one tells which part of which
			// skybox was refused.
			if ( resource != nullptr )
			{
				TraceError{ClassId} << "Unable to set " << what << " for Skybox '" << this->name() << "' !";
			}

			return false;
		}

		return true;
	}

	bool
	SkyBoxResource::setGeometry (const std::shared_ptr< Geometry::Interface > & geometry)
	{
		return this->attach(m_geometry, geometry, "Geometry", "geometry");
	}

	bool
	SkyBoxResource::setMaterial (const std::shared_ptr< Material::Interface > & material)
	{
		return this->attach(m_material, material, "Material", "material");
	}

	bool
	SkyBoxResource::attachCubemapMaterial (const std::string & name, const std::shared_ptr< TextureResource::TextureCubemap > & cubemap, float emissiveStrength)
	{
		auto * materials = this->serviceProvider().container< Material::StandardResource >();

		// Both pointers are tested together, and the message names the cubemap first when both are
		// null.
		if ( materials == nullptr || cubemap == nullptr )
		{
			TraceError{ClassId} << "Skybox '" << this->name() << "' has no " << (cubemap == nullptr ? "cubemap" : "standard material container") << " to make its material '" << name << "' !";

			return false;
		}

		/* Built once per name: a material of that name that exists already is shared as it is. */
		auto material = materials->getOrCreateResource(name, [cubemap, emissiveStrength] (Material::StandardResource & newMaterial) {
			// The build has to be concluded on both paths, so a refused albedo ends it as a
			// failure instead of just returning false.
			if ( !newMaterial.setAlbedoComponent(cubemap, false) )
			{
				return newMaterial.setManualLoadSuccess(false);
			}

			// Unlit with full auto-illumination, the cubemap is shown at the emissive strength
			// whatever lights the scene has.
			newMaterial.setAutoIlluminationComponent(1.0F);
			newMaterial.setEmissiveStrength(emissiveStrength);
			newMaterial.enableUnlit();

			return newMaterial.setManualLoadSuccess(true);
		}, MaterialFlags);

		// A null material from the container is caught here too, since setMaterial() refuses null.
		if ( !this->setMaterial(material) )
		{
			return false;
		}

		// Recorded only once the material is attached: a first load that fails leaves
		// environmentCubemap() empty and onLuminanceChanged() without a target.
		m_ownMaterial = material;
		m_cubemap = cubemap;

		return true;
	}

	bool
	SkyBoxResource::load ()
	{
		// When the load cannot be opened there is nothing to conclude, so this path returns
		// without setLoadSuccess().
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		if ( !this->setGeometry(getSkyBoxGeometry(this->serviceProvider())) )
		{
			return this->setLoadSuccess(false);
		}

		this->setLuminance(DefaultLuminance);

		auto * cubemaps = this->serviceProvider().container< TextureResource::TextureCubemap >();
		// A missing container simply gives a null cubemap, which attachCubemapMaterial() reports
		// and refuses.
		const auto cubemap = cubemaps != nullptr ? cubemaps->getResource(Resources::Default) : nullptr;

		return this->setLoadSuccess(this->attachCubemapMaterial(DefaultMaterialName, cubemap, DefaultLuminance));
	}

	bool
	SkyBoxResource::load (const Json::Value & data)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		if ( !this->setGeometry(getSkyBoxGeometry(this->serviceProvider())) )
		{
			return this->setLoadSuccess(false);
		}

		const auto cubemapName = Base::FastJSON::getValue< std::string >(data, "Cubemap");

		if ( !cubemapName.has_value() )
		{
			TraceError{ClassId} << "The 'Cubemap' key is not present or not a string in '" << this->name() << "' Json file ! ";

			return this->setLoadSuccess(false);
		}

		// The photometry must be parsed before the luminance is read below, because that value
		// goes into both the material's name and its emission.
		if ( !this->parsePhotometry(data) )
		{
			return this->setLoadSuccess(false);
		}

		const float luminance = this->luminance();
		auto * cubemaps = this->serviceProvider().container< TextureResource::TextureCubemap >();

		if ( cubemaps == nullptr )
		{
			TraceError{ClassId} << "Skybox '" << this->name() << "' finds no cubemap container for '" << *cubemapName << "' !";

			return this->setLoadSuccess(false);
		}

		/* A container's own load asks for its textures on this thread (bit 31 of its flags). */
		const bool asynchronous = !this->isFlagEnabled(Resources::ResourceTrait::LoadedSynchronously);
		const auto cubemap = TextureResource::getStoreTexture(*cubemaps, *cubemapName, TextureResource::Usage{.sRGB = true}, asynchronous);

		return this->setLoadSuccess(this->attachCubemapMaterial(materialName(*cubemapName, luminance), cubemap, luminance));
	}

	Base::PixelFactory::Color< float >
	SkyBoxResource::greenLandscapeColour (const std::array< float, 3 > & direction) noexcept
	{
		using Colour = std::array< float, 3 >;

		constexpr Colour SkyHorizon{0.78F, 0.87F, 0.96F};
		constexpr Colour Zenith{0.24F, 0.45F, 0.82F};
		constexpr Colour LandHorizon{0.46F, 0.62F, 0.30F};
		constexpr Colour Nadir{0.16F, 0.36F, 0.10F};
		/* The land darkens down to this depth below the horizon, then keeps its deepest green. */
		constexpr float LandDepth{0.5F};

		// Only the height matters, so the colour is the same all around the horizon. The clamp
		// absorbs directions slightly longer than one.
		const float height = std::clamp(direction[1], -1.0F, 1.0F);
		// The horizon itself (height 0) counts as sky.
		const bool sky = height >= 0.0F;
		const auto & from = sky ? SkyHorizon : LandHorizon;
		const auto & to = sky ? Zenith : Nadir;
		// At y = 0.5, t is 0.5 and red is 0.78 + (0.24 - 0.78) * 0.5 = 0.51. At y = -0.25, t is
		// 0.25 / 0.5 = 0.5 and green is 0.62 + (0.36 - 0.62) * 0.5 = 0.49. From y = -0.5 down, t
		// stays at 1.
		const float t = sky ? height : std::min(-height / LandDepth, 1.0F);

		return {from[0] + (to[0] - from[0]) * t, from[1] + (to[1] - from[1]) * t, from[2] + (to[2] - from[2]) * t, 1.0F};
	}

	bool
	SkyBoxResource::loadBuiltIn ()
	{
		if ( this->name() != GreenLandscapeName )
		{
			TraceError{ClassId} << "There is no built-in sky box named '" << this->name() << "' !";

			// The load is opened just to be concluded as failed, so the resource does not stay in
			// its unloaded state.
			return this->initializeEnqueuing(false) && this->setLoadSuccess(false);
		}

		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		if ( !this->setGeometry(getSkyBoxGeometry(this->serviceProvider())) )
		{
			return this->setLoadSuccess(false);
		}

		this->setLuminance(DefaultLuminance);

		auto * sources = this->serviceProvider().container< CubemapResource >();
		auto * cubemaps = this->serviceProvider().container< TextureResource::TextureCubemap >();

		if ( sources == nullptr || cubemaps == nullptr )
		{
			TraceError{ClassId} << "Skybox '" << this->name() << "' finds no cubemap container to paint its landscape in !";

			return this->setLoadSuccess(false);
		}

		/* Painted in sRGB values, sampled through an sRGB view like the store's sky boxes. */
		const std::function< bool (CubemapResource &) > paint = [] (CubemapResource & cubemap) {
			return cubemap.load(GreenLandscapeFaceSize, greenLandscapeColour);
		};
		const bool synchronous = this->isFlagEnabled(Resources::ResourceTrait::LoadedSynchronously);
		// The source image and the texture carry the same name but live in two different
		// containers, so they do not collide.
		const auto source = synchronous ? sources->getOrCreateResourceSync(GreenLandscapeCubemapName, paint) : sources->getOrCreateResource(GreenLandscapeCubemapName, paint);
		// The capture by value keeps the source image alive until the upload has run, which may be
		// after this method returns.
		const std::function< bool (TextureResource::TextureCubemap &) > upload = [source] (TextureResource::TextureCubemap & texture) {
			// The sRGB choice comes before the load, and the load is skipped if it is refused.
			return texture.enableSRGB(true) && texture.load(source);
		};
		const auto cubemap = synchronous ? cubemaps->getOrCreateResourceSync(GreenLandscapeCubemapName, upload) : cubemaps->getOrCreateResource(GreenLandscapeCubemapName, upload);

		return this->setLoadSuccess(this->attachCubemapMaterial(materialName(GreenLandscapeCubemapName, DefaultLuminance), cubemap, DefaultLuminance));
	}

	bool
	SkyBoxResource::load (const std::shared_ptr< Material::Interface > & material)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		this->setLuminance(DefaultLuminance);

		// m_ownMaterial and m_cubemap are not set on this path, so the outside material keeps its
		// own emission and no hemisphere factor is taken from it.
		return this->setLoadSuccess(this->setGeometry(getSkyBoxGeometry(this->serviceProvider())) && this->setMaterial(material));
	}

	bool
	SkyBoxResource::onDependenciesLoaded (const std::stop_token & /*stopToken*/)
	{
		if ( m_cubemap != nullptr )
		{
			// A factor of 0 becomes 0.0001, so the hemisphere factor taken from a cubemap stays
			// positive.
			this->setHemisphereIlluminanceFactor(std::max(m_cubemap->hemisphereIlluminanceFactor(), MinimumHemisphereFactor));
		}

		this->enableFlag(IsReadyForInstantiation);

		return true;
	}

	void
	SkyBoxResource::onLuminanceChanged (float luminance)
	{
		// The locked pointer keeps the material alive during the write; it is null when the
		// material is gone or was never made here.
		if ( const auto material = m_ownMaterial.lock(); material != nullptr )
		{
			material->setEmissiveStrengthValue(luminance);
		}
	}
}
