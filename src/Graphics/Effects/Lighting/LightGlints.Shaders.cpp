/*
 * Holds the GLSL that draws each light as a camera-facing Gaussian sprite: the vertex stage sizes
 * it and sets its peak, the fragment stage dims it by depth. Neither body compiles alone.
 * LightGlints.cpp puts the version line and constants first, fills %PUSH% and adds the depth
 * inputs.
 */
#include "LightGlints.Shaders.hpp"

/* The GLSL 450 text of the light glints' sprite stages. */

namespace Ovl::Graphics::Effects::Lighting::LightGlintsShaders
{
	// Order and sizes mirror LightGlints::PushConstants: one mat4 and three vec4 make 112 bytes.
	// Change both together.
	const char * const PushBlock{R"(layout(push_constant) uniform OvLightGlintsPush
{
	mat4 viewProjection;
	vec4 viewport;
	vec4 footprint;
	vec4 occlusion;
} pc;

)"};

	// The outputs start at a point outside the clip volume, so each early return yields a sprite
	// without area. Dividing by 2 pi sigma² and the pixel's solid angle makes the pixels sum to
	// the illuminance times pre-exposure. A source 0.1 m wide at 10 m, with 1080 rows and a
	// half-field tangent of 0.5, spans 10.8 px: sigma 4.32, half-size 15.12.
	const char * const VertexBody{R"(struct GlintData
{
	vec4 position;
	vec4 axis;
	vec4 intensity;
};

layout(std430, set = 0, binding = 0) readonly buffer GlintBuffer
{
	GlintData glints[];
};

%PUSH%layout(location = 0) out vec2 vOffset;
layout(location = 1) flat out vec3 vPeak;
layout(location = 2) flat out float vSigma;
layout(location = 3) flat out vec2 vCentre;
layout(location = 4) flat out float vDistance;

void main ()
{
	vOffset = vec2(0.0);
	vPeak = vec3(0.0);
	vSigma = 1.0;
	vCentre = vec2(0.0);
	vDistance = 0.0;
	gl_Position = vec4(-2.0, -2.0, 0.0, 1.0);

	const GlintData glint = glints[ovSpriteIndex()];
	const vec3 relative = glint.position.xyz;
	const float d = length(relative);

	if ( d < 1e-3 )
	{
		return;
	}

	float facing = 1.0;
	float projectedArea = 0.25 * glint.position.w;

	if ( glint.axis.w > 0.5 )
	{
		facing = dot(glint.axis.xyz, -relative / d);

		if ( facing <= 0.0 )
		{
			return;
		}

		projectedArea = glint.position.w * facing;
	}

	const vec4 clip = pc.viewProjection * vec4(relative, 1.0);

	if ( clip.w <= 1e-6 )
	{
		return;
	}

	const vec2 ndc = clip.xy / clip.w;
	const float side = sqrt(projectedArea) / d * pc.viewport.y / (2.0 * pc.viewport.w);
	const float sigma = clamp(FootprintPerSourcePixel * side, pc.footprint.x, pc.footprint.z);
	const float radius = sigma * pc.footprint.y;
	const vec2 pixelToNdc = 2.0 / pc.viewport.xy;

	if ( any(greaterThan(abs(ndc), vec2(1.0) + radius * pixelToNdc)) )
	{
		return;
	}

	const vec3 illuminance = glint.intensity.rgb * facing / (d * d);
	const vec2 tangent = ndc * pc.viewport.zw;
	const float cosTheta = 1.0 / sqrt(1.0 + dot(tangent, tangent));
	const float solidAngle = (2.0 * pc.viewport.z / pc.viewport.x) * (2.0 * pc.viewport.w / pc.viewport.y) * cosTheta * cosTheta * cosTheta;
	vec3 peak = illuminance * pc.footprint.w / (6.28318530718 * sigma * sigma * max(solidAngle, 1e-20));
	const float brightest = max(peak.r, max(peak.g, peak.b));

	if ( brightest > MaxChainRadiance )
	{
		peak *= MaxChainRadiance / brightest;
	}

	const vec2 corner = ovSpriteCorner();

	vOffset = corner * radius;
	vPeak = peak;
	vSigma = sigma;
	vCentre = ndc * 0.5 + 0.5;
	vDistance = d;
	gl_Position = vec4(ndc + corner * radius * pixelToNdc, 0.0, 1.0);
}
)"};

	// The five taps surround the sprite's centre, not the fragment, so a glint dims as a whole in
	// steps of 0.2. With biases of 0.25 m and 0.005, a light at 10 m is hidden by depth nearer
	// than 9.7 m.
	const char * const FragmentBody{R"(layout(location = 0) in vec2 vOffset;
layout(location = 1) flat in vec3 vPeak;
layout(location = 2) flat in float vSigma;
layout(location = 3) flat in vec2 vCentre;
layout(location = 4) flat in float vDistance;
layout(location = 0) out vec4 outColor;

void main ()
{
	const vec2 taps[5] = vec2[5](vec2(0.0), vec2(1.0, 0.0), vec2(-1.0, 0.0), vec2(0.0, 1.0), vec2(0.0, -1.0));
	const float hiddenBeyond = vDistance * (1.0 - pc.occlusion.y) - pc.occlusion.x;
	float visibility = 0.0;

	for ( int tap = 0; tap < 5; ++tap )
	{
		const vec2 uv = clamp(vCentre + taps[tap] / pc.viewport.xy, 0.0, 1.0);
		const float depth = texture(depthTexture, uv).r;

		if ( depth >= 1.0 || ovViewDistance(uv, depth) >= hiddenBeyond )
		{
			visibility += 0.2;
		}
	}

	outColor = vec4(vPeak * visibility * exp(-dot(vOffset, vOffset) / (2.0 * vSigma * vSigma)), 0.0);
}
)"};
}
