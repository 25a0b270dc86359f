/*
 * Records copies, blits and clears that touch images. The short forms build one region, or one per
 * layer, for mip 0 and the longer forms take the caller's region and forward it. Some operations
 * read the layout the image object currently reports, others take it as a parameter or assume the
 * transfer layouts; in each case it must be the layout the image has when the command executes,
 * because no transition is recorded here. Vulkan accepts these commands only outside a render
 * pass.
 */
#include "CommandBuffer.hpp"

#include <algorithm>
#include <vector>

#include "Buffer.hpp"
#include "Image.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		// Gives the exclusive end corner of mip 0 for a blit region, whose start corner stays at
		// zero: a 1920 by 1080 image yields (1920, 1080, 1). The casts are there because Vulkan
		// offsets are signed while extents are not.
		[[nodiscard]]
		VkOffset3D
		fullCorner (const Image & image) noexcept
		{
			return {static_cast< int32_t >(image.width()), static_cast< int32_t >(image.height()), 1};
		}

		// Covers each mip level and array layer of the image for the given aspects; the clears use
		// it so that no subresource keeps old content.
		[[nodiscard]]
		VkImageSubresourceRange
		everything (const Image & image, VkImageAspectFlags aspectMask) noexcept
		{
			return {aspectMask, 0, image.mipLevels(), 0, image.arrayLayers()};
		}
	}

	void
	CommandBuffer::copy (const Buffer & source, const Image & destination, VkDeviceSize /*unused*/) const noexcept
	{
		const auto layerBytes = destination.layerBytes();

		// With a size of zero, each layer's offset below would be 0 and the layers would all read
		// the same bytes, so the copy is refused instead.
		if ( layerBytes == 0 )
		{
			TraceError{TracerTag} << "The image format " << static_cast< int >(destination.format()) << " has no pixel size : no buffer copy recorded !";

			return;
		}

		std::vector< VkBufferImageCopy > regions(destination.arrayLayers());

		for ( uint32_t layer = 0; layer < destination.arrayLayers(); ++layer )
		{
			auto & region = regions[layer];
			// With 262144 bytes per layer, layer 2 reads from byte 524288. Row length and image
			// height stay 0 from the vector's value initialisation, which Vulkan reads as tightly
			// packed.
			region.bufferOffset = layer * layerBytes;
			region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, layer, 1};
			region.imageExtent = destination.extent();
		}

		// Vulkan requires at least one region, so an image that reports no layers records nothing.
		if ( !regions.empty() )
		{
			vkCmdCopyBufferToImage(m_handle, source.handle(), destination.handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, static_cast< uint32_t >(regions.size()), regions.data());
		}
	}

	void
	CommandBuffer::copy (const Image & source, const Buffer & destination) const noexcept
	{
		// A single region spans the layers, which land in the buffer one after another; the buffer
		// must have room for them all.
		VkBufferImageCopy region{};
		region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, source.arrayLayers()};
		region.imageExtent = source.extent();

		vkCmdCopyImageToBuffer(m_handle, source.handle(), source.currentLayout(), destination.handle(), 1, &region);
	}

	void
	CommandBuffer::copy (const Image & source, const Image & destination) const noexcept
	{
		VkImageCopy region{};
		region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, source.arrayLayers()};
		region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, destination.arrayLayers()};
		// The extent comes from the source alone, so the destination must be at least as wide,
		// high and deep. Vulkan also expects matching layer counts on both sides for images of the
		// same type.
		region.extent = source.extent();

		vkCmdCopyImage(m_handle, source.handle(), source.currentLayout(), destination.handle(), destination.currentLayout(), 1, &region);
	}

	void
	CommandBuffer::copyImageToBuffer (const Image & source, VkImageLayout sourceLayout, const Buffer & destination, VkImageAspectFlags aspectMask) const noexcept
	{
		VkBufferImageCopy region{};
		// The last two values are the base layer 0 and a layer count of 1. For a depth-stencil
		// image the aspect must name just one of the two, since a buffer copy handles a single
		// aspect at a time.
		region.imageSubresource = {aspectMask, 0, 0, 1};
		region.imageExtent = source.extent();

		this->copyImageToBuffer(source, sourceLayout, destination, region);
	}

	void
	CommandBuffer::copyImageToBuffer (const Image & source, VkImageLayout sourceLayout, const Buffer & destination, const VkBufferImageCopy & region) const noexcept
	{
		vkCmdCopyImageToBuffer(m_handle, source.handle(), sourceLayout, destination.handle(), 1, &region);
	}

	void
	CommandBuffer::copyBufferToImage (const Buffer & source, const Image & destination, VkImageLayout destinationLayout, std::span< const VkBufferImageCopy > regions) const noexcept
	{
		// An empty list is a quiet no-op, because Vulkan does not accept a region count of 0.
		if ( !regions.empty() )
		{
			vkCmdCopyBufferToImage(m_handle, source.handle(), destination.handle(), destinationLayout, static_cast< uint32_t >(regions.size()), regions.data());
		}
	}

	void
	CommandBuffer::copyImage (const Image & source, VkImageLayout sourceLayout, const Image & destination, VkImageLayout destinationLayout, VkImageAspectFlags aspectMask) const noexcept
	{
		VkImageCopy region{};
		region.srcSubresource = {aspectMask, 0, 0, 1};
		region.dstSubresource = {aspectMask, 0, 0, 1};
		// Taking the smaller side on each axis keeps the region inside both images: 1024 by 512
		// into 800 by 600 copies 800 by 512 from the top-left corner. Nothing is scaled; that is
		// what the blits do.
		region.extent = {std::min(source.width(), destination.width()), std::min(source.height(), destination.height()), 1};

		this->copyImage(source, sourceLayout, destination, destinationLayout, region);
	}

	void
	CommandBuffer::copyImage (const Image & source, VkImageLayout sourceLayout, const Image & destination, VkImageLayout destinationLayout, const VkImageCopy & region) const noexcept
	{
		vkCmdCopyImage(m_handle, source.handle(), sourceLayout, destination.handle(), destinationLayout, 1, &region);
	}

	void
	CommandBuffer::blit (const Image & source, const Image & destination) const noexcept
	{
		// Both start corners stay zero, so the whole source is stretched or shrunk onto the whole
		// destination: 1024 by 1024 onto 512 by 512 halves each side.
		VkImageBlit region{};
		region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, source.arrayLayers()};
		region.srcOffsets[1] = fullCorner(source);
		region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, destination.arrayLayers()};
		region.dstOffsets[1] = fullCorner(destination);

		// The layouts are fixed here, so both images must already have been moved to them, and
		// linear filtering needs a source format that supports it.
		this->blitImage(source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, region, VK_FILTER_LINEAR);
	}

	void
	CommandBuffer::blitImage (const Image & source, VkImageLayout sourceLayout, const Image & destination, VkImageLayout destinationLayout, VkFilter filter) const noexcept
	{
		VkImageBlit region{};
		region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
		region.srcOffsets[1] = fullCorner(source);
		region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
		region.dstOffsets[1] = fullCorner(destination);

		this->blitImage(source, sourceLayout, destination, destinationLayout, region, filter);
	}

	void
	CommandBuffer::blitImage (const Image & source, VkImageLayout sourceLayout, const Image & destination, VkImageLayout destinationLayout, const VkImageBlit & region, VkFilter filter) const noexcept
	{
		vkCmdBlitImage(m_handle, source.handle(), sourceLayout, destination.handle(), destinationLayout, 1, &region, filter);
	}

	void
	CommandBuffer::clearColor (const Image & image, VkImageLayout layout, const Base::PixelFactory::Color< float > & color) const noexcept
	{
		VkClearColorValue value{};
		// Four floats are read from the colour and stored through the union's float member, which
		// suits float and normalised formats but not integer ones.
		std::copy_n(color.data(), 4, value.float32);

		const auto range = everything(image, VK_IMAGE_ASPECT_COLOR_BIT);

		vkCmdClearColorImage(m_handle, image.handle(), layout, &value, 1, &range);
	}

	void
	CommandBuffer::clearDepthStencil (const Image & image, VkImageLayout layout) const noexcept
	{
		const VkClearDepthStencilValue value{0.0F, 0};
		// Both aspects are named, so Vulkan expects an image whose format has depth as well as
		// stencil.
		const auto range = everything(image, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);

		vkCmdClearDepthStencilImage(m_handle, image.handle(), layout, &value, 1, &range);
	}
}
