/*
 * Builds and tears down an offscreen colour image that fullscreen passes draw into and later
 * passes sample. create() runs in dependency order: cleared image, view, sampler, render pass,
 * framebuffer. The framebuffer is stored last, so its presence marks a finished target. The image
 * rests in the shader read-only layout between passes: the initial clear leaves it there and the
 * render pass ends there. Size and format are members that the creation helpers read, so they are
 * set before any helper runs.
 */
#include "IntermediateRenderTarget.hpp"

#include <array>

#include "Graphics/Renderer.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/RenderSubPass.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/TransferManager.hpp"

namespace Ovl::Graphics
{
	IntermediateRenderTarget::IntermediateRenderTarget () noexcept
		: OwnedTexture{Flat2D}
	{

	}

	IntermediateRenderTarget::~IntermediateRenderTarget ()
	{
		this->destroy();
	}

	bool
	IntermediateRenderTarget::isCreated () const noexcept
	{
		// The base answers for the image, the view and the sampler. The framebuffer is the last
		// object made, so this test also implies that the render pass exists.
		return OwnedTexture::isCreated() && m_framebuffer != nullptr && m_framebuffer->isCreated();
	}

	bool
	IntermediateRenderTarget::create (Renderer & renderer, uint32_t width, uint32_t height, VkFormat format, const std::string & name, uint32_t extraUsage)
	{
		/* Another size or format is the business of recreate(). */
		if ( this->isCreated() )
		{
			return true;
		}

		// Stored before the first helper call because createImage() and createRenderPass() take
		// the size and the format from these members, not from parameters.
		m_width = width;
		m_height = height;
		m_format = format;

		if ( !this->createImage(renderer, extraUsage, name) )
		{
			return false;
		}

		m_imageView = std::make_shared< Vulkan::ImageView >(m_image, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1});

		if ( !m_imageView->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create image view for IRT '" << name << "' !";

			return false;
		}

		/* One description for every target: the renderer's cache hands them all the same sampler. */
		m_sampler = renderer.getSampler("IRT_" + name, [] (Settings & /*settings*/, VkSamplerCreateInfo & createInfo) {
			createInfo.magFilter = VK_FILTER_LINEAR;
			createInfo.minFilter = VK_FILTER_LINEAR;
			createInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
			createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.compareEnable = VK_FALSE;
			createInfo.minLod = 0.0F;
			createInfo.maxLod = 1.0F;
		});

		if ( m_sampler == nullptr )
		{
			TraceError{TracerTag} << "Unable to get sampler for IRT '" << name << "' !";

			return false;
		}

		if ( !this->createRenderPass(renderer, name) )
		{
			return false;
		}

		// Kept in a local until the device accepts it: after a failure m_framebuffer stays null,
		// isCreated() stays false, and another create() does the work again instead of returning
		// early.
		auto framebuffer = std::make_unique< Vulkan::Framebuffer >(m_renderPass, VkExtent3D{m_width, m_height, 1});
		framebuffer->addAttachment(m_imageView->handle());

		if ( !framebuffer->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create framebuffer for IRT '" << name << "' !";

			return false;
		}

		m_framebuffer = std::move(framebuffer);

		return true;
	}

	bool
	IntermediateRenderTarget::createImage (Renderer & renderer, VkImageUsageFlags extraUsage, const std::string & name)
	{
		using ClearStep = Vulkan::TransferManager::ClearStep;

		VkImageCreateInfo createInfo{};
		createInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
		createInfo.imageType = VK_IMAGE_TYPE_2D;
		createInfo.format = m_format;
		createInfo.extent = VkExtent3D{m_width, m_height, 1};
		createInfo.mipLevels = 1;
		createInfo.arrayLayers = 1;
		createInfo.samples = VK_SAMPLE_COUNT_1_BIT;
		createInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
		// The transfer destination bit is required by the clear below; the other two serve drawing
		// into the target and sampling it.
		createInfo.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | extraUsage;
		createInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
		createInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;

		m_image = std::make_shared< Vulkan::Image >(renderer.device(), createInfo);

		if ( !m_image->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create image for IRT '" << name << "' !";

			return false;
		}

		/* Defined texels from the start: a target may be sampled before anything was drawn into it. */
		VkClearValue zeros{};
		zeros.color = VkClearColorValue{{0.0F, 0.0F, 0.0F, 0.0F}};

		// The result names the step that failed, None meaning that both the clear and the layout
		// change succeeded.
		switch ( renderer.transferManager().clearImageToLayout(*m_image, VK_IMAGE_ASPECT_COLOR_BIT, zeros, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) )
		{
			case ClearStep::Clear :
				TraceError{TracerTag} << "Unable to clear IRT '" << name << "' !";

				return false;

			case ClearStep::ToRestingLayout :
				TraceError{TracerTag} << "Unable to transition IRT '" << name << "' to shader read layout !";

				return false;

			case ClearStep::None :
				break;
		}

		return true;
	}

	bool
	IntermediateRenderTarget::createRenderPass (Renderer & renderer, const std::string & name)
	{
		using Vulkan::RenderPass;

		auto renderPass = std::make_shared< RenderPass >(renderer.device());
		// An undefined initial layout with a "don't care" load lets the pass begin whatever the
		// image held, but discards it. Earlier contents cannot be blended over, and pixels that no
		// draw covers have undefined values, so each pass has to fill the whole target.
		renderPass->addAttachment(RenderPass::colorAttachment(m_format, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED,
			VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));

		Vulkan::RenderSubPass subPass;
		// Index 0 is the attachment added just above, and also the first view that create() adds
		// to the framebuffer; the two orders must agree.
		subPass.addColorAttachment(0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		renderPass->addSubPass(subPass);

		/* The previous reader of the target is a fragment shader, and so is the next one. */
		renderPass->addSubPassDependency(RenderPass::dependencyBefore(RenderPass::FragmentShaderRead, RenderPass::ColorWrite));
		// Makes the colour writes visible to the fragment shader that samples the target next;
		// without it that read could overtake the drawing.
		renderPass->addSubPassDependency(RenderPass::dependencyAfter(RenderPass::ColorWrite, RenderPass::FragmentShaderRead));

		if ( !renderPass->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create render pass for IRT '" << name << "' !";

			return false;
		}

		m_renderPass = std::move(renderPass);

		return true;
	}

	bool
	IntermediateRenderTarget::recreate (Renderer & renderer, uint32_t width, uint32_t height, VkFormat format, const std::string & name)
	{
		// Needed first: create() returns at once on a finished target and would keep the old size.
		this->destroy();

		return this->create(renderer, width, height, format, name, 0);
	}

	void
	IntermediateRenderTarget::destroy () noexcept
	{
		/* The framebuffer holds the render pass: it goes first. */
		m_framebuffer.reset();
		m_renderPass.reset();
		// The qualifier matters: this class's destroy() hides the base one, and an unqualified
		// call would recurse. It comes after the framebuffer, which refers to the image view.
		OwnedTexture::destroy();

		m_width = 0;
		m_height = 0;
		m_format = VK_FORMAT_UNDEFINED;
	}

	void
	IntermediateRenderTarget::beginRenderPass (const Vulkan::CommandBuffer & commandBuffer) const noexcept
	{
		const std::array< VkClearValue, 1 > zeros{};

		// Dereferences the framebuffer unchecked, so the target must be created before a pass is
		// begun.
		commandBuffer.beginRenderPass(*m_framebuffer, VkRect2D{{0, 0}, {m_width, m_height}}, zeros, VK_SUBPASS_CONTENTS_INLINE);
	}

	void
	IntermediateRenderTarget::endRenderPass (const Vulkan::CommandBuffer & commandBuffer) noexcept
	{
		commandBuffer.endRenderPass();
	}
}
