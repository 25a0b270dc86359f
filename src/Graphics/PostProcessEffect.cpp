/*
 * Provides the shared Vulkan plumbing of post-process effects: fullscreen pipelines, pass
 * recording, per-frame buffers and descriptor sets, and one-texel readbacks. The pipeline
 * overloads funnel into screenPipeline() and the fullscreen pass overloads into recordPass(), so
 * fixed state and barriers are kept in one place. Recorded passes rely on their targets ending in
 * the shader-read-only layout, and they finish with a barrier that lets a later fragment shader
 * sample the result. Creation helpers report failure through null, false or an empty vector, which
 * callers must check before recording.
 */
#include "PostProcessEffect.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "Graphics/Renderer.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/ShaderStorageBufferObject.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"
#include "Vulkan/UniformBufferObject.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		// Starts at 1, so no effect receives serial 0.
		std::atomic< uint64_t > s_nextDirectEffectSerial{1};

		/* One triangle over the screen: vertices 0, 1 and 2 at uv (0, 0), (2, 0) and (0, 2). */
		constexpr auto FullscreenVertexSource{
			"#version 450\n"
			"\n"
			"layout(location = 0) out vec2 vUV;\n"
			"\n"
			"void main ()\n"
			"{\n"
			"\tvUV = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);\n"
			"\tgl_Position = vec4(vUV * 2.0 - 1.0, 0.0, 1.0);\n"
			"}\n"
		};

		/** @brief Rasterization of a fullscreen triangle: filled, no culling, no depth bias. */
		VkPipelineRasterizationStateCreateInfo
		fullscreenRasterization () noexcept
		{
			// Value initialisation leaves depth clamp, rasterizer discard and depth bias off. The
			// line width must still be 1.0, since other values need the wideLines feature. The
			// front face has no effect while nothing is culled.
			VkPipelineRasterizationStateCreateInfo state{};
			state.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
			state.polygonMode = VK_POLYGON_MODE_FILL;
			state.cullMode = VK_CULL_MODE_NONE;
			state.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
			state.lineWidth = 1.0F;

			return state;
		}

		/** @brief Depth and stencil tests and depth writes off. */
		VkPipelineDepthStencilStateCreateInfo
		noDepthStencil () noexcept
		{
			// The zeroed structure is what turns the depth, stencil and depth-bounds tests off;
			// the bounds set below would matter only with the last of them enabled.
			VkPipelineDepthStencilStateCreateInfo state{};
			state.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
			state.minDepthBounds = 0.0F;
			state.maxDepthBounds = 1.0F;

			return state;
		}

		/** @brief Blending off for each colour attachment, all four channels written; past 8 attachments a length error. */
		Vulkan::GraphicsPipeline::ColorBlendAttachments
		opaqueAttachments (uint32_t count)
		{
			// Factors ONE and ZERO spell out a plain overwrite. They are ignored while blending is
			// off, but additiveAttachment() starts from this state and changes just the blend
			// switch and the two destination factors.
			VkPipelineColorBlendAttachmentState opaque{};
			opaque.blendEnable = VK_FALSE;
			opaque.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
			opaque.dstColorBlendFactor = VK_BLEND_FACTOR_ZERO;
			opaque.colorBlendOp = VK_BLEND_OP_ADD;
			opaque.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
			opaque.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
			opaque.alphaBlendOp = VK_BLEND_OP_ADD;
			opaque.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;

			Vulkan::GraphicsPipeline::ColorBlendAttachments attachments;

			for ( uint32_t index = 0; index < count; ++index )
			{
				attachments.emplace_back(opaque);
			}

			return attachments;
		}

		/** @brief One colour attachment that adds what is drawn to what it holds, all four channels. */
		Vulkan::GraphicsPipeline::ColorBlendAttachments
		additiveAttachment ()
		{
			// With both factors at ONE the result is source + destination: drawing 0.25 over a
			// stored 0.5 leaves 0.75. This makes the result independent of draw order, apart from
			// rounding and clamping.
			auto attachments = opaqueAttachments(1);
			auto & additive = attachments.front();
			additive.blendEnable = VK_TRUE;
			additive.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
			additive.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;

			return attachments;
		}

		/** @brief A pipeline of the fullscreen states (no vertex input, dynamic viewport and scissor, no culling, no depth) with those attachments; null when a step fails. */
		std::shared_ptr< Vulkan::GraphicsPipeline >
		screenPipeline (Renderer & renderer, const std::string & name, const Vulkan::GraphicsPipeline::ShaderModules & modules,
			const std::shared_ptr< Vulkan::PipelineLayout > & pipelineLayout, const std::shared_ptr< Vulkan::RenderPass > & renderPass,
			VkExtent2D extent, const Vulkan::GraphicsPipeline::ColorBlendAttachments & attachments)
		{
			// Makes a new pipeline object on every call and caches nothing here, so callers should
			// keep the result rather than ask for it each frame.
			auto pipeline = std::make_shared< Vulkan::GraphicsPipeline >(renderer.device(), name);

			VkPipelineColorBlendStateCreateInfo blendState{};
			blendState.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
			blendState.logicOpEnable = VK_FALSE;

			// The chain stops at the first step that fails, and finalize() comes last because it
			// builds from the states configured before it. Viewport and scissor are dynamic, so
			// the extent given here does not fix the drawing size; a pass must set both before it
			// draws.
			const bool configured = pipeline->configureShaderStages(modules)
				&& pipeline->configureEmptyVertexInputState()
				&& pipeline->configureInputAssemblyState(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false)
				&& pipeline->configureDynamicStates(Vulkan::GraphicsPipeline::DynamicStates{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR})
				&& pipeline->configureViewportState(extent.width, extent.height)
				&& pipeline->configureRasterizationState(fullscreenRasterization())
				&& pipeline->configureMultisampleState(1)
				&& pipeline->configureDepthStencilState(noDepthStencil())
				&& pipeline->configureColorBlendState(attachments, blendState)
				&& pipeline->finalize(renderPass, pipelineLayout);

			return configured ? pipeline : nullptr;
		}

		/** @brief The barrier after a fullscreen pass: colour-attachment write to shader read, the layout staying shader-read-only. */
		void
		recordAttachmentToShaderReadBarrier (const Vulkan::CommandBuffer & commandBuffer, const IntermediateRenderTarget & target) noexcept
		{
			// Old and new layouts are equal, so this orders memory access without a transition:
			// the render pass itself must leave the image shader-read-only. The range covers the
			// remaining mip levels and layers from 0. The destination stage is the fragment
			// shader, so a compute read needs a barrier of its own.
			const Vulkan::Sync::ImageMemoryBarrier barrier{
				target.image()->handle(),
				VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
				VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
				VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS}
			};

			commandBuffer.pipelineBarrier(barrier, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
		}
	}

	// Enabling one effect switches off the others of its slot through the owning stack. The
	// effect's own state is set first. Disabling touches no sibling, and an effect without an
	// owner stack changes only itself.
	void
	IndirectPostProcessEffect::enable (bool state) noexcept
	{
		PostProcessEffect::enable(state);

		if ( state && m_ownerStack != nullptr )
		{
			m_ownerStack->disableSlotSiblings(*this);
		}
	}

	// The old resources are given up before the new ones are made, so a false return leaves no
	// earlier version to go on drawing with.
	bool
	IndirectPostProcessEffect::resize (uint32_t width, uint32_t height)
	{
		this->destroy();

		return this->create(width, height);
	}

	const Vulkan::TextureInterface &
	IndirectPostProcessEffect::execute (const Vulkan::CommandBuffer & /*commandBuffer*/, const Vulkan::TextureInterface & input, const FrameContext & /*context*/)
	{
		// Reaching this is a caller's mistake. It is traced, and the input is returned untouched
		// so that a chain of effects still has a texture to pass on.
		TraceError{TracerTag} << "execute() called on an overlay effect — the PostProcessor must drive it through the combine pass !";

		return input;
	}

	std::shared_ptr< Vulkan::ShaderModule >
	IndirectPostProcessEffect::getFullscreenVertexShader () const
	{
		return fullscreenVertexShader(m_renderer);
	}

	std::shared_ptr< Vulkan::ShaderModule >
	IndirectPostProcessEffect::fullscreenVertexShader (Renderer & renderer)
	{
		// The shader needs no vertex buffer. Index 1 gives uv (2, 0) and position (3, -1), index 2
		// gives uv (0, 2) and position (-1, 3), and index 0 sits at (-1, -1). The triangle
		// therefore covers the screen, where uv runs from 0 to 1, without the diagonal seam of two
		// triangles.
		return renderer.shaderManager().getShaderModuleFromSourceCode(renderer.device(), FullscreenVertexShaderName, Tessaline::ShaderType::VertexShader, FullscreenVertexSource);
	}

	std::shared_ptr< Vulkan::GraphicsPipeline >
	IndirectPostProcessEffect::createFullscreenPipeline (const char * /*label*/, const std::string & name,
		const std::shared_ptr< Vulkan::ShaderModule > & vertexModule, const std::shared_ptr< Vulkan::ShaderModule > & fragmentModule,
		const std::shared_ptr< Vulkan::PipelineLayout > & pipelineLayout, const std::shared_ptr< Vulkan::RenderPass > & renderPass,
		uint32_t width, uint32_t height, uint32_t colorAttachmentCount) const
	{
		// The other createFullscreenPipeline() overloads end here. The attachment count must match
		// the colour attachments of the render pass's subpass, as Vulkan requires.
		return screenPipeline(m_renderer, name, {vertexModule, fragmentModule}, pipelineLayout, renderPass, {width, height}, opaqueAttachments(colorAttachmentCount));
	}

	std::shared_ptr< Vulkan::GraphicsPipeline >
	IndirectPostProcessEffect::createFullscreenPipeline (const char * label, const std::string & name,
		const std::shared_ptr< Vulkan::ShaderModule > & vertexModule, const std::shared_ptr< Vulkan::ShaderModule > & fragmentModule,
		const std::shared_ptr< Vulkan::PipelineLayout > & pipelineLayout, const IntermediateRenderTarget & target) const
	{
		// A target without a framebuffer has not been created, so there is no pass to build
		// against. The null comes back without a trace; the caller has to report it.
		if ( target.framebuffer() == nullptr )
		{
			return nullptr;
		}

		return this->createFullscreenPipeline(label, name, vertexModule, fragmentModule, pipelineLayout, target.renderPass(), target.width(), target.height(), 1);
	}

	std::shared_ptr< Vulkan::ShaderModule >
	IndirectPostProcessEffect::compileFragmentProgram (const char * tag, const FragmentProgram & program) const
	{
		auto module = m_renderer.shaderManager().getShaderModuleFromSourceCode(m_renderer.device(), program.name, Tessaline::ShaderType::FragmentShader, program.source);

		// The failure is traced here under the caller's tag, so callers just pass the null on.
		if ( module == nullptr )
		{
			TraceError{tag} << "Failed to compile the fragment program '" << program.name << "' !";
		}

		return module;
	}

	std::shared_ptr< Vulkan::GraphicsPipeline >
	IndirectPostProcessEffect::createFullscreenPipeline (const char * tag, const std::string & name, const FragmentProgram & fragment,
		const std::shared_ptr< Vulkan::PipelineLayout > & pipelineLayout, const std::shared_ptr< Vulkan::RenderPass > & renderPass,
		uint32_t width, uint32_t height, uint32_t colorAttachmentCount) const
	{
		// The shared vertex stage is fetched first, and each stage has its own failure trace. A
		// failure in the pipeline steps after them gives null with no message from this function.
		const auto vertexModule = this->getFullscreenVertexShader();

		if ( vertexModule == nullptr )
		{
			TraceError{tag} << "Failed to compile the fullscreen vertex program for '" << name << "' !";

			return nullptr;
		}

		const auto fragmentModule = this->compileFragmentProgram(tag, fragment);

		if ( fragmentModule == nullptr )
		{
			return nullptr;
		}

		return this->createFullscreenPipeline(tag, name, vertexModule, fragmentModule, pipelineLayout, renderPass, width, height, colorAttachmentCount);
	}

	std::shared_ptr< Vulkan::GraphicsPipeline >
	IndirectPostProcessEffect::createFullscreenPipeline (const char * tag, const std::string & name, const FragmentProgram & fragment,
		const std::shared_ptr< Vulkan::PipelineLayout > & pipelineLayout, const IntermediateRenderTarget & target) const
	{
		// Checked before the shaders are requested, so a missing target costs no compilation.
		if ( target.framebuffer() == nullptr )
		{
			return nullptr;
		}

		return this->createFullscreenPipeline(tag, name, fragment, pipelineLayout, target.renderPass(), target.width(), target.height(), 1);
	}

	std::shared_ptr< Vulkan::GraphicsPipeline >
	IndirectPostProcessEffect::createAdditivePipeline (const std::string & name,
		const std::shared_ptr< Vulkan::ShaderModule > & vertexModule, const std::shared_ptr< Vulkan::ShaderModule > & fragmentModule,
		const std::shared_ptr< Vulkan::PipelineLayout > & pipelineLayout, const IntermediateRenderTarget & target) const
	{
		// Same contract as the fullscreen overloads, with two differences: the modules come ready
		// made, and what is drawn adds to the target. The pipeline has no vertex input, so the
		// vertex module must derive its positions from the vertex index or from bound resources.
		if ( target.framebuffer() == nullptr )
		{
			return nullptr;
		}

		return screenPipeline(m_renderer, name, {vertexModule, fragmentModule}, pipelineLayout, target.renderPass(), {target.width(), target.height()}, additiveAttachment());
	}

	namespace
	{
		/** @brief One fullscreen pass into the framebuffer (the first target's size), binding each non-null set at its index. */
		void
		recordPass (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Framebuffer & framebuffer, std::span< const IntermediateRenderTarget * const > targets,
			const Vulkan::GraphicsPipeline & pipeline, const Vulkan::PipelineLayout & pipelineLayout, std::span< const Vulkan::DescriptorSet * const > sets,
			const void * pushConstants, uint32_t pushConstantsSize)
		{
			// The size of the pass comes from the first target, so an empty list records nothing.
			// Other targets share the framebuffer and must cover at least that area.
			if ( targets.empty() )
			{
				return;
			}

			const auto width = targets.front()->width();
			const auto height = targets.front()->height();
			const std::array< VkClearValue, 1 > zeros{};

			commandBuffer.beginRenderPass(framebuffer, VkRect2D{{0, 0}, {width, height}}, zeros, VK_SUBPASS_CONTENTS_INLINE);
			commandBuffer.bind(pipeline);

			const VkViewport viewport{0.0F, 0.0F, static_cast< float >(width), static_cast< float >(height), 0.0F, 1.0F};
			const VkRect2D scissor{{0, 0}, {width, height}};

			// The pipelines made here declare viewport and scissor dynamic, so leaving out either
			// call would make the draw invalid.
			vkCmdSetViewport(commandBuffer.handle(), 0, 1, &viewport);
			vkCmdSetScissor(commandBuffer.handle(), 0, 1, &scissor);

			if ( pushConstants != nullptr && pushConstantsSize > 0 )
			{
				// The pipeline layout must declare a push constant range covering both the vertex
				// and fragment stages, because Vulkan checks these flags against it. A null
				// pointer or a size of 0 skips the push, for shaders that take no constants.
				commandBuffer.pushConstants(pipelineLayout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, pushConstantsSize, pushConstants);
			}

			for ( uint32_t index = 0; index < sets.size(); ++index )
			{
				// The position in the span is the set number, and a null entry leaves a gap
				// instead of shifting the rest: {a, null, b} binds sets 0 and 2.
				if ( sets[index] != nullptr )
				{
					commandBuffer.bind(*sets[index], pipelineLayout, VK_PIPELINE_BIND_POINT_GRAPHICS, index);
				}
			}

			// Three vertices without a vertex buffer: the single triangle from the shared vertex
			// shader.
			commandBuffer.draw(3, 1, 0, 0);
			commandBuffer.endRenderPass();

			// Recorded after endRenderPass(), since a barrier inside a render pass would need a
			// matching subpass self-dependency. Each attachment gets its own, so a pass with
			// several outputs leaves them all ready to sample.
			for ( const auto * target : targets )
			{
				recordAttachmentToShaderReadBarrier(commandBuffer, *target);
			}
		}
	}

	void
	IndirectPostProcessEffect::recordFullscreenPass (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Framebuffer & framebuffer,
		std::span< const IntermediateRenderTarget * const > targets, const Vulkan::GraphicsPipeline & pipeline,
		const Vulkan::PipelineLayout & pipelineLayout, const Vulkan::DescriptorSet & set0, const void * pushConstants,
		uint32_t pushConstantsSize, const Vulkan::DescriptorSet * set1)
	{
		// set1 is optional: when null it stays in the array as an entry that recordPass() skips.
		const std::array< const Vulkan::DescriptorSet *, 2 > sets{&set0, set1};

		recordPass(commandBuffer, framebuffer, targets, pipeline, pipelineLayout, sets, pushConstants, pushConstantsSize);
	}

	void
	IndirectPostProcessEffect::recordFullscreenPass (const Vulkan::CommandBuffer & commandBuffer, const IntermediateRenderTarget & target,
		const Vulkan::GraphicsPipeline & pipeline, const Vulkan::PipelineLayout & pipelineLayout, const Vulkan::DescriptorSet & set0,
		const void * pushConstants, uint32_t pushConstantsSize, const Vulkan::DescriptorSet * set1)
	{
		const std::array< const IntermediateRenderTarget *, 1 > targets{&target};

		// The framebuffer is dereferenced without a test, so the target must have been created.
		// Callers that can run after a failed creation have to check first.
		recordFullscreenPass(commandBuffer, *target.framebuffer(), targets, pipeline, pipelineLayout, set0, pushConstants, pushConstantsSize, set1);
	}

	void
	IndirectPostProcessEffect::recordSpritePass (const Vulkan::CommandBuffer & commandBuffer, const IntermediateRenderTarget & target,
		const Vulkan::GraphicsPipeline * pipeline, const Vulkan::PipelineLayout * pipelineLayout, const Vulkan::DescriptorSet * set,
		const void * pushConstants, uint32_t pushConstantsSize, const std::function< void (const Vulkan::CommandBuffer &) > & recordDraws, bool drawsToMake)
	{
		// Nothing is recorded for a target that does not exist, not even the closing barrier.
		if ( !target.isCreated() )
		{
			return;
		}

		const auto width = target.width();
		const auto height = target.height();

		target.beginRenderPass(commandBuffer);

		/* The pass loads nothing: the target is cleared inside it, whether sprites are drawn or not. */
		const VkClearAttachment clear{VK_IMAGE_ASPECT_COLOR_BIT, 0, VkClearValue{}};
		// The clear covers the whole of layer 0 with zeros in the four channels, which additive
		// sprites need as their starting value.
		const VkClearRect rect{VkRect2D{{0, 0}, {width, height}}, 0, 1};
		vkCmdClearAttachments(commandBuffer.handle(), 1, &clear, 1, &rect);

		// When a resource is missing or there is nothing to draw, the pass still clears, ends and
		// records its barrier. Later passes then sample zeros rather than stale or undefined
		// texels.
		if ( set != nullptr && pipeline != nullptr && pipelineLayout != nullptr && drawsToMake )
		{
			commandBuffer.bind(*pipeline);

			const VkViewport viewport{0.0F, 0.0F, static_cast< float >(width), static_cast< float >(height), 0.0F, 1.0F};
			const VkRect2D scissor{{0, 0}, {width, height}};
			vkCmdSetViewport(commandBuffer.handle(), 0, 1, &viewport);
			vkCmdSetScissor(commandBuffer.handle(), 0, 1, &scissor);

			// Unlike recordPass(), this push is unconditional, so a call that draws must give a
			// non-null pointer and a size above 0.
			commandBuffer.pushConstants(*pipelineLayout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, pushConstantsSize, pushConstants);
			commandBuffer.bind(*set, *pipelineLayout, VK_PIPELINE_BIND_POINT_GRAPHICS, 0);
			// The callback runs inside the open render pass with pipeline, set 0 and constants in
			// place. It should issue draws and must not end the pass, which is closed just below.
			recordDraws(commandBuffer);
		}

		IntermediateRenderTarget::endRenderPass(commandBuffer);
		recordAttachmentToShaderReadBarrier(commandBuffer, target);
	}

	void
	IndirectPostProcessEffect::recordFullscreenPass (const Vulkan::CommandBuffer & commandBuffer, const IntermediateRenderTarget & target,
		const Vulkan::GraphicsPipeline & pipeline, const Vulkan::PipelineLayout & pipelineLayout, std::span< const Vulkan::DescriptorSet * const > sets,
		const void * pushConstants, uint32_t pushConstantsSize)
	{
		const std::array< const IntermediateRenderTarget *, 1 > targets{&target};

		// This form takes as many sets as the pipeline layout has, with the same rule for null
		// entries, and also needs a created target.
		recordPass(commandBuffer, *target.framebuffer(), targets, pipeline, pipelineLayout, sets, pushConstants, pushConstantsSize);
	}

	std::shared_ptr< Vulkan::DescriptorSetLayout >
	IndirectPostProcessEffect::getInputLayout (uint32_t samplerCount, uint32_t uniformBufferCount) const
	{
		// The name is the key under which effects share a layout, so it must encode whatever
		// changes the bindings. Two samplers and one uniform buffer give
		// "PostProcess_2Sampler_1UBO"; without uniform buffers the suffix is dropped.
		auto name = "PostProcess_" + std::to_string(samplerCount) + "Sampler";

		if ( uniformBufferCount > 0 )
		{
			name += "_" + std::to_string(uniformBufferCount) + "UBO";
		}

		auto & layoutManager = m_renderer.layoutManager();

		if ( auto layout = layoutManager.getDescriptorSetLayout(name); layout != nullptr )
		{
			return layout;
		}

		auto layout = layoutManager.prepareNewDescriptorSetLayout(name);

		if ( layout == nullptr )
		{
			return nullptr;
		}

		// Samplers take the first bindings and uniform buffers follow. With two samplers and one
		// buffer, bindings 0 and 1 are samplers and 2 is the buffer. They are visible to the
		// fragment stage alone, so a vertex shader cannot read them.
		for ( uint32_t binding = 0; binding < samplerCount + uniformBufferCount; ++binding )
		{
			const auto type = binding < samplerCount ? VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;

			if ( !layout->declare(VkDescriptorSetLayoutBinding{binding, type, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}) )
			{
				return nullptr;
			}
		}

		// Creation comes after the last declaration, because the bindings of a Vulkan set layout
		// are fixed once it is made.
		if ( !layoutManager.createDescriptorSetLayout(layout) )
		{
			return nullptr;
		}

		return layout;
	}

	std::vector< std::unique_ptr< Vulkan::UniformBufferObject > >
	IndirectPostProcessEffect::createPerFrameUniformBuffers (uint64_t size, const char * /*label*/, const std::string & name) const
	{
		// One buffer per frame in flight lets the CPU write the current frame's values while the
		// GPU still reads those of an earlier frame.
		const auto frames = m_renderer.framesInFlight();

		std::vector< std::unique_ptr< Vulkan::UniformBufferObject > > buffers;
		buffers.reserve(frames);

		for ( uint32_t frame = 0; frame < frames; ++frame )
		{
			auto buffer = std::make_unique< Vulkan::UniformBufferObject >(m_renderer.device(), size, 0, true);

			if ( !buffer->createOnHardware() )
			{
				TraceError{TracerTag} << "Failed to create uniform buffer '" << name << "' for frame " << frame << " !";

				// All or nothing: returning an empty vector also frees the buffers already made,
				// through their unique_ptr. Callers test for empty.
				return {};
			}

			buffers.emplace_back(std::move(buffer));
		}

		return buffers;
	}

	bool
	IndirectPostProcessEffect::createPerFrameStorageBuffers (Renderer & renderer, uint64_t size, const std::shared_ptr< Vulkan::DescriptorSetLayout > & layout, uint32_t binding,
		std::vector< std::unique_ptr< Vulkan::ShaderStorageBufferObject > > & buffers, std::vector< std::unique_ptr< Vulkan::DescriptorSet > > & sets,
		const char * tag, const std::string & name)
	{
		// At least one frame is served, even if the renderer reports 0.
		const auto frames = std::max(renderer.framesInFlight(), 1U);

		// Starts from what the vectors already hold, so a call after a failure resumes. If frame 1
		// of 3 fails, the pair for frame 0 stays and the next call begins at 1. Existing buffers
		// keep their old size: to change it, the caller must empty both vectors first.
		while ( buffers.size() < frames )
		{
			const auto frame = buffers.size();
			auto buffer = std::make_unique< Vulkan::ShaderStorageBufferObject >(renderer.device(), size, true);

			if ( !buffer->createOnHardware() )
			{
				TraceError{tag} << "Failed to create storage buffer '" << name << "' for frame " << frame << " !";

				return false;
			}

			auto set = std::make_unique< Vulkan::DescriptorSet >(renderer.descriptorPool(), layout);

			// The layout is tested before create() runs, and the short circuit keeps a null one
			// from being used for the allocation.
			if ( layout == nullptr || !set->create() || !set->writeStorageBuffer(binding, buffer->descriptorInfo()) )
			{
				TraceError{tag} << "Failed to create the descriptor set of storage buffer '" << name << "' for frame " << frame << " !";

				return false;
			}

			// Both vectors grow together, and only after the set has been written, so index n in
			// one always pairs with index n in the other.
			buffers.emplace_back(std::move(buffer));
			sets.emplace_back(std::move(set));
		}

		return true;
	}

	bool
	IndirectPostProcessEffect::updateUniformBufferData (const Vulkan::UniformBufferObject & buffer, const void * data, uint64_t size)
	{
		/* A write longer than the buffer would run past its memory. */
		if ( size > buffer.bytes() )
		{
			return false;
		}

		// The whole buffer is mapped although just size bytes are copied. A shorter write leaves
		// the remaining bytes as they were.
		auto * target = buffer.mapMemory(0, buffer.bytes());

		if ( target == nullptr )
		{
			return false;
		}

		std::memcpy(target, data, size);

		buffer.unmapMemory(0, buffer.bytes());

		return true;
	}

	// The sets come back allocated but unwritten; the caller must write their bindings before a
	// draw uses them. As with the uniform buffers, a failure on one frame discards the lot.
	std::vector< std::unique_ptr< Vulkan::DescriptorSet > >
	IndirectPostProcessEffect::createPerFrameDescriptorSets (const std::shared_ptr< Vulkan::DescriptorSetLayout > & layout, const char * /*label*/, const std::string & name) const
	{
		const auto frames = m_renderer.framesInFlight();

		std::vector< std::unique_ptr< Vulkan::DescriptorSet > > sets;
		sets.reserve(frames);

		for ( uint32_t frame = 0; frame < frames; ++frame )
		{
			auto set = std::make_unique< Vulkan::DescriptorSet >(m_renderer.descriptorPool(), layout);

			if ( layout == nullptr || !set->create() )
			{
				TraceError{TracerTag} << "Failed to create descriptor set '" << name << "' for frame " << frame << " !";

				return {};
			}

			sets.emplace_back(std::move(set));
		}

		return sets;
	}

	std::unique_ptr< Vulkan::DescriptorSet >
	IndirectPostProcessEffect::createSamplerSet (std::initializer_list< const Vulkan::TextureInterface * > textures, const char * /*label*/, const std::string & name) const
	{
		// The layout follows from the number of textures, so the set suits pipelines whose layout
		// came from getInputLayout() with the same count and no uniform buffer.
		const auto layout = this->getInputLayout(static_cast< uint32_t >(textures.size()), 0);
		auto set = std::make_unique< Vulkan::DescriptorSet >(m_renderer.descriptorPool(), layout);
		bool complete = layout != nullptr && set->create();
		uint32_t binding = 0;

		for ( const auto * texture : textures )
		{
			// A texture's place in the list is its binding. Once one step has failed, the short
			// circuit skips the remaining writes, and a null texture counts as a failure. The loop
			// therefore needs no early exit, and the message is traced once.
			complete = complete && texture != nullptr && set->writeCombinedImageSampler(binding++, *texture);
		}

		if ( !complete )
		{
			TraceError{TracerTag} << "Failed to create descriptor set '" << name << "' !";

			return nullptr;
		}

		return set;
	}

	void
	IndirectPostProcessEffect::TexelReadback::read (void * destination, uint64_t size) const
	{
		// The invalidate must precede the copy: on memory that is not host-coherent, the CPU could
		// otherwise read old cached bytes. Its result is dropped on purpose. The GPU must have
		// finished the frame that wrote the buffer, and size must not exceed the mapped size. The
		// pending flag is left as it is.
		static_cast< void >(buffer->invalidateMappedMemory(0, size));

		std::memcpy(destination, mapping, size);
	}

	std::vector< IndirectPostProcessEffect::TexelReadback >
	IndirectPostProcessEffect::createTexelReadbacks (uint64_t size, const char * tag, const char * createFailure, const char * mapFailure) const
	{
		// The entries exist from the start with nothing in them, so a failure halfway leaves a mix
		// of complete and empty ones, which releaseTexelReadbacks() can handle.
		std::vector< TexelReadback > readbacks(m_renderer.framesInFlight());

		for ( auto & readback : readbacks )
		{
			readback.buffer = std::make_unique< Vulkan::Buffer >(m_renderer.device(), 0, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
			// Set before createOnHardware(), since the choice of memory is made when the buffer is
			// created.
			readback.buffer->setHostReadable(true);

			if ( !readback.buffer->createOnHardware() )
			{
				TraceError{tag} << createFailure;
				releaseTexelReadbacks(readbacks, size);

				return {};
			}

			// The mapping stays open for the life of the readback, which spares a map and unmap on
			// each read. It ends in releaseTexelReadbacks().
			readback.mapping = readback.buffer->mapMemory(0, size);

			if ( readback.mapping == nullptr )
			{
				TraceError{tag} << mapFailure;
				releaseTexelReadbacks(readbacks, size);

				return {};
			}
		}

		return readbacks;
	}

	void
	IndirectPostProcessEffect::releaseTexelReadbacks (std::vector< TexelReadback > & readbacks, uint64_t size) noexcept
	{
		for ( auto & readback : readbacks )
		{
			// Entries that were never created or never mapped are passed over, so unmapping
			// happens just where a mapping succeeded. The size must be the one used to create
			// them.
			if ( readback.buffer != nullptr && readback.mapping != nullptr )
			{
				readback.buffer->unmapMemory(0, size);
			}
		}

		// Destroys the buffers, so no submitted command buffer may still be copying into them.
		readbacks.clear();
	}

	void
	IndirectPostProcessEffect::recordTexelReadback (const Vulkan::CommandBuffer & commandBuffer, const IntermediateRenderTarget & target, TexelReadback & readback)
	{
		const auto & image = *target.image();
		const VkImageSubresourceRange colour{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

		// Expects the image as a recorded pass leaves it, in the shader-read-only layout. The copy
		// must wait for the colour writes and needs the transfer source layout.
		commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image.handle(), VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, colour},
			VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);

		// The zeroed fields select buffer offset 0, tight packing and the image origin, so exactly
		// the texel at (0, 0) of mip 0 is copied. The buffer must hold one texel of the target's
		// format, for example 8 bytes for four 16-bit channels.
		VkBufferImageCopy region{};
		region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
		region.imageExtent = {1, 1, 1};
		commandBuffer.copyImageToBuffer(image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, *readback.buffer, region);

		// Makes the copied bytes available to host reads. It does not make the CPU wait: the
		// frame's fence still has to signal before read() is called.
		commandBuffer.pipelineBarrier(Vulkan::Sync::BufferMemoryBarrier{readback.buffer->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT},
			VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT);
		// Puts the image back in the layout where it was found, so later passes can sample it as
		// if no readback had taken place.
		commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image.handle(), VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, colour},
			VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);

		// Set at recording time, so it means that a copy was requested, not that the data has
		// arrived.
		readback.pending = true;
	}

	// Gives each direct effect a distinct serial: the first gets 1, the next 2. fetch_add makes
	// this hold across threads, and relaxed ordering is enough because no other data is published
	// through the counter.
	DirectPostProcessEffect::DirectPostProcessEffect () noexcept
		: m_serial{s_nextDirectEffectSerial.fetch_add(1, std::memory_order_relaxed)}
	{

	}
}
