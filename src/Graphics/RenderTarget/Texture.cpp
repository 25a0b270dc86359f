/*
 * Draws scenes into an image that other drawing then samples, as a flat 2D texture or as a
 * six-face cubemap, the choice being made at compile time by IsCubemap. onCreate() drives the
 * set-up in a fixed order: images and views, sampler, render pass, framebuffer, then the optional
 * probe convolver, since each step reads what the earlier ones left in the members. The colour
 * image rests in the shader-read layout between passes, and creation, render pass, sampling and
 * capture all count on that. m_isReady is raised last and lowered first, so it guards the use of
 * the other members.
 */
#include "Texture.hpp"

#include <algorithm>
#include <bit>
#include <string_view>
#include <vector>

#include "Graphics/Compute/ProbeConvolver.hpp"
#include "Graphics/Renderer.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/RenderSubPass.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/TransferManager.hpp"

namespace Ovl::Graphics::RenderTarget
{
	namespace
	{
		/* Channels fill red, green, blue, then alpha (alpha only with four); the depth is 32 bits. */
		[[nodiscard]]
		FramebufferPrecisions
		texturePrecisions (uint32_t colorChannels, uint32_t bits) noexcept
		{
			// Two channels of 16 bits give 16, 16, 0, 0 for the colour. Zero channels give no
			// colour bits at all, which createImages() refuses.
			return {
				colorChannels > 0 ? bits : 0,
				colorChannels >= 2 ? bits : 0,
				colorChannels >= 3 ? bits : 0,
				colorChannels == 4 ? bits : 0,
				32, 0, 1
			};
		}

		[[nodiscard]]
		VkFilter
		filterOf (const std::string & value) noexcept
		{
			// The match is exact and case-sensitive: "Linear" or an empty value selects nearest
			// filtering.
			return value == "linear" ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
		}
	}

	// Only describes the target: 8 bits per channel, one layer deep. Nothing is created on the
	// device before onCreate(), and the view distance argument has no effect here.
	template< typename view_matrices_t >
	Texture< view_matrices_t >::Texture (const std::string & name, uint32_t width, uint32_t height, uint32_t colorChannels, float /*viewDistance*/, bool isOrthographicProjection) noexcept requires (!IsCubemap)
		: Abstract{name, texturePrecisions(colorChannels, 8), VkExtent3D{width, height, 1}, RenderTargetType::Texture, Scenes::AVConsole::ConnexionType::Both, isOrthographicProjection, true}
	{

	}

	// Both sides of a face take the same resolution, because Vulkan wants square images for cube
	// views. Unlike the 2D constructor, the caller picks the bits per channel.
	template< typename view_matrices_t >
	Texture< view_matrices_t >::Texture (const std::string & name, uint32_t resolution, uint32_t colorChannels, float /*viewDistance*/, bool isOrthographicProjection, uint32_t bitsPerChannel) noexcept requires (IsCubemap)
		: Abstract{name, texturePrecisions(colorChannels, bitsPerChannel), VkExtent3D{resolution, resolution, 1}, RenderTargetType::Cubemap, Scenes::AVConsole::ConnexionType::Both, isOrthographicProjection, true}
	{
		/* A high-range probe keeps bright light inside its format. */
		if ( bitsPerChannel >= 16 )
		{
			// The factor is 1/16. Cubemaps under 16 bits per channel, and 2D targets, keep the
			// default of the view matrices.
			m_viewMatrices.setPreExposure(0.0625F);
		}
	}

	template< typename view_matrices_t >
	Texture< view_matrices_t >::~Texture () = default;

	// Number of levels of the colour image: one, unless a cubemap is to be convolved, which gets
	// the full chain down to one pixel, capped at MaxConvolutionMipLevels. A width of 256 has a
	// bit width of 9, hence 9 levels before the cap; a width of 0 is raised to 1 level.
	template< typename view_matrices_t >
	uint32_t
	Texture< view_matrices_t >::colorMipLevels () const noexcept
	{
		if ( !IsCubemap || !m_probeConvolution )
		{
			return 1;
		}

		return std::clamp(static_cast< uint32_t >(std::bit_width(this->width())), 1U, MaxConvolutionMipLevels);
	}

	template< typename view_matrices_t >
	bool
	Texture< view_matrices_t >::isCreated () const noexcept
	{
		// The flag is needed besides the two objects: during onCreate() the sampler and
		// framebuffer exist before the last steps are done.
		return m_sampler != nullptr && m_sampler->isCreated() && m_framebuffer != nullptr && m_framebuffer->isCreated() && m_isReady;
	}

	template< typename view_matrices_t >
	void
	Texture< view_matrices_t >::updateVideoDeviceProperties (float fovOrNear, float distanceOrFar, bool isOrthographicProjection) noexcept
	{
		this->setOrthographicProjection(isOrthographicProjection);

		this->applyProjection(m_viewMatrices, isOrthographicProjection, fovOrNear, distanceOrFar);
	}

	template< typename view_matrices_t >
	void
	Texture< view_matrices_t >::updateNearestObjectDistance (float distance) noexcept
	{
		// Zero, negative and NaN distances fail this test and leave the previous value in place.
		if ( distance > 0.0F )
		{
			m_viewMatrices.setNearestObjectDistance(distance);
		}
	}

	template< typename view_matrices_t >
	void
	Texture< view_matrices_t >::updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & worldCoordinates, const Base::Math::Vector< 3, float > & worldVelocity) noexcept
	{
		m_worldCoordinates = worldCoordinates;

		m_viewMatrices.updateViewCoordinates(worldCoordinates, worldVelocity);
	}

	template< typename view_matrices_t >
	const Vulkan::Framebuffer *
	Texture< view_matrices_t >::layerFramebuffer (uint32_t layerIndex) const noexcept
	{
		// Without face passes a single framebuffer covers every layer, so the index is ignored.
		// For a cubemap, multiview then draws the six faces at once.
		if ( !m_facePasses )
		{
			return m_framebuffer.get();
		}

		return m_faces.passFramebuffer(layerIndex, TracerTag, "Cube face pass index overflow !");
	}

	template< typename view_matrices_t >
	bool
	Texture< view_matrices_t >::writeCombinedImageSampler (const Vulkan::DescriptorSet & descriptorSet, uint32_t binding) const noexcept
	{
		// The write below dereferences the colour image and the sampler, which are certain to
		// exist only once onCreate() has raised this flag.
		if ( !m_isReady )
		{
			TraceError{TracerTag} << "The render-to-texture '" << this->id() << "' is not ready for rendering!";

			return false;
		}

		return descriptorSet.writeCombinedImageSampler(binding, *m_colorImage, *this->imageView(), *m_sampler);
	}

	template< typename view_matrices_t >
	bool
	Texture< view_matrices_t >::capture (Vulkan::TransferManager & transferManager, uint32_t layerIndex, bool keepAlpha, bool withDepth, bool withStencil, CapturePixmaps & result) const noexcept
	{
		if constexpr ( IsCubemap )
		{
			// A wrong face is refused here, whereas a 2D target falls back to layer 0 with a
			// warning: asking for layer 3 fails on neither count for a cubemap, and yields layer 0
			// of a 2D texture.
			if ( layerIndex >= 6 )
			{
				TraceError{TracerTag} << "Invalid layer index " << layerIndex << " (max: " << 5 << ") for texture '" << this->id() << "' !";

				return false;
			}
		}
		else
		{
			if ( layerIndex != 0 )
			{
				TraceWarning{TracerTag} << "Single-layer texture does not support layer " << layerIndex << ". Using layer 0 instead for texture '" << this->id() << "'.";
			}
		}

		/* A cubemap gives the face asked for (each image has six layers); a 2D target its only layer. */
		const CaptureSource source{m_colorImage.get(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, m_depthStencilImage.get(), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, IsCubemap ? layerIndex : 0};

		// The layouts given in the source must stay equal to the final layouts in
		// createRenderPass() and to the transitions made in createImages(), since a capture may
		// come before or after the first pass. The depth-stencil pointer is null when no such bits
		// were requested.
		return this->captureImages(transferManager, TracerTag, "texture ", source, keepAlpha, withDepth, withStencil, result);
	}

	// Creates the colour image with its views, then the depth-stencil image with one view per
	// requested aspect. A failure returns at once and leaves what was already made in the members,
	// where onDestroy() releases it.
	template< typename view_matrices_t >
	bool
	Texture< view_matrices_t >::createImages (Renderer & renderer) noexcept
	{
		const auto & precisions = this->precisions();

		if ( precisions.redBits() + precisions.greenBits() + precisions.blueBits() + precisions.alphaBits() == 0 )
		{
			TraceError{TracerTag} << "No color bits requested for texture '" << this->id() << "' !";

			return false;
		}

		const auto & device = renderer.device();
		const uint32_t layerCount = IsCubemap ? 6 : 1;
		const auto mipLevels = this->colorMipLevels();

		VkImageCreateInfo colorInfo{};
		colorInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
		// Vulkan allows a cube view only on an image created with this flag.
		colorInfo.flags = IsCubemap ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
		colorInfo.imageType = VK_IMAGE_TYPE_2D;
		colorInfo.format = Vulkan::Instance::findColorFormat(*device, precisions.redBits(), precisions.greenBits(), precisions.blueBits(), precisions.alphaBits());
		colorInfo.extent = this->extent();
		colorInfo.mipLevels = mipLevels;
		colorInfo.arrayLayers = layerCount;
		colorInfo.samples = VK_SAMPLE_COUNT_1_BIT;
		colorInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
		// Sampled is for the scene that reads the texture, transfer source is for capture().
		colorInfo.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
		colorInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
		colorInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;

		if ( IsCubemap && m_probeConvolution )
		{
			// The convolver is a compute step working on this same image, which needs storage
			// usage for shader writes.
			colorInfo.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
		}

		m_colorImage = std::make_shared< Vulkan::Image >(device, colorInfo);

		if ( !m_colorImage->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create an image (Color buffer) for texture '" << this->id() << "' !";

			return false;
		}

		// This is the view to draw into. It is limited to level 0 because a framebuffer attachment
		// must have exactly one level, even when the image has a whole chain. The array type
		// exposes the six faces as layers for multiview.
		m_colorImageView = std::make_shared< Vulkan::ImageView >(m_colorImage, IsCubemap ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, layerCount});

		if ( !m_colorImageView->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create an image view (Color buffer) for texture '" << this->id() << "' !";

			return false;
		}

		// The render pass declares this layout as its initial one, so the image has to be in it
		// before the first draw. It also lets the texture be bound or captured before anything was
		// drawn.
		if ( !renderer.transferManager().transitionImageLayout(*m_colorImage, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) )
		{
			TraceError{TracerTag} << "Unable to transition color image to SHADER_READ_ONLY_OPTIMAL for texture '" << this->id() << "' !";

			return false;
		}

		if constexpr ( IsCubemap )
		{
			// This is the view to sample from: it spans all levels, so that shaders can reach the
			// convolved ones, unlike the drawing view above.
			m_cubemapImageView = std::make_shared< Vulkan::ImageView >(m_colorImage, VK_IMAGE_VIEW_TYPE_CUBE, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, 6});

			if ( !m_cubemapImageView->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create a cube image view (Color buffer) for texture '" << this->id() << "' !";

				return false;
			}
		}

		// A colour-only target ends here. Its depth-stencil image stays null, which
		// createRenderPass() and createFramebuffer() test to leave out the second attachment.
		if ( precisions.depthBits() == 0 && precisions.stencilBits() == 0 )
		{
			return true;
		}

		// Extent, layer count and sample count are copied so that both attachments match. The cube
		// flag, the extra levels and the storage usage are overridden, as depth is neither sampled
		// as a cube nor convolved.
		VkImageCreateInfo depthInfo = colorInfo;
		depthInfo.flags = 0;
		depthInfo.format = Vulkan::Instance::findDepthStencilFormat(*device, precisions.depthBits(), precisions.stencilBits());
		depthInfo.mipLevels = 1;
		depthInfo.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;

		m_depthStencilImage = std::make_shared< Vulkan::Image >(device, depthInfo);

		if ( !m_depthStencilImage->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create an image (Depth/stencil buffer) for texture '" << this->id() << "' !";

			return false;
		}

		/* A real transition, so that a capture before the first pass reads a defined layout. */
		if ( !renderer.transferManager().transitionImageLayout(*m_depthStencilImage, this->depthStencilAspects(), VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL) )
		{
			TraceError{TracerTag} << "Unable to transition depth/stencil image to DEPTH_STENCIL_ATTACHMENT_OPTIMAL for texture '" << this->id() << "' !";

			return false;
		}

		const VkImageViewType depthViewType = IsCubemap ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;

		if ( precisions.depthBits() > 0 )
		{
			m_depthImageView = std::make_shared< Vulkan::ImageView >(m_depthStencilImage, depthViewType, VkImageSubresourceRange{VK_IMAGE_ASPECT_DEPTH_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS});

			if ( !m_depthImageView->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create an image view (Depth buffer) for texture '" << this->id() << "' !";

				return false;
			}
		}

		if ( precisions.stencilBits() > 0 )
		{
			m_stencilImageView = std::make_shared< Vulkan::ImageView >(m_depthStencilImage, depthViewType, VkImageSubresourceRange{VK_IMAGE_ASPECT_STENCIL_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS});

			if ( !m_stencilImageView->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create an image view (Stencil buffer) for texture '" << this->id() << "' !";

				return false;
			}
		}

		return true;
	}

	// Must run after createImages(), since the attachment formats are read from the images
	// themselves. Returns null on failure.
	template< typename view_matrices_t >
	std::shared_ptr< Vulkan::RenderPass >
	Texture< view_matrices_t >::createRenderPass (Renderer & renderer) const noexcept
	{
		if ( m_colorImage == nullptr )
		{
			TraceError{TracerTag} << "color depth image is not created for texture '" << this->id() << "' !";

			return nullptr;
		}

		auto renderPass = std::make_shared< Vulkan::RenderPass >(renderer.device());

		// Six views let one pass fill all the faces. In face-by-face mode each framebuffer holds a
		// single layer, so the pass must stay without multiview.
		if ( IsCubemap && !m_facePasses )
		{
			renderPass->enableMultiview(6);
		}

		/* The colour stays in the layout the scene samples it in. */
		renderPass->addAttachment(Vulkan::RenderPass::colorAttachment(m_colorImage->format(), VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));

		Vulkan::RenderSubPass subPass;
		subPass.addColorAttachment(0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);

		if ( m_depthStencilImage != nullptr )
		{
			// Starting from the undefined layout discards the old depth, which costs nothing as it
			// is cleared anyway. It is still stored, because capture() can read it.
			renderPass->addAttachment(Vulkan::RenderPass::depthStencilAttachment(m_depthStencilImage->format(), VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL));

			// Index 1 follows from the order of the addAttachment() calls: colour is 0,
			// depth-stencil 1. createFramebuffer() has to list its attachments in the same order.
			subPass.setDepthStencilAttachment(1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
		}

		renderPass->addSubPass(subPass);

		/* The scene's last reads of the texture are done before it is drawn again; the next ones wait for its store. */
		renderPass->addSubPassDependency(Vulkan::RenderPass::dependencyBefore(Vulkan::RenderPass::FragmentShaderRead, Vulkan::RenderPass::ColorWrite | Vulkan::RenderPass::EarlyDepthWrite));
		renderPass->addSubPassDependency(Vulkan::RenderPass::dependencyAfter(Vulkan::RenderPass::ColorWrite | Vulkan::RenderPass::LateDepthWrite, Vulkan::RenderPass::FragmentShaderRead));

		if ( !renderPass->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the render pass for texture '" << this->id() << "' !";

			return nullptr;
		}

		return renderPass;
	}

	template< typename view_matrices_t >
	bool
	Texture< view_matrices_t >::createFramebuffer (const std::shared_ptr< Vulkan::RenderPass > & renderPass) noexcept
	{
		if ( m_colorImageView == nullptr )
		{
			TraceError{TracerTag} << "The color image view is not created for texture '" << this->id() << "' !";

			return false;
		}

		/* Face by face: the first level of one layer of each image per framebuffer, the depth or else the stencil aspect. */
		if ( m_facePasses )
		{
			std::vector< LayerFramebuffers::Attachment > attachments{{m_colorImage, VK_IMAGE_ASPECT_COLOR_BIT}};

			if ( m_depthStencilImage != nullptr )
			{
				attachments.push_back({m_depthStencilImage, m_depthImageView != nullptr ? VkImageAspectFlags{VK_IMAGE_ASPECT_DEPTH_BIT} : VkImageAspectFlags{VK_IMAGE_ASPECT_STENCIL_BIT}});
			}

			if ( !m_faces.create(renderPass, this->extent(), attachments, LayerFramebuffers::MaxLayers, TracerTag, this->id(), "face ") )
			{
				return false;
			}

			// Face 0 also serves as the main framebuffer, so that isCreated() works the same way
			// in both modes.
			m_framebuffer = m_faces.framebuffer(0);

			return true;
		}

		m_framebuffer = std::make_shared< Vulkan::Framebuffer >(renderPass, this->extent());
		m_framebuffer->addAttachment(m_colorImageView->handle());

		/* The pass declares one depth-stencil attachment: a stencil-only target attaches its stencil view there. */
		if ( m_depthImageView != nullptr )
		{
			m_framebuffer->addAttachment(m_depthImageView->handle());
		}
		else if ( m_stencilImageView != nullptr )
		{
			m_framebuffer->addAttachment(m_stencilImageView->handle());
		}

		if ( !m_framebuffer->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the framebuffer for texture '" << this->id() << "' !";

			return false;
		}

		return true;
	}

	template< typename view_matrices_t >
	bool
	Texture< view_matrices_t >::onCreate (Renderer & renderer) noexcept
	{
		if constexpr ( IsCubemap )
		{
			// Decided first, because createRenderPass(), createFramebuffer() and
			// layerFramebuffer() all branch on it and must agree.
			m_facePasses = LayerFramebuffers::facePassesNeeded(*renderer.device(), TracerTag, "cubemap", this->id());
		}

		if ( !this->createImages(renderer) )
		{
			return false;
		}

		if ( IsCubemap && m_probeConvolution )
		{
			// Convolved probes use a sampler name of their own, so they do not share the one
			// configured from the texture settings below.
			m_sampler = renderer.getSampler(ConvolvedSamplerName, Compute::ProbeConvolver::fillConvolvedSampler);
		}
		else
		{
			m_sampler = renderer.getSampler(SamplerName, [] (Settings & settings, VkSamplerCreateInfo & createInfo) {
				createInfo.magFilter = filterOf(settings.getOrSetDefault< std::string >(MagFilterKey, DefaultGraphicsTextureFilter));
				createInfo.minFilter = filterOf(settings.getOrSetDefault< std::string >(MinFilterKey, DefaultGraphicsTextureFilter));
				createInfo.mipmapMode = filterOf(settings.getOrSetDefault< std::string >(MipFilterKey, DefaultGraphicsTextureFilter)) == VK_FILTER_LINEAR ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;

				const auto mipLevels = settings.getOrSetDefault< float >(MipMappingLevelsKey, DefaultGraphicsTextureMipMappingLevels);
				// A setting of 4 limits sampling to level 4; zero or less gives 1000, the value of
				// VK_LOD_CLAMP_NONE, which means no limit.
				createInfo.maxLod = mipLevels > 0.0F ? mipLevels : 1000.0F;

				const auto anisotropy = settings.getOrSetDefault< float >(AnisotropyLevelsKey, DefaultGraphicsTextureAnisotropy);

				// A level of 1 or less means no anisotropic filtering, so both fields are left as
				// received.
				if ( anisotropy > 1.0F )
				{
					createInfo.anisotropyEnable = VK_TRUE;
					createInfo.maxAnisotropy = anisotropy;
				}
			});
		}

		if ( m_sampler == nullptr )
		{
			TraceError{TracerTag} << "Unable to create a sampler for the render-to-texture '" << this->id() << "' !";

			return false;
		}

		const auto renderPass = this->createRenderPass(renderer);

		if ( renderPass == nullptr || !this->createFramebuffer(renderPass) )
		{
			return false;
		}

		// With a single level, as for a face one pixel wide, there is nothing below the capture to
		// fill.
		if ( IsCubemap && m_probeConvolution && this->colorMipLevels() >= 2 )
		{
			this->createProbeConvolver(renderer);
		}

		// Reached even when the convolver could not be created: the probe is then usable, only
		// without its blurred levels.
		m_isReady = true;

		return true;
	}

	// Returns nothing because failure is tolerated. The convolver is kept only when fully created,
	// so a non-null m_probeConvolver is the sign that the lower levels get filled.
	template< typename view_matrices_t >
	void
	Texture< view_matrices_t >::createProbeConvolver (Renderer & renderer) noexcept
	{
		auto convolver = std::make_unique< Compute::ProbeConvolver >();

		if ( convolver->create(renderer, m_colorImage) )
		{
			m_probeConvolver = std::move(convolver);

			return;
		}

		TraceError{TracerTag} << "Unable to create the GGX probe convolver for '" << this->id() << "' \u2014 the probe will stay mirror-sharp.";

		/* The levels below the capture are never written: the probe is sampled at its level 0 alone. */
		auto sharpView = std::make_shared< Vulkan::ImageView >(m_colorImage, VK_IMAGE_VIEW_TYPE_CUBE, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 6});

		// The view over all levels is replaced only once the new one exists, so the member is
		// never left empty.
		if ( sharpView->createOnHardware() )
		{
			m_cubemapImageView = std::move(sharpView);
		}
	}

	// Does nothing for 2D targets, for probes without convolution and for those whose convolver
	// failed. Otherwise it records the convolution, which reads the freshly drawn faces and so
	// belongs after the render pass.
	template< typename view_matrices_t >
	void
	Texture< view_matrices_t >::recordPostRenderCompute (const Vulkan::CommandBuffer & commandBuffer) noexcept
	{
		if ( m_probeConvolver != nullptr )
		{
			m_probeConvolver->record(commandBuffer);
		}
	}

	// Releases in reverse order of dependency: the flag drops first so that nothing new binds the
	// texture, then users go before what they use, framebuffers before views and views before
	// images. m_facePasses is kept, as the next onCreate() sets it again for a cubemap.
	template< typename view_matrices_t >
	void
	Texture< view_matrices_t >::onDestroy () noexcept
	{
		m_isReady = false;
		m_probeConvolver.reset();

		m_framebuffer.reset();
		m_faces.reset();
		m_sampler.reset();
		m_stencilImageView.reset();
		m_depthImageView.reset();
		m_depthStencilImage.reset();
		m_cubemapImageView.reset();
		m_colorImageView.reset();
		m_colorImage.reset();
	}

	// The member definitions live in this source file, so only the view matrix types instantiated
	// here can be linked from elsewhere. Another type needs its own line.
	template class Texture< ViewMatrices2DUBO >;
	template class Texture< ViewMatrices3DUBO >;
}
