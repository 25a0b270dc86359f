/*
 * Supplies the single-image depth surface that SelectionOutline draws into and later samples.
 * onCreate() builds a chain of image, view, render pass and framebuffer, each step using the one
 * before, and raises the ready flag only at the end; onDestroy() lowers it and releases the chain
 * backwards. The render pass carries the layout changes and the waits between one frame's sampling
 * and the next frame's clear. Both viewMatrices() overloads answer with the borrowed matrices when
 * set, so drawing follows the outlined frame and not this target's own projection.
 */
#include "SelectionDepthTarget.hpp"

#include "Graphics/Renderer.hpp"
#include "Tracer.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/RenderSubPass.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/* The fragment tests of the depth pass, on either side of the shading. */
		constexpr Vulkan::RenderPass::Scope DepthTestsReadWrite{
			VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
			VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT
		};

		// Names the write access alone: as the source of a dependency, only writes have to be made
		// available, and a read flag there would add nothing.
		constexpr Vulkan::RenderPass::Scope DepthTestsWrite{
			VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
			VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT
		};
	}

	SelectionDepthTarget::SelectionDepthTarget (uint32_t width, uint32_t height, float /*farDistance*/) noexcept
		: Abstract{Name, FramebufferPrecisions{0, 0, 0, 0, 32, 0, 1}, VkExtent3D{width, height, 1}, RenderTargetType::SelectionDepth, Scenes::AVConsole::ConnexionType::Both, false, false}
	{

	}

	SelectionDepthTarget::~SelectionDepthTarget () = default;

	void
	SelectionDepthTarget::updateVideoDeviceProperties (float fovOrNear, float distanceOrFar, bool isOrthographicProjection) noexcept
	{
		// Only the target's own matrices change here; while borrowed ones are set, viewMatrices()
		// keeps returning those, untouched by this call.
		this->setOrthographicProjection(isOrthographicProjection);

		this->applyProjection(m_viewMatrices, false, fovOrNear, distanceOrFar);
	}

	const ViewMatricesInterface &
	SelectionDepthTarget::viewMatrices () const noexcept
	{
		if ( m_borrowedViewMatrices != nullptr )
		{
			return *m_borrowedViewMatrices;
		}

		return m_viewMatrices;
	}

	ViewMatricesInterface &
	SelectionDepthTarget::viewMatrices () noexcept
	{
		if ( m_borrowedViewMatrices != nullptr )
		{
			return *m_borrowedViewMatrices;
		}

		return m_viewMatrices;
	}

	bool
	SelectionDepthTarget::capture (Vulkan::TransferManager & /*transferManager*/, uint32_t /*layerIndex*/, bool /*keepAlpha*/, bool /*withDepth*/, bool /*withStencil*/, CapturePixmaps & /*result*/) const noexcept
	{
		TraceWarning{TracerTag} << "The selection depth target '" << this->id() << "' cannot be captured !";

		return false;
	}

	std::shared_ptr< Vulkan::RenderPass >
	SelectionDepthTarget::createRenderPass (Renderer & renderer) const noexcept
	{
		// The UNDEFINED initial layout lets the driver drop the old contents. That works only
		// together with the CLEAR load operation: a LOAD would read undefined depths.
		auto renderPass = std::make_shared< Vulkan::RenderPass >(renderer.device());

		/* Cleared at each pass and left where the composite samples it. */
		renderPass->addAttachment(Vulkan::RenderPass::depthStencilAttachment(DepthFormat, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));

		Vulkan::RenderSubPass subPass;
		// Index 0 is the attachment added just above, so the framebuffer must supply the depth
		// view as its first attachment, as onCreate() does.
		subPass.setDepthStencilAttachment(0, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
		renderPass->addSubPass(subPass);

		/* The previous frame's composite read the depth before it is cleared; this frame's composite waits for its store. */
		renderPass->addSubPassDependency(Vulkan::RenderPass::dependencyBefore(Vulkan::RenderPass::FragmentShaderRead, DepthTestsReadWrite));
		renderPass->addSubPassDependency(Vulkan::RenderPass::dependencyAfter(DepthTestsWrite, Vulkan::RenderPass::FragmentShaderRead));

		if ( !renderPass->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the render pass for '" << this->id() << "' !";

			return nullptr;
		}

		return renderPass;
	}

	bool
	SelectionDepthTarget::onCreate (Renderer & renderer) noexcept
	{
		const auto & device = renderer.device();

		m_depthImage = std::make_shared< Vulkan::Image >(device, VK_IMAGE_TYPE_2D, DepthFormat, this->extent(), VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);

		if ( !m_depthImage->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the depth image for '" << this->id() << "' !";

			return false;
		}

		// The view selects the depth aspect, one mip level and one layer, and serves both as the
		// framebuffer attachment and as the texture of the composite.
		m_depthImageView = std::make_shared< Vulkan::ImageView >(m_depthImage, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1});

		if ( !m_depthImageView->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the depth image view for '" << this->id() << "' !";

			return false;
		}

		const auto renderPass = this->createRenderPass(renderer);

		if ( renderPass == nullptr )
		{
			return false;
		}

		m_framebuffer = std::make_shared< Vulkan::Framebuffer >(renderPass, this->extent());
		m_framebuffer->addAttachment(m_depthImageView->handle());

		if ( !m_framebuffer->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the framebuffer for '" << this->id() << "' !";

			return false;
		}

		// Reached only when every step succeeded. An earlier return leaves the objects made so far
		// in their members, for onDestroy() to release.
		m_isReady = true;

		return true;
	}

	void
	SelectionDepthTarget::onDestroy () noexcept
	{
		m_isReady = false;

		// Reverse order of creation: the framebuffer refers to the view, and the view to the
		// image.
		m_framebuffer.reset();
		m_depthImageView.reset();
		m_depthImage.reset();
	}
}
