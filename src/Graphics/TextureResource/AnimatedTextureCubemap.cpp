/*
 * Uploads the frames of a cubemap movie into one cube-array image and gives it a view and a
 * sampler limited to a single level. The steps depend on each other: the faces are leased and
 * checked, the image is filled from the movie, the view is made from the image, and the CPU copy
 * is marked releasable only once the sampler is there.
 */
#include "AnimatedTextureCubemap.hpp"

#include "Graphics/Renderer.hpp"
#include "Settings.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Sampler.hpp"

namespace Ovl::Graphics::TextureResource
{
	bool
	AnimatedTextureCubemap::createTexture (Renderer & renderer, const std::stop_token & stopToken)
	{
		if ( stopToken.stop_requested() || m_localData == nullptr )
		{
			return false;
		}

		// Must stay in scope until the image has been filled, since it keeps the faces resident.
		std::vector< Resources::ResourceTrait::LocalDataLease > leases;

		if ( !m_localData->leaseFrameCubemaps(leases) )
		{
			TraceError{ClassId} << "The cubemaps of animated texture '" << this->name() << "' are not resident (their CPU copy was released) !";

			return false;
		}

		const auto & frames = m_localData->frames();

		if ( frames.empty() )
		{
			TraceError{ClassId} << "The cubemap movie of animated texture '" << this->name() << "' has no frame !";

			return false;
		}

		for ( const auto & frame : frames )
		{
			for ( size_t face = 0; face < CubemapFaceNames.size(); ++face )
			{
				if ( !this->validateTexture(CubemapMovieResource::face(frame, face)) )
				{
					return false;
				}
			}
		}

		/* Always linear, one level: the frames are shown as they are. */
		const auto format = channelFormat(CubemapMovieResource::face(frames.front(), 0).channelCount(), false);
		const auto faceSize = CubemapMovieResource::faceSize(frames.front());

		m_image = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_2D, format, VkExtent3D{faceSize, faceSize, 1},
			VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT, 1);
		// Vulkan counts the layers of a cube array by face, so 10 frames make 60 layers.
		m_image->setArrayLayers(static_cast< uint32_t >(6 * frames.size()));

		// The movie itself is handed over as the source of the pixels, all frames at once.
		if ( !m_image->create(renderer.transferManager(), m_localData) )
		{
			TraceError{ClassId} << "Unable to create an image !";

			m_image.reset();

			return false;
		}

		m_imageView = createImageView(m_image, VK_IMAGE_VIEW_TYPE_CUBE_ARRAY, false, ClassId);

		if ( m_imageView == nullptr )
		{
			return false;
		}

		m_sampler = renderer.getSampler(SamplerName, [] (Settings & settings, VkSamplerCreateInfo & createInfo) {
			applyFilterSettings(settings, createInfo);

			// These come after the filter settings to override them. With a maximum level of 0,
			// sampling stays on the only level.
			createInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
			createInfo.anisotropyEnable = VK_FALSE;
			createInfo.maxLod = 0.0F;
		});

		if ( m_sampler == nullptr )
		{
			TraceError{ClassId} << "Unable to get a sampler !";

			return false;
		}

		m_localData->markFrameCubemapsReleasable();

		return true;
	}
}
