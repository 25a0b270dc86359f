/*
 * Points the image-like bindings of a descriptor set at textures, views and samplers. Each write
 * checks the set, then its resources, fills a VkDescriptorImageInfo and passes it through
 * imageWrite to update. The combined image sampler overloads form a chain: the texture one unpacks
 * its parts, the image one looks up the layout, and the last one does the write. Each link repeats
 * the checks because each can also be called directly.
 */
#include "DescriptorSet.hpp"

#include "Image.hpp"
#include "ImageView.hpp"
#include "Sampler.hpp"
#include "TextureInterface.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		/* Whether the object exists on the device; traces the message otherwise (a null object counts as not created). */
		template< typename object_t >
		[[nodiscard]]
		bool
		created (const object_t * object, const char * message)
		{
			if ( object == nullptr || !object->isCreated() )
			{
				TraceError{DescriptorSet::TracerTag} << message;

				return false;
			}

			return true;
		}

		// The result keeps a pointer to imageInfo, not a copy, so the caller's structure must live
		// until update returns. The set, the array element and the count are left for update to
		// fill.
		[[nodiscard]]
		VkWriteDescriptorSet
		imageWrite (uint32_t binding, VkDescriptorType descriptorType, const VkDescriptorImageInfo & imageInfo) noexcept
		{
			VkWriteDescriptorSet write{};
			write.dstBinding = binding;
			write.descriptorType = descriptorType;
			write.pImageInfo = &imageInfo;

			return write;
		}
	}

	bool
	DescriptorSet::writeSampler (uint32_t binding, const TextureInterface & texture) const
	{
		if ( !this->checkWritable() || !created(&texture, "The texture is not created !") )
		{
			return false;
		}

		const auto imageInfo = texture.getDescriptorInfo();

		if ( imageInfo.sampler == VK_NULL_HANDLE || imageInfo.imageView == VK_NULL_HANDLE || imageInfo.imageLayout == VK_IMAGE_LAYOUT_UNDEFINED )
		{
			return false;
		}

		return this->update(imageWrite(binding, VK_DESCRIPTOR_TYPE_SAMPLER, imageInfo));
	}

	bool
	DescriptorSet::writeCombinedImageSampler (uint32_t binding, const TextureInterface & texture) const
	{
		if ( !this->checkWritable() || !created(&texture, "The texture resource is not created !") )
		{
			return false;
		}

		const auto image = texture.image();
		const auto imageView = texture.imageView();
		const auto sampler = texture.sampler();

		// Tested before the dereferences below: a created texture may still hand back a null part,
		// which is refused here.
		if ( !created(image.get(), "The image is not created !") || !created(imageView.get(), "The image view is not created !") || !created(sampler.get(), "The sampler is not created !") )
		{
			return false;
		}

		return this->writeCombinedImageSampler(binding, *image, *imageView, *sampler);
	}

	bool
	DescriptorSet::writeCombinedImageSampler (uint32_t binding, const Image & image, const ImageView & imageView, const Sampler & sampler) const
	{
		if ( !this->checkWritable() || !created(&image, "The image is not created !") )
		{
			return false;
		}

		// The layout is read once, now. The descriptor keeps that value, so a later transition of
		// the image to another layout calls for a new write.
		return this->writeCombinedImageSampler(binding, imageView, sampler, image.currentLayout());
	}

	bool
	DescriptorSet::writeCombinedImageSampler (uint32_t binding, const ImageView & imageView, const Sampler & sampler, VkImageLayout imageLayout) const
	{
		if ( !this->checkWritable() || !created(&imageView, "The image view is not created !") || !created(&sampler, "The sampler is not created !") )
		{
			return false;
		}

		const VkDescriptorImageInfo imageInfo{sampler.handle(), imageView.handle(), imageLayout};

		return this->update(imageWrite(binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, imageInfo));
	}

	bool
	DescriptorSet::writeStorageImage (uint32_t binding, const ImageView & imageView, VkImageLayout imageLayout) const
	{
		if ( !this->checkWritable() || !created(&imageView, "The image view is not created !") )
		{
			return false;
		}

		// Storage images are accessed without a sampler, and Vulkan ignores that field for this
		// descriptor type.
		const VkDescriptorImageInfo imageInfo{VK_NULL_HANDLE, imageView.handle(), imageLayout};

		return this->update(imageWrite(binding, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, imageInfo));
	}
}
