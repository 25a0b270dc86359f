#include "TextureCubemap.hpp"

#include <numbers>

#include "Graphics/CubemapResource.hpp"
#include "Graphics/MipChain.hpp"
#include "Graphics/Renderer.hpp"
#include "Settings.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Sampler.hpp"

namespace Ovl::Graphics::TextureResource
{
	bool
	TextureCubemap::createTexture (Renderer & renderer, const std::stop_token & stopToken)
	{
		if ( stopToken.stop_requested() )
		{
			return false;
		}

		const auto lease = this->leaseSource("faces");

		if ( !lease )
		{
			return false;
		}

		VkFormat format = VK_FORMAT_R16G16B16A16_SFLOAT;

		if ( !m_localData->isHDR() )
		{
			for ( uint32_t face = 0; face < 6; ++face )
			{
				if ( !this->validateTexture(m_localData->data(face)) )
				{
					return false;
				}
			}

			format = channelFormat(m_localData->data(0).channelCount(), this->isSRGB());
		}

		const auto faceSize = m_localData->faceSize();

		m_image = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_2D, format, VkExtent3D{faceSize, faceSize, 1},
			VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT, MipChain::fullLevelCount(faceSize, faceSize));
		m_image->setArrayLayers(6);

		if ( !m_image->create(renderer.transferManager(), m_localData) )
		{
			TraceError{ClassId} << "Unable to create an image !";

			m_image.reset();

			return false;
		}

		m_imageView = createImageView(m_image, VK_IMAGE_VIEW_TYPE_CUBE, false, ClassId);

		if ( m_imageView == nullptr )
		{
			return false;
		}

		m_sampler = renderer.getSampler("Cubemap", [] (Settings & settings, VkSamplerCreateInfo & createInfo) {
			applyFilterSettings(settings, createInfo);

			const auto anisotropy = settings.getOrSetDefault< float >(AnisotropyLevelsKey, DefaultGraphicsTextureAnisotropy);

			if ( anisotropy > 1.0F )
			{
				createInfo.anisotropyEnable = VK_TRUE;
				createInfo.maxAnisotropy = anisotropy;
			}

			createInfo.maxLod = 1000.0F;
		});

		if ( m_sampler == nullptr )
		{
			TraceError{ClassId} << "Unable to get a sampler !";

			return false;
		}

		m_localData->markLocalDataReleasable();

		return true;
	}

	float
	TextureCubemap::hemisphereIlluminanceFactor () const noexcept
	{
		if ( !this->isLoaded() || m_localData == nullptr )
		{
			return std::numbers::pi_v< float >;
		}

		return m_localData->hemisphereIlluminanceFactor();
	}
}
