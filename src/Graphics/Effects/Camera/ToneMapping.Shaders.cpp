#include "ToneMapping.Shaders.hpp"

/* The GLSL 450 text of the tone mapping: the manual and automatic operators, the luminance chain and the adaptation. */

namespace Ovl::Graphics::Effects::Camera::ToneMappingShaders
{
	const char * const Header{R"(#version 450

layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;
)"};

	/* Four taps at a quarter texel around the centre of a 2 × 2 block of the frame, their log-luminance in absolute
	 * nits summed over the taps that count, a quarter of it in red, and the share of taps that count in green (the
	 * levels below average both, so that red over green is the average of the counted taps). A tap of no light at all
	 * is the empty background, still the clear colour where nothing was drawn: it does not count, or a view with the
	 * horizon in it would meter the void and expose the ground to white. A tap whose luminance is not finite counts
	 * with an infinite log-luminance, so that the average of a broken frame is not plausible and the adaptation
	 * rejects it: left to max() and log(), whose results GLSL leaves open for NaN and infinity, a NaN was taken for
	 * darkness (the comparison alone decides, as in the adaptation). */
	const char * const ExtractBody{R"(
layout(set = 0, binding = 0) uniform sampler2D uInput;

layout(push_constant) uniform OvLuminancePush
{
	float texelSizeX;
	float texelSizeY;
	float inversePreExposure;
	float padding;
} pc;

const vec3 OvLuminanceWeights = vec3(0.2126, 0.7152, 0.0722);

/* The tap's log-luminance and whether it counts (1) or is the empty background (0). */
vec2 ovLogLuminance (vec2 offset)
{
	vec3 rgb = textureLod(uInput, vUV + offset * vec2(pc.texelSizeX, pc.texelSizeY), 0.0).rgb;
	float luminance = dot(rgb, OvLuminanceWeights * pc.inversePreExposure);

	if ( !(abs(luminance) <= 3.0e38) )
	{
		return vec2(uintBitsToFloat(0x7F800000u), 1.0);
	}

	return luminance > 0.0 ? vec2(log(max(luminance, 0.0001)), 1.0) : vec2(0.0);
}

void main ()
{
	vec2 sum = ovLogLuminance(vec2(-0.25, -0.25)) + ovLogLuminance(vec2(0.25, -0.25)) + ovLogLuminance(vec2(-0.25, 0.25)) + ovLogLuminance(vec2(0.25, 0.25));

	outColor = vec4(sum * 0.25, 0.0, 1.0);
}
)"};

	/* Four bilinear taps of the level above, a quarter of its size: the counted log-luminance and the share counted alike. */
	const char * const DownsampleBody{R"(
layout(set = 0, binding = 0) uniform sampler2D uLevel;

layout(push_constant) uniform OvLuminancePush
{
	float texelSizeX;
	float texelSizeY;
	float unused0;
	float unused1;
} pc;

void main ()
{
	vec2 ts = vec2(pc.texelSizeX, pc.texelSizeY);
	vec2 sum = textureLod(uLevel, vUV + ts * vec2(-0.75, -0.75), 0.0).rg
		+ textureLod(uLevel, vUV + ts * vec2(0.75, -0.75), 0.0).rg
		+ textureLod(uLevel, vUV + ts * vec2(-0.75, 0.75), 0.0).rg
		+ textureLod(uLevel, vUV + ts * vec2(0.75, 0.75), 0.0).rg;

	outColor = vec4(sum * 0.25, 0.0, 1.0);
}
)"};

	/* The frame's average (the counted log-luminance over the share counted; a frame of nothing but empty background
	 * reads as black, the floor of the taps) moves towards the measured one like an eye; an implausible measurement
	 * (out of range, so also NaN or infinite: the comparisons alone decide) holds the history and says so in green. */
	const char * const AdaptationBody{R"(
layout(set = 0, binding = 0) uniform sampler2D uCurrent;
layout(set = 0, binding = 1) uniform sampler2D uPrevious;

layout(push_constant) uniform OvAdaptationPush
{
	float deltaTime;
	float adaptSpeedUp;
	float adaptSpeedDown;
	uint resetHistory;
} pc;

bool ovPlausible (float logLuminance)
{
	return logLuminance >= -9.3 && logLuminance <= 16.0;
}

void main ()
{
	vec2 measured = texelFetch(uCurrent, ivec2(0), 0).rg;
	float current = measured.g > 0.0 ? measured.r / measured.g : log(0.0001);
	float previous = texelFetch(uPrevious, ivec2(0), 0).r;
	bool currentPlausible = ovPlausible(current);

	if ( pc.resetHistory != 0u || !ovPlausible(previous) )
	{
		outColor = vec4(currentPlausible ? current : -9.3, currentPlausible ? 0.0 : 1.0, 0.0, 1.0);

		return;
	}

	if ( !currentPlausible )
	{
		outColor = vec4(previous, 1.0, 0.0, 1.0);

		return;
	}

	float speed = current > previous ? pc.adaptSpeedDown : pc.adaptSpeedUp;

	outColor = vec4(previous + (current - previous) * (1.0 - exp(-pc.deltaTime * speed)), 0.0, 0.0, 1.0);
}
)"};

	/* The operators and the display encoding of both tone-mapping passes (the operator and gamma pushed). */
	const char * const Operators{R"(
vec3 ovACESFit (vec3 x)
{
	return clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

vec3 ovReinhard (vec3 x)
{
	return x / (1.0 + x);
}

vec3 ovFilmicCurve (vec3 x)
{
	return (x * (0.15 * x + 0.05) + 0.004) / (x * (0.15 * x + 0.50) + 0.06) - 0.02 / 0.30;
}

vec3 ovToneMap (vec3 hdr)
{
	if ( pc.tonemapOperator == 0u )
	{
		return ovACESFit(hdr);
	}

	if ( pc.tonemapOperator == 1u )
	{
		return ovReinhard(hdr);
	}

	return ovFilmicCurve(hdr) / ovFilmicCurve(vec3(11.2));
}

/* A gamma of 1 is an output the hardware encodes on write: the colour goes out linear. */
vec4 ovDisplay (vec3 mapped)
{
	return vec4(pc.gamma != 1.0 ? pow(mapped, vec3(1.0 / pc.gamma)) : mapped, 1.0);
}
)"};

	const char * const ManualDeclarations{R"(
layout(set = 0, binding = 0) uniform sampler2D uInput;
#ifdef OV_BLOOM
layout(set = 0, binding = 1) uniform sampler2D uBloom;
#endif

layout(push_constant) uniform OvToneMappingPush
{
	float exposure;
	float gamma;
	uint tonemapOperator;
	float bloomIntensity;
} pc;
)"};

	const char * const ManualMain{R"(
void main ()
{
	vec3 hdr = textureLod(uInput, vUV, 0.0).rgb;
#ifdef OV_BLOOM
	hdr += textureLod(uBloom, vUV, 0.0).rgb * pc.bloomIntensity;
#endif
	hdr *= pc.exposure;

	outColor = ovDisplay(ovToneMap(hdr));
}
)"};

	const char * const AutomaticDeclarations{R"(
layout(set = 0, binding = 0) uniform sampler2D uInput;
layout(set = 0, binding = 1) uniform sampler2D uAdapted;
#ifdef OV_BLOOM
layout(set = 0, binding = 2) uniform sampler2D uBloom;
#endif

layout(push_constant) uniform OvToneMappingPush
{
	float exposure;
	float gamma;
	uint tonemapOperator;
	float keyValue;
	float minExposure;
	float maxExposure;
	float bloomIntensity;
	float padding;
} pc;
)"};

	/* The exposure the adapted average asks for, held in the metering range (a NaN falls to the dark end). */
	const char * const AutomaticMain{R"(
void main ()
{
	vec3 hdr = textureLod(uInput, vUV, 0.0).rgb;
#ifdef OV_BLOOM
	hdr += textureLod(uBloom, vUV, 0.0).rgb * pc.bloomIntensity;
#endif
	float average = exp(texelFetch(uAdapted, ivec2(0), 0).r);
	float x = pc.keyValue / max(average, 0.001);

	if ( !(x >= pc.minExposure && x <= pc.maxExposure) )
	{
		x = x > pc.maxExposure ? pc.maxExposure : pc.minExposure;
	}

	hdr *= pc.exposure * x;

	outColor = ovDisplay(ovToneMap(hdr));
}
)"};
}
