/*
 * Builds a three-stage program that draws the tangent frame of each vertex as coloured lines. The
 * vertex stage projects the position and the three axis directions, the geometry stage turns each
 * direction into a line of constant screen length, and the fragment stage writes the interpolated
 * colour. The Axes table feeds the first two stages, so the names one writes are the names the
 * other reads. Generation must run vertex, geometry, fragment, because each later stage is
 * connected to the one before it, and the push constant ranges are read from the vertex shader
 * once it exists.
 */
#include "TBNSpaceRendering.hpp"

#include <array>

#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Tessaline/Program.hpp"
#include "Tracer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"

namespace Ovl::Tessaline::Generator
{
	using namespace Declaration;

	namespace
	{
		/** @brief One axis of the tangent frame: the vertex output carrying it, its attribute, its GLSL prefix and colour. */
		struct Axis
		{
			// The vertex stage declares its output under this name and the geometry stage reads it
			// as an array, one element per triangle corner.
			const char * clipSpaceName;
			Graphics::VertexAttributeType attribute;
			// Starts the names of the local constants written for the axis (tangentClip,
			// tangentLen, tangentScale). The three axes share one loop body in the shader, so two
			// equal prefixes would declare the same constant twice.
			const char * prefix;
			// Must be the name of one of the colour constants written at the top of the geometry
			// shader's main body.
			const char * color;
		};

		// The number of entries is tied to MaxGeometryVertices: 3 axes * 2 line ends * 3 triangle
		// corners = 18. A fourth axis would need 24.
		constexpr std::array< Axis, 3 > Axes{{
			{"svTangentClipSpace", Graphics::VertexAttributeType::Tangent, "tangent", "Red"},
			{"svBinormalClipSpace", Graphics::VertexAttributeType::Binormal, "binormal", "Green"},
			{"svNormalClipSpace", Graphics::VertexAttributeType::Normal, "normal", "Blue"}
		}};
	}

	TBNSpaceRendering::TBNSpaceRendering (std::string name, std::shared_ptr< const Graphics::RenderTarget::Abstract > renderTarget, std::shared_ptr< const Graphics::RenderableInstance::Abstract > renderableInstance, uint32_t layerIndex)
		: Abstract{std::move(name), std::move(renderTarget), std::move(renderableInstance), layerIndex}
	{

	}

	// Gathers what makes two programs differ, in a fixed order of fields. Anything new that
	// changes the generated text or the pipeline has to enter the key too, or two different
	// programs would share one cache entry.
	Base::ExactKey
	TBNSpaceRendering::computeProgramCacheKey () const
	{
		const auto target = this->renderTarget();

		Base::ExactKey key;
		key.appendText(ClassId);
		key.appendNumber(this->renderPassKeyField());
		// A null target counts as one that is not a cubemap; the test comes first so that the
		// pointer is not followed.
		key.appendNumber(target != nullptr && target->isCubemap() ? 1 : 0);

		// Without an instance or a renderable the name is left out, and the key is made of the
		// other fields.
		if ( const auto & instance = this->renderableInstance(); instance != nullptr && instance->renderable() != nullptr )
		{
			key.appendText(instance->renderable()->name());
		}

		key.appendNumber(this->layerIndex());
		// The flags choose instancing, billboarding and previous matrices, and with them the
		// inputs of the vertex shader.
		key.appendNumber(this->flags());

		return key;
	}

	void
	TBNSpaceRendering::prepareUniformSets (SetIndexes & setIndexes)
	{
		/* Instanced model matrices are combined with the view's projection; otherwise the push constants hold the whole matrix. */
		if ( this->isFlagEnabled(UseInstancing) )
		{
			// The vertex shader declares the view block under this same flag. The two conditions
			// must stay equal, or the shader would read a set that was not enabled here.
			setIndexes.enableSet(SetType::PerView);
		}
	}

	bool
	TBNSpaceRendering::onGenerateShadersCode (Program & program)
	{
		// The short circuit matters: the geometry stage reads the program's vertex shader and the
		// fragment stage its geometry shader, so a failure must stop the stages that follow.
		return this->generateVertexShader(program) && this->generateGeometryShader(program) && this->generateFragmentShader(program);
	}

	bool
	TBNSpaceRendering::generateVertexShader (Program & program)
	{
		auto * vertexShader = program.initVertexShader(this->name() + "VertexShader", this->isFlagEnabled(UseInstancing), false, this->isFlagEnabled(UseBillboarding), false, false);

		if ( vertexShader == nullptr )
		{
			return false;
		}

		// Lets the variables passed between stages carry explicit locations.
		vertexShader->setExtensionBehavior("GL_ARB_separate_shader_objects", "enable");

		if ( this->isFlagEnabled(UseUprightBillboarding) )
		{
			vertexShader->enableFeature(VertexFeature::UprightBillBoarding);
		}

		if ( this->isFlagEnabled(UsePreviousInstanceMatrices) )
		{
			vertexShader->enableFeature(VertexFeature::PreviousModelMatrixAttribute);
		}

		// The result is carried through the loop below, so the first refused attribute skips the
		// remaining ones and one test reports them all.
		bool declared = vertexShader->declare(InputAttribute{Graphics::VertexAttributeType::Position});

		for ( const auto & axis : Axes )
		{
			declared = declared && vertexShader->declare(InputAttribute{axis.attribute});
		}

		if ( !declared || !this->declareMatrixPushConstantBlock(*vertexShader) || (this->isFlagEnabled(UseInstancing) && !this->declareViewUniformBlock(*vertexShader, 0)) )
		{
			TraceError{TracerTag} << "Unable to declare the interface of the vertex shader '" << vertexShader->name() << "' !";

			return false;
		}

		std::string modelViewProjection;

		// The expression is GLSL text, not a value. It is pasted four times below, once for the
		// position and once for each axis.
		if ( !vertexShader->modelViewProjectionMatrixExpression(modelViewProjection) )
		{
			TraceError{TracerTag} << "Unable to get the model-view-projection matrix of the vertex shader '" << vertexShader->name() << "' !";

			return false;
		}

		for ( const auto & axis : Axes )
		{
			if ( !vertexShader->declare(StageOutput{this->getNextShaderVariableLocation(), "vec4", axis.clipSpaceName}) )
			{
				TraceError{TracerTag} << "Unable to declare the output '" << axis.clipSpaceName << "' of the vertex shader '" << vertexShader->name() << "' !";

				return false;
			}
		}

		/* The directions go to clip space as vectors (w = 0): the geometry stage measures their projection. */
		{
			Code code{*vertexShader, Location::Output};
			code << "gl_Position = " << modelViewProjection << " * vec4(" << getVertexAttributeVariableName(Graphics::VertexAttributeType::Position) << ", 1.0);";

			for ( const auto & axis : Axes )
			{
				// A w of 0 cancels the translation of the matrix. The length of the result does
				// not matter, since the geometry stage divides by it.
				code << Line::End << axis.clipSpaceName << " = " << modelViewProjection << " * vec4(" << getVertexAttributeVariableName(axis.attribute) << ", 0.0);";
			}
		}

		// Comes after the declarations and the body, and before the geometry stage, whose
		// connection refuses a vertex shader that is not generated.
		return this->generateStageSourceCode(*vertexShader, TracerTag);
	}

	bool
	TBNSpaceRendering::generateGeometryShader (Program & program)
	{
		auto * geometryShader = program.initGeometryShader(this->name() + "GeometryShader",
			InputPrimitive{InputPrimitive::Primitive::Triangles}, OutputPrimitive{OutputPrimitive::Primitive::LineStrip, MaxGeometryVertices});
		const auto * vertexShader = program.vertexShader();

		if ( geometryShader == nullptr || vertexShader == nullptr )
		{
			return false;
		}

		geometryShader->setExtensionBehavior("GL_ARB_separate_shader_objects", "enable");

		// Declares the same matrix block as the vertex stage, then takes the three clip space
		// vectors as inputs.
		if ( !this->declareMatrixPushConstantBlock(*geometryShader) || !geometryShader->connectFromPreviousShader(*vertexShader) )
		{
			TraceError{TracerTag} << "Unable to connect the geometry shader '" << geometryShader->name() << "' to the vertex shader !";

			return false;
		}

		if ( !geometryShader->declare(StageOutput{this->getNextShaderVariableLocation(), "vec4", "svPrimaryVertexColor", "smooth"}) )
		{
			TraceError{TracerTag} << "Unable to declare the colour output of the geometry shader '" << geometryShader->name() << "' !";

			return false;
		}

		{
			// The clip space offset is multiplied by w because the hardware later divides by w.
			// With w = 10, ndcScale is 0.03 * 10 = 0.3; a projected direction (3, 4) has length 5,
			// so its scale is 0.06 and the offset (0.18, 0.24), of length 0.3. After the division
			// it measures 0.03, as it would at any other positive w.
			Code code{*geometryShader, Location::Main};
			code << "const vec4 Black = vec4(0.13, 0.13, 0.13, 1.0);" << Line::End
				<< "const vec4 Red = vec4(1.0, 0.0, 0.0, 1.0);" << Line::End
				<< "const vec4 Green = vec4(0.0, 1.0, 0.0, 1.0);" << Line::End
				<< "const vec4 Blue = vec4(0.0, 0.0, 1.0, 1.0);" << Line::End
				<< "const float TargetNDCLength = " << TargetNDCLength << ";" << Line::End
				<< Line::End
				<< "for ( int index = 0; index < gl_in.length(); index++ )" << Line::End
				<< "{" << Line::End
				<< "\tconst vec4 baseClipPos = gl_in[index].gl_Position;" << Line::End
				<< "\tconst float ndcScale = TargetNDCLength * baseClipPos.w;" << Line::End;

			for ( const auto & axis : Axes )
			{
				const std::string clip = std::string{axis.prefix} + "Clip";
				const std::string length = std::string{axis.prefix} + "Len";
				const std::string scale = std::string{axis.prefix} + "Scale";

				// A projected length of 0.0001 or less gives a scale of 0 instead of a division by
				// almost nothing, and both line ends coincide. The tip keeps the z and w of the
				// base, so both ends are divided by the same w and lie at the same depth.
				// EndPrimitive closes the strip, otherwise the next axis would be joined to this
				// one.
				code << Line::End
					<< "\tconst vec4 " << clip << " = " << axis.clipSpaceName << "[index];" << Line::End
					<< "\tconst float " << length << " = length(" << clip << ".xy);" << Line::End
					<< "\tconst float " << scale << " = " << length << " > 0.0001 ? ndcScale / " << length << " : 0.0;" << Line::End
					<< "\tgl_Position = baseClipPos;" << Line::End
					<< "\tsvPrimaryVertexColor = Black;" << Line::End
					<< "\tEmitVertex();" << Line::End
					<< "\tgl_Position = vec4(baseClipPos.xy + " << clip << ".xy * " << scale << ", baseClipPos.zw);" << Line::End
					<< "\tsvPrimaryVertexColor = " << axis.color << ";" << Line::End
					<< "\tEmitVertex();" << Line::End
					<< "\tEndPrimitive();" << Line::End;
			}

			code << "}";
		}

		return this->generateStageSourceCode(*geometryShader, TracerTag);
	}

	bool
	TBNSpaceRendering::generateFragmentShader (Program & program)
	{
		auto * fragmentShader = this->openFragmentStage(program, program.geometryShader(), TracerTag);

		if ( fragmentShader == nullptr )
		{
			return false;
		}

		if ( !fragmentShader->declare(OutputFragment{0, "vec4", "svOutputFragment"}) )
		{
			TraceError{TracerTag} << "Unable to declare the output of the fragment shader '" << fragmentShader->name() << "' !";

			return false;
		}

		// The colour is already interpolated between the dark base and the tip, so no lighting or
		// texture is read.
		Code{*fragmentShader, Location::Output} << "svOutputFragment = svPrimaryVertexColor;";

		return this->generateStageSourceCode(*fragmentShader, TracerTag);
	}

	bool
	TBNSpaceRendering::onCreateDataLayouts (Graphics::Renderer & /*renderer*/, const SetIndexes & /*setIndexes*/, SetLayouts & /*setLayouts*/, PushConstantRanges & pushConstantRanges)
	{
		// One range serves both stages because both declare the block through the same method, so
		// reading the vertex shader's blocks is enough. Vulkan expects a push of constants to name
		// all the stages of the range it overlaps.
		generatePushConstantRanges(this->shaderProgram()->vertexShader()->pushConstantBlocks(), pushConstantRanges, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_GEOMETRY_BIT);

		return true;
	}

	bool
	TBNSpaceRendering::onGraphicsPipelineConfiguration (const Program & /*program*/, Vulkan::GraphicsPipeline & pipeline)
	{
		const auto & instance = this->renderableInstance();

		// The depth and stencil configuration below takes the instance by reference, so a null one
		// must be turned away first.
		if ( instance == nullptr )
		{
			TraceError{TracerTag} << "The renderable instance pointer is null !";

			return false;
		}

		// Neither state is baked into the pipeline, so both must be set on the command buffer
		// before the draw.
		if ( !pipeline.configureDynamicStates({VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR}) )
		{
			TraceError{TracerTag} << "Unable to configure the graphics pipeline dynamic states !";

			return false;
		}

		if ( !pipeline.configureRasterizationState(Graphics::RenderPassType::SimplePass, nullptr) )
		{
			TraceError{TracerTag} << "Unable to configure the graphics pipeline rasterization state !";

			return false;
		}

		if ( !pipeline.configureDepthStencilState(Graphics::RenderPassType::SimplePass, *instance) )
		{
			TraceError{TracerTag} << "Unable to configure the graphics pipeline depth/stencil state !";

			return false;
		}

		/* The colour blend stays the pipeline's default: one opaque attachment. */
		return true;
	}
}
