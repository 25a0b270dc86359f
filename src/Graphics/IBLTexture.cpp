/*
 * Builds the GPU texture for one of four roles: a flat lookup table or one of three cubemaps, all
 * in 16-bit float RGBA. The role alone decides size, mip count, layer count, usage flags and
 * sampler. Creation runs in a fixed order, image, sampled view, per-level storage views, sampler,
 * because the views need a created image. A failure at any step stops there and leaves the earlier
 * parts in the members. Teardown drops the sampler and storage views before the base class handles
 * the rest.
 */
#include "IBLTexture.hpp"

#include "Renderer.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Sampler.hpp"

namespace Ovl::Graphics
{
	IBLTexture::RoleParameters
	IBLTexture::parameters (Role role) noexcept
	{
		switch ( role )
		{
			// Each result is name, edge length in texels, mip levels.
			case Role::BRDFLut :
				return {"BRDFLut", 128, 1};

			case Role::IrradianceCubemap :
				return {"IrradianceCubemap", 32, 1};

			// Six levels stop short of the full chain: 128, 64, 32, 16, 8, 4.
			case Role::PrefilteredCubemap :
				return {"PrefilteredCubemap", 128, 6};

			// Seven levels are the full chain of a 64-texel face, down to 1.
			case Role::EnvironmentCapture :
				return {"EnvironmentCapture", 64, 7};
		}

		// Reached only by a value outside the enumeration; the zero size makes create() fail.
		return {"Unknown", 0, 1};
	}

	uint32_t
	IBLTexture::mipLevels () const noexcept
	{
		return m_image != nullptr && m_image->isCreated() ? m_image->mipLevels() : 0;
	}

	std::shared_ptr< Vulkan::ImageView >
	IBLTexture::storageView (uint32_t mipLevel) const noexcept
	{
		// The index is the mip level, as create() appends the views in level order. A level past
		// the end, or any level before creation, gives null.
		return mipLevel < m_storageViews.size() ? m_storageViews[mipLevel] : nullptr;
	}

	std::shared_ptr< Vulkan::Sampler >
	IBLTexture::requestSampler (Renderer & renderer) const
	{
		switch ( m_role )
		{
			case Role::BRDFLut :
				return renderer.getSampler("IBLBrdfLut", [] (Settings & /*settings*/, VkSamplerCreateInfo & createInfo) {
					createInfo.magFilter = VK_FILTER_LINEAR;
					createInfo.minFilter = VK_FILTER_LINEAR;
					createInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
					// Clamping keeps linear filtering at the borders from blending in texels of
					// the opposite edge.
					createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
					createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
					createInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
					createInfo.maxLod = 0.0F;
				});

			case Role::IrradianceCubemap :
				return renderer.getSampler("IBLIrradiance", [] (Settings & /*settings*/, VkSamplerCreateInfo & createInfo) {
					createInfo.magFilter = VK_FILTER_LINEAR;
					createInfo.minFilter = VK_FILTER_LINEAR;
					createInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
					createInfo.maxLod = 0.0F;
				});

			// Both roles carry a mip chain, so they share one sampler name and settings, blending
			// between levels.
			case Role::PrefilteredCubemap :
			case Role::EnvironmentCapture :
				return renderer.getSampler("IBLPrefiltered", [] (Settings & /*settings*/, VkSamplerCreateInfo & createInfo) {
					createInfo.magFilter = VK_FILTER_LINEAR;
					createInfo.minFilter = VK_FILTER_LINEAR;
					createInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
					// Far above any level these textures have, so the view's own level count is
					// the limit.
					createInfo.maxLod = 1000.0F;
				});
		}

		return nullptr;
	}

	bool
	IBLTexture::create (Renderer & renderer)
	{
		if ( this->isCreated() )
		{
			return true;
		}

		const auto [name, size, levels] = parameters(m_role);
		const bool cubemap = m_role != Role::BRDFLut;
		const uint32_t layers = cubemap ? 6 : 1;

		/* Step 1: the image (only the capture receives transfers). */
		VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT;

		if ( m_role == Role::EnvironmentCapture )
		{
			usage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
		}

		if ( m_image == nullptr )
		{
			// A cube view is only allowed on an image created with the cube-compatible flag and at
			// least six layers.
			m_image = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_2D, VK_FORMAT_R16G16B16A16_SFLOAT, VkExtent3D{size, size, 1}, usage,
				cubemap ? VkImageCreateFlags{VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT} : VkImageCreateFlags{0}, levels);
			m_image->setArrayLayers(layers);
		}

		// The size is tested first, so an image of zero extent never reaches the device.
		if ( size == 0 || !m_image->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the IBL texture image (" << name << ") !";

			return false;
		}

		/* Step 2: the view to sample, over every level and layer. */
		m_imageView = std::make_shared< Vulkan::ImageView >(m_image, this->type(), VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, layers});

		if ( !m_imageView->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the IBL texture image view (" << name << ") !";

			return false;
		}

		/* Step 3: one storage view per level; the faces of a cubemap are the layers of a 2D array. */
		m_storageViews.clear();
		m_storageViews.reserve(levels);

		for ( uint32_t level = 0; level < levels; ++level )
		{
			// A plain shader image store cannot choose a mip level, so each level needs its own
			// view. For a cubemap, level 2 of a 128-texel face is written as a 32 × 32 array of
			// six layers.
			auto view = std::make_shared< Vulkan::ImageView >(m_image, cubemap ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, level, 1, 0, layers});

			if ( !view->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create the IBL texture storage view #" << level << " (" << name << ") !";

				return false;
			}

			m_storageViews.emplace_back(std::move(view));
		}

		/* Step 4: the role's sampler. */
		m_sampler = this->requestSampler(renderer);

		if ( m_sampler == nullptr )
		{
			TraceError{TracerTag} << "Unable to get a sampler for the IBL texture (" << name << ") !";

			return false;
		}

		return true;
	}

	void
	IBLTexture::destroy () noexcept
	{
		m_sampler.reset();

		// These views refer to the image, so they are released before the base class teardown.
		while ( !m_storageViews.empty() )
		{
			releaseView(m_storageViews.back());
			m_storageViews.pop_back();
		}

		OwnedTexture::destroy();
	}
}
