/*
 * Supplies GLSL source as two strings that are pasted into a larger shader, not compiled alone.
 * The first holds plain functions that touch no binding. The second calls them and also reads
 * rtLights, rtShadowVisibility() and bindlessCubemaps, so it has to come after both the scene text
 * and the first string. In it, a light takes four consecutive texels, so light 3 starts at texel
 * 12, and directionType.w picks its path: below 0.5 directional, up to 1.5 point, up to 2.5 spot,
 * above that a line. A light whose result is zero is rejected before its shadow ray is traced.
 */
#include "RTSceneAccess.Shaders.hpp"

#include <string>

/* The GLSL 460 text the ray-traced effects share: the scene's tables, the hit helpers and the lights of a hit. */

namespace Ovl::Graphics::Effects::Lighting::RTSceneAccessShaders
{
	// The small floors and switched axes here keep divisions and normalize() finite: the tangent
	// frame changes its up vector near N = ±Y, where the cross product would vanish. The bias
	// grows with distance and grazing angle: 20 away at NdotV 0.05 gives 20 × min(20, 10) = 200
	// times the base. Falloff at distance 5 with reach 10 has ratio 0.25, window (1 - 0.0625)² =
	// 0.879, result 0.879 / 25 = 0.035. Line clipping moves the end below the horizon onto z = 0:
	// a.z = -1 and b.z = 3 shift a by a quarter of the segment.
	const std::string Helpers{R"(
const float OvRTPi = 3.14159265358979;

/* Maps (x, y, z) to x T + y B + z N. */
mat3 ovRTTangentFrame (vec3 N)
{
	const vec3 up = abs(N.y) < 0.999 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
	const vec3 T = normalize(cross(up, N));

	return mat3(T, cross(N, T), N);
}

/* The origin offset along N: larger far away and at grazing views, at most ten times the plain one per metre. */
float ovRTAdaptiveBias (float bias, float cameraDistance, vec3 N, vec3 viewDirection)
{
	const float NdotV = max(abs(dot(N, -viewDirection)), 0.001);

	return bias * max(1.0, cameraDistance) * min(1.0 / NdotV, 10.0);
}

/* The smooth window of a light's reach: 1 without a reach. */
float ovRTDistanceWindow (float distanceSquared, float reach)
{
	if ( reach <= 0.0 )
	{
		return 1.0;
	}

	const float ratio = distanceSquared / (reach * reach);
	const float window = clamp(1.0 - ratio * ratio, 0.0, 1.0);

	return window * window;
}

/* The point and spot falloff: the window over the squared distance. */
float ovRTPointFalloff (float lightDistance, float reach)
{
	const float distanceSquared = lightDistance * lightDistance;

	return ovRTDistanceWindow(distanceSquared, reach) / max(distanceSquared, 1e-4);
}

/* The spot's cone factor for L towards the light. */
float ovRTSpotFactor (vec3 L, vec3 spotDirection, float innerCosine, float outerCosine)
{
	return clamp((dot(-L, normalize(spotDirection)) - outerCosine) / max(innerCosine - outerCosine, 0.0001), 0.0, 1.0);
}

float ovRTLinePrimitivePo (float l, float d)
{
	return l / (d * (d * d + l * l)) + atan(l / d) / (d * d);
}

float ovRTLinePrimitiveWt (float l, float d)
{
	return (l * l) / (d * (d * d + l * l));
}

/* The segment a-b in the shading frame (N = +z) integrated against the cosine (Heitz and Hill): the part below z = 0 is clipped. */
float ovRTLineIntegral (vec3 a, vec3 b)
{
	if ( a.z <= 0.0 && b.z <= 0.0 )
	{
		return 0.0;
	}

	if ( a.z < 0.0 )
	{
		a += (b - a) * (a.z / (a.z - b.z));
	}
	else if ( b.z < 0.0 )
	{
		b += (a - b) * (b.z / (b.z - a.z));
	}

	const vec3 segment = b - a;
	const float segmentLength = length(segment);

	if ( segmentLength < 1e-6 )
	{
		return 0.0;
	}

	const vec3 wt = segment / segmentLength;
	const float l1 = dot(a, wt);
	const float l2 = dot(b, wt);
	const vec3 po = a - l1 * wt;
	const float d = max(length(po), 1e-4);

	return ((ovRTLinePrimitivePo(l2, d) - ovRTLinePrimitivePo(l1, d)) * po.z + (ovRTLinePrimitiveWt(l2, d) - ovRTLinePrimitiveWt(l1, d)) * wt.z) / OvRTPi;
}

/* A sky direction inside the painted body's cone (mask: towards the body, its half-angle) moved to the cone's rim. */
vec3 ovRTSkyRimDirection (vec3 direction, vec4 mask, float faceSize)
{
	if ( mask.w <= 0.0 )
	{
		return direction;
	}

	const vec3 body = normalize(mask.xyz);
	const float rim = mask.w + (OvRTPi * 0.5) / max(faceSize, 1.0);

	if ( dot(direction, body) <= cos(rim) )
	{
		return direction;
	}

	vec3 perpendicular = direction - body * dot(direction, body);

	if ( length(perpendicular) < 1e-4 )
	{
		perpendicular = cross(body, abs(body.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0));
	}

	return normalize(body * cos(rim) + normalize(perpendicular) * sin(rim));
}

/* Karis's analytic fit of the split-sum environment BRDF: F0 A + B. */
vec3 ovRTEnvironmentBRDF (vec3 F0, float roughness, float NdotV)
{
	const vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
	const vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
	const vec4 r = clamp(roughness, 0.0, 1.0) * c0 + c1;
	const float a = min(r.x * r.x, exp2(-9.28 * NdotV)) * r.x + r.y;
	const vec2 AB = vec2(-1.04, 1.04) * a + r.zw;

	return F0 * AB.x + AB.y;
}

/* The camera-relative offset of a pixel at depth d. */
vec3 ovRTSurfacePoint (mat4 inverseRelativeViewProjection, vec2 uv, float depth)
{
	const vec4 q = inverseRelativeViewProjection * vec4(uv * 2.0 - 1.0, depth, 1.0);

	return q.xyz / q.w;
}

/* The G-buffer's view-space normal in world space. */
vec3 ovRTWorldNormal (mat3 inverseViewRotation, vec3 viewNormal)
{
	return normalize(inverseViewRotation * normalize(viewNormal));
}
)"};

	/* What lights a hit: needs the scene text (the light buffer, the shadow query) and the helpers. */
	const std::string Lights{R"(
/* One light of the buffer at a hit: towards the light, its incoming light (colour × falloff × visibility, or colour ×
 * illuminance for a line light, which casts no shadow ray), the cosine, whether it is a line light. False: skipped. */
bool ovRTEvaluateLight (uint light, vec3 hit, vec3 N, float shadowBias, out vec3 L, out vec3 incoming, out float NdotL, out bool line)
{
	const vec4 colorIntensity = rtLights.texels[light * 4u + 0u];
	const vec4 positionRadius = rtLights.texels[light * 4u + 1u];
	const vec4 directionType = rtLights.texels[light * 4u + 2u];
	const vec4 parameters = rtLights.texels[light * 4u + 3u];
	const vec3 color = colorIntensity.rgb * colorIntensity.a;

	line = directionType.w > 2.5;
	incoming = vec3(0.0);
	NdotL = 0.0;

	if ( line )
	{
		const vec3 start = positionRadius.xyz;
		const vec3 segment = directionType.xyz;
		const float along = clamp(dot(hit - start, segment) / max(dot(segment, segment), 1e-12), 0.0, 1.0);
		const vec3 closest = start + segment * along;
		const float reach = positionRadius.w;
		float window = 1.0;

		if ( reach > 0.0 )
		{
			const float ratio = length(hit - closest) / reach;
			window = clamp(1.0 - ratio * ratio * ratio * ratio, 0.0, 1.0);
			window *= window;
		}

		const vec3 reference = abs(N.y) < 0.99 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
		const vec3 t = normalize(cross(reference, N));
		const mat3 toLocal = transpose(mat3(t, cross(N, t), N));
		const float illuminance = OvRTPi * parameters.x * ovRTLineIntegral(toLocal * (start - hit), toLocal * (start + segment - hit)) * window;

		if ( illuminance <= 0.0 )
		{
			return false;
		}

		L = normalize(closest - hit);
		NdotL = max(dot(N, L), 0.0);
		incoming = color * illuminance;

		return true;
	}

	float attenuation = 1.0;
	float shadowDistance = 10000.0;

	if ( directionType.w < 0.5 )
	{
		L = normalize(-directionType.xyz);
	}
	else
	{
		const vec3 offset = positionRadius.xyz - hit;
		shadowDistance = max(length(offset), 0.0001);
		L = offset / shadowDistance;
		attenuation = ovRTPointFalloff(shadowDistance, positionRadius.w);

		if ( directionType.w > 1.5 )
		{
			attenuation *= ovRTSpotFactor(L, directionType.xyz, parameters.x, parameters.y);
		}
	}

	NdotL = max(dot(N, L), 0.0);

	if ( NdotL * attenuation <= 0.0 )
	{
		return false;
	}

	const float visibility = parameters.z > 0.5 ? rtShadowVisibility(hit + N * shadowBias, L, shadowDistance) : 1.0;
	incoming = color * attenuation * visibility;

	return true;
}

/* The environment of the frame's lighting group (bindless cube slot 0) in a world direction, the painted body pushed off. */
vec3 ovRTSkyRadiance (vec3 direction, uint group, vec4 starMask, float skyLuminance)
{
	if ( skyLuminance <= 0.0 )
	{
		return vec3(0.0);
	}

	const float faceSize = float(textureSize(bindlessCubemaps[nonuniformEXT(group)], 0).x);

	return textureLod(bindlessCubemaps[nonuniformEXT(group)], ovRTSkyRimDirection(direction, starMask, faceSize), 0.0).rgb * skyLuminance;
}
)"};
}
