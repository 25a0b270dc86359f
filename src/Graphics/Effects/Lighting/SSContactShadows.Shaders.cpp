/*
 * Holds the shader text that turns depth and normals into a contact shadow term, blurs it and
 * applies it. The march walks from the surface towards the light in view space, projects each step
 * back to the frame and compares it with the depth found there; the first step behind the depth by
 * more than the bias and less than the thickness ends the walk. It writes the shadow factor to red
 * and the relative hit distance to green. The denoise snippet takes its radius from that green,
 * and the combine snippet reads only the red.
 */
#include "SSContactShadows.hpp"
#include "SSContactShadows.Shaders.hpp"

#include <string>

#include "Graphics/MarchDitherGLSL.hpp"

/* The GLSL 450 text of the screen-space contact shadows' march and of its denoise and combine snippets. */

namespace Ovl::Graphics::Effects::Lighting::SSContactShadowsShaders
{
	// The MarchParams block mirrors SSContactShadows::MarchParameters field by field: two matrices
	// of 64 bytes and two vectors of 16 make 160. Header and Body are const and declared nowhere
	// else, so they stay local to this translation unit; DenoiseCode and CombineCode get external
	// linkage from their extern declarations in SSContactShadows.Shaders.hpp, which therefore has
	// to be included here.
	const char * const Header{R"(#version 460

layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outShadow;

layout(set = 0, binding = 0) uniform sampler2D uDepth;
layout(set = 0, binding = 1) uniform sampler2D uNormals;

layout(set = 0, binding = 2, std140) uniform MarchParams
{
	mat4 inverseProjectionMatrix;
	mat4 projectionMatrix;
	vec4 lightParameters;
	vec4 marchParameters;
} march;

)"};

	/* The depth buffer is read texel by texel (nearest, whatever the sampler filters). The projection carries the
	 * image's Y flip, so none is applied here. */
	const char * const Body{R"(
vec3 ovMarchViewPosition (vec2 uv, float depth)
{
	vec4 p = march.inverseProjectionMatrix * vec4(uv * 2.0 - 1.0, depth, 1.0);

	return p.xyz / p.w;
}

void main ()
{
	const vec4 unshadowed = vec4(1.0, 1.0, 0.0, 1.0);
	ivec2 size = textureSize(uDepth, 0);
	ivec2 texel = clamp(ivec2(gl_FragCoord.xy), ivec2(0), size - 1);
	float depth = texelFetch(uDepth, texel, 0).r;

	if ( depth >= 1.0 )
	{
		outShadow = unshadowed;

		return;
	}

	vec3 n = texelFetch(uNormals, texel, 0).xyz;

	if ( dot(n, n) < 0.0001 )
	{
		outShadow = unshadowed;

		return;
	}

	vec3 P = ovMarchViewPosition((vec2(texel) + 0.5) / vec2(size), depth);
	vec3 N = normalize(n);
	float forwardSign = P.z < 0.0 ? -1.0 : 1.0;
	float viewDepth = P.z * forwardSign;

	/* The offset grows with the distance and at grazing angles, where the depth buffer is coarsest. */
	float NdotV = max(abs(dot(N, -normalize(P))), 0.001);
	float grazing = min(1.0 / NdotV, 10.0);
	float bias = march.marchParameters.x * max(1.0, viewDepth) * grazing;

	vec3 O = P + N * bias;
	vec3 L = normalize(-march.lightParameters.xyz);

	if ( dot(N, L) <= 0.0 )
	{
		outShadow = unshadowed;

		return;
	}

	float maxDistance = march.lightParameters.w;
	float thickness = march.marchParameters.y;
	int steps = int(march.marchParameters.z);
	float stepLength = maxDistance / float(steps);
	float jitter = ovInterleavedGradientNoise(gl_FragCoord.xy);
	float shadow = 1.0;
	float hit = 1.0;

	for ( int i = 0; i < steps; ++i )
	{
		float travelled = (float(i) + jitter) * stepLength;
		vec3 S = O + L * travelled;
		vec4 clip = march.projectionMatrix * vec4(S, 1.0);

		if ( clip.w <= 0.0 )
		{
			break;
		}

		vec2 uv = clip.xy / clip.w * 0.5 + 0.5;

		/* Off the frame: what might occlude there is not known. */
		if ( any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))) )
		{
			break;
		}

		float sceneDepth = texelFetch(uDepth, clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1), 0).r;

		if ( sceneDepth >= 1.0 )
		{
			continue;
		}

		float behind = S.z * forwardSign - ovMarchViewPosition(uv, sceneDepth).z * forwardSign;

		if ( behind > bias && behind < thickness )
		{
			shadow = smoothstep(0.0, maxDistance, travelled);
			hit = clamp(travelled / maxDistance, 0.0, 1.0);

			break;
		}
	}

	shadow = mix(shadow, 1.0, clamp(viewDepth / (maxDistance * 10.0), 0.0, 1.0));
	outShadow = vec4(shadow, hit, 0.0, 1.0);
}
)"};

	/* A blur along the pass direction over a radius growing with the contact distance: none at contact. */
	const char * const DenoiseCode{R"(	vec4 c = texture(sscsSrc, vUV);
	float radius = ovDyn.sscsDynamics0.x * c.g;
	vec4 sscsResult = c;

	if ( radius >= 0.5 )
	{
		const float weights[4] = float[4](0.194596, 0.121621, 0.054054, 0.016216);
		vec2 texel = ovDenoiseDir / vec2(textureSize(sscsSrc, 0));
		float sum = c.r * 0.227027;

		for ( int i = 1; i <= 4; ++i )
		{
			vec2 offset = texel * (float(i) / 4.0 * radius);
			sum += (texture(sscsSrc, vUV + offset).r + texture(sscsSrc, vUV - offset).r) * weights[i - 1];
		}

		sscsResult = vec4(sum, c.g, 0.0, 1.0);
	}
)"};

	/* The shadow factor taken by the intensity, then by the surface's response. */
	const char * const CombineCode{R"(	float s = texture(sscsTex, vUV).r;
	float response = float(uint(texture(ovMaterialProps, vUV).g * 255.0 + 0.5) & 15u) / 15.0;
	s = mix(1.0, s, ovDyn.sscsDynamics0.x);
	s = mix(1.0, s, response);
	ov_Color.rgb *= s;
)"};
}

namespace Ovl::Graphics::Effects::Lighting
{
	using namespace SSContactShadowsShaders;

	// With a maximum of 2 m and 16 steps the assembled march advances 0.125 m a step. A hit at 1 m
	// gives smoothstep(0, 2, 1) = 0.5 in red and 0.5 in green; on a surface 5 m away the distance
	// fade mixes in 5 / 20 = 0.25 of white, so red ends at 0.625.
	std::string
	SSContactShadows::fragmentShaderSource ()
	{
		// The order matters: #version has to open the text, and GLSL wants
		// ovInterleavedGradientNoise() declared before the main() in Body calls it.
		return std::string{Header} + std::string{MarchDitherGLSL} + Body;
	}
}
