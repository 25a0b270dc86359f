/*
 * Holds the GLSL compute sources that IBLBaker compiles at run time: one integrates the BRDF
 * table, two convolve an environment cubemap into a prefiltered chain and an irradiance map. The
 * sources are concatenated from shared pieces, the sampling functions going into all three and the
 * environment block into the two cubemap shaders. Definition order matters: these strings are
 * initialised from top to bottom, so EnvironmentCommonGLSL has to stay above the two that append
 * it. Bindings, push constants and the 8 × 8 workgroup must agree with the C++ side.
 */
#include "IBLBaker.hpp"

/* The GLSL of the three bakes. π is 3.14159265359 in all of them; the sample sequence is the fixed Hammersley set,
 * so that the bakes are deterministic. */

namespace Ovl::Graphics::Compute
{
	namespace
	{
		/* Hammersley points and the GGX importance sample of a half-vector around +Z (a = roughness²). */
		constexpr auto SamplingGLSL{R"(
const float PI = 3.14159265359;

float radicalInverse (uint bits)
{
	return float(bitfieldReverse(bits)) * 2.3283064365386963e-10;
}

vec2 hammersley (uint index, uint count)
{
	return vec2(float(index) / float(count), radicalInverse(index));
}

vec3 importanceSampleGGX (vec2 xi, float roughness)
{
	const float a = roughness * roughness;
	const float phi = 2.0 * PI * xi.x;
	const float cosTheta = sqrt((1.0 - xi.y) / (1.0 + (a * a - 1.0) * xi.y));
	const float sinTheta = sqrt(max(1.0 - cosTheta * cosTheta, 0.0));

	return vec3(sinTheta * cos(phi), sinTheta * sin(phi), cosTheta);
}
)"};
	}

	// Each texel holds the scale A (red) and bias B (green) applied to the reflectance at normal
	// incidence, F0 * A + B, with NdotV along x and roughness along y. At 256 px the first column
	// stands for NdotV = 0.5 / 256, about 0.002, which keeps the division by NdotV in Gvis finite.
	// SampleCount is written here by hand, while generateBRDFLut() logs BRDFSampleCount: change
	// both together.
	const std::string IBLBaker::BRDFLutShaderSource = std::string{R"(#version 450

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, rgba16f) uniform writeonly image2D brdfLut;

const uint SampleCount = 1024u;
)"} + SamplingGLSL + R"(
/* Smith-Schlick with the image-based-lighting remapping k = roughness² / 2. */
float geometrySchlick (float cosine, float k)
{
	return cosine / (cosine * (1.0 - k) + k);
}

void main ()
{
	const ivec2 size = imageSize(brdfLut);
	const ivec2 texel = ivec2(gl_GlobalInvocationID.xy);

	if ( texel.x >= size.x || texel.y >= size.y )
	{
		return;
	}

	/* Half-texel offsets keep NdotV away from 0 and from exactly 1. */
	const float NdotV = (float(texel.x) + 0.5) / float(size.x);
	const float roughness = (float(texel.y) + 0.5) / float(size.y);
	const vec3 V = vec3(sqrt(1.0 - NdotV * NdotV), 0.0, NdotV);
	const float k = roughness * roughness / 2.0;

	float A = 0.0;
	float B = 0.0;

	for ( uint index = 0u; index < SampleCount; ++index )
	{
		const vec3 H = importanceSampleGGX(hammersley(index, SampleCount), roughness);
		const vec3 L = normalize(2.0 * dot(V, H) * H - V);
		const float NdotL = max(L.z, 0.0);
		const float NdotH = max(H.z, 0.0);
		const float VdotH = max(dot(V, H), 0.0);

		if ( NdotL > 0.0 )
		{
			const float G = geometrySchlick(NdotV, k) * geometrySchlick(NdotL, k);
			const float Gvis = G * VdotH / (NdotH * NdotV);
			const float Fc = pow(1.0 - VdotH, 5.0);

			A += (1.0 - Fc) * Gvis;
			B += Fc * Gvis;
		}
	}

	imageStore(brdfLut, texel, vec4(A / float(SampleCount), B / float(SampleCount), 0.0, 1.0));
}
)";

	// Carries no #version line because its two users put one in front, where GLSL requires it. The
	// push constants occupy 32 bytes (four 4-byte values, then starMask at offset 16), and the C++
	// PushConstants must keep that order. starMask.xyz has to be a unit vector, as its dot product
	// with L is taken as a cosine; w is the half-angle in radians, and 0 or less turns masking
	// off. The widening at mip 2 of a 512 px source is 1.5707963 * 4 / 512, about 0.012 radian.
	// tangentFrame() switches its up vector near ±Z, where the cross product would vanish.
	const std::string IBLBaker::EnvironmentCommonGLSL = std::string{R"(
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform samplerCube sourceEnv;
/* The format qualifier matches the destination (RGBA16F): stores without it would need the write-without-format capability. */
layout(set = 0, binding = 1, rgba16f) uniform writeonly image2DArray destFaces;

layout(push_constant) uniform PushConstants
{
	uint sourceSize;
	uint destSize;
	uint sampleCount;
	float roughness;
	vec4 starMask;
} pc;
)"} + SamplingGLSL + R"(
/* The direction of face f (+X, -X, +Y, -Y, +Z, -Z) at st in [-1, 1]², s rightwards and t downwards. */
vec3 faceDirection (uint face, vec2 st)
{
	switch ( face )
	{
		case 0u : return vec3(1.0, -st.y, -st.x);
		case 1u : return vec3(-1.0, -st.y, st.x);
		case 2u : return vec3(st.x, 1.0, st.y);
		case 3u : return vec3(st.x, -1.0, -st.y);
		case 4u : return vec3(st.x, -st.y, 1.0);
		default : return vec3(-st.x, -st.y, -1.0);
	}
}

void tangentFrame (vec3 N, out vec3 T, out vec3 B)
{
	const vec3 up = abs(N.z) < 0.999 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);

	T = normalize(cross(up, N));
	B = cross(N, T);
}

/* The solid angle of one texel of the source's level 0. */
float sourceTexelSolidAngle ()
{
	return 4.0 * PI / (6.0 * float(pc.sourceSize) * float(pc.sourceSize));
}

/* A direction inside the body's cone (widened) moves to the nearest point of the cone's rim. */
vec3 ovMaskStar (vec3 L, vec4 mask, float widening)
{
	if ( mask.w <= 0.0 )
	{
		return L;
	}

	const vec3 S = mask.xyz;
	const float c = dot(L, S);
	const float rim = mask.w + widening;

	if ( c <= cos(rim) )
	{
		return L;
	}

	vec3 p = L - S * c;
	const float offAxis = length(p);

	if ( offAxis < 1e-4 )
	{
		p = normalize(cross(S, abs(S.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0)));
	}
	else
	{
		p /= offAxis;
	}

	return normalize(S * cos(rim) + p * sin(rim));
}

/* The cone widens by the angular footprint of one texel of the source level read, as coarse levels spread the body. */
vec3 maskStar (vec3 L, float mip)
{
	return ovMaskStar(L, pc.starMask, 1.5707963 * exp2(max(mip, 0.0)) / float(pc.sourceSize));
}
)";

	// Writes one level of the prefiltered cubemap, one face per z layer. The mirror branch is also
	// a guard: with roughness 0, a2 and the denominator of D are both 0. In the loop, a sample
	// covering 16 source texels reads level 0.5 * log2(16) = 2, so the source needs its mip chain
	// for the filtering to work; negative levels are clamped to 0. The 0.0001 terms keep the pdf
	// and the final divisor above zero. Invocations past destSize return early because the
	// dispatch is rounded up to whole groups.
	const std::string IBLBaker::PrefilterShaderSource = "#version 450\n" + EnvironmentCommonGLSL + R"(
void main ()
{
	const uvec3 id = gl_GlobalInvocationID;

	if ( id.x >= pc.destSize || id.y >= pc.destSize )
	{
		return;
	}

	const ivec3 destination = ivec3(id);
	const vec2 st = 2.0 * (vec2(id.xy) + 0.5) / float(pc.destSize) - 1.0;
	const vec3 N = normalize(faceDirection(id.z, st));

	/* Level 0 is a mirror: a copy of the source. */
	if ( pc.roughness <= 0.0 )
	{
		imageStore(destFaces, destination, vec4(textureLod(sourceEnv, maskStar(N, 0.0), 0.0).rgb, 1.0));

		return;
	}

	vec3 T;
	vec3 B;
	tangentFrame(N, T, B);

	const float a = pc.roughness * pc.roughness;
	const float a2 = a * a;
	const float texelSolidAngle = sourceTexelSolidAngle();
	vec3 accumulated = vec3(0.0);
	float weight = 0.0;

	/* Filtered importance sampling: each sample reads the level whose texel matches its solid angle (N = V = R). */
	for ( uint index = 0u; index < pc.sampleCount; ++index )
	{
		const vec3 h = importanceSampleGGX(hammersley(index, pc.sampleCount), pc.roughness);
		const vec3 H = T * h.x + B * h.y + N * h.z;
		const vec3 L = normalize(2.0 * dot(N, H) * H - N);
		const float NdotL = dot(N, L);

		if ( NdotL > 0.0 )
		{
			const float NdotH = max(dot(N, H), 0.0);
			const float denominator = NdotH * NdotH * (a2 - 1.0) + 1.0;
			const float D = a2 / (PI * denominator * denominator);
			const float pdf = D * 0.25 + 0.0001;
			const float sampleSolidAngle = 1.0 / (float(pc.sampleCount) * pdf);
			const float level = 0.5 * log2(sampleSolidAngle / texelSolidAngle);

			accumulated += textureLod(sourceEnv, maskStar(L, level), max(level, 0.0)).rgb * NdotL;
			weight += NdotL;
		}
	}

	imageStore(destFaces, destination, vec4(accumulated / max(weight, 0.0001), 1.0));
}
)";

	// Does not read pc.roughness. The level follows from the pdf: with 1024 samples and a 256 px
	// source, the sample along N has pdf 1/π, covers about 96 texels and reads level 3.29 + 1 =
	// 4.29. Since the stored value is already divided by π, a diffuse term multiplies it by the
	// albedo directly.
	const std::string IBLBaker::IrradianceShaderSource = "#version 450\n" + EnvironmentCommonGLSL + R"(
void main ()
{
	const uvec3 id = gl_GlobalInvocationID;

	if ( id.x >= pc.destSize || id.y >= pc.destSize )
	{
		return;
	}

	const vec2 st = 2.0 * (vec2(id.xy) + 0.5) / float(pc.destSize) - 1.0;
	const vec3 N = normalize(faceDirection(id.z, st));

	vec3 T;
	vec3 B;
	tangentFrame(N, T, B);

	const float texelSolidAngle = sourceTexelSolidAngle();
	vec3 accumulated = vec3(0.0);

	/* Cosine-weighted samples; the +1 level bias trades detail for less noise (a sun disc does not print the pattern). */
	for ( uint index = 0u; index < pc.sampleCount; ++index )
	{
		const vec2 xi = hammersley(index, pc.sampleCount);
		const float phi = 2.0 * PI * xi.x;
		const float cosTheta = sqrt(1.0 - xi.y);
		const float sinTheta = sqrt(xi.y);
		const vec3 L = T * (cos(phi) * sinTheta) + B * (sin(phi) * sinTheta) + N * cosTheta;
		const float pdf = cosTheta / PI + 0.0001;
		const float sampleSolidAngle = 1.0 / (float(pc.sampleCount) * pdf);
		const float level = 0.5 * log2(sampleSolidAngle / texelSolidAngle) + 1.0;

		accumulated += textureLod(sourceEnv, maskStar(L, level), max(level, 0.0)).rgb;
	}

	/* The cosine cancels the pdf: the mean is the irradiance divided by π. */
	imageStore(destFaces, ivec3(id), vec4(accumulated / float(pc.sampleCount), 1.0));
}
)";
}
