/*
 * Marches contact shadows for the main directional light and feeds the result to the shared
 * denoise and combine passes. create() reads the settings and builds the targets, the pipeline and
 * the per-frame resources, in that order. For a frame, marchParameters() gathers the camera and
 * light data, and recordPreDenoisePasses() uploads it to the buffer of the current frame slot and
 * draws the raw term. m_term links the stages: it holds the targets, learns that a pass was
 * recorded and supplies both contributions.
 */
#include "SSContactShadows.hpp"
#include "SSContactShadows.Shaders.hpp"

#include "Base/Math/Matrix.hpp"
#include "Base/Math/Vector.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "PrimaryServices.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/LightSet.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Graphics::Effects::Lighting
{
	using namespace SSContactShadowsShaders;

	namespace
	{
		// Two 16-float matrices and two 4-float vectors, 40 floats in all with no padding. The
		// struct is copied into the uniform buffer as it is, so it has to keep the std140 layout
		// of MarchParams.
		static_assert(sizeof(SSContactShadows::MarchParameters) == 160, "The march parameters are 160 bytes.");
	}

	SSContactShadows::SSContactShadows (Renderer & renderer) noexcept
		: IndirectPostProcessEffect{renderer}
	{

	}

	SSContactShadows::~SSContactShadows ()
	{
		this->destroy();
	}

	bool
	SSContactShadows::create (uint32_t width, uint32_t height)
	{
		constexpr Parameters Defaults{};
		auto & settings = this->renderer().primaryServices().settings();

		m_parameters.maxDistance = settings.getOrSetDefault< float >(MaxDistanceKey, Defaults.maxDistance);
		m_parameters.normalBias = settings.getOrSetDefault< float >(NormalBiasKey, Defaults.normalBias);
		m_parameters.intensity = settings.getOrSetDefault< float >(IntensityKey, Defaults.intensity);
		m_parameters.maxBlurRadius = settings.getOrSetDefaultInRange< float >(MaxBlurRadiusKey, Defaults.maxBlurRadius, 0.0F, 64.0F);
		m_parameters.thickness = settings.getOrSetDefault< float >(ThicknessKey, Defaults.thickness);
		// The lower bound of 1 matters to the shader, which divides the maximum distance by this
		// count.
		m_parameters.stepCount = settings.getOrSetDefaultInRange< uint32_t >(StepCountKey, Defaults.stepCount, 1, 128);

		const DenoisedTerm::Names names{"SSCS_Shadow", "SSCS_BlurH", "SSCS_BlurV", "Failed to create shadow target !", "Failed to create horizontal blur target !", "Failed to create vertical blur target !"};

		// The && chain stops at the first failure and keeps the order: the pipeline needs the raw
		// target, and the frame resources need m_inputLayout from createPipeline().
		return m_term.create(this->renderer(), width, height, TargetFormat, names, TracerTag) && this->createPipeline() && this->createFrameResources();
	}

	bool
	SSContactShadows::createPipeline ()
	{
		// Depth and normals take bindings 0 and 1, which puts the one uniform buffer at
		// MarchParametersBinding (2).
		m_inputLayout = this->getInputLayout(2, 1);

		if ( m_inputLayout == nullptr )
		{
			return false;
		}

		auto & renderer = this->renderer();

		// No push constant range: the march gets its parameters from the uniform buffer, as 160
		// bytes exceed the 128 that Vulkan guarantees for push constants.
		m_pipelineLayout = renderer.layoutManager().getPipelineLayout({m_inputLayout});

		if ( m_pipelineLayout == nullptr )
		{
			return false;
		}

		m_pipeline = this->createFullscreenPipeline(TracerTag, "SSCS_Shadow", {"SSCS_Shadow_FS", fragmentShaderSource()}, m_pipelineLayout, m_term.raw());

		return m_pipeline != nullptr;
	}

	bool
	SSContactShadows::createFrameResources ()
	{
		m_descriptorSets = this->createPerFrameDescriptorSets(m_inputLayout, TracerTag, "SSCS_Shadow_DescSet");

		if ( m_descriptorSets.empty() )
		{
			return false;
		}

		m_frameBuffers = this->createPerFrameUniformBuffers(sizeof(MarchParameters), TracerTag, "SSCS_Shadow_Frame_UBO");

		// Sets and buffers are paired by index, so a shorter or longer buffer list is refused
		// before the loop below relies on it.
		if ( m_frameBuffers.size() != m_descriptorSets.size() )
		{
			TraceError{TracerTag} << "Failed to create the per-frame march parameter buffers !";

			return false;
		}

		// The buffer of a slot never changes, so it is bound once here; later frames rewrite only
		// its contents and the two image bindings.
		for ( size_t frame = 0; frame < m_descriptorSets.size(); ++frame )
		{
			if ( !m_descriptorSets[frame]->writeUniformBufferObject(MarchParametersBinding, *m_frameBuffers[frame]) )
			{
				TraceError{TracerTag} << "Failed to bind the march parameter buffer for frame " << frame << " !";

				return false;
			}
		}

		return true;
	}

	void
	SSContactShadows::destroy () noexcept
	{
		m_frameBuffers.clear();
		m_descriptorSets.clear();
		m_pipeline.reset();
		m_pipelineLayout.reset();
		m_inputLayout.reset();
		m_term.destroy();
	}

	// Gathers the frame's data without touching the GPU; an empty result tells
	// recordPreDenoisePasses() to skip the frame.
	std::optional< SSContactShadows::MarchParameters >
	SSContactShadows::marchParameters (const FrameContext & context) const
	{
		if ( context.lightSet == nullptr )
		{
			return std::nullopt;
		}

		const auto light = context.lightSet->mainDirectionalLight();
		const auto target = this->renderer().mainRenderTarget();

		if ( light == nullptr || target == nullptr )
		{
			return std::nullopt;
		}

		// One render state index serves the projection, the view and the light, so the three
		// describe the same state.
		const auto slot = context.renderStateIndex;
		const auto & viewMatrices = target->viewMatrices();
		const auto & projection = viewMatrices.projectionMatrix(slot);
		const auto inverseProjection = projection.inverse();
		const auto travel = light->directionForRendering(slot);
		/* A direction: the view's rotation only. */
		const auto viewTravel = viewMatrices.viewMatrix(slot, false, 0) * Base::Math::Vector< 4, float >{travel[0], travel[1], travel[2], 0.0F};

		MarchParameters parameters{};

		// Both matrices are copied in their element order, without a transpose.
		for ( size_t index = 0; index < 16; ++index )
		{
			parameters.inverseProjectionMatrix[index] = inverseProjection[index];
			parameters.projectionMatrix[index] = projection[index];
		}

		// This is the way the light travels; the shader negates it to march towards the light.
		parameters.lightParameters = {viewTravel[0], viewTravel[1], viewTravel[2], m_parameters.maxDistance};
		// The step count travels as a float and is cast back with int(); values up to 128 are
		// exact in a float.
		parameters.marchParameters = {m_parameters.normalBias, m_parameters.thickness, static_cast< float >(m_parameters.stepCount), 0.0F};

		return parameters;
	}

	void
	SSContactShadows::recordPreDenoisePasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & /*input*/, const FrameContext & context)
	{
		const auto frame = this->renderer().currentFrameIndex();

		// Checked before marchParameters() so that an effect that is not created does no matrix
		// work.
		if ( m_pipeline == nullptr || frame >= m_descriptorSets.size() || frame >= m_frameBuffers.size() )
		{
			return;
		}

		const auto parameters = this->marchParameters(context);

		if ( !parameters )
		{
			return;
		}

		const auto & set = *m_descriptorSets[frame];

		if ( (context.depth != nullptr && !set.writeCombinedImageSampler(0, *context.depth)) || (context.normals != nullptr && !set.writeCombinedImageSampler(1, *context.normals)) )
		{
			return;
		}

		// Only the current slot's buffer is written, and before the draw that reads it is
		// recorded.
		if ( !updateUniformBufferData(*m_frameBuffers[frame], &*parameters, sizeof(MarchParameters)) )
		{
			TraceError{TracerTag} << "Failed to update the march parameter buffer !";

			return;
		}

		recordFullscreenPass(commandBuffer, m_term.raw(), *m_pipeline, *m_pipelineLayout, set, nullptr, 0);

		m_term.noteRecorded();
	}

	IndirectPostProcessEffect::DenoiseContribution
	SSContactShadows::denoiseContribution (const FrameContext & /*context*/)
	{
		// The snippet multiplies this radius by the green channel: at 10 texels, a hit at half the
		// distance blurs over 5, and one nearer than 0.05 of it falls under the 0.5 limit and
		// stays sharp.
		return m_term.denoiseContribution("sscs", DenoiseCode, {m_parameters.maxBlurRadius, 0.0F, 0.0F, 0.0F});
	}

	IndirectPostProcessEffect::CombineContribution
	SSContactShadows::combineContribution (const FrameContext & /*context*/) const
	{
		return m_term.combineContribution("sscs", CombineCode, m_parameters.intensity);
	}
}
