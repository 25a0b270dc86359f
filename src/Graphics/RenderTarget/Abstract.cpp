/*
 * Implements the part of a render target that does not depend on its concrete kind: extent and
 * render area, the creation and teardown sequence, and helpers that build attachments and read
 * them back. Creation goes from the optional semaphore to the onCreate() hook and then to the view
 * matrices, and a failure in either of the last two goes through the same release routine as a
 * normal destruction. The stored extent drives the viewport, the projections and the size of new
 * attachment images, while the precisions pick formats, aspects and which buffers can be captured.
 * Renderable instances can be excluded only until the target has rendered, because the list is
 * read without a lock.
 */
#include "Abstract.hpp"

#include <algorithm>

#include "Base/PixelFactory/Processor.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/Sync/Semaphore.hpp"
#include "Vulkan/TransferManager.hpp"

namespace Ovl::Graphics::RenderTarget
{
	Abstract::Abstract (const std::string & name, const FramebufferPrecisions & precisions, const VkExtent3D & extent, RenderTargetType renderTargetType, Scenes::AVConsole::ConnexionType connexionType, bool isOrthographicProjection, bool enableSyncPrimitive) noexcept
		: AbstractVirtualDevice{name, Scenes::AVConsole::DeviceType::Video, connexionType},
		m_precisions{precisions},
		m_extent{extent},
		m_renderTargetType{renderTargetType},
		m_isOrthographicProjection{isOrthographicProjection},
		m_enableSyncPrimitive{enableSyncPrimitive}
	{
		m_renderArea.extent = {m_extent.width, m_extent.height};
	}

	// Does not call releaseGPUSide(); that teardown takes an explicit destroyRenderTarget().
	Abstract::~Abstract () = default;

	// One region per frame in flight by default; createRenderTarget() sizes the view matrices with
	// it.
	uint32_t
	Abstract::frameRegionCount (const Renderer & renderer) const noexcept
	{
		return renderer.framesInFlight();
	}

	// The default ignores the layer index, so every layer gets the target's single framebuffer.
	const Vulkan::Framebuffer *
	Abstract::layerFramebuffer (uint32_t /*layerIndex*/) const noexcept
	{
		return this->framebuffer();
	}

	bool
	Abstract::createRenderTarget (Renderer & renderer) noexcept
	{
		if ( m_enableSyncPrimitive )
		{
			m_semaphore = std::make_shared< Vulkan::Sync::Semaphore >(renderer.device(), 0);

			// Nothing else exists at this point, so dropping the semaphore is the whole cleanup.
			if ( !m_semaphore->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create the render target semaphore!";

				m_semaphore.reset();

				return false;
			}
		}

		if ( !this->onCreate(renderer) )
		{
			TraceError{TracerTag} << "Unable to create a complete render target! Destroying it...";

			// Runs before the view matrices were created and after an incomplete onCreate(), so
			// both destroy() and onDestroy() have to cope with a partly built target.
			this->releaseGPUSide();

			return false;
		}

		// Guarantees at least one region: a count of 0 becomes 1, while 3 stays 3.
		const auto regionCount = std::max(this->frameRegionCount(renderer), 1U);

		if ( !this->ownViewMatrices().create(renderer.layoutManager(), renderer.descriptorPool(), this->id(), regionCount) )
		{
			TraceError{TracerTag} << "Unable to create the render target view matrices! Destroying it...";

			this->releaseGPUSide();

			return false;
		}

		// Set last, so a refresh is requested only for a target that is completely built.
		m_refreshRequested.exchange(true, std::memory_order_acq_rel);

		return true;
	}

	bool
	Abstract::destroyRenderTarget () noexcept
	{
		this->releaseGPUSide();

		return true;
	}

	// Shared by destroyRenderTarget() and the failure paths of createRenderTarget(). The semaphore
	// may be null here, as it is only made when the sync primitive is enabled.
	void
	Abstract::releaseGPUSide () noexcept
	{
		this->ownViewMatrices().destroy();
		this->onDestroy();

		m_semaphore.reset();
	}

	// Covers the full extent with the standard 0 to 1 depth range. These commands take effect for
	// pipelines that declare viewport and scissor as dynamic states.
	void
	Abstract::setViewport (const Vulkan::CommandBuffer & commandBuffer) const noexcept
	{
		const VkViewport viewport{
			.x = 0.0F,
			.y = 0.0F,
			.width = static_cast< float >(m_extent.width),
			.height = static_cast< float >(m_extent.height),
			.minDepth = 0.0F,
			.maxDepth = 1.0F
		};

		const VkRect2D scissor{
			.offset = {0, 0},
			.extent = {m_extent.width, m_extent.height}
		};

		vkCmdSetViewport(commandBuffer.handle(), 0, 1, &viewport);
		vkCmdSetScissor(commandBuffer.handle(), 0, 1, &scissor);
	}

	bool
	Abstract::excludeFromRendering (const std::shared_ptr< const RenderableInstance::Abstract > & instance) noexcept
	{
		if ( instance == nullptr )
		{
			TraceError{TracerTag} << "The render target '" << this->id() << "' cannot exclude a null renderable instance !";

			return false;
		}

		// Once the target has rendered, changing the vector could reallocate it while the render
		// thread iterates over it.
		if ( this->isRenderedOnce() )
		{
			TraceError{TracerTag} << "The render target '" << this->id() << "' has already rendered: an exclusion is refused (the render thread reads the list without a lock).";

			return false;
		}

		// Entries of destroyed instances are purged here, so the list does not grow with dead
		// ones. Excluding the same instance twice merely stores two entries, which does not change
		// the lookup.
		std::erase_if(m_exclusions, [] (const RenderingExclusion & exclusion) {
			return exclusion.instance.expired();
		});

		m_exclusions.push_back(RenderingExclusion{instance, instance.get()});

		return true;
	}

	bool
	Abstract::isExcluded (const RenderableInstance::Abstract * instance) const noexcept
	{
		// The raw address gives a cheap comparison without locking the weak pointer. The expiry
		// test is still needed: a new instance may be allocated at the address of a destroyed one
		// and would otherwise inherit its exclusion.
		return std::ranges::any_of(m_exclusions, [instance] (const RenderingExclusion & exclusion) {
			return exclusion.address == instance && !exclusion.instance.expired();
		});
	}

	// Updates the stored values only. Attachments already created keep their old size until they
	// are rebuilt, and the projection changes only when it is applied again.
	void
	Abstract::setExtent (const VkExtent3D & extent) noexcept
	{
		m_extent = extent;
		m_renderArea.offset = {0, 0};
		m_renderArea.extent = {extent.width, extent.height};
	}

	// The last two parameters change meaning with the projection: near and far planes when
	// orthographic, field of view and view distance when perspective.
	void
	Abstract::applyProjection (ViewMatricesInterface & viewMatrices, bool orthographic, float fovOrNear, float distanceOrFar) const noexcept
	{
		const auto width = static_cast< float >(m_extent.width);
		const auto height = static_cast< float >(m_extent.height);

		if ( orthographic )
		{
			viewMatrices.updateOrthographicViewProperties(width, height, fovOrNear, distanceOrFar);
		}
		else
		{
			viewMatrices.updatePerspectiveViewProperties(width, height, fovOrNear, distanceOrFar);
		}
	}

	// Changes the far limit alone, by feeding back the current near plane or field of view.
	void
	Abstract::applyViewDistance (ViewMatricesInterface & viewMatrices, float distance) const noexcept
	{
		if ( m_isOrthographicProjection )
		{
			this->applyProjection(viewMatrices, true, viewMatrices.nearPlane(), distance);
		}
		else
		{
			this->applyProjection(viewMatrices, false, viewMatrices.fieldOfView(), distance);
		}
	}

	// Only a failed color download makes the capture fail. Slots 0, 1 and 2 of the result receive
	// color, depth and stencil; a source that is absent or not created is skipped and its slot
	// left untouched, so true does not mean that every requested pixmap was filled.
	bool
	Abstract::captureImages (Vulkan::TransferManager & transferManager, const char * tracerTag, const char * targetKind, const CaptureSource & source, bool keepAlpha, bool withDepth, bool withStencil, CapturePixmaps & result) const noexcept
	{
		if ( source.colorImage != nullptr && source.colorImage->isCreated() )
		{
			if ( !transferManager.downloadImage(*source.colorImage, source.colorLayout, VK_IMAGE_ASPECT_COLOR_BIT, result[0], source.layer) )
			{
				TraceError{tracerTag} << "Failed to capture color buffer for " << targetKind << "'" << this->id() << "' !";

				return false;
			}

			if ( !keepAlpha )
			{
				result[0] = Base::PixelFactory::Processor< uint8_t >::toRGB(result[0]);
			}
		}

		const bool depthStencilReadable = source.depthStencilImage != nullptr && source.depthStencilImage->isCreated();

		// Asking for an aspect the format lacks would be invalid, hence the check on the precision
		// bits. A failure here is only a warning and keeps the color already captured.
		if ( withDepth && depthStencilReadable && m_precisions.depthBits() > 0 )
		{
			if ( !transferManager.downloadImage(*source.depthStencilImage, source.depthStencilLayout, VK_IMAGE_ASPECT_DEPTH_BIT, result[1], source.layer) )
			{
				TraceWarning{tracerTag} << "Failed to capture depth buffer for " << targetKind << "'" << this->id() << "' !";
			}
		}

		if ( withStencil && depthStencilReadable && m_precisions.stencilBits() > 0 )
		{
			if ( !transferManager.downloadImage(*source.depthStencilImage, source.depthStencilLayout, VK_IMAGE_ASPECT_STENCIL_BIT, result[2], source.layer) )
			{
				TraceWarning{tracerTag} << "Failed to capture stencil buffer for " << targetKind << "'" << this->id() << "' !";
			}
		}

		return true;
	}

	// With 24 depth bits and 8 stencil bits both flags are set; with 32 and 0, depth alone; with
	// neither, the result is 0.
	VkImageAspectFlags
	Abstract::depthStencilAspects () const noexcept
	{
		VkImageAspectFlags aspects = 0;

		if ( m_precisions.depthBits() > 0 )
		{
			aspects |= VK_IMAGE_ASPECT_DEPTH_BIT;
		}

		if ( m_precisions.stencilBits() > 0 )
		{
			aspects |= VK_IMAGE_ASPECT_STENCIL_BIT;
		}

		return aspects;
	}

	float
	Abstract::planarAspectRatio () const noexcept
	{
		// Avoids a division by zero; callers get 0 for a target without height. A 1920 × 1080
		// extent gives about 1.78.
		if ( m_extent.height == 0 )
		{
			return 0.0F;
		}

		return static_cast< float >(m_extent.width) / static_cast< float >(m_extent.height);
	}

	bool
	Abstract::createColorBuffer (const std::shared_ptr< Vulkan::Device > & device, std::shared_ptr< Vulkan::Image > & image, std::shared_ptr< Vulkan::ImageView > & view, const std::string & name) const noexcept
	{
		const auto identifier = name + "ColorBuffer";
		const auto format = Vulkan::Instance::findColorFormat(*device, m_precisions.redBits(), m_precisions.greenBits(), m_precisions.blueBits(), m_precisions.alphaBits());

		// The view is attempted only once the image exists. The identifier serves the error
		// traces.
		return this->createAttachmentImage(device, format, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, identifier, image) && createWholeView(image, VK_IMAGE_ASPECT_COLOR_BIT, identifier, view);
	}

	bool
	Abstract::createDepthBuffer (const std::shared_ptr< Vulkan::Device > & device, std::shared_ptr< Vulkan::Image > & image, std::shared_ptr< Vulkan::ImageView > & view, const std::string & name) const noexcept
	{
		const auto identifier = name + "DepthBuffer";
		// The format accounts for the stencil bits even though this method makes a depth view
		// only, which lets createDepthStencilBuffer() add a stencil view on the same image.
		const auto format = Vulkan::Instance::findDepthStencilFormat(*device, m_precisions.depthBits(), m_precisions.stencilBits());

		return this->createAttachmentImage(device, format, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, identifier, image) && createWholeView(image, VK_IMAGE_ASPECT_DEPTH_BIT, identifier, view);
	}

	bool
	Abstract::createDepthStencilBuffer (const std::shared_ptr< Vulkan::Device > & device, std::shared_ptr< Vulkan::Image > & image, std::shared_ptr< Vulkan::ImageView > & depthView, std::shared_ptr< Vulkan::ImageView > & stencilView, const std::string & name) const noexcept
	{
		// Two single-aspect views share one image, since a view read by a shader may select depth
		// or stencil but not both. If the stencil view fails, the image and the depth view stay in
		// the caller's pointers.
		return this->createDepthBuffer(device, image, depthView, name) && createWholeView(image, VK_IMAGE_ASPECT_STENCIL_BIT, name + "StencilBuffer", stencilView);
	}

	bool
	Abstract::createAttachmentImage (const std::shared_ptr< Vulkan::Device > & device, VkFormat format, VkImageUsageFlags usage, const std::string & identifier, std::shared_ptr< Vulkan::Image > & image) const noexcept
	{
		// Assigned before the hardware creation, so after a failure the caller holds a non-null
		// image that is not created. A null test alone is therefore not enough, and
		// captureImages() also checks isCreated().
		image = std::make_shared< Vulkan::Image >(device, VK_IMAGE_TYPE_2D, format, m_extent, usage);

		if ( !image->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create image '" << identifier << "' !";

			return false;
		}

		return true;
	}

	bool
	Abstract::createWholeView (const std::shared_ptr< Vulkan::Image > & image, VkImageAspectFlags aspect, const std::string & identifier, std::shared_ptr< Vulkan::ImageView > & view) noexcept
	{
		// Spans every mip level and layer from 0. A 2D view addresses a single layer, so the image
		// must not be an array.
		view = std::make_shared< Vulkan::ImageView >(image, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS});

		if ( !view->createOnHardware() )
		{
			TraceFatal{TracerTag} << "Unable to create image view '" << identifier << "' !";

			return false;
		}

		return true;
	}

	// The layout is shared by name: the first successful call builds it and later calls get that
	// one back, with the shader stages chosen then. Returns null when any step fails.
	std::shared_ptr< Vulkan::DescriptorSetLayout >
	Abstract::getDescriptorSetLayout (Vulkan::LayoutManager & layoutManager) noexcept
	{
		if ( auto layout = layoutManager.getDescriptorSetLayout(ViewDataLayoutName); layout != nullptr )
		{
			return layout;
		}

		auto layout = layoutManager.prepareNewDescriptorSetLayout(ViewDataLayoutName);

		if ( layout == nullptr )
		{
			return nullptr;
		}

		VkShaderStageFlags stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

		// The task and mesh stage flags are valid only on a device with mesh shaders enabled, so
		// they are added conditionally.
		if ( layoutManager.device() != nullptr && layoutManager.device()->meshShadersUsable() )
		{
			stages |= VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT;
		}

		// A single uniform buffer at binding 0; shaders reading the view data must declare it
		// there.
		if ( !layout->declare(VkDescriptorSetLayoutBinding{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, stages, nullptr}) || !layoutManager.createDescriptorSetLayout(layout) )
		{
			return nullptr;
		}

		return layout;
	}
}
