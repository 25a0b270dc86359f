/*
 * Turns a texture description, or a texture already at hand, into one sampled channel of a
 * material and declares the sampler that reads it. The description constructor derives the usage,
 * finds the texture by filling type and only then reads the sampling options; a failure before
 * that leaves both texture pointers null. create() later reports such a component as failed. It
 * also takes the binding point that getSampler() puts in the declaration, so it has to run first.
 */
#include "Texture.hpp"

#include <sstream>
#include <string_view>

#include "Base/FastJSON.hpp"
#include "Graphics/Material/Helpers.hpp"
#include "Graphics/TextureResource/AnimatedTexture2D.hpp"
#include "Graphics/TextureResource/Texture1D.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Graphics/TextureResource/Texture3D.hpp"
#include "Graphics/TextureResource/TextureCubemap.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Resources/Container.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics::Material::Component
{
	namespace
	{
		/** @brief The store texture of a container, or null when the provider has no such container. */
		template< typename texture_t >
		std::shared_ptr< TextureResource::Abstract >
		fromContainer (Resources::AbstractServiceProvider & serviceProvider, const std::string & name, const TextureResource::Usage & usage)
		{
			auto * container = serviceProvider.container< texture_t >();

			if ( container == nullptr )
			{
				TraceError{Texture::TracerTag} << "No " << texture_t::ClassId << " container to find the texture '" << name << "' !";

				return nullptr;
			}

			return TextureResource::getStoreTexture(*container, name, usage, true);
		}

		/** @brief Names the texture packer and the GPU texture sets make for their material. */
		bool
		isMadeByItsMaterial (std::string_view name) noexcept
		{
			// The slash belongs to the prefix: "Packed/wall" matches, while "PackedWall" is looked
			// up like an ordinary texture name.
			return name.starts_with("Packed/") || name.starts_with("GPUTextures/");
		}
	}

	Texture::Texture (const char * samplerName, std::string variableName, const Json::Value & description, FillingType fillingType, Resources::AbstractServiceProvider & serviceProvider, Channel sourceChannel, bool normalMap)
		: m_samplerName{samplerName}, m_variableName{std::move(variableName)}, m_sourceChannel{sourceChannel}
	{
		// isObject() is tested first because JsonCpp looks up members only in an object or a null
		// value. A constructor has no result to return, so each early return leaves m_texture null
		// for create() to report.
		if ( !description.isObject() || !description.isMember("Name") )
		{
			TraceError{TracerTag} << "There is no '" << "Name" << "' key in Json structure !";

			return;
		}

		if ( !description["Name"].isString() )
		{
			TraceError{TracerTag} << "The key '" << "Name" << "' key in Json structure must be a string !";

			return;
		}

		// The usage is part of the texture request, so it is settled before the lookup.
		// parseUsage() reads m_variableName, which the initialiser list has already set.
		const auto usage = this->parseUsage(description, normalMap);

		if ( !usage.has_value() )
		{
			return;
		}

		const auto name = description["Name"].asString();

		m_textureResource = findStoreTexture(fillingType, name, *usage, serviceProvider);

		if ( m_textureResource == nullptr )
		{
			const auto * typeName = to_cstring(fillingType);

			// Streaming a null char pointer is undefined behaviour, hence the "?" fallback.
			TraceError{TracerTag} << "Unable to find " << (typeName != nullptr ? typeName : "?") << " '" << name << "' !";

			return;
		}

		// Both pointers now share one object: m_texture is what gets sampled, and a non-null
		// m_textureResource tells create() that it may build the texture itself.
		m_texture = m_textureResource;

		// A bad option here is traced and leaves the component usable.
		this->parseSamplingOptions(description);
	}

	// The parameter is copied into m_texture, then moved into m_textureResource. This relies on
	// m_texture being declared first in the class, since members initialise in declaration order;
	// swapping the two declarations would leave m_texture null.
	Texture::Texture (const char * samplerName, std::string variableName, std::shared_ptr< TextureResource::Abstract > texture) noexcept
		: m_samplerName{samplerName}, m_variableName{std::move(variableName)}, m_texture{texture}, m_textureResource{std::move(texture)}
	{

	}

	Texture::Texture (const char * samplerName, std::string variableName, std::shared_ptr< TextureResource::Abstract > texture, uint32_t uvChannel, const Vector3 & uvwScale, bool alphaEnabled) noexcept
		: m_samplerName{samplerName}, m_variableName{std::move(variableName)}, m_texture{texture}, m_textureResource{std::move(texture)}, m_uvwScale{uvwScale}, m_uvChannel{uvChannel}, m_alphaEnabled{alphaEnabled}
	{

	}

	// m_textureResource stays null, so create() will only check this texture and not build it.
	Texture::Texture (const char * samplerName, std::string variableName, std::shared_ptr< Vulkan::TextureInterface > texture) noexcept
		: m_samplerName{samplerName}, m_variableName{std::move(variableName)}, m_texture{std::move(texture)}
	{

	}

	std::optional< TextureResource::Usage >
	Texture::parseUsage (const Json::Value & description, bool normalMap) const
	{
		TextureResource::Usage usage;
		// The colour space follows from the variable's name: one ending in "albedoColor" asks for
		// sRGB, one ending in "roughness" for linear data.
		usage.sRGB = expectsColor(m_variableName);
		usage.normalMap = normalMap;

		if ( description.isMember("FlipNormalMapY") )
		{
			// Unlike the sampling options, a mistyped value here ends the construction without a
			// texture.
			if ( !description["FlipNormalMapY"].isBool() )
			{
				TraceError{TracerTag} << "The key '" << "FlipNormalMapY" << "' in Json structure must be a boolean !";

				return std::nullopt;
			}

			usage.flipNormalMapY = description["FlipNormalMapY"].asBool();
		}

		return usage;
	}

	void
	Texture::parseSamplingOptions (const Json::Value & description)
	{
		if ( description.isMember("Channel") )
		{
			// Only the description constructor calls this method, and it does not set m_uvChannel,
			// so a rejected value leaves the initial 0.
			if ( const auto channel = Base::FastJSON::asValue< unsigned int >(description["Channel"]); channel.has_value() )
			{
				m_uvChannel = *channel;
			}
			else
			{
				TraceWarning{TracerTag} << "The '" << "Channel" << "' key in Json structure is not an unsigned integer ! Leaving UVW channel to 0 ...";
			}
		}

		if ( description.isMember("SourceChannel") )
		{
			// The range test protects the cast: 0 to 3 are accepted, while 4 keeps the source
			// channel given to the constructor.
			if ( const auto channel = Base::FastJSON::asValue< unsigned int >(description["SourceChannel"]); channel.has_value() && *channel < 4 )
			{
				m_sourceChannel = static_cast< Channel >(*channel);
			}
			else
			{
				TraceWarning{TracerTag} << "The '" << "SourceChannel" << "' key in Json structure is not numeric (0:R, 1:G, 2:B, 3:A) ! Leaving the component's default source channel ...";
			}
		}

		// The members go in with their initial values, so whatever is not read stays neutral.
		// "UVW": [2, 3] gives a scale of (2, 3, 1) and a traced error for the third element.
		parseVector3(description, "UVW", m_uvwScale);
		parseVector3(description, "UVWOffset", m_uvwOffset);

		if ( description.isMember("EnableAlpha") )
		{
			if ( description["EnableAlpha"].isBool() )
			{
				m_alphaEnabled = description["EnableAlpha"].asBool();
			}
			else
			{
				TraceError{TracerTag} << "The '" << "EnableAlpha" << "' key in Json structure is not a boolean !";
			}
		}
	}

	bool
	Texture::create (Renderer & renderer, uint32_t & nextBinding, const std::stop_token & stopToken)
	{
		// With nextBinding at 3, this component binds at 3 and the next one at 4.
		m_bindingPoint = nextBinding++;

		if ( m_texture == nullptr )
		{
			return false;
		}

		// A texture that is no resource cannot be built from here; its owner must have created it
		// beforehand.
		if ( m_textureResource == nullptr )
		{
			return m_texture->isCreated();
		}

		// Several components can hold the same resource, so one that is already on the GPU is not
		// created again.
		if ( m_textureResource->isCreated() )
		{
			return true;
		}

		return m_textureResource->createTexture(renderer, stopToken);
	}

	const char *
	Texture::textureType () const noexcept
	{
		if ( m_texture != nullptr )
		{
			// The image view type decides the GLSL type. The names are string literals, so the
			// returned pointer stays valid; a view type without a case falls through to the trace
			// below, as a null texture does.
			switch ( m_texture->type() )
			{
				case VK_IMAGE_VIEW_TYPE_1D : return "sampler1D";
				case VK_IMAGE_VIEW_TYPE_2D : return "sampler2D";
				case VK_IMAGE_VIEW_TYPE_3D : return "sampler3D";
				case VK_IMAGE_VIEW_TYPE_CUBE : return "samplerCube";
				case VK_IMAGE_VIEW_TYPE_1D_ARRAY : return "sampler1DArray";
				case VK_IMAGE_VIEW_TYPE_2D_ARRAY : return "sampler2DArray";
				case VK_IMAGE_VIEW_TYPE_CUBE_ARRAY : return "samplerCubeArray";
				default : break;
			}
		}

		TraceError{TracerTag} << "Unable to determine texture type !";

		return nullptr;
	}

	Tessaline::Declaration::Sampler
	Texture::getSampler (uint32_t set) const
	{
		// The binding point is 0 until create() or shareBinding() sets it, so a declaration built
		// earlier would claim binding 0.
		return {set, m_bindingPoint, this->textureType(), m_samplerName, 0};
	}

	bool
	Texture::expectsColor (const std::string & variableName) noexcept
	{
		// The test is case-sensitive and looks at the end only: "ambientColor" matches, "colorMap"
		// does not. Renaming a shader variable can therefore change the colour space its texture
		// is requested in.
		return variableName.size() >= 5 && variableName.ends_with("Color");
	}

	bool
	Texture::hasExpectedColorSpace (const std::string & variableName, const std::shared_ptr< TextureResource::Abstract > & texture, Channel sourceChannel)
	{
		if ( texture == nullptr )
		{
			TraceError{TracerTag} << "No texture resource for the material variable '" << variableName << "' !";

			return false;
		}

		// sRGB formats leave alpha linear, so a map read from that channel gets the same values
		// either way. The default texture is accepted by its name, whatever its colour space.
		if ( sourceChannel == Channel::Alpha || texture->name() == Resources::Default )
		{
			return true;
		}

		const bool color = expectsColor(variableName);
		const bool sRGB = texture->isSRGB();

		// Both directions count: a "roughness" variable on an sRGB texture is refused too, because
		// sampling would decode the stored data as colour and change its values.
		if ( color == sRGB )
		{
			return true;
		}

		TraceError{TracerTag} <<
			"The texture '" << texture->name() << "' is " << (sRGB ? "sRGB" : "linear") << ", the material variable '" << variableName << "' samples a " << (color ? "colour (sRGB)" : "data (linear)") << " texture ! "
			"Request it with TextureResource::getStoreTexture(), or create it with that colour space.";

		return false;
	}

	std::shared_ptr< TextureResource::Abstract >
	findStoreTexture (FillingType fillingType, const std::string & name, const TextureResource::Usage & usage, Resources::AbstractServiceProvider & serviceProvider)
	{
		switch ( fillingType )
		{
			case FillingType::Gradient :
				return fromContainer< TextureResource::Texture1D >(serviceProvider, name, usage);

			case FillingType::Texture :
				// These names bypass the store request, and the usage is not applied to them. The
				// texture must already be in the 2D container, so the material has to make it
				// before a component asks for it.
				if ( isMadeByItsMaterial(name) )
				{
					auto * container = serviceProvider.container< TextureResource::Texture2D >();

					if ( container == nullptr || !container->isResourceExists(name) )
					{
						TraceError{Texture::TracerTag} << "The packed or GPU texture '" << name << "' was not created by its material !";

						return nullptr;
					}

					return container->getResource(name, true);
				}

				return fromContainer< TextureResource::Texture2D >(serviceProvider, name, usage);

			case FillingType::VolumeTexture :
				return fromContainer< TextureResource::Texture3D >(serviceProvider, name, usage);

			case FillingType::Cubemap :
				return fromContainer< TextureResource::TextureCubemap >(serviceProvider, name, usage);

			case FillingType::AnimatedTexture :
				return fromContainer< TextureResource::AnimatedTexture2D >(serviceProvider, name, usage);

			default :
				TraceError{Texture::TracerTag} << "Invalid texture type !";

				return nullptr;
		}
	}

	void
	parseVector3 (const Json::Value & description, const char * key, Base::Math::Vector< 3, float > & vector)
	{
		// A missing key is no error and leaves the vector untouched, unlike a value of the wrong
		// type, which is traced.
		if ( !description.isObject() || !description.isMember(key) )
		{
			return;
		}

		const auto & array = description[key];

		if ( !array.isArray() )
		{
			TraceError{Texture::TracerTag} << "The '" << key << "' key must be a numeric value array ! ";

			return;
		}

		for ( Json::ArrayIndex index = 0; index < 3; ++index )
		{
			// The size is checked before indexing, so a short array ends like a non-numeric
			// element. Elements past the third are ignored: [1, 2, 3, 4] gives (1, 2, 3).
			const auto number = index < array.size() ? finiteFloat(array[index]) : std::nullopt;

			if ( !number.has_value() )
			{
				TraceError{Texture::TracerTag} << "Json array #" << index << " value is not a finite number !";

				return;
			}

			vector[index] = *number;
		}
	}

	std::string
	to_string (const Texture & component)
	{
		std::ostringstream text;
		const auto texture = component.texture();
		const auto resource = component.textureResource();
		// textureType() traces an error when there is no texture, so it is called only when there
		// is one; printing an empty component then stays silent.
		const auto * type = texture != nullptr ? component.textureType() : nullptr;

		// The sampler name and the type may be null and are replaced by empty text before
		// streaming. A texture held without a resource has no name to print and shows the "N/A"
		// text instead.
		text << "Texture" << ".\nTexture uniform name: " << (component.samplerName() != nullptr ? component.samplerName() : "") <<
			"\nVariable name: " << component.variableName() <<
			"\nTexture type (component level): " << (type != nullptr ? type : "") <<
			"\nIs volumetric texture ? (component level): " << (texture != nullptr && texture->request3DTextureCoordinates() ? "yes" : "no") <<
			"\nTexture resource name: " << (resource != nullptr ? resource->name() : std::string{"N/A (TextureInterface)"}) <<
			"\nUVW scale: " << component.uvwScale() <<
			"\nAlpha channel enabled: " << (component.isAlphaEnabled() ? "yes" : "no") <<
			"\nBinding point : " << component.bindingPoint() << "\n";

		return text.str();
	}

	std::ostream &
	operator<< (std::ostream & out, const Texture & component)
	{
		return out << to_string(component);
	}
}
