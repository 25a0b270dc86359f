#include "DepthOfField.Shaders.hpp"

/* The GLSL 450 text of the depth of field's focus, setup, dilation, gathers and composite. */

namespace Ovl::Graphics::Effects::Camera::DepthOfFieldShaders
{
	const char * const Header{R"(#version 450

layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;
)"};

	const char * const FocusSamplers{R"(
layout(set = 0, binding = 0) uniform sampler2D uDepth;
layout(set = 0, binding = 1) uniform sampler2D uPreviousFocus;
)"};

	/* A 5 × 5 grid around the centre, 16 texels apart, weighted like a Gaussian; the sky does not count. The focus
	 * moves towards the measured distance like a focus ring turned at a constant rate. */
	const char * const FocusBody{R"(
layout(push_constant) uniform OvFocusPush
{
	float focusDistance;
	float autoFocusSpeed;
	float time;
	float texelSizeX;
	float texelSizeY;
	uint flags;
} pc;

void main ()
{
	bool reset = (pc.flags & 2u) != 0u;
	vec2 previous = texelFetch(uPreviousFocus, ivec2(0, 0), 0).rg;
	float previousFocus = reset ? pc.focusDistance : previous.r;
	float target = pc.focusDistance;

	if ( (pc.flags & 1u) != 0u )
	{
		float sum = 0.0;
		float weightSum = 0.0;

		for ( int y = -2; y <= 2; ++y )
		{
			for ( int x = -2; x <= 2; ++x )
			{
				vec2 uv = vec2(0.5) + vec2(x, y) * vec2(pc.texelSizeX, pc.texelSizeY) * 16.0;
				float depth = textureLod(uDepth, uv, 0.0).r;

				if ( depth >= 1.0 )
				{
					continue;
				}

				float weight = exp(-float(x * x + y * y) / 4.5);
				sum += ovViewDepth(uv, depth) * weight;
				weightSum += weight;
			}
		}

		target = weightSum > 0.0 ? sum / weightSum : previousFocus;
	}

	float focus = target;

	if ( !reset )
	{
		float dt = clamp(pc.time - previous.g, 0.0, 1.0);
		focus = mix(previousFocus, target, 1.0 - exp(-pc.autoFocusSpeed * dt));
	}

	outColor = vec4(focus, pc.time, 0.0, 0.0);
}
)"};

	const char * const SetupSamplers{R"(
layout(set = 0, binding = 0) uniform sampler2D uColor;
layout(set = 0, binding = 1) uniform sampler2D uDepth;
layout(set = 0, binding = 2) uniform sampler2D uFocus;
)"};

	/* The thin lens: the aperture's diameter A = f / N, a point at infinity blurred over A f / (fd - f) on the sensor,
	 * a point at z over that times (z - fd) / z; in pixels of this target, as a radius. */
	const char * const SetupBody{R"(
layout(push_constant) uniform OvSetupPush
{
	float aperture;
	float focalLength;
	float sensorWidth;
	float targetWidth;
	float maxCoCRadius;
	float padding;
} pc;

void main ()
{
	vec3 color = textureLod(uColor, vUV, 0.0).rgb;
	float depth = textureLod(uDepth, vUV, 0.0).r;
	float fd = texelFetch(uFocus, ivec2(0, 0), 0).r;
	float f = pc.focalLength * 0.001;
	float A = f / max(pc.aperture, 0.001);
	float c = A * f / max(fd - f, 0.001);

	if ( depth < 1.0 )
	{
		float z = ovViewDepth(vUV, depth);
		c *= (z - fd) / z;
	}

	float radius = c / (pc.sensorWidth * 0.001) * pc.targetWidth * 0.5;

	outColor = vec4(color, clamp(radius, -pc.maxCoCRadius, pc.maxCoCRadius));
}
)"};

	/* The near field's radius spread over its neighbours, one direction at a time, so that a blurred foreground
	 * covers the sharp background behind its edges. */
	const char * const DilateBody{R"(
layout(set = 0, binding = 0) uniform sampler2D uSource;

layout(push_constant) uniform OvDilatePush
{
	float texelSizeX;
	float texelSizeY;
	float directionX;
	float directionY;
	int radius;
	uint extractFromAlpha;
} pc;

void main ()
{
	vec2 step = vec2(pc.directionX, pc.directionY) * vec2(pc.texelSizeX, pc.texelSizeY);
	float maximum = 0.0;

	for ( int k = -pc.radius; k <= pc.radius; ++k )
	{
		vec4 s = textureLod(uSource, vUV + step * float(k), 0.0);
		maximum = max(maximum, pc.extractFromAlpha != 0u ? max(-s.a, 0.0) : s.r);
	}

	outColor = vec4(maximum, 0.0, 0.0, 1.0);
}
)"};

	const char * const GatherPushBlock{R"(
layout(push_constant) uniform OvGatherPush
{
	float texelSizeX;
	float texelSizeY;
	uint sampleCount;
	uint padding;
} pc;

const float OvGoldenAngle = 2.39996323;

vec2 ovSpiralOffset (int k, float R, out float r)
{
	r = sqrt((float(k) + 0.5) / float(pc.sampleCount)) * R;
	float theta = float(k) * OvGoldenAngle;

	return vec2(cos(theta), sin(theta)) * r * vec2(pc.texelSizeX, pc.texelSizeY);
}
)"};

	/* Behind the focus plane: a sample counts as far as its own blur reaches the pixel, so that a sharp foreground
	 * does not bleed into the blurred background. */
	const char * const FarGatherBody{R"(
layout(set = 0, binding = 0) uniform sampler2D uSetup;
%PUSH%
void main ()
{
	vec4 centre = textureLod(uSetup, vUV, 0.0);
	float R = max(centre.a, 0.0);

	if ( R < 0.5 )
	{
		outColor = vec4(centre.rgb, 0.0);

		return;
	}

	vec3 sum = centre.rgb;
	float weightSum = 1.0;

	for ( int k = 1; k < int(pc.sampleCount); ++k )
	{
		float r;
		vec2 offset = ovSpiralOffset(k, R, r);
		vec4 s = textureLod(uSetup, vUV + offset, 0.0);
		float w = clamp(max(s.a, 0.0) - r + 1.0, 0.0, 1.0);
		sum += s.rgb * w;
		weightSum += w;
	}

	outColor = vec4(sum / weightSum, clamp((R - 0.5) / 1.5, 0.0, 1.0));
}
)"};

	/* In front of the focus plane, over the dilated radius: the coverage says how much of the foreground is there. */
	const char * const NearGatherBody{R"(
layout(set = 0, binding = 0) uniform sampler2D uSetup;
layout(set = 0, binding = 1) uniform sampler2D uDilated;
%PUSH%
void main ()
{
	float R = textureLod(uDilated, vUV, 0.0).r;
	vec4 centre = textureLod(uSetup, vUV, 0.0);

	if ( R < 0.5 )
	{
		outColor = vec4(centre.rgb, 0.0);

		return;
	}

	vec3 sum = vec3(0.0);
	float weightSum = 0.0;

	for ( int k = 0; k < int(pc.sampleCount); ++k )
	{
		float r;
		vec2 offset = ovSpiralOffset(k, R, r);
		vec4 s = textureLod(uSetup, vUV + offset, 0.0);
		float w = clamp(max(-s.a, 0.0) - r + 1.0, 0.0, 1.0);
		sum += s.rgb * w;
		weightSum += w;
	}

	if ( weightSum <= 0.0 )
	{
		outColor = vec4(centre.rgb, 0.0);

		return;
	}

	outColor = vec4(sum / weightSum, clamp(weightSum * 3.0 / float(pc.sampleCount), 0.0, 1.0));
}
)"};

	/* The low nibble of the material's alpha is its depth-of-field mask: 15 the full effect, 0 always sharp. */
	const char * const CompositeBody{R"(
layout(set = 0, binding = 0) uniform sampler2D uColor;
layout(set = 0, binding = 1) uniform sampler2D uFar;
layout(set = 0, binding = 2) uniform sampler2D uNear;
layout(set = 0, binding = 3) uniform sampler2D uMaterialProps;

layout(push_constant) uniform OvCompositePush
{
	uint nearFieldEnabled;
	uint padding;
} pc;

void main ()
{
	vec4 sharp = textureLod(uColor, vUV, 0.0);
	vec4 far = textureLod(uFar, vUV, 0.0);
	float mask = float(uint(textureLod(uMaterialProps, vUV, 0.0).a * 255.0 + 0.5) & 0xFu) / 15.0;
	vec3 rgb = mix(sharp.rgb, far.rgb, clamp(far.a, 0.0, 1.0) * mask);

	if ( pc.nearFieldEnabled != 0u )
	{
		vec4 near = textureLod(uNear, vUV, 0.0);
		rgb = mix(rgb, near.rgb, clamp(near.a, 0.0, 1.0) * mask);
	}

	outColor = vec4(rgb, sharp.a);
}
)"};
}
