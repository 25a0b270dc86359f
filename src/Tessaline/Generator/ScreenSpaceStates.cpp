/*
 * Fills the fixed-function states of a pipeline in four steps: dynamic states, rasterization,
 * depth/stencil, then blending. Nothing is rolled back on a refusal, so a false result leaves the
 * earlier steps configured on the pipeline. The blend step is the one that depends on the caller,
 * through premultipliedAlpha.
 */
#include "ScreenSpaceStates.hpp"

#include "Tracer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"

namespace Ovl::Tessaline::Generator
{
	bool
	configureScreenSpaceStates (Vulkan::GraphicsPipeline & pipeline, bool premultipliedAlpha, const char * tracerTag)
	{
		// The viewport and scissor stay out of the pipeline, so a change of size needs no new
		// pipeline, but both must be set in the command buffer before drawing.
		if ( !pipeline.configureDynamicStates({VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR}) )
		{
			TraceError{tracerTag} << "Unable to configure the graphics pipeline dynamic states !";

			return false;
		}

		VkPipelineRasterizationStateCreateInfo rasterization{};
		rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
		rasterization.depthClampEnable = VK_FALSE;
		rasterization.rasterizerDiscardEnable = VK_FALSE;
		rasterization.polygonMode = VK_POLYGON_MODE_FILL;
		rasterization.cullMode = VK_CULL_MODE_NONE;
		rasterization.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
		rasterization.depthBiasEnable = VK_FALSE;
		rasterization.lineWidth = 1.0F;

		if ( !pipeline.configureRasterizationState(rasterization) )
		{
			TraceError{tracerTag} << "Unable to configure the graphics pipeline rasterization state !";

			return false;
		}

		VkPipelineDepthStencilStateCreateInfo depthStencil{};
		depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
		depthStencil.depthTestEnable = VK_FALSE;
		depthStencil.depthWriteEnable = VK_FALSE;
		// With the depth test off, the compare operation has no effect and the depth bounds below
		// are not read either.
		depthStencil.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
		depthStencil.depthBoundsTestEnable = VK_FALSE;
		depthStencil.stencilTestEnable = VK_FALSE;
		depthStencil.minDepthBounds = 0.0F;
		depthStencil.maxDepthBounds = 1.0F;

		if ( !pipeline.configureDepthStencilState(depthStencil) )
		{
			TraceError{tracerTag} << "Unable to configure the graphics pipeline depth/stencil state !";

			return false;
		}

		if ( !pipeline.configureColorBlendStateForAlphaBlending(premultipliedAlpha) )
		{
			TraceError{tracerTag} << "Unable to configure the graphics pipeline color blend state !";

			return false;
		}

		return true;
	}
}
