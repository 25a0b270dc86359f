/*
 * Makes a sampled 2D image from one of two sources: a ready block-compressed chain, or the pixels
 * of an image resource. createTexture() takes the compressed chain when m_compressedData is set
 * and the pixels otherwise, then adds the view and a sampler shared by address modes. The pixel
 * path tries block compression first and falls back to plain levels, each time leaving out the top
 * levels that the settings skip. Both paths leave their image in m_image, and a failed upload
 * resets it.
 */
#include "Texture2D.hpp"

#include <algorithm>

#include "Base/PixelFactory/Processor.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/KTX2Decoder.hpp"
#include "Graphics/MipChain.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/TextureCache.hpp"
#include "Graphics/TextureCompressor.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/Sampler.hpp"

namespace Ovl::Graphics::TextureResource
{
	using Base::PixelFactory::ChannelMode;
	using Pixmap8 = Base::PixelFactory::Pixmap< uint8_t >;
	using Processor8 = Base::PixelFactory::Processor< uint8_t >;

	namespace
	{

		// An unknown value repeats, as in letterOf(), so the sampler and its name agree.
		VkSamplerAddressMode
		toVulkan (AddressMode mode) noexcept
		{
			switch ( mode )
			{
				case AddressMode::MirroredRepeat : return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
				case AddressMode::ClampToEdge : return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
				case AddressMode::Repeat :
				default : return VK_SAMPLER_ADDRESS_MODE_REPEAT;
			}
		}

		// Each mode needs its own letter, because the letters make the sampler's name: two modes
		// with the same letter would share one sampler.
		char
		letterOf (AddressMode mode) noexcept
		{
			switch ( mode )
			{
				case AddressMode::MirroredRepeat : return 'M';
				case AddressMode::ClampToEdge : return 'C';
				case AddressMode::Repeat :
				default : return 'R';
			}
		}
	}

	bool
	Texture2D::load (const std::shared_ptr< CompressedImageResource > & compressedImage)
	{
		// Fills m_compressedData and leaves m_localData alone; createTexture() then prefers the
		// chain to pixels.
		return this->loadSource(m_compressedData, compressedImage, ClassId, "compressed image");
	}

	bool
	Texture2D::onDependencyFailed (const Resources::ResourceTrait & dependency)
	{
		// The chain is dropped only once the default source is accepted. createTexture() looks at
		// m_compressedData first, so a chain left there would hide the default pixels.
		if ( !this->takeDefaultData(m_localData, dependency) )
		{
			return false;
		}

		/* A failed KTX2 chain falls back to the default pixels. */
		m_compressedData.reset();

		return true;
	}

	bool
	Texture2D::createTexture (Renderer & renderer, const std::stop_token & stopToken)
	{
		if ( stopToken.stop_requested() )
		{
			return false;
		}

		// The two paths differ only in how they fill m_image; the view and the sampler below are
		// common.
		if ( m_compressedData != nullptr ? !this->createFromCompressedData(renderer) : !this->createFromPixelData(renderer, stopToken) )
		{
			return false;
		}

		m_imageView = createImageView(m_image, VK_IMAGE_VIEW_TYPE_2D, true, ClassId);

		if ( m_imageView == nullptr )
		{
			return false;
		}

		const auto modeU = this->addressModeU();
		const auto modeV = this->addressModeV();

		// The name must reflect all that varies between textures in the callback, here the two
		// modes, since the sampler is shared under it.
		m_sampler = renderer.getSampler(samplerName(modeU, modeV), [modeU, modeV] (Settings & settings, VkSamplerCreateInfo & createInfo) {
			applyMipmappedSamplerSettings(settings, createInfo);

			createInfo.addressModeU = toVulkan(modeU);
			createInfo.addressModeV = toVulkan(modeV);
			// A 2D lookup has no third coordinate, so W merely follows U and needs no letter in
			// the name.
			createInfo.addressModeW = toVulkan(modeU);
		});

		if ( m_sampler == nullptr )
		{
			TraceError{ClassId} << "Unable to get a sampler !";

			return false;
		}

		return true;
	}

	bool
	Texture2D::createFromPixelData (Renderer & renderer, const std::stop_token & stopToken)
	{
		// Source and levels below may refer straight to the leased pixels, so the lease lasts
		// until the end of the upload.
		const auto lease = this->leaseSource("pixels");

		if ( !lease )
		{
			return false;
		}

		/* The image resource is shared by every variant: the flip works on a copy. */
		std::optional< Pixmap8 > flipped;

		if ( this->isFlipNormalMapY() )
		{
			flipped = m_localData->data();
			this->applyFlipNormalMapY(*flipped);
		}

		// Without a flip this refers to the shared pixels directly and nothing is copied.
		const auto & source = flipped.has_value() ? *flipped : m_localData->data();

		if ( !this->validateTexture(source) )
		{
			return false;
		}

		auto & settings = renderer.primaryServices().settings();
		const auto mipLevels = computeMipLevels(m_localData->width(), m_localData->height(), mipMappingLevelsSetting(settings), this->skippedMipLevels(settings));

		// Exact pixels exclude block compression, which is lossy.
		if ( !this->isExactPixels() && blockCompressionWanted(renderer) )
		{
			switch ( this->createCompressedImage(renderer, source, mipLevels, stopToken) )
			{
				case CompressionOutcome::Created :
					// Marked only after a successful upload. A stop or a failure returns without
					// it, and a fallback still needs the pixels for the uncompressed path.
					m_localData->markLocalDataReleasable();

					return true;

				case CompressionOutcome::Stopped :
					return false;

				case CompressionOutcome::FallBack :
					break;
			}
		}

		if ( !this->createUncompressedImage(renderer, source, mipLevels) )
		{
			return false;
		}

		m_localData->markLocalDataReleasable();

		return true;
	}

	bool
	Texture2D::createFromCompressedData (Renderer & renderer)
	{
		const auto & chain = m_compressedData->result();

		if ( chain.levels.empty() )
		{
			TraceError{ClassId} << "The compressed image '" << m_compressedData->name() << "' holds no mip level !";

			return false;
		}

		const auto & device = renderer.device();

		// There is no fallback on this path: the texture holds blocks and no pixels to upload in
		// their place.
		if ( device == nullptr || device->physicalDevice() == nullptr || device->physicalDevice()->features().features.textureCompressionBC == VK_FALSE )
		{
			TraceError{ClassId} << "The device has no block-compression support, the texture '" << this->name() << "' cannot be created ! The image source should have been decoded to pixels instead.";

			return false;
		}

		if ( this->isFlipNormalMapY() )
		{
			TraceWarning{ClassId} << "The texture '" << this->name() << "' requests a normal map Y flip, which a block-compressed image cannot honor. Flip it in the asset instead.";
		}

		// The blocks are uploaded as they are; the sRGB identity only changes the format through
		// which they are read.
		const auto format = this->isSRGB() ? KTX2Decoder::sRGBFormat(chain.format) : chain.format;
		// The last level is always kept. With 10 levels and 2 skipped, levels 2 to 9 are uploaded;
		// with 20 skipped, only level 9. The subtraction needs the empty check above.
		const auto first = std::min(static_cast< uint32_t >(chain.levels.size() - 1), this->skippedMipLevels(renderer.primaryServices().settings()));

		std::vector< Vulkan::Image::MipLevelData > levels;

		for ( auto index = static_cast< size_t >(first); index < chain.levels.size(); ++index )
		{
			const auto & level = chain.levels[index];
			// Points into the compressed resource without a copy; m_compressedData keeps the bytes
			// alive during the upload.
			levels.push_back({level.data.data(), static_cast< uint32_t >(level.data.size()), level.width, level.height});
		}

		// The first level kept becomes level 0 of the image, so the extent is its size and not
		// that of the source: 1024 × 1024 with 2 levels skipped gives 256 × 256.
		m_image = std::make_shared< Vulkan::Image >(device, VK_IMAGE_TYPE_2D, format, VkExtent3D{levels.front().width, levels.front().height, 1},
			VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 0, static_cast< uint32_t >(levels.size()));

		if ( !m_image->createFromMipChain(renderer.transferManager(), levels, 1) )
		{
			TraceError{ClassId} << "Unable to upload the compressed texture '" << this->name() << "' !";

			m_image.reset();

			return false;
		}

		return true;
	}

	bool
	Texture2D::blockCompressionWanted (Renderer & renderer)
	{
		// The device decides first: without block-compression support neither the setting nor the
		// compressor is consulted.
		const auto & device = renderer.device();

		if ( device == nullptr || device->physicalDevice() == nullptr || device->physicalDevice()->features().features.textureCompressionBC == VK_FALSE )
		{
			return false;
		}

		return renderer.primaryServices().settings().getOrSetDefault< bool >(BlockCompressionKey, DefaultGraphicsTextureBlockCompression) && renderer.textureCompressor().usable();
	}

	Texture2D::CompressionOutcome
	Texture2D::createCompressedImage (Renderer & renderer, const Pixmap8 & pixmap, const MipLevels & mipLevels, const std::stop_token & stopToken)
	{
		const bool sRGB = this->isSRGB();
		const auto format = TextureCompressor::selectFormat(pixmap, sRGB, this->isNormalMap());
		/* The disk cache answers a chain compressed on an earlier run, else compresses and keeps it. */
		const bool alphaData = this->isAlphaData();
		// The count includes the levels to be skipped, so the chain starts at full size and the
		// skipping happens afterwards, on the result.
		const auto chain = renderer.textureCache().usable() ? renderer.textureCache().getOrCompress(this->name(), pixmap, mipLevels.count, format, sRGB, alphaData, stopToken) : renderer.textureCompressor().compress(pixmap, mipLevels.count, format, sRGB, alphaData, stopToken);

		if ( chain.empty() )
		{
			// A stopped compression also gives an empty chain; only the token tells it from a real
			// failure, which deserves the fallback.
			if ( stopToken.stop_requested() )
			{
				return CompressionOutcome::Stopped;
			}

			TraceWarning{ClassId} << to_cstring(format) << " compression failed for '" << this->name() << "', falling back to uncompressed.";

			return CompressionOutcome::FallBack;
		}

		// Limited by the chain actually returned, so at least one level is left even if it is
		// shorter than requested.
		const auto first = std::min(static_cast< uint32_t >(chain.size() - 1), mipLevels.skipped);
		std::vector< Vulkan::Image::MipLevelData > levels;

		for ( auto index = static_cast< size_t >(first); index < chain.size(); ++index )
		{
			levels.push_back({chain[index].data.data(), static_cast< uint32_t >(chain[index].data.size()), chain[index].width, chain[index].height});
		}

		m_image = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_2D, TextureCompressor::vulkanFormat(format, sRGB), VkExtent3D{levels.front().width, levels.front().height, 1},
			VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 0, static_cast< uint32_t >(levels.size()));

		if ( !m_image->createFromMipChain(renderer.transferManager(), levels, 1) )
		{
			TraceWarning{ClassId} << to_cstring(format) << " upload failed for '" << this->name() << "', falling back to uncompressed.";

			m_image.reset();

			// The caller goes on with the uncompressed path, which makes its own image from the
			// same pixels.
			return CompressionOutcome::FallBack;
		}

		return CompressionOutcome::Created;
	}

	// The count covers the levels to build, the skipped ones included, so skipping does not
	// shorten the requested chain. For 1024 × 1024 (11 levels), a request of 4 with 2 skipped
	// gives a count of 6: levels 0 to 5 are built and 2 to 5 uploaded. A request of 0 gives 11, of
	// which 9 are uploaded.
	Texture2D::MipLevels
	Texture2D::computeMipLevels (uint32_t width, uint32_t height, uint32_t requested, uint32_t skippedSetting) noexcept
	{
		const auto full = MipChain::fullLevelCount(std::max(width, 1U), std::max(height, 1U));
		/* A request of 0 asks for the full chain. */
		const auto wanted = requested == 0 ? full : std::min(requested, full);
		// At least one level survives: a 4 × 4 image has 3 levels, so a setting of 5 becomes 2.
		// The full count is at least 1 because zero sides were raised to 1, so the subtraction
		// cannot wrap.
		const auto skipped = std::min(skippedSetting, full - 1);

		return {std::min(wanted + skipped, full), skipped};
	}

	uint32_t
	Texture2D::skippedMipLevels (Settings & settings) const
	{
		// The order of the tests matters: full resolution overrides the settings, and a texture
		// that is both a normal map and sRGB follows the normal-map setting.
		if ( this->isFullResolution() )
		{
			return 0;
		}

		if ( this->isNormalMap() )
		{
			return settings.getOrSetDefault< uint32_t >(NormalSkippedMipsKey, 0U);
		}

		if ( this->isSRGB() )
		{
			return settings.getOrSetDefault< uint32_t >(AlbedoSkippedMipsKey, 0U);
		}

		return settings.getOrSetDefault< uint32_t >(DataSkippedMipsKey, 0U);
	}

	bool
	Texture2D::supportsGreyScaleColour (Renderer & renderer)
	{
		const auto & device = renderer.device();

		if ( device == nullptr || device->physicalDevice() == nullptr )
		{
			return false;
		}

		// All four are required together. The blit bits serve textures whose lower levels are
		// generated on the GPU, such as the 1D ones, and linear filtering serves the samplers.
		constexpr VkFormatFeatureFlags required = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;

		// Comparing with the whole mask matters: a plain non-zero test would accept a device that
		// offers just one of the features.
		return (device->physicalDevice()->getFormatProperties(VK_FORMAT_R8_SRGB).optimalTilingFeatures & required) == required;
	}

	bool
	Texture2D::createUncompressedImage (Renderer & renderer, const Pixmap8 & pixmap, const MipLevels & mipLevels)
	{
		const bool sRGB = this->isSRGB();
		// One-channel linear data is accepted without asking the device; only the sRGB form is
		// checked.
		const bool greyAllowed = !sRGB || supportsGreyScaleColour(renderer);

		/* Opaque grey images take one channel, sampled back as grey through the view. */
		std::optional< Pixmap8 > grey;

		if ( greyAllowed && !this->isNormalMap() && pixmap.channelCount() == 4 && TextureCompressor::isOpaqueGrey(pixmap) )
		{
			// Red stands for the grey value, as the three colour channels are equal in an opaque
			// grey image.
			grey = Processor8::extractChannel(pixmap, Base::PixelFactory::Channel::Red);
		}

		const auto & working = grey.has_value() ? *grey : pixmap;
		// True only for a source that came with one channel, since no grey is extracted when it is
		// not allowed.
		const bool expand = !greyAllowed && working.channelCount() == 1;
		const MipChain::Treatment treatment{sRGB, this->isNormalMap(), !this->isNormalMap() && !this->isAlphaData()};
		std::vector< Pixmap8 > levels;

		// The index counts from the full-size level. Skipped levels are still built, then left
		// out: with a count of 6 and 2 skipped, the callback keeps indices 2 to 5.
		const auto built = MipChain::build(working, mipLevels.count, treatment, [&levels, &mipLevels, expand] (uint32_t index, const Pixmap8 & level) {
			if ( index >= mipLevels.skipped )
			{
				levels.push_back(expand ? Processor8::toRGBA(level, 1.0F) : level);
			}

			return true;
		});

		// The empty case is refused too, because the format and the extent below come from the
		// first level kept.
		if ( !built || levels.empty() )
		{
			TraceError{ClassId} << "Unable to build the mip chain of the texture '" << this->name() << "' !";

			return false;
		}

		// Taken from the kept levels, whose channel count may differ from the source after an
		// extraction or an expansion.
		const auto format = channelFormat(levels.front().channelCount(), sRGB);

		m_image = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_2D, format, VkExtent3D{levels.front().width(), levels.front().height(), 1},
			VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 0, static_cast< uint32_t >(levels.size()));

		if ( !m_image->createFromMipChain(renderer.transferManager(), std::span< const Pixmap8 >{levels}, 1) )
		{
			TraceError{ClassId} << "Unable to create an image !";

			m_image.reset();

			return false;
		}

		return true;
	}

	bool
	Texture2D::isBinaryAlphaMask () const noexcept
	{
		if ( !this->isLoaded() )
		{
			return false;
		}

		// The same priority as in createTexture(), so the answer describes the source that was
		// uploaded. After a fallback to the default source the chain is gone and the pixels
		// answer.
		if ( m_compressedData != nullptr )
		{
			return m_compressedData->result().binaryAlphaMask;
		}

		return m_localData != nullptr && m_localData->isBinaryAlphaMask();
	}

	std::string
	Texture2D::samplerName (AddressMode modeU, AddressMode modeV)
	{
		// The plain name is for repeat on both axes. Other pairs add their letters, U first:
		// mirrored on U and clamped on V gives "Texture2D-MC", and the swapped pair
		// "Texture2D-CM", a different sampler.
		if ( modeU == AddressMode::Repeat && modeV == AddressMode::Repeat )
		{
			return "Texture2D";
		}

		return std::string{"Texture2D-"} + letterOf(modeU) + letterOf(modeV);
	}
}
