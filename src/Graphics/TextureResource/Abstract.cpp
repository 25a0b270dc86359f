/*
 * Turns the texture settings into sampler values, picks pixel formats, and carries the steps that
 * concrete texture classes share between their source data and the GPU. A texture first receives
 * its identity flags, then starts loading and declares its source as a dependency. Once that
 * source is loaded, onDependenciesLoaded() hands the renderer to the concrete class's
 * createTexture(). The pixmap helpers check and adjust pixel data, and createImageView() exposes
 * the finished image to samplers. Identity is settled before loading because a texture is shared
 * by name, and variantName() keeps differing usages under differing names.
 */
#include "Abstract.hpp"

#include "Base/PixelFactory/Processor.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/TextureCompressor.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Settings.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Sampler.hpp"

namespace Ovl::Graphics::TextureResource
{
	VkFormat
	channelFormat (size_t channelCount, bool sRGB) noexcept
	{
		// Zero or more than four channels yields VK_FORMAT_UNDEFINED, which cannot describe an
		// image, so a caller with an unchecked count must test for it.
		switch ( channelCount )
		{
			case 1 : return sRGB ? VK_FORMAT_R8_SRGB : VK_FORMAT_R8_UNORM;
			case 2 : return sRGB ? VK_FORMAT_R8G8_SRGB : VK_FORMAT_R8G8_UNORM;
			case 3 : return sRGB ? VK_FORMAT_R8G8B8_SRGB : VK_FORMAT_R8G8B8_UNORM;
			case 4 : return sRGB ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM;
			default : return VK_FORMAT_UNDEFINED;
		}
	}

	void
	applyFilterSettings (Settings & settings, VkSamplerCreateInfo & createInfo)
	{
		// The comparison is exact and case-sensitive: "Linear" selects nearest, as does an absent
		// key through the default.
		const auto linear = [&settings] (const char * key) {
			return settings.getOrSetDefault< std::string >(key, DefaultFilter) == "linear";
		};

		createInfo.magFilter = linear(MagFilterKey) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
		createInfo.minFilter = linear(MinFilterKey) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
		createInfo.mipmapMode = linear(MipFilterKey) ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
	}

	void
	applyMipmappedSamplerSettings (Settings & settings, VkSamplerCreateInfo & createInfo)
	{
		applyFilterSettings(settings, createInfo);

		const auto anisotropy = settings.getOrSetDefault< float >(AnisotropyLevelsKey, DefaultGraphicsTextureAnisotropy);

		// At 1 or below, the default 0 included, both fields keep what the caller put there; 8
		// enables anisotropy with a maximum of 8.
		if ( anisotropy > 1.0F )
		{
			createInfo.anisotropyEnable = VK_TRUE;
			createInfo.maxAnisotropy = anisotropy;
		}

		createInfo.maxLod = maxLodSetting(settings);
	}

	float
	maxLodSetting (Settings & settings)
	{
		const auto levels = settings.getOrSetDefault< float >(MipMappingLevelsKey, static_cast< float >(DefaultGraphicsTextureMipMappingLevels));

		// 1000 equals VK_LOD_CLAMP_NONE, so a setting of 0 leaves the view's own levels as the
		// limit, while the default 1 stops sampling at level 1.
		return levels > 0.0F ? levels : 1000.0F;
	}

	uint32_t
	mipMappingLevelsSetting (Settings & settings)
	{
		/* The samplers read the same key as a level of detail: read in the one kind both write, so that neither
		 * finds the other's value of a kind it does not take. */
		const auto levels = settings.getOrSetDefault< float >(MipMappingLevelsKey, static_cast< float >(DefaultGraphicsTextureMipMappingLevels));

		// The bounds protect the cast, since converting a float outside the uint32_t range is
		// undefined; 4294967296 is 2^32. So 2.7 gives 2, while -1 or NaN gives the default 1.
		// Unlike in maxLodSetting(), 0 passes through as 0.
		return levels >= 0.0F && levels < 4294967296.0F ? static_cast< uint32_t >(levels) : DefaultGraphicsTextureMipMappingLevels;
	}

	std::shared_ptr< Vulkan::ImageView >
	Abstract::createImageView (const std::shared_ptr< Vulkan::Image > & image, VkImageViewType viewType, bool greyMapping, const char * tracerTag)
	{
		auto imageView = std::make_shared< Vulkan::ImageView >(image, viewType, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, image->mipLevels(), 0, image->arrayLayers()});
		if ( greyMapping )
		{
			// Must precede createOnHardware(), because Vulkan fixes a view's component mapping
			// when the view is created.
			imageView->setComponentMapping(TextureCompressor::componentMapping(image->format()));
		}

		if ( !imageView->createOnHardware() )
		{
			TraceError{tracerTag} << "Unable to create an image view !";

			return nullptr;
		}

		return imageView;
	}

	std::string
	Usage::variantName (std::string_view name) const
	{
		// The fixed suffix order gives equal usages one name: "brick" with sRGB and fullResolution
		// becomes "brick#sRGB#full". The alpha-data and exact-pixels flags are not part of Usage,
		// so they leave no trace in the name.
		std::string result{name};

		if ( sRGB )
		{
			result += "#sRGB";
		}

		if ( flipNormalMapY )
		{
			result += "#flipY";
		}

		if ( normalMap )
		{
			result += "#normal";
		}

		if ( fullResolution )
		{
			result += "#full";
		}

		return result;
	}

	Abstract::Abstract (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags, const Shape & shape) noexcept
		: OwnedTexture{shape}, ResourceTrait{serviceProvider, std::move(name), flags}
	{

	}

	bool
	Abstract::onDependenciesLoaded (const std::stop_token & stopToken)
	{
		/* The loading thread's own view: the objects are not published yet. */
		if ( this->OwnedTexture::isCreated() )
		{
			// The overridden isCreated() also requires the Loaded status, which comes only after
			// this step, hence the qualified call to the base class.
			return true;
		}

		auto * renderer = this->serviceProvider().graphicsRenderer();

		if ( renderer == nullptr )
		{
			TraceError{TracerTag} << "No graphics renderer to create the texture '" << this->name() << "' !";
		}
		else if ( this->createTexture(*renderer, stopToken) )
		{
			return true;
		}

		// A requested stop still fails the load, but without this message, since an interrupted
		// creation is not an error.
		if ( !stopToken.stop_requested() )
		{
			TraceError{TracerTag} << "Unable to load texture resource (" << this->classLabel() << ") '" << this->name() << "' !";
		}

		return false;
	}

	bool
	Abstract::refuseJSON (const char * tracerTag)
	{
		TraceError{tracerTag} << "This type of resource is not intended to be loaded this way !";

		// The result is discarded so that the caller gets false whatever failLoading() answers.
		static_cast< void >(this->failLoading());

		return false;
	}

	bool
	Abstract::isIdentityStillOpen (const char * property) const
	{
		const auto status = this->status();

		if ( status == Resources::Status::Unloaded || status == Resources::Status::ManualEnqueuing )
		{
			return true;
		}

		TraceError{TracerTag} << "The " << property << " of texture '" << this->name() << "' is part of its identity and its loading has already started ! "
			"Set it in the creation function, or request the variant through TextureResource::getStoreTexture().";

		return false;
	}

	bool
	Abstract::setIdentityFlag (std::atomic_bool & flag, bool state, const char * property)
	{
		// The gate looks at the status alone, so once loading has started even setting the value
		// already held is refused. getStoreTexture() therefore calls its enable methods before
		// load().
		if ( !this->isIdentityStillOpen(property) )
		{
			return false;
		}

		flag.store(state);

		return true;
	}

	bool
	Abstract::enableSRGB (bool state)
	{
		return this->setIdentityFlag(m_sRGB, state, "colour space");
	}

	bool
	Abstract::enableFlipNormalMapY (bool state)
	{
		return this->setIdentityFlag(m_flipNormalMapY, state, "normal map Y flip");
	}

	bool
	Abstract::enableNormalMap (bool state)
	{
		return this->setIdentityFlag(m_normalMap, state, "normal map kind");
	}

	bool
	Abstract::enableFullResolution (bool state)
	{
		return this->setIdentityFlag(m_fullResolution, state, "full resolution");
	}

	bool
	Abstract::enableAlphaData (bool state)
	{
		return this->setIdentityFlag(m_alphaData, state, "alpha meaning");
	}

	bool
	Abstract::enableExactPixels (bool state)
	{
		return this->setIdentityFlag(m_exactPixels, state, "exact pixels");
	}

	bool
	Abstract::validatePixmap (const char * classIdentifier, const std::string & name, Base::PixelFactory::Pixmap< uint8_t > & pixmap)
	{
		if ( !pixmap.isValid() )
		{
			TraceError{classIdentifier} << "The pixmap for resource '" << name << "' is invalid !";

			return false;
		}

		if ( pixmap.channelCount() != 4 )
		{
			// Quiet conversion silences only the warning; the caller's pixmap is still replaced by
			// its RGBA form.
			if ( !ResourceTrait::s_quietConversion.load() )
			{
				TraceWarning{classIdentifier} << "The pixmap for resource '" << name << "' color channel mismatch the system ! Converting to RGBA ...";
			}

			pixmap = Base::PixelFactory::Processor< uint8_t >::toRGBA(pixmap, 1.0F);
		}

		// Checks the conversion's result, as the first test saw only the original pixels.
		if ( !pixmap.isValid() )
		{
			TraceError{classIdentifier} << "The pixmap for resource '" << name << "' became invalid after validation !";

			return false;
		}

		return true;
	}

	bool
	Abstract::validateTexture (const Base::PixelFactory::Pixmap< uint8_t > & pixmap) const
	{
		if ( !pixmap.isValid() )
		{
			TraceError{TracerTag} << "The pixmap for resource '" << this->name() << "' is invalid !";

			return false;
		}

		return true;
	}

	void
	Abstract::applyFlipNormalMapY (Base::PixelFactory::Pixmap< uint8_t > & pixmap) const noexcept
	{
		const auto channels = pixmap.channelCount();

		// With one channel, index 1 would already belong to the next pixel, and with zero the loop
		// below would never advance.
		if ( !m_flipNormalMapY.load() || channels < 2 || !pixmap.isValid() )
		{
			return;
		}

		auto & elements = pixmap.data();

		for ( size_t index = 1; index < elements.size(); index += channels )
		{
			// Inverting the bits of a byte gives 255 minus its value, so 200 becomes 55. In RGBA
			// data this touches elements 1, 5, 9 and so on. A second pass restores the original,
			// so apply it once per pixmap.
			elements[index] = static_cast< uint8_t >(~elements[index]);
		}

		// The loop writes straight into the element storage, so the change is declared to the
		// pixmap here.
		pixmap.markEverythingUpdated();
	}
}
