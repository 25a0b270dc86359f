/*
 * Blends a height-dependent fog over the scene, tinted by the sun, in the one fullscreen draw of
 * an AtmospherePass. execute() gathers the frame's sun, medium, view block and textures, has
 * pushConstants() turn them into shader values, and returns the pass's output. If one of them is
 * absent or a set write fails, it returns the input with nothing recorded. The density integral
 * runs in the shader; the C++ side settles the colours and intensities.
 */
#include "AtmosphericFog.hpp"
#include "AtmosphericFog.Shaders.hpp"

#include <cmath>
#include <numbers>
#include <string>

#include "Graphics/Effects/Atmosphere/SunLight.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/LightSet.hpp"
#include "Scenes/ParticipatingMedium.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"

namespace Ovl::Graphics::Effects::Atmosphere
{
	using namespace AtmosphericFogShaders;

	namespace
	{
		// Follows the samplers at 0 to 2. The generated GLSL block, the layout of 3 samplers and 1
		// uniform buffer, and the write in execute() must agree on it.
		constexpr uint32_t ViewBinding{3};
	}

	AtmosphericFog::AtmosphericFog (Renderer & renderer, float inscatterExponent, float inscatterIntensity, bool skyFog, const std::optional< std::array< float, 3 > > & inscatterColorOverride) noexcept
		: IndirectPostProcessEffect{renderer},
		m_inscatterExponent{inscatterExponent},
		m_inscatterIntensity{inscatterIntensity},
		m_skyFog{skyFog},
		m_inscatterColorOverride{inscatterColorOverride},
		m_pass{{TracerTag, "AF_Output", "Failed to create output target !",
			"AF_Fog_MatProps_FS", "AF_Fog", "AFDescSet", 3, 1, sizeof(PushConstants)}}
	{

	}

	AtmosphericFog::~AtmosphericFog ()
	{
		this->destroy();
	}

	bool
	AtmosphericFog::create (uint32_t width, uint32_t height)
	{
		// The order matters: SceneInputsGLSL opens with the #version directive, and Body comes
		// last because it uses the view block and functions declared before it.
		const auto source = std::string{SceneInputsGLSL} + ViewReconstructionGLSL::uniformBlockGLSL(0, ViewBinding) + ViewReconstructionGLSL::conversionFunctionsGLSL() + ViewReconstructionGLSL::matrixFastFunctionsGLSL() + Body;

		return m_pass.create(*this, source, width, height);
	}

	void
	AtmosphericFog::destroy () noexcept
	{
		m_pass.destroy();
	}

	AtmosphericFog::PushConstants
	AtmosphericFog::pushConstants (const Scenes::ParticipatingMedium & medium, const Scenes::Component::DirectionalLight * sun, uint32_t slot, float preExposure) const noexcept
	{
		const auto light = SunLight::of(sun, slot);

		std::array< float, 3 > inscatterColor = light.color;

		if ( m_inscatterColorOverride.has_value() )
		{
			const auto & color = *m_inscatterColorOverride;
			const float luminance = 0.2126F * color[0] + 0.7152F * color[1] + 0.0722F * color[2];

			// Dividing by the luminance keeps the hue and drops the brightness: grey (0.5, 0.5,
			// 0.5) has luminance 0.5 and becomes (1, 1, 1). A colour near black becomes zero,
			// which avoids a division by zero.
			inscatterColor = luminance > 1e-6F ? std::array< float, 3 >{color[0] / luminance, color[1] / luminance, color[2] / luminance} : std::array< float, 3 >{};
		}

		/* A negative medium luminance derives from the sun: its illuminance spread over a hemisphere's π. */
		float intensity = 0.0F;

		// With the light disabled the intensity stays 0: both fog colours turn black, yet the
		// density still dims the scene.
		if ( light.enabled )
		{
			// An illuminance of 31416 over π is about 10000, and a pre-exposure of 0.001 makes it
			// 10. A medium luminance of exactly 0 is taken as given and yields black fog.
			intensity = (medium.luminance >= 0.0F ? medium.luminance : light.illuminance / std::numbers::pi_v< float >) * preExposure;
		}

		PushConstants values;
		values.fogDensity = medium.density;
		values.fogHeightFalloff = medium.heightFalloff;
		values.fogBaseHeight = medium.baseHeight;
		// Caps the length of each ray, and serves as the whole length on sky pixels, which have no
		// surface.
		values.fogMaxDistance = medium.maxDistance;
		values.fogColor = {medium.scatteringAlbedo.red() * intensity, medium.scatteringAlbedo.green() * intensity, medium.scatteringAlbedo.blue() * intensity};
		// The shader negates this direction: a ray straight against it gets the full inscatter
		// colour, one at right angles 0.5 raised to the exponent, so 0.25 for an exponent of 2.
		values.lightDirection = light.direction;
		values.inscatterExponent = m_inscatterExponent;
		values.inscatterColor = {inscatterColor[0] * intensity, inscatterColor[1] * intensity, inscatterColor[2] * intensity};
		values.inscatterIntensity = m_inscatterIntensity;
		values.skyFogEnabled = m_skyFog ? 1.0F : 0.0F;

		return values;
	}

	const Vulkan::TextureInterface &
	AtmosphericFog::execute (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context)
	{
		if ( context.viewReconstruction == nullptr || context.lightSet == nullptr )
		{
			return input;
		}

		const auto sun = context.lightSet->mainDirectionalLight();

		if ( sun == nullptr )
		{
			return input;
		}

		if ( context.participatingMedium == nullptr )
		{
			if ( !m_noMediumWarned )
			{
				TraceWarning{TracerTag} << NoMediumWarning;

				// Keeps the warning from being traced again on every frame without a medium.
				m_noMediumWarned = true;
			}

			return input;
		}

		const auto * frameSet = m_pass.frameSet(this->renderer());

		if ( frameSet == nullptr || context.depth == nullptr || context.materialProperties == nullptr )
		{
			return input;
		}

		const auto & set = *frameSet;

		if ( !set.writeCombinedImageSampler(0, input) || !set.writeCombinedImageSampler(1, *context.depth) || !set.writeCombinedImageSampler(2, *context.materialProperties)
			|| !set.writeUniformBufferObject(ViewBinding, *context.viewReconstruction) )
		{
			return input;
		}

		const auto values = this->pushConstants(*context.participatingMedium, sun.get(), context.renderStateIndex, context.preExposure);

		m_pass.record(commandBuffer, set, &values);

		return m_pass.output();
	}
}
