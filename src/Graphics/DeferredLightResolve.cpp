/*
 * Adds point and spot lights onto the scene colour in one full-screen pass that reads normals,
 * material properties, albedo and depth as textures. prepare() comes first, on the CPU: it
 * separates the lights left to the forward passes, the skipped ones and the resolved ones, and
 * writes the resolved ones in view space to a mapped buffer. When it returns true, record()
 * dispatches a compute pass that fills the tile masks, then draws a triangle that blends the
 * lighting in. Both calls share the member light lists and pick their buffers from the renderer's
 * current frame index, so they must belong to the same frame. GPU objects are made on demand
 * inside prepare(), and those tied to the target are rebuilt when its colour view changes.
 */
#include "DeferredLightResolve.hpp"

#include <algorithm>
#include <cstring>

#include "Base/Math/Space3D/Shapes.hpp"
#include "Graphics/Frustum.hpp"
#include "Graphics/NearestLights.hpp"
#include "Graphics/PostProcessEffect.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/SamplerCache.hpp"
#include "Graphics/SceneRenderTarget.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Component/SpotLight.hpp"
#include "Scenes/LightSet.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Tracer.hpp"
#include "Vulkan/AttachmentFormats.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/RenderSubPass.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/ShaderStorageBufferObject.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"
#include "Vulkan/Sync/MemoryBarrier.hpp"

namespace Ovl::Graphics
{
	// Four vec4 are 16 floats of 4 bytes, so 64 bytes. A field added to the struct without a
	// matching change in both shaders would shift each record after the first.
	static_assert(sizeof(DeferredLightResolve::DeferredLight) == 64, "Both programs read a light as four vec4.");
	static_assert(DeferredLightResolve::MaxLights * sizeof(DeferredLightResolve::DeferredLight) == DeferredLightResolve::LightBufferBytes);
	// Vulkan guarantees at least 128 bytes of push constants, so 96 fit on any device.
	static_assert(sizeof(DeferredLightResolve::PushConstants) == 96);

	namespace
	{
		using Point = Base::Math::Vector< 3, float >;

		// Vulkan wants a push to name each stage whose range covers the pushed bytes. The pipeline
		// layout declares one range for both stages, so both pushes in record() use this same
		// mask.
		constexpr VkShaderStageFlags PushStages{VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT};

		/** @brief The bytes of one tile's mask. */
		constexpr VkDeviceSize TileMaskBytes{DeferredLightResolve::LightWordCount * sizeof(uint32_t)};

		/** @brief Whether the light stays with the forward passes: a projection texture, or a shadow map in use. */
		[[nodiscard]]
		bool
		keptForward (const Scenes::Component::AbstractLightEmitter & light, bool shadowMapping) noexcept
		{
			if ( light.colorProjectionTexture() != nullptr )
			{
				return true;
			}

			// All four conditions must hold. A light whose shadow descriptor set does not exist is
			// still resolved here, without a shadow, while holdsResolvableLight() and
			// countResolvableLights() leave that last test out and count it as a forward light.
			return shadowMapping && light.shadowMapResolution() != 0 && light.isShadowCastingEnabled() && light.hasShadowDescriptorSet();
		}

		/** @brief Sorts a light list by address, for the scene passes' binary searches. */
		void
		sortByAddress (std::vector< const Scenes::Component::AbstractLightEmitter * > & lights) noexcept
		{
			// std::less gives a total order even for pointers to unrelated objects, which the
			// plain operator does not promise. A binary search on the list must compare the same
			// way.
			std::sort(lights.begin(), lights.end(), std::less<>{});
		}

		/** @brief One image of the geometry buffer going to or from the shaders, whole. */
		[[nodiscard]]
		VkImageMemoryBarrier
		geometryBufferBarrier (const Vulkan::Image & image, bool depth, bool toShaders) noexcept
		{
			// The depth image needs its own layouts and access bits; the three colour images share
			// the other set.
			const VkImageLayout attachment = depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
			const VkImageLayout shaderRead = depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
			const VkAccessFlags write = depth ? VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT : VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
			const VkAccessFlags read = depth ? VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT : VK_ACCESS_COLOR_ATTACHMENT_READ_BIT;
			/* The scene pass wrote them; it reads and writes them again after. */
			const VkAccessFlags attachmentAccess = toShaders ? write : (read | write);

			VkImageMemoryBarrier barrier{};
			barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
			const VkAccessFlags shaderAccess = VK_ACCESS_SHADER_READ_BIT;
			// Towards the shaders, the attachment writes are made visible to shader reads. On the
			// way back the source is only a read, so there is nothing to flush: what counts is the
			// wait and the layout change.
			barrier.srcAccessMask = toShaders ? attachmentAccess : shaderAccess;
			barrier.dstAccessMask = toShaders ? shaderAccess : attachmentAccess;
			// The old layout must be the one the image is really in, so the two directions work as
			// a pair: each call towards the shaders needs its call back before the scene pass uses
			// the images again.
			barrier.oldLayout = toShaders ? attachment : shaderRead;
			barrier.newLayout = toShaders ? shaderRead : attachment;
			barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
			barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
			barrier.image = image.handle();
			/* A depth-stencil image changes layout with both its aspects. */
			const VkImageAspectFlags aspects = depth ? Vulkan::formatAspects(image.format()) : VkImageAspectFlags{VK_IMAGE_ASPECT_COLOR_BIT};
			// The REMAINING constants cover each mip level and layer, so no part of the image is
			// left in the former layout.
			barrier.subresourceRange = {aspects, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};

			return barrier;
		}
	}

	// Creates nothing on the GPU. The first prepare() that finds a geometry buffer makes the
	// shared resources.
	DeferredLightResolve::DeferredLightResolve (Renderer & renderer) noexcept
		: m_renderer{renderer}
	{

	}

	DeferredLightResolve::~DeferredLightResolve ()
	{
		this->destroy();
	}

	// All five views are needed. prepare() gives up without them, and record() relies on that,
	// since it dereferences the views and images with no null test of its own.
	bool
	DeferredLightResolve::hasGeometryBuffer (const SceneRenderTarget & target) noexcept
	{
		return target.imageView(SceneRenderTarget::Color) != nullptr && target.imageView(SceneRenderTarget::Normals) != nullptr
			&& target.imageView(SceneRenderTarget::MaterialProperties) != nullptr && target.imageView(SceneRenderTarget::Albedo) != nullptr
			&& target.depthImageView() != nullptr;
	}

	// Looks at the settings of the lights only, not at whether they are active, near or visible,
	// so a set whose lights are all switched off can still answer true. Empty lists give false.
	bool
	DeferredLightResolve::holdsResolvableLight (const Scenes::LightSet & lightSet, bool shadowMapping) noexcept
	{
		/* A light that asked for a shadow map casts with it once the map is made: it is the forward passes' from the start. */
		const auto resolvable = [shadowMapping] (const auto & light) {
			return light->colorProjectionTexture() == nullptr && !(shadowMapping && light->shadowMapResolution() != 0 && light->isShadowCastingEnabled());
		};

		// Held until the return, so both lists are read in one consistent state.
		const std::lock_guard< std::mutex > lock{lightSet.mutex()};

		return std::ranges::any_of(lightSet.pointLights(), resolvable) || std::ranges::any_of(lightSet.spotLights(), resolvable);
	}

	// Unlike holdsResolvableLight(), this counts only the lights active in the given slot. It
	// tests neither draw distance, frustum nor budget, so the count can be higher than what
	// prepare() resolves.
	size_t
	DeferredLightResolve::countResolvableLights (const Scenes::LightSet & lightSet, bool shadowMapping, uint32_t slot) noexcept
	{
		const auto resolvable = [shadowMapping, slot] (const auto & light) {
			return light->isActiveForRendering(slot) && light->colorProjectionTexture() == nullptr
				&& !(shadowMapping && light->shadowMapResolution() != 0 && light->isShadowCastingEnabled());
		};

		const std::lock_guard< std::mutex > lock{lightSet.mutex()};

		return static_cast< size_t >(std::ranges::count_if(lightSet.pointLights(), resolvable) + std::ranges::count_if(lightSet.spotLights(), resolvable));
	}

	// Makes what does not depend on the target: sampler, set layout, light buffers with their
	// sets, pipeline layout and culling pipeline. prepare() calls it again when the renderer has
	// more frames in flight than there are light buffers.
	bool
	DeferredLightResolve::createSharedResources ()
	{
		// Nearest filtering matters because these textures hold data, not a picture: a depth or a
		// normal averaged across an edge would belong to neither surface.
		m_sampler = m_renderer.getSampler(LayoutName, [] (Settings & /*settings*/, VkSamplerCreateInfo & createInfo) {
			fillNearestClampedSampler(createInfo);
		});

		if ( m_sampler == nullptr )
		{
			TraceError{TracerTag} << "Unable to get the sampler !";

			return false;
		}

		auto & layoutManager = m_renderer.layoutManager();

		// The layout manager keeps layouts by name, so a second run of this method finds the one
		// already made and skips the declarations.
		m_descriptorSetLayout = layoutManager.getDescriptorSetLayout(LayoutName);

		if ( m_descriptorSetLayout == nullptr )
		{
			constexpr VkShaderStageFlags Both{VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT};

			auto layout = layoutManager.prepareNewDescriptorSetLayout(LayoutName);

			// Bindings 0 to 3 are normals, material properties, albedo and depth, 4 is the light
			// buffer and 5 the tile masks, as record() writes them. Normals and albedo are visible
			// to the fragment shader only; the compute shader can reach the others. The numbers
			// must agree with the shaders and with the writes in record().
			if ( layout == nullptr
				|| !layout->declare(VkDescriptorSetLayoutBinding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr})
				|| !layout->declare(VkDescriptorSetLayoutBinding{1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, Both, nullptr})
				|| !layout->declare(VkDescriptorSetLayoutBinding{2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr})
				|| !layout->declare(VkDescriptorSetLayoutBinding{3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, Both, nullptr})
				|| !layout->declare(VkDescriptorSetLayoutBinding{4, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, Both, nullptr})
				|| !layout->declare(VkDescriptorSetLayoutBinding{5, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, Both, nullptr})
				|| !layoutManager.createDescriptorSetLayout(layout) )
			{
				TraceError{TracerTag} << "Unable to create the descriptor set layout !";

				return false;
			}

			m_descriptorSetLayout = layoutManager.getDescriptorSetLayout(LayoutName);

			if ( m_descriptorSetLayout == nullptr )
			{
				TraceError{TracerTag} << "Unable to create the descriptor set layout !";

				return false;
			}
		}

		// The 4 is the light buffer's binding declared above. This call fills m_lightBuffers and
		// m_descriptorSets, which are later indexed by the frame index modulo their size.
		if ( !IndirectPostProcessEffect::createPerFrameStorageBuffers(m_renderer, LightBufferBytes, m_descriptorSetLayout, 4, m_lightBuffers, m_descriptorSets, TracerTag, "DeferredLights") )
		{
			return false;
		}

		// One layout serves both the compute and the graphics pipeline, so the same descriptor set
		// and the same constants fit both.
		m_pipelineLayout = layoutManager.getPipelineLayout({m_descriptorSetLayout}, {VkPushConstantRange{PushStages, 0, sizeof(PushConstants)}});

		if ( m_pipelineLayout == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the pipeline layout !";

			return false;
		}

		const auto module = m_renderer.shaderManager().getShaderModuleFromSourceCode(m_renderer.device(), TileCullingShaderName, Tessaline::ShaderType::ComputeShader, tileCullingShaderSource());

		if ( module == nullptr )
		{
			TraceError{TracerTag} << "Unable to compile the tile culling shader !";

			return false;
		}

		auto pipeline = std::make_unique< Vulkan::ComputePipeline >(m_renderer.device(), m_pipelineLayout);

		if ( !pipeline->setShaderModule(*module) || !pipeline->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the tile culling pipeline !";

			return false;
		}

		m_tileCullingPipeline = std::move(pipeline);
		m_resolvedLights.reserve(MaxLights);
		// Set last, so that a first attempt that fails halfway leaves the flag false and the next
		// prepare() tries again.
		m_sharedResourcesReady = true;

		return true;
	}

	// Builds a pass with the scene colour as its only attachment. Depth is not attached because
	// the shaders read it as a texture during this pass.
	std::shared_ptr< Vulkan::RenderPass >
	DeferredLightResolve::createResolveRenderPass (const SceneRenderTarget & target) const
	{
		using Vulkan::RenderPass;

		auto renderPass = std::make_shared< RenderPass >(m_renderer.device());
		// LOAD keeps the scene drawn so far, onto which the lights are added; a clear would erase
		// it. The initial and final layouts are equal, so the pass leaves the image as the scene
		// pass had it.
		renderPass->addAttachment(RenderPass::colorAttachment(target.format(SceneRenderTarget::Color), VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE,
			VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL));

		Vulkan::RenderSubPass subPass;
		subPass.addColorAttachment(0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		renderPass->addSubPass(subPass);

		/* The scene pass wrote the colour before; the scene pass resumed after it, and the grabs, read it. */
		renderPass->addSubPassDependency(RenderPass::dependencyBefore(RenderPass::ColorWrite, RenderPass::ColorReadWrite));
		renderPass->addSubPassDependency(RenderPass::dependencyAfter(RenderPass::ColorWrite, RenderPass::ColorReadWrite | RenderPass::TransferRead));

		if ( !renderPass->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the render pass !";

			return nullptr;
		}

		return renderPass;
	}

	// Builds the pipeline that shades the whole target with one triangle and no vertex buffer.
	// Returns null on failure, which makes createTargetResources() fail before it stores anything
	// new except the tile masks.
	std::shared_ptr< Vulkan::GraphicsPipeline >
	DeferredLightResolve::createResolvePipeline (const SceneRenderTarget & target, const std::shared_ptr< Vulkan::RenderPass > & renderPass) const
	{
		const auto vertexModule = IndirectPostProcessEffect::fullscreenVertexShader(m_renderer);
		const auto fragmentModule = m_renderer.shaderManager().getShaderModuleFromSourceCode(m_renderer.device(), ResolveShaderName, Tessaline::ShaderType::FragmentShader, resolveShaderSource());

		if ( vertexModule == nullptr || fragmentModule == nullptr )
		{
			TraceError{TracerTag} << "Unable to compile the resolve shaders !";

			return nullptr;
		}

		VkPipelineRasterizationStateCreateInfo rasterization{};
		rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
		rasterization.polygonMode = VK_POLYGON_MODE_FILL;
		// With culling off, the winding of the full-screen triangle does not matter.
		rasterization.cullMode = VK_CULL_MODE_NONE;
		rasterization.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
		rasterization.lineWidth = 1.0F;

		// The zeroed structure leaves depth test, depth write and stencil disabled, as fits a
		// render pass with no depth attachment.
		VkPipelineDepthStencilStateCreateInfo depthStencil{};
		depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
		depthStencil.maxDepthBounds = 1.0F;

		/* The lights add onto the scene colour; its alpha stays. */
		VkPipelineColorBlendAttachmentState additive{};
		// Colour becomes source times one plus destination times one: a light of 0.5 over a scene
		// value of 0.2 gives 0.7. Without blending, the resolve would replace the scene with its
		// lighting.
		additive.blendEnable = VK_TRUE;
		additive.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
		additive.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
		additive.colorBlendOp = VK_BLEND_OP_ADD;
		additive.srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
		additive.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
		additive.alphaBlendOp = VK_BLEND_OP_ADD;
		// Alpha is also left out of the write mask, so the scene's alpha holds whatever the
		// fragment shader outputs.
		additive.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT;

		Vulkan::GraphicsPipeline::ColorBlendAttachments attachments;
		attachments.emplace_back(additive);

		VkPipelineColorBlendStateCreateInfo blendState{};
		blendState.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
		blendState.logicOpEnable = VK_FALSE;

		auto pipeline = std::make_shared< Vulkan::GraphicsPipeline >(m_renderer.device(), ResolveShaderName);

		// The chain stops at the first step that fails, and finalize() comes last because it uses
		// the states set before it. Viewport and scissor are dynamic, so record() must set them
		// before the draw.
		const bool configured = pipeline->configureShaderStages(Vulkan::GraphicsPipeline::ShaderModules{vertexModule, fragmentModule})
			&& pipeline->configureEmptyVertexInputState()
			&& pipeline->configureInputAssemblyState(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false)
			&& pipeline->configureDynamicStates(Vulkan::GraphicsPipeline::DynamicStates{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR})
			&& pipeline->configureViewportState(target.width(), target.height())
			&& pipeline->configureRasterizationState(rasterization)
			&& pipeline->configureMultisampleState(1)
			&& pipeline->configureDepthStencilState(depthStencil)
			&& pipeline->configureColorBlendState(attachments, blendState)
			&& pipeline->finalize(renderPass, m_pipelineLayout);

		if ( !configured )
		{
			TraceError{TracerTag} << "Unable to create the resolve pipeline !";

			return nullptr;
		}

		return pipeline;
	}

	// Releases the objects of the former target, then builds new ones. The pipeline, framebuffer
	// and render pass stay in locals until all have succeeded, so after a failure
	// m_resolvePipeline is null, holdsTargetResources() answers false and the next prepare() with
	// lights to resolve tries again. Mask buffers already added by a failed attempt are retired by
	// that next one.
	bool
	DeferredLightResolve::createTargetResources (const SceneRenderTarget & target)
	{
		/* Frames still in flight keep the old objects until they retire. */
		auto & deferredDestructor = m_renderer.deferredDestructor();

		deferredDestructor.retireObject(std::move(m_resolvePipeline));
		deferredDestructor.retireObject(std::move(m_framebuffer));
		deferredDestructor.retireObject(std::move(m_renderPass));
		m_resolvePipeline.reset();
		m_framebuffer.reset();
		m_renderPass.reset();
		m_targetColorView.reset();

		for ( auto & buffer : m_tileMaskBuffers )
		{
			deferredDestructor.retireObject(std::move(buffer));
		}

		m_tileMaskBuffers.clear();

		// Rounds up, so that a partial tile at the right or bottom edge still gets a mask. If
		// TileSize were 16, a width of 1920 would give 120 tiles and 1921 would give 121.
		m_tileCountX = (target.width() + TileSize - 1) / TileSize;
		m_tileCountY = (target.height() + TileSize - 1) / TileSize;

		const auto framesInFlight = std::max(m_renderer.framesInFlight(), 1U);
		// The cast comes before the product so that the whole multiplication is done in 64 bits.
		const auto maskBytes = static_cast< VkDeviceSize >(m_tileCountX) * m_tileCountY * TileMaskBytes;

		// One mask buffer for each frame in flight: the compute pass of a new frame must not
		// overwrite masks that an earlier frame's resolve may still be reading.
		for ( uint32_t frame = 0; frame < framesInFlight; ++frame )
		{
			auto buffer = std::make_unique< Vulkan::ShaderStorageBufferObject >(m_renderer.device(), maskBytes, true);

			// A target with no width or height gives zero bytes, and Vulkan does not allow a
			// buffer of size zero.
			if ( maskBytes == 0 || !buffer->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create a tile mask buffer !";

				return false;
			}

			m_tileMaskBuffers.emplace_back(std::move(buffer));
		}

		auto renderPass = this->createResolveRenderPass(target);

		if ( renderPass == nullptr )
		{
			return false;
		}

		auto framebuffer = std::make_shared< Vulkan::Framebuffer >(renderPass, VkExtent3D{target.width(), target.height(), 1});
		// Becomes attachment 0, the one the subpass of createResolveRenderPass() writes to.
		framebuffer->addAttachment(target.imageView(SceneRenderTarget::Color)->handle());

		if ( !framebuffer->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the framebuffer !";

			return false;
		}

		auto pipeline = this->createResolvePipeline(target, renderPass);

		if ( pipeline == nullptr )
		{
			return false;
		}

		m_renderPass = std::move(renderPass);
		m_framebuffer = std::move(framebuffer);
		m_resolvePipeline = std::move(pipeline);
		// Remembers which view the framebuffer was built on. holdsTargetResources() compares
		// against it.
		m_targetColorView = target.imageView(SceneRenderTarget::Color);

		return true;
	}

	// The target is recognised by its colour view alone, so a new size is noticed only through a
	// new view. The stored pointer is weak: it keeps no old view alive, and once that view is gone
	// the lock yields null, so a new view at the same address is not mistaken for it. More frames
	// in flight than mask buffers also asks for a rebuild.
	bool
	DeferredLightResolve::holdsTargetResources (const SceneRenderTarget & target) const noexcept
	{
		const auto held = m_targetColorView.lock();

		return m_resolvePipeline != nullptr && held != nullptr && held == target.imageView(SceneRenderTarget::Color) && m_tileMaskBuffers.size() >= m_renderer.framesInFlight();
	}

	// Fills m_candidates with the lights to resolve and m_skippedLights with those too far away or
	// out of view. It takes no lock: the caller must hold the light set's mutex, as prepare()
	// does.
	void
	DeferredLightResolve::collectCandidates (const Scenes::LightSet & lightSet, uint32_t frameSlot, const ViewMatricesInterface & viewMatrices, bool shadowMapping, Statistics & statistics)
	{
		const auto & frustum = viewMatrices.frustum(frameSlot, 0);
		const auto camera = viewMatrices.position(frameSlot);

		/* Classifies one visible light; false when it is not a candidate. */
		const auto classify = [&] (const Scenes::Component::AbstractLightEmitter & light, const DeferredLight & world, uint8_t type) {
			const Point position{world.positionRadius[0], world.positionRadius[1], world.positionRadius[2]};
			const auto radius = world.positionRadius[3];
			const auto drawDistance = light.drawDistanceForRendering(frameSlot);
			const auto fadeRange = light.drawFadeRangeForRendering(frameSlot);
			const auto distance = Point::distance(position, camera);

			// Tested first, so a light kept forward is not counted as eligible and is not tested
			// against the frustum. Within its draw distance it ends up in neither list.
			if ( keptForward(light, shadowMapping) )
			{
				/* The forward passes draw it; only its draw distance applies. */
				if ( drawDistance > 0.0F && drawDistance <= distance )
				{
					m_skippedLights.push_back(&light);
					++statistics.beyondDrawDistance;
				}

				return;
			}

			// A draw distance of zero or less means no limit, and a light exactly at its distance
			// is already out. As this comes before the frustum test, a light that fails both is
			// counted only as beyond its draw distance.
			if ( drawDistance > 0.0F && distance >= drawDistance )
			{
				m_skippedLights.push_back(&light);
				++statistics.beyondDrawDistance;
				++statistics.eligible;

				return;
			}

			// The sphere of the light's reach is tested, not its position, so a lamp behind the
			// camera that still lights visible ground is kept. A radius that is not positive gives
			// no sphere to test, and the light stays a candidate.
			if ( radius > 0.0F && !frustum.isSeeing(Base::Math::Space3D::Sphere< float >{position, radius}) )
			{
				m_skippedLights.push_back(&light);
				++statistics.outsideFrustum;
				++statistics.eligible;

				return;
			}

			auto & candidate = m_candidates.emplace_back();
			candidate.light = &light;
			candidate.distance = distanceToReach(camera, position, radius);
			// Fades the light out over the last part of its draw distance. With a draw distance of
			// 100 and a fade range of 20, a light at 90 gets (100 - 90) / 20 = 0.5, and one at 80
			// or nearer gets 1.
			candidate.fade = fadeRange > 0.0F && drawDistance - fadeRange < distance ? (drawDistance - distance) / fadeRange : 1.0F;
			candidate.order = light.creationOrder();
			candidate.type = type;
			candidate.world = world;
		};

		for ( const auto & light : lightSet.pointLights() )
		{
			// An inactive light enters no list and no statistic.
			if ( !light->isActiveForRendering(frameSlot) )
			{
				continue;
			}

			const auto & published = light->publishedRecord(frameSlot);

			DeferredLight world{};
			world.positionRadius = {published.positionWorldSpace[0], published.positionWorldSpace[1], published.positionWorldSpace[2], published.radius};
			world.colorIntensity = {published.color[0], published.color[1], published.color[2], published.intensity};
			// The fourth component is the kind the shaders receive: 1 for a point light, 2 for a
			// spot light. The 0 or 1 given to classify() is a separate numbering, used only on the
			// CPU side.
			world.directionType = {0.0F, 0.0F, 0.0F, 1.0F};

			classify(*light, world, 0);
		}

		for ( const auto & light : lightSet.spotLights() )
		{
			if ( !light->isActiveForRendering(frameSlot) )
			{
				continue;
			}

			const auto & published = light->publishedRecord(frameSlot);
			const auto & direction = published.directionWorldSpace;

			DeferredLight world{};
			world.positionRadius = {published.positionWorldSpace[0], published.positionWorldSpace[1], published.positionWorldSpace[2], published.radius};
			world.colorIntensity = {published.color[0], published.color[1], published.color[2], published.intensity};
			world.directionType = {direction[0], direction[1], direction[2], 2.0F};
			// The cone holds cosines of the angles, not the angles. They do not depend on the
			// coordinate space, so prepare() copies them unchanged.
			world.cone = {published.innerCosAngle, published.outerCosAngle, 0.0F, 0.0F};

			classify(*light, world, 1);
		}
	}

	// Cuts the candidates down to MaxLights, the number of records the light buffer can hold. It
	// must run before prepare() writes the records.
	void
	DeferredLightResolve::applyBudget ()
	{
		const auto dropped = keepNearestLights(m_candidates, MaxLights);

		// The dropped lights are noted as skipped before the erase below destroys their entries.
		// When nothing is dropped the range is empty and both steps do nothing.
		for ( auto light = dropped; light != m_candidates.end(); ++light )
		{
			m_skippedLights.push_back(light->light);
		}

		m_candidates.erase(dropped, m_candidates.end());
	}

	// Selects this frame's lights and uploads them. Returns true only when at least one light is
	// to be resolved and the target's resources exist; on false, m_resolvedLights is empty, so
	// record() does nothing. The skipped list may still be filled after a false return.
	bool
	DeferredLightResolve::prepare (const SceneRenderTarget & target, const Scenes::LightSet & lightSet, uint32_t frameSlot, const ViewMatricesInterface & viewMatrices, bool shadowMapping)
	{
		// Cleared before the first early return, so that a failure cannot leave the lights of an
		// earlier frame in the lists.
		m_resolvedLights.clear();
		m_skippedLights.clear();
		m_candidates.clear();

		{
			/* This frame is not one drawn forward only, whether the resolve runs or not. */
			const std::lock_guard< std::mutex > lock{m_statisticsAccess};

			m_lastFrameDrawnForward.reset();
		}

		/* A recreation may have raised the frames in flight: each keeps its own buffer and set. */
		const bool sharedReady = m_sharedResourcesReady && m_lightBuffers.size() >= m_renderer.framesInFlight();

		// The shared resources are created only when the target has a geometry buffer, and only
		// when they are missing or too few.
		if ( !hasGeometryBuffer(target) || (!sharedReady && !this->createSharedResources()) )
		{
			return false;
		}

		// record() picks its descriptor set from the same frame index, so the frame index must not
		// advance between the two calls.
		auto & lightBuffer = *m_lightBuffers[m_renderer.currentFrameIndex() % m_lightBuffers.size()];
		auto * mapped = lightBuffer.mapMemory(0, LightBufferBytes);

		if ( mapped == nullptr )
		{
			TraceError{TracerTag} << "Unable to map the light buffer !";

			return false;
		}

		const auto & view = viewMatrices.viewMatrix(frameSlot, false, 0);
		Statistics statistics{};
		size_t candidateCount = 0;

		{
			// Held until the records are written, because the candidates carry plain pointers to
			// lights of the set. The lists left afterwards hold addresses and do not own the
			// lights.
			const std::lock_guard< std::mutex > lock{lightSet.mutex()};

			this->collectCandidates(lightSet, frameSlot, viewMatrices, shadowMapping, statistics);

			// Taken before the budget cuts the list, since the number of dropped lights is derived
			// from it below.
			candidateCount = m_candidates.size();

			this->applyBudget();

			auto * records = static_cast< DeferredLight * >(mapped);

			for ( size_t index = 0; index < m_candidates.size(); ++index )
			{
				const auto & candidate = m_candidates[index];
				const auto & world = candidate.world;
				// Records are written in view space. A position takes the view's translation,
				// while the direction of a spot light below must only be rotated. The radius is
				// copied as it is, which holds as long as the view matrix does not scale.
				const auto position = view.transformPoint(Point{world.positionRadius[0], world.positionRadius[1], world.positionRadius[2]});

				DeferredLight record{};
				record.positionRadius = {position[0], position[1], position[2], world.positionRadius[3]};
				// The fade is folded into the intensity, so the shaders need no field for it: an
				// intensity of 8 with a fade of 0.5 is written as 4.
				record.colorIntensity = {world.colorIntensity[0], world.colorIntensity[1], world.colorIntensity[2], world.colorIntensity[3] * candidate.fade};

				if ( candidate.type == 1 )
				{
					const auto direction = view.transformDirection(Point{world.directionType[0], world.directionType[1], world.directionType[2]}).normalized();

					record.directionType = {direction[0], direction[1], direction[2], 2.0F};
					record.cone = world.cone;
				}
				else
				{
					record.directionType = {0.0F, 0.0F, 0.0F, 1.0F};
				}

				// Stays within the mapped range because applyBudget() has already limited the
				// candidates to MaxLights.
				std::memcpy(&records[index], &record, sizeof(record));
				m_resolvedLights.push_back(candidate.light);
			}
		}

		sortByAddress(m_skippedLights);

		const auto candidates = static_cast< uint32_t >(candidateCount);

		// Eligible already holds the lights skipped by distance or frustum. If MaxLights were 256,
		// with 3 lights too far, 10 out of view and 300 candidates, eligible would be 313,
		// resolved 256 and dropped 44.
		statistics.eligible += candidates;
		statistics.resolved = static_cast< uint32_t >(m_resolvedLights.size());
		statistics.dropped = candidates - statistics.resolved;

		{
			const std::lock_guard< std::mutex > lock{m_statisticsAccess};

			m_statistics = statistics;
		}

		if ( statistics.dropped > 0 && !m_budgetWarningShown )
		{
			TraceWarning{TracerTag} << candidates << " visible lights for a budget of " << MaxLights << ": the " << statistics.dropped
				<< " farthest are not drawn. Give the lamps a draw distance (AbstractLightEmitter::setDrawDistance()).";
		}

		// The warning is given once when the budget is first exceeded, stays quiet while that
		// lasts, and is armed again by a frame that fits.
		m_budgetWarningShown = statistics.dropped > 0;

		// Done before the returns below, so that each path past this point leaves the buffer
		// unmapped.
		lightBuffer.unmapMemory(0, LightBufferBytes);

		if ( m_resolvedLights.empty() )
		{
			return false;
		}

		// Reached only with lights to resolve, so a scene without any does not pay for the
		// target's resources.
		if ( !this->holdsTargetResources(target) && !this->createTargetResources(target) )
		{
			/* Those lights fall back to the forward passes. */
			m_resolvedLights.clear();

			return false;
		}

		// From here on the order of this list no longer matches the records in the light buffer,
		// which keep the candidates' order. Do not use an index of one in the other; record()
		// needs only the size.
		sortByAddress(m_resolvedLights);

		return true;
	}

	// Moves normals, material properties, albedo and depth between attachment and shader-read
	// layouts. The scene colour is absent because it remains a colour attachment throughout. Must
	// be recorded outside a render pass.
	void
	DeferredLightResolve::recordGeometryBufferBarriers (const Vulkan::CommandBuffer & commandBuffer, const SceneRenderTarget & target, bool toShaders) noexcept
	{
		const std::array< VkImageMemoryBarrier, 4 > images{
			geometryBufferBarrier(*target.normalsImage(), false, toShaders),
			geometryBufferBarrier(*target.materialPropertiesImage(), false, toShaders),
			geometryBufferBarrier(*target.albedoImage(), false, toShaders),
			geometryBufferBarrier(*target.depthStencilImage(), true, toShaders)
		};

		if ( toShaders )
		{
			// Depth writes finish in the late fragment tests and colour writes at attachment
			// output, so the compute and fragment shaders wait for both stages.
			commandBuffer.pipelineBarrier(images, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
				VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);

			return;
		}

		// The four image barriers do not cover the scene colour, which the resolve has just
		// written. This global barrier makes those writes visible to the blending and drawing that
		// follow.
		VkMemoryBarrier memory{};
		memory.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
		memory.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
		memory.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;

		// Early fragment tests are among the waiting stages because that is where the resumed
		// scene pass can first touch the depth image.
		commandBuffer.pipelineBarrier(std::span{&memory, 1}, {}, images,
			VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
			VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
	}

	// Records culling and resolve for the lights chosen by prepare(), which must have returned
	// true for this frame and target. Call it between render passes, with the geometry buffer in
	// its attachment layouts, to which it is returned at the end. When it returns false, no
	// command has been recorded.
	bool
	DeferredLightResolve::record (const Vulkan::CommandBuffer & commandBuffer, const SceneRenderTarget & target, uint32_t frameSlot, const ViewMatricesInterface & viewMatrices)
	{
		if ( m_resolvedLights.empty() || !this->holdsTargetResources(target) || m_tileCullingPipeline == nullptr || m_tileMaskBuffers.empty() || m_descriptorSets.empty() )
		{
			return false;
		}

		const auto frame = m_renderer.currentFrameIndex();
		const auto & set = *m_descriptorSets[frame % m_descriptorSets.size()];
		const auto & tileMasks = *m_tileMaskBuffers[frame % m_tileMaskBuffers.size()];

		// Views and mask buffers can change with the target, so they are written for each frame;
		// binding 4 was tied to the light buffer at creation. The writes come before the binds,
		// since updating an ordinary set once it is bound invalidates the command buffer.
		const bool written = set.writeStorageBuffer(5, tileMasks.descriptorInfo())
			&& set.writeCombinedImageSampler(0, *target.imageView(SceneRenderTarget::Normals), *m_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
			&& set.writeCombinedImageSampler(1, *target.imageView(SceneRenderTarget::MaterialProperties), *m_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
			&& set.writeCombinedImageSampler(2, *target.imageView(SceneRenderTarget::Albedo), *m_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
			&& set.writeCombinedImageSampler(3, *target.depthImageView(), *m_sampler, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);

		if ( !written )
		{
			return false;
		}

		recordGeometryBufferBarriers(commandBuffer, target, true);

		PushConstants constants{};
		std::memcpy(constants.inverseProjection.data(), viewMatrices.projectionMatrix(frameSlot).inverse().data(), sizeof(constants.inverseProjection));
		// The size of one pixel in texture coordinates: a target of 1920 by 1080 gives 1/1920 and
		// 1/1080.
		constants.inverseExtent = {1.0F / static_cast< float >(target.width()), 1.0F / static_cast< float >(target.height())};
		constants.lightCount = static_cast< uint32_t >(m_resolvedLights.size());
		constants.tileCountX = m_tileCountX;
		constants.tileCullingEnabled = this->isTileCullingEnabled() ? 1U : 0U;
		constants.preExposure = viewMatrices.preExposure();

		commandBuffer.bind(*m_tileCullingPipeline);
		commandBuffer.bind(set, *m_pipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
		commandBuffer.pushConstants(*m_pipelineLayout, PushStages, 0, sizeof(constants), &constants);
		// One workgroup for each tile, so the counts must be those the mask buffers were sized
		// with.
		commandBuffer.dispatch(m_tileCountX, m_tileCountY, 1);

		// The resolve reads the masks that the dispatch writes. Without this wait, the fragment
		// shader could see masks half written or from an earlier frame.
		commandBuffer.pipelineBarrier(Vulkan::Sync::MemoryBarrier{VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT}, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);

		// The attachment is loaded, not cleared, so the value given here has no effect.
		const std::array< VkClearValue, 1 > ignored{};
		const auto & area = target.renderArea();

		commandBuffer.beginRenderPass(*m_framebuffer, area, ignored, VK_SUBPASS_CONTENTS_INLINE);
		commandBuffer.bind(*m_resolvePipeline);

		const VkViewport viewport{0.0F, 0.0F, static_cast< float >(target.width()), static_cast< float >(target.height()), 0.0F, 1.0F};

		vkCmdSetViewport(commandBuffer.handle(), 0, 1, &viewport);
		vkCmdSetScissor(commandBuffer.handle(), 0, 1, &area);
		commandBuffer.pushConstants(*m_pipelineLayout, PushStages, 0, sizeof(constants), &constants);
		// Vulkan keeps separate descriptor bindings for compute and graphics, so the bind made for
		// the dispatch does not reach this draw.
		commandBuffer.bind(set, *m_pipelineLayout, VK_PIPELINE_BIND_POINT_GRAPHICS, 0);
		// Three vertices and no vertex buffer: the vertex shader has to derive the triangle's
		// corners from the vertex index.
		commandBuffer.draw(3, 1, 0, 0);
		commandBuffer.endRenderPass();

		// Comes after the end of the render pass, as layout changes of images outside its
		// attachments are not allowed within it.
		recordGeometryBufferBarriers(commandBuffer, target, false);

		return true;
	}

	// Returns a copy taken under the lock, so it may be called from another thread while prepare()
	// stores new numbers. A prepare() that returns before counting leaves the former numbers in
	// place.
	DeferredLightResolve::Statistics
	DeferredLightResolve::statistics () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_statisticsAccess};

		return m_statistics;
	}

	// Stores how many lights are active in the slot, for a frame drawn without the resolve.
	// Kept-forward lights count too, as only activity is tested.
	void
	DeferredLightResolve::noteFrameDrawnForward (const Scenes::LightSet & lightSet, uint32_t slot) noexcept
	{
		const auto active = [slot] (const auto & light) {
			return light->isActiveForRendering(slot);
		};

		size_t lights = 0;

		{
			// Released before the statistics lock is taken. No method here holds both mutexes at
			// once, which rules out a deadlock between them; keep it so.
			const std::lock_guard< std::mutex > lock{lightSet.mutex()};

			lights = static_cast< size_t >(std::ranges::count_if(lightSet.pointLights(), active) + std::ranges::count_if(lightSet.spotLights(), active));
		}

		const std::lock_guard< std::mutex > lock{m_statisticsAccess};

		m_lastFrameDrawnForward = lights;
	}

	// Empty after a prepare(), filled by noteFrameDrawnForward(). Zero is therefore not the same
	// as empty: it means a frame drawn forward with no active light.
	std::optional< size_t >
	DeferredLightResolve::lastFrameDrawnForward () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_statisticsAccess};

		return m_lastFrameDrawnForward;
	}

	// Null until the shared resources exist. The object keeps ownership, so the pointer should not
	// be held across a prepare() or destroy(), which may replace or release the buffer.
	const Vulkan::ShaderStorageBufferObject *
	DeferredLightResolve::lightBuffer (uint32_t frameIndex) const noexcept
	{
		return m_lightBuffers.empty() ? nullptr : m_lightBuffers[frameIndex % m_lightBuffers.size()].get();
	}

	// Uses the same modulo as record(), so a frame index leads to the masks which that frame
	// wrote. Null until target resources are made.
	const Vulkan::ShaderStorageBufferObject *
	DeferredLightResolve::tileMaskBuffer (uint32_t frameIndex) const noexcept
	{
		return m_tileMaskBuffers.empty() ? nullptr : m_tileMaskBuffers[frameIndex % m_tileMaskBuffers.size()].get();
	}

	// Drops the references directly, not through the deferred destructor as
	// createTargetResources() does, so the GPU must have finished with these objects. Calling it
	// twice is harmless, as the second call finds everything empty.
	void
	DeferredLightResolve::destroy () noexcept
	{
		m_resolvePipeline.reset();
		m_framebuffer.reset();
		m_renderPass.reset();
		m_targetColorView.reset();
		m_tileCullingPipeline.reset();
		m_tileMaskBuffers.clear();
		m_tileCountX = 0;
		m_tileCountY = 0;
		m_pipelineLayout.reset();
		// The sets are released before the buffers they refer to and the layout they were made
		// from.
		m_descriptorSets.clear();
		m_lightBuffers.clear();
		m_descriptorSetLayout.reset();
		m_sampler.reset();
		m_resolvedLights.clear();
		m_skippedLights.clear();
		m_candidates.clear();
		// Lets a later prepare() build everything again.
		m_sharedResourcesReady = false;
	}
}
