/*
 * Finds the sun, its cascaded shadow map and the frame's medium, and records one fullscreen pass
 * that marches the medium. execute() settles whether there is anything to draw and gathers the
 * shadow data; recordScattering() uploads the cascades, rewrites the frame's descriptor set and
 * pushes the constants. Whenever something is lacking, both return the input texture, so the chain
 * continues with the colour it had. create() must have succeeded before a march can be recorded.
 */
#include "VolumetricScattering.hpp"
#include "VolumetricScattering.Shaders.hpp"

#include <algorithm>
#include <string>

#include "Graphics/MarchDitherGLSL.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesCascadedUBO.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/LightSet.hpp"
#include "Scenes/ParticipatingMedium.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Graphics::Effects::Atmosphere
{
	using namespace VolumetricScatteringShaders;

	namespace
	{
		// Bindings 0 to 2 take the scene colour, the depth and the material properties. These
		// three numbers go both into the GLSL built by create() and into the descriptor writes of
		// recordScattering().
		constexpr uint32_t ShadowMapBinding{3};
		constexpr uint32_t CascadeBinding{4};
		constexpr uint32_t ViewBinding{5};
	}

	// The 4 and 2 given to the pass match the four sampled images and two uniform buffers that
	// recordScattering() binds; another binding has to change them as well.
	VolumetricScattering::VolumetricScattering (Renderer & renderer, uint32_t sampleCount) noexcept
		: IndirectPostProcessEffect{renderer},
		m_sampleCount{sampleCount},
		m_pass{{TracerTag, "VS_Output", "Failed to create output target !",
			"VS_Scattering_FS", "VS_Scattering", "VSDescSet", 4, 2, sizeof(PushConstants)}}
	{

	}

	VolumetricScattering::~VolumetricScattering ()
	{
		this->destroy();
	}

	bool
	VolumetricScattering::create (uint32_t width, uint32_t height)
	{
		// GLSL needs declarations before their use, so the order matters: the inputs, view block
		// and push block come first, then the shadow and dither functions, and the body that calls
		// them last.
		const auto source = std::string{SceneInputsGLSL} + ViewReconstructionGLSL::uniformBlockGLSL(0, ViewBinding) + ViewReconstructionGLSL::conversionFunctionsGLSL()
			+ ViewReconstructionGLSL::matrixFastFunctionsGLSL() + PushBlock + CascadedShadowGLSL::sourceGLSL(0, ShadowMapBinding, CascadeBinding) + std::string{MarchDitherGLSL} + Body;

		if ( !m_pass.create(*this, source, width, height) )
		{
			return false;
		}

		// One buffer per frame index, so that writing this frame's cascades does not touch those
		// the GPU may still be reading for an earlier frame.
		m_cascadeBuffers = this->createPerFrameUniformBuffers(sizeof(CascadedShadowGLSL::CascadeBlock), TracerTag, "VS_Cascade_Frame_UBO");

		return !m_cascadeBuffers.empty();
	}

	void
	VolumetricScattering::destroy () noexcept
	{
		m_cascadeBuffers.clear();
		m_pass.destroy();
	}

	const Vulkan::TextureInterface &
	VolumetricScattering::execute (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context)
	{
		if ( context.viewReconstruction == nullptr )
		{
			return input;
		}

		if ( context.participatingMedium == nullptr )
		{
			if ( !m_noMediumWarned )
			{
				TraceWarning{TracerTag} << NoMediumWarning;

				// Neither create() nor destroy() clears this flag, so recreating the effect at
				// another size does not repeat the warning.
				m_noMediumWarned = true;
			}

			return input;
		}

		const auto sun = context.lightSet != nullptr ? context.lightSet->mainDirectionalLight() : nullptr;
		// A missing light set, a missing sun, a sun without cascades and a sun without its map all
		// end as a null map here, and share one warning.
		const auto shadowMap = sun != nullptr && sun->isUsingCascadedShadowMap() ? sun->shadowMap() : nullptr;

		if ( shadowMap == nullptr )
		{
			if ( !m_noCascadedSunWarned )
			{
				TraceWarning{TracerTag} << NoCascadedSunWarning;

				m_noCascadedSunWarned = true;
			}

			return input;
		}

		// The pointer form of the cast yields null for another kind of view matrices instead of
		// throwing.
		const auto * cascaded = dynamic_cast< const ViewMatricesCascadedUBO * >(&shadowMap->viewMatrices());

		if ( !shadowMap->isReadyForRendering() || cascaded == nullptr )
		{
			return input;
		}

		// The count is capped to what the cascade block can hold. recordScattering() caps it
		// again, since it is public and can be given a count that did not pass through here.
		const auto cascadeCount = std::min(sun->cascadeCount(), CascadedShadowGLSL::MaxCascades);
		const auto cascades = CascadedShadowGLSL::cascadeBlock(*cascaded, context.renderStateIndex, cascadeCount);

		return this->recordScattering(commandBuffer, input, context, SunLight::of(sun.get(), context.renderStateIndex), *shadowMap, cascades, cascadeCount, sun->shadowBias());
	}

	const Vulkan::TextureInterface &
	VolumetricScattering::recordScattering (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context,
		const SunLight & sun, const RenderTarget::Abstract & shadowMap, const CascadedShadowGLSL::CascadeBlock & cascades, uint32_t cascadeCount, float shadowBias)
	{
		auto & renderer = this->renderer();
		const auto frame = renderer.currentFrameIndex();
		const auto * frameSet = m_pass.frameSet(renderer);
		const auto target = renderer.mainRenderTarget();

		// These checks repeat some of execute()'s because this method can be called directly. An
		// effect that was not created has no cascade buffers, so any frame index fails the size
		// test.
		if ( frameSet == nullptr || frame >= m_cascadeBuffers.size() || target == nullptr || context.viewReconstruction == nullptr || context.participatingMedium == nullptr
			|| context.depth == nullptr || context.materialProperties == nullptr )
		{
			return input;
		}

		const auto & cascadeBuffer = *m_cascadeBuffers[frame];

		if ( !updateUniformBufferData(cascadeBuffer, &cascades, sizeof(cascades)) )
		{
			return input;
		}

		const auto & set = *frameSet;

		// The chain stops at the first write that fails, and the set is then left partly updated
		// but not used, as nothing is recorded with it.
		if ( !set.writeCombinedImageSampler(0, input) || !set.writeCombinedImageSampler(1, *context.depth) || !set.writeCombinedImageSampler(2, *context.materialProperties)
			|| !shadowMap.writeCombinedImageSampler(set, ShadowMapBinding) || !set.writeUniformBufferObject(CascadeBinding, cascadeBuffer)
			|| !set.writeUniformBufferObject(ViewBinding, *context.viewReconstruction) )
		{
			return input;
		}

		/* The camera's forward axis in the world: the negated third row of the view rotation. */
		const auto & view = target->viewMatrices().viewMatrix(context.renderStateIndex, false, 0);
		const auto & medium = *context.participatingMedium;
		// A disabled sun gives zero illuminance: the medium still dims the scene but adds no light
		// to it.
		const float illuminance = sun.enabled ? sun.illuminance * context.preExposure : 0.0F;

		PushConstants values;
		// In the column-major matrix the third row sits at indices 2, 6 and 10. An identity view
		// gives (0, 0, -1).
		values.cameraForward = {-view[2], -view[6], -view[10]};
		values.mediumDensity = medium.density;
		values.mediumHeightFalloff = medium.heightFalloff;
		values.mediumBaseHeight = medium.baseHeight;
		values.mediumMaxDistance = medium.maxDistance;
		values.scatteringAlbedo = {medium.scatteringAlbedo.red(), medium.scatteringAlbedo.green(), medium.scatteringAlbedo.blue()};
		values.phaseAnisotropy = medium.phaseAnisotropy;
		// The shader takes -dot(direction, ray) as the phase cosine, so it reaches 1 for a ray
		// running opposite to this vector.
		values.lightDirection = sun.direction;
		values.lightIlluminance = {sun.color[0] * illuminance, sun.color[1] * illuminance, sun.color[2] * illuminance};
		// Read at each recording, so setSampleCount() takes effect on the next frame without a new
		// create().
		values.sampleCount = static_cast< float >(m_sampleCount);
		values.cascadeCount = static_cast< float >(std::min(cascadeCount, CascadedShadowGLSL::MaxCascades));
		values.shadowBias = shadowBias;

		m_pass.record(commandBuffer, set, &values);

		return m_pass.output();
	}
}
