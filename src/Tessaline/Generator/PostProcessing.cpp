/*
 * Builds the shaders and pipeline state of one full-screen pass that runs a chain of effects over
 * an image. The vertex stage hands the position straight to the rasterizer and forwards the
 * texture coordinates, while the fragment stage keeps a running colour in one global variable that
 * the effects' code works on. The effect list given at construction feeds both the cache key and
 * the fragment source, so the two have to stay in step. The vertex shader must exist first: the
 * fragment stage is opened from it, and the push-constant ranges are read from its blocks.
 */
#include "PostProcessing.hpp"

#include <algorithm>

#include "Graphics/PostProcessEffect.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/Renderer.hpp"
#include "ScreenSpaceStates.hpp"
#include "Tessaline/Keys.hpp"
#include "Tessaline/Program.hpp"
#include "Tracer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"

namespace Ovl::Tessaline::Generator
{
	using namespace Declaration;

	PostProcessing::PostProcessing (std::string name, std::shared_ptr< const Graphics::RenderTarget::Abstract > renderTarget, Graphics::Topology topology, uint32_t geometryFlags, Effects effects)
		: Abstract{std::move(name), std::move(renderTarget), nullptr, 0}, m_effects{std::move(effects)}
	{
		// No renderable instance stands behind this pass (the base receives null and layer 0), so
		// the topology and the vertex flags are set by hand from the arguments.
		this->setTopology(topology);
		this->setVertexFlags(geometryFlags);
	}

	Base::ExactKey
	PostProcessing::computeProgramCacheKey () const
	{
		Base::ExactKey key;
		key.appendText(ClassId);
		key.appendNumber(this->renderPassKeyField());
		// The count, then the serials in chain order: effects of serials 7 and 9 append 2, 7, 9,
		// and the same two swapped append 2, 9, 7.
		key.appendNumber(m_effects.size());

		/* The serial, not the address: a new effect made where a destroyed one lived is another program. */
		for ( const auto & effect : m_effects )
		{
			// A null entry keeps its place in the key as 0; generateFragmentShader refuses it
			// later.
			key.appendNumber(effect != nullptr ? effect->effectSerial() : 0);
		}

		return key;
	}

	void
	PostProcessing::prepareUniformSets (SetIndexes & setIndexes)
	{
		/* The post-processor's input images: set 0. */
		setIndexes.enableSet(SetType::PerModel);
	}

	PushConstantBlock
	PostProcessing::postProcessingBlock ()
	{
		PushConstantBlock block{"PostProcessing", "pcPostProcessing"};
		block.addMember(VariableType::Vec2, "frameSize");
		block.addMember(VariableType::Float, "time");
		block.addMember(VariableType::Float, "deltaTime");

		return block;
	}

	bool
	PostProcessing::onGenerateShadersCode (Program & program)
	{
		return this->generateVertexShader(program) && this->generateFragmentShader(program);
	}

	bool
	PostProcessing::generateVertexShader (Program & program)
	{
		auto * vertexShader = program.initVertexShader(this->name() + "VertexShader");

		if ( vertexShader == nullptr )
		{
			return false;
		}

		vertexShader->setExtensionBehavior("GL_ARB_separate_shader_objects", "enable");

		// The position alone would do for this stage's own code, but the push-constant block must
		// be declared here too, because onCreateDataLayouts reads only the vertex shader's blocks.
		if ( !vertexShader->declare(postProcessingBlock()) || !vertexShader->declare(InputAttribute{Graphics::VertexAttributeType::Position}) )
		{
			TraceError{TracerTag} << "Unable to declare the push constants and the position of the vertex shader '" << vertexShader->name() << "' !";

			return false;
		}

		// No matrix is applied: the quad's vertices must already be in clip space, and with w at 1
		// the perspective divide leaves them unchanged.
		Code{*vertexShader, Location::Output} << "gl_Position = vec4(vaVertex, 1.0);";

		if ( !this->passPrimaryTextureCoordinates(*vertexShader, TracerTag) )
		{
			return false;
		}

		return this->generateStageSourceCode(*vertexShader, TracerTag);
	}

	bool
	PostProcessing::generateFragmentShader (Program & program)
	{
		auto * fragmentShader = this->openFragmentStage(program, program.vertexShader(), TracerTag);

		if ( fragmentShader == nullptr )
		{
			return false;
		}

		if ( !fragmentShader->declare(postProcessingBlock()) ||
			 !fragmentShader->declare(Sampler{program.setIndexes().set(SetType::PerModel), 0, "sampler2D", Keys::Uniform::PrimarySampler}) ||
			 !fragmentShader->declare(OutputFragment{0, "vec4", "svOutputFragment"}) )
		{
			TraceError{TracerTag} << "Unable to declare the push constants, the sampler and the output of the fragment shader '" << fragmentShader->name() << "' !";

			return false;
		}

		// An empty chain is valid and gives a plain copy of the input, without the global colour
		// variable.
		if ( m_effects.empty() )
		{
			Code{*fragmentShader, Location::Output} << "svOutputFragment = texture(uPrimarySampler, sv2DTexCoord0);";

			return this->generateStageSourceCode(*fragmentShader, TracerTag);
		}

		using Graphics::PostProcessor;

		// Declared at file scope, so that functions added by an effect can reach it as well as the
		// main body.
		Code{*fragmentShader, Location::Top} << "vec4 " << PostProcessor::Fragment << ';';

		/* An effect that reads the frame itself supplies the chain colour. */
		const bool fetchOverridden = std::ranges::any_of(m_effects, [] (const auto & effect) {
			return effect != nullptr && effect->overrideFragmentFetching();
		});

		if ( !fetchOverridden )
		{
			// Emitted before the loop below, so that the first effect finds the sampled colour
			// already in place.
			Code{*fragmentShader, Location::Main} << PostProcessor::Fragment << " = texture(" << Keys::Uniform::PrimarySampler << ", " << Keys::ShaderVariable::Primary2DTextureCoordinates << ");";
		}

		for ( const auto & effect : m_effects )
		{
			if ( effect == nullptr || !effect->generateFragmentShaderCode(*this, *fragmentShader) )
			{
				TraceError{TracerTag} << "Unable to generate fragment shader code for a post-processing effect !";

				return false;
			}
		}

		Code{*fragmentShader, Location::Output} << "svOutputFragment = " << PostProcessor::Fragment << ';';

		return this->generateStageSourceCode(*fragmentShader, TracerTag);
	}

	bool
	PostProcessing::onCreateDataLayouts (Graphics::Renderer & renderer, const SetIndexes & /*setIndexes*/, SetLayouts & setLayouts, PushConstantRanges & pushConstantRanges)
	{
		auto layout = Graphics::PostProcessor::getDescriptorSetLayout(renderer.layoutManager());

		if ( layout == nullptr )
		{
			TraceError{TracerTag} << "Unable to get the post-processing descriptor set layout !";

			return false;
		}

		setLayouts.emplace_back(std::move(layout));

		// One range serves both stages, which holds only as long as both declare the block
		// returned by postProcessingBlock.
		generatePushConstantRanges(this->shaderProgram()->vertexShader()->pushConstantBlocks(), pushConstantRanges, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT);

		return true;
	}

	bool
	PostProcessing::onGraphicsPipelineConfiguration (const Program & /*program*/, Vulkan::GraphicsPipeline & pipeline)
	{
		/* The states of the programs drawn over the frame, then the blend replaced by one opaque attachment: the chain's result replaces the frame. */
		if ( !configureScreenSpaceStates(pipeline, false, TracerTag) )
		{
			return false;
		}

		if ( !pipeline.defaultColorBlendState() )
		{
			TraceError{TracerTag} << "Unable to configure the graphics pipeline color blend state !";

			return false;
		}

		return true;
	}
}
