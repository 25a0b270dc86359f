/*
 * Attaches textures, render targets and plain values to the material's channels, and writes the
 * numeric properties that go with them. Texture setters build a component, hand it to
 * addTextureComponent, and touch factors and flags only once it has been accepted, so a refusal
 * leaves the earlier values in place. Render targets take a shorter route through
 * addRenderTargetComponent. Both routes refuse a material that is already created, whereas the
 * property setters near the end carry no such test. Several component setters also write shared
 * factors, so the last call decides their value.
 */
#include "StandardResource.hpp"

#include <algorithm>

#include "Graphics/ImposterAtlas.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Tessaline/Keys.hpp"
#include "Tessaline/Names.hpp"
#include "Tracer.hpp"

/* The standard material's texture components set by code (the importers' way). */

namespace Ovl::Graphics::Material
{
	namespace
	{
		using Channel = Component::Texture::Channel;
		namespace Keys = Tessaline::Keys::Uniform;

		float unit (float value) noexcept { return std::clamp(value, 0.0F, 1.0F); }

		/** @brief The pre-exposure of a render target's view; 1 for any other texture. */
		float
		preExposureOf (const std::shared_ptr< Vulkan::TextureInterface > & texture) noexcept
		{
			// The cast yields null both for a null pointer and for a texture that is not a render
			// target, so either case gives the neutral 1.
			const auto * target = dynamic_cast< const RenderTarget::Abstract * >(texture.get());

			return target != nullptr ? target->viewMatrices().preExposure() : 1.0F;
		}
	}

	// The single entry for loadable textures. It checks the creation state, then the colour space,
	// then adds the component, then links the texture as a dependency, and sets the flags last.
	// Each failure returns false before the flags change, which is what lets the setters skip
	// their own factor writes. The word argument only serves the messages.
	bool
	StandardResource::addTextureComponent (ComponentType type, std::unique_ptr< Component::Texture > component, Channel checkChannel, const char * word)
	{
		if ( this->isFlagEnabled(IsCreated) )
		{
			TraceWarning{ClassId} << "The resource '" << this->name() << "' is created ! Unable to create or change the " << word << " component.";

			return false;
		}

		// Fetched before the component is moved away, because the dependency link and its error
		// message still need the texture afterwards.
		const auto texture = component->textureResource();
		/* An unlit material's albedo is what the screen shows: a linear texture there holds display values (a picture's
		 * own bytes), sampled as they are stored. */
		const bool shownAsStored = type == ComponentType::Albedo && this->isFlagEnabled(Unlit) && texture != nullptr && !texture->isSRGB();

		// The order of the tests matters: a texture that fails the colour-space check never
		// reaches the component table. The exemption is narrow, and covers only a linear albedo
		// texture on an unlit material, so enableUnlit has to come before the albedo setter to
		// have any effect here.
		if ( (!shownAsStored && !Component::Texture::hasExpectedColorSpace(component->variableName(), texture, checkChannel)) || !this->addComponent(type, std::move(component)) )
		{
			return false;
		}

		/* A texture that is not waited for would be bound unloaded: the component goes with the link. */
		if ( !this->addDependency(texture) )
		{
			m_components.erase(type);

			TraceError{ClassId} << "Unable to link the texture '" << texture->name() << "' dependency to " << (type == ComponentType::Albedo ? "" : "PBR ") << "material '" << this->name() << "' for " << word << " component !";

			return false;
		}

		// Set only once the component and its dependency are both in place, so a refused texture
		// does not make the material ask for coordinates.
		this->enableFlag(TextureEnabled | UsePrimaryTextureCoordinates);

		return true;
	}

	bool
	StandardResource::setAlbedoComponent (const std::shared_ptr< TextureResource::Abstract > & texture, bool alpha)
	{
		auto component = std::make_unique< Component::Texture >(Tessaline::Keys::Uniform::AlbedoSampler, SurfaceAlbedoColor, texture, 0U, Component::Texture::Vector3{1.0F, 1.0F, 1.0F}, alpha);

		if ( !this->addTextureComponent(ComponentType::Albedo, std::move(component), Channel::Red, "albedo") )
		{
			return false;
		}

		// Checked after the component is accepted, so a refused volume texture cannot switch the
		// material to 3D coordinates.
		if ( texture->request3DTextureCoordinates() )
		{
			this->enableFlag(UseVolumetricTextureCoordinates);
		}

		return true;
	}

	bool
	StandardResource::setRoughnessComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float roughness, bool glossiness, Channel channel)
	{
		auto component = std::make_unique< Component::Texture >(Tessaline::Keys::Uniform::RoughnessSampler, SurfaceRoughness, texture);
		// The channel has to be set before the component is moved into addTextureComponent, since
		// the pointer is empty afterwards.
		component->setSourceChannel(channel);

		if ( !this->addTextureComponent(ComponentType::Roughness, std::move(component), Channel::Red, "roughness") )
		{
			return false;
		}

		// The factor and the glossiness mark follow the map's acceptance. When the map is refused,
		// both keep describing whatever the material held before.
		this->setRoughness(roughness);
		m_roughnessMapIsGlossiness = glossiness;

		return true;
	}

	bool
	StandardResource::setMetalnessComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float metalness, Channel channel)
	{
		auto component = std::make_unique< Component::Texture >(Tessaline::Keys::Uniform::MetalnessSampler, SurfaceMetalness, texture);
		component->setSourceChannel(channel);

		if ( !this->addTextureComponent(ComponentType::Metalness, std::move(component), Channel::Red, "metalness") )
		{
			return false;
		}

		this->setMetalness(metalness);

		return true;
	}

	bool
	StandardResource::setNormalComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float scale)
	{
		if ( !this->addTextureComponent(ComponentType::Normal, std::make_unique< Component::Texture >(Tessaline::Keys::Uniform::NormalSampler, SurfaceNormalVector, texture), Channel::Red, "normal") )
		{
			return false;
		}

		this->setNormalScale(scale);

		return true;
	}

	bool
	StandardResource::setOpacityComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float opacity, Channel channel)
	{
		auto component = std::make_unique< Component::Texture >(Tessaline::Keys::Uniform::OpacitySampler, SurfaceOpacityAmount, texture);
		component->setSourceChannel(channel);

		// The colour-space check is given the channel that is really read, as for ambient
		// occlusion and height.
		if ( !this->addTextureComponent(ComponentType::Opacity, std::move(component), channel, "opacity") )
		{
			return false;
		}

		// An opacity map always switches the material to normal blending. That is also what makes
		// it a candidate for promotion: if the map proves to be a binary mask, onBeforeCreation
		// turns the material into a cut-out at 0.5. A different blending mode has to be chosen
		// after this call.
		this->enableFlag(OpacityEnabled);
		this->enableBlending(BlendingMode::Normal);
		this->setOpacity(opacity);

		return true;
	}

	bool
	StandardResource::setAmbientOcclusionComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float intensity, Channel channel)
	{
		auto component = std::make_unique< Component::Texture >(Tessaline::Keys::Uniform::AmbientOcclusionSampler, SurfaceAmbientOcclusion, texture);
		component->setSourceChannel(channel);

		if ( !this->addTextureComponent(ComponentType::AmbientOcclusion, std::move(component), channel, "ambient occlusion") )
		{
			return false;
		}

		this->setAOIntensity(intensity);

		return true;
	}

	void
	StandardResource::setAlbedoColor (const Color & color)
	{
		this->writeColor(AlbedoColor, color);
	}

	void
	StandardResource::setSpecularFactor (float value)
	{
		// Only the lower end is bounded: -0.5 becomes 0, while 1.5 is kept.
		this->writeProperties(SpecularFactor, {std::max(value, 0.0F)});
	}

	// Builds a component from the sampler and variable names that channelNames gives for the type,
	// so that setters do not spell them out. It does not attach anything: the caller owns the
	// result until it passes it to addTextureComponent.
	std::unique_ptr< Component::Texture >
	StandardResource::channelTexture (ComponentType type, const std::shared_ptr< TextureResource::Abstract > & texture, Channel sourceChannel)
	{
		const auto [sampler, variable] = channelNames(type);
		auto component = std::make_unique< Component::Texture >(sampler, variable, texture);
		component->setSourceChannel(sourceChannel);

		return component;
	}

	bool
	StandardResource::setHeightComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float scale, Channel channel)
	{
		if ( !this->addTextureComponent(ComponentType::Displacement, channelTexture(ComponentType::Displacement, texture, channel), channel, "height") )
		{
			return false;
		}

		// Opens the way for meshShadingReliefReach, which answers 0 as long as no height map was
		// accepted.
		m_hasHeightMap = true;
		this->setHeightScale(scale);

		return true;
	}

	bool
	StandardResource::setReflectionComponent (const std::shared_ptr< TextureResource::Abstract > & texture)
	{
		if ( !this->addTextureComponent(ComponentType::Reflection, channelTexture(ComponentType::Reflection, texture), Channel::Red, "reflection") )
		{
			return false;
		}

		// Kept apart from the render-target mark, since that route also records a pre-exposure and
		// this one has none.
		m_reflectionFromTexture = true;

		return true;
	}

	bool
	StandardResource::setRefractionComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float ior)
	{
		if ( !this->addTextureComponent(ComponentType::Refraction, channelTexture(ComponentType::Refraction, texture), Channel::Red, "refraction") )
		{
			return false;
		}

		// The index of refraction belongs to the material and not to the map, so a later setIOR
		// overrides the value given here.
		this->setIOR(ior);

		return true;
	}

	bool
	StandardResource::setAutoIlluminationComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float amount)
	{
		if ( !this->addTextureComponent(ComponentType::AutoIlluminationColor, channelTexture(ComponentType::AutoIlluminationColor, texture), Channel::Red, "auto-illumination") )
		{
			return false;
		}

		// The colour is reset to white on each successful call, so a tint has to be set after this
		// setter and not before it.
		this->setAutoIlluminationColor({1.0F, 1.0F, 1.0F, 1.0F});
		this->setAutoIlluminationAmount(amount);

		return true;
	}

	bool
	StandardResource::setReflectivityMapComponent (const std::shared_ptr< TextureResource::Abstract > & texture)
	{
		return this->addTextureComponent(ComponentType::ReflectivityMap, channelTexture(ComponentType::ReflectivityMap, texture), Channel::Red, "reflectivity map");
	}

	// Takes roughness before factor, while setClearCoatRoughnessComponent takes factor before
	// roughness. Both are plain floats, so the compiler will not notice a swap.
	bool
	StandardResource::setClearCoatComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float roughness, float factor, Channel channel)
	{
		if ( !this->addTextureComponent(ComponentType::ClearCoat, channelTexture(ComponentType::ClearCoat, texture, channel), Channel::Red, "clear coat") )
		{
			return false;
		}

		this->setClearCoatFactor(factor);
		this->setClearCoatRoughness(roughness);

		return true;
	}

	bool
	StandardResource::setClearCoatRoughnessComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float factor, float roughness, Channel channel)
	{
		if ( !this->addTextureComponent(ComponentType::ClearCoatRoughness, channelTexture(ComponentType::ClearCoatRoughness, texture, channel), Channel::Red, "clear coat roughness") )
		{
			return false;
		}

		// These are the same two properties that setClearCoatComponent writes. When a material
		// uses both maps, the second call's values replace the first's, so pass the same pair to
		// each.
		this->setClearCoatFactor(factor);
		this->setClearCoatRoughness(roughness);

		return true;
	}

	bool
	StandardResource::setClearCoatNormalComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float scale)
	{
		if ( !this->addTextureComponent(ComponentType::ClearCoatNormal, channelTexture(ComponentType::ClearCoatNormal, texture), Channel::Red, "clear coat normal") )
		{
			return false;
		}

		this->setClearCoatNormalScale(scale);

		return true;
	}

	bool
	StandardResource::setSubsurfaceThicknessComponent (const std::shared_ptr< TextureResource::Abstract > & texture)
	{
		return this->addTextureComponent(ComponentType::SubsurfaceThickness, channelTexture(ComponentType::SubsurfaceThickness, texture), Channel::Red, "subsurface thickness");
	}

	bool
	StandardResource::setSheenComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float roughness)
	{
		if ( !this->addTextureComponent(ComponentType::Sheen, channelTexture(ComponentType::Sheen, texture), Channel::Red, "sheen") )
		{
			return false;
		}

		// Shared with setSheenRoughnessComponent, so the later of the two calls decides the
		// roughness. The sheen colour is left alone here.
		this->setSheenRoughness(roughness);

		return true;
	}

	bool
	StandardResource::setSheenRoughnessComponent (const std::shared_ptr< TextureResource::Abstract > & texture, const Color & sheenColor, float roughness, Channel channel)
	{
		if ( !this->addTextureComponent(ComponentType::SheenRoughness, channelTexture(ComponentType::SheenRoughness, texture, channel), Channel::Red, "sheen roughness") )
		{
			return false;
		}

		// Unlike setSheenComponent, this form also writes the sheen colour, replacing one set
		// earlier.
		this->setSheenColor(sheenColor);
		this->setSheenRoughness(roughness);

		return true;
	}

	bool
	StandardResource::setAnisotropyComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float strength, float rotation)
	{
		if ( !this->addTextureComponent(ComponentType::Anisotropy, channelTexture(ComponentType::Anisotropy, texture), Channel::Red, "anisotropy") )
		{
			return false;
		}

		this->setAnisotropy(strength);
		this->setAnisotropyRotation(rotation);

		return true;
	}

	bool
	StandardResource::setTransmissionComponent (const std::shared_ptr< TextureResource::Abstract > & texture, const Color & attenuation, float distance, float thickness)
	{
		if ( !this->addTextureComponent(ComponentType::Transmission, channelTexture(ComponentType::Transmission, texture), Channel::Red, "transmission") )
		{
			return false;
		}

		// The factor goes to its full value so that the map alone shapes the transmission. A
		// weaker overall effect needs setTransmissionFactor after this call.
		this->setTransmissionFactor(1.0F);
		this->setAttenuationColor(attenuation);
		this->setAttenuationDistance(distance);
		this->setThicknessFactor(thickness);
		// Marks the environment as the source of the transmitted light. The grab-pass mark is a
		// separate field and is not changed here.
		m_transmissionFromEnvironment = true;

		return true;
	}

	bool
	StandardResource::setIridescenceComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float ior, float thicknessMinimum, float thicknessMaximum)
	{
		if ( !this->addTextureComponent(ComponentType::Iridescence, channelTexture(ComponentType::Iridescence, texture), Channel::Red, "iridescence") )
		{
			return false;
		}

		// As with transmission, the factor is raised to 1 and any earlier value is lost. The value
		// form of this setter takes the factor as an argument instead.
		this->setIridescenceFactor(1.0F);
		this->setIridescenceIOR(ior);
		this->setIridescenceThicknessMin(thicknessMinimum);
		this->setIridescenceThicknessMax(thicknessMaximum);

		return true;
	}

	bool
	StandardResource::setVolumeThicknessComponent (const std::shared_ptr< TextureResource::Abstract > & texture)
	{
		// Thickness is read from green, as glTF packs it, while the colour-space check is asked
		// about red. There is no factor to write, so the helper's answer is the result.
		return this->addTextureComponent(ComponentType::VolumeThickness, channelTexture(ComponentType::VolumeThickness, texture, Channel::Green), Channel::Red, "volume thickness");
	}

	bool
	StandardResource::setIridescenceThicknessComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float thicknessMinimum, float thicknessMaximum)
	{
		if ( !this->addTextureComponent(ComponentType::IridescenceThickness, channelTexture(ComponentType::IridescenceThickness, texture, Channel::Green), Channel::Red, "iridescence thickness") )
		{
			return false;
		}

		// Each bound is only kept from going below zero. Nothing orders the two, so a minimum of
		// 400 with a maximum of 100 is stored as given.
		this->setIridescenceThicknessMin(thicknessMinimum);
		this->setIridescenceThicknessMax(thicknessMaximum);

		return true;
	}

	bool
	StandardResource::setSpecularComponent (const std::shared_ptr< TextureResource::Abstract > & texture, float factor)
	{
		/* KHR_materials_specular keeps its factor map in the alpha channel. */
		auto component = std::make_unique< Component::Texture >(Keys::SpecularSampler, SurfaceSpecularFactor, texture, 0U, Component::Texture::Vector3{1.0F, 1.0F, 1.0F}, true);
		// The component is built by hand because channelTexture has no way to ask for alpha when
		// it constructs one.
		component->setSourceChannel(Channel::Alpha);

		if ( !this->addTextureComponent(ComponentType::Specular, std::move(component), Channel::Red, "specular") )
		{
			return false;
		}

		this->setSpecularFactor(factor);

		return true;
	}

	bool
	StandardResource::setSpecularColorComponent (const std::shared_ptr< TextureResource::Abstract > & texture, const Vector3 & color)
	{
		if ( !this->addTextureComponent(ComponentType::SpecularColor, channelTexture(ComponentType::SpecularColor, texture), Channel::Red, "specular colour") )
		{
			return false;
		}

		this->setSpecularColor(color);

		return true;
	}

	bool
	StandardResource::setSpecularColorComponent (const std::shared_ptr< TextureResource::Abstract > & texture, const Color & color)
	{
		// The colour's own alpha is dropped: the vector form writes 1 in the fourth slot.
		return this->setSpecularColorComponent(texture, Vector3{color.red(), color.green(), color.blue()});
	}

	/* Render targets: no colour-space check and no dependency (a target is no loadable resource). */

	bool
	StandardResource::addRenderTargetComponent (ComponentType type, const std::shared_ptr< Vulkan::TextureInterface > & texture, const char * word)
	{
		if ( this->isFlagEnabled(IsCreated) )
		{
			TraceWarning{ClassId} << "The resource '" << this->name() << "' is created ! Unable to create or change the " << word << " component.";

			return false;
		}

		// Tested here because the render-target setters read the texture again after this call,
		// for its coordinates or its pre-exposure. Once this returns true, they can dereference
		// it.
		if ( texture == nullptr )
		{
			TraceError{ClassId} << "No render target for the " << word << " component of PBR material '" << this->name() << "' !";

			return false;
		}

		const auto [sampler, variable] = channelNames(type);

		// A refusal by addComponent returns before the flags are set, so the material does not ask
		// for coordinates on behalf of a missing component.
		if ( !this->addComponent(type, std::make_unique< Component::Texture >(sampler, variable, texture)) )
		{
			return false;
		}

		this->enableFlag(TextureEnabled | UsePrimaryTextureCoordinates);

		return true;
	}

	bool
	StandardResource::setAlbedoComponentFromRenderTarget (const std::shared_ptr< Vulkan::TextureInterface > & texture, bool alpha)
	{
		if ( !this->addRenderTargetComponent(ComponentType::Albedo, texture, "albedo") )
		{
			return false;
		}

		// The helper builds its component without an alpha choice, so alpha is set afterwards. The
		// lookup finds a component because the helper has just added it.
		this->textureComponent(ComponentType::Albedo)->enableAlpha(alpha);

		if ( texture->request3DTextureCoordinates() )
		{
			this->enableFlag(UseVolumetricTextureCoordinates);
		}

		return true;
	}

	bool
	StandardResource::setReflectionComponentFromRenderTarget (const std::shared_ptr< Vulkan::TextureInterface > & texture)
	{
		if ( !this->addRenderTargetComponent(ComponentType::Reflection, texture, "reflection") )
		{
			return false;
		}

		m_reflectionFromRenderTarget = true;
		// The value is read once, at the moment of this call. It is a plain number, not a link to
		// the view, so a later change of the target's pre-exposure does not reach this field by
		// itself.
		m_reflectionPreExposure = preExposureOf(texture);

		return true;
	}

	bool
	StandardResource::setRefractionComponentFromRenderTarget (const std::shared_ptr< Vulkan::TextureInterface > & texture, float ior)
	{
		if ( !this->addRenderTargetComponent(ComponentType::Refraction, texture, "refraction") )
		{
			return false;
		}

		m_refractionFromRenderTarget = true;
		m_refractionPreExposure = preExposureOf(texture);
		// Written last, so a refused target leaves the index of refraction unchanged.
		this->setIOR(ior);

		return true;
	}

	/* Value forms of the texture channels (before creation only). */

	bool
	StandardResource::setAutoIlluminationComponent (float amount)
	{
		return this->changeBeforeCreation("create or change the auto-illumination component", [&] {
			/* Unlike the texture setters, this one replaces what the channel held. */
			m_components.insert_or_assign(ComponentType::AutoIlluminationColor, std::make_unique< Component::Value >(Tessaline::MaterialUB("autoIlluminationColor")));
			// The component's expression is the colour uniform itself, so this white is the
			// emitted colour until another is set. The amount stays a separate multiplier, which
			// emissionMultiplier adds to the shader.
			this->setAutoIlluminationColor({1.0F, 1.0F, 1.0F, 1.0F});
			this->setAutoIlluminationAmount(amount);
		});
	}

	bool
	StandardResource::setIridescenceComponent (float factor, float ior, float thicknessMinimum, float thicknessMaximum)
	{
		// No component is added: this form only fills the four properties. The lambda captures its
		// arguments by reference, so it is valid only while this call runs.
		return this->changeBeforeCreation("create or change the iridescence component", [&] {
			this->setIridescenceFactor(factor);
			this->setIridescenceIOR(ior);
			this->setIridescenceThicknessMin(thicknessMinimum);
			this->setIridescenceThicknessMax(thicknessMaximum);
		});
	}

	bool
	StandardResource::setSpecularComponent (float factor, const Color & color)
	{
		// The overload is chosen by the arguments, a factor with a colour. It writes properties
		// only and leaves an attached specular map in place.
		return this->changeBeforeCreation("create or change the specular component", [&] {
			this->setSpecularFactor(factor);
			this->setSpecularColor(color);
		});
	}

	bool
	StandardResource::setEmissiveStrength (float strength)
	{
		return this->changeBeforeCreation("change the emissive strength", [&] {
			// Same lower bound as setEmissiveStrengthValue, which writes the same property without
			// going through changeBeforeCreation.
			this->setProperty(EmissiveStrength, std::max(strength, 0.0F));
		});
	}

	bool
	StandardResource::enableShoreFoam (const Color & color, float band, float coverage, float scale, float roughness)
	{
		return this->changeBeforeCreation("enable the shore foam", [&] {
			this->editProperties([&] (Properties & properties) {
				properties[ShoreFoamColor] = color.red();
				properties[ShoreFoamColor + 1] = color.green();
				properties[ShoreFoamColor + 2] = color.blue();
				// The coverage takes the alpha slot of the colour, where the shader multiplies the
				// shore band by it. It does not scale an ocean's whitecaps.
				properties[ShoreFoamColor + 3] = unit(coverage);
				// The shader uses the band as the upper edge of a smoothstep starting at 0, which
				// is undefined when both edges are equal. A band of 0 is therefore stored as
				// 0.001.
				properties[ShoreFoamParameters] = std::max(band, 0.001F);
				// The scale multiplies the world position to give pattern cells, and whitecaps use
				// three times as much: 0.5 means half a cell per unit at the shore and 1.5 on the
				// waves. At 0, every point falls in the same cell and the pattern is flat.
				properties[ShoreFoamParameters + 1] = std::max(scale, 0.0F);
				properties[ShoreFoamParameters + 2] = unit(roughness);
			});

			this->enableFlag(ShoreFoam);
		});
	}

	// Makes the material draw from an atlas of views: its albedo and normal textures fill the two
	// channels, the bounds and grid go into the properties, and the hashed alpha test is turned
	// on. The steps that can refuse for a taken channel come first, and the Imposter flag is set
	// only after the data it relies on.
	bool
	StandardResource::setImposterAtlas (const std::shared_ptr< ImposterAtlas > & atlas, const Vector4 & bounds)
	{
		if ( this->refusedOnceCreated("make it an imposter") )
		{
			return false;
		}

		if ( atlas == nullptr || !atlas->isCreated() )
		{
			TraceError{ClassId} << "The imposter material '" << this->name() << "' needs a created atlas !";

			return false;
		}

		/* A taken normal channel refuses before the albedo goes in, so that a refusal leaves no half imposter. */
		if ( m_components.contains(ComponentType::Normal) || !this->setAlbedoComponentFromRenderTarget(atlas->albedoTexture(), true) )
		{
			return false;
		}

		const auto [sampler, variable] = channelNames(ComponentType::Normal);
		// The result can be ignored because the normal channel was found free a few lines above,
		// and the albedo step does not fill it.
		static_cast< void >(this->addComponent(ComponentType::Normal, std::make_unique< Component::Texture >(sampler, variable, atlas->normalTexture())));

		m_imposterAtlas = atlas;

		// The grid size is copied into the lambda already converted to float, so that the
		// reciprocal below is not an integer division.
		this->editProperties([views = static_cast< float >(atlas->gridSize()), &bounds] (Properties & properties) {
			/* The radius divides in the shader: a zero, negative or NaN radius is one. */
			properties[ImposterBounds] = bounds[0];
			properties[ImposterBounds + 1] = bounds[1];
			properties[ImposterBounds + 2] = bounds[2];
			properties[ImposterBounds + 3] = bounds[3] > 0.0F ? bounds[3] : 1.0F;
			properties[ImposterGrid] = views;
			// The grid is stored with its reciprocal: a size of 8 gives 8 and 0.125.
			properties[ImposterGrid + 1] = 1.0F / views;
		});

		this->enableFlag(Imposter);

		// The atlas albedo, added with alpha enabled, is the cut-out's source unless an opacity
		// texture is attached. The hashed test also makes the shadow vertex stage pass the rest
		// position. Its result becomes this method's, so false here can follow after the textures
		// are in place.
		return this->enableHashedAlphaTest();
	}

	/* Property setters of the texture family (any time). */

	void
	StandardResource::setParallaxFadeDistances (float start, float end)
	{
		// The start is bounded first and the end is then raised to it, so the stored range never
		// runs backwards: (5, 2) is stored as (5, 5) and (-1, 3) as (0, 3). The write begins at
		// the second slot and leaves the first untouched.
		const float from = std::max(start, 0.0F);

		this->writeProperties(ParallaxParameters + 1, {from, std::max(from, end)});
	}

	// Left unbounded on purpose of range: a negative scale is stored as given, unlike most of the
	// values below.
	void StandardResource::setClearCoatNormalScale (float value) { this->writeProperties(ClearCoatNormalScale, {value}); }
	void StandardResource::setIBLIntensity (float value) { this->writeProperties(IBLIntensity, {unit(value)}); }
	void StandardResource::setIridescenceFactor (float value) { this->writeProperties(IridescenceFactor, {unit(value)}); }
	// Values outside the range are moved to its nearest end: 0.5 is stored as 1 and 3 as 2.333.
	void StandardResource::setIridescenceIOR (float value) { this->writeProperties(IridescenceIOR, {std::clamp(value, 1.0F, 2.333F)}); }
	void StandardResource::setIridescenceThicknessMin (float value) { this->writeProperties(IridescenceThicknessMin, {std::max(value, 0.0F)}); }
	void StandardResource::setIridescenceThicknessMax (float value) { this->writeProperties(IridescenceThicknessMax, {std::max(value, 0.0F)}); }
	void StandardResource::setDispersion (float value) { this->writeProperties(Dispersion, {std::max(value, 0.0F)}); }
	void StandardResource::setSpecularColor (const Color & color) { this->writeColor(SpecularColorFactor, color); }
	// Writes four slots, with 1 in the last, and does not bound the components, so a specular
	// colour above 1 is kept.
	void StandardResource::setSpecularColor (const Vector3 & color) { this->writeProperties(SpecularColorFactor, {color[0], color[1], color[2], 1.0F}); }
	void StandardResource::setEmissiveStrengthValue (float value) { this->writeProperties(EmissiveStrength, {std::max(value, 0.0F)}); }

	float
	StandardResource::meshShadingReliefReach () const noexcept
	{
		// Without a height map there is no relief to reach, whatever the handover distances say.
		if ( !m_hasHeightMap )
		{
			return 0.0F;
		}

		// Both distances are taken from one snapshot, so they belong to the same state of the
		// block.
		const auto block = this->propertiesSnapshot();
		const float start = block[ParallaxHandover];
		const float end = block[ParallaxHandover + 1];

		// An empty or reversed range means no reach: 10 and 40 give 40, while 40 and 40 give 0. A
		// NaN on either side also fails the comparison and gives 0.
		return start < end ? end : 0.0F;
	}
}
