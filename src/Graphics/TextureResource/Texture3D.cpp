/*
 * Builds the GPU side of a volumetric image in one pass: the pixel data is checked, the level
 * count settled, then the image, its view and its sampler are made in that order, since each step
 * relies on the one before. A failed step traces its error and returns false, and a stop request,
 * looked at once on entry, returns false silently.
 */
#include "Texture3D.hpp"

#include <algorithm>

#include "Graphics/MipChain.hpp"
#include "Graphics/Renderer.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/MemoryRegion.hpp"
#include "Vulkan/Sampler.hpp"

namespace Ovl::Graphics::TextureResource
{
	bool
	Texture3D::createTexture (Renderer & renderer, const std::stop_token & stopToken)
	{
		if ( stopToken.stop_requested() )
		{
			return false;
		}

		/* The volume never releases its data: no lease. */
		if ( m_localData == nullptr || m_localData->data().empty() || m_localData->width() == 0 || m_localData->height() == 0 || m_localData->depth() == 0 || m_localData->channels() == 0 )
		{
			TraceError{ClassId} << "No valid local data available !";

			return false;
		}

		const auto & volume = *m_localData;

		/* The depth does not count; a setting of 0 levels asks for the full chain, as for 2D textures. */
		const auto requested = mipMappingLevelsSetting(renderer.primaryServices().settings());
		const auto full = MipChain::fullLevelCount(volume.width(), volume.height());
		// With a full chain of 9 levels, a setting of 4 keeps 4, a setting of 12 is cut to 9, and
		// 0 gives 9.
		const auto levels = requested == 0 ? full : std::min(requested, full);

		m_image = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_3D, channelFormat(volume.channels(), this->isSRGB()), VkExtent3D{volume.width(), volume.height(), volume.depth()},
			VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 0, levels);

		if ( !m_image->createOnHardware() )
		{
			TraceError{ClassId} << "Unable to create an image !";

			m_image.reset();

			return false;
		}

		if ( !m_image->writeData(renderer.transferManager(), Vulkan::MemoryRegion{volume.data().data(), 0, volume.data().size()}) )
		{
			TraceError{ClassId} << "Unable to write data to the image !";

			// Here the image already exists on the device, so it is destroyed there before the
			// pointer is dropped; a failed creation above only drops the pointer.
			m_image->destroyFromHardware();
			m_image.reset();

			return false;
		}

		m_imageView = createImageView(m_image, VK_IMAGE_VIEW_TYPE_3D, false, ClassId);

		if ( m_imageView == nullptr )
		{
			return false;
		}

		m_sampler = renderer.getSampler("Texture3D", [] (Settings & settings, VkSamplerCreateInfo & createInfo) {
			applyFilterSettings(settings, createInfo);

			// Written after the common filter settings so that these values win whatever was set
			// there.
			createInfo.anisotropyEnable = VK_FALSE;
			createInfo.maxAnisotropy = 1.0F;
			createInfo.maxLod = maxLodSetting(settings);
		});

		if ( m_sampler == nullptr )
		{
			TraceError{ClassId} << "Unable to get a sampler !";

			return false;
		}

		return true;
	}
}
