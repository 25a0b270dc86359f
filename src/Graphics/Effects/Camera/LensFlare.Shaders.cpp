#include "LensFlare.Shaders.hpp"

/* The GLSL 450 text of the lens flare's source and ghost passes and of its combine snippet. */

namespace Ovl::Graphics::Effects::Camera::LensFlareShaders
{
	/* The bright part of the frame at half size, in display units: a 3 × 3 box of the chain colour through a soft
	 * threshold; inside the sun's disc its luminance, as much of it as the 16 probes around the disc see the sky (and,
	 * with the clouds' transmittance, through the clouds). */
	const char * const SourceShader{R"(#version 450

layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;

layout(set = 0, binding = 0) uniform sampler2D sceneTex;
layout(set = 0, binding = 1) uniform sampler2D depthTex;
layout(set = 0, binding = 2) uniform sampler2D cloudTransmittanceTex;

layout(push_constant) uniform OvLensFlareSourcePush
{
	float texelSizeX;
	float texelSizeY;
	float threshold;
	float softKnee;
	float exposure;
	float lightScreenX;
	float lightScreenY;
	float sunRadiusX;
	float sunRadiusY;
	float sunLuminanceR;
	float sunLuminanceG;
	float sunLuminanceB;
	float occlusionRadiusX;
	float occlusionRadiusY;
	float cloudTransmittanceEnabled;
} pc;

float ovSunVisibility (vec2 centre)
{
	float visible = 0.0;

	for ( int i = 0; i < 16; ++i )
	{
		float radius = sqrt((float(i) + 0.5) / 16.0);
		float angle = float(i) * 2.39996323;
		vec2 tap = clamp(centre + vec2(cos(angle), sin(angle)) * radius * vec2(pc.occlusionRadiusX, pc.occlusionRadiusY), 0.0, 1.0);

		if ( textureLod(depthTex, tap, 0.0).r >= 1.0 )
		{
			visible += pc.cloudTransmittanceEnabled > 0.5 ? textureLod(cloudTransmittanceTex, tap, 0.0).r : 1.0;
		}
	}

	return visible / 16.0;
}

void main ()
{
	vec2 texel = vec2(pc.texelSizeX, pc.texelSizeY);
	vec3 color = vec3(0.0);

	for ( int y = -1; y <= 1; ++y )
	{
		for ( int x = -1; x <= 1; ++x )
		{
			color += textureLod(sceneTex, vUV + vec2(x, y) * texel, 0.0).rgb;
		}
	}

	color /= 9.0;

	float brightness = max(color.r, max(color.g, color.b)) * pc.exposure;
	float knee = pc.threshold * pc.softKnee;
	float soft = clamp(brightness - pc.threshold + knee, 0.0, 2.0 * knee);
	soft = soft * soft / (4.0 * knee + 0.00001);
	float contribution = max(soft, brightness - pc.threshold) / max(brightness, 0.00001);
	vec3 result = color * max(contribution, 0.0) * pc.exposure;

	if ( pc.sunRadiusY > 0.0 )
	{
		vec2 light = vec2(pc.lightScreenX, pc.lightScreenY);
		float r = length((vUV - light) / vec2(pc.sunRadiusX, pc.sunRadiusY));

		if ( r < 1.0 )
		{
			result += vec3(pc.sunLuminanceR, pc.sunLuminanceG, pc.sunLuminanceB) * (1.0 - smoothstep(0.6, 1.0, r)) * ovSunVisibility(light);
		}
	}

	outColor = vec4(min(result, vec3(60000.0)), 1.0);
}
)"};

	/* The source mirrored through the centre into ghosts along the line to the centre, each shrunk and dimmed by its
	 * magnification, plus a ring; red and blue taken a little apart along that line. Back in chain units. */
	const char * const GhostShader{R"(#version 450

layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;

layout(set = 0, binding = 0) uniform sampler2D sourceTex;

layout(push_constant) uniform OvLensFlareGhostPush
{
	float ghostDispersal;
	float haloWidth;
	float chromaticDistortion;
	float intensity;
	int ghostCount;
	float aspect;
	float inverseExposure;
	float haloIntensity;
} pc;

vec3 ovChromatic (vec2 p, vec2 direction)
{
	vec2 offset = direction * pc.chromaticDistortion;

	return vec3(textureLod(sourceTex, p + offset, 0.0).r, textureLod(sourceTex, p, 0.0).g, textureLod(sourceTex, p - offset, 0.0).b);
}

float ovCentreWeight (vec2 p)
{
	float weight = 1.0 - min(length(vec2(0.5) - p) / length(vec2(0.5)), 1.0);

	return weight * weight;
}

bool ovInside (vec2 p)
{
	return all(greaterThanEqual(p, vec2(0.0))) && all(lessThanEqual(p, vec2(1.0)));
}

void main ()
{
	vec2 uv = vec2(1.0) - vUV;
	vec2 toCentre = vec2(0.5) - uv;
	vec2 ghostVector = toCentre * pc.ghostDispersal;
	vec2 aspectScale = vec2(pc.aspect, 1.0);
	float len = length(toCentre * aspectScale);

	if ( len < 1e-5 )
	{
		outColor = vec4(0.0);

		return;
	}

	/* The unit direction to the centre in aspect-corrected units, taken back to UV units. */
	vec2 direction = toCentre / len;
	vec3 result = vec3(0.0);

	for ( int i = 0; i < pc.ghostCount; ++i )
	{
		vec2 p = uv + ghostVector * float(i);

		if ( !ovInside(p) )
		{
			continue;
		}

		float shrink = 1.0 - pc.ghostDispersal * float(i);
		result += ovChromatic(p, direction) * ovCentreWeight(p) * shrink * shrink;
	}

	vec2 halo = uv + direction * pc.haloWidth;

	if ( ovInside(halo) )
	{
		result += ovChromatic(halo, direction) * ovCentreWeight(halo) * pc.haloIntensity;
	}

	outColor = vec4(min(result * pc.intensity * pc.inverseExposure, vec3(60000.0)), 1.0);
}
)"};
}
