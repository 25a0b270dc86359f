/*
 * Holds two interchangeable fragment programs that write visibility and depth into the same
 * two-channel target: one casts rays, the other copies a value already present in the lane
 * texture. Both start with the same declarations, so one pipeline layout and one descriptor set
 * serve either. RTAO.cpp puts the scene-access text in front, which the trace relies on.
 */
#include "RTAO.Shaders.hpp"

#include <string>

/* The GLSL 450 text of the ray-traced ambient occlusion's trace and derived passes. */

namespace Ovl::Graphics::Effects::Lighting::RTAOShaders
{
	// The push block takes 64 + 48 + 16 = 128 bytes, the least limit Vulkan guarantees. The w of
	// the three columns holds the camera position.
	const std::string Declarations{R"(
layout(set = 1, binding = 0) uniform sampler2D depthTex;
layout(set = 1, binding = 1) uniform sampler2D normalsTex;
layout(set = 1, binding = 2) uniform sampler2D laneTex;

layout(push_constant) uniform OvRTAOPush
{
	mat4 invRelativeViewProj;
	vec4 invViewCol0;
	vec4 invViewCol1;
	vec4 invViewCol2;
	float maxDistance;
	float intensity;
	float bias;
	uint sampleCount;
} push;

layout(location = 0) in vec2 vUV;
layout(location = 0) out vec2 outOcclusion;
)"};

	// Background and texels without a normal count as open (1). Directions are cosine-weighted, so
	// a plain average suffices, and nearer hits darken more: with 16 rays, 4 hits at a quarter of
	// the reach give 1 - 3/16 = 0.8125. The effect fades out at 20 times the reach.
	const std::string TraceBody{R"(
float ovRTAOHash (vec2 p)
{
	return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453);
}

void main ()
{
	const ivec2 texel = ivec2(vUV * vec2(textureSize(depthTex, 0)));
	const float depth = texelFetch(depthTex, texel, 0).r;

	if ( depth >= 1.0 )
	{
		outOcclusion = vec2(1.0, depth);

		return;
	}

	const vec3 viewNormal = texelFetch(normalsTex, texel, 0).rgb;

	if ( dot(viewNormal, viewNormal) < 0.0001 )
	{
		outOcclusion = vec2(1.0, depth);

		return;
	}

	const vec3 relative = ovRTSurfacePoint(push.invRelativeViewProj, vUV, depth);
	const vec3 world = vec3(push.invViewCol0.w, push.invViewCol1.w, push.invViewCol2.w) + relative;
	const float cameraDistance = length(relative);
	const vec3 viewDirection = normalize(relative);
	const vec3 N = ovRTWorldNormal(mat3(push.invViewCol0.xyz, push.invViewCol1.xyz, push.invViewCol2.xyz), viewNormal);
	const mat3 frame = ovRTTangentFrame(N);
	const vec2 noise = vec2(ovRTAOHash(world.xz), ovRTAOHash(world.yz));
	const vec3 origin = world + N * ovRTAdaptiveBias(push.bias, cameraDistance, N, viewDirection);
	const float fade = clamp(cameraDistance / (push.maxDistance * 20.0), 0.0, 1.0);
	const float count = float(push.sampleCount);
	float occlusion = 0.0;

	for ( uint i = 0u; i < push.sampleCount; ++i )
	{
		const float angle = float(i) * 2.399963 + noise.x * 6.283185;
		const float r = sqrt((float(i) + 0.5) / count);
		vec3 direction = frame * vec3(cos(angle) * r, sin(angle) * r, sqrt(max(1.0 - r * r, 0.0)));

		if ( dot(direction, N) < 0.0 )
		{
			direction = -direction;
		}

		rayQueryEXT query;
		rayQueryInitializeEXT(query, sceneTLAS, gl_RayFlagsTerminateOnFirstHitEXT, RTCullMask, origin, 0.001, direction, push.maxDistance);
		OV_RT_RESOLVE_CANDIDATES(query)

		if ( rayQueryGetIntersectionTypeEXT(query, true) == gl_RayQueryCommittedIntersectionTriangleEXT )
		{
			occlusion += 1.0 - clamp(rayQueryGetIntersectionTEXT(query, true) / push.maxDistance, 0.0, 1.0);
		}
	}

	const float ao = clamp(1.0 - occlusion / count, 0.0, 1.0);

	outOcclusion = vec2(mix(ao, 1.0, fade), depth);
}
)"};

	// Depth is fetched unfiltered, because the blur compares it to find edges.
	const std::string DerivedBody{R"(
void main ()
{
	const ivec2 texel = ivec2(vUV * vec2(textureSize(depthTex, 0)));

	outOcclusion = vec2(texture(laneTex, vUV).a, texelFetch(depthTex, texel, 0).r);
}
)"};
}
