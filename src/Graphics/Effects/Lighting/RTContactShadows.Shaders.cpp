/*
 * Rebuilds the visible surface point from depth, lifts it along the normal and casts one ray
 * against the light's emission direction. Red receives the shadow and green the occluder's
 * distance as a share of the range, which later sets the blur width. The text calls helpers such
 * as ovRTSurfacePoint without declaring them, so it compiles only behind the program text that
 * traceShaderSource() puts in front.
 */
#include "RTContactShadows.Shaders.hpp"

#include <string>

/* The GLSL 450 text of the ray-traced contact shadows' trace. */

namespace Ovl::Graphics::Effects::Lighting::RTContactShadowsShaders
{
	// The uniform block must keep the field order and layout of ShadowBlock. Depth 1.0, a
	// near-zero normal and a miss give 1.0 in red and green: unshadowed. With a range of 2, a hit
	// at 0.5 gives green 0.25 and red about 0.156; 10 units from the camera the fade is 10 / 20 =
	// 0.5 and lifts red to about 0.578, and from 20 units on no shadow is left.
	const std::string TraceBody{R"(
layout(set = 1, binding = 0) uniform sampler2D depthTex;
layout(set = 1, binding = 1) uniform sampler2D normalsTex;

layout(set = 1, binding = 2, std140) uniform OvRTShadowFrame
{
	mat4 invRelativeViewProj;
	vec4 invViewCol0;
	vec4 invViewCol1;
	vec4 invViewCol2;
	vec4 lightVector;
	vec4 shadowVector;
} frame;

layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outShadow;

void main ()
{
	const vec2 size = vec2(textureSize(depthTex, 0));
	const ivec2 texel = ivec2(vUV * size);
	const float depth = texelFetch(depthTex, texel, 0).r;

	if ( depth >= 1.0 )
	{
		outShadow = vec4(1.0);

		return;
	}

	const vec3 viewNormal = texelFetch(normalsTex, texel, 0).rgb;

	if ( dot(viewNormal, viewNormal) < 0.0001 )
	{
		outShadow = vec4(1.0);

		return;
	}

	const float maxDistance = frame.lightVector.w;
	const vec3 relative = ovRTSurfacePoint(frame.invRelativeViewProj, (vec2(texel) + 0.5) / size, depth);
	const vec3 N = ovRTWorldNormal(mat3(frame.invViewCol0.xyz, frame.invViewCol1.xyz, frame.invViewCol2.xyz), viewNormal);
	const vec3 world = vec3(frame.invViewCol0.w, frame.invViewCol1.w, frame.invViewCol2.w) + relative;
	const float cameraDistance = length(relative);
	const vec3 origin = world + N * ovRTAdaptiveBias(frame.shadowVector.x, cameraDistance, N, normalize(relative));
	const float fade = clamp(cameraDistance / (maxDistance * 10.0), 0.0, 1.0);
	const vec3 direction = normalize(-frame.lightVector.xyz);

	rayQueryEXT query;
	rayQueryInitializeEXT(query, sceneTLAS, gl_RayFlagsTerminateOnFirstHitEXT, RTCullMask, origin, 0.001, direction, maxDistance);
	OV_RT_RESOLVE_CANDIDATES(query)

	float shadow = 1.0;
	float hitDistance = 1.0;

	if ( rayQueryGetIntersectionTypeEXT(query, true) == gl_RayQueryCommittedIntersectionTriangleEXT )
	{
		const float t = rayQueryGetIntersectionTEXT(query, true);
		shadow = smoothstep(0.0, maxDistance, t);
		hitDistance = clamp(t / maxDistance, 0.0, 1.0);
	}

	outShadow = vec4(mix(shadow, 1.0, fade), hitDistance, 0.0, 1.0);
}
)"};
}
