#include "VeilingGlare.Shaders.hpp"

/* The GLSL 450 text of the veiling glare's downsample, upsample and composite. */

namespace Ovl::Graphics::Effects::Camera::VeilingGlareShaders
{
	/* Every pass reads two samplers and pushes the same block. */
	const char * const Header{R"(#version 450

layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;

layout(set = 0, binding = 0) uniform sampler2D uSource;
layout(set = 0, binding = 1) uniform sampler2D uSecond;

layout(push_constant) uniform OvGlarePush
{
	float texelSizeX;
	float texelSizeY;
	float threshold;
	float softKnee;
	float intensity;
	float spread;
	float fireflyClamp;
	uint firstPass;
	float karisLuminanceScale;
} pc;
)"};

	/* Thirteen taps in five overlapping groups of four, the centre group weighted half; in the first pass each group is
	 * weighted down by its luminance (Karis's average) so that one very bright texel does not flicker through the
	 * pyramid, then the light above the threshold is kept with a soft knee, scaled by the pixel's bloom response.
	 * Binding 1 holds the material properties in the first pass. */
	const char * const DownsampleBody{R"(
const vec3 OvLuminanceWeights = vec3(0.2126, 0.7152, 0.0722);

vec4 ovTap (vec2 offset)
{
	return textureLod(uSource, vUV + offset * vec2(pc.texelSizeX, pc.texelSizeY), 0.0);
}

float ovKarisWeight (vec4 group)
{
	return 1.0 / (1.0 + dot(group.rgb * 0.25, OvLuminanceWeights) * pc.karisLuminanceScale);
}

void main ()
{
	vec4 A = ovTap(vec2(-1.0, -1.0));
	vec4 B = ovTap(vec2(0.0, -1.0));
	vec4 C = ovTap(vec2(1.0, -1.0));
	vec4 D = ovTap(vec2(-0.5, -0.5));
	vec4 E = ovTap(vec2(0.5, -0.5));
	vec4 F = ovTap(vec2(-1.0, 0.0));
	vec4 G = ovTap(vec2(0.0, 0.0));
	vec4 H = ovTap(vec2(1.0, 0.0));
	vec4 I = ovTap(vec2(-0.5, 0.5));
	vec4 J = ovTap(vec2(0.5, 0.5));
	vec4 K = ovTap(vec2(-1.0, 1.0));
	vec4 L = ovTap(vec2(0.0, 1.0));
	vec4 M = ovTap(vec2(1.0, 1.0));

	vec4 g0 = D + E + I + J;
	vec4 g1 = A + B + F + G;
	vec4 g2 = B + C + G + H;
	vec4 g3 = F + G + K + L;
	vec4 g4 = G + H + L + M;

	vec4 color;

	if ( pc.firstPass != 0u )
	{
		float w0 = ovKarisWeight(g0);
		float w1 = ovKarisWeight(g1);
		float w2 = ovKarisWeight(g2);
		float w3 = ovKarisWeight(g3);
		float w4 = ovKarisWeight(g4);
		float wSum = w0 * 0.5 + (w1 + w2 + w3 + w4) * 0.125;

		color = (g0 * 0.5 * w0 + (g1 * w1 + g2 * w2 + g3 * w3 + g4 * w4) * 0.125) / (wSum * 4.0 + 0.00001);
	}
	else
	{
		color = (g0 * 0.5 + (g1 + g2 + g3 + g4) * 0.125) * 0.25;
	}

	/* A broken texel contributes nothing rather than spreading through the pyramid. */
	if ( any(isnan(color)) || any(isinf(color)) )
	{
		outColor = vec4(0.0);

		return;
	}

	if ( pc.firstPass != 0u )
	{
		/* Rounded, not truncated: an 8-bit value read back as a float may land a hair below its step. */
		uint response = uint(textureLod(uSecond, vUV, 0.0).b * 255.0 + 0.5);
		float bloomContribution = float(response >> 4u) / 15.0;
		float emissiveMask = float(response & 0xFu) / 15.0;
		float threshold = pc.threshold * mix(1.0, 0.1, emissiveMask);

		float brightness = max(color.r, max(color.g, color.b));
		float knee = threshold * pc.softKnee;
		float soft = clamp(brightness - threshold + knee, 0.0, 2.0 * knee);
		soft = soft * soft / (4.0 * knee + 0.00001);

		color.rgb *= max(soft, brightness - threshold) / max(brightness, 0.00001);
		color.rgb *= bloomContribution;
	}

	outColor = clamp(color, 0.0, pc.fireflyClamp);
}
)"};

	/* A 3 × 3 tent of the coarser level plus the level of the same size from the way down. */
	const char * const UpsampleBody{R"(
void main ()
{
	vec2 s = vec2(pc.texelSizeX, pc.texelSizeY) * pc.spread;

	vec4 sum = textureLod(uSource, vUV + vec2(-s.x, -s.y), 0.0)
		+ textureLod(uSource, vUV + vec2(0.0, -s.y), 0.0) * 2.0
		+ textureLod(uSource, vUV + vec2(s.x, -s.y), 0.0)
		+ textureLod(uSource, vUV + vec2(-s.x, 0.0), 0.0) * 2.0
		+ textureLod(uSource, vUV, 0.0) * 4.0
		+ textureLod(uSource, vUV + vec2(s.x, 0.0), 0.0) * 2.0
		+ textureLod(uSource, vUV + vec2(-s.x, s.y), 0.0)
		+ textureLod(uSource, vUV + vec2(0.0, s.y), 0.0) * 2.0
		+ textureLod(uSource, vUV + vec2(s.x, s.y), 0.0);

	outColor = sum / 16.0 + textureLod(uSecond, vUV, 0.0);
}
)"};

	/* The chain colour plus the half-size glare, bilinearly. */
	const char * const CompositeBody{R"(
void main ()
{
	outColor = textureLod(uSource, vUV, 0.0) + textureLod(uSecond, vUV, 0.0) * pc.intensity;
}
)"};
}
