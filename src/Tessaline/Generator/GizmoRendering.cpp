/*
 * Builds a two-stage program that draws vertex-coloured geometry, with its matrix and highlight
 * factor supplied as push constants and no descriptor set enabled. The inherited
 * generateShaderProgram() drives the hooks here: cache key first, then the stages, the data layout
 * and the pipeline state. The vertex stage has to exist before the rest, because the fragment
 * stage takes its inputs from it and the push-constant range is computed from its blocks. Both
 * stages declare the same block, so they agree on its offsets.
 */
#include "GizmoRendering.hpp"

#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "ScreenSpaceStates.hpp"
#include "Tessaline/Names.hpp"
#include "Tessaline/Program.hpp"
#include "Tracer.hpp"

namespace Ovl::Tessaline::Generator
{
	using namespace Declaration;

	// The base receives no renderable instance, so no generator flag is derived; the topology and
	// geometry flags given here describe the vertex buffer format instead.
	GizmoRendering::GizmoRendering (std::string name, std::shared_ptr< const Graphics::RenderTarget::Abstract > renderTarget, Graphics::Topology topology, uint32_t geometryFlags)
		: Abstract{std::move(name), std::move(renderTarget), nullptr, 0}
	{
		this->setTopology(topology);
		this->setVertexFlags(geometryFlags);
	}

	Base::ExactKey
	GizmoRendering::computeProgramCacheKey () const
	{
		const auto target = this->renderTarget();

		Base::ExactKey key;
		key.appendText(ClassId);
		// The pipeline is made for one render pass, so its handle is part of the key; this field
		// is 0 without a target or an override framebuffer.
		key.appendNumber(this->renderPassKeyField());
		key.appendNumber(target != nullptr && target->isCubemap() ? 1 : 0);

		return key;
	}

	void
	GizmoRendering::prepareUniformSets (SetIndexes & /*setIndexes*/)
	{
		/* No descriptor set: the matrix and the highlight are push constants. */
	}

	PushConstantBlock
	GizmoRendering::matricesBlock ()
	{
		// Member order fixes the offsets that the pushing code must match: the matrix fills bytes
		// 0 to 63, frameIndex sits at 64 and highlightFactor at 68, 72 bytes in all and within the
		// guaranteed 128.
		PushConstantBlock block{"Matrices", "pcMatrices"};
		block.addMember(VariableType::Mat4, "modelViewProjectionMatrix");
		block.addMember(VariableType::Float, "frameIndex");
		block.addMember(VariableType::Float, "highlightFactor");

		return block;
	}

	bool
	GizmoRendering::onGenerateShadersCode (Program & program)
	{
		return this->generateVertexShader(program) && this->generateFragmentShader(program);
	}

	bool
	GizmoRendering::generateVertexShader (Program & program)
	{
		auto * vertexShader = program.initVertexShader(this->name() + "VertexShader");

		if ( vertexShader == nullptr )
		{
			return false;
		}

		vertexShader->setExtensionBehavior("GL_ARB_separate_shader_objects", "enable");

		// The chain stops at the first refused declaration. On a fresh generator the colour output
		// gets location 0.
		if ( !vertexShader->declare(matricesBlock()) ||
			 !vertexShader->declare(InputAttribute{Graphics::VertexAttributeType::Position}) ||
			 !vertexShader->declare(StageOutput{this->getNextShaderVariableLocation(), "vec4", "svPrimaryVertexColor", "smooth"}) ||
			 !vertexShader->declare(InputAttribute{Graphics::VertexAttributeType::VertexColor}) )
		{
			TraceError{TracerTag} << "Unable to declare the interface of the vertex shader '" << vertexShader->name() << "' !";

			return false;
		}

		Code{*vertexShader, Location::Output} << "gl_Position = " << MatrixPC("modelViewProjectionMatrix") << " * vec4(vaVertex, 1.0);" << Line::End
			<< "svPrimaryVertexColor = vaColor;";

		return this->generateStageSourceCode(*vertexShader, TracerTag);
	}

	bool
	GizmoRendering::generateFragmentShader (Program & program)
	{
		// The colour input comes from the vertex stage's outputs, so it is not declared again
		// below.
		auto * fragmentShader = this->openFragmentStage(program, program.vertexShader(), TracerTag);

		if ( fragmentShader == nullptr )
		{
			return false;
		}

		if ( !fragmentShader->declare(matricesBlock()) ||
			 !fragmentShader->declare(OutputFragment{0, "vec4", "svOutputFragment"}) )
		{
			TraceError{TracerTag} << "Unable to declare the interface of the fragment shader '" << fragmentShader->name() << "' !";

			return false;
		}

		/* A highlight factor above 1 moves the colour towards white by the excess (white from 2); alpha is kept. */
		Code{*fragmentShader, Location::Output} << "float hf = " << MatrixPC("highlightFactor") << ";" << Line::End
			<< "vec4 baseColor = svPrimaryVertexColor;" << Line::End
			<< "svOutputFragment = vec4(mix(baseColor.rgb, vec3(1.0), clamp(hf - 1.0, 0.0, 1.0)), baseColor.a);";

		return this->generateStageSourceCode(*fragmentShader, TracerTag);
	}

	bool
	GizmoRendering::onCreateDataLayouts (Graphics::Renderer & /*renderer*/, const SetIndexes & /*setIndexes*/, SetLayouts & /*setLayouts*/, PushConstantRanges & pushConstantRanges)
	{
		// One block gives one range, offset 0 and size 72, visible to both stages. Appending the
		// fragment stage's identical block as well would add a second range at offset 72.
		generatePushConstantRanges(this->shaderProgram()->vertexShader()->pushConstantBlocks(), pushConstantRanges, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT);

		return true;
	}

	bool
	GizmoRendering::onGraphicsPipelineConfiguration (const Program & /*program*/, Vulkan::GraphicsPipeline & pipeline)
	{
		return configureScreenSpaceStates(pipeline, false, TracerTag);
	}
}
