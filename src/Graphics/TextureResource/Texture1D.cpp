/*
 * Cuts one row out of an image, uploads it as a 1D image and pairs it with a view and a sampler.
 * The row is a separate copy, so widening it to RGBA leaves the shared image resource untouched.
 * The CPU pixels stay leased throughout and are marked releasable only when each step has
 * succeeded.
 */
#include "Texture1D.hpp"

#include <algorithm>

#include "Base/PixelFactory/Processor.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/MipChain.hpp"
#include "Graphics/Renderer.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Texture2D.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Sampler.hpp"

namespace Ovl::Graphics::TextureResource
{
	using Pixmap8 = Base::PixelFactory::Pixmap< uint8_t >;
	using Processor8 = Base::PixelFactory::Processor< uint8_t >;

	bool
	Texture1D::createTexture (Renderer & renderer, const std::stop_token & stopToken)
	{
		if ( stopToken.stop_requested() )
		{
			return false;
		}

		// Held until the function returns, because pixmap below refers to the leased pixels.
		const auto lease = this->leaseSource("pixels");

		if ( !lease )
		{
			return false;
		}

		const auto & pixmap = m_localData->data();

		if ( !this->validateTexture(pixmap) )
		{
			return false;
		}

		/* The ramp is the first row; a grey ramp in sRGB becomes RGBA where one-channel sRGB is not fully usable. */
		const auto width = m_localData->width();
		Pixmap8 row;

		if ( !Processor8::crop(pixmap, {0, 0, width, 1}, row) )
		{
			TraceError{ClassId} << "Unable to create an image !";

			return false;
		}

		if ( this->isSRGB() && row.channelCount() == 1 && !Texture2D::supportsGreyScaleColour(renderer) )
		{
			// The row now has four channels, and channelFormat() below picks the image format from
			// that count.
			row = Processor8::toRGBA(row, 1.0F);
		}

		/* A setting of 0 levels asks for the full chain, as for 2D textures. */
		const auto requested = mipMappingLevelsSetting(renderer.primaryServices().settings());
		// The height counts as 1 whatever the image has: a 256 × 32 image gives 9 levels, from 256
		// texels down to 1.
		const auto full = MipChain::fullLevelCount(width, 1);
		const auto levels = requested == 0 ? full : std::min(requested, full);

		// The transfer source bit is needed here because the lower levels are generated on the GPU
		// by reading the levels above them.
		m_image = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_1D, channelFormat(row.channelCount(), this->isSRGB()), VkExtent3D{width, 1, 1},
			VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 0, levels);

		if ( !m_image->create(renderer.transferManager(), row) )
		{
			TraceError{ClassId} << "Unable to create an image !";

			m_image.reset();

			return false;
		}

		m_imageView = createImageView(m_image, VK_IMAGE_VIEW_TYPE_1D, true, ClassId);

		if ( m_imageView == nullptr )
		{
			return false;
		}

		m_sampler = renderer.getSampler("Texture1D", [] (Settings & settings, VkSamplerCreateInfo & createInfo) {
			applyFilterSettings(settings, createInfo);

			// Set after the filter settings, so that anisotropy stays off even when they turn it
			// on.
			createInfo.anisotropyEnable = VK_FALSE;
			createInfo.maxAnisotropy = 1.0F;
			createInfo.maxLod = maxLodSetting(settings);
		});

		if ( m_sampler == nullptr )
		{
			TraceError{ClassId} << "Unable to get a sampler !";

			return false;
		}

		m_localData->markLocalDataReleasable();

		return true;
	}

}
