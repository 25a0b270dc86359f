/*
 * Translates engine-side descriptions (pass type, vertex format, material, instance, render
 * target) into the Vulkan create-info structures held by the pipeline object. Each configure
 * method either fills a member and points m_createInfo at it, or builds a local structure and
 * hands it to the plain Vulkan overload of the same name, which copies it. A configure method that
 * returns false leaves its part of m_createInfo as it was. The recreate methods expect a pipeline
 * that is already configured: they keep the stored states, replace the viewport and the render
 * pass, then build again through createOnHardware().
 */
#include "GraphicsPipeline.hpp"

#include "Framebuffer.hpp"
#include "Graphics/Material/Interface.hpp"
#include "Graphics/RasterizationOptions.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Graphics/Types.hpp"
#include "Graphics/VertexBufferFormat.hpp"
#include "RenderPass.hpp"
#include "Tracer.hpp"

/* The engine-aware part of the graphics pipeline: the states derived from the engine's render pass types,
 * vertex formats, materials, instances and render targets. */
namespace Ovl::Vulkan
{
	// The range test relies on the light pass enumerators standing together, from
	// DirectionalLightPass to LineLightPass. A value inserted between those two counts as a light
	// pass at once, one placed outside them does not, and three states below (rasterization,
	// depth, blending) change with the answer.
	bool
	GraphicsPipeline::isLightPass (Graphics::RenderPassType renderPassType) noexcept
	{
		const auto value = static_cast< uint32_t >(renderPassType);

		return value >= static_cast< uint32_t >(Graphics::RenderPassType::DirectionalLightPass) && value <= static_cast< uint32_t >(Graphics::RenderPassType::LineLightPass);
	}

	bool
	GraphicsPipeline::configureVertexInputState (const Graphics::VertexBufferFormat & format, VkPipelineVertexInputStateCreateFlags flags)
	{
		// Both lists must have entries. A pipeline that reads no vertex buffer goes through
		// configureEmptyVertexInputState() instead.
		if ( format.bindingDescriptions().empty() || format.attributeDescriptions().empty() )
		{
			TraceError{TracerTag} << "There is no binding or vertex attribute !";

			return false;
		}

		/* Copied: the key and a later recreation read them long after the format may be gone. */
		m_vertexBindings = format.bindingDescriptions();
		m_vertexAttributes = format.attributeDescriptions();

		m_vertexInputState = {};
		m_vertexInputState.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
		m_vertexInputState.flags = flags;
		m_vertexInputState.vertexBindingDescriptionCount = static_cast< uint32_t >(m_vertexBindings.size());
		// The pointers refer to the member copies, so they are taken after the assignments above.
		// Code that changes either list later has to set count and pointer again.
		m_vertexInputState.pVertexBindingDescriptions = m_vertexBindings.data();
		m_vertexInputState.vertexAttributeDescriptionCount = static_cast< uint32_t >(m_vertexAttributes.size());
		m_vertexInputState.pVertexAttributeDescriptions = m_vertexAttributes.data();

		m_createInfo.pVertexInputState = &m_vertexInputState;

		return true;
	}

	bool
	GraphicsPipeline::configureInputAssemblyState (const Graphics::VertexBufferFormat & format, VkPipelineInputAssemblyStateCreateFlags flags)
	{
		const auto & bindings = format.bindings();

		// Topology and restart flag are read from one binding only, the first entry, and its key
		// has to be 0. An empty list and a first key other than 0 end in the same message.
		if ( bindings.empty() || bindings.begin()->first != 0 )
		{
			TraceError{TracerTag} << "The first binding is a null pointer !";

			return false;
		}

		const auto & binding = bindings.begin()->second;
		const auto topology = static_cast< int32_t >(binding.topology());

		// The cast below keeps the number, so the values of Graphics::Topology up to PatchList
		// have to equal those of VkPrimitiveTopology. A value outside that range returns false
		// without a trace.
		if ( topology < 0 || topology > static_cast< int32_t >(Graphics::Topology::PatchList) )
		{
			return false;
		}

		return this->configureInputAssemblyState(static_cast< VkPrimitiveTopology >(topology), binding.isFlagEnabled(Graphics::VertexBufferBinding::PrimitiveRestart), flags);
	}

	// The state is built in layers: defaults first, then the options if there are any, then the
	// front face inversion, then the depth bias. With null options the result is filled polygons,
	// back faces culled and counter-clockwise front faces.
	bool
	GraphicsPipeline::configureRasterizationState (Graphics::RenderPassType renderPassType, const Graphics::RasterizationOptions * options,
		VkPipelineRasterizationStateCreateFlags flags, bool invertFrontFace)
	{
		VkPipelineRasterizationStateCreateInfo state{};
		state.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
		state.flags = flags;
		state.depthClampEnable = VK_FALSE;
		state.rasterizerDiscardEnable = VK_FALSE;
		state.lineWidth = 1.0F;
		state.polygonMode = VK_POLYGON_MODE_FILL;
		state.cullMode = VK_CULL_MODE_BACK_BIT;
		state.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;

		if ( options != nullptr )
		{
			switch ( options->polygonMode )
			{
				// Line and Point rely on the fillModeNonSolid device feature, and FillRectangle on
				// the VK_NV_fill_rectangle extension, so the device has to be created with them
				// before such options are used.
				case Graphics::PolygonMode::Line :
					state.polygonMode = VK_POLYGON_MODE_LINE;
					break;

				case Graphics::PolygonMode::Point :
					state.polygonMode = VK_POLYGON_MODE_POINT;
					break;

				case Graphics::PolygonMode::FillRectangle :
					state.polygonMode = VK_POLYGON_MODE_FILL_RECTANGLE_NV;
					break;

				case Graphics::PolygonMode::Invalid :
				case Graphics::PolygonMode::Fill :
				default :
					state.polygonMode = VK_POLYGON_MODE_FILL;
					break;
			}

			switch ( options->cullingMode )
			{
				case Graphics::CullingMode::None :
					state.cullMode = VK_CULL_MODE_NONE;
					break;

				case Graphics::CullingMode::Front :
					state.cullMode = VK_CULL_MODE_FRONT_BIT;
					break;

				case Graphics::CullingMode::Both :
					state.cullMode = VK_CULL_MODE_FRONT_AND_BACK;
					break;

				case Graphics::CullingMode::Invalid :
				case Graphics::CullingMode::Back :
				default :
					state.cullMode = VK_CULL_MODE_BACK_BIT;
					break;
			}

			state.frontFace = options->frontFaceClockwise ? VK_FRONT_FACE_CLOCKWISE : VK_FRONT_FACE_COUNTER_CLOCKWISE;
		}

		// Inverting comes after the options so that it flips whichever winding they chose:
		// clockwise options become counter-clockwise, and the default counter-clockwise becomes
		// clockwise.
		if ( invertFrontFace )
		{
			state.frontFace = state.frontFace == VK_FRONT_FACE_CLOCKWISE ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
		}

		// A bias set in the options wins over the one for light passes. Options with
		// depthBiasEnabled off do not switch the light pass bias off: the second branch still
		// applies.
		if ( options != nullptr && options->depthBiasEnabled )
		{
			state.depthBiasEnable = VK_TRUE;
			state.depthBiasConstantFactor = options->depthBiasConstantFactor;
			state.depthBiasClamp = options->depthBiasClamp;
			state.depthBiasSlopeFactor = options->depthBiasSlopeFactor;
		}
		else if ( isLightPass(renderPassType) )
		{
			/* Light passes draw again over the surface of the ambient pass: pull them towards the viewer. */
			state.depthBiasEnable = VK_TRUE;
			state.depthBiasConstantFactor = 0.0F;
			state.depthBiasClamp = 0.0F;
			// The slope factor multiplies the polygon's maximum depth slope. With a slope of 0.002
			// the bias is -0.002, so a fragment at 0.500 is tested as 0.498; a polygon facing the
			// viewer has slope 0 and gets no bias, which the less-or-equal depth test has to
			// cover.
			state.depthBiasSlopeFactor = -1.0F;
		}

		return this->configureRasterizationState(state);
	}

	bool
	GraphicsPipeline::configureMultisampleState (const Graphics::RenderTarget::Abstract & renderTarget, VkPipelineMultisampleStateCreateFlags flags)
	{
		// The overload called below refuses zero as well; testing here lets the warning carry the
		// id of the render target.
		if ( renderTarget.samples() == 0 )
		{
			TraceWarning{TracerTag} << "No samples is requested from the render target '" << renderTarget.id() << "' !";

			return false;
		}

		return this->configureMultisampleState(renderTarget.samples(), flags);
	}

	bool
	GraphicsPipeline::configureDepthStencilState (Graphics::RenderPassType renderPassType, const Graphics::RenderableInstance::Abstract & instance,
		VkPipelineDepthStencilStateCreateFlags flags)
	{
		VkPipelineDepthStencilStateCreateInfo state{};
		state.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
		state.flags = flags;

		// The instance's depth flags are ignored in light passes. The test stays on so that hidden
		// surfaces receive no light, and writing stays off because the biased depth would
		// otherwise replace the one already stored.
		if ( isLightPass(renderPassType) )
		{
			state.depthTestEnable = VK_TRUE;
			state.depthWriteEnable = VK_FALSE;
		}
		else
		{
			state.depthTestEnable = instance.isFlagEnabled(Graphics::RenderableInstance::Abstract::DisableDepthTest) ? VK_FALSE : VK_TRUE;
			state.depthWriteEnable = instance.isFlagEnabled(Graphics::RenderableInstance::Abstract::DisableDepthWrite) ? VK_FALSE : VK_TRUE;
		}

		// Equality has to pass: a light pass redraws a surface at the depth already in the buffer,
		// and with a strict comparison its unbiased fragments would be rejected.
		state.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
		state.depthBoundsTestEnable = VK_FALSE;
		state.minDepthBounds = 0.0F;
		state.maxDepthBounds = 1.0F;
		state.stencilTestEnable = VK_FALSE;

		return this->configureDepthStencilState(state);
	}

	bool
	GraphicsPipeline::configureColorBlendState (Graphics::RenderPassType renderPassType, const Graphics::Material::Interface * material,
		const Base::PixelFactory::Color< float > & blendConstants, VkPipelineColorBlendStateCreateFlags flags)
	{
		// Attachments that are already present are kept. The pass type and the material then have
		// no influence, and only the flags and blend constants are taken from this call.
		if ( m_colorBlendAttachments.empty() )
		{
			VkPipelineColorBlendAttachmentState attachment{};
			attachment.colorBlendOp = VK_BLEND_OP_ADD;
			attachment.alphaBlendOp = VK_BLEND_OP_ADD;
			attachment.colorWriteMask = AllChannels;

			// A missing material counts as opaque. One that requires a grab pass counts as blended
			// even when its BlendingEnabled flag is off.
			const bool opaque = material == nullptr || (!material->requiresGrabPass() && !material->isFlagEnabled(Graphics::Material::BlendingEnabled));

			if ( isLightPass(renderPassType) )
			{
				attachment.blendEnable = VK_TRUE;

				if ( opaque )
				{
					// Light adds up over the passes: 0.2 in the target plus 0.3 from this light
					// gives 0.5. The target's alpha is replaced by the source's.
					attachment.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
					attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
					attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
					attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
				}
				else
				{
					// The light is weighted by the surface's opacity before it is added: a source
					// of 0.4 with alpha 0.5 over 0.3 gives 0.2 + 0.3 = 0.5. The target's alpha is
					// left untouched.
					attachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
					attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
					attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
					attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
				}
			}
			else if ( opaque )
			{
				// With blending off the factors have no effect on the image, but getKey() writes
				// them, so they are given fixed values.
				attachment.blendEnable = VK_FALSE;
				attachment.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
				attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ZERO;
				attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
				attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
			}
			else
			{
				attachment.blendEnable = VK_TRUE;

				// The material cannot be null here, since a null one made opaque true and took the
				// branch above.
				switch ( material->blendingMode() )
				{
					// The source colour scales what is already in the target: 0.6 over 0.5 gives
					// 0.3, and white leaves the target colour unchanged.
					case Graphics::BlendingMode::Multiply :
						attachment.srcColorBlendFactor = VK_BLEND_FACTOR_ZERO;
						attachment.dstColorBlendFactor = VK_BLEND_FACTOR_SRC_COLOR;
						attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
						attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_DST_ALPHA;
						break;

					case Graphics::BlendingMode::Add :
						attachment.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
						attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
						attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
						attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
						break;

					// Classic transparency: a source of 0.8 with alpha 0.25 over 0.4 gives 0.2 +
					// 0.3 = 0.5. A material that is not opaque but has mode None is blended this
					// way too.
					case Graphics::BlendingMode::Normal :
					case Graphics::BlendingMode::None :
					default :
						attachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
						attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
						attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
						attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
						break;
				}
			}

			// One attachment is enough at this point; finalize() repeats it when the first subpass
			// has more colour attachments.
			m_colorBlendAttachments.emplace_back(attachment);
		}

		m_colorBlendState = {};
		m_colorBlendState.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
		m_colorBlendState.flags = flags;
		m_colorBlendState.logicOpEnable = VK_FALSE;
		m_colorBlendState.logicOp = VK_LOGIC_OP_COPY;
		m_colorBlendState.attachmentCount = static_cast< uint32_t >(m_colorBlendAttachments.size());
		m_colorBlendState.pAttachments = m_colorBlendAttachments.data();
		// None of the factors chosen above reads the blend constants, yet they are part of the
		// pipeline key unless they are a dynamic state.
		m_colorBlendState.blendConstants[0] = blendConstants.red();
		m_colorBlendState.blendConstants[1] = blendConstants.green();
		m_colorBlendState.blendConstants[2] = blendConstants.blue();
		m_colorBlendState.blendConstants[3] = blendConstants.alpha();

		m_createInfo.pColorBlendState = &m_colorBlendState;

		return true;
	}

	// Stages, layout and the other states are reused from m_createInfo, so finalize() must have
	// filled them before. The checks on device, target and framebuffer come before the first
	// change to the stored state.
	bool
	GraphicsPipeline::recreateOnHardware (const Graphics::RenderTarget::Abstract & renderTarget, uint32_t width, uint32_t height)
	{
		if ( !this->hasDevice() )
		{
			TraceError{TracerTag} << "No device to create this graphics pipeline !";

			return false;
		}

		if ( !renderTarget.isReadyForRendering() )
		{
			TraceError{TracerTag} << "The renderable target '" << renderTarget.id() << "' is not ready for rendering. Recreation from a resize (" << width << "x" << height << ") cancelled ...";

			return false;
		}

		const auto * framebuffer = renderTarget.framebuffer();

		if ( framebuffer == nullptr || framebuffer->renderPass() == nullptr )
		{
			TraceError{TracerTag} << "The renderable target '" << renderTarget.id() << "' has no framebuffer to recreate the graphics pipeline !";

			return false;
		}

		// Only the first viewport and scissor are replaced, and the viewport flags go back to 0. A
		// zero width or height is refused there, before anything is changed.
		if ( !this->rewriteViewport(width, height, 0) )
		{
			TraceError{TracerTag} << "Unable to configure viewport state !";

			return false;
		}

		// The target may have a different render pass than at the last creation, so the handle is
		// read again. The new size and render pass remain in m_createInfo even when the creation
		// that follows fails.
		m_createInfo.renderPass = framebuffer->renderPass()->handle();

		/* On failure the previous pipeline stays current. */
		return this->createOnHardware();
	}

	bool
	GraphicsPipeline::recreateOnHardware (const Graphics::RenderTarget::Abstract & renderTarget)
	{
		if ( !this->hasDevice() )
		{
			TraceError{TracerTag} << "No device to create this graphics pipeline !";

			return false;
		}

		if ( !renderTarget.isReadyForRendering() )
		{
			TraceError{TracerTag} << "The renderable target '" << renderTarget.id() << "' is not ready for rendering. General recreation cancelled ...";

			return false;
		}

		// The size is read only once the target is known to be ready. The other overload repeats
		// both checks because it can also be called directly.
		return this->recreateOnHardware(renderTarget, renderTarget.width(), renderTarget.height());
	}
}
