/*
 * Builds the descriptor record by asking the implementation for its sampler, view and image in
 * turn, so one call reports each missing object instead of stopping at the first.
 */
#include "TextureInterface.hpp"

#include "Image.hpp"
#include "ImageView.hpp"
#include "Sampler.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	VkDescriptorImageInfo
	TextureInterface::getDescriptorInfo () const
	{
		VkDescriptorImageInfo info{VK_NULL_HANDLE, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};

		if ( const auto sampler = this->sampler(); sampler != nullptr )
		{
			info.sampler = sampler->handle();
		}
		else
		{
			TraceError{TracerTag} << "The texture has no sampler !";
		}

		if ( const auto imageView = this->imageView(); imageView != nullptr )
		{
			info.imageView = imageView->handle();
		}
		else
		{
			TraceError{TracerTag} << "The texture has no image view !";
		}

		if ( const auto image = this->image(); image != nullptr )
		{
			// Read at call time: a later layout change does not reach a record already returned.
			info.imageLayout = image->currentLayout();
		}
		else
		{
			TraceError{TracerTag} << "The texture has no image !";
		}

		return info;
	}
}
