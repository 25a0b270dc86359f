#include "SSAO.hpp"
#include "SSAO.Shaders.hpp"

#include <string>

#include "Graphics/MarchDitherGLSL.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"

/* The GLSL 450 text of the ambient occlusion's estimator and of its denoise and combine snippets. */

namespace Ovl::Graphics::Effects::Lighting::SSAOShaders
{
	const char * const Header{R"(#version 450

layout(location = 0) in vec2 vUV;
layout(location = 0) out float outOcclusion;

layout(set = 0, binding = 0) uniform sampler2D uDepth;
layout(set = 0, binding = 1) uniform sampler2D uNormals;
layout(set = 0, binding = 2) uniform sampler2D uMaterialProperties;

)"};

	/* Reconstruction space: view-space x and y, the distance along the view axis as a positive z. The depth buffer is
	 * read texel by texel (nearest, whatever the sampler filters), the centre at the full-resolution texel this
	 * half-resolution pixel starts on, so that the centre's position and its depth, normal and material agree. */
	const char * const Body{R"(
layout(push_constant) uniform OvAOPush
{
	float texelSizeX;
	float texelSizeY;
	float radius;
	float intensity;
	float bias;
	uint sampleCount;
} pc;

vec3 ovReconstruct (vec2 uv, float depth)
{
	vec3 v = ovViewPosition(uv, depth);

	return vec3(v.xy, -v.z);
}

float ovSceneDepth (vec2 uv)
{
	ivec2 size = textureSize(uDepth, 0);

	return texelFetch(uDepth, clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1), 0).r;
}

void main ()
{
	ivec2 size = textureSize(uDepth, 0);
	ivec2 texel = clamp(ivec2((floor(gl_FragCoord.xy) + 0.25) * vec2(size) * vec2(pc.texelSizeX, pc.texelSizeY)), ivec2(0), size - 1);
	vec2 uv = (vec2(texel) + 0.5) / vec2(size);
	float d = texelFetch(uDepth, texel, 0).r;

	if ( d >= 1.0 )
	{
		outOcclusion = 1.0;

		return;
	}

	uint response = uint(texelFetch(uMaterialProperties, texel, 0).g * 255.0 + 0.5) >> 4;

	if ( response == 0u )
	{
		outOcclusion = 1.0;

		return;
	}

	vec3 C = ovReconstruct(uv, d);
	vec3 n = texelFetch(uNormals, texel, 0).xyz;

	if ( dot(n, n) < 0.0001 )
	{
		outOcclusion = 1.0;

		return;
	}

	vec3 N = normalize(vec3(n.x, n.y, -n.z));

	/* A far surface's depth steps are coarser than the bias: twice one step of the stored depth then. */
	float ulp = exp2(floor(log2(max(d, 1e-30))) - 23.0);
	float depthStep = abs(ovReconstruct(uv, min(d + ulp, 1.0)).z - C.z);
	float bias = max(pc.bias, 2.0 * depthStep);

	vec2 noise = vec2(ovInterleavedGradientNoise(gl_FragCoord.xy), ovInterleavedGradientNoise(gl_FragCoord.xy + vec2(47.0, 17.0)));
	vec3 v = vec3(noise, 0.0);
	vec3 t = v - N * dot(v, N);

	/* A noise vector along the normal leaves no tangent: an axis away from the normal gives one. */
	if ( dot(t, t) < 1e-8 )
	{
		v = abs(N.x) < 0.9 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);
		t = v - N * dot(v, N);
	}

	vec3 T = normalize(t);
	vec3 B = cross(N, T);
	float count = float(pc.sampleCount);
	float occlusion = 0.0;

	for ( uint i = 0u; i < pc.sampleCount; ++i )
	{
		float angle = float(i) * 2.399963 + noise.x * 6.283185;
		float r = sqrt((float(i) + 0.5) / count);
		vec3 h = vec3(cos(angle) * r, sin(angle) * r, sqrt(1.0 - r * r));
		vec3 P = C + (T * h.x + B * h.y + N * h.z) * pc.radius;
		vec2 sampleUV = ovUVFromView(vec3(P.xy, -P.z));

		/* Off the frame: nothing known occludes there. */
		if ( any(lessThan(sampleUV, vec2(0.0))) || any(greaterThan(sampleUV, vec2(1.0))) )
		{
			continue;
		}

		float D = ovReconstruct(sampleUV, ovSceneDepth(sampleUV)).z;
		/* Full weight within the radius; the floor keeps a sample at the centre's own depth at weight 1. */
		float w = smoothstep(0.0, 1.0, pc.radius / max(abs(C.z - D), 1e-6));

		if ( D <= P.z - bias )
		{
			occlusion += w;
		}
	}

	outOcclusion = clamp(1.0 - occlusion / count, 0.0, 1.0);
}
)"};

	/* The separable 5-tap blur, run once each way. */
	const char * const DenoiseCode{R"(	vec2 texel = ovDenoiseDir / vec2(textureSize(ssaoSrc, 0));
	float sum = texture(ssaoSrc, vUV - 2.0 * texel).r * 0.06136
		+ texture(ssaoSrc, vUV - texel).r * 0.24477
		+ texture(ssaoSrc, vUV).r * 0.38774
		+ texture(ssaoSrc, vUV + texel).r * 0.24477
		+ texture(ssaoSrc, vUV + 2.0 * texel).r * 0.06136;
	vec4 ssaoResult = vec4(sum, 0.0, 0.0, 1.0);
)"};

	/* The term taken by the intensity, then by the surface's response, less on what glows. */
	const char * const CombineCode{R"(	float a = texture(ssaoTex, vUV).r;
	vec4 material = texture(ovMaterialProps, vUV);
	float response = float(uint(material.g * 255.0 + 0.5) >> 4) / 15.0;
	float emissive = float(uint(material.b * 255.0 + 0.5) & 15u) / 15.0;
	a = clamp(mix(1.0, a, ovDyn.ssaoDynamics0.x), 0.0, 1.0);
	a = mix(1.0, a, response * (1.0 - emissive));
	ov_Color.rgb *= a;
)"};
}

namespace Ovl::Graphics::Effects::Lighting
{
	std::string
	SSAO::fragmentShaderSource ()
	{
		return std::string{SSAOShaders::Header} + ViewReconstructionGLSL::sourceGLSL(0, ViewReconstructionBinding) + std::string{MarchDitherGLSL} + SSAOShaders::Body;
	}
}
