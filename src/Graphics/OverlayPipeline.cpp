/*
 * Builds graphics pipelines that blend a drawing over a framebuffer's colour, and keeps one such
 * pipeline per slot. A slot's prepare compares the framebuffer's render pass handle with the one
 * it remembers: on a match it hands back the stored pipeline, otherwise it compiles both stages,
 * calls createBlendedOverlayPipeline and swaps the result in. The stored pipeline and its handle
 * change together, and only once a build has fully succeeded. A call to reset empties both, so the
 * next prepare builds again.
 */
#include "OverlayPipeline.hpp"

#include <algorithm>
#include <utility>

#include "Graphics/Renderer.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Tracer.hpp"
#include "Vulkan/DeferredDestructor.hpp"

#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/ShaderModule.hpp"

namespace Ovl::Graphics
{
	std::shared_ptr< Vulkan::GraphicsPipeline >
	createBlendedOverlayPipeline (const std::shared_ptr< Vulkan::Device > & device, const std::string & name,
		const std::shared_ptr< Vulkan::ShaderModule > & vertexModule, const std::shared_ptr< Vulkan::ShaderModule > & fragmentModule,
		const Vulkan::Framebuffer & framebuffer, uint32_t width, uint32_t height, const std::shared_ptr< Vulkan::PipelineLayout > & layout)
	{
		if ( vertexModule == nullptr || fragmentModule == nullptr || layout == nullptr )
		{
			return nullptr;
		}

		const auto & renderPass = framebuffer.renderPass();

		VkPipelineRasterizationStateCreateInfo rasterization{};
		rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
		rasterization.polygonMode = VK_POLYGON_MODE_FILL;
		rasterization.cullMode = VK_CULL_MODE_NONE;
		rasterization.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
		rasterization.lineWidth = 1.0F;

		// Every enable flag stays zero, that is VK_FALSE, so draw order alone decides what ends on
		// top.
		VkPipelineDepthStencilStateCreateInfo depthStencil{};
		depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;

		/* Over the colour, keeping the destination's alpha. */
		VkPipelineColorBlendAttachmentState blend{};
		// With a source of 0.8 at alpha 0.25 over a destination of 0.4, the colour becomes 0.8 ×
		// 0.25 + 0.4 × 0.75 = 0.5. The alpha factors zero and one leave the destination's alpha as
		// it was.
		blend.blendEnable = VK_TRUE;
		blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
		blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
		blend.colorBlendOp = VK_BLEND_OP_ADD;
		blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
		blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
		blend.alphaBlendOp = VK_BLEND_OP_ADD;
		blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;

		// Each colour attachment needs its own blend entry. A subpass with 2 gets 2 equal entries,
		// a count of 0 is raised to 1, and the upper bound keeps the list within its capacity.
		const auto colorCount = std::clamp(renderPass->firstSubPassColorAttachmentCount(), 1U, static_cast< uint32_t >(Vulkan::GraphicsPipeline::MaxColorBlendAttachments));
		Vulkan::GraphicsPipeline::ColorBlendAttachments attachments;

		for ( uint32_t index = 0; index < colorCount; ++index )
		{
			attachments.emplace_back(blend);
		}

		VkPipelineColorBlendStateCreateInfo blendState{};
		blendState.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;

		auto pipeline = std::make_shared< Vulkan::GraphicsPipeline >(device, name);

		// The chain stops at the first step that fails, so finalize runs only when every state
		// before it was accepted.
		const bool configured = pipeline->configureShaderStages(Vulkan::GraphicsPipeline::ShaderModules{vertexModule, fragmentModule})
			&& pipeline->configureEmptyVertexInputState()
			&& pipeline->configureInputAssemblyState(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false)
			&& pipeline->configureDynamicStates(Vulkan::GraphicsPipeline::DynamicStates{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR})
			&& pipeline->configureViewportState(width, height)
			&& pipeline->configureRasterizationState(rasterization)
			&& pipeline->configureMultisampleState(1)
			&& pipeline->configureDepthStencilState(depthStencil)
			&& pipeline->configureColorBlendState(attachments, blendState)
			&& pipeline->finalize(renderPass, layout);

		return configured ? pipeline : nullptr;
	}

	OverlayPipelineSlot::OverlayPipelineSlot (const char * tracerTag, std::string pipelineName, std::string what, Stages stages) noexcept
		: m_tracerTag{tracerTag},
		  m_pipelineName{std::move(pipelineName)},
		  m_what{std::move(what)},
		  m_stages{std::move(stages)}
	{

	}

	const Vulkan::GraphicsPipeline *
	OverlayPipelineSlot::prepare (Renderer & renderer, const Vulkan::Framebuffer & framebuffer, uint32_t width, uint32_t height,
		const std::shared_ptr< Vulkan::PipelineLayout > & layout)
	{
		const auto renderPass = framebuffer.renderPass()->handle();

		// Only the render pass is compared. Viewport and scissor are dynamic, so a new width or
		// height keeps the pipeline, and a layout passed on a match is not looked at.
		if ( m_pipeline != nullptr && m_renderPass == renderPass )
		{
			return m_pipeline.get();
		}

		const auto & device = renderer.device();
		auto & shaderManager = renderer.shaderManager();

		const auto vertexModule = shaderManager.getShaderModuleFromSourceCode(device, m_stages.vertexName, Tessaline::ShaderType::VertexShader, m_stages.vertexSource);
		const auto fragmentModule = shaderManager.getShaderModuleFromSourceCode(device, m_stages.fragmentName, Tessaline::ShaderType::FragmentShader, m_stages.fragmentSource);

		if ( vertexModule == nullptr || fragmentModule == nullptr )
		{
			TraceError{m_tracerTag} << "Unable to compile the " << m_what << " shaders !";

			return nullptr;
		}

		auto pipeline = createBlendedOverlayPipeline(device, m_pipelineName, vertexModule, fragmentModule, framebuffer, width, height, layout);

		if ( pipeline == nullptr )
		{
			TraceError{m_tracerTag} << "Unable to create the " << m_what << " pipeline !";

			return nullptr;
		}

		// The former pipeline is given up only now that its successor exists. It is retired rather
		// than destroyed because command buffers recorded earlier may still use it.
		if ( m_pipeline != nullptr )
		{
			renderer.deferredDestructor().retireObject(std::move(m_pipeline));
		}

		m_pipeline = std::move(pipeline);
		m_renderPass = renderPass;

		return m_pipeline.get();
	}

	void
	OverlayPipelineSlot::reset () noexcept
	{
		m_pipeline.reset();
		// The handle is cleared with the pipeline so that the pair never describes a render pass
		// without its pipeline.
		m_renderPass = VK_NULL_HANDLE;
	}
}
