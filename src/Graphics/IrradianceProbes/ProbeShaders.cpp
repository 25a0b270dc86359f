/*
 * Assembles the GLSL source of the compute programs that update a grid of light probes, and the
 * query text other shaders can include. On the GPU the trace writes one vec4 per ray (radiance and
 * a signed distance), the two blends fold those rays into octahedral tiles together with their
 * history, and the border programs then copy tile edges so that bilinear filtering works across
 * them. The next trace reads the atlases back through probeIrradiance, which is how light gains
 * further bounces. The programs share one parameter block and one mapping from linear probe index
 * to storage slot. The C++ functions only join strings, and the order of the pieces matters
 * because GLSL needs a name declared before its use.
 */
#include "ProbeShaders.hpp"

#include "ProbeGridPlanning.hpp"
#include "Graphics/RayQuerySceneGLSL.hpp"

/* Probes after dynamic diffuse global illumination: octahedral irradiance and mean / mean-squared distance per probe,
 * Chebyshev visibility and temporal hysteresis. The irradiance atlas stores E/π scaled by 1/16 so that an RGBA16F texel
 * stays finite in bright scenes; the blend encodes and the query decodes. */

namespace Ovl::Graphics::IrradianceProbes
{
	namespace
	{
		// Starts at the brace because probeBlockGLSL() writes the layout line with the set number
		// before it. Twelve 16-byte members make the 192 bytes of ParameterBlockBytes, so a member
		// added or moved here must change that constant and the data written to the buffer.
		// Several w components carry unrelated values: probeCounts.w is the rays per probe,
		// scrollReset.w the reset-everything flag, biasHysteresis.w the largest stored distance.
		// In skyAmbient, x scales the sky, y at 0.5 or more enables the query, z is the light
		// count and w scales the bounced light.
		const std::string ProbeBlockDeclarations{R"(
{
	vec4 originSpacing;
	ivec4 probeCounts;
	ivec4 scrollReset;
	ivec4 resetPlanes;
	vec4 biasHysteresis;
	vec4 skyAmbient;
	vec4 ambientColor;
	vec4 rotation0;
	vec4 rotation1;
	vec4 rotation2;
	vec4 skyStarMask;
	uvec4 iblParams;
} probeVolume;
)"};

		// The sign helper returns +1 for zero because the fold multiplies by it. Straight down,
		// (0, 0, -1), projects to (0, 0) and folds to (1, 1), which decodes back to (0, 0, -1);
		// with a sign of 0 it would stay at (0, 0), the place of straight up. The 1e-6 floor keeps
		// a zero vector from dividing by zero.
		const std::string OctahedralFunctions{R"(
vec2 probeSignNotZero (vec2 value)
{
	return vec2(value.x >= 0.0 ? 1.0 : -1.0, value.y >= 0.0 ? 1.0 : -1.0);
}

vec2 probeOctEncode (vec3 direction)
{
	const float l1 = max(abs(direction.x) + abs(direction.y) + abs(direction.z), 1e-6);
	vec2 p = direction.xy / l1;

	if ( direction.z < 0.0 )
	{
		p = (1.0 - abs(p.yx)) * probeSignNotZero(p);
	}

	return p;
}

vec3 probeOctDecode (vec2 p)
{
	vec3 direction = vec3(p, 1.0 - abs(p.x) - abs(p.y));

	if ( direction.z < 0.0 )
	{
		direction.xy = (1.0 - abs(direction.yx)) * probeSignNotZero(direction.xy);
	}

	return normalize(direction);
}

)"};

		// The two texel counts repeat IrradianceTexels and DistanceTexels, which size the border
		// programs, so each pair must change together. 65504 is the largest finite half float. The
		// blend tests values after scaling by ProbeCacheScale, so a radiance of 1,000,000 becomes
		// 62,500 and still fits. A negative component fails the test as well.
		const std::string ProbeBlockFunctions{R"(
const int ProbeIrradianceTexels = 8;
const int ProbeDistanceTexels = 16;
const float ProbeCacheScale = 0.0625;

bool probeIsStorable (vec3 value)
{
	/* A range test: NaN and the infinities fail it. */
	return all(greaterThanEqual(value, vec3(0.0))) && all(lessThanEqual(value, vec3(65504.0)));
}

)"};

		// Storage is a ring per axis: with 16 probes and a scroll of 3, grid 14 lives in slot 1
		// and slot 1 maps back to grid 14. The scroll must stay within 0 to count - 1, since GLSL
		// leaves % undefined for negative operands. Linear indices run along x, then z, then y:
		// with counts 16, 8, 16, index 300 is slot (12, 1, 2), and y selects the atlas layer. The
		// query needs at least two probes per axis for its clamp to counts - 2, and fades to zero
		// over the outermost cell. Crushing is continuous at 0.2, while 0.1 drops to 0.025.
		const std::string ProbeBlockQueries{R"(
mat3 probeRayRotation ()
{
	return mat3(probeVolume.rotation0.xyz, probeVolume.rotation1.xyz, probeVolume.rotation2.xyz);
}

vec3 probeSphericalFibonacci (int index, int count)
{
	const float phi = 6.28318530718 * fract(float(index) * 0.6180339887498949);
	const float cosTheta = 1.0 - (2.0 * float(index) + 1.0) / float(count);
	const float sinTheta = sqrt(clamp(1.0 - cosTheta * cosTheta, 0.0, 1.0));

	return vec3(cos(phi) * sinTheta, sin(phi) * sinTheta, cosTheta);
}

vec3 probeRayDirection (int ray)
{
	return probeRayRotation() * probeSphericalFibonacci(ray, probeVolume.probeCounts.w);
}

ivec3 probeStorageSlot (ivec3 grid)
{
	return (grid + probeVolume.scrollReset.xyz) % probeVolume.probeCounts.xyz;
}

ivec3 probeGridIndex (ivec3 slot)
{
	return (slot - probeVolume.scrollReset.xyz + probeVolume.probeCounts.xyz) % probeVolume.probeCounts.xyz;
}

ivec3 probeSlotFromLinear (int linear)
{
	const int countX = probeVolume.probeCounts.x;
	const int countZ = probeVolume.probeCounts.z;

	return ivec3(linear % countX, linear / (countX * countZ), (linear / countX) % countZ);
}

vec3 probeWorldPosition (ivec3 grid)
{
	return probeVolume.originSpacing.xyz + vec3(grid) * probeVolume.originSpacing.w;
}

ivec2 probeTileOrigin (ivec3 slot, int texels)
{
	return slot.xz * (texels + 2) + 1;
}

vec3 probeAtlasUV (ivec3 slot, vec3 direction, int texels)
{
	const vec2 texel = vec2(probeTileOrigin(slot, texels)) + (probeOctEncode(direction) * 0.5 + 0.5) * float(texels);
	const vec2 size = vec2(probeVolume.probeCounts.xz * (texels + 2));

	return vec3(texel / size, float(slot.y));
}

bool probeIsReset (ivec3 slot)
{
	return probeVolume.scrollReset.w != 0 || any(equal(slot, probeVolume.resetPlanes.xyz));
}

float probeVolumeWeight (vec3 position)
{
	const float spacing = probeVolume.originSpacing.w;
	const vec3 extent = vec3(probeVolume.probeCounts.xyz - 1) * spacing;
	const vec3 local = position - probeVolume.originSpacing.xyz;
	const vec3 weights = clamp(min(local, extent - local) / spacing, 0.0, 1.0);

	return weights.x * weights.y * weights.z;
}

vec3 probeIrradiance (vec3 position, vec3 normal, vec3 viewDirection)
{
	if ( probeVolume.skyAmbient.y < 0.5 )
	{
		return vec3(0.0);
	}

	const float volumeWeight = probeVolumeWeight(position);

	if ( volumeWeight <= 0.0 )
	{
		return vec3(0.0);
	}

	const float spacing = probeVolume.originSpacing.w;
	const vec3 biased = position + normal * probeVolume.biasHysteresis.x + viewDirection * probeVolume.biasHysteresis.y;
	const vec3 gridPosition = (biased - probeVolume.originSpacing.xyz) / spacing;
	const ivec3 base = clamp(ivec3(floor(gridPosition)), ivec3(0), probeVolume.probeCounts.xyz - 2);
	const vec3 alpha = clamp(gridPosition - vec3(base), 0.0, 1.0);

	vec3 sum = vec3(0.0);
	float weightSum = 0.0;

	for ( int corner = 0; corner < 8; ++corner )
	{
		const ivec3 offset = ivec3(corner & 1, (corner >> 1) & 1, (corner >> 2) & 1);
		const ivec3 grid = base + offset;
		const ivec3 slot = probeStorageSlot(grid);
		const vec3 trilinear = mix(1.0 - alpha, alpha, vec3(offset));
		float weight = trilinear.x * trilinear.y * trilinear.z;

		/* Wrap shading: probes behind the surface count less. */
		const vec3 probePosition = probeWorldPosition(grid);
		const vec3 towardsProbe = normalize(probePosition - position);
		const float wrap = (dot(towardsProbe, normal) + 1.0) * 0.5;
		weight *= wrap * wrap + 0.2;

		/* Chebyshev visibility from the probe's distance moments. */
		const vec3 probeToPoint = biased - probePosition;
		const float distanceToPoint = length(probeToPoint);
		const vec2 moments = textureLod(probeDistanceAtlas, probeAtlasUV(slot, probeToPoint / max(distanceToPoint, 1e-6), ProbeDistanceTexels), 0.0).rg;
		float visibility = 1.0;

		if ( distanceToPoint > moments.x )
		{
			const float variance = abs(moments.x * moments.x - moments.y);
			const float delta = distanceToPoint - moments.x;
			const float v = variance / (variance + delta * delta);
			visibility = max(v * v * v, 0.0);
		}

		weight *= max(0.05, visibility);
		weight = max(weight, 1e-6);

		/* Crush the tiny weights so that barely visible probes do not leak light. */
		if ( weight < 0.2 )
		{
			weight = weight * weight * weight / 0.04;
		}

		const vec3 irradiance = textureLod(probeIrradianceAtlas, probeAtlasUV(slot, normal, ProbeIrradianceTexels), 0.0).rgb;
		sum += irradiance * weight;
		weightSum += weight;
	}

	if ( weightSum <= 0.0 )
	{
		return vec3(0.0);
	}

	return (sum / weightSum) * volumeWeight / ProbeCacheScale;
}
)"};

		// In the blend and border programs one group handles one probe, so the linear group is the
		// probe index: with 100 groups along x, group (5, 2) is probe 205. The trace instead
		// multiplies it by 64 to number its rays. This text reads probeVolume and must follow the
		// probe block.
		const std::string LinearGroup{R"(
uint probeLinearGroup ()
{
	return gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x;
}

/* A dispatch split over y rounds the last row up: its groups past the volume do nothing. */
bool probeGroupInVolume (uint probe)
{
	const ivec3 counts = probeVolume.probeCounts.xyz;

	return probe < uint(counts.x * counts.y * counts.z);
}
)"};

		/* The temporal blend of both atlases: a sample that cannot be stored is dropped and the history kept; an
		 * unreadable history, or a probe reset this frame, takes the sample (or the fallback) at once. */
		const std::string BlendHistory{R"(
vec3 probeBlendHistory (ivec3 slot, vec3 result, vec3 previous, vec3 fallback)
{
	if ( probeIsReset(slot) || !probeIsStorable(previous) )
	{
		return probeIsStorable(result) ? result : fallback;
	}

	return probeIsStorable(result) ? mix(result, previous, probeVolume.biasHysteresis.z) : previous;
}
)"};

		// Must keep the same element layout as the writeonly declaration in TraceHeader, although
		// the set differs (0 here, 2 there). Ray r of probe p sits at p × rays per probe + r on
		// both sides.
		const std::string RayBufferReadOnly{"layout(set = 0, binding = 0, std430) readonly buffer ProbeRayData { vec4 rays[]; } probeRays;\n"};

		// The 64 invocations first share the loading: with 128 rays, invocation 5 fetches rays 5
		// and 69. The barrier is needed because each invocation then sums over the whole shared
		// array for its own texel. The step of 64 must equal the local size, or rays would be
		// missed or loaded twice. Rays with a negative w hit a back face and carry no light, so
		// they are skipped. Dividing by the summed cosines yields E/π: a constant radiance L gives
		// exactly L. A texel without usable rays gives black, which is storable and so still
		// blends into the history.
		const std::string BlendIrradianceBody{R"(
shared vec4 sharedRays[ProbeMaxRays];
shared vec3 sharedDirections[ProbeMaxRays];

void main ()
{
	const uint probe = probeLinearGroup();

	if ( !probeGroupInVolume(probe) )
	{
		return;
	}

	const uint rayCount = min(uint(probeVolume.probeCounts.w), ProbeMaxRays);

	for ( uint ray = gl_LocalInvocationIndex; ray < rayCount; ray += 64u )
	{
		sharedRays[ray] = probeRays.rays[probe * uint(probeVolume.probeCounts.w) + ray];
		sharedDirections[ray] = probeRayDirection(int(ray));
	}

	barrier();

	const ivec3 slot = probeSlotFromLinear(int(probe));
	const ivec2 texel = ivec2(gl_LocalInvocationID.xy);
	const vec3 texelDirection = probeOctDecode(((vec2(texel) + 0.5) / float(ProbeIrradianceTexels)) * 2.0 - 1.0);

	vec3 sum = vec3(0.0);
	float weightSum = 0.0;

	for ( uint ray = 0u; ray < rayCount; ++ray )
	{
		if ( sharedRays[ray].w < 0.0 )
		{
			continue;
		}

		const float weight = max(0.0, dot(texelDirection, sharedDirections[ray]));
		sum += sharedRays[ray].rgb * weight;
		weightSum += weight;
	}

	const vec3 result = (weightSum > 1e-4 ? sum / weightSum : vec3(0.0)) * ProbeCacheScale;
	const ivec3 coordinates = ivec3(probeTileOrigin(slot, ProbeIrradianceTexels) + texel, slot.y);
	const vec3 previous = imageLoad(irradianceAtlas, coordinates).rgb;
	const vec3 value = probeBlendHistory(slot, result, previous, vec3(0.0));

	imageStore(irradianceAtlas, coordinates, vec4(value, 1.0));
}
)"};

		// Works like the irradiance blend, with 256 invocations loading every 256th ray. Back-face
		// rays are kept here: a hit at distance 5 was stored as -1 and counts as 1, so a probe
		// inside geometry sees near walls and loses visibility. Sky rays are cut to the largest
		// distance, whose square must stay within 65504 to be storable, so it has to remain below
		// about 256. The power of 50 makes a narrow lobe: a cosine of 0.9 weighs only about 0.005.
		// A texel that no ray reaches takes the largest distance, meaning open space.
		const std::string BlendDistanceBody{R"(
const float DistanceSharpness = 50.0;

shared float sharedDistances[ProbeMaxRays];
shared vec3 sharedDirections[ProbeMaxRays];

void main ()
{
	const uint probe = probeLinearGroup();

	if ( !probeGroupInVolume(probe) )
	{
		return;
	}

	const uint rayCount = min(uint(probeVolume.probeCounts.w), ProbeMaxRays);
	const float largest = probeVolume.biasHysteresis.w;

	for ( uint ray = gl_LocalInvocationIndex; ray < rayCount; ray += 256u )
	{
		sharedDistances[ray] = min(abs(probeRays.rays[probe * uint(probeVolume.probeCounts.w) + ray].w), largest);
		sharedDirections[ray] = probeRayDirection(int(ray));
	}

	barrier();

	const ivec3 slot = probeSlotFromLinear(int(probe));
	const ivec2 texel = ivec2(gl_LocalInvocationID.xy);
	const vec3 texelDirection = probeOctDecode(((vec2(texel) + 0.5) / float(ProbeDistanceTexels)) * 2.0 - 1.0);

	vec2 sum = vec2(0.0);
	float weightSum = 0.0;

	for ( uint ray = 0u; ray < rayCount; ++ray )
	{
		const float weight = pow(max(0.0, dot(texelDirection, sharedDirections[ray])), DistanceSharpness);
		const float d = sharedDistances[ray];
		sum += vec2(d, d * d) * weight;
		weightSum += weight;
	}

	const vec2 fallback = vec2(largest, largest * largest);
	const vec2 result = weightSum > 1e-6 ? sum / weightSum : fallback;
	const ivec3 coordinates = ivec3(probeTileOrigin(slot, ProbeDistanceTexels) + texel, slot.y);
	const vec2 previous = imageLoad(distanceAtlas, coordinates).rg;
	const vec2 value = probeBlendHistory(slot, vec3(result, 0.0), vec3(previous, 0.0), vec3(fallback, 0.0)).xy;

	imageStore(distanceAtlas, coordinates, vec4(value, 0.0, 0.0));
}
)"};

		// Crossing an edge of the octahedral map re-enters it on the same edge, mirrored about the
		// middle, and a corner meets the opposite corner. With 8 texels the tile is 10 wide:
		// border (3, 0) copies (6, 1), border (0, 3) copies (1, 6) and corner (0, 0) copies (8,
		// 8). Reads touch only interior texels and writes only border ones, so invocations need no
		// ordering among themselves, but the blend's writes must be visible before this pass
		// starts. The step of 64 lets one group cover both 100 and 324 texels.
		const std::string BorderBody{R"(
void main ()
{
	const uint probe = probeLinearGroup();

	if ( !probeGroupInVolume(probe) )
	{
		return;
	}

	const ivec3 slot = probeSlotFromLinear(int(probe));
	const int full = Texels + 2;
	const ivec2 corner = probeTileOrigin(slot, Texels) - 1;

	for ( int index = int(gl_LocalInvocationIndex); index < full * full; index += 64 )
	{
		const ivec2 destination = ivec2(index % full, index / full);
		const bool column = destination.x == 0 || destination.x == full - 1;
		const bool row = destination.y == 0 || destination.y == full - 1;

		if ( !column && !row )
		{
			continue;
		}

		ivec2 source;

		if ( column && row )
		{
			source = ivec2(destination.x == 0 ? Texels : 1, destination.y == 0 ? Texels : 1);
		}
		else if ( row )
		{
			source = ivec2(full - 1 - destination.x, destination.y == 0 ? 1 : Texels);
		}
		else
		{
			source = ivec2(destination.x == 0 ? 1 : Texels, full - 1 - destination.y);
		}

		imageStore(atlas, ivec3(corner + destination, slot.y), imageLoad(atlas, ivec3(corner + source, slot.y)));
	}
}
)"};

		// The version line has to open the shader and the extensions must precede ordinary
		// declarations, so the trace has its own header instead of going through updateProgram().
		// The local size must match TraceLocalSize and the 64u in the trace's main. The ray buffer
		// is on set 2, beside the probe block.
		const std::string TraceHeader{R"(#version 460
#extension GL_EXT_ray_query : require
#extension GL_EXT_buffer_reference2 : require
#extension GL_EXT_buffer_reference_uvec2 : require
#extension GL_EXT_scalar_block_layout : require
#extension GL_EXT_nonuniform_qualifier : require

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(set = 2, binding = 0, std430) writeonly buffer ProbeRayData { vec4 rays[]; } probeRays;
)"};

		// Rays are packed without gaps, so one group may span several probes: with 100 rays each,
		// invocation 250 is ray 50 of probe 2. The stored w tells the blends what happened:
		// positive for a front-face hit or the sky, -0.2 × t for a back face. The hit normal is
		// taken as the reversed ray direction, and no surface colour is read, only the fixed
		// albedo. Direct and ambient light are divided by π, but probeIrradiance() already answers
		// E/π. It reads the atlases of earlier updates, and the albedo of 0.5 makes successive
		// bounces die away.
		const std::string TraceBody{R"(
const float SkyDistance = 10000.0;
const float ShadowBias = 0.01;
const float Pi = 3.14159265359;
const uint EnvironmentCubemapSlot = 0u;
const float DiffuseAlbedo = 0.5;

/* Keeps the celestial body painted into the sky out of the probes: its light is the analytic directional light's. */
vec3 probeMaskedSkyDirection (vec3 direction, float faceSize)
{
	const vec4 mask = probeVolume.skyStarMask;

	if ( mask.w <= 0.0 )
	{
		return direction;
	}

	const float rim = mask.w + (Pi * 0.5) / max(faceSize, 1.0);
	const vec3 body = normalize(mask.xyz);

	if ( dot(direction, body) <= cos(rim) )
	{
		return direction;
	}

	vec3 perpendicular = direction - body * dot(direction, body);

	if ( dot(perpendicular, perpendicular) < 1e-12 )
	{
		perpendicular = abs(body.x) < 0.9 ? cross(body, vec3(1.0, 0.0, 0.0)) : cross(body, vec3(0.0, 1.0, 0.0));
	}

	return normalize(body * cos(rim) + normalize(perpendicular) * sin(rim));
}

vec3 probeSkyRadiance (vec3 direction)
{
	if ( probeVolume.skyAmbient.x <= 0.0 )
	{
		return vec3(0.0);
	}

	const uint slot = probeVolume.iblParams.x + EnvironmentCubemapSlot;
	const float faceSize = float(textureSize(bindlessCubemaps[nonuniformEXT(slot)], 0).x);

	return textureLod(bindlessCubemaps[nonuniformEXT(slot)], probeMaskedSkyDirection(direction, faceSize), 0.0).rgb * probeVolume.skyAmbient.x;
}

bool probeOccluded (vec3 origin, vec3 direction, float range)
{
	/* A non-finite shadow ray counts as unoccluded. */
	if ( any(isnan(origin)) || any(isinf(origin)) || any(isnan(direction)) || any(isinf(direction)) || !(range > 0.0) )
	{
		return false;
	}

	rayQueryEXT query;
	rayQueryInitializeEXT(query, sceneTLAS, gl_RayFlagsTerminateOnFirstHitEXT, RTCullMask, origin, 0.0, direction, range);
	OV_RT_RESOLVE_CANDIDATES(query)

	return rayQueryGetIntersectionTypeEXT(query, true) != gl_RayQueryCommittedIntersectionNoneEXT;
}

vec3 probeDirectIrradiance (vec3 position, vec3 normal)
{
	vec3 irradiance = vec3(0.0);
	const uint lightCount = uint(probeVolume.skyAmbient.z);

	for ( uint light = 0u; light < lightCount; ++light )
	{
		const vec4 colorIntensity = rtLights.texels[light * 4u + 0u];
		const vec4 positionRadius = rtLights.texels[light * 4u + 1u];
		const vec4 directionType = rtLights.texels[light * 4u + 2u];
		const vec4 parameters = rtLights.texels[light * 4u + 3u];
		const int type = int(directionType.w);

		vec3 towardsLight;
		float falloff = 1.0;
		float range = SkyDistance;

		if ( type == 0 )
		{
			towardsLight = -normalize(directionType.xyz);
		}
		else if ( type == 1 || type == 2 )
		{
			const vec3 offset = positionRadius.xyz - position;
			const float distanceSquared = max(dot(offset, offset), 1e-8);
			range = sqrt(distanceSquared);
			towardsLight = offset / range;
			const float ratio = distanceSquared / max(positionRadius.w * positionRadius.w, 1e-8);
			const float window = clamp(1.0 - ratio * ratio, 0.0, 1.0);
			falloff = window * window / distanceSquared;

			if ( type == 2 )
			{
				const float cosine = dot(-towardsLight, normalize(directionType.xyz));
				falloff *= clamp((cosine - parameters.y) / max(parameters.x - parameters.y, 1e-4), 0.0, 1.0);
			}
		}
		else
		{
			continue;
		}

		const float lambert = max(dot(normal, towardsLight), 0.0);

		if ( lambert <= 0.0 || falloff <= 0.0 )
		{
			continue;
		}

		if ( parameters.w > 0.5 && probeOccluded(position + normal * ShadowBias, towardsLight, range) )
		{
			continue;
		}

		irradiance += colorIntensity.rgb * colorIntensity.w * lambert * falloff;
	}

	return irradiance;
}

void main ()
{
	const uint rayCount = uint(probeVolume.probeCounts.w);
	const uint invocation = probeLinearGroup() * 64u + gl_LocalInvocationIndex;
	const uint probe = invocation / rayCount;
	const uint ray = invocation - probe * rayCount;
	if ( !probeGroupInVolume(probe) )
	{
		return;
	}

	const ivec3 slot = probeSlotFromLinear(int(probe));
	const vec3 origin = probeWorldPosition(probeGridIndex(slot));
	const vec3 direction = probeRayDirection(int(ray));

	rayQueryEXT query;
	rayQueryInitializeEXT(query, sceneTLAS, gl_RayFlagsNoneEXT, RTCullMask, origin, 0.0, direction, SkyDistance);
	OV_RT_RESOLVE_CANDIDATES(query)

	if ( rayQueryGetIntersectionTypeEXT(query, true) == gl_RayQueryCommittedIntersectionNoneEXT )
	{
		probeRays.rays[invocation] = vec4(probeSkyRadiance(direction), SkyDistance);

		return;
	}

	const float t = rayQueryGetIntersectionTEXT(query, true);

	if ( !rayQueryGetIntersectionFrontFaceEXT(query, true) )
	{
		probeRays.rays[invocation] = vec4(0.0, 0.0, 0.0, -0.2 * t);

		return;
	}

	const vec3 hit = origin + direction * t;
	const vec3 normal = -direction;
	const vec3 radiance = DiffuseAlbedo * (probeDirectIrradiance(hit, normal) / Pi + probeVolume.ambientColor.rgb / Pi + probeIrradiance(hit, normal, -direction) * probeVolume.skyAmbient.w);

	probeRays.rays[invocation] = vec4(radiance, t);
}
)"};

		// Builds a blend or border program on set 0, where bindings 3 to 5 belong to the probe
		// block and 0 to 2 are left for the caller's declarations. The body comes last because it
		// uses names from each piece before it.
		std::string
		updateProgram (std::string_view localSize, std::string_view declarations, const std::string & body)
		{
			std::string source{"#version 460\n\n"};
			source.append(localSize);
			source += '\n';
			source.append(declarations);
			source += probeBlockGLSL(0);
			// Taken from the C++ limit so that the shared arrays of the blends can hold the
			// highest ray count the settings correction lets through.
			source += "const uint ProbeMaxRays = " + std::to_string(MaxRaysPerProbe) + "u;\n";
			source += LinearGroup;
			source += body;

			return source;
		}
	}

	// The set is a parameter because the trace binds the volume on set 2 and the update programs
	// on set 0, while the binding numbers stay fixed.
	std::string
	probeBlockGLSL (uint32_t set)
	{
		const auto setText = std::to_string(set);

		std::string source;
		// The line is left open after the block name, since ProbeBlockDeclarations continues it
		// with the brace and the members.
		source += "layout(set = " + setText + ", binding = 3, std140) uniform IrradianceProbeParams";
		source += ProbeBlockDeclarations;
		// The samplers have to be declared before ProbeBlockQueries, whose query samples both by
		// these names.
		source += "layout(set = " + setText + ", binding = 4) uniform sampler2DArray probeIrradianceAtlas;\n";
		source += "layout(set = " + setText + ", binding = 5) uniform sampler2DArray probeDistanceAtlas;\n";
		// The constants and the octahedral functions go ahead of the queries, which call
		// probeOctEncode and use the texel counts and the cache scale.
		source += ProbeBlockFunctions;
		source += OctahedralFunctions;
		source += ProbeBlockQueries;

		return source;
	}

	// Returns the shared string itself, so the reference stays valid until static destruction. The
	// string is built during static initialisation, so initialisers of globals in other source
	// files must not rely on it.
	const std::string &
	probeOctahedralGLSL () noexcept
	{
		return OctahedralFunctions;
	}

	const std::string &
	probeLinearGroupGLSL () noexcept
	{
		return LinearGroup;
	}

	// Direct light at a hit comes from records of four vec4: colour and intensity, position and
	// radius, direction and type, then parameters. Type 0 is directional, 1 a point and 2 a spot
	// with its inner and outer cosines in parameters.x and y; other types are skipped. Falloff
	// reaches zero at the radius: at half of it the window is 0.9375, squared to about 0.88. A sky
	// ray inside the masked body's cone is moved to the rim, widened by about one cubemap texel,
	// so the body's brightness is not counted twice.
	std::string
	traceComputeShader ()
	{
		// The scene text must precede the body, which takes from it the acceleration structure,
		// the cull mask, the light records, the cubemaps and the candidate macro.
		return TraceHeader + rayQuerySceneGLSL(1) + probeBlockGLSL(2) + LinearGroup + TraceBody;
	}

	std::string
	blendIrradianceComputeShader ()
	{
		// The 8 × 8 local size gives one invocation per interior texel and equals the 64-ray
		// loading step. BlendHistory can only follow the probe block, as it calls probeIsReset and
		// probeIsStorable. A hysteresis of 0.97 keeps 97% of the old value, so a lighting change
		// takes many updates to settle.
		return updateProgram("layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;",
			RayBufferReadOnly + "layout(set = 0, binding = 1, rgba16f) uniform image2DArray irradianceAtlas;\n", BlendHistory + BlendIrradianceBody);
	}

	std::string
	blendDistanceComputeShader ()
	{
		// The 16 × 16 local size matches both the tile's interior and the loading step of 256, so
		// the device must allow 256 invocations in a group.
		return updateProgram("layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;",
			RayBufferReadOnly + "layout(set = 0, binding = 2, rg16f) uniform image2DArray distanceAtlas;\n", BlendHistory + BlendDistanceBody);
	}

	// The declaration must name its image atlas and allow both reading and writing, because the
	// shared body loads and stores through that name. Texels must be the interior size the blend
	// used, or the copies would land in neighbouring tiles.
	std::string
	probeBorderComputeShader (std::string_view atlasDeclaration, uint32_t texels)
	{
		std::string declarations{atlasDeclaration};
		declarations += "\nconst int Texels = " + std::to_string(texels) + ";\n";

		// Here the 8 × 8 size only spreads the work: its 64 invocations match the step in
		// BorderBody and are unrelated to the tile size.
		return updateProgram("layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;", declarations, BorderBody);
	}

	std::string
	borderIrradianceComputeShader ()
	{
		// The binding and format repeat those of the irradiance blend, so both passes can work on
		// the same image.
		return probeBorderComputeShader("layout(set = 0, binding = 1, rgba16f) uniform image2DArray atlas;", IrradianceTexels);
	}

	std::string
	borderDistanceComputeShader ()
	{
		// Same pairing with the distance blend; its 18 × 18 tiles take up to six steps per
		// invocation.
		return probeBorderComputeShader("layout(set = 0, binding = 2, rg16f) uniform image2DArray atlas;", DistanceTexels);
	}
}
