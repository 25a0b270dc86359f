/*
 * Supplies the GLSL fragments that StarField.cpp joins into one vertex and one fragment stage. The
 * vertex stage looks its record up through the list of drawn records, starts from a position off
 * the screen and returns early for a star that cannot be seen, so a culled quad covers no pixel. A
 * visible star gets a peak of illuminance × pre-exposure / (2π × sigma² × the pixel's solid
 * angle), which makes the Gaussian summed over its pixels give the illuminance back. VertexHead
 * has to come first because it carries the #version line, and VertexBody last because it uses the
 * blocks and functions declared before it.
 */
#include "StarField.Shaders.hpp"

/* The GLSL 450 text of the star field's sprite stages. */

namespace Ovl::Graphics::Effects::Atmosphere::StarFieldShaders
{
	// Must match StarField::PushConstants member for member, since the struct's bytes are pushed
	// as they are: 64 for the matrix and 4 × 16 for the vectors make 128. The spare w components
	// carry scalars: the least sigma in axisX, the half-size in sigmas in axisY, the pre-exposure
	// in axisZ.
	const char * const PushBlock{R"(layout(push_constant) uniform OvStarFieldPush
{
	mat4 viewProjection;
	vec4 axisX;
	vec4 axisY;
	vec4 axisZ;
	vec4 viewport;
} pc;

)"};

	/* Everything a star needs before its footprint: the declarations in front of the shared atmosphere text. */
	const char * const VertexHead{R"(#version 450

const int MaxMoons = 4;
const float MaxChainRadiance = 60000.0;

struct StarData
{
	vec4 direction;
	vec4 illuminance;
};

layout(std430, set = 0, binding = 0) readonly buffer StarBuffer
{
	StarData stars[];
};

layout(std430, set = 0, binding = 4) readonly buffer DrawnRecords
{
	uint drawnRecords[];
};

layout(set = 0, binding = 1) uniform sampler2D transmittanceLut;
layout(set = 0, binding = 2) uniform sampler2D frameData;

)"};

	/* One quad a listed record (SpriteVertexGLSL), culled to a point off the screen when the star cannot be seen. */
	const char * const VertexBody{R"(layout(location = 0) out vec2 vOffset;
layout(location = 1) flat out vec3 vPeak;
layout(location = 2) flat out float vSigma;

bool ovInsideDisc (vec3 world, int texel)
{
	const vec4 body = texelFetch(frameData, ivec2(texel, 0), 0);

	return dot(world, body.xyz) > body.w;
}

void main ()
{
	vOffset = vec2(0.0);
	vPeak = vec3(0.0);
	vSigma = 1.0;
	gl_Position = vec4(-2.0, -2.0, 0.0, 1.0);

	const StarData star = stars[drawnRecords[ovSpriteIndex()]];

	if ( max(star.illuminance.r, max(star.illuminance.g, star.illuminance.b)) <= 0.0 )
	{
		return;
	}

	const vec3 e = star.direction.xyz;
	const vec3 world = normalize(pc.axisX.xyz * e.x + pc.axisY.xyz * e.y + pc.axisZ.xyz * e.z);
	const vec4 clip = pc.viewProjection * vec4(world, 0.0);

	if ( clip.w <= 1e-6 )
	{
		return;
	}

	const vec2 ndc = clip.xy / clip.w;
	const float radiusPixels = star.direction.w * pc.viewport.y / (2.0 * pc.viewport.w);
	const float sigma = max(pc.axisX.w, 0.5 * radiusPixels);
	const float pointWeight = 1.0 - smoothstep(1.5, 3.0, 2.0 * radiusPixels);

	if ( pointWeight <= 0.0 )
	{
		return;
	}

	const float radius = sigma * pc.axisY.w;
	const vec2 pixelToNdc = 2.0 / pc.viewport.xy;

	if ( any(greaterThan(abs(ndc), vec2(1.0) + radius * pixelToNdc)) )
	{
		return;
	}

	const float viewHeight = texelFetch(frameData, ivec2(1, 0), 0).w;
	const float zenithCos = clamp(world.y, -1.0, 1.0);

	if ( atmRaySphereNearest(vec3(0.0, 0.0, viewHeight), vec3(sqrt(max(1.0 - zenithCos * zenithCos, 0.0)), 0.0, zenithCos), vec3(0.0), atmosphere.radii.x) >= 0.0 )
	{
		return;
	}

	if ( ovInsideDisc(world, 0) )
	{
		return;
	}

	const int moons = clamp(int(texelFetch(frameData, ivec2(2, 0), 0).x), 0, MaxMoons);

	for ( int moon = 0; moon < moons; ++moon )
	{
		if ( ovInsideDisc(world, 4 + 3 * moon) )
		{
			return;
		}
	}

	const vec3 illuminance = star.illuminance.rgb * pointWeight * textureLod(transmittanceLut, atmTransmittanceParametersToUv(viewHeight, zenithCos), 0.0).rgb;
	const vec2 tangent = ndc * pc.viewport.zw;
	const float cosTheta = inversesqrt(1.0 + dot(tangent, tangent));
	const float solidAngle = (2.0 * pc.viewport.z / pc.viewport.x) * (2.0 * pc.viewport.w / pc.viewport.y) * cosTheta * cosTheta * cosTheta;
	vec3 peak = illuminance * pc.axisZ.w / (6.28318530718 * sigma * sigma * max(solidAngle, 1e-20));
	const float brightest = max(peak.r, max(peak.g, peak.b));

	if ( brightest > MaxChainRadiance )
	{
		peak *= MaxChainRadiance / brightest;
	}

	const vec2 corner = ovSpriteCorner();

	vOffset = corner * radius;
	vPeak = peak;
	vSigma = sigma;
	gl_Position = vec4(ndc + corner * radius * pixelToNdc, 0.0, 1.0);
}
)"};

	// vOffset is in pixels from the star's centre, like vSigma, so the exponent has no unit. With
	// a half-size of 3.5 sigmas the middle of a quad's edge gets exp(−6.125), about 0.002 of the
	// peak, which keeps the cut-off faint. The peak and the sigma are flat because they belong to
	// the whole quad.
	const char * const FragmentBody{R"(layout(location = 0) in vec2 vOffset;
layout(location = 1) flat in vec3 vPeak;
layout(location = 2) flat in float vSigma;
layout(location = 0) out vec4 outColor;

void main ()
{
	outColor = vec4(vPeak * exp(-dot(vOffset, vOffset) / (2.0 * vSigma * vSigma)), 0.0);
}
)"};
}
