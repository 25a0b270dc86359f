/*
 * Implements one depth-only shadow map template in three shapes, a single 2D map, a cubemap and a
 * set of cascades, picked at compile time through IsCubemap and IsCascaded. onCreate() builds in a
 * fixed order, since each step reads the one before: depth image and views, sampler, render pass,
 * framebuffers, and last the m_isReady flag. Between passes the image rests in the depth-stencil
 * read-only layout, which the first clear, the render pass and capture() all have to agree on.
 * Drawing takes its framebuffer from layerFramebuffer(), while the lit passes get the map through
 * writeCombinedImageSampler().
 */
#include "ShadowMap.hpp"

#include <algorithm>
#include <array>

#include "Graphics/Renderer.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/RenderSubPass.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/TransferManager.hpp"

namespace Ovl::Graphics::RenderTarget
{
	namespace
	{
		/* Every shadow map asks for a 32-bit depth and nothing else. */
		const FramebufferPrecisions ShadowMapPrecisions{0, 0, 0, 0, 32, 0, 1};

		[[nodiscard]]
		constexpr VkExtent3D
		squareExtent (uint32_t resolution) noexcept
		{
			return {resolution, resolution, 1};
		}

		// Keeps the cascade count between 1 and 4: 0 becomes 1 and 9 becomes 4. The result sizes
		// the image's array layers, and its upper bound stays under LayerFramebuffers::MaxLayers.
		[[nodiscard]]
		constexpr uint32_t
		clampCascadeCount (uint32_t cascadeCount) noexcept
		{
			return std::clamp(cascadeCount, 1U, 4U);
		}
	}

	// The requires clauses leave each instantiation exactly one usable constructor. The view
	// distance is accepted but not read; the matrices get their range in
	// updateVideoDeviceProperties(). No device resource is made here, that is left to onCreate().
	template< typename view_matrices_t >
	ShadowMap< view_matrices_t >::ShadowMap (const std::string & name, uint32_t resolution, float /*viewDistance*/, bool isOrthographicProjection) noexcept requires (!IsCubemap && !IsCascaded)
		: Abstract{name, ShadowMapPrecisions, squareExtent(resolution), RenderTargetType::ShadowMap, Scenes::AVConsole::ConnexionType::Output, isOrthographicProjection, true}
	{
		this->setRenderEveryFrame(true);
		this->requestRefresh();
	}

	template< typename view_matrices_t >
	ShadowMap< view_matrices_t >::ShadowMap (const std::string & name, uint32_t resolution, float /*viewDistance*/) noexcept requires (IsCubemap)
		: Abstract{name, ShadowMapPrecisions, squareExtent(resolution), RenderTargetType::ShadowCubemap, Scenes::AVConsole::ConnexionType::Output, false, true}
	{
		this->setRenderEveryFrame(true);
		this->requestRefresh();
	}

	// The projection flag handed to the base is fixed to true, in line with
	// updateVideoDeviceProperties(), which accepts nothing but an orthographic projection for
	// cascades.
	template< typename view_matrices_t >
	ShadowMap< view_matrices_t >::ShadowMap (const std::string & name, uint32_t resolution, float /*viewDistance*/, uint32_t cascadeCount, float lambda) noexcept requires (IsCascaded)
		: Abstract{name, ShadowMapPrecisions, squareExtent(resolution), RenderTargetType::ShadowMap, Scenes::AVConsole::ConnexionType::Output, true, true},
		m_viewMatrices{cascadeCount, lambda},
		m_cascadeCount{clampCascadeCount(cascadeCount)}
	{
		this->setRenderEveryFrame(true);
		this->requestRefresh();
	}

	template< typename view_matrices_t >
	ShadowMap< view_matrices_t >::~ShadowMap () = default;

	template< typename view_matrices_t >
	bool
	ShadowMap< view_matrices_t >::isCreated () const noexcept
	{
		// m_isReady is raised at the very end of onCreate(), so a creation that stopped halfway
		// still answers false. When the layers are drawn one pass each, m_framebuffer is the
		// framebuffer of layer 0, which lets the same test serve every shape.
		return m_sampler != nullptr && m_sampler->isCreated() && m_framebuffer != nullptr && m_framebuffer->isCreated() && m_isReady;
	}

	// Names the view type of what imageView() returns, so the two must change together. A cascaded
	// map answers a 2D array even when it has a single cascade, because its view is created as an
	// array whatever the count.
	template< typename view_matrices_t >
	VkImageViewType
	ShadowMap< view_matrices_t >::type () const noexcept
	{
		if constexpr ( IsCubemap )
		{
			return VK_IMAGE_VIEW_TYPE_CUBE;
		}
		else if constexpr ( IsCascaded )
		{
			return VK_IMAGE_VIEW_TYPE_2D_ARRAY;
		}
		else
		{
			return VK_IMAGE_VIEW_TYPE_2D;
		}
	}

	template< typename view_matrices_t >
	std::shared_ptr< Vulkan::ImageView >
	ShadowMap< view_matrices_t >::imageView () const noexcept
	{
		// A cubemap has two views over the same six layers: the cube view returned here for
		// sampling, and the 2D array view in m_depthImageView, which is the one attached to a
		// multiview pass. The other shapes use a single view for both purposes.
		return IsCubemap ? m_cubemapImageView : m_depthImageView;
	}

	template< typename view_matrices_t >
	void
	ShadowMap< view_matrices_t >::updateVideoDeviceProperties (float fovOrNear, float distanceOrFar, bool isOrthographicProjection) noexcept
	{
		// A call with the wrong kind of projection is dropped with a warning, and the matrices
		// keep their previous projection.
		if constexpr ( IsCascaded )
		{
			if ( !isOrthographicProjection )
			{
				TraceWarning{TracerTag} << "CSM '" << this->id() << "' requires orthographic projection !";

				return;
			}
		}
		else
		{
			if ( isOrthographicProjection != this->isOrthographicProjection() )
			{
				TraceWarning{TracerTag} << "The shadow map '" << this->id() << "' don't use the correct projection type !";

				return;
			}
		}

		this->applyProjection(m_viewMatrices, isOrthographicProjection, fovOrNear, distanceOrFar);
	}

	template< typename view_matrices_t >
	void
	ShadowMap< view_matrices_t >::updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & worldCoordinates, const Base::Math::Vector< 3, float > & worldVelocity) noexcept
	{
		m_worldCoordinates = worldCoordinates;

		m_viewMatrices.updateViewCoordinates(worldCoordinates, worldVelocity);
	}

	template< typename view_matrices_t >
	const Vulkan::Framebuffer *
	ShadowMap< view_matrices_t >::layerFramebuffer (uint32_t layerIndex) const noexcept
	{
		// A count of zero means one pass covers the whole target, so the layer index is ignored
		// here. Otherwise an index past the last layer is traced and answers null, which the
		// caller has to handle.
		if ( this->separateLayerCount() == 0 )
		{
			return m_framebuffer.get();
		}

		return m_layers.passFramebuffer(layerIndex, TracerTag, IsCascaded ? "Cascade pass index overflow !" : "Cube face pass index overflow !");
	}

	template< typename view_matrices_t >
	bool
	ShadowMap< view_matrices_t >::writeCombinedImageSampler (const Vulkan::DescriptorSet & descriptorSet, uint32_t binding) const noexcept
	{
		// This test protects the three dereferences below: the flag is raised only once the image,
		// the view and the sampler exist, and onDestroy() lowers it before releasing them.
		if ( !m_isReady )
		{
			TraceError{TracerTag} << "The shadow map is not ready for rendering!";

			return false;
		}

		const auto view = this->imageView();

		return descriptorSet.writeCombinedImageSampler(binding, *m_depthImage, *view, *m_sampler);
	}

	// Downloads the depth of one layer into result[1] and leaves the other entries alone. The
	// alpha, depth and stencil options have no effect, as depth is all the map holds.
	template< typename view_matrices_t >
	bool
	ShadowMap< view_matrices_t >::capture (Vulkan::TransferManager & transferManager, uint32_t layerIndex, bool /*keepAlpha*/, bool /*withDepth*/, bool /*withStencil*/, CapturePixmaps & result) const noexcept
	{
		const uint32_t layerCount = IsCubemap ? 6 : (IsCascaded ? m_cascadeCount : 1);

		uint32_t layer = layerIndex;

		if ( layerIndex >= layerCount )
		{
			// With several layers a wrong index is an error: for 3 cascades, index 3 is refused
			// with a maximum of 2. With one layer, a plain map or a single cascade, it falls back
			// to layer 0 with a warning.
			if ( IsCubemap || layerCount > 1 )
			{
				TraceError{TracerTag} << "Invalid layer index " << layerIndex << " (max: " << (layerCount - 1) << ") for shadow map '" << this->id() << "' !";

				return false;
			}

			TraceWarning{TracerTag} << "Single-layer shadow map does not support layer " << layerIndex << ". Using layer 0 instead for shadow map '" << this->id() << "'.";

			layer = 0;
		}

		if ( m_depthImage != nullptr && m_depthImage->isCreated() )
		{
			// The layout named here must be the one the render pass leaves the image in, its final
			// layout.
			if ( !transferManager.downloadImage(*m_depthImage, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT, result[1], layer) )
			{
				TraceWarning{TracerTag} << "Failed to capture depth buffer for shadow map '" << this->id() << "' !";
			}
		}

		return true;
	}

	template< typename view_matrices_t >
	bool
	ShadowMap< view_matrices_t >::createImages (Renderer & renderer) noexcept
	{
		const auto & precisions = this->precisions();

		if ( precisions.redBits() + precisions.greenBits() + precisions.blueBits() + precisions.alphaBits() > 0 )
		{
			TraceWarning{TracerTag} << "Color bits requested for shadow map '" << this->id() << "', ignoring ...";
		}

		if ( precisions.depthBits() == 0 )
		{
			TraceError{TracerTag} << "No depth bits requested for shadow map '" << this->id() << "' !";

			return false;
		}

		const auto & device = renderer.device();
		const uint32_t layerCount = IsCubemap ? 6 : (IsCascaded ? m_cascadeCount : 1);

		VkImageCreateInfo createInfo{};
		createInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
		// Vulkan demands this flag on the image before a cube view can be made from it, as is done
		// further down. It also requires square faces, which squareExtent() provides.
		createInfo.flags = IsCubemap ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
		createInfo.imageType = VK_IMAGE_TYPE_2D;
		createInfo.format = Vulkan::Instance::findDepthStencilFormat(*device, precisions.depthBits(), precisions.stencilBits());
		createInfo.extent = this->extent();
		createInfo.mipLevels = 1;
		createInfo.arrayLayers = layerCount;
		createInfo.samples = VK_SAMPLE_COUNT_1_BIT;
		createInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
		// Besides being drawn and sampled, the image is a transfer destination for the clear below
		// and a transfer source for capture().
		createInfo.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
		createInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
		createInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;

		m_depthImage = std::make_shared< Vulkan::Image >(device, createInfo);

		if ( !m_depthImage->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create an image (Depth buffer) for shadow map '" << this->id() << "' !";

			return false;
		}

		/* The map starts at the far plane: a light that has not drawn yet shadows nothing. */
		auto & transferManager = renderer.transferManager();

		VkClearValue farPlane{};
		farPlane.depthStencil = {1.0F, 0};

		// The clear also takes the image from the undefined layout to the read-only one, which the
		// render pass declares as its initial layout, so it has to come before the first pass. The
		// answer names the step that failed, and None means both succeeded.
		switch ( transferManager.clearImageToLayout(*m_depthImage, VK_IMAGE_ASPECT_DEPTH_BIT, farPlane, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL) )
		{
			case Vulkan::TransferManager::ClearStep::Clear :
				TraceError{TracerTag} << "Unable to clear the depth image for shadow map '" << this->id() << "' !";

				return false;

			case Vulkan::TransferManager::ClearStep::ToRestingLayout :
				TraceError{TracerTag} << "Unable to transition depth image to DEPTH_STENCIL_READ_ONLY_OPTIMAL for shadow map '" << this->id() << "' !";

				return false;

			case Vulkan::TransferManager::ClearStep::None :
				break;
		}

		// The cubemap gets an array view here because this is the attachment view, whose layers a
		// multiview pass addresses by view index; its cube view is made separately.
		const VkImageViewType viewType = (IsCubemap || IsCascaded) ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;

		m_depthImageView = std::make_shared< Vulkan::ImageView >(m_depthImage, viewType, VkImageSubresourceRange{VK_IMAGE_ASPECT_DEPTH_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, layerCount});

		if ( !m_depthImageView->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create an image view (Depth buffer) for shadow map '" << this->id() << "' !";

			return false;
		}

		if constexpr ( IsCubemap )
		{
			m_cubemapImageView = std::make_shared< Vulkan::ImageView >(m_depthImage, VK_IMAGE_VIEW_TYPE_CUBE, VkImageSubresourceRange{VK_IMAGE_ASPECT_DEPTH_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, 6});

			if ( !m_cubemapImageView->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create an image view (Depth buffer) for shadow map '" << this->id() << "' !";

				return false;
			}
		}

		if ( precisions.stencilBits() != 0 )
		{
			TraceWarning{TracerTag} << "Stencil bits requested for shadow map '" << this->id() << "'. Ignoring ...";
		}

		return true;
	}

	template< typename view_matrices_t >
	std::shared_ptr< Vulkan::RenderPass >
	ShadowMap< view_matrices_t >::createRenderPass (Renderer & renderer) const noexcept
	{
		// The attachment takes its format from the depth image, so createImages() must have run
		// first.
		if ( m_depthImage == nullptr )
		{
			TraceError{TracerTag} << "The depth image is not created for shadow map '" << this->id() << "' !";

			return nullptr;
		}

		auto renderPass = std::make_shared< Vulkan::RenderPass >(renderer.device());

		// Multiview draws the six faces in one pass, with a framebuffer view that spans them all.
		// With one pass per face each framebuffer holds a single layer, so multiview has to stay
		// off.
		if ( IsCubemap && !m_facePasses )
		{
			renderPass->enableMultiview(6);
		}

		/* The map stays in the read-only layout the lit passes sample it in. */
		renderPass->addAttachment(Vulkan::RenderPass::depthStencilAttachment(m_depthImage->format(), VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL));

		Vulkan::RenderSubPass subPass;
		// Index 0 is the pass's sole attachment. The image is in the writable layout only during
		// the subpass; the render pass makes the transitions from and back to the read-only
		// layout.
		subPass.setDepthStencilAttachment(0, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
		renderPass->addSubPass(subPass);

		/* The last frame's lit passes sampled the map: they are done before it is cleared; the next ones wait for its store. */
		renderPass->addSubPassDependency(Vulkan::RenderPass::dependencyBefore(Vulkan::RenderPass::FragmentShaderRead, Vulkan::RenderPass::EarlyDepthWrite));
		renderPass->addSubPassDependency(Vulkan::RenderPass::dependencyAfter(Vulkan::RenderPass::LateDepthWrite, Vulkan::RenderPass::FragmentShaderRead));

		if ( !renderPass->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the render pass for shadow map '" << this->id() << "' !";

			return nullptr;
		}

		return renderPass;
	}

	template< typename view_matrices_t >
	bool
	ShadowMap< view_matrices_t >::createFramebuffers (const std::shared_ptr< Vulkan::RenderPass > & renderPass) noexcept
	{
		if ( this->separateLayerCount() > 0 )
		{
			const std::array attachments{LayerFramebuffers::Attachment{m_depthImage, VK_IMAGE_ASPECT_DEPTH_BIT}};

			if ( !m_layers.create(renderPass, this->extent(), attachments, this->separateLayerCount(), TracerTag, this->id(), IsCascaded ? "cascade " : "face ") )
			{
				return false;
			}

			// Shares ownership of layer 0's framebuffer with m_layers, so that isCreated() has one
			// to test.
			m_framebuffer = m_layers.framebuffer(0);

			return true;
		}
		else
		{
			// One framebuffer serves the whole target; for a multiview cubemap the attached array
			// view covers all six faces.
			m_framebuffer = std::make_shared< Vulkan::Framebuffer >(renderPass, this->extent());

			if ( m_depthImageView == nullptr )
			{
				TraceError{TracerTag} << "The depth image view is not created for shadow map '" << this->id() << "' !";

				return false;
			}

			m_framebuffer->addAttachment(m_depthImageView->handle());

			if ( !m_framebuffer->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create the framebuffer for shadow map '" << this->id() << "' !";

				return false;
			}

			return true;
		}
	}

	template< typename view_matrices_t >
	bool
	ShadowMap< view_matrices_t >::onCreate (Renderer & renderer) noexcept
	{
		if constexpr ( IsCubemap )
		{
			// Settled before anything is built, because createRenderPass() reads it to choose
			// between multiview and separate passes.
			m_facePasses = LayerFramebuffers::facePassesNeeded(*renderer.device(), TracerTag, "shadow cubemap", this->id());
		}

		if ( !this->createImages(renderer) )
		{
			return false;
		}

		/* A comparison sampler filters the comparison results; the cubemap reads the depth values themselves, which it may
		 * filter linearly only where the depth format allows it (a float depth often does not). */
		const auto formatFeatures = renderer.device()->physicalDevice()->getFormatProperties(m_depthImage->format()).optimalTilingFeatures;
		// The whole "or" is the condition: 2D and cascaded maps get linear filtering without
		// regard to the feature bit, and a cubemap gets it only when the bit is set, nearest
		// otherwise.
		const auto filter = !IsCubemap || (formatFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0 ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;

		m_sampler = renderer.getSampler(SamplerName, [filter] (Settings & /*settings*/, VkSamplerCreateInfo & createInfo) {
			createInfo.magFilter = filter;
			createInfo.minFilter = filter;
			createInfo.mipmapMode = filter == VK_FILTER_LINEAR ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
			// Outside a 2D or cascaded map the sampler returns the white border, a depth of 1.0,
			// the same value as the initial clear. A reference depth of 0.7 passes against it, so
			// whatever lies beyond the map's edges is lit instead of repeating the edge texels.
			createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
			createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
			createInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
			createInfo.compareEnable = IsCubemap ? VK_FALSE : VK_TRUE;
			// The comparison yields 1 when the reference is not farther than the stored depth:
			// against a stored 0.55, a reference of 0.40 is lit and one of 0.60 is shadowed. For
			// the cubemap comparison is disabled, so the operator has no effect.
			createInfo.compareOp = IsCubemap ? VK_COMPARE_OP_ALWAYS : VK_COMPARE_OP_LESS_OR_EQUAL;
			createInfo.minLod = 0.0F;
			createInfo.maxLod = 1.0F;
			createInfo.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
		});

		if ( m_sampler == nullptr )
		{
			TraceError{TracerTag} << "Unable to create a sampler for the shadow map '" << this->id() << "' !";

			return false;
		}

		const auto renderPass = this->createRenderPass(renderer);

		if ( renderPass == nullptr || !this->createFramebuffers(renderPass) )
		{
			return false;
		}

		// Raised last: a failure at an earlier step returns with the flag still down, and both
		// isCreated() and writeCombinedImageSampler() then refuse.
		m_isReady = true;

		return true;
	}

	template< typename view_matrices_t >
	void
	ShadowMap< view_matrices_t >::onDestroy () noexcept
	{
		m_isReady = false;

		// This may be the same framebuffer that m_layers holds for layer 0, so both owners must
		// let go of it before the views it refers to are released.
		m_framebuffer.reset();

		m_layers.reset();

		m_sampler.reset();

		// The views were made on the depth image, so they go before it. The cube view is null for
		// the other shapes, where this reset does nothing.
		m_cubemapImageView.reset();
		m_depthImageView.reset();
		m_depthImage.reset();
	}

	// The member bodies live in this source file, so other translation units link against these
	// three instantiations. A further view matrices type needs its own line here, or its members
	// stay undefined at link time.
	template class ShadowMap< ViewMatrices2DUBO >;
	template class ShadowMap< ViewMatrices3DUBO >;
	template class ShadowMap< ViewMatricesCascadedUBO >;
}
