/*
 * Builds and hands out one framebuffer per layer of a layered target, each made from single-layer
 * 2D views of the same images. create() fills the views, framebuffers and count together and rolls
 * all of them back through reset() on a failure, so a caller finds either a full set or an empty
 * one. The lookups compare the layer with that count before touching the arrays and answer null
 * past it. facePassesNeeded() keeps no state: it turns one device property into the choice between
 * a multiview pass and one pass per face.
 */
#include "LayerFramebuffers.hpp"

#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/RenderPass.hpp"

namespace Ovl::Graphics::RenderTarget
{
	bool
	LayerFramebuffers::facePassesNeeded (const Vulkan::Device & device, const char * tracerTag, const char * targetKind, const std::string & targetId) noexcept
	{
		if ( !device.multiviewLosesClippedPrimitives() )
		{
			return false;
		}

		TraceInfo{tracerTag} << "The device draws the clipped primitives of a multiview pass into its first view only: the " << targetKind << " '" << targetId << "' is drawn one pass per face.";

		return true;
	}

	bool
	LayerFramebuffers::create (const std::shared_ptr< Vulkan::RenderPass > & renderPass, const VkExtent3D & extent, std::span< const Attachment > attachments, uint32_t layerCount, const char * tracerTag, const std::string & targetId, const char * layerName) noexcept
	{
		// A second create() replaces the earlier set, and a refused layer count leaves the object
		// empty.
		this->reset();

		if ( layerCount == 0 || layerCount > MaxLayers )
		{
			TraceError{tracerTag} << "Cannot draw " << layerCount << " layers one pass each (1 to " << MaxLayers << ") for '" << targetId << "' !";

			return false;
		}

		for ( uint32_t layer = 0; layer < layerCount; ++layer )
		{
			auto framebuffer = std::make_shared< Vulkan::Framebuffer >(renderPass, extent);

			for ( const auto & attachment : attachments )
			{
				auto view = attachment.image != nullptr ? std::make_shared< Vulkan::ImageView >(attachment.image, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{attachment.aspects, 0, 1, layer, 1}) : nullptr;

				if ( view == nullptr || !view->createOnHardware() )
				{
					TraceError{tracerTag} << "Unable to create the image view of " << layerName << layer << " for '" << targetId << "' !";
					this->reset();

					return false;
				}

				// Views are attached in span order, which must match the render pass's
				// attachments. The framebuffer is given only the handle, so m_views keeps the view
				// itself alive.
				framebuffer->addAttachment(view->handle());
				m_views[layer].emplace_back(std::move(view));
			}

			if ( !framebuffer->createOnHardware() )
			{
				TraceError{tracerTag} << "Unable to create the framebuffer of " << layerName << layer << " for '" << targetId << "' !";
				this->reset();

				return false;
			}

			m_framebuffers[layer] = std::move(framebuffer);
			m_count = layer + 1;
		}

		return true;
	}

	const Vulkan::Framebuffer *
	LayerFramebuffers::passFramebuffer (uint32_t layer, const char * tracerTag, const char * overflowMessage) const noexcept
	{
		if ( layer >= m_count )
		{
			TraceError{tracerTag} << overflowMessage;

			return nullptr;
		}

		return m_framebuffers[layer].get();
	}

	std::shared_ptr< Vulkan::ImageView >
	LayerFramebuffers::imageView (uint32_t layer, size_t attachment) const noexcept
	{
		if ( layer >= m_count || attachment >= m_views[layer].size() )
		{
			return nullptr;
		}

		return m_views[layer][attachment];
	}

	void
	LayerFramebuffers::reset () noexcept
	{
		// The framebuffers refer to the views by handle, so they are let go first.
		for ( auto & framebuffer : m_framebuffers )
		{
			framebuffer.reset();
		}

		for ( auto & views : m_views )
		{
			views.clear();
		}

		m_count = 0;
	}
}
