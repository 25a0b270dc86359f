/*
 * Holds the GPU side of one surface buffer and lets go of it in two ways: destroy() at once, or
 * retire() through the deferred destructor when a submitted frame may still read it. Both go from
 * the descriptor set to the view to the image, so that each object goes before the one it refers
 * to.
 */
#include "Framebuffer.hpp"

#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"

namespace Ovl::Overlay
{
	Framebuffer &
	Framebuffer::operator= (Framebuffer && other) noexcept
	{
		// Without this test a self-assignment would destroy the descriptor set it is meant to
		// keep.
		if ( this != &other )
		{
			if ( descriptorSet != nullptr )
			{
				static_cast< void >(descriptorSet->destroy());
			}

			pixmap = std::move(other.pixmap);
			image = std::move(other.image);
			imageView = std::move(other.imageView);
			descriptorSet = std::move(other.descriptorSet);
		}

		return *this;
	}

	Framebuffer::~Framebuffer () = default;

	bool
	Framebuffer::isValid () const noexcept
	{
		return image != nullptr && image->isCreated() &&
			imageView != nullptr && imageView->isCreated() &&
			descriptorSet != nullptr && descriptorSet->isCreated();
	}

	uint32_t
	Framebuffer::width () const noexcept
	{
		return image != nullptr ? image->width() : pixmap.width();
	}

	uint32_t
	Framebuffer::height () const noexcept
	{
		return image != nullptr ? image->height() : pixmap.height();
	}

	void
	Framebuffer::destroy () noexcept
	{
		if ( descriptorSet != nullptr )
		{
			static_cast< void >(descriptorSet->destroy());
			descriptorSet.reset();
		}

		if ( imageView != nullptr )
		{
			static_cast< void >(imageView->destroyFromHardware());
			imageView.reset();
		}

		if ( image != nullptr )
		{
			static_cast< void >(image->destroyFromHardware());
			image.reset();
		}
	}

	void
	Framebuffer::retire (Vulkan::DeferredDestructor & deferredDestructor)
	{
		if ( descriptorSet != nullptr )
		{
			// The unique pointer becomes a shared one for the deferred destructor. The move leaves
			// the slot null, so a second retire() finds nothing to hand over.
			deferredDestructor.retireObject(std::shared_ptr< Vulkan::DescriptorSet >{std::move(descriptorSet)});
		}

		if ( imageView != nullptr )
		{
			deferredDestructor.retireObject(std::move(imageView));
		}

		if ( image != nullptr )
		{
			deferredDestructor.retireObject(std::move(image));
		}
	}
}
