/*
 * Creates and releases the images, render passes and framebuffers that a scene is drawn into, and
 * keeps the view data that goes with them. The formats given at construction decide which
 * attachments exist; the clear values, the reactive index, the pass declarations and the
 * framebuffers each walk the slots in the same order and skip the absent ones, so a change of
 * order in one must be made in the others. onCreate() builds the images first, then three pairs of
 * pass and framebuffer, and raises the ready flag at the end. onDestroy() lowers that flag and
 * releases the objects in reverse. Camera updates go to the target's own matrices, while
 * viewMatrices() returns the shared ones when they are set.
 */
#include "SceneRenderTarget.hpp"

#include "Graphics/Renderer.hpp"
#include "Tracer.hpp"
#include "Vulkan/AttachmentFormats.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/RenderSubPass.hpp"
#include "Vulkan/TransferManager.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/* What the creation messages call each colour image ("Unable to create the <thing> for ..."). */
		constexpr std::array< const char *, SceneRenderTarget::ColorSlotCount > ImageThings{
			"color image", "normals image", "material properties image", "albedo image", "velocity image", "reactive mask image"
		};

		// Indexed by ColorSlot like ImageThings, so both lists must follow the enum's order. A
		// list that is too short still compiles and leaves null pointers at its end.
		constexpr std::array< const char *, SceneRenderTarget::ColorSlotCount > ViewThings{
			"color image view", "normals image view", "material properties image view", "albedo image view", "velocity image view", "reactive mask image view"
		};

		/* 8-bit colour and a 24-bit depth: what the scene asks of its attachments. */
		const FramebufferPrecisions ScenePrecisions{8, 8, 8, 8, 24, 0, 1};
	}

	// The format parameters are stored in ColorSlot order, because the rest of the class finds a
	// format by its slot number. The extent has a depth of 1, as the images are two-dimensional.
	SceneRenderTarget::SceneRenderTarget (const std::string & name, uint32_t width, uint32_t height, VkFormat colorFormat, VkFormat normalsFormat, VkFormat materialPropertiesFormat, VkFormat albedoFormat, VkFormat velocityFormat, VkFormat reactiveFormat, VkFormat depthStencilFormat, float /*viewDistance*/) noexcept
		: Abstract{name, ScenePrecisions, VkExtent3D{width, height, 1}, RenderTargetType::View, Scenes::AVConsole::ConnexionType::Both, false, true},
		m_formats{colorFormat, normalsFormat, materialPropertiesFormat, albedoFormat, velocityFormat, reactiveFormat},
		m_depthStencilFormat{depthStencilFormat}
	{

	}

	SceneRenderTarget::~SceneRenderTarget () = default;

	// Vulkan matches clear values to attachments by position, so an absent attachment must add no
	// value. With colour, normals and depth-stencil formats only, the list holds three values:
	// colour, normals, depth-stencil. Six colours and one depth-stencil at most fit the capacity
	// of MaxAttachments.
	SceneRenderTarget::ClearValues
	SceneRenderTarget::clearValues (const ClearPalette & palette) const noexcept
	{
		const std::array< VkClearValue, ColorSlotCount > colors{palette.color, palette.normals, palette.materialProperties, palette.albedo, palette.velocity, palette.reactive};
		ClearValues values;

		/* The colour value leads the list even when the colour format is absent, as the renderer expects it first. */
		values.push_back(palette.color);

		for ( uint32_t slot = Normals; slot < ColorSlotCount; ++slot )
		{
			if ( m_formats[slot] != VK_FORMAT_UNDEFINED )
			{
				values.push_back(colors[slot]);
			}
		}

		if ( m_depthStencilFormat != VK_FORMAT_UNDEFINED )
		{
			values.push_back(palette.depthStencil);
		}

		return values;
	}

	std::optional< uint32_t >
	SceneRenderTarget::reactiveColorAttachmentIndex () const noexcept
	{
		if ( m_formats[Reactive] == VK_FORMAT_UNDEFINED )
		{
			return std::nullopt;
		}

		// Counting starts at 1 because the colour takes index 0. With normals and velocity present
		// but no material properties or albedo, the sum is 1 + 1 + 0 + 0 + 1, and the mask is
		// attachment 3.
		uint32_t index = 1;

		for ( uint32_t slot = Normals; slot < Reactive; ++slot )
		{
			index += m_formats[slot] != VK_FORMAT_UNDEFINED ? 1 : 0;
		}

		return index;
	}

	const ViewMatricesInterface &
	SceneRenderTarget::viewMatrices () const noexcept
	{
		// The shared matrices are borrowed: they must stay alive until setSharedViewMatrices()
		// receives null or another pointer.
		if ( m_sharedViewMatrices != nullptr )
		{
			return *m_sharedViewMatrices;
		}

		return m_localViewMatrices;
	}

	// Must choose the same object as the const overload, or writes would go to other matrices than
	// the ones read back.
	ViewMatricesInterface &
	SceneRenderTarget::viewMatrices () noexcept
	{
		if ( m_sharedViewMatrices != nullptr )
		{
			return *m_sharedViewMatrices;
		}

		return m_localViewMatrices;
	}

	// Touches the local matrices only. While shared matrices are set, viewMatrices() does not show
	// the change; it appears once the shared pointer is null again.
	void
	SceneRenderTarget::updateVideoDeviceProperties (float fovOrNear, float distanceOrFar, bool isOrthographicProjection) noexcept
	{
		// The projection kind is kept because later updates of the distance or the view ranges
		// carry no kind of their own and read this one.
		this->setOrthographicProjection(isOrthographicProjection);

		this->applyProjection(m_localViewMatrices, isOrthographicProjection, fovOrNear, distanceOrFar);
	}

	void
	SceneRenderTarget::updateNearestObjectDistance (float distance) noexcept
	{
		// Zero and negative distances are ignored, and the previous distance stays in force.
		if ( distance <= 0.0F )
		{
			return;
		}

		m_localViewMatrices.setNearestObjectDistance(distance);

		/* A perspective near plane follows the nearest object: the projection is made again. */
		if ( !this->isOrthographicProjection() )
		{
			// The field of view and far plane are read back from the matrices, so only the near
			// plane can move. The new distance has to be stored before this call for the
			// projection to take it into account.
			this->applyProjection(m_localViewMatrices, false, m_localViewMatrices.fieldOfView(), m_localViewMatrices.farPlane());
		}
	}

	void
	SceneRenderTarget::updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & worldCoordinates, const Base::Math::Vector< 3, float > & worldVelocity) noexcept
	{
		m_worldCoordinates = worldCoordinates;

		m_localViewMatrices.updateViewCoordinates(worldCoordinates, worldVelocity);
	}

	bool
	SceneRenderTarget::capture (Vulkan::TransferManager & transferManager, uint32_t layerIndex, bool keepAlpha, bool withDepth, bool /*withStencil*/, CapturePixmaps & result) const noexcept
	{
		if ( layerIndex != 0 )
		{
			TraceWarning{TracerTag} << "SceneRenderTarget does not support layered images. Layer " << layerIndex << " requested, using layer 0 instead for '" << this->id() << "'.";
		}

		/* Before the first pass the images were never written and have no layout to read from. */
		if ( !this->isRenderedOnce() )
		{
			TraceError{TracerTag} << "The scene render target '" << this->id() << "' has not rendered yet: there is nothing to capture !";

			return false;
		}

		/* Every pass leaves the images in their attachment layouts. */
		const CaptureSource source{m_images[Color].get(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, m_depthStencilImage.get(), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};

		return this->captureImages(transferManager, TracerTag, "", source, keepAlpha, withDepth, false, result);
	}

	// Stops at the first failure and leaves what was already made in the members, where
	// onDestroy() can release it; resetting a pointer that is still null does no harm.
	bool
	SceneRenderTarget::createImages (const Renderer & renderer) noexcept
	{
		const auto & device = renderer.device();

		// Every attachment goes through this one description, which gives them the same extent, a
		// single sample, one mip level and one layer. The framebuffers are made with that same
		// extent.
		const auto makeImage = [&] (VkFormat format, VkImageUsageFlags usage) {
			VkImageCreateInfo createInfo{};
			createInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
			createInfo.imageType = VK_IMAGE_TYPE_2D;
			createInfo.format = format;
			createInfo.extent = this->extent();
			createInfo.mipLevels = 1;
			createInfo.arrayLayers = 1;
			createInfo.samples = VK_SAMPLE_COUNT_1_BIT;
			createInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
			createInfo.usage = usage;
			createInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
			createInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;

			return std::make_shared< Vulkan::Image >(device, createInfo);
		};

		const auto makeView = [] (const std::shared_ptr< Vulkan::Image > & image, VkImageAspectFlags aspects) {
			return std::make_shared< Vulkan::ImageView >(image, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{aspects, 0, 1, 0, 1});
		};

		for ( uint32_t slot = Color; slot < ColorSlotCount; ++slot )
		{
			if ( m_formats[slot] == VK_FORMAT_UNDEFINED )
			{
				// The image and view pointers of an absent slot stay null, and makeFramebuffer()
				// relies on that to skip it.
				continue;
			}

			/* Only the colour is also a copy destination (post-processing writes results back into it). */
			VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;

			if ( slot == Color )
			{
				usage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
			}

			m_images[slot] = makeImage(m_formats[slot], usage);

			if ( !m_images[slot]->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create the " << ImageThings[slot] << " for '" << this->id() << "' !";

				return false;
			}

			// The view comes after the image's creation on the device, since a Vulkan view is made
			// from an existing image handle.
			m_imageViews[slot] = makeView(m_images[slot], VK_IMAGE_ASPECT_COLOR_BIT);

			if ( !m_imageViews[slot]->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create the " << ViewThings[slot] << " for '" << this->id() << "' !";

				return false;
			}
		}

		if ( m_depthStencilFormat == VK_FORMAT_UNDEFINED )
		{
			return true;
		}

		m_depthStencilImage = makeImage(m_depthStencilFormat, VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);

		if ( !m_depthStencilImage->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the depth image for '" << this->id() << "' !";

			return false;
		}

		// This view covers depth alone because Vulkan does not let a shader sample through a view
		// holding both depth and stencil aspects.
		m_depthImageView = makeView(m_depthStencilImage, VK_IMAGE_ASPECT_DEPTH_BIT);

		if ( !m_depthImageView->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the depth image view for '" << this->id() << "' !";

			return false;
		}

		/* The framebuffers attach every aspect of the format, so that a stencil aspect follows the passes' layouts too. */
		const auto aspects = Vulkan::formatAspects(m_depthStencilFormat);

		if ( aspects == VK_IMAGE_ASPECT_DEPTH_BIT )
		{
			// With depth as the only aspect, a second view would be identical, so both members
			// share one object.
			m_depthStencilAttachmentView = m_depthImageView;
		}
		else
		{
			m_depthStencilAttachmentView = makeView(m_depthStencilImage, aspects);

			if ( !m_depthStencilAttachmentView->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create the depth image view for '" << this->id() << "' !";

				return false;
			}
		}

		return true;
	}

	// The two switches go together: loading needs the attachment layouts as starting point, since
	// a transition from VK_IMAGE_LAYOUT_UNDEFINED lets Vulkan discard the contents. Clearing can
	// start from the undefined layout, which also suits images that were never written.
	void
	SceneRenderTarget::declareAttachments (Vulkan::RenderPass & renderPass, bool load, bool fromAttachmentLayouts) const noexcept
	{
		Vulkan::RenderSubPass subPass;
		uint32_t index = 0;

		const auto loadOp = load ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR;
		const auto initialLayout = [fromAttachmentLayouts] (VkImageLayout attachmentLayout) {
			return fromAttachmentLayouts ? attachmentLayout : VK_IMAGE_LAYOUT_UNDEFINED;
		};

		for ( uint32_t slot = Color; slot < ColorSlotCount; ++slot )
		{
			if ( m_formats[slot] != VK_FORMAT_UNDEFINED )
			{
				renderPass.addAttachment(Vulkan::RenderPass::colorAttachment(m_formats[slot], loadOp, VK_ATTACHMENT_STORE_OP_STORE, initialLayout(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL));
				// The index advances only for present slots, so it stays equal to the attachment's
				// position in the pass. Colour, normals and albedo get 0, 1 and 2, and the
				// depth-stencil then takes 3.
				subPass.addColorAttachment(index++, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
			}
		}

		if ( m_depthStencilFormat != VK_FORMAT_UNDEFINED )
		{
			renderPass.addAttachment(Vulkan::RenderPass::depthStencilAttachment(m_depthStencilFormat, loadOp, VK_ATTACHMENT_STORE_OP_STORE, initialLayout(VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL));
			subPass.setDepthStencilAttachment(index, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
		}

		renderPass.addSubPass(subPass);
	}

	// The resume switch sets both the load operation and the initial layouts. The scene and resume
	// passes differ in nothing else, and Vulkan ignores these differences when it judges whether
	// two passes are compatible.
	std::shared_ptr< Vulkan::RenderPass >
	SceneRenderTarget::buildScenePass (Renderer & renderer, bool resume) const noexcept
	{
		auto renderPass = std::make_shared< Vulkan::RenderPass >(renderer.device());

		this->declareAttachments(*renderPass, resume, resume);

		if ( !renderPass->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the render pass for '" << this->id() << "' !";

			return nullptr;
		}

		return renderPass;
	}

	std::shared_ptr< Vulkan::RenderPass >
	SceneRenderTarget::createPostProcessRenderPass (Renderer & renderer) const noexcept
	{
		auto renderPass = std::make_shared< Vulkan::RenderPass >(renderer.device());

		this->declareAttachments(*renderPass, true, true);

		// Has to precede createOnHardware(), because Vulkan fixes the dependencies of a pass when
		// it is created.
		renderPass->addContinuationDependencies();

		if ( !renderPass->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the post-process render pass for '" << this->id() << "' !";

			return nullptr;
		}

		return renderPass;
	}

	// The views are attached in the order declareAttachments() uses. Presence is judged here by a
	// non-null view, there by the format; the two agree only after createImages() has succeeded.
	std::shared_ptr< Vulkan::Framebuffer >
	SceneRenderTarget::makeFramebuffer (const std::shared_ptr< Vulkan::RenderPass > & renderPass, const char * failure) const noexcept
	{
		auto framebuffer = std::make_shared< Vulkan::Framebuffer >(renderPass, this->extent());

		for ( const auto & view : m_imageViews )
		{
			if ( view != nullptr )
			{
				framebuffer->addAttachment(view->handle());
			}
		}

		if ( m_depthStencilAttachmentView != nullptr )
		{
			framebuffer->addAttachment(m_depthStencilAttachmentView->handle());
		}

		if ( !framebuffer->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the " << failure << " for '" << this->id() << "' !";

			return nullptr;
		}

		return framebuffer;
	}

	bool
	SceneRenderTarget::createFramebuffer (const std::shared_ptr< Vulkan::RenderPass > & renderPass) noexcept
	{
		m_framebuffer = this->makeFramebuffer(renderPass, "framebuffer");

		return m_framebuffer != nullptr;
	}

	bool
	SceneRenderTarget::createPostProcessFramebuffer (const std::shared_ptr< Vulkan::RenderPass > & renderPass) noexcept
	{
		m_postProcessFramebuffer = this->makeFramebuffer(renderPass, "post-process framebuffer");

		return m_postProcessFramebuffer != nullptr;
	}

	bool
	SceneRenderTarget::createResumeFramebuffer (const std::shared_ptr< Vulkan::RenderPass > & renderPass) noexcept
	{
		m_resumeFramebuffer = this->makeFramebuffer(renderPass, "resume framebuffer");

		return m_resumeFramebuffer != nullptr;
	}

	// Each framebuffer needs both the image views and its own pass, hence the order. Any failure
	// returns false before the ready flag is raised.
	bool
	SceneRenderTarget::onCreate (Renderer & renderer) noexcept
	{
		if ( !this->createImages(renderer) )
		{
			return false;
		}

		/* The passes live as long as their framebuffers. */
		const auto scenePass = this->buildScenePass(renderer, false);

		if ( scenePass == nullptr || !this->createFramebuffer(scenePass) )
		{
			return false;
		}

		const auto postProcessPass = this->createPostProcessRenderPass(renderer);

		if ( postProcessPass == nullptr || !this->createPostProcessFramebuffer(postProcessPass) )
		{
			return false;
		}

		const auto resumePass = this->buildScenePass(renderer, true);

		if ( resumePass == nullptr || !this->createResumeFramebuffer(resumePass) )
		{
			return false;
		}

		m_readyForRendering = true;

		return true;
	}

	void
	SceneRenderTarget::onDestroy () noexcept
	{
		m_readyForRendering = false;

		// Users go before what they use: framebuffers refer to views, and views refer to images.
		m_resumeFramebuffer.reset();
		m_postProcessFramebuffer.reset();
		m_framebuffer.reset();

		// May be the same object as the depth view; this reset then only drops one of the two
		// references.
		m_depthStencilAttachmentView.reset();
		m_depthImageView.reset();
		m_depthStencilImage.reset();

		// The counter is signed so that the loop can end: after slot 0 it becomes -1, where an
		// unsigned one would wrap to a huge value and still pass the test.
		for ( auto slot = static_cast< int >(Reactive); slot >= static_cast< int >(Color); --slot )
		{
			m_imageViews[static_cast< size_t >(slot)].reset();
			m_images[static_cast< size_t >(slot)].reset();
		}
	}
}
