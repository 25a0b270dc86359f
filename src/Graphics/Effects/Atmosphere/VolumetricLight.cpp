/*
 * Draws screen-space light shafts in two fullscreen passes and hands the result to the combine
 * pass. The first pass writes a half-size mask of visible sky into one of two targets while
 * reading the other as history; the second smears that mask along the line toward the light. Both
 * passes share the push constants that frameValues() computes from the light, the view and the
 * parameters. create() must succeed before anything is recorded, since recordOverlayPasses()
 * returns early while a pipeline or set is missing. The history index and its validity flag carry
 * state from one recorded frame to the next.
 */
#include "VolumetricLight.hpp"
#include "VolumetricLight.Shaders.hpp"

#include <algorithm>
#include <cmath>

#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "PrimaryServices.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/LightSet.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"

namespace Ovl::Graphics::Effects::Atmosphere
{
	using namespace VolumetricLightShaders;

	namespace
	{
		// Floating point, because the radial pass stores light scaled by illuminance and
		// pre-exposure, which can exceed 1.
		constexpr VkFormat TargetFormat{VK_FORMAT_R16G16B16A16_SFLOAT};

		// Integer halving with a floor of one texel: 1081 gives 540, and 1 gives 1 rather than an
		// empty image.
		[[nodiscard]]
		constexpr uint32_t
		halved (uint32_t dimension) noexcept
		{
			return std::max(1U, dimension / 2);
		}
	}

	// Works without touching the effect's state. Values left at their defaults matter: unless the
	// light projects in front of the view, lightOnScreen stays 0 and the radial shader multiplies
	// its sum by it.
	VolumetricLight::PushConstants
	VolumetricLight::frameValues (const Parameters & parameters, const Light & light, uint32_t width, uint32_t height, const FrameContext & context, bool historyValid, bool cloudTransmittance) noexcept
	{
		PushConstants values;
		values.texelSizeX = 1.0F / static_cast< float >(std::max(1U, width));
		values.texelSizeY = 1.0F / static_cast< float >(std::max(1U, height));
		values.density = parameters.density;
		values.decay = parameters.decay;
		values.exposure = parameters.exposure;
		values.depthThreshold = parameters.depthThreshold;
		// The radial shader divides by this count and loops over it, so zero must not get through,
		// even when the parameters never went through create().
		values.numSamples = std::clamp(parameters.sampleCount, 1U, 256U);
		// Clip space spans 2 units across the screen and texture coordinates span 1, so an offset
		// of 0.002 becomes 0.001.
		values.jitterUVX = context.projectionJitter[0] * 0.5F;
		values.jitterUVY = context.projectionJitter[1] * 0.5F;
		values.temporalAlpha = historyValid ? parameters.temporalAlpha : 1.0F;
		values.cloudTransmittanceEnabled = cloudTransmittance ? 1.0F : 0.0F;

		/* A zero or broken direction points nowhere: no shaft rather than a NaN frame. */
		const auto & p = light.propagation;
		const float squared = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];

		if ( std::isfinite(squared) && squared > 0.0F )
		{
			const auto towardsLight = -p.normalized();
			const auto point = light.cameraPosition + towardsLight * LightDistance;
			// The point sits at a fixed distance from the camera along the light's direction, so
			// moving the camera without turning it leaves the screen position unchanged.
			const auto clip = light.projection * (light.view * Base::Math::Vector< 4, float >{point, 1.0F});

			// A w at or below zero lies behind the view, and one close to zero would blow up the
			// divisions below.
			if ( clip[3] > 0.001F )
			{
				values.lightScreenX = clip[0] / clip[3] * 0.5F + 0.5F;
				values.lightScreenY = clip[1] / clip[3] * 0.5F + 0.5F;

				// Fades the shafts as the light leaves the centre: 1 at (0.5, 0.5), 0.75 at (1.0,
				// 0.5), and 0 from a distance of 2 onwards. The light may thus be outside the
				// screen and still contribute.
				const float onScreen = std::min(1.0F - 0.5F * std::hypot(values.lightScreenX - 0.5F, values.lightScreenY - 0.5F), 1.0F);
				values.lightOnScreen = onScreen > 0.0F ? onScreen : 0.0F;
			}
		}

		std::array< float, 3 > color = light.color;

		if ( parameters.colorOverride )
		{
			const auto & c = parameters.color;
			const float luminance = 0.2126F * c[0] + 0.7152F * c[1] + 0.0722F * c[2];
			// Dividing by luminance keeps the hue and leaves brightness to the intensity: pure red
			// (1, 0, 0) becomes about (4.70, 0, 0). A black override yields black instead of a
			// division by zero.
			color = luminance > 1e-6F ? std::array{c[0] / luminance, c[1] / luminance, c[2] / luminance} : std::array{0.0F, 0.0F, 0.0F};
		}

		// A disabled light gives 0 even when the intensity is overridden.
		const float intensity = light.enabled ? (parameters.intensityOverride ? parameters.intensity : light.illuminance) : 0.0F;

		values.lightColorR = color[0];
		values.lightColorG = color[1];
		values.lightColorB = color[2];
		values.lightIntensity = intensity * context.effectivePreExposure();

		return values;
	}

	VolumetricLight::VolumetricLight (Renderer & renderer, const Parameters & parameters) noexcept
		: IndirectPostProcessEffect{renderer}, m_parameters{parameters}
	{

	}

	VolumetricLight::VolumetricLight (Renderer & renderer) noexcept
		: VolumetricLight{renderer, Parameters{}}
	{

	}

	VolumetricLight::~VolumetricLight ()
	{
		this->destroy();
	}

	bool
	VolumetricLight::create (uint32_t width, uint32_t height)
	{
		auto & renderer = this->renderer();
		auto & settings = renderer.primaryServices().settings();

		// The values read replace the stored parameters, so a later create() falls back to these,
		// not to the ones given at construction.
		m_parameters.density = settings.get< float >(DensityKey, m_parameters.density);
		m_parameters.decay = settings.get< float >(DecayKey, m_parameters.decay);
		m_parameters.exposure = settings.get< float >(ExposureKey, m_parameters.exposure);
		m_parameters.sampleCount = settings.getInRange< uint32_t >(SampleCountKey, m_parameters.sampleCount, 1, 256);
		m_parameters.temporalAlpha = settings.get< float >(TemporalAlphaKey, m_parameters.temporalAlpha);
		m_historyIndex = 0;
		m_historyValid = false;

		for ( uint32_t index = 0; index < m_occlusion.size(); ++index )
		{
			if ( !m_occlusion[index].create(renderer, halved(width), halved(height), TargetFormat, "VL_Occlusion" + std::to_string(index), VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
			{
				TraceError{TracerTag} << "Failed to create occlusion target #" << index << " !";

				return false;
			}
		}

		if ( !m_radial.create(renderer, halved(width), halved(height), TargetFormat, "VL_Radial", VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
		{
			TraceError{TracerTag} << "Failed to create radial blur target !";

			return false;
		}

		// Three inputs match bindings 0 to 2 of the mask shader: depth, previous mask and cloud
		// transmittance. The radial shader samples just the mask.
		const auto occlusionSetLayout = this->getInputLayout(3, 0);
		const auto radialSetLayout = this->getInputLayout(1, 0);

		if ( occlusionSetLayout == nullptr || radialSetLayout == nullptr )
		{
			return false;
		}

		auto & layoutManager = renderer.layoutManager();
		constexpr VkShaderStageFlags Stages{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT};

		m_occlusionLayout = layoutManager.getPipelineLayout({occlusionSetLayout}, {VkPushConstantRange{Stages, 0, sizeof(PushConstants)}});
		m_radialLayout = layoutManager.getPipelineLayout({radialSetLayout}, {VkPushConstantRange{Stages, 0, sizeof(PushConstants)}});

		if ( m_occlusionLayout == nullptr || m_radialLayout == nullptr )
		{
			return false;
		}

		const std::string head{"#version 450\n\n"};

		// Built against the first occlusion target but used for both, which relies on the two
		// having the same format. The push block precedes the body because the body reads "pc".
		m_occlusionPipeline = this->createFullscreenPipeline(TracerTag, "VL_Occlusion", {"VL_Occlusion_FS", head + PushBlock + OcclusionBody}, m_occlusionLayout, m_occlusion[0]);
		m_radialPipeline = this->createFullscreenPipeline(TracerTag, "VL_Radial", {"VL_Radial_FS", head + PushBlock + RadialBody}, m_radialLayout, m_radial);

		if ( m_occlusionPipeline == nullptr || m_radialPipeline == nullptr )
		{
			return false;
		}

		m_occlusionSets = this->createPerFrameDescriptorSets(occlusionSetLayout, TracerTag, "VL_Occlusion_DescSet");
		m_radialSets = this->createPerFrameDescriptorSets(radialSetLayout, TracerTag, "VL_Radial_DescSet");

		return !m_occlusionSets.empty() && !m_radialSets.empty();
	}

	void
	VolumetricLight::destroy () noexcept
	{
		// Releases in the reverse order of creation. The parameters keep their values.
		m_radialSets.clear();
		m_occlusionSets.clear();
		m_radialPipeline.reset();
		m_occlusionPipeline.reset();
		m_radialLayout.reset();
		m_occlusionLayout.reset();
		m_radial.destroy();

		for ( auto & target : m_occlusion )
		{
			target.destroy();
		}

		m_historyIndex = 0;
		m_historyValid = false;
	}

	void
	VolumetricLight::recordOverlayPasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & /*input*/, const FrameContext & context)
	{
		const auto frame = this->renderer().currentFrameIndex();
		const auto target = this->renderer().mainRenderTarget();

		if ( m_occlusionPipeline == nullptr || m_radialPipeline == nullptr || frame >= m_occlusionSets.size() || frame >= m_radialSets.size() || context.depth == nullptr ||
			context.lightSet == nullptr || target == nullptr )
		{
			return;
		}

		const auto sun = context.lightSet->mainDirectionalLight();

		if ( sun == nullptr )
		{
			return;
		}

		const auto slot = context.renderStateIndex;
		const auto & viewMatrices = target->viewMatrices();
		const auto color = sun->colorForRendering(slot);
		// The projection is the unjittered one, so the light's screen position does not shake from
		// frame to frame; the jitter is applied separately, when the mask shader samples depth.
		const Light light{
			.view = viewMatrices.viewMatrix(slot, false, 0),
			.projection = viewMatrices.unjitteredProjectionMatrix(slot),
			.cameraPosition = viewMatrices.position(slot),
			.propagation = sun->directionForRendering(slot),
			.color = {color[0], color[1], color[2]},
			.illuminance = sun->intensityForRendering(slot),
			.enabled = sun->isEnabled()
		};

		// The two targets swap roles, since a pass cannot sample the image it renders into: with
		// index 0, target 0 is written and target 1 is read.
		const auto & current = m_occlusion[m_historyIndex];
		const auto & previous = m_occlusion[1 - m_historyIndex];
		const auto & occlusionSet = *m_occlusionSets[frame];
		const auto & radialSet = *m_radialSets[frame];
		// Depth fills the third binding when there is no cloud texture, so the set is complete;
		// the shader skips that sampler because the flag pushed below is then 0.
		const auto & clouds = m_cloudTransmittance != nullptr ? *m_cloudTransmittance : *context.depth;

		// Sets are written before any pass is recorded, so a failure here leaves the history index
		// and flag untouched.
		if ( !occlusionSet.writeCombinedImageSampler(0, *context.depth) || !occlusionSet.writeCombinedImageSampler(1, previous) ||
			!occlusionSet.writeCombinedImageSampler(2, clouds) || !radialSet.writeCombinedImageSampler(0, current) )
		{
			return;
		}

		const auto push = frameValues(m_parameters, light, current.width(), current.height(), context, m_historyValid, m_cloudTransmittance != nullptr);

		// The mask comes first because the radial pass samples it in the same frame.
		recordFullscreenPass(commandBuffer, current, *m_occlusionPipeline, *m_occlusionLayout, occlusionSet, &push, sizeof(push));
		recordFullscreenPass(commandBuffer, m_radial, *m_radialPipeline, *m_radialLayout, radialSet, &push, sizeof(push));

		// After the swap, lastMask() names the target just written, and the next recorded frame
		// reads it as its history.
		m_historyIndex = 1 - m_historyIndex;
		m_historyValid = true;
	}

	// The sampler in the snippet, "vlightTex", is the contribution's name followed by the
	// texture's suffix, so renaming either means changing the code string too.
	IndirectPostProcessEffect::CombineContribution
	VolumetricLight::combineContribution (const FrameContext & /*context*/) const
	{
		CombineContribution contribution;
		contribution.name = "vlight";
		contribution.textures[0] = {"Tex", &m_radial};
		contribution.textureCount = 1;
		contribution.code = "\tov_Color.rgb += texture(vlightTex, vUV).rgb;\n\tov_Color.a = 1.0;\n";

		return contribution;
	}
}
