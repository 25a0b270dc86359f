/*
 * Holds the reflection shaders as strings and joins the pieces into the trace and resolve sources.
 * The trace writes the hit's texture coordinates and a confidence in blue. The resolve turns them
 * into a colour multiplied by its alpha, DenoiseCode averages that, and CombineCode divides by
 * alpha again before blending. The trace, the resolve and the denoise share one packing of the
 * normals' alpha: from 2.0 up the surface is a metal and its roughness is alpha minus 2, so 2.3
 * means metal with roughness 0.3. A change of either encoding has to reach every stage that reads
 * it.
 */
#include "SSR.hpp"
#include "SSR.Shaders.hpp"

#include <string>

#include "Graphics/MarchDitherGLSL.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"

/* The GLSL 450 text of the screen-space reflections' trace and resolve, and of their combine snippet. */

namespace Ovl::Graphics::Effects::Lighting::SSRShaders
{
	// The version directive opens the string because GLSL accepts nothing but blanks and comments
	// before it. In TraceBody, t runs from 0 at the pixel to 1 at the ray's projected end. For a
	// ray of 200 by -50 texels, major is 200, so the march starts at t 0.005 to 0.01, one to two
	// texels out, and each cell exit is overshot by 0.00025, or 0.05 texel, to land inside the
	// next cell. The march climbs a level when the ray leaves a cell in front of its minimum
	// depth, and descends otherwise; only level 0 can confirm a hit.
	const char * const TraceHeader{R"(#version 450

layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;

layout(set = 0, binding = 0) uniform sampler2D uNormals;
layout(set = 0, binding = 1) uniform sampler2D uHiZ;

)"};

	/* Reconstruction space: view x and y, z the positive distance along the view axis. Hi-Z space: x and y in
	 * level-0 texels, z the depth value, which runs linearly along a projected ray. */
	const char * const TraceBody{R"(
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

	// Starts without a version directive, since resolveShaderSource() has to put the version, and
	// sometimes an extension, ahead of it. Samplers fill bindings 0 to 5 without a gap because
	// resolveInputLayout() declares each binding below ResolveViewBinding as a sampler and that
	// one as the uniform buffer. A new sampler therefore means moving ResolveViewBinding as well.
	const char * const ResolveHeader{R"(
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;

layout(set = 0, binding = 0) uniform sampler2D uChainColor;
layout(set = 0, binding = 1) uniform sampler2D uTrace;
layout(set = 0, binding = 2) uniform sampler2D uDepth;
layout(set = 0, binding = 3) uniform sampler2D uNormals;
layout(set = 0, binding = 4) uniform sampler2D uColorPyramid;
layout(set = 0, binding = 5) uniform sampler2D uAlbedo;

)"};

	// Kept apart from the header because set 1 exists only in the pipeline layout built with the
	// bindless table. The cube index is iblSlotBase plus 2, and the base is three times the frame
	// index, so frame 1 reads cube 5. Roughness picks the mip level linearly: 0.5 samples level
	// 2.5.
	const char * const EnvironmentDeclarations{R"(
layout(set = 1, binding = 3) uniform samplerCube texturesCube[];

const uint PrefilteredCubemapSlot = 2u;
const float PrefilteredMaxLod = 5.0;
)"};

	// The block must match ResolvePush byte for byte. Fresnel is split in two: a result of (0.5,
	// 0.25, 0.1) gives F 0.5, which scales the confidence, and a tint of (1, 0.5, 0.2), which
	// colours the light. The blur width grows with roughness squared: roughness 0.5 and a hit 100
	// texels away give 2 * 0.25 * 100 = 50 texels; between 1 and 2 texels the sharp and blurred
	// colours are mixed. A non-finite colour writes zero, or a debug colour, because the denoise
	// would spread it to neighbours. The text leaves main() open, and only a miss gets past its
	// last block.
	const char * const ResolveBody{R"(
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
	const char * const EnvironmentFallback{R"(
	if ( pc.envFallbackIntensity > 0.0 )
	{
		vec3 direction = mat3(pc.invViewCol0.xyz, pc.invViewCol1.xyz, pc.invViewCol2.xyz) * reflect(V, N);
		vec3 environment = textureLod(texturesCube[nonuniformEXT(pc.iblSlotBase + PrefilteredCubemapSlot)], direction, roughness * PrefilteredMaxLod).rgb * pc.skyLuminance;
		float missConfidence = pc.envFallbackIntensity * F * roughnessFade;

		outColor = vec4(environment * tint * missConfidence, missConfidence);
	}
)"};

	/* Along the pass's direction, weighted by distance, depth and normals; the radius grows with roughness. */
	const char * const DenoiseCode{R"(	vec4 ssrResult = texture(ssrSrc, vUV);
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

	// The reflectivity sits in the upper four bits of the red byte: 163 shifted right by 4 is 10,
	// and 10 / 15 gives 0.667. Dividing by alpha recovers the reflected colour, so that alpha acts
	// only once, as blend weight: alpha 0.5, intensity 0.8 and that reflectivity blend in about
	// 0.27. Here ssrDynamics0.x is the intensity from combineContribution(), while in DenoiseCode
	// the same name carries the depth sigma.
	const char * const CombineCode{R"(	vec4 ssrData = texture(ssrTex, vUV);
	float ssrReflectivity = float(uint(texture(ovMaterialProps, vUV).r * 255.0 + 0.5) >> 4u) / 15.0;

	if ( ssrData.a > 0.001 && ssrReflectivity > 0.0 )
	{
		ov_Color.rgb = mix(ov_Color.rgb, ssrData.rgb / max(ssrData.a, 0.001), ssrData.a * ovDyn.ssrDynamics0.x * ssrReflectivity);
	}
)"};
}

namespace Ovl::Graphics::Effects::Lighting
{
	using namespace SSRShaders;

	// A ray behind the level-0 surface counts as a hit only within a tolerance that widens with
	// distance. With a thickness of 0.2 it is 0.2 at depth 10 and 0.2 * 5 = 1.0 at depth 100.
	// Further behind, the ray passes under the object and the march goes on from the next cell.
	// Sky, missing normals, roughness above 0.85 and rays that find nothing leave the output at
	// zero, which the resolve takes as a miss.
	std::string
	SSR::traceShaderSource ()
	{
		// GLSL needs a function declared before its first call, so the view helpers and the dither
		// noise come between the header and the body that calls them.
		return std::string{TraceHeader} + ViewReconstructionGLSL::sourceGLSL(0, TraceViewBinding) + std::string{MarchDitherGLSL} + TraceBody;
	}

	// The flag must agree with the pipeline layout the shader is used with: the variant with the
	// fallback refers to set 1, which the other layout does not have.
	std::string
	SSR::resolveShaderSource (bool environmentFallback)
	{
		// EnvironmentFallback goes inside main(), after ResolveBody, and uses its locals V, N, F,
		// tint and roughnessFade. Renaming one of them breaks this variant alone. The closing
		// brace added at the end completes main() in both variants.
		if ( environmentFallback )
		{
			// The extension allows the unsized cube array and nonuniformEXT, and its directive has
			// to precede every declaration.
			return "#version 450\n#extension GL_EXT_nonuniform_qualifier : require\n" + std::string{ResolveHeader} + ViewReconstructionGLSL::sourceGLSL(0, ResolveViewBinding)
				+ EnvironmentDeclarations + ResolveBody + EnvironmentFallback + "}\n";
		}

		return "#version 450\n" + std::string{ResolveHeader} + ViewReconstructionGLSL::sourceGLSL(0, ResolveViewBinding) + ResolveBody + "}\n";
	}
}
