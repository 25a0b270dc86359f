/*
 * Builds what each swap-chain image needs to be drawn into, and hands out the objects of the image
 * in use. createFramebuffer() drives the build: it first fills m_frames with images and views,
 * then makes three render passes in turn, each followed by one framebuffer per frame. The images
 * must come first, because the passes read their formats from m_frames[0]. The main pass leaves
 * the colour image in attachment layout, the post-process pass loads it from there and moves it to
 * the final layout, and the offscreen-composite pass starts from a clear instead. The accessors
 * pick a frame by m_currentImageIndex and give null when that index has no frame.
 */
#include "SwapChain.hpp"

#include "Graphics/Renderer.hpp"
#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Diagnostics.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/RenderPass.hpp"

/* The per-image objects of the swap chain: images, the three render passes and the framebuffers. */

namespace Ovl::Vulkan
{
	namespace
	{
		// Each range names a single aspect, so depth and stencil of a combined image get a view
		// each. The REMAINING counts cover whatever mip levels and layers the image has.
		constexpr VkImageSubresourceRange AllColor{VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
		constexpr VkImageSubresourceRange AllDepth{VK_IMAGE_ASPECT_DEPTH_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
		constexpr VkImageSubresourceRange AllStencil{VK_IMAGE_ASPECT_STENCIL_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};

		/* The view a framebuffer binds for the depth-stencil attachment: the depth view, else the stencil view. */
		[[nodiscard]]
		VkImageView
		depthStencilAttachmentView (const std::shared_ptr< ImageView > & depthView, const std::shared_ptr< ImageView > & stencilView) noexcept
		{
			// One view is enough for a combined format: Vulkan ignores the aspect mask of a view
			// bound as a depth-stencil attachment and uses both aspects. The stencil view is
			// reached only when no depth view was made, as with 0 depth bits.
			if ( depthView != nullptr )
			{
				return depthView->handle();
			}

			return stencilView != nullptr ? stencilView->handle() : VK_NULL_HANDLE;
		}
	}

	const std::shared_ptr< Image > &
	SwapChain::currentColorImage () const noexcept
	{
		// The method returns a reference, so the empty answer must outlive the call; a local null
		// pointer would dangle.
		static const std::shared_ptr< Image > None;

		return m_currentImageIndex < m_frames.size() ? m_frames[m_currentImageIndex].colorImage : None;
	}

	const std::shared_ptr< Image > &
	SwapChain::currentDepthStencilImage () const noexcept
	{
		static const std::shared_ptr< Image > None;

		return m_currentImageIndex < m_frames.size() ? m_frames[m_currentImageIndex].depthStencilImage : None;
	}

	// The pointer is borrowed: the frame's unique_ptr owns the framebuffer, and a new run of
	// fillFramebuffers() replaces it. It is also null while the slot of a valid frame has not been
	// filled.
	const Framebuffer *
	SwapChain::framebuffer () const noexcept
	{
		return m_currentImageIndex < m_frames.size() ? m_frames[m_currentImageIndex].framebuffer.get() : nullptr;
	}

	const Framebuffer *
	SwapChain::postProcessFramebuffer () const noexcept
	{
		return m_currentImageIndex < m_frames.size() ? m_frames[m_currentImageIndex].postProcessFramebuffer.get() : nullptr;
	}

	const Framebuffer *
	SwapChain::offscreenCompositeFramebuffer () const noexcept
	{
		return m_currentImageIndex < m_frames.size() ? m_frames[m_currentImageIndex].offscreenCompositeFramebuffer.get() : nullptr;
	}

	// Frame 0 answers for all frames, since createDepthStencilBuffer() asks for the same depth and
	// stencil bits each time. VK_FORMAT_UNDEFINED means no frames or no depth-stencil image.
	VkFormat
	SwapChain::depthStencilFormat () const noexcept
	{
		if ( m_frames.empty() || m_frames[0].depthStencilImage == nullptr )
		{
			return VK_FORMAT_UNDEFINED;
		}

		return m_frames[0].depthStencilImage->format();
	}

	// Used by createRenderPass() for the depth-stencil resolve of a multisampled chain. Without a
	// device or physical device, the value-initialized modes are returned and nothing is traced.
	SwapChain::ResolveModes
	SwapChain::resolveModes () const noexcept
	{
		const auto device = this->device();

		if ( device == nullptr || device->physicalDevice() == nullptr )
		{
			return {};
		}

		return chooseResolveModes(device->physicalDevice()->getDepthStencilResolveProperties());
	}

	// Stops at the first failing step and returns false; the objects made by earlier steps stay in
	// m_frames until they are released or replaced. The render passes are locals here: each one is
	// handed to its framebuffers and no reference is kept by this method.
	bool
	SwapChain::createFramebuffer () noexcept
	{
		// With a count of zero the image loop would do nothing; refusing it here also lets an
		// empty vector from retrieveSwapChainImages() mean failure and nothing else.
		if ( m_imageCount == 0 )
		{
			TraceError{TracerTag} << "No image count to create the swap-chain !";

			return false;
		}

		if ( !this->createImageArray() )
		{
			TraceError{TracerTag} << "Unable to create the swap-chain images !";

			return false;
		}

		if ( const auto renderPass = this->createRenderPass(m_renderer); renderPass == nullptr || !this->createFramebufferArray(renderPass) )
		{
			TraceError{TracerTag} << "Unable to create the swap-chain framebuffer !";

			return false;
		}

		if ( const auto renderPass = this->createPostProcessRenderPass(m_renderer); renderPass == nullptr || !this->createPostProcessFramebufferArray(renderPass) )
		{
			TraceError{TracerTag} << "Unable to create the post-process framebuffer !";

			return false;
		}

		if ( const auto renderPass = this->createOffscreenCompositeRenderPass(m_renderer); renderPass == nullptr || !this->createOffscreenCompositeFramebufferArray(renderPass) )
		{
			TraceError{TracerTag} << "Unable to create the offscreen-composite framebuffer !";

			return false;
		}

		return true;
	}

	std::vector< VkImage >
	SwapChain::retrieveSwapChainImages () const noexcept
	{
		if ( m_isHeadless )
		{
			// Headless, there is no chain to ask. The null handles only carry the count, so that
			// createImageArray() runs the same loop; createColorBuffer() then allocates a real
			// image for each.
			return std::vector< VkImage >(m_imageCount, VK_NULL_HANDLE);
		}

		// The count goes in as the room available in the vector and comes back as the number of
		// handles written, which is why it is a copy and not m_imageCount itself.
		uint32_t count = m_imageCount;
		std::vector< VkImage > images(count, VK_NULL_HANDLE);

		const auto result = vkGetSwapchainImagesKHR(this->device()->handle(), m_handle, &count, images.data());

		// VK_INCOMPLETE is a success code and gets its own message below, with the real number of
		// images.
		if ( result != VK_SUCCESS && result != VK_INCOMPLETE )
		{
			TraceError{TracerTag} << "Unable to get images from the swap-chain : " << vkResultToCString(result) << " !";

			return {};
		}

		/* A chain with more images than counted answers VK_INCOMPLETE; one with fewer gives a smaller count. */
		if ( result == VK_INCOMPLETE || count != m_imageCount )
		{
			// Example with m_imageCount at 3: a chain of 4 images answers VK_INCOMPLETE with count
			// still 3, so a second query is needed to learn the 4; a chain of 2 answers VK_SUCCESS
			// with count already at 2.
			uint32_t actual = count;

			if ( result == VK_INCOMPLETE )
			{
				vkGetSwapchainImagesKHR(this->device()->handle(), m_handle, &actual, nullptr);
			}

			TraceError{TracerTag} << "The swap-chain gave " << actual << " images where " << m_imageCount << " were counted : the swap-chain is refused !";

			// A mismatch cannot be worked around by using the handles received: acquiring may
			// return the index of any image in the chain, and an index with no matching frame
			// would leave the accessors with null.
			return {};
		}

		return images;
	}

	// Fills the frames in place, so m_frames must already hold at least m_imageCount entries. A
	// failure at one index leaves the frames before it filled.
	bool
	SwapChain::createImageArray () noexcept
	{
		const auto images = this->retrieveSwapChainImages();

		if ( images.empty() )
		{
			return false;
		}

		const auto device = this->device();

		for ( uint32_t index = 0; index < m_imageCount; ++index )
		{
			auto & frame = m_frames[index];
			const auto name = "Frame" + std::to_string(index);

			if ( !this->createColorBuffer(images[index], frame.colorImage, frame.colorImageView, name) )
			{
				TraceError{TracerTag} << "Unable to create the color buffer #" << index << " !";

				return false;
			}

			if ( this->hasDepthStencil() && !this->createDepthStencilBuffer(device, frame.depthStencilImage, frame.depthImageView, frame.stencilImageView, name) )
			{
				TraceError{TracerTag} << "Unable to create the depth buffer #" << index << " !";

				return false;
			}

			// No trace here, unlike the two steps above: createMultisampleImages() reports each of
			// its failures itself, with the index.
			if ( this->isMultisampled() && !this->createMultisampleImages(frame, index) )
			{
				return false;
			}
		}

		return true;
	}

	// Gives the frame a colour image and its view, from one of two sources: an image allocated
	// here when headless, or a wrapper around swapChainImage, which the chain owns. The handle is
	// not used in the headless case.
	bool
	SwapChain::createColorBuffer (VkImage swapChainImage, std::shared_ptr< Image > & image, std::shared_ptr< ImageView > & view, const std::string & name) const noexcept
	{
		const auto identifier = name + "ColorBuffer";

		if ( m_isHeadless )
		{
			// Format, extent and usage come from the same m_createInfo that describes a real
			// chain, so the render passes and framebuffers are built alike in both modes.
			image = std::make_shared< Image >(this->device(), VK_IMAGE_TYPE_2D, m_createInfo.imageFormat, VkExtent3D{m_createInfo.imageExtent.width, m_createInfo.imageExtent.height, 1}, m_createInfo.imageUsage);

			if ( !image->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create the headless image '" << identifier << "' !";

				return false;
			}
		}
		else
		{
			image = Image::createFromSwapChain(this->device(), swapChainImage, m_createInfo);

			if ( image == nullptr || image->handle() != swapChainImage )
			{
				TraceError{TracerTag} << "Unable to create image '" << identifier << "' !";

				return false;
			}
		}

		view = std::make_shared< ImageView >(image, VK_IMAGE_VIEW_TYPE_2D, AllColor);

		if ( !view->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create image view '" << identifier << "' !";

			return false;
		}

		return true;
	}

	// Makes the multisampled targets the main pass draws into; the frame's ordinary images then
	// receive the resolved result. The transient usage fits because createRenderPass() discards
	// these contents at the end of the pass, and it allows no use other than as an attachment:
	// they cannot be sampled or copied.
	bool
	SwapChain::createMultisampleImages (Frame & frame, uint32_t index) const noexcept
	{
		const auto device = this->device();
		const auto samples = Device::getSampleCountFlag(this->precisions().samples());
		const VkExtent3D extent{m_createInfo.imageExtent.width, m_createInfo.imageExtent.height, 1};

		frame.msaaColorImage = std::make_shared< Image >(device, VK_IMAGE_TYPE_2D, m_createInfo.imageFormat, extent, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT);
		// The sample count is part of the image's creation parameters, so it has to be set before
		// createOnHardware().
		frame.msaaColorImage->setSamples(samples);

		if ( !frame.msaaColorImage->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create MSAA color image #" << index << " !";

			return false;
		}

		frame.msaaColorImageView = std::make_shared< ImageView >(frame.msaaColorImage, VK_IMAGE_VIEW_TYPE_2D, AllColor);

		if ( !frame.msaaColorImageView->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create MSAA color image view #" << index << " !";

			return false;
		}

		// The multisampled depth image stays unset, which is what fillFramebuffers() tests to
		// leave its attachment out.
		if ( !this->hasDepthStencil() )
		{
			return true;
		}

		const auto & precisions = this->precisions();
		// The same query with the same bits as in createDepthStencilBuffer(): the multisampled
		// depth and the image it resolves into need matching formats.
		const auto format = Instance::findDepthStencilFormat(*device, precisions.depthBits(), precisions.stencilBits());

		frame.msaaDepthStencilImage = std::make_shared< Image >(device, VK_IMAGE_TYPE_2D, format, extent, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT);
		frame.msaaDepthStencilImage->setSamples(samples);

		if ( !frame.msaaDepthStencilImage->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create MSAA depth/stencil image #" << index << " !";

			return false;
		}

		// A view exists only for an aspect that has bits. With 24 depth bits and 0 stencil bits,
		// only the depth view is made.
		if ( precisions.depthBits() > 0 )
		{
			frame.msaaDepthImageView = std::make_shared< ImageView >(frame.msaaDepthStencilImage, VK_IMAGE_VIEW_TYPE_2D, AllDepth);

			if ( !frame.msaaDepthImageView->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create MSAA depth image view #" << index << " !";

				return false;
			}
		}

		if ( precisions.stencilBits() > 0 )
		{
			frame.msaaStencilImageView = std::make_shared< ImageView >(frame.msaaDepthStencilImage, VK_IMAGE_VIEW_TYPE_2D, AllStencil);

			if ( !frame.msaaStencilImageView->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create MSAA stencil image view #" << index << " !";

				return false;
			}
		}

		return true;
	}

	bool
	SwapChain::createDepthStencilBuffer (const std::shared_ptr< Device > & device, std::shared_ptr< Image > & image, std::shared_ptr< ImageView > & depthView, std::shared_ptr< ImageView > & stencilView, const std::string & name) const noexcept
	{
		const auto & precisions = this->precisions();
		const auto format = Instance::findDepthStencilFormat(*device, precisions.depthBits(), precisions.stencilBits());

		// Unlike the multisampled depth, this image keeps its contents after the main pass, and
		// the transfer-source usage allows them to be copied out.
		image = std::make_shared< Image >(device, VK_IMAGE_TYPE_2D, format, this->extent(), VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);

		if ( !image->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create image '" << name << "DepthStencilBuffer' !";

			return false;
		}

		if ( precisions.depthBits() > 0 )
		{
			depthView = std::make_shared< ImageView >(image, VK_IMAGE_VIEW_TYPE_2D, AllDepth);

			if ( !depthView->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create image view '" << name << "DepthBuffer' !";

				return false;
			}
		}

		if ( precisions.stencilBits() > 0 )
		{
			stencilView = std::make_shared< ImageView >(image, VK_IMAGE_VIEW_TYPE_2D, AllStencil);

			if ( !stencilView->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create image view '" << name << "StencilBuffer' !";

				return false;
			}
		}

		return true;
	}

	/* ---- Render passes. ---- */

	std::shared_ptr< RenderPass >
	SwapChain::createRenderPass (Graphics::Renderer & /*renderer*/) const noexcept
	{
		// The first frame's image supplies the format, so createImageArray() must have run. One
		// pass serves all frames, as their images are created with the same formats and sample
		// counts.
		if ( m_frames.empty() || m_frames[0].colorImage == nullptr )
		{
			TraceError{TracerTag} << "Unable to create a render pass !";

			return nullptr;
		}

		const auto & first = m_frames[0];
		const bool depthStencil = first.depthStencilImage != nullptr;
		const auto colorFormat = first.colorImage->format();
		const auto depthFormat = depthStencil ? first.depthStencilImage->format() : VK_FORMAT_UNDEFINED;
		auto renderPass = std::make_shared< RenderPass >(this->device());
		RenderSubPass subPass{VK_PIPELINE_BIND_POINT_GRAPHICS, 0};

		if ( this->isMultisampled() )
		{
			const auto samples = Device::getSampleCountFlag(this->precisions().samples());
			// Attachment indices follow the order of the addAttachment() calls. With depth: 0
			// multisampled colour, 1 multisampled depth, 2 resolved colour, 3 resolved depth.
			// Without depth the resolved colour moves up to 1.
			const uint32_t resolveIndex = depthStencil ? 2 : 1;

			// The samples are not stored: only their resolved value is needed once the subpass
			// ends.
			renderPass->addAttachment(RenderPass::colorAttachment(colorFormat, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, samples));

			if ( depthStencil )
			{
				renderPass->addAttachment(RenderPass::depthStencilAttachment(depthFormat, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, samples));
			}

			// Nothing is loaded or cleared, since the resolve writes this attachment. It must be
			// added between the two depth attachments to keep the indices 1 and 3 used below.
			renderPass->addAttachment(RenderPass::colorAttachment(colorFormat, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL));

			subPass.addColorAttachment(0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
			subPass.addResolveAttachment(resolveIndex, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);

			if ( depthStencil )
			{
				renderPass->addAttachment(RenderPass::depthStencilAttachment(depthFormat, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL));

				/* The modes come from what the device supports: some want the stencil resolved as the depth is. */
				const auto modes = this->resolveModes();

				subPass.setDepthStencilAttachment(1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
				subPass.setDepthStencilResolveAttachment(3, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, modes.depth, modes.stencil);
			}
		}
		else
		{
			// Stored, and left in attachment layout rather than the final one, because the
			// post-process pass loads this image and expects that layout.
			renderPass->addAttachment(RenderPass::colorAttachment(colorFormat, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL));
			subPass.addColorAttachment(0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);

			if ( depthStencil )
			{
				renderPass->addAttachment(RenderPass::depthStencilAttachment(depthFormat, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL));
				subPass.setDepthStencilAttachment(1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
			}
		}

		renderPass->addSubPass(subPass);

		/* The acquired image is waited for at the colour output stage (no access to make visible); the depth images are
		 * rewritten every frame: the last frame's early and late depth writes are waited for as well. */
		constexpr RenderPass::Scope ImageAcquired{VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0};

		// The destination side covers the clears too: a colour clear runs at the colour output
		// stage and a depth clear at the early depth tests, so both wait, as does the layout
		// change out of UNDEFINED.
		renderPass->addSubPassDependency(RenderPass::dependencyBefore(ImageAcquired | RenderPass::EarlyDepthWrite | RenderPass::LateDepthWrite, RenderPass::ColorWrite | RenderPass::EarlyDepthWrite));

		if ( !renderPass->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create a render pass !";

			return nullptr;
		}

		return renderPass;
	}

	std::shared_ptr< RenderPass >
	SwapChain::createPostProcessRenderPass (Graphics::Renderer & /*renderer*/) const noexcept
	{
		if ( m_frames.empty() || m_frames[0].colorImage == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the post-process render pass !";

			return nullptr;
		}

		const auto & first = m_frames[0];
		auto renderPass = std::make_shared< RenderPass >(this->device());
		RenderSubPass subPass{VK_PIPELINE_BIND_POINT_GRAPHICS, 0};

		// Loading requires the main pass to have run first on this image: it stored the colour in
		// the layout named here. The attachment is single-sampled even on a multisampled chain, as
		// it is the resolved image that is drawn over.
		renderPass->addAttachment(RenderPass::colorAttachment(first.colorImage->format(), VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, this->finalColorLayout()));
		subPass.addColorAttachment(0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);

		if ( first.depthStencilImage != nullptr )
		{
			// The scene depth is loaded as well, so drawing in this pass can still be tested
			// against it.
			renderPass->addAttachment(RenderPass::depthStencilAttachment(first.depthStencilImage->format(), VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL));
			subPass.setDepthStencilAttachment(1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
		}

		renderPass->addSubPass(subPass);
		renderPass->addContinuationDependencies();

		if ( !renderPass->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the post-process render pass !";

			return nullptr;
		}

		return renderPass;
	}

	std::shared_ptr< RenderPass >
	SwapChain::createOffscreenCompositeRenderPass (Graphics::Renderer & /*renderer*/) const noexcept
	{
		if ( m_frames.empty() || m_frames[0].colorImage == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the offscreen-composite render pass !";

			return nullptr;
		}

		const auto & first = m_frames[0];
		auto renderPass = std::make_shared< RenderPass >(this->device());
		RenderSubPass subPass{VK_PIPELINE_BIND_POINT_GRAPHICS, 0};

		// Starting from UNDEFINED with a clear, this pass needs nothing from the other two and
		// takes the image to the final layout by itself. Whatever the image held before is lost.
		renderPass->addAttachment(RenderPass::colorAttachment(first.colorImage->format(), VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, this->finalColorLayout()));
		subPass.addColorAttachment(0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);

		if ( first.depthStencilImage != nullptr )
		{
			// Depth serves only within this pass: it is cleared at the start and not stored, so
			// its contents are undefined afterwards.
			renderPass->addAttachment(RenderPass::depthStencilAttachment(first.depthStencilImage->format(), VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL));
			subPass.setDepthStencilAttachment(1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
		}

		renderPass->addSubPass(subPass);
		renderPass->addContinuationDependencies();

		if ( !renderPass->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the offscreen-composite render pass !";

			return nullptr;
		}

		return renderPass;
	}

	/* ---- Framebuffers. ---- */

	bool
	SwapChain::createFramebufferArray (const std::shared_ptr< RenderPass > & renderPass) noexcept
	{
		// Only the main pass has multisampled attachments; the other two bind the single-sampled
		// images, so they pass false.
		return this->fillFramebuffers(renderPass, &Frame::framebuffer, this->isMultisampled(), "Unable to create a framebuffer #");
	}

	bool
	SwapChain::createPostProcessFramebufferArray (const std::shared_ptr< RenderPass > & renderPass) noexcept
	{
		return this->fillFramebuffers(renderPass, &Frame::postProcessFramebuffer, false, "Unable to create a post-process framebuffer #");
	}

	bool
	SwapChain::createOffscreenCompositeFramebufferArray (const std::shared_ptr< RenderPass > & renderPass) noexcept
	{
		if ( renderPass == nullptr )
		{
			return false;
		}

		return this->fillFramebuffers(renderPass, &Frame::offscreenCompositeFramebuffer, false, "Unable to create an offscreen-composite framebuffer #");
	}

	// Makes one framebuffer per frame for any of the three passes; the pointer to member selects
	// which framebuffer of the frame is filled. The flag must agree with the render pass, since
	// Vulkan requires the attachments to match it in number, format and sample count.
	bool
	SwapChain::fillFramebuffers (const std::shared_ptr< RenderPass > & renderPass, std::unique_ptr< Framebuffer > Frame::* slot, bool multisampled, const char * failure) noexcept
	{
		const VkExtent3D extent{this->width(), this->height(), 1};

		for ( uint32_t index = 0; index < m_frames.size(); ++index )
		{
			auto & frame = m_frames[index];
			auto framebuffer = std::make_unique< Framebuffer >(renderPass, extent);

			/* In the pass's attachment order: the multisample targets first, then the image and its depth. */
			if ( multisampled )
			{
				framebuffer->addAttachment(frame.msaaColorImageView->handle());

				if ( frame.msaaDepthStencilImage != nullptr )
				{
					framebuffer->addAttachment(depthStencilAttachmentView(frame.msaaDepthImageView, frame.msaaStencilImageView));
				}
			}

			// Multisampled with depth, the views end up as multisampled colour, multisampled
			// depth, colour, depth, which are attachments 0 to 3 of the main pass. In the other
			// passes the colour is 0 and the depth 1.
			framebuffer->addAttachment(frame.colorImageView->handle());

			if ( frame.depthStencilImage != nullptr )
			{
				framebuffer->addAttachment(depthStencilAttachmentView(frame.depthImageView, frame.stencilImageView));
			}

			// The result is kept in a variable because the framebuffer is moved into the frame
			// before it is tested. A framebuffer that failed therefore sits in its slot, non-null:
			// the return value tells success, not the pointer.
			const bool created = framebuffer->createOnHardware();

			frame.*slot = std::move(framebuffer);

			if ( !created )
			{
				TraceError{TracerTag} << failure << index << " !";

				return false;
			}
		}

		return true;
	}

	void
	SwapChain::resetFramebuffer () noexcept
	{
		// The status changes before the first frame is released; the value it held is dropped.
		m_status.exchange(SwapChainStatus::Uninitialized, std::memory_order_acq_rel);

		// The frames are released in place and m_frames keeps its size, so the entries are there
		// for createImageArray() to fill again.
		for ( auto & frame : m_frames )
		{
			frame.release();
		}
	}
}
