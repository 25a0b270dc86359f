#include "RTGI.hpp"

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
	namespace
	{
		/* Set 1: depth, normals, (2 unused), the denoiser's frame block. */
		constexpr uint32_t FrameBlockBinding{3};

		const std::string Inputs{R"(
layout(set = 1, binding = 0) uniform sampler2D depthTex;
layout(set = 1, binding = 1) uniform sampler2D normalsTex;
)"};

		const std::string TraceBody{R"(
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outTrace;

const uint RTGIAnimatedNoiseFlag = 2u;
const uint RTGIMaxLights = 16u;

uint ovRTGIPcg (uint v)
{
	const uint state = v * 747796405u + 2891336453u;
	const uint word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;

	return (word >> 22u) ^ word;
}

/* The diffuse light leaving a hit towards the ray's origin: its lights, the probes' further bounces, its emission. */
vec3 ovRTGIHitRadiance (rayQueryEXT query, vec3 origin, vec3 direction, float t, uint lightCount, float shadowBias)
{
	const uint instance = uint(rayQueryGetIntersectionInstanceCustomIndexEXT(query, true));
	const uint geometry = uint(rayQueryGetIntersectionGeometryIndexEXT(query, true));
	const vec2 barycentrics = rayQueryGetIntersectionBarycentricsEXT(query, true);
	const uvec3 triangle = rtTriangleIndices(instance, geometry, uint(rayQueryGetIntersectionPrimitiveIndexEXT(query, true)));
	const uint material = rtMaterialIndex(instance, geometry);
	const uint flags = rtMaterialFlags(material);
	const vec2 coordinates = rtHitTexCoord(instance, triangle, barycentrics);

	vec3 albedo = rtMaterialVector(material, 0u).rgb;
	const int albedoTexture = rtMaterialTexture(material, 5u, 0u);

	if ( (flags & RTFlagAlbedoTexture) != 0u && albedoTexture >= 0 )
	{
		albedo = textureLod(bindlessTextures[nonuniformEXT(albedoTexture)], coordinates, 0.0).rgb;
	}

	float metalness = rtMaterialVector(material, 1u).y;
	const int metalnessTexture = rtMaterialTexture(material, 5u, 3u);

	if ( (flags & RTFlagMetalnessTexture) != 0u && metalnessTexture >= 0 )
	{
		metalness *= textureLod(bindlessTextures[nonuniformEXT(metalnessTexture)], coordinates, 0.0)[(flags >> 18) & 3u];
	}

	albedo *= 1.0 - clamp(metalness, 0.0, 1.0);

	const vec3 position = origin + direction * t;
	const vec3 normal = rtHitWorldNormal(instance, triangle, barycentrics, rayQueryGetIntersectionObjectToWorldEXT(query, true), direction);
	vec3 direct = vec3(0.0);

	for ( uint light = 0u; light < lightCount; ++light )
	{
		vec3 L;
		vec3 incoming;
		float NdotL;
		bool line;

		if ( ovRTEvaluateLight(light, position, normal, shadowBias, L, incoming, NdotL, line) )
		{
			direct += line ? incoming : incoming * NdotL;
		}
	}

	const float strength = ovGIFrame.bounceParams.x;
	const vec3 feedback = strength > 0.0 ? probeIrradiance(position, normal, -direction) * strength : vec3(0.0);
	vec3 emission = vec3(0.0);

	if ( (flags & RTFlagEmissive) != 0u && (flags & RTFlagLightFace) == 0u )
	{
		emission = rtMaterialVector(material, 3u).rgb * rtMaterialVector(material, 4u).x;
		const int emissionTexture = rtMaterialTexture(material, 6u, 0u);

		if ( (flags & RTFlagEmissionTexture) != 0u && emissionTexture >= 0 )
		{
			emission *= textureLod(bindlessTextures[nonuniformEXT(emissionTexture)], coordinates, 0.0).rgb;
		}
	}

	return (albedo / OvRTPi) * direct + albedo * feedback + emission;
}

void main ()
{
	const float depth = texture(depthTex, vUV).r;
	const vec3 viewNormal = texture(normalsTex, vUV).rgb;

	if ( depth >= 1.0 || dot(viewNormal, viewNormal) < 0.0001 )
	{
		outTrace = vec4(0.0, 0.0, 0.0, 1.0);

		return;
	}

	const vec3 relative = ovRTSurfacePoint(ovGIFrame.invRelativeViewProj, vUV, depth);
	const vec3 world = vec3(ovGIFrame.invViewCol0.w, ovGIFrame.invViewCol1.w, ovGIFrame.invViewCol2.w) + relative;
	const float cameraDistance = length(relative);
	const vec3 N = ovRTWorldNormal(mat3(ovGIFrame.invViewCol0.xyz, ovGIFrame.invViewCol1.xyz, ovGIFrame.invViewCol2.xyz), viewNormal);
	const mat3 frame = ovRTTangentFrame(N);
	const float maxDistance = ovGIFrame.traceParams.x;
	const float bias = ovGIFrame.traceParams.y;
	const uint sampleCount = uint(ovGIFrame.traceParams.z);
	const float skyDistance = max(ovGIFrame.skyParams.y, maxDistance);

	const uvec2 pixel = uvec2(gl_FragCoord.xy);
	const uint hash = ovRTGIPcg(pixel.x + ovRTGIPcg(pixel.y));
	vec2 noise = vec2(float(hash & 0xFFFFu), float((hash >> 16) & 0xFFFFu)) / 65535.0;

	if ( (uint(ovGIFrame.temporalParams.w) & RTGIAnimatedNoiseFlag) != 0u )
	{
		noise = fract(noise + ovGIFrame.traceParams.w * vec2(0.7548776662, 0.5698402909));
	}

	const vec3 origin = world + N * ovRTAdaptiveBias(bias, cameraDistance, N, normalize(relative));
	const uint lightCount = min(min(uint(floor(ovGIFrame.skyParams.w + 0.5)), RTGIMaxLights), uint(rtLights.texels.length()) / 4u);
	const float laneRange = ovGIFrame.skyParams.z;
	float laneOcclusion = 0.0;
	vec3 sum = vec3(0.0);

	for ( uint i = 0u; i < sampleCount; ++i )
	{
		const float angle = float(i) * 2.399963 + noise.x * 6.283185;
		const float r = sqrt((float(i) + 0.5) / float(sampleCount));
		vec3 direction = frame * vec3(cos(angle) * r, sin(angle) * r, sqrt(max(1.0 - r * r, 0.0)));

		if ( dot(direction, N) < 0.0 )
		{
			direction = -direction;
		}

		rayQueryEXT query;
		rayQueryInitializeEXT(query, sceneTLAS, gl_RayFlagsNoneEXT, RTCullMask, origin, 0.001, direction, skyDistance);
		OV_RT_RESOLVE_CANDIDATES(query)

		if ( rayQueryGetIntersectionTypeEXT(query, true) != gl_RayQueryCommittedIntersectionTriangleEXT )
		{
			sum += ovRTSkyRadiance(direction, ovGIFrame.iblParams.x, ovGIFrame.skyStarMask, ovGIFrame.skyParams.x);

			continue;
		}

		const float t = rayQueryGetIntersectionTEXT(query, true);

		/* Counted before the range test: a hit past the bounce range still occludes. */
		if ( laneRange > 0.0 && t < laneRange )
		{
			laneOcclusion += 1.0 - clamp(t / laneRange, 0.0, 1.0);
		}

		if ( t > maxDistance )
		{
			continue;
		}

		const float rangeFade = 1.0 - smoothstep(0.8 * maxDistance, maxDistance, t);
		sum += ovRTGIHitRadiance(query, origin, direction, t, lightCount, max(bias, 0.001)) * rangeFade;
	}

	const float count = float(sampleCount);
	const vec3 irradiance = sum / count;
	float ao = 1.0;

	if ( laneRange > 0.0 )
	{
		ao = mix(clamp(1.0 - laneOcclusion / count, 0.0, 1.0), 1.0, clamp(cameraDistance / (20.0 * laneRange), 0.0, 1.0));
	}

	outTrace = vec4(irradiance * ovGIFrame.bounceParams.y, ao);
}
)"};
	}

	std::string
	RTGI::traceShaderSource ()
	{
		return RTSceneAccess::traceProgramGLSL() + Inputs + GIDenoiser::frameBlockGLSL(FrameBlockBinding, RTSceneAccess::EffectSet)
			+ IrradianceProbes::probeBlockGLSL(RTSceneAccess::ProbeSet) + TraceBody;
	}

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

		m_denoiser.setConfiguration(configuration);
		m_denoiser.setDenoising(m_parameters.temporalEnabled);
	}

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

		for ( uint32_t frame = 0; frame < m_sets.size(); ++frame )
		{
			const auto * buffer = m_denoiser.frameUniformBuffer(frame);

			if ( buffer == nullptr || !m_sets[frame]->writeUniformBufferObject(FrameBlockBinding, *buffer) )
			{
				return false;
			}
		}

		m_resolved = &m_trace;

		return true;
	}

	void
	RTGI::destroy () noexcept
	{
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
		inputs.multiBounceStrength = m_parameters.multiBounceEnabled ? m_parameters.multiBounceStrength : 0.0F;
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

		if ( m_parameters.debugView != 0 && m_parameters.temporalEnabled && m_denoiser.hasTemporalChain() )
		{
			return m_denoiser.debugCombineContribution("rtgi", m_parameters.debugView);
		}

		CombineContribution contribution;
		contribution.name = "rtgi";
		contribution.textures[0] = {"Tex", m_resolved != nullptr ? m_resolved : &m_trace};
		contribution.textureCount = 1;
		contribution.needsMaterialProperties = true;
		contribution.needsAlbedo = true;
		contribution.dynamics[0] = {m_parameters.intensity, 0.0F, 0.0F, 0.0F};
		contribution.dynamicsCount = 1;
		contribution.code = combineCode();

		return contribution;
	}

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
