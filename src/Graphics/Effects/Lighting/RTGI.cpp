/*
 * Traces indirect diffuse light into one target with a fullscreen pass, has a denoiser resolve it,
 * and offers the result to a shared combine shader as a texture, numbers and a piece of GLSL.
 * create() comes first: it reads the settings that size the trace, then builds the target, the
 * denoiser, the pipeline and the per-frame descriptor sets. recordOverlayPasses() then uploads the
 * frame's values, traces and resolves. It leaves its outcome in m_resolved and m_recorded, from
 * which combineContribution() chooses what to offer.
 */
#include "RTGI.hpp"
#include "RTGI.Shaders.hpp"

#include "RTSceneAccess.hpp"
#include "SSGI.hpp"
#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/IrradianceProbes/IrradianceProbeVolume.hpp"
#include "Graphics/IrradianceProbes/ProbeShaders.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/GPUProfiler.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Graphics::Effects::Lighting
{
	using namespace RTGIShaders;

	namespace
	{
		/* Set 1: depth, normals, (2 unused), the denoiser's frame block. */
		constexpr uint32_t FrameBlockBinding{3};
	}

	// GLSL needs a name declared before its use, so the body that reads the blocks is joined last.
	// The frame block is declared at FrameBlockBinding, the binding create() writes the denoiser's
	// buffers to; both must keep using that constant.
	std::string
	RTGI::traceShaderSource ()
	{
		return RTSceneAccess::traceProgramGLSL() + Inputs + GIDenoiser::frameBlockGLSL(FrameBlockBinding, RTSceneAccess::EffectSet)
			+ IrradianceProbes::probeBlockGLSL(RTSceneAccess::ProbeSet) + TraceBody;
	}

	// The emissive share sits in the low four bits of the properties' blue byte. Adding 0.5 before
	// the cast rounds the sampled value back to its byte. Byte 0x23 gives 3, so emissive is 3 / 15
	// = 0.2 and 0.8 of the light stays; 0x0F removes it entirely.
	std::string
	RTGI::combineCode ()
	{
		return
			"\tvec3 g = texture(rtgiTex, vUV).rgb;\n"
			"\tvec4 albedo = texture(ovAlbedo, vUV);\n"
			"\tg *= albedo.rgb * albedo.a;\n"
			"\tfloat emissive = float(uint(texture(ovMaterialProps, vUV).b * 255.0 + 0.5) & 0xFu) / 15.0;\n"
			"\tg *= 1.0 - emissive;\n"
			"\tov_Color.rgb += g * ovDyn.rtgiDynamics0.x;\n";
	}

	RTGI::RTGI (Renderer & renderer) noexcept
		: IndirectPostProcessEffect{renderer}, m_denoiser{renderer, TracerTag}
	{

	}

	RTGI::~RTGI ()
	{
		this->destroy();
	}

	// Runs at the start of create(), so a changed setting takes effect at the next create().
	// Defaults come from the initialisers of Parameters.
	void
	RTGI::readSettings ()
	{
		constexpr Parameters Defaults{};
		auto & settings = this->renderer().primaryServices().settings();

		m_parameters.pixelDoubling = settings.getOrSetDefault< bool >(PixelDoublingKey, Defaults.pixelDoubling);
		m_parameters.maxDistance = settings.getOrSetDefault< float >(SSGI::MaxDistanceKey, Defaults.maxDistance);
		m_parameters.intensity = settings.getOrSetDefault< float >(SSGI::IntensityKey, Defaults.intensity);
		m_parameters.bias = settings.getOrSetDefault< float >(BiasKey, Defaults.bias);
		m_parameters.sampleCount = settings.getOrSetDefaultInRange< uint32_t >(SSGI::SampleCountKey, Defaults.sampleCount, 1, 64);

		const auto configuration = SSGI::readDenoiserConfiguration(settings);

		m_parameters.multiBounceStrength = settings.getOrSetDefault< float >(MultiBounceStrengthKey, Defaults.multiBounceStrength);
		m_parameters.debugView = settings.getOrSetDefault< uint32_t >(SSGI::DebugViewKey, Defaults.debugView);
		m_parameters.temporalEnabled = settings.getOrSetDefault< bool >(SSGI::TemporalEnabledKey, Defaults.temporalEnabled);
		m_parameters.multiBounceEnabled = settings.getOrSetDefault< bool >(MultiBounceEnabledKey, Defaults.multiBounceEnabled);

		// Handed over before create() builds the denoiser.
		m_denoiser.setConfiguration(configuration);
		m_denoiser.setDenoising(m_parameters.temporalEnabled);
	}

	// A false return leaves in place what was already made; destroy() releases it.
	bool
	RTGI::create (uint32_t width, uint32_t height)
	{
		auto & renderer = this->renderer();

		this->readSettings();

		const auto traceWidth = RTSceneAccess::traceExtent(width, m_parameters.pixelDoubling);
		const auto traceHeight = RTSceneAccess::traceExtent(height, m_parameters.pixelDoubling);

		if ( !m_trace.create(renderer, traceWidth, traceHeight, TargetFormat, "RTGI_Trace") )
		{
			TraceError{TracerTag} << "Failed to create RTGI trace target !";

			return false;
		}

		if ( !m_denoiser.create(traceWidth, traceHeight) )
		{
			TraceError{TracerTag} << "Failed to create the RTGI denoiser component !";

			return false;
		}

		// Three image bindings, 0 to 2, then one uniform buffer, which must land on
		// FrameBlockBinding.
		const auto inputLayout = this->getInputLayout(3, 1);

		if ( inputLayout == nullptr )
		{
			return false;
		}

		/* The layouts are checked here in the order the messages name them; the layout itself comes after. */
		if ( renderer.rtDescriptorSetLayout() == nullptr || renderer.bindlessTextureManager().descriptorSetLayout() == nullptr )
		{
			return RTSceneAccess::createPipelineLayout(renderer, TracerTag, inputLayout, false, 0) != nullptr;
		}

		// The trace source includes the probe block, so the probes' set layout has to exist before
		// the pipeline layout is made.
		const auto * volume = renderer.irradianceProbeVolume();

		if ( volume == nullptr || volume->descriptorSetLayout() == nullptr )
		{
			TraceError{TracerTag} << "The irradiance probe volume is not available: the ray-traced GI needs it for its multi-bounce feedback !";

			return false;
		}

		m_layout = RTSceneAccess::createPipelineLayout(renderer, TracerTag, inputLayout, true, 0);

		if ( m_layout == nullptr )
		{
			return false;
		}

		m_pipeline = this->createFullscreenPipeline(TracerTag, "RTGI_Trace", {"RTGI_Trace_FS", traceShaderSource()}, m_layout, m_trace);

		if ( m_pipeline == nullptr )
		{
			return false;
		}

		m_sets = this->createPerFrameDescriptorSets(inputLayout, TracerTag, "Trace_DescSet");

		if ( m_sets.empty() )
		{
			return false;
		}

		// Each set is tied once to the denoiser's buffer of the same frame index.
		// recordOverlayPasses() therefore only has to update that buffer, with the same index,
		// before tracing.
		for ( uint32_t frame = 0; frame < m_sets.size(); ++frame )
		{
			const auto * buffer = m_denoiser.frameUniformBuffer(frame);

			if ( buffer == nullptr || !m_sets[frame]->writeUniformBufferObject(FrameBlockBinding, *buffer) )
			{
				return false;
			}
		}

		// The raw trace stands in until a resolve names another texture.
		m_resolved = &m_trace;

		return true;
	}

	void
	RTGI::destroy () noexcept
	{
		// Cleared first, with m_resolved, which may point at a texture of the denoiser destroyed
		// below. m_laneRange is left alone, so an armed lane stays armed through a destroy() and
		// create().
		m_recorded = false;
		m_resolved = nullptr;
		m_sets.clear();
		m_pipeline.reset();
		m_layout.reset();
		m_denoiser.destroy();
		m_trace.destroy();
	}

	bool
	RTGI::providesIndirectDiffuse () const noexcept
	{
		const auto & device = this->renderer().device();

		return device != nullptr && device->rayTracingEnabled() && this->renderer().isRayTracingReady() && this->isCreated();
	}

	GIDenoiser::FrameInputs
	RTGI::frameInputs (const FrameContext & context) const
	{
		const auto target = this->renderer().mainRenderTarget();

		GIDenoiser::FrameInputs inputs;
		inputs.maxTraceDistance = m_parameters.maxDistance;
		inputs.bias = m_parameters.bias;
		inputs.sampleCount = static_cast< float >(m_parameters.sampleCount);
		// The shader text has no variant without the feature, so switching it off is sent as a
		// strength of 0, whatever strength is stored.
		inputs.multiBounceStrength = m_parameters.multiBounceEnabled ? m_parameters.multiBounceStrength : 0.0F;
		// In order: background luminance, far plane (0 without a main target), occlusion lane
		// range (0 when disarmed).
		inputs.sky = {context.backgroundLuminance, target != nullptr ? target->viewMatrices().farPlane() : 0.0F, m_laneRange};
		inputs.skyInteger = this->renderer().rtLightCount();
		inputs.skyStarMask = context.environmentStarMask;
		inputs.preExposure = context.preExposure;
		inputs.renderStateIndex = context.renderStateIndex;

		return inputs;
	}

	void
	RTGI::recordOverlayPasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & /*input*/, const FrameContext & context)
	{
		auto & renderer = this->renderer();
		const auto frame = renderer.currentFrameIndex();

		// Before create() the list of sets is empty, so even frame 0 stops here.
		if ( frame >= m_sets.size() || m_pipeline == nullptr )
		{
			return;
		}

		const auto & set = *m_sets[frame];

		RTSceneAccess::writeSurfaceInputs(set, context);

		/* A failed upload is the denoiser's to trace; the frame is traced all the same. */
		static_cast< void >(m_denoiser.updateFrameData(frame, this->frameInputs(context)));

		{
			const Vulkan::GPUProfilerScope scope{renderer.gpuProfiler(), commandBuffer, TracerTag, "trace"};

			RTSceneAccess::recordPass(renderer, commandBuffer, m_trace, *m_pipeline, *m_layout, set, true);
			m_recorded = true;
		}

		// Only the address is kept, for combineContribution() to bind later. The null argument
		// means no hit data goes to the denoiser, unlike in the reflections.
		m_resolved = &m_denoiser.recordResolve(commandBuffer, m_trace, context, nullptr);
	}

	IndirectPostProcessEffect::CombineContribution
	RTGI::combineContribution (const FrameContext & /*context*/) const
	{
		/* A new target holds zeros: nothing to add before the first trace. */
		if ( !m_recorded )
		{
			return {};
		}

		// The debug view needs the temporal chain; without it the normal contribution below is
		// used.
		if ( m_parameters.debugView != 0 && m_parameters.temporalEnabled && m_denoiser.hasTemporalChain() )
		{
			return m_denoiser.debugCombineContribution("rtgi", m_parameters.debugView);
		}

		CombineContribution contribution;
		contribution.name = "rtgi";
		// "rtgi" and "Tex" together make the rtgiTex that combineCode() samples, and dynamics[0]
		// is its rtgiDynamics0. Renaming the contribution means changing that code too.
		contribution.textures[0] = {"Tex", m_resolved != nullptr ? m_resolved : &m_trace};
		contribution.textureCount = 1;
		contribution.needsMaterialProperties = true;
		contribution.needsAlbedo = true;
		contribution.dynamics[0] = {m_parameters.intensity, 0.0F, 0.0F, 0.0F};
		contribution.dynamicsCount = 1;
		contribution.code = combineCode();

		return contribution;
	}

	// Tests the target alone, not whether the lane is armed; occlusionLaneRange() above 0 tells
	// that.
	const Vulkan::TextureInterface *
	RTGI::occlusionLaneTexture () const noexcept
	{
		return m_trace.isCreated() ? &m_trace : nullptr;
	}

	IndirectPostProcessEffect::RadianceTargets
	RTGI::radianceTargets () const noexcept
	{
		RadianceTargets targets;

		if ( m_trace.isCreated() )
		{
			targets.push_back({"RTGI_Trace", &m_trace});
		}

		return targets;
	}
}
