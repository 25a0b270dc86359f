/*
 * Builds and releases the Vulkan objects behind a texture that is both written as a storage image
 * and sampled. create() goes from format check to image, then the two views, then the sampler, and
 * stops at the first failure without undoing earlier steps. The next create() or the destructor
 * clears such leftovers through destroy(). isCreated() is the gate: it makes a second create() do
 * nothing and makes setFormat() refuse.
 */
#include "StorageTextures.hpp"

#include "Renderer.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/Sampler.hpp"

namespace Ovl::Graphics
{
	const char *
	StorageTexture::tracerTag () const noexcept
	{
		// Chosen from the view type, so the shared code logs under the concrete class's tag
		// without a virtual call.
		return this->is3D() ? StorageTexture3D::TracerTag : StorageTexture2D::TracerTag;
	}

	bool
	StorageTexture::isCreated () const noexcept
	{
		return OwnedTexture::isCreated() && m_storageView != nullptr && m_storageView->isCreated();
	}

	bool
	StorageTexture::setFormat (VkFormat format) noexcept
	{
		// A half-made texture does not count as created, so its format may still change; the next
		// create() drops the old image first.
		if ( this->isCreated() )
		{
			TraceError{this->tracerTag()} << "The format of '" << m_name << "' cannot change once it is created !";

			return false;
		}

		m_format = format;

		return true;
	}

	bool
	StorageTexture::create (Renderer & renderer)
	{
		if ( this->isCreated() )
		{
			return true;
		}

		/* A texture whose creation failed halfway (or whose format changed since) starts again from nothing. */
		this->destroy();

		/* A format the device cannot both store into and sample is refused before anything is made. */
		constexpr VkFormatFeatureFlags Needed{VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT};
		const auto & device = renderer.device();
		// Both bits must be present: a format that can be sampled but not stored into leaves one
		// bit after the mask and fails the comparison. A null device counts as unsupported.
		const bool supported = device != nullptr && (device->physicalDevice()->getFormatProperties(m_format).optimalTilingFeatures & Needed) == Needed;

		m_image = std::make_shared< Vulkan::Image >(device, this->is3D() ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D, m_format, m_extent, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT);

		// The support flag is tested first, so an unsupported format never reaches
		// createOnHardware().
		if ( !supported || !m_image->createOnHardware() )
		{
			TraceError{this->tracerTag()} << "Unable to create the image of '" << m_name << "' !";

			return false;
		}

		// One mip level and one array layer, both from index 0; a 3D image also has a single
		// layer, its depth being part of the extent.
		const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
		m_imageView = std::make_shared< Vulkan::ImageView >(m_image, this->type(), range);
		m_storageView = std::make_shared< Vulkan::ImageView >(m_image, this->type(), range);

		if ( !m_imageView->createOnHardware() || !m_storageView->createOnHardware() )
		{
			TraceError{this->tracerTag()} << "Unable to create the views of '" << m_name << "' !";

			return false;
		}

		m_sampler = renderer.getSampler(this->is3D() ? "StorageTexture3DLinearClamp" : "StorageTexture2DLinearClamp", [] (Settings & /*settings*/, VkSamplerCreateInfo & createInfo) {
			createInfo.magFilter = VK_FILTER_LINEAR;
			createInfo.minFilter = VK_FILTER_LINEAR;
			// With maxLod at 0 and a single level there is nothing to blend between levels.
			createInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
			createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.maxLod = 0.0F;
		});

		if ( m_sampler == nullptr )
		{
			TraceError{this->tracerTag()} << "Unable to get the sampler of '" << m_name << "' !";

			return false;
		}

		return true;
	}

	void
	StorageTexture::destroy () noexcept
	{
		// The storage view goes before the base class releases the image it was made from.
		m_sampler.reset();
		releaseView(m_storageView);
		OwnedTexture::destroy();
	}
}
