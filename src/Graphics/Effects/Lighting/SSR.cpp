#include "SSR.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/MarchDitherGLSL.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"

namespace Ovl::Graphics::Effects::Lighting
{
	namespace
	{
		constexpr VkFormat TargetFormat{VK_FORMAT_R16G16B16A16_SFLOAT};
		constexpr auto ResolveLayoutName{"SSRResolveInputView"};
		constexpr uint32_t TraceViewBinding{2};
		constexpr uint32_t ResolveViewBinding{6};
		constexpr VkShaderStageFlags PushStages{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT};

		struct TracePush
		{
			float texelSizeX;
			float texelSizeY;
			float maxDistance;
			float thickness;
			float fadeScreenEdge;
			uint32_t maxSteps;
			uint32_t hiZMaxLevel;
			uint32_t padding;
		};

		struct ResolvePush
		{
			std::array< float, 4 > invViewCol0;
			std::array< float, 4 > invViewCol1;
			std::array< float, 4 > invViewCol2;
			float texelSizeX;
			float texelSizeY;
			float envFallbackIntensity;
			float intensity;
			float pyramidLodOffset;
			float pyramidMaxLod;
			float skyLuminance;
			float debugNonFinite;
			uint32_t iblSlotBase;
		};

		static_assert(sizeof(TracePush) == 32 && sizeof(ResolvePush) == 84, "The reflection passes push 32 and 84 bytes.");

		constexpr auto TraceHeader{R"(#version 450

layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;

layout(set = 0, binding = 0) uniform sampler2D uNormals;
layout(set = 0, binding = 1) uniform sampler2D uHiZ;

)"};

		/* Reconstruction space: view x and y, z the positive distance along the view axis. Hi-Z space: x and y in
		 * level-0 texels, z the depth value, which runs linearly along a projected ray. */
		constexpr auto TraceBody{R"(
layout(push_constant) uniform OvTracePush
{
	float texelSizeX;
	float texelSizeY;
	float maxDistance;
	float thickness;
	float fadeScreenEdge;
	uint maxSteps;
	uint hiZMaxLevel;
	uint padding;
} pc;

float ovLinearDepth (float depth)
{
	return ovViewDepth(vec2(0.5), depth);
}

float ovDepthOfLinear (float z)
{
	return ovDepthFromView(vec3(0.0, 0.0, -z));
}

void main ()
{
	outColor = vec4(0.0);

	vec2 S = vec2(textureSize(uHiZ, 0));
	float centreDepth = texelFetch(uHiZ, ivec2(gl_FragCoord.xy), 0).r;

	if ( centreDepth >= 1.0 )
	{
		return;
	}

	vec4 normalData = texelFetch(uNormals, ivec2(vUV * vec2(textureSize(uNormals, 0))), 0);
	float roughness = normalData.a >= 2.0 ? normalData.a - 2.0 : normalData.a;

	if ( dot(normalData.rgb, normalData.rgb) < 0.0001 || roughness > 0.85 )
	{
		return;
	}

	vec3 viewPosition = ovViewPosition(vUV, centreDepth);
	vec3 position = vec3(viewPosition.xy, -viewPosition.z);
	vec3 V = normalize(position);
	vec3 N = normalize(vec3(normalData.x, normalData.y, -normalData.z));
	vec3 R = reflect(V, N);

	/* A ray toward the eye ends just beyond the near plane. */
	float rayLength = pc.maxDistance;

	if ( R.z < 0.0 )
	{
		rayLength = clamp((ovLinearDepth(0.0) * 1.01 - position.z) / R.z, 0.0, pc.maxDistance);
	}

	vec3 end = position + R * rayLength;
	vec3 P0 = vec3(vUV * S, centreDepth);
	vec3 P1 = vec3(ovUVFromView(vec3(end.xy, -end.z)) * S, ovDepthOfLinear(end.z));
	vec3 D = P1 - P0;
	float major = max(abs(D.x), abs(D.y));

	if ( major < 0.01 )
	{
		return;
	}

	/* An axis the ray hardly moves along is never crossed: its boundary is taken ahead, whatever the sign of the rest. */
	vec2 invD = vec2(abs(D.x) > 1e-6 ? 1.0 / D.x : 1e18, abs(D.y) > 1e-6 ? 1.0 / D.y : 1e18);
	vec2 ahead = vec2(abs(D.x) > 1e-6 ? step(0.0, D.x) : 1.0, abs(D.y) > 1e-6 ? step(0.0, D.y) : 1.0);
	float tEpsilon = 0.05 / major;
	float t = (1.0 + ovInterleavedGradientNoise(gl_FragCoord.xy)) / major;
	int topLevel = int(pc.hiZMaxLevel);
	/* A one-level pyramid (a frame of one texel) is walked at level 0 only. */
	int level = min(1, topLevel);
	bool hit = false;
	vec3 P = P0;

	for ( uint i = 0u; i < pc.maxSteps; ++i )
	{
		if ( t > 1.0 || level < 0 )
		{
			break;
		}

		P = P0 + D * t;

		if ( P.x < 0.0 || P.y < 0.0 || P.x >= S.x || P.y >= S.y )
		{
			break;
		}

		float cell = exp2(float(level));
		vec2 index = floor(P.xy / cell);
		/* An odd level drops its source's last row and column: a cell there reads the level's last texel. */
		float minZ = texelFetch(uHiZ, min(ivec2(index), textureSize(uHiZ, level) - 1), level).r;
		vec2 exits = ((index + ahead) * cell - P0.xy) * invD;
		float tB = min(exits.x, exits.y) + tEpsilon;
		float tP = D.z > 1e-12 ? (minZ - P0.z) / D.z : 1e18;

		if ( P.z < minZ && tP >= tB )
		{
			/* Free flight through the cell: climb. */
			t = tB;
			level = min(level + 1, topLevel);
		}
		else if ( level > 0 )
		{
			/* A possible hit: descend, at the plane crossing when the ray is still in front. */
			if ( P.z < minZ )
			{
				t = clamp(tP, t, tB - tEpsilon);
			}

			level -= 1;
		}
		else
		{
			if ( P.z < minZ )
			{
				t = clamp(tP, t, tB - tEpsilon);
				P = P0 + D * t;
			}

			float surface = ovLinearDepth(minZ);
			float diff = ovLinearDepth(P.z) - surface;

			if ( diff >= -0.001 && diff <= pc.thickness * max(1.0, surface * 0.05) )
			{
				hit = true;

				break;
			}

			t = tB;
			level = min(1, topLevel);
		}
	}

	if ( !hit )
	{
		return;
	}

	vec2 hitUV = P.xy / S;
	vec3 hitView = ovViewPosition(hitUV, P.z);
	float distance = length(vec3(hitView.xy, -hitView.z) - position);
	vec2 edges = smoothstep(0.0, pc.fadeScreenEdge, hitUV) * smoothstep(0.0, pc.fadeScreenEdge, 1.0 - hitUV);
	float confidence = (1.0 - clamp(distance / pc.maxDistance, 0.0, 1.0)) * edges.x * edges.y
		* (1.0 - pow(max(0.0, dot(V, R)), 5.0)) * (1.0 - smoothstep(0.55, 0.85, roughness));

	outColor = vec4(hitUV, confidence, 0.0);
}
)"};

		constexpr auto ResolveHeader{R"(
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;

layout(set = 0, binding = 0) uniform sampler2D uChainColor;
layout(set = 0, binding = 1) uniform sampler2D uTrace;
layout(set = 0, binding = 2) uniform sampler2D uDepth;
layout(set = 0, binding = 3) uniform sampler2D uNormals;
layout(set = 0, binding = 4) uniform sampler2D uColorPyramid;
layout(set = 0, binding = 5) uniform sampler2D uAlbedo;

)"};

		constexpr auto EnvironmentDeclarations{R"(
layout(set = 1, binding = 3) uniform samplerCube texturesCube[];

const uint PrefilteredCubemapSlot = 2u;
const float PrefilteredMaxLod = 5.0;
)"};

		constexpr auto ResolveBody{R"(
layout(push_constant) uniform OvResolvePush
{
	vec4 invViewCol0;
	vec4 invViewCol1;
	vec4 invViewCol2;
	float texelSizeX;
	float texelSizeY;
	float envFallbackIntensity;
	float intensity;
	float pyramidLodOffset;
	float pyramidMaxLod;
	float skyLuminance;
	float debugNonFinite;
	uint iblSlotBase;
} pc;

/* The analytic fit of the split-sum environment BRDF: the Fresnel colour of the reflected light. */
vec3 ovEnvironmentBRDF (vec3 F0, float roughness, float NdotV)
{
	const vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
	const vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
	vec4 r = clamp(roughness, 0.0, 1.0) * c0 + c1;
	float a = min(r.x * r.x, exp2(-9.28 * NdotV)) * r.x + r.y;
	vec2 AB = vec2(-1.04, 1.04) * a + r.zw;

	return F0 * AB.x + AB.y;
}

bool ovFinite (vec4 value)
{
	return !any(isnan(value)) && !any(isinf(value));
}

ivec2 ovTexel (sampler2D source)
{
	return ivec2(vUV * vec2(textureSize(source, 0)));
}

void main ()
{
	outColor = vec4(0.0);

	vec4 traceData = texelFetch(uTrace, ovTexel(uTrace), 0);
	float confidence = traceData.b;
	float depth = texelFetch(uDepth, ovTexel(uDepth), 0).r;

	if ( depth >= 1.0 )
	{
		return;
	}

	vec4 normalData = texelFetch(uNormals, ovTexel(uNormals), 0);

	if ( dot(normalData.rgb, normalData.rgb) < 0.001 )
	{
		return;
	}

	float metalness = normalData.a >= 2.0 ? 1.0 : 0.0;
	float roughness = normalData.a >= 2.0 ? normalData.a - 2.0 : normalData.a;
	float roughnessFade = 1.0 - smoothstep(0.55, 0.85, roughness);

	if ( roughnessFade <= 0.0 )
	{
		return;
	}

	vec3 position = ovViewPosition(vUV, depth);
	vec3 V = normalize(position);
	vec3 N = normalize(normalData.rgb);
	float NdotV = max(dot(N, -V), 0.0);
	vec3 F0 = mix(vec3(0.04), texelFetch(uAlbedo, ovTexel(uAlbedo), 0).rgb, metalness);
	vec3 fresnel = ovEnvironmentBRDF(F0, roughness, NdotV);
	float F = max(fresnel.r, max(fresnel.g, fresnel.b));
	vec3 tint = fresnel / max(F, 0.001);

	if ( confidence > 0.001 )
	{
		vec2 hitUV = traceData.rg;
		/* The cone's footprint at the hit, in resolve texels. */
		float width = 2.0 * roughness * roughness * length((hitUV - vUV) / vec2(pc.texelSizeX, pc.texelSizeY));
		vec3 sharp = textureLod(uChainColor, hitUV, 0.0).rgb;
		vec3 color = sharp;

		if ( width > 1.0 )
		{
			float lod = clamp(log2(width) + pc.pyramidLodOffset, 0.0, pc.pyramidMaxLod);

			color = mix(sharp, textureLod(uColorPyramid, hitUV, lod).rgb, clamp(width - 1.0, 0.0, 1.0));
		}

		if ( !ovFinite(vec4(color, 1.0)) )
		{
			if ( pc.debugNonFinite > 0.5 )
			{
				float debugLod = clamp(log2(max(width, 1.0)) + pc.pyramidLodOffset, 0.0, pc.pyramidMaxLod);
				vec3 blurred = textureLod(uColorPyramid, hitUV, debugLod).rgb;

				if ( !ovFinite(traceData) )
				{
					outColor = vec4(0.0, 2000.0, 0.0, 1.0);
				}
				else if ( !ovFinite(vec4(sharp, 1.0)) )
				{
					outColor = vec4(2000.0, 0.0, 0.0, 1.0);
				}
				else if ( !ovFinite(vec4(blurred, 1.0)) )
				{
					outColor = vec4(0.0, 0.0, 2000.0, 1.0);
				}
				else
				{
					outColor = vec4(2000.0, 0.0, 2000.0, 1.0);
				}
			}

			return;
		}

		confidence *= F;
		outColor = vec4(color * tint * confidence, confidence);

		return;
	}
)"};

		/* A miss reflects the scene's prefiltered environment, as rough as the surface. */
		constexpr auto EnvironmentFallback{R"(
	if ( pc.envFallbackIntensity > 0.0 )
	{
		vec3 direction = mat3(pc.invViewCol0.xyz, pc.invViewCol1.xyz, pc.invViewCol2.xyz) * reflect(V, N);
		vec3 environment = textureLod(texturesCube[nonuniformEXT(pc.iblSlotBase + PrefilteredCubemapSlot)], direction, roughness * PrefilteredMaxLod).rgb * pc.skyLuminance;
		float missConfidence = pc.envFallbackIntensity * F * roughnessFade;

		outColor = vec4(environment * tint * missConfidence, missConfidence);
	}
)"};

		/* Along the pass's direction, weighted by distance, depth and normals; the radius grows with roughness. */
		constexpr auto DenoiseCode{R"(	vec4 ssrResult = texture(ssrSrc, vUV);
	float ssrCentreDepth = texture(ovDepth, vUV).r;

	if ( ssrCentreDepth < 1.0 )
	{
		vec4 ssrCentreNormal = texture(ovNormals, vUV);
		float ssrRoughness = ssrCentreNormal.a >= 2.0 ? ssrCentreNormal.a - 2.0 : ssrCentreNormal.a;
		int ssrRadius = max(1, int(ovDyn.ssrDynamics0.z * smoothstep(0.02, 0.5, ssrRoughness)));
		float ssrSigma = float(ssrRadius) * 0.5;
		vec2 ssrTexel = 1.0 / vec2(textureSize(ssrSrc, 0));
		vec4 ssrSum = vec4(0.0);
		float ssrWeights = 0.0;

		for ( int k = -ssrRadius; k <= ssrRadius; ++k )
		{
			vec2 uv = vUV + ovDenoiseDir * ssrTexel * float(k);
			float dz = texture(ovDepth, uv).r - ssrCentreDepth;
			float w = exp(-float(k * k) / (2.0 * ssrSigma * ssrSigma))
				* exp(-(dz * dz) / (2.0 * ovDyn.ssrDynamics0.x * ovDyn.ssrDynamics0.x))
				* pow(max(dot(ssrCentreNormal.xyz, texture(ovNormals, uv).xyz), 0.0), 1.0 / max(ovDyn.ssrDynamics0.y, 0.001));

			ssrSum += texture(ssrSrc, uv) * w;
			ssrWeights += w;
		}

		if ( ssrWeights > 0.0 )
		{
			ssrResult = ssrSum / ssrWeights;
		}
	}
)"};

		constexpr auto CombineCode{R"(	vec4 ssrData = texture(ssrTex, vUV);
	float ssrReflectivity = float(uint(texture(ovMaterialProps, vUV).r * 255.0 + 0.5) >> 4u) / 15.0;

	if ( ssrData.a > 0.001 && ssrReflectivity > 0.0 )
	{
		ov_Color.rgb = mix(ov_Color.rgb, ssrData.rgb / max(ssrData.a, 0.001), ssrData.a * ovDyn.ssrDynamics0.x * ssrReflectivity);
	}
)"};
	}

	VkExtent2D
	SSR::traceSize (uint32_t width, uint32_t height, bool pixelDoubling) noexcept
	{
		return pixelDoubling ? VkExtent2D{std::max(width / 2, 1U), std::max(height / 2, 1U)} : VkExtent2D{width, height};
	}

	std::string
	SSR::traceShaderSource ()
	{
		return std::string{TraceHeader} + ViewReconstructionGLSL::sourceGLSL(0, TraceViewBinding) + std::string{MarchDitherGLSL} + TraceBody;
	}

	std::string
	SSR::resolveShaderSource (bool environmentFallback)
	{
		if ( environmentFallback )
		{
			return "#version 450\n#extension GL_EXT_nonuniform_qualifier : require\n" + std::string{ResolveHeader} + ViewReconstructionGLSL::sourceGLSL(0, ResolveViewBinding)
				+ EnvironmentDeclarations + ResolveBody + EnvironmentFallback + "}\n";
		}

		return "#version 450\n" + std::string{ResolveHeader} + ViewReconstructionGLSL::sourceGLSL(0, ResolveViewBinding) + ResolveBody + "}\n";
	}

	SSR::SSR (Renderer & renderer) noexcept
		: IndirectPostProcessEffect{renderer}
	{

	}

	SSR::~SSR ()
	{
		this->destroy();
	}

	bool
	SSR::create (uint32_t width, uint32_t height)
	{
		/* Step 1: the settings and the trace size. */
		constexpr Options Defaults{};
		auto & settings = this->renderer().primaryServices().settings();

		m_options.pixelDoubling = settings.getOrSetDefault< bool >(PixelDoublingKey, Defaults.pixelDoubling);
		m_options.blurRadius = settings.getOrSetDefaultInRange< uint32_t >(BlurRadiusKey, Defaults.blurRadius, 0, 16);
		m_options.depthSigma = settings.getOrSetDefault< float >(DepthSigmaKey, Defaults.depthSigma);
		m_options.normalSigma = settings.getOrSetDefault< float >(NormalSigmaKey, Defaults.normalSigma);
		m_options.debugNonFinite = settings.getOrSetDefault< bool >(DebugNonFiniteKey, Defaults.debugNonFinite);

		const auto size = traceSize(width, height, m_options.pixelDoubling);

		/* Steps 2 to 4: the targets, the layouts and the pipelines. */
		if ( !this->createTargets(size) || !this->createPipelines() )
		{
			return false;
		}

		/* Step 5: the per-frame sets, the trace bound once into every resolve set. */
		m_traceSets = this->createPerFrameDescriptorSets(this->getInputLayout(2, 1), TracerTag, "Trace_DescSet");
		m_resolveSets = this->createPerFrameDescriptorSets(this->resolveInputLayout(), TracerTag, "Resolve_DescSet");

		if ( m_traceSets.empty() || m_resolveSets.empty() || !std::ranges::all_of(m_resolveSets, [this] (const auto & set) { return set->writeCombinedImageSampler(1, m_trace); }) )
		{
			return false;
		}

		/* Step 6: the pyramids, bound into both kinds of sets. */
		return m_pyramids.create(this->renderer(), size, {width, height}, m_traceSets, m_resolveSets);
	}

	bool
	SSR::createTargets (VkExtent2D size)
	{
		auto & renderer = this->renderer();

		/* The trace and the resolve are readable by a copy, for captures and checks. */
		if ( !m_trace.create(renderer, size.width, size.height, TargetFormat, "SSR_Trace", VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
		{
			TraceError{TracerTag} << "Failed to create SSR trace target !";

			return false;
		}

		if ( !m_resolve.create(renderer, size.width, size.height, TargetFormat, "SSR_Resolve", VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
		{
			TraceError{TracerTag} << "Failed to create SSR resolve target !";

			return false;
		}

		if ( !m_blurH.create(renderer, size.width, size.height, TargetFormat, "SSR_BlurH") )
		{
			TraceError{TracerTag} << "Failed to create SSR blur H target !";

			return false;
		}

		if ( !m_blurV.create(renderer, size.width, size.height, TargetFormat, "SSR_BlurV", VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
		{
			TraceError{TracerTag} << "Failed to create SSR blur V target !";

			return false;
		}

		return true;
	}

	std::shared_ptr< Vulkan::DescriptorSetLayout >
	SSR::resolveInputLayout () const
	{
		auto & layoutManager = this->renderer().layoutManager();

		if ( auto layout = layoutManager.getDescriptorSetLayout(ResolveLayoutName); layout != nullptr )
		{
			return layout;
		}

		auto layout = layoutManager.prepareNewDescriptorSetLayout(ResolveLayoutName);

		if ( layout == nullptr )
		{
			return nullptr;
		}

		for ( uint32_t binding = 0; binding <= ResolveViewBinding; ++binding )
		{
			const auto type = binding < ResolveViewBinding ? VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;

			if ( !layout->declare(VkDescriptorSetLayoutBinding{binding, type, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}) )
			{
				return nullptr;
			}
		}

		return layoutManager.createDescriptorSetLayout(layout) ? layout : nullptr;
	}

	bool
	SSR::createPipelines ()
	{
		auto & renderer = this->renderer();
		const auto traceInputs = this->getInputLayout(2, 1);
		const auto resolveInputs = this->resolveInputLayout();

		if ( traceInputs == nullptr || resolveInputs == nullptr )
		{
			return false;
		}

		/* Without the bindless table the resolve has no set 1 and no environment to fall back to. */
		const auto & bindless = renderer.bindlessTextureManager();
		m_environmentFallback = bindless.usable() && bindless.descriptorSetLayout() != nullptr && bindless.descriptorSet() != nullptr;

		if ( !m_environmentFallback && !m_fallbackWarned )
		{
			TraceWarning{TracerTag} << NoEnvironmentFallbackWarning;

			m_fallbackWarned = true;
		}

		auto & layoutManager = renderer.layoutManager();
		m_traceLayout = layoutManager.getPipelineLayout({traceInputs}, {VkPushConstantRange{PushStages, 0, sizeof(TracePush)}});
		m_resolveLayout = m_environmentFallback ?
			layoutManager.getPipelineLayout({resolveInputs, bindless.descriptorSetLayout()}, {VkPushConstantRange{PushStages, 0, sizeof(ResolvePush)}}) :
			layoutManager.getPipelineLayout({resolveInputs}, {VkPushConstantRange{PushStages, 0, sizeof(ResolvePush)}});

		if ( m_traceLayout == nullptr || m_resolveLayout == nullptr )
		{
			return false;
		}

		m_tracePipeline = this->createFullscreenPipeline(TracerTag, "SSR_Trace", {"SSR_Trace_FS", traceShaderSource()}, m_traceLayout, m_trace);
		m_resolvePipeline = this->createFullscreenPipeline(TracerTag, "SSR_Resolve", {"SSR_Resolve_FS", resolveShaderSource(m_environmentFallback)}, m_resolveLayout, m_resolve);

		return m_tracePipeline != nullptr && m_resolvePipeline != nullptr;
	}

	void
	SSR::destroy () noexcept
	{
		m_resolveSets.clear();
		m_traceSets.clear();
		m_pyramids.destroy();

		m_resolvePipeline.reset();
		m_tracePipeline.reset();
		m_resolveLayout.reset();
		m_traceLayout.reset();

		m_blurV.destroy();
		m_blurH.destroy();
		m_resolve.destroy();
		m_trace.destroy();
	}

	void
	SSR::recordPreDenoisePasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context)
	{
		auto & renderer = this->renderer();
		const auto frame = renderer.currentFrameIndex();

		if ( context.viewReconstruction == nullptr || m_tracePipeline == nullptr || m_resolvePipeline == nullptr || frame >= m_traceSets.size() || frame >= m_resolveSets.size() )
		{
			return;
		}

		/* Step 1: the frame's inputs of the trace, and the view reconstruction of the resolve. */
		const auto & traceSet = *m_traceSets[frame];
		const auto & resolveSet = *m_resolveSets[frame];

		if ( (context.normals != nullptr && !traceSet.writeCombinedImageSampler(0, *context.normals)) || !traceSet.writeUniformBufferObject(TraceViewBinding, *context.viewReconstruction)
			|| !resolveSet.writeUniformBufferObject(ResolveViewBinding, *context.viewReconstruction) )
		{
			return;
		}

		/* Step 2: the pyramids; without depth the Hi-Z pyramid keeps its previous content. */
		if ( context.depth != nullptr )
		{
			m_pyramids.recordHiZ(commandBuffer, *context.depth, frame);
		}

		m_pyramids.recordColor(commandBuffer, input, frame);

		/* Step 3: the trace. */
		const TracePush trace{
			1.0F / static_cast< float >(m_trace.width()), 1.0F / static_cast< float >(m_trace.height()),
			m_parameters.maxDistance, m_parameters.thickness, m_parameters.screenEdgeFade, m_parameters.maxTraceSteps, m_pyramids.hiZLevels() - 1, 0
		};
		recordFullscreenPass(commandBuffer, m_trace, *m_tracePipeline, *m_traceLayout, traceSet, &trace, sizeof(trace));

		/* Step 4: the resolve, with the inverse view rotation of the frame's camera. */
		if ( !resolveSet.writeCombinedImageSampler(0, input) || (context.depth != nullptr && !resolveSet.writeCombinedImageSampler(2, *context.depth))
			|| (context.normals != nullptr && !resolveSet.writeCombinedImageSampler(3, *context.normals)) || (context.albedo != nullptr && !resolveSet.writeCombinedImageSampler(5, *context.albedo)) )
		{
			return;
		}

		ResolvePush resolve{
			{1.0F, 0.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 1.0F, 0.0F},
			1.0F / static_cast< float >(m_resolve.width()), 1.0F / static_cast< float >(m_resolve.height()),
			m_parameters.environmentFallbackIntensity, m_parameters.intensity,
			-std::log2(static_cast< float >(m_trace.width()) / static_cast< float >(m_pyramids.colorImage()->width())),
			static_cast< float >(m_pyramids.colorLevels() - 1), context.backgroundLuminance * context.effectivePreExposure(),
			m_options.debugNonFinite ? 1.0F : 0.0F, 3 * frame
		};

		if ( const auto target = renderer.mainRenderTarget(); target != nullptr )
		{
			const auto inverse = target->viewMatrices().viewMatrix(context.renderStateIndex, false, 0).inverse();

			for ( size_t row = 0; row < 3; ++row )
			{
				resolve.invViewCol0[row] = inverse[0 * 4 + row];
				resolve.invViewCol1[row] = inverse[1 * 4 + row];
				resolve.invViewCol2[row] = inverse[2 * 4 + row];
			}
		}

		recordFullscreenPass(commandBuffer, m_resolve, *m_resolvePipeline, *m_resolveLayout, resolveSet, &resolve, sizeof(resolve),
			m_environmentFallback ? renderer.bindlessTextureManager().descriptorSet() : nullptr);
	}

	IndirectPostProcessEffect::DenoiseContribution
	SSR::denoiseContribution (const FrameContext & /*context*/)
	{
		DenoiseContribution contribution;
		contribution.name = "ssr";
		contribution.source = &m_resolve;
		contribution.targetA = &m_blurH;
		contribution.targetB = &m_blurV;
		contribution.needsDepth = true;
		contribution.needsNormals = true;
		contribution.dynamics = {m_options.depthSigma, m_options.normalSigma, static_cast< float >(m_options.blurRadius), 0.0F};
		contribution.code = DenoiseCode;

		return contribution;
	}

	IndirectPostProcessEffect::CombineContribution
	SSR::combineContribution (const FrameContext & /*context*/) const
	{
		CombineContribution contribution;
		contribution.name = "ssr";
		contribution.textures[0] = {"Tex", &m_blurV};
		contribution.textureCount = 1;
		contribution.needsMaterialProperties = true;
		contribution.dynamics[0] = {m_parameters.intensity, 0.0F, 0.0F, 0.0F};
		contribution.dynamicsCount = 1;
		contribution.code = CombineCode;

		return contribution;
	}
}
