/*
 * Builds and owns the images an offscreen view is drawn into, single or six-layered, and hands
 * them to the capture code once a pass has run. onCreate() settles the colour's final layout and
 * the drawing mode, then makes the images, the render pass and the framebuffers in that order,
 * since each step reads members set by the one before. Images that were not requested stay null,
 * and the later steps test for null instead of reading the precisions again. The attachment order
 * is a contract between createRenderPass() and createFramebuffer(): a change in one must be
 * repeated in the other.
 */
#include "View.hpp"

#include <initializer_list>
#include <vector>

#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Graphics/Renderer.hpp"
#include "Tracer.hpp"
#include "Vulkan/AttachmentFormats.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/RenderSubPass.hpp"
#include "Vulkan/TransferManager.hpp"

namespace Ovl::Graphics::RenderTarget
{
	template< typename view_matrices_t >
	View< view_matrices_t >::View (const std::string & name, uint32_t width, uint32_t height, const FramebufferPrecisions & precisions, float /*viewDistance*/, bool isOrthographicProjection) noexcept requires (!IsCubic)
		: Abstract{name, precisions, VkExtent3D{width, height, 1}, RenderTargetType::View, Scenes::AVConsole::ConnexionType::Both, isOrthographicProjection, true}
	{

	}

	// The extent describes one square face, with a depth of 1; the six faces come from the array
	// layers set in createImages(), not from the extent.
	template< typename view_matrices_t >
	View< view_matrices_t >::View (const std::string & name, uint32_t size, const FramebufferPrecisions & precisions, float /*viewDistance*/, bool isOrthographicProjection) noexcept requires (IsCubic)
		: Abstract{name, precisions, VkExtent3D{size, size, 1}, RenderTargetType::CubicView, Scenes::AVConsole::ConnexionType::Both, isOrthographicProjection, true}
	{

	}

	template< typename view_matrices_t >
	View< view_matrices_t >::~View () = default;

	template< typename view_matrices_t >
	void
	View< view_matrices_t >::updateVideoDeviceProperties (float fovOrNear, float distanceOrFar, bool isOrthographicProjection) noexcept
	{
		// The kind is recorded on the target and the same value then shapes the matrices, so the
		// two cannot disagree after a source switches between perspective and orthographic.
		this->setOrthographicProjection(isOrthographicProjection);

		this->applyProjection(m_viewMatrices, isOrthographicProjection, fovOrNear, distanceOrFar);
	}

	template< typename view_matrices_t >
	void
	View< view_matrices_t >::updateNearestObjectDistance (float distance) noexcept
	{
		// Zero, negative and NaN distances all fail this test and leave the previous value in
		// place.
		if ( distance > 0.0F )
		{
			m_viewMatrices.setNearestObjectDistance(distance);
		}
	}

	template< typename view_matrices_t >
	void
	View< view_matrices_t >::updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & worldCoordinates, const Base::Math::Vector< 3, float > & worldVelocity) noexcept
	{
		m_worldCoordinates = worldCoordinates;

		m_viewMatrices.updateViewCoordinates(worldCoordinates, worldVelocity);
	}

	// Picks the framebuffer for one pass. With a single pass the framebuffer already covers every
	// layer, so the index is ignored; face by face, the index selects one of the framebuffers made
	// by createFramebuffer().
	template< typename view_matrices_t >
	const Vulkan::Framebuffer *
	View< view_matrices_t >::layerFramebuffer (uint32_t layerIndex) const noexcept
	{
		if ( !m_facePasses )
		{
			return m_framebuffer.get();
		}

		return m_faces.passFramebuffer(layerIndex, TracerTag, "Cube face pass index overflow !");
	}

	template< typename view_matrices_t >
	bool
	View< view_matrices_t >::capture (Vulkan::TransferManager & transferManager, uint32_t layerIndex, bool keepAlpha, bool withDepth, bool withStencil, CapturePixmaps & result) const noexcept
	{
		// A non-zero layer is only warned about, and the capture goes on. The index is not passed
		// further, so asking for layer 3 gives the same result as asking for layer 0.
		if ( layerIndex != 0 )
		{
			TraceWarning{TracerTag} << "View does not support layered images. Layer " << layerIndex << " requested, using layer 0 instead for view '" << this->id() << "'.";
		}

		/* Before its first pass the images were never written and have no layout to read from. */
		if ( !this->isRenderedOnce() )
		{
			TraceError{TracerTag} << "The view '" << this->id() << "' has not rendered yet: there is nothing to capture !";

			return false;
		}

		/* The pass leaves the colour in its final layout (the presentation one), not in the attachment layout. */
		const CaptureSource source{m_colorImage.get(), m_colorFinalLayout, m_depthStencilImage.get(), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};

		// The source names the single-sample images. With multisampling these hold the resolved
		// result, while the multisampled ones are created without transfer usage and are not
		// stored by the pass.
		return this->captureImages(transferManager, TracerTag, "view ", source, keepAlpha, withDepth, withStencil, result);
	}

	// Makes the colour part, then the depth-stencil part, each with its multisampled twin when
	// needed. It returns false at the first failure and leaves what was already made in the
	// members, for onDestroy() to release.
	template< typename view_matrices_t >
	bool
	View< view_matrices_t >::createImages (Renderer & renderer) noexcept
	{
		const auto & device = renderer.device();
		const auto & precisions = this->precisions();
		const uint32_t layerCount = IsCubic ? 6 : 1;
		// A plain 2D view may cover one layer only, so six layers need the array type. A cube view
		// is no option here: the images are created without the cube-compatible flag.
		const VkImageViewType viewType = IsCubic ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
		const auto samples = Vulkan::Device::getSampleCountFlag(precisions.samples());

		// Prepares an image object without creating it on the device; the caller must still call
		// createOnHardware() and test it. Extent, layer count and the single mip level are shared,
		// so all attachments of a framebuffer match in size.
		const auto makeImage = [&] (VkFormat format, VkImageUsageFlags usage, VkSampleCountFlagBits sampleCount) {
			VkImageCreateInfo createInfo{};
			createInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
			createInfo.imageType = VK_IMAGE_TYPE_2D;
			createInfo.format = format;
			createInfo.extent = this->extent();
			createInfo.mipLevels = 1;
			createInfo.arrayLayers = layerCount;
			createInfo.samples = sampleCount;
			createInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
			createInfo.usage = usage;
			createInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
			createInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;

			return std::make_shared< Vulkan::Image >(device, createInfo);
		};

		// The range covers every mip level and layer, so one view reaches all six faces of a cubic
		// view, as a multiview pass requires.
		const auto makeView = [&] (const std::shared_ptr< Vulkan::Image > & image, VkImageAspectFlags aspect) {
			return std::make_shared< Vulkan::ImageView >(image, viewType, VkImageSubresourceRange{aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS});
		};

		// With no colour bits at all, the view is depth-only: m_colorImage stays null and the pass
		// and framebuffer skip it.
		if ( precisions.redBits() + precisions.greenBits() + precisions.blueBits() + precisions.alphaBits() > 0 )
		{
			const auto format = Vulkan::Instance::findColorFormat(*device, precisions.redBits(), precisions.greenBits(), precisions.blueBits(), precisions.alphaBits());

			// This image is single-sample even when multisampling, because it is then the resolve
			// target. The transfer source usage is what lets capture() copy from it.
			m_colorImage = makeImage(format, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_SAMPLE_COUNT_1_BIT);

			if ( !m_colorImage->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create an image (Color buffer) for view '" << this->id() << "' !";

				return false;
			}

			m_colorImageView = makeView(m_colorImage, VK_IMAGE_ASPECT_COLOR_BIT);

			if ( !m_colorImageView->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create an image view (Color buffer) for view '" << this->id() << "' !";

				return false;
			}

			if ( this->isMultisampled() )
			{
				// The format must be the one of the single-sample image, since a colour resolve
				// requires both sides to have the same format.
				m_multisampleColorImage = makeImage(format, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, samples);
				m_multisampleColorImageView = makeView(m_multisampleColorImage, VK_IMAGE_ASPECT_COLOR_BIT);

				// The short-circuit order matters: the view is created only once its image exists
				// on the device.
				if ( !m_multisampleColorImage->createOnHardware() || !m_multisampleColorImageView->createOnHardware() )
				{
					TraceError{TracerTag} << "Unable to create the multisampled color buffer for view '" << this->id() << "' !";

					return false;
				}
			}
		}

		// Without depth and stencil the work ends here as a success, and m_depthStencilImage stays
		// null.
		if ( precisions.depthBits() == 0 && precisions.stencilBits() == 0 )
		{
			return true;
		}

		const auto depthStencilFormat = Vulkan::Instance::findDepthStencilFormat(*device, precisions.depthBits(), precisions.stencilBits());

		m_depthStencilImage = makeImage(depthStencilFormat, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_SAMPLE_COUNT_1_BIT);

		if ( !m_depthStencilImage->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create an image (Depth/stencil buffer) for view '" << this->id() << "' !";

			return false;
		}

		// The single-aspect views follow the requested bits, not the format found: a format with
		// both aspects still gets no stencil view when stencilBits() is 0.
		if ( precisions.depthBits() > 0 )
		{
			m_depthImageView = makeView(m_depthStencilImage, VK_IMAGE_ASPECT_DEPTH_BIT);

			if ( !m_depthImageView->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create an image view (Depth buffer) for view '" << this->id() << "' !";

				return false;
			}
		}

		if ( precisions.stencilBits() > 0 )
		{
			m_stencilImageView = makeView(m_depthStencilImage, VK_IMAGE_ASPECT_STENCIL_BIT);

			if ( !m_stencilImageView->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create an image view (Stencil buffer) for view '" << this->id() << "' !";

				return false;
			}
		}

		/* A framebuffer attaches every aspect of the format (also a stencil nobody asked for), or the layout of the
		 * missing aspect is left behind by the passes. */
		const auto aspects = Vulkan::formatAspects(depthStencilFormat);

		// For example, a request for 32 depth bits and 0 stencil bits answered with
		// D32_SFLOAT_S8_UINT takes this branch, and the attachment view covers both aspects. With
		// D32_SFLOAT the other branch reuses the depth view.
		if ( aspects == (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT) )
		{
			m_depthStencilAttachmentView = makeView(m_depthStencilImage, aspects);

			if ( !m_depthStencilAttachmentView->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create an image view (Depth/stencil buffer) for view '" << this->id() << "' !";

				return false;
			}
		}
		else
		{
			// Shares the view made above instead of creating another, so two members may hold the
			// same object.
			m_depthStencilAttachmentView = m_depthImageView != nullptr ? m_depthImageView : m_stencilImageView;
		}

		if ( this->isMultisampled() )
		{
			m_multisampleDepthStencilImage = makeImage(depthStencilFormat, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, samples);
			m_multisampleDepthStencilImageView = makeView(m_multisampleDepthStencilImage, aspects);

			if ( !m_multisampleDepthStencilImage->createOnHardware() || !m_multisampleDepthStencilImageView->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create the multisampled depth/stencil buffer for view '" << this->id() << "' !";

				return false;
			}

			/* The modes the swap chain's main pass takes on this device (the depth from sample zero, the stencil left out
			 * only where the device accepts a lone "none"); a stencil the view asked for takes the depth's mode, which
			 * every device accepts for both aspects. */
			auto modes = Vulkan::SwapChain::chooseResolveModes(device->physicalDevice()->getDepthStencilResolveProperties());

			if ( precisions.stencilBits() > 0 )
			{
				modes.stencil = modes.depth;
			}

			// Kept in members because createRenderPass() runs later and needs them to declare the
			// depth-stencil resolve.
			m_depthResolveMode = modes.depth;
			m_stencilResolveMode = modes.stencil;
		}

		return true;
	}

	// Describes the attachments from the images already created, so createImages() must have
	// succeeded and m_facePasses must be set. Returns null when the device refuses the pass.
	template< typename view_matrices_t >
	std::shared_ptr< Vulkan::RenderPass >
	View< view_matrices_t >::createRenderPass (Renderer & renderer) const noexcept
	{
		auto renderPass = std::make_shared< Vulkan::RenderPass >(renderer.device());

		// Multiview draws the six layers in one pass. Face by face it must stay off, as each
		// framebuffer then holds a single layer.
		if ( IsCubic && !m_facePasses )
		{
			renderPass->enableMultiview(6);
		}

		/* Drawn attachments first (colour, then depth-stencil), so that the renderer's two clear values match them;
		 * the single-sample resolve targets follow when multisampling. */
		const auto samples = Vulkan::Device::getSampleCountFlag(this->precisions().samples());
		const bool multisampled = this->isMultisampled();
		/* A stencil the target asked for is cleared and kept like the depth. */
		const auto stencil = this->precisions().stencilBits() > 0 ? Vulkan::RenderPass::StencilOps::AsDepth : Vulkan::RenderPass::StencilOps::DontCare;
		/* Only what is captured is kept: a multisampled image is resolved and then dropped. */
		const auto drawnStore = samples != VK_SAMPLE_COUNT_1_BIT ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_STORE;
		Vulkan::RenderSubPass subPass;
		// Counts attachments as they are added, so the subpass references stay right when one is
		// absent. Multisampled with colour and depth gives 0 drawn colour, 1 drawn depth, 2
		// resolved colour, 3 resolved depth; multisampled depth alone gives 0 and 1.
		uint32_t index = 0;

		/* The drawn attachments are cleared. */
		if ( m_colorImage != nullptr )
		{
			// Only an image that will be captured ends in m_colorFinalLayout, the layout capture()
			// announces. A multisampled one stays in the attachment layout, and its resolve target
			// takes the final layout instead. Starting from the undefined layout discards the old
			// content, which the clear replaces anyway.
			renderPass->addAttachment(Vulkan::RenderPass::colorAttachment(m_colorImage->format(), VK_ATTACHMENT_LOAD_OP_CLEAR, drawnStore, VK_IMAGE_LAYOUT_UNDEFINED, multisampled ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : m_colorFinalLayout, samples));
			subPass.addColorAttachment(index++, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		}

		if ( m_depthStencilImage != nullptr )
		{
			renderPass->addAttachment(Vulkan::RenderPass::depthStencilAttachment(m_depthStencilImage->format(), VK_ATTACHMENT_LOAD_OP_CLEAR, drawnStore, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, samples, stencil));
			subPass.setDepthStencilAttachment(index++, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
		}

		/* A resolve target is entirely overwritten by the resolve. */
		if ( multisampled && m_colorImage != nullptr )
		{
			renderPass->addAttachment(Vulkan::RenderPass::colorAttachment(m_colorImage->format(), VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, m_colorFinalLayout));
			subPass.addResolveAttachment(index++, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		}

		if ( multisampled && m_depthStencilImage != nullptr )
		{
			renderPass->addAttachment(Vulkan::RenderPass::depthStencilAttachment(m_depthStencilImage->format(), VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_SAMPLE_COUNT_1_BIT, stencil));
			subPass.setDepthStencilResolveAttachment(index++, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, m_depthResolveMode, m_stencilResolveMode);
		}

		renderPass->addSubPass(subPass);

		if ( !renderPass->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the render pass for view '" << this->id() << "' !";

			return nullptr;
		}

		return renderPass;
	}

	// Binds the images to the pass, either as one framebuffer over all layers or as one per face.
	// Absent images are skipped exactly as createRenderPass() skips them, which keeps the indices
	// equal on both sides.
	template< typename view_matrices_t >
	bool
	View< view_matrices_t >::createFramebuffer (const std::shared_ptr< Vulkan::RenderPass > & renderPass) noexcept
	{
		/* Nothing to draw into: the view stays without a framebuffer and is never ready for rendering. */
		if ( m_colorImage == nullptr && m_depthStencilImage == nullptr )
		{
			return true;
		}

		/* Face by face: one layer of each image per framebuffer, in the same order as the pass's attachments. */
		if ( m_facePasses )
		{
			std::vector< LayerFramebuffers::Attachment > attachments;

			const auto add = [&attachments] (const std::shared_ptr< Vulkan::Image > & image) {
				if ( image != nullptr )
				{
					// Takes all aspects of the format, like the attachment view used in the
					// single-pass case.
					attachments.push_back({image, Vulkan::formatAspects(image->format())});
				}
			};

			if ( this->isMultisampled() )
			{
				add(m_multisampleColorImage);
				add(m_multisampleDepthStencilImage);
			}

			add(m_colorImage);
			add(m_depthStencilImage);

			if ( !m_faces.create(renderPass, this->extent(), attachments, LayerFramebuffers::MaxLayers, TracerTag, this->id(), "face ") )
			{
				return false;
			}

			// Shares the first face's framebuffer, so m_framebuffer is set in both drawing modes.
			m_framebuffer = m_faces.framebuffer(0);

			return true;
		}

		m_framebuffer = std::make_shared< Vulkan::Framebuffer >(renderPass, this->extent());

		/* The same order as the pass's attachments. */
		const auto attach = [this] (const std::initializer_list< const Vulkan::ImageView * > views) {
			for ( const auto * view : views )
			{
				// A null view must add nothing: a multisampled view without depth attaches its
				// multisampled colour at 0 and its resolve target at 1.
				if ( view != nullptr )
				{
					m_framebuffer->addAttachment(view->handle());
				}
			}
		};

		if ( this->isMultisampled() )
		{
			attach({m_multisampleColorImageView.get(), m_multisampleDepthStencilImageView.get(), m_colorImageView.get(), m_depthStencilAttachmentView.get()});
		}
		else
		{
			attach({m_colorImageView.get(), m_depthStencilAttachmentView.get()});
		}

		if ( !m_framebuffer->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the framebuffer for view '" << this->id() << "' !";

			return false;
		}

		return true;
	}

	template< typename view_matrices_t >
	bool
	View< view_matrices_t >::onCreate (Renderer & renderer) noexcept
	{
		/* The presentation layout exists only where the device has swap chains. */
		m_colorFinalLayout = renderer.device()->hasExtension(VK_KHR_SWAPCHAIN_EXTENSION_NAME) ? VK_IMAGE_LAYOUT_PRESENT_SRC_KHR : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;

		// Must be settled before the render pass and the framebuffers are made, since both choose
		// between multiview and single faces from it.
		if constexpr ( IsCubic )
		{
			m_facePasses = LayerFramebuffers::facePassesNeeded(*renderer.device(), TracerTag, "cubic view", this->id());
		}

		if ( !this->createImages(renderer) )
		{
			return false;
		}

		const auto renderPass = this->createRenderPass(renderer);

		if ( renderPass == nullptr || !this->createFramebuffer(renderPass) )
		{
			return false;
		}

		// Set last, so a creation that failed at any step does not mark the view ready.
		m_isReady = true;

		return true;
	}

	// Clears the ready flag, then releases in the reverse order of use: framebuffers, then views,
	// then the images under them. Each reset only drops this view's reference.
	template< typename view_matrices_t >
	void
	View< view_matrices_t >::onDestroy () noexcept
	{
		m_isReady = false;

		// In face mode this is a second reference to the first face's framebuffer, which m_faces
		// releases next.
		m_framebuffer.reset();
		m_faces.reset();
		m_multisampleDepthStencilImageView.reset();
		m_multisampleDepthStencilImage.reset();
		m_multisampleColorImageView.reset();
		m_multisampleColorImage.reset();
		m_depthStencilAttachmentView.reset();
		m_stencilImageView.reset();
		m_depthImageView.reset();
		m_depthStencilImage.reset();
		m_colorImageView.reset();
		m_colorImage.reset();
	}

	// The member bodies live in this source file, so these two instantiations are what other units
	// link against; another matrices type would need its own line here. Each one takes only the
	// constructor whose constraint it meets.
	template class View< ViewMatrices2DUBO >;
	template class View< ViewMatrices3DUBO >;
}
