/*
 * Turns the six faces of a cubemap into one layered image with a cube view and a shared sampler.
 * The source is leased first, because the checks, the format choice and the upload all read its
 * pixels. The faces then take one of two upload paths, a chain built on the CPU or a creation
 * straight from the resource, and the source is marked releasable only after everything has
 * succeeded.
 */
#include "TextureCubemap.hpp"

#include <numbers>
#include <vector>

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

		// Held until the method returns, so it covers every read of the faces below, including
		// those made by uploadCPUMipChain().
		const auto lease = this->leaseSource("faces");

		if ( !lease )
		{
			return false;
		}

		VkFormat format = VK_FORMAT_R16G16B16A16_SFLOAT;

		if ( !m_localData->isHDR() )
		{
			// All six faces are validated, but the format is then taken from face 0 alone, as one
			// image has one format for all its layers.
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
		const auto levelCount = MipChain::fullLevelCount(faceSize, faceSize);

		m_image = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_2D, format, VkExtent3D{faceSize, faceSize, 1},
			VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT, levelCount);
		// Must come before either upload path: a cube-compatible image needs six layers when it is
		// created.
		m_image->setArrayLayers(6);

		const bool uploaded = this->hasCPUMipChain() ? this->uploadCPUMipChain(renderer, levelCount) : m_image->create(renderer.transferManager(), m_localData);

		if ( !uploaded )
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

			// Far above the length of any mip chain, so the sampler shared by cubemaps of
			// different sizes never cuts off their smallest levels.
			createInfo.maxLod = 1000.0F;
		});

		if ( m_sampler == nullptr )
		{
			TraceError{ClassId} << "Unable to get a sampler !";

			return false;
		}

		// Reached on full success only; every earlier return leaves the source unmarked.
		m_localData->markLocalDataReleasable();

		return true;
	}

	bool
	TextureCubemap::hasCPUMipChain () const noexcept
	{
		/* The chain builder takes one-channel or RGBA bytes; half floats and other layouts are reduced by the GPU. */
		if ( m_localData->isHDR() )
		{
			return false;
		}

		const auto channels = m_localData->data(0).channelCount();

		return channels == 1 || channels == 4;
	}

	bool
	TextureCubemap::uploadCPUMipChain (Renderer & renderer, uint32_t levelCount)
	{
		using Pixmap8 = Base::PixelFactory::Pixmap< uint8_t >;

		const MipChain::Treatment treatment{this->isSRGB(), false, false};
		std::vector< Pixmap8 > built;
		// Ten levels per face make 60 pixmaps, reserved at once so that the vector does not move
		// them while it grows.
		built.reserve(static_cast< size_t >(levelCount) * 6);

		/* Layer by layer, each from its largest level: the order the chain upload reads. */
		for ( uint32_t face = 0; face < 6; ++face )
		{
			const auto success = MipChain::build(m_localData->data(face), levelCount, treatment, [&built] (uint32_t, const Pixmap8 & level) {
				// The level is received by reference and copied, as the upload happens after all
				// the faces are built.
				built.push_back(level);

				return true;
			});

			// The running total catches a builder that succeeds with too few or too many levels:
			// with ten levels, 30 pixmaps are expected after face 2. A wrong count would shift the
			// levels of every following layer.
			if ( !success || built.size() != static_cast< size_t >(levelCount) * (face + 1) )
			{
				TraceError{ClassId} << "Unable to build the mip chain of face #" << face << " of the cubemap texture '" << this->name() << "' !";

				return false;
			}
		}

		return m_image->createFromMipChain(renderer.transferManager(), std::span< const Pixmap8 >{built}, 6);
	}

	float
	TextureCubemap::hemisphereIlluminanceFactor () const noexcept
	{
		// The fallback π is the illuminance of a uniform hemisphere of radiance 1, so a caller
		// gets a neutral, non-zero factor while the cubemap loads.
		if ( !this->isLoaded() || m_localData == nullptr )
		{
			return std::numbers::pi_v< float >;
		}

		return m_localData->hemisphereIlluminanceFactor();
	}
}
