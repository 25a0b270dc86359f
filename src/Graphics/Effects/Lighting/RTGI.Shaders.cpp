/*
 * Gathers indirect diffuse light by casting a fan of rays over the hemisphere above each visible
 * surface point. A miss adds sky radiance; a hit within range adds the light that
 * ovRTGIHitRadiance() finds leaving the surface there: its direct lights, the probes' irradiance
 * for further bounces, and its emission. The mean over the rays goes to the colour channels,
 * scaled by a frame parameter. The same rays also yield an ambient occlusion term in alpha when
 * the lane range is above zero, otherwise alpha stays 1.0. Both strings rely on scene, light,
 * probe and frame declarations placed before them in the program.
 */
#include "RTGI.Shaders.hpp"

#include <string>

/* The GLSL 450 text of the ray-traced indirect diffuse light's trace. */

namespace Ovl::Graphics::Effects::Lighting::RTGIShaders
{
	// Kept apart from TraceBody, which reads both samplers by name, so this text has to come
	// before it in the assembled program. The bindings must agree with the descriptor set layout
	// used for set 1. The two inputs also decide whether a pixel is traced at all: with depth 1.0
	// or a near-zero normal, main() writes black with alpha 1.0, which means no indirect light and
	// no occlusion, and casts no ray.
	const std::string Inputs{R"(
layout(set = 1, binding = 0) uniform sampler2D depthTex;
layout(set = 1, binding = 1) uniform sampler2D normalsTex;
)"};

	// Directions are cosine-weighted, so the plain mean needs no extra cosine factor: with 8
	// samples r runs from 0.25 to 0.968, crowding rays around the normal. Rays reach skyDistance,
	// never less than maxDistance, so a hit beyond the bounce range still blocks the sky but adds
	// no light. With maxDistance 10, bounce light is full up to 8, half at 9 and gone at 10. With
	// a lane range of 2, a hit at 0.5 counts 0.75; two such hits in 8 rays give 1 - 1.5 / 8 =
	// 0.8125, before fading to 1.0 by 40 units from the camera.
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
