/*
 * Generates a two-stage program that draws textured geometry placed by one pushed matrix. The
 * vertex stage is built first, since the fragment stage is opened from it and the push-constant
 * range is later read back from its blocks. The single descriptor set holds the sampled image. Two
 * flags fixed at construction select the blending and the channel order.
 */
#include "OverlayRendering.hpp"

#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "ScreenSpaceStates.hpp"
#include "Tessaline/Names.hpp"
#include "Tessaline/Program.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/LayoutManager.hpp"

namespace Ovl::Tessaline::Generator
{
	using namespace Declaration;

	OverlayRendering::OverlayRendering (std::string name, std::shared_ptr< const Graphics::RenderTarget::Abstract > renderTarget, Graphics::Topology topology, uint32_t geometryFlags, bool premultipliedAlpha, bool blueRedSwap)
		: Abstract{std::move(name), std::move(renderTarget), nullptr, 0}, m_premultipliedAlpha{premultipliedAlpha}, m_blueRedSwap{blueRedSwap}
	{
		this->setTopology(topology);
		this->setVertexFlags(geometryFlags);
	}

	Base::ExactKey
	OverlayRendering::computeProgramCacheKey () const
	{
		// A null target is keyed like one that is not a cubemap.
		const auto target = this->renderTarget();

		Base::ExactKey key;
		key.appendText(ClassId);
		key.appendNumber(this->renderPassKeyField());
		key.appendNumber(target != nullptr && target->isCubemap() ? 1 : 0);
		// The first flag changes the pipeline's blend setup and the second the fragment code, so
		// each needs its own field: sharing an entry would draw with the wrong variant.
		key.appendNumber(m_premultipliedAlpha ? 1 : 0);
		key.appendNumber(m_blueRedSwap ? 1 : 0);

		return key;
	}

	void
	OverlayRendering::prepareUniformSets (SetIndexes & setIndexes)
	{
		// This is the only set enabled here; the fragment sampler takes its index from it, and
		// onCreateDataLayouts() supplies one layout to match.
		setIndexes.enableSet(SetType::PerModel);
	}

	bool
	OverlayRendering::onGenerateShadersCode (Program & program)
	{
		// The short circuit keeps the fragment stage from being opened when the vertex stage has
		// failed.
		return this->generateVertexShader(program) && this->generateFragmentShader(program);
	}

	bool
	OverlayRendering::generateVertexShader (Program & program)
	{
		auto * vertexShader = program.initVertexShader(this->name() + "VertexShader");

		if ( vertexShader == nullptr )
		{
			return false;
		}

		vertexShader->setExtensionBehavior("GL_ARB_separate_shader_objects", "enable");

		// Only the vertex stage declares this block, which is why the range created later carries
		// the vertex stage bit alone.
		PushConstantBlock overlay{"Overlay", "pcOverlay"};
		overlay.addMember(VariableType::Mat4, "transformationMatrix");

		if ( !vertexShader->declare(overlay) || !vertexShader->declare(InputAttribute{Graphics::VertexAttributeType::Position}) )
		{
			TraceError{TracerTag} << "Unable to declare the transformation and the position of the vertex shader '" << vertexShader->name() << "' !";

			return false;
		}

		Code{*vertexShader, Location::Output} << "gl_Position = " << OverlayPC("transformationMatrix") << " * vec4(vaVertex, 1.0);";

		// The fragment code samples at sv2DTexCoord0, so a failure to pass the coordinates ends
		// the generation.
		if ( !this->passPrimaryTextureCoordinates(*vertexShader, TracerTag) )
		{
			return false;
		}

		return this->generateStageSourceCode(*vertexShader, TracerTag);
	}

	bool
	OverlayRendering::generateFragmentShader (Program & program)
	{
		auto * fragmentShader = this->openFragmentStage(program, program.vertexShader(), TracerTag);

		if ( fragmentShader == nullptr )
		{
			return false;
		}

		if ( !fragmentShader->declare(Sampler{program.setIndexes().set(SetType::PerModel), 0, "sampler2D", "uPrimarySampler"}) ||
			 !fragmentShader->declare(OutputFragment{0, "vec4", "svOutputFragment"}) )
		{
			TraceError{TracerTag} << "Unable to declare the sampler and the output of the fragment shader '" << fragmentShader->name() << "' !";

			return false;
		}

		/* An image stored with blue and red exchanged is read back swizzled. */
		Code{*fragmentShader, Location::Output} << "svOutputFragment = texture(uPrimarySampler, sv2DTexCoord0)" << (m_blueRedSwap ? ".bgra;" : ";");

		return this->generateStageSourceCode(*fragmentShader, TracerTag);
	}

	bool
	OverlayRendering::onCreateDataLayouts (Graphics::Renderer & renderer, const SetIndexes & /*setIndexes*/, SetLayouts & setLayouts, PushConstantRanges & pushConstantRanges)
	{
		auto layout = renderer.layoutManager().getDescriptorSetLayout(OverlayLayoutName);

		if ( layout == nullptr )
		{
			TraceError{TracerTag} << "Unable to get the overlay descriptor set layout !";

			return false;
		}

		// The layout's position in the list has to agree with the set index used by the shader.
		setLayouts.emplace_back(std::move(layout));

		// The shader program and its vertex stage must exist by now, as both are dereferenced
		// without a test.
		generatePushConstantRanges(this->shaderProgram()->vertexShader()->pushConstantBlocks(), pushConstantRanges, VK_SHADER_STAGE_VERTEX_BIT);

		return true;
	}

	bool
	OverlayRendering::onGraphicsPipelineConfiguration (const Program & /*program*/, Vulkan::GraphicsPipeline & pipeline)
	{
		// The blending follows the same flag that is part of the cache key.
		return configureScreenSpaceStates(pipeline, m_premultipliedAlpha, TracerTag);
	}
}
