/*
 * Builds, as text, the GLSL compute shaders that fill the sky's lookup tables. source() joins the
 * parameter block, the shared functions, SkyLibrary, Integrator, one output image and the main()
 * of the chosen pass. The four passes differ in the rays they march and in two defines that switch
 * on the integrator's table lookups. The tables form a chain: transmittance reads no table,
 * multiple scattering samples transmittance, and the other two passes sample both, so they must be
 * filled in that order. The constant strings are the only state here.
 */
#include "SkyAtmosphereShaders.hpp"

#include <sstream>

#include "AtmosphereGLSL.hpp"

/* The sky's tables follow the published real-time model: a transmittance table over (height, zenith cosine), the
 * isotropic multiple scattering as a geometric series of bounces, a per-frame sky view concentrated at the horizon and
 * a froxel volume of aerial perspective. Every pass shares one integrator. */

namespace Ovl::Graphics
{
	namespace
	{
		// The medium hides its density profile in spare w components. radii.z and radii.w are the
		// exponents per km of height, negative for a density that falls with height. The
		// absorption layer is two straight lines that meet at the height in mieScattering.w, the
		// upper one with its slope in groundAlbedo.w, so an albedo update must leave that w alone.
		// The table sizes must equal the extents in SkyAtmosphere. atmFromSubUvToUnit() maps the
		// first and last texel centres to exactly 0 and 1: for 32 texels, 0.5/32 gives 0 and
		// 31.5/32 gives 1.
		const std::string SkyLibrary{R"(const float AtmPi = 3.14159265358979;
const float AtmPlanetRadiusOffset = 0.01;
const vec2 AtmTransmittanceSize = vec2(256.0, 64.0);
const float AtmMultipleScatteringSize = 32.0;
const vec2 AtmSkyViewSize = vec2(192.0, 108.0);

struct AtmMedium
{
	vec3 scattering;
	vec3 extinction;
	vec3 scatteringMie;
	vec3 scatteringRayleigh;
};

struct AtmIntegration
{
	vec3 luminance;
	vec3 opticalDepth;
	vec3 multipleScatteringAs1;
};

float atmFromSubUvToUnit (float u, float resolution)
{
	return (u - 0.5 / resolution) * (resolution / (resolution - 1.0));
}

AtmMedium atmSampleMedium (vec3 position)
{
	const float h = max(length(position) - atmosphere.radii.x, 0.0);
	const float densityMie = exp(atmosphere.radii.w * h);
	const float densityRayleigh = exp(atmosphere.radii.z * h);
	const float layer = h < atmosphere.mieScattering.w ?
		atmosphere.mieAbsorption.w * h + atmosphere.mieExtinction.w :
		atmosphere.groundAlbedo.w * h + atmosphere.absorptionExtinction.w;
	const float densityAbsorption = clamp(layer, 0.0, 1.0);

	AtmMedium medium;
	medium.scatteringMie = densityMie * atmosphere.mieScattering.rgb;
	medium.scatteringRayleigh = densityRayleigh * atmosphere.rayleighScattering.rgb;
	medium.scattering = medium.scatteringMie + medium.scatteringRayleigh;
	medium.extinction = densityMie * atmosphere.mieExtinction.rgb + medium.scatteringRayleigh + densityAbsorption * atmosphere.absorptionExtinction.rgb;

	return medium;
}

float atmRayleighPhase (float cosTheta)
{
	return 3.0 / (16.0 * AtmPi) * (1.0 + cosTheta * cosTheta);
}

vec3 atmMiePhase (float cosTheta)
{
	const vec3 g = atmosphere.miePhaseG.xyz;
	const vec3 g2 = g * g;
	const vec3 k = 3.0 / (8.0 * AtmPi) * (1.0 - g2) / (2.0 + g2);

	return k * (1.0 + cosTheta * cosTheta) / pow(max(1.0 + g2 - 2.0 * g * cosTheta, vec3(1e-4)), vec3(1.5));
}

void atmTransmittanceUvToParameters (vec2 uv, out float viewHeight, out float viewZenithCos)
{
	const float ground = atmosphere.radii.x;
	const float top = atmosphere.radii.y;
	const float H = sqrt(max(top * top - ground * ground, 0.0));
	const float rho = H * uv.y;
	viewHeight = sqrt(rho * rho + ground * ground);

	const float dMin = top - viewHeight;
	const float dMax = rho + H;
	const float d = dMin + uv.x * (dMax - dMin);
	viewZenithCos = d == 0.0 ? 1.0 : (H * H - rho * rho - d * d) / (2.0 * viewHeight * d);
	viewZenithCos = clamp(viewZenithCos, -1.0, 1.0);
}

void atmSkyViewUvToParameters (vec2 uv, float viewHeight, out float viewZenithCos, out float lightViewCos)
{
	const float ground = atmosphere.radii.x;
	const vec2 unit = vec2(atmFromSubUvToUnit(uv.x, AtmSkyViewSize.x), atmFromSubUvToUnit(uv.y, AtmSkyViewSize.y));
	const float horizonDistance = sqrt(max(viewHeight * viewHeight - ground * ground, 0.0));
	const float beta = acos(clamp(horizonDistance / viewHeight, -1.0, 1.0));
	const float zenithHorizonAngle = AtmPi - beta;

	if ( unit.y < 0.5 )
	{
		const float c = 1.0 - (1.0 - 2.0 * unit.y) * (1.0 - 2.0 * unit.y);
		viewZenithCos = cos(zenithHorizonAngle * c);
	}
	else
	{
		const float c = (2.0 * unit.y - 1.0) * (2.0 * unit.y - 1.0);
		viewZenithCos = cos(zenithHorizonAngle + beta * c);
	}

	lightViewCos = 1.0 - 2.0 * unit.x * unit.x;
}

)"};

		/* The ground ends a ray only when the pass asks for the ground: the transmittance table holds rays above the
		 * horizon only, and a single-precision ground test on a grazing ray from a few metres up would cut it short. */
		const std::string Integrator{R"(#if ATM_READS_TRANSMITTANCE
layout(set = 0, binding = 1) uniform sampler2D transmittanceLut;

vec3 atmTransmittanceToTop (float viewHeight, float viewZenithCos)
{
	return textureLod(transmittanceLut, atmTransmittanceParametersToUv(viewHeight, viewZenithCos), 0.0).rgb;
}
#endif

#if ATM_READS_MULTIPLE_SCATTERING
layout(set = 0, binding = 2) uniform sampler2D multipleScatteringLut;

vec3 atmMultipleScattering (vec3 position, float starZenithCos)
{
	const float ground = atmosphere.radii.x;
	const float top = atmosphere.radii.y;
	const vec2 unit = clamp(vec2(starZenithCos * 0.5 + 0.5, (length(position) - ground) / (top - ground)), vec2(0.0), vec2(1.0));
	const vec2 uv = vec2(atmFromUnitToSubUv(unit.x, AtmMultipleScatteringSize), atmFromUnitToSubUv(unit.y, AtmMultipleScatteringSize));

	return textureLod(multipleScatteringLut, uv, 0.0).rgb;
}
#endif

AtmIntegration atmIntegrate (vec3 origin, vec3 direction, vec3 starDirection, bool withGround, float sampleCount, bool variableSampleCount, int phaseMode, float maximumDistance)
{
	AtmIntegration result;
	result.luminance = vec3(0.0);
	result.opticalDepth = vec3(0.0);
	result.multipleScatteringAs1 = vec3(0.0);

	const vec3 centre = vec3(0.0);
	const float ground = atmosphere.radii.x;
	const float top = atmosphere.radii.y;
	const float tBottom = withGround ? atmRaySphereNearest(origin, direction, centre, ground) : -1.0;
	const float tTop = atmRaySphereNearest(origin, direction, centre, top);
	float tMax;

	if ( tBottom < 0.0 )
	{
		if ( tTop < 0.0 )
		{
			return result;
		}

		tMax = tTop;
	}
	else
	{
		tMax = tTop > 0.0 ? min(tTop, tBottom) : tBottom;
	}

	tMax = min(tMax, min(maximumDistance, 9000000.0));

	float count = sampleCount;
	float countFloor = sampleCount;
	float tMaxFloor = tMax;

	if ( variableSampleCount )
	{
		count = mix(4.0, 14.0, clamp(tMax * 0.01, 0.0, 1.0));
		countFloor = floor(count);
		tMaxFloor = tMax * countFloor / count;
	}

	const float cosTheta = dot(starDirection, direction);
	const float uniformPhase = 1.0 / (4.0 * AtmPi);
	const vec3 miePhase = atmMiePhase(cosTheta);
	const float rayleighPhase = atmRayleighPhase(cosTheta);

	vec3 throughput = vec3(1.0);

	for ( float i = 0.0; i < count; i += 1.0 )
	{
		float t;
		float dt;

		if ( variableSampleCount )
		{
			float t0 = (i / countFloor);
			float t1 = ((i + 1.0) / countFloor);
			t0 = t0 * t0;
			t1 = t1 * t1;
			t0 = tMaxFloor * t0;
			t1 = t1 > 1.0 ? tMax : tMaxFloor * t1;
			t = t0 + (t1 - t0) * 0.5;
			dt = t1 - t0;
		}
		else
		{
			dt = tMax / count;
			t = tMax * (i + 0.5) / count;
		}

		const vec3 position = origin + t * direction;
		const AtmMedium medium = atmSampleMedium(position);
		const vec3 stepOpticalDepth = medium.extinction * dt;
		const vec3 stepTransmittance = exp(-stepOpticalDepth);
		const vec3 extinction = max(medium.extinction, vec3(1e-9));
		result.opticalDepth += stepOpticalDepth;

#if ATM_READS_TRANSMITTANCE
		const float height = length(position);
		const vec3 up = position / height;
		const float starZenithCos = dot(starDirection, up);
		const vec3 starTransmittance = atmTransmittanceToTop(height, starZenithCos);
		const float tEarth = atmRaySphereNearest(position, starDirection, centre - AtmPlanetRadiusOffset * up, ground);
		const float shadow = tEarth >= 0.0 ? 0.0 : 1.0;
		const vec3 phaseScattering = phaseMode == 1 ?
			medium.scatteringMie * miePhase + medium.scatteringRayleigh * rayleighPhase :
			medium.scattering * uniformPhase;
		vec3 multipleScattering = vec3(0.0);
#if ATM_READS_MULTIPLE_SCATTERING
		multipleScattering = atmMultipleScattering(position, starZenithCos);
#endif
		const vec3 inScatter = shadow * starTransmittance * phaseScattering + multipleScattering * medium.scattering;
		result.luminance += throughput * (inScatter - inScatter * stepTransmittance) / extinction;
#endif
		result.multipleScatteringAs1 += throughput * (medium.scattering - medium.scattering * stepTransmittance) / extinction;
		throughput *= stepTransmittance;
	}

#if ATM_READS_TRANSMITTANCE
	if ( withGround && tBottom > 0.0 && tMax == tBottom )
	{
		const vec3 position = origin + tBottom * direction;
		const float height = length(position);
		const vec3 up = position / height;
		const float starZenithCos = dot(starDirection, up);
		const vec3 starTransmittance = atmTransmittanceToTop(height, starZenithCos);
		const float lit = max(0.0, dot(up, normalize(starDirection)));
		result.luminance += starTransmittance * throughput * lit * atmosphere.groundAlbedo.rgb / AtmPi;
	}
#endif

	return result;
}

)"};

		// Stores exp(-optical depth) to the top of the atmosphere, from 40 equal steps. The ray
		// direction also fills the star argument, which has no effect on optical depth. The uv
		// mapping here must stay the inverse of atmTransmittanceParametersToUv(), which the later
		// passes use to look the table up. The x axis runs over the distance to the top, from
		// straight up at 0 to the ray grazing the ground at 1. The albedo colour plays no part, so
		// changing it leaves this table valid.
		constexpr auto TransmittanceBody{R"(void main ()
{
	const ivec2 texel = ivec2(gl_GlobalInvocationID.xy);

	if ( any(greaterThanEqual(texel, ivec2(AtmTransmittanceSize))) )
	{
		return;
	}

	const vec2 uv = (vec2(texel) + 0.5) / AtmTransmittanceSize;
	float viewHeight;
	float viewZenithCos;
	atmTransmittanceUvToParameters(uv, viewHeight, viewZenithCos);

	const vec3 origin = vec3(0.0, 0.0, viewHeight);
	const vec3 direction = vec3(0.0, sqrt(max(1.0 - viewZenithCos * viewZenithCos, 0.0)), viewZenithCos);
	const AtmIntegration integration = atmIntegrate(origin, direction, direction, false, 40.0, false, 0, 9000000.0);

	imageStore(outputImage, texel, vec4(exp(-integration.opticalDepth), 1.0));
}
)"};

		// Marches 64 directions of equal solid angle, so each weighs 4π/64. They give the light
		// scattered once more toward the point and the share of uniform light that one bounce
		// passes on. Summing all further bounces divides the first by (1 - share): a share of 0.5
		// doubles the light. The 1e-4 floor keeps the division finite as the share nears 1. Rays
		// that reach the ground add its reflected light, so this table depends on the albedo and
		// must be baked again when that changes.
		constexpr auto MultipleScatteringBody{R"(void main ()
{
	const ivec2 texel = ivec2(gl_GlobalInvocationID.xy);

	if ( any(greaterThanEqual(texel, ivec2(AtmMultipleScatteringSize))) )
	{
		return;
	}

	const vec2 uv = (vec2(texel) + 0.5) / AtmMultipleScatteringSize;
	const float u = atmFromSubUvToUnit(uv.x, AtmMultipleScatteringSize);
	const float v = atmFromSubUvToUnit(uv.y, AtmMultipleScatteringSize);
	const float ground = atmosphere.radii.x;
	const float top = atmosphere.radii.y;
	const float starZenithCos = u * 2.0 - 1.0;
	const vec3 starDirection = vec3(0.0, sqrt(max(1.0 - starZenithCos * starZenithCos, 0.0)), starZenithCos);
	const float viewHeight = ground + clamp(v + 0.01, 0.0, 1.0) * (top - ground - 0.01);
	const vec3 origin = vec3(0.0, 0.0, viewHeight);

	vec3 luminance = vec3(0.0);
	vec3 transfer = vec3(0.0);
	const float weight = 4.0 * AtmPi / 64.0;

	for ( int i = 0; i < 8; ++i )
	{
		for ( int j = 0; j < 8; ++j )
		{
			const float theta = 2.0 * AtmPi * (float(i) + 0.5) / 8.0;
			const float phi = acos(1.0 - 2.0 * (float(j) + 0.5) / 8.0);
			const vec3 direction = vec3(cos(theta) * sin(phi), sin(theta) * sin(phi), cos(phi));
			const AtmIntegration integration = atmIntegrate(origin, direction, starDirection, true, 20.0, false, 0, 9000000.0);
			luminance += integration.luminance * weight;
			transfer += integration.multipleScatteringAs1 * weight;
		}
	}

	const vec3 secondOrder = luminance / (4.0 * AtmPi);
	const vec3 transferFactor = transfer / (4.0 * AtmPi);
	const vec3 psi = secondOrder / max(vec3(1.0) - transferFactor, vec3(1e-4));

	imageStore(outputImage, texel, vec4(psi, 1.0));
}
)"};

		// The invocation at texel (0, 0) also writes the whole frame image: four leading texels,
		// then the bodies, so 52 body texels end at x = 55. The view table holds light for a star
		// of unit illuminance; the real illuminance goes into frame texel 1 for the readers to
		// apply. World y is up, but the integration has z up, hence the star's y as zenith cosine.
		// From above the atmosphere the origin moves to the entry point and 0.01 km inside, so the
		// nearest hit with the top becomes the exit; rays that miss store black.
		constexpr auto SkyViewBody{R"(layout(set = 0, binding = 4, rgba32f) uniform writeonly image2D frameImage;

layout(std140, set = 0, binding = 5) uniform SkyBodies
{
	vec4 header;
	vec4 texels[AtmBodyTexels];
} bodies;

layout(push_constant) uniform SkyViewPushConstants
{
	vec4 sunDirectionHeight;
	vec4 sunIlluminanceCos;
} push;

void main ()
{
	const ivec2 texel = ivec2(gl_GlobalInvocationID.xy);

	if ( texel == ivec2(0) )
	{
		imageStore(frameImage, ivec2(0, 0), vec4(push.sunDirectionHeight.xyz, push.sunIlluminanceCos.w));
		imageStore(frameImage, ivec2(1, 0), vec4(push.sunIlluminanceCos.xyz, push.sunDirectionHeight.w));
		imageStore(frameImage, ivec2(2, 0), vec4(bodies.header.x, bodies.header.y, 0.0, 0.0));
		imageStore(frameImage, ivec2(3, 0), vec4(0.0));

		for ( int index = 0; index < AtmBodyTexels; ++index )
		{
			imageStore(frameImage, ivec2(4 + index, 0), bodies.texels[index]);
		}
	}

	if ( any(greaterThanEqual(texel, ivec2(AtmSkyViewSize))) )
	{
		return;
	}

	const vec2 uv = (vec2(texel) + 0.5) / AtmSkyViewSize;
	const float top = atmosphere.radii.y;
	const float viewHeight = push.sunDirectionHeight.w;
	float viewZenithCos;
	float lightViewCos;
	atmSkyViewUvToParameters(uv, viewHeight, viewZenithCos, lightViewCos);

	const float starZenithCos = clamp(push.sunDirectionHeight.y, -1.0, 1.0);
	const vec3 starDirection = normalize(vec3(sqrt(max(1.0 - starZenithCos * starZenithCos, 0.0)), 0.0, starZenithCos));
	const float sinTheta = sqrt(max(1.0 - viewZenithCos * viewZenithCos, 0.0));
	const vec3 direction = vec3(sinTheta * lightViewCos, sinTheta * sqrt(max(1.0 - lightViewCos * lightViewCos, 0.0)), viewZenithCos);
	vec3 origin = vec3(0.0, 0.0, viewHeight);

	if ( viewHeight > top )
	{
		const float tTop = atmRaySphereNearest(origin, direction, vec3(0.0), top);

		if ( tTop < 0.0 )
		{
			imageStore(outputImage, texel, vec4(0.0, 0.0, 0.0, 1.0));

			return;
		}

		const vec3 entry = origin + tTop * direction;
		origin = entry - normalize(entry) * AtmPlanetRadiusOffset;
	}

	const AtmIntegration integration = atmIntegrate(origin, direction, starDirection, true, 14.0, true, 1, 9000000.0);

	imageStore(outputImage, texel, vec4(integration.luminance, 1.0));
}
)"};

		// Slices grow with the square of depth for detail near the camera: slice 0 ends about
		// 0.031 km away (128 × (0.5/32)²) and slice 31 about 124 km. Each voxel marches again from
		// the camera with 2 to 64 samples, so slices do not depend on each other. The ground does
		// not stop these rays. The xzy swizzles turn the y-up world into the integrator's z-up
		// frame. Unlike the sky view, the result already includes illuminance and grading. The
		// push block takes 112 bytes, within the 128 that Vulkan guarantees.
		constexpr auto AerialBody{R"(layout(set = 0, binding = 4, rgba16f) uniform writeonly image3D transmittanceVolume;

layout(push_constant) uniform AerialPerspectivePushConstants
{
	mat4 invRelativeViewProj;
	vec4 sunDirectionHeight;
	vec4 sunIlluminanceSaturation;
	vec4 tintIntensity;
} camera;

const float AtmAerialSize = 32.0;
const float AtmAerialKmPerSlice = 4.0;

void main ()
{
	const ivec3 texel = ivec3(gl_GlobalInvocationID);

	if ( any(greaterThanEqual(texel, ivec3(int(AtmAerialSize)))) )
	{
		return;
	}

	const vec2 uv = (vec2(texel.xy) + 0.5) / AtmAerialSize;
	const vec4 farPoint = camera.invRelativeViewProj * vec4(uv * 2.0 - 1.0, 0.5, 1.0);
	const vec3 worldDirection = normalize(farPoint.xyz / farPoint.w);
	const vec3 direction = worldDirection.xzy;
	const vec3 starDirection = camera.sunDirectionHeight.xzy;
	const vec3 origin = vec3(0.0, 0.0, camera.sunDirectionHeight.w);
	const float slice = (float(texel.z) + 0.5) / AtmAerialSize;
	const float distance = slice * slice * AtmAerialSize * AtmAerialKmPerSlice;
	const float samples = max(1.0, 2.0 * float(texel.z + 1));
	const AtmIntegration integration = atmIntegrate(origin, direction, starDirection, false, samples, false, 1, distance);
	const vec3 radiance = atmGrade(integration.luminance * camera.sunIlluminanceSaturation.xyz, camera.tintIntensity, camera.sunIlluminanceSaturation.w);

	imageStore(outputVolume, texel, vec4(radiance, 1.0));
	imageStore(transmittanceVolume, texel, vec4(exp(-integration.opticalDepth), 1.0));
}
)"};
	}

	// Returns string literals, so the pointer stays valid for the whole program and the caller
	// frees nothing.
	const char *
	SkyAtmosphereShaders::pipelineName (Pass pass) noexcept
	{
		// With no default label, compilers can warn when a new pass has no name here.
		switch ( pass )
		{
			case Pass::Transmittance :
				return "SkyTransmittanceCS";

			case Pass::MultipleScattering :
				return "SkyMultipleScatteringCS";

			case Pass::SkyView :
				return "SkyViewCS";

			case Pass::AerialPerspective :
				return "SkyAerialPerspectiveCS";
		}

		// Reached only by a value outside the enumeration, such as one made by a cast; without it
		// the function would end with no return value.
		return "SkyTransmittanceCS";
	}

	// The text needs the parameter block declared before it, since its functions read the
	// atmosphere fields.
	const std::string &
	SkyAtmosphereShaders::skyLibraryGLSL () noexcept
	{
		return SkyLibrary;
	}

	// The text needs both ATM_READS defines, the shared functions and SkyLibrary ahead of it. Each
	// step integrates in closed form, (S - S·T) / extinction: with S = 0.02, extinction 0.1 and a
	// 5 km step, T is 0.607 and the step adds 0.079, not 0.1. The 1e-9 floor avoids a division by
	// zero in empty air. With a variable count, a 25 km ray gets 6.5 samples: six cover 23.08 km
	// and a seventh the rest, so the result changes smoothly with length. Ground light is added
	// only when the ray really ends on the ground.
	const std::string &
	SkyAtmosphereShaders::integratorGLSL () noexcept
	{
		return Integrator;
	}

	// The constant strings are built at program start, so this must not run from another file's
	// static initialiser. The result is a complete shader for one pass.
	std::string
	SkyAtmosphereShaders::source (Pass pass, bool rgba32fTables)
	{
		const auto aerial = pass == Pass::AerialPerspective;
		// The transmittance pass cannot sample the table it is writing. Its define of 0 also
		// compiles out all luminance code, leaving optical depth as the useful result.
		const auto readsTransmittance = pass != Pass::Transmittance;
		// The multiple-scattering pass must leave this off too: it computes that table, and its
		// integrator then gathers only single scattering and ground light.
		const auto readsMultipleScattering = pass == Pass::SkyView || aerial;
		// Covers binding 3 only. The bodies fix binding 4 themselves, as rgba32f for the frame
		// image and rgba16f for the transmittance volume, and the bound images must match.
		const auto * format = rgba32fTables ? "rgba32f" : "rgba16f";

		std::ostringstream text;
		// GLSL needs names declared before use, so this order matters. Groups are 8 × 8 × 1, and
		// each main() drops texels past the edge: 108 sky-view rows need 14 groups, whose last 4
		// rows return early. The volume needs one group layer per slice.
		text <<
			"#version 450\n\n"
			"layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;\n\n"
			"#define ATM_READS_TRANSMITTANCE " << (readsTransmittance ? 1 : 0) << "\n"
			"#define ATM_READS_MULTIPLE_SCATTERING " << (readsMultipleScattering ? 1 : 0) << "\n\n" <<
			AtmosphereGLSL::uniformBlockGLSL(0, 0) <<
			AtmosphereGLSL::sharedFunctionsGLSL() <<
			SkyLibrary <<
			Integrator;

		// The volume pass writes a 3D image under another name, but at the same binding 3 as the
		// 2D tables.
		if ( aerial )
		{
			text << "layout(set = 0, binding = 3, " << format << ") uniform writeonly image3D outputVolume;\n\n";
		}
		else
		{
			text << "layout(set = 0, binding = 3, " << format << ") uniform writeonly image2D outputImage;\n\n";
		}

		switch ( pass )
		{
			case Pass::Transmittance :
				text << TransmittanceBody;
				break;

			case Pass::MultipleScattering :
				text << MultipleScatteringBody;
				break;

			// The constant must come before the body, which uses it to size the uniform array and
			// to bound the copy loop.
			case Pass::SkyView :
				text << "const int AtmBodyTexels = " << BodyTexels << ";\n\n" << SkyViewBody;
				break;

			case Pass::AerialPerspective :
				text << AerialBody;
				break;
		}

		return text.str();
	}
}
