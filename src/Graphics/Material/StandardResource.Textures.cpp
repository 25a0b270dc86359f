#include "StandardResource.hpp"

#include <algorithm>

#include "Tessaline/Keys.hpp"
#include "Tracer.hpp"

/* The standard material's texture components set by code (the importers' way). */

namespace Ovl::Graphics::Material
{
	namespace
	{
		using Channel = Component::Texture::Channel;
	}

	bool
	StandardResource::addTextureComponent (ComponentType type, std::unique_ptr< Component::Texture > component, Channel checkChannel, const char * word)
	{
		if ( this->isFlagEnabled(IsCreated) )
		{
			TraceWarning{ClassId} << "The resource '" << this->name() << "' is created ! Unable to create or change the " << word << " component.";

			return false;
		}

		const auto texture = component->textureResource();

		if ( !Component::Texture::hasExpectedColorSpace(component->variableName(), texture, checkChannel) || !this->addComponent(type, std::move(component)) )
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
		component->setSourceChannel(channel);

		if ( !this->addTextureComponent(ComponentType::Roughness, std::move(component), Channel::Red, "roughness") )
		{
			return false;
		}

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

		if ( !this->addTextureComponent(ComponentType::Opacity, std::move(component), channel, "opacity") )
		{
			return false;
		}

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
		this->writeProperties(SpecularFactor, {std::max(value, 0.0F)});
	}
}
