/*
 * Assembles the GLSL of the denoiser's temporal, moments, anti-lag, normal-copy and à-trous passes
 * from shared text blocks. The first three share one header of samplers and frame block, then
 * HistoryFunctions, which reprojects a pixel and validates its history, then a main() of their
 * own. The pieces are joined by name only: a main() relies on the sampler, input and output names
 * its header declares, so a rename has to be made on both sides. The mains also share channel
 * layouts, such as the age in the blue channel of the moments and the age cap in the green channel
 * of the anti-lag result.
 */
#include "GIDenoiser.hpp"

#include <array>
#include <string>
#include <string_view>

/* The fragment stages of the denoiser's passes, as GLSL 450 text. */

namespace Ovl::Graphics
{
	namespace
	{
		// Several w components carry separate values. The three invViewCol w's form the camera
		// position, and prevCamPos.w rescales history radiance to this frame. temporalParams holds
		// the blend alpha, the relative distance tolerance, the minimum normal cosine and the flag
		// bits as a float, so 28.0 sets bits 4, 8 and 16. bounceParams.z is the clamp width in
		// deviations and bounceParams.w the maximum accumulation. antiLagParams holds the fast
		// history's frame count, the sigma, the weight of the temporal noise and the ratio that
		// triggers a restart.
		constexpr std::string_view FrameBlockMembers{
			"{\n"
			"\tmat4 invRelativeViewProj;\n"
			"\tmat4 prevViewProj;\n"
			"\tvec4 invViewCol0;\n"
			"\tvec4 invViewCol1;\n"
			"\tvec4 invViewCol2;\n"
			"\tvec4 prevCamPos;\n"
			"\tvec4 traceParams;\n"
			"\tvec4 temporalParams;\n"
			"\tvec4 bounceParams;\n"
			"\tvec4 skyParams;\n"
			"\tvec4 skyStarMask;\n"
			"\tvec4 antiLagParams;\n"
			"\tuvec4 iblParams;\n"
			"} ovGIFrame;\n"
			"\n"};

		/* The luminance, the flags, the finite test and the inverse view rotation: every pass reading the frame block. */
		constexpr std::string_view FrameFunctions{
			"const vec3 ovLumaWeights = vec3(0.2126, 0.7152, 0.0722);\n"
			"\n"
			"float ovLuma (vec3 color)\n"
			"{\n"
			"\treturn dot(color, ovLumaWeights);\n"
			"}\n"
			"\n"
			"bool ovFlag (uint bit)\n"
			"{\n"
			"\treturn (uint(ovGIFrame.temporalParams.w + 0.5) & bit) != 0u;\n"
			"}\n"
			"\n"
			"bool ovFinite (vec4 value)\n"
			"{\n"
			"\treturn !any(isnan(value)) && !any(isinf(value));\n"
			"}\n"
			"\n"
			"mat3 ovInverseViewRotation ()\n"
			"{\n"
			"\treturn mat3(ovGIFrame.invViewCol0.xyz, ovGIFrame.invViewCol1.xyz, ovGIFrame.invViewCol2.xyz);\n"
			"}\n"
			"\n"};

		/* The surface of a pixel, its reprojection into the previous frame and the validation of the history there. */
		constexpr std::string_view HistoryFunctions{R"(struct OvSurface
{
	vec3 camera;
	vec3 world;
	float cameraDistance;
	vec3 normal;
};

OvSurface ovSurface (vec2 uv, float depth)
{
	vec4 wp = ovGIFrame.invRelativeViewProj * vec4(uv * 2.0 - 1.0, depth, 1.0);
	vec3 relative = wp.xyz / wp.w;
	OvSurface surface;
	surface.camera = vec3(ovGIFrame.invViewCol0.w, ovGIFrame.invViewCol1.w, ovGIFrame.invViewCol2.w);
	surface.world = surface.camera + relative;
	surface.cameraDistance = length(relative);
	surface.normal = normalize(ovInverseViewRotation() * normalize(texture(normalTex, uv).rgb));

	return surface;
}

struct OvReprojection
{
	vec2 surfaceUV;
	vec2 virtualUV;
	float virtualWeight;
	float expectedSurface;
	float expectedVirtual;
	float storedDistance;
};

/* The velocity of the nearest surface of the 3 x 3 depth neighbourhood: edges move with their foreground. */
vec2 ovClosestVelocity ()
{
	vec2 texel = 1.0 / vec2(textureSize(depthTex, 0));
	float closest = 2.0;
	vec2 closestUV = vUV;

	for ( int y = -1; y <= 1; ++y )
	{
		for ( int x = -1; x <= 1; ++x )
		{
			vec2 uv = vUV + vec2(x, y) * texel;
			float depth = texture(depthTex, uv).r;

			if ( depth < closest )
			{
				closest = depth;
				closestUV = uv;
			}
		}
	}

	return texture(velocityTex, closestUV).rg;
}

OvReprojection ovReproject (OvSurface surface)
{
	OvReprojection reprojection;
	reprojection.surfaceUV = vUV - ovClosestVelocity() * 0.5;
	reprojection.virtualUV = reprojection.surfaceUV;
	reprojection.virtualWeight = 0.0;
	reprojection.expectedSurface = length(surface.world - ovGIFrame.prevCamPos.xyz);
	reprojection.expectedVirtual = reprojection.expectedSurface;
	reprojection.storedDistance = surface.cameraDistance;

	if ( ovFlag(8u) )
	{
		float hitDistance = texture(hitDataTex, vUV).g;

		if ( hitDistance > 0.0 )
		{
			float packed = texture(normalTex, vUV).a;
			float roughness = packed >= 2.0 ? packed - 2.0 : packed;
			vec3 viewDirection = (surface.world - surface.camera) / max(surface.cameraDistance, 1e-4);
			vec3 virtualPoint = surface.world + viewDirection * hitDistance;
			vec4 clip = ovGIFrame.prevViewProj * vec4(virtualPoint, 1.0);

			if ( clip.w > 1e-4 )
			{
				reprojection.virtualUV = clip.xy / clip.w * 0.5 + 0.5;
				reprojection.virtualWeight = 1.0 - smoothstep(0.15, 0.45, roughness);
			}

			reprojection.expectedVirtual = length(virtualPoint - ovGIFrame.prevCamPos.xyz);
			reprojection.expectedSurface += hitDistance;
			reprojection.storedDistance = surface.cameraDistance + hitDistance;
		}
	}

	return reprojection;
}

/* Inside the frame, the stored distance where it is expected (a NaN fails every comparison) and the same orientation. */
bool ovHistoryValid (vec2 uv, float storedDistance, float expectedDistance, vec3 normal)
{
	if ( any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))) )
	{
		return false;
	}

	if ( !(storedDistance > 0.0) || !(abs(storedDistance - expectedDistance) <= ovGIFrame.temporalParams.y * expectedDistance) )
	{
		return false;
	}

	return dot(texture(historyNormalTex, uv).xyz, normal) >= ovGIFrame.temporalParams.z;
}

bool ovSampleValid (vec2 uv, float expectedDistance, vec3 normal, bool distanceInMoments)
{
	vec4 history = texture(historyTex, uv);
	vec4 moments = texture(momentsHistoryTex, uv);

	if ( !ovFinite(history) || !ovFinite(moments) )
	{
		return false;
	}

	return ovHistoryValid(uv, distanceInMoments ? moments.a : history.a, expectedDistance, normal);
}

/* The weights of the surface and the virtual history samples; both 0 when neither is valid. */
vec2 ovHistoryWeights (OvReprojection reprojection, vec3 normal, bool distanceInMoments)
{
	bool surfaceValid = ovSampleValid(reprojection.surfaceUV, reprojection.expectedSurface, normal, distanceInMoments);
	bool virtualValid = reprojection.virtualWeight > 0.0 && ovSampleValid(reprojection.virtualUV, reprojection.expectedVirtual, normal, distanceInMoments);

	if ( surfaceValid && virtualValid )
	{
		return vec2(1.0 - reprojection.virtualWeight, reprojection.virtualWeight);
	}

	if ( surfaceValid )
	{
		return vec2(1.0, 0.0);
	}

	return virtualValid ? vec2(0.0, 1.0) : vec2(0.0);
}

vec4 ovBlendHistory (sampler2D history, OvReprojection reprojection, vec2 weights)
{
	vec4 value = vec4(0.0);

	if ( weights.x > 0.0 )
	{
		value += texture(history, reprojection.surfaceUV) * weights.x;
	}

	if ( weights.y > 0.0 )
	{
		value += texture(history, reprojection.virtualUV) * weights.y;
	}

	return value;
}

/* The per-pixel accumulation rate: the configured alpha, or the age's running mean bounded by the maximum accumulation. */
float ovAccumulationAlpha (float alpha, float age)
{
	if ( ovFlag(4u) && alpha < 1.0 )
	{
		return max(1.0 / (age + 1.0), 1.0 / max(ovGIFrame.bounceParams.w, 1.0));
	}

	return alpha;
}

)"};

		// Without the reflection flag, alpha stores the camera distance for the next validation;
		// with it, alpha is filtered as part of the signal and the distance comes from the moments
		// instead. Sky writes zero, a distance that ovHistoryValid rejects. The history is
		// rescaled before the neighbourhood clamp, because the bounds come from this frame's
		// texels. With flag 4 the age sets the rate: age 3 blends in 1/4 of the new value, and a
		// maximum of 32 keeps the rate at 1/32 or more. Rejected history leaves the fresh value
		// unblended.
		constexpr std::string_view TemporalMain{R"(void main ()
{
	float depth = texture(depthTex, vUV).r;

	if ( depth >= 1.0 )
	{
		outResolved = vec4(0.0);

		return;
	}

	bool reflection = ovFlag(8u);
	OvSurface surface = ovSurface(vUV, depth);
	vec4 raw = texture(giTex, vUV);
	vec4 fresh = reflection ? raw : vec4(raw.rgb, surface.cameraDistance);
	OvReprojection reprojection = ovReproject(surface);
	vec2 weights = ovHistoryWeights(reprojection, surface.normal, reflection);

	if ( weights.x + weights.y <= 0.0 )
	{
		outResolved = fresh;

		return;
	}

	vec4 history = ovBlendHistory(historyTex, reprojection, weights);
	float age = ovBlendHistory(momentsHistoryTex, reprojection, weights).b;

	if ( ovFlag(16u) )
	{
		age = min(age, texture(antiLagTex, vUV).g);
	}

	history.rgb *= ovGIFrame.prevCamPos.w;

	float alpha = ovAccumulationAlpha(ovGIFrame.temporalParams.x, age);

	if ( ovFlag(1u) )
	{
		vec2 texel = 1.0 / vec2(textureSize(giTex, 0));
		vec4 sum = vec4(0.0);
		vec4 squares = vec4(0.0);

		for ( int y = -1; y <= 1; ++y )
		{
			for ( int x = -1; x <= 1; ++x )
			{
				vec4 tap = texture(giTex, vUV + vec2(x, y) * texel);
				sum += tap;
				squares += tap * tap;
			}
		}

		vec4 mean = sum / 9.0;
		vec4 deviation = sqrt(max(squares / 9.0 - mean * mean, vec4(0.0)));
		vec4 low = mean - ovGIFrame.bounceParams.z * deviation;
		vec4 high = mean + ovGIFrame.bounceParams.z * deviation;

		if ( reflection )
		{
			history = clamp(history, low, high);
		}
		else
		{
			history.rgb = clamp(history.rgb, low.rgb, high.rgb);
		}
	}

	outResolved = reflection ? mix(history, raw, alpha) : vec4(mix(history.rgb, raw.rgb, alpha), surface.cameraDistance);
}
)"};

		// Writes the mean luminance, the root of the second moment, the age and the distance. The
		// root scales linearly with exposure, so it is squared on reading and the rescale applied
		// twice: root 4 with rescale 2 gives 4 × 4 × 2 × 2 = 64. A pixel without history starts at
		// age 1, so the next rate is 1/2, then 1/3, a running mean. An anti-lag cap shortens that
		// memory: age 20 capped to 4 blends at 1/5 and stores 5. The rate has to match
		// ovAccumulationAlpha, or the age would no longer describe the temporal pass's history.
		constexpr std::string_view MomentsMain{R"(void main ()
{
	float depth = texture(depthTex, vUV).r;

	if ( depth >= 1.0 )
	{
		outMoments = vec4(0.0);

		return;
	}

	float luma = ovLuma(texture(giTex, vUV).rgb);
	OvSurface surface = ovSurface(vUV, depth);
	OvReprojection reprojection = ovReproject(surface);
	vec2 weights = ovHistoryWeights(reprojection, surface.normal, true);
	float alpha = ovGIFrame.temporalParams.x;

	if ( alpha >= 1.0 || weights.x + weights.y <= 0.0 )
	{
		outMoments = vec4(luma, luma, 1.0, reprojection.storedDistance);

		return;
	}

	vec4 moments = ovBlendHistory(momentsHistoryTex, reprojection, weights);
	float rescale = ovGIFrame.prevCamPos.w;
	float first = moments.r * rescale;
	float second = moments.g * moments.g * rescale * rescale;
	float age = moments.b;

	if ( ovFlag(16u) )
	{
		age = min(age, texture(antiLagTex, vUV).g);
	}

	if ( ovFlag(4u) )
	{
		alpha = max(1.0 / (age + 1.0), 1.0 / max(ovGIFrame.bounceParams.w, 1.0));
	}

	outMoments = vec4(mix(first, luma, alpha), sqrt(max(mix(second, luma * luma, alpha), 0.0)), min(age + 1.0, ovGIFrame.bounceParams.w), reprojection.storedDistance);
}
)"};

		// Compares a short, fast history with the slow one and writes the fast mean, a cap on the
		// slow history's age and the root of the fast second moment. The excess is their gap
		// divided by a tolerance built from noise plus 2% of the signal. Up to 1 the cap stays at
		// the maximum; from 2 on it equals the fast frame count; with 32 and 4, an excess of 1.5
		// gives 18. The pooled variant averages 5 × 5 windows and can write cap 0, which makes the
		// age-based rate 1/(0 + 1), so the new frame replaces the history.
		constexpr std::string_view AntiLagMain{R"(#ifdef OVL_GI_ANTILAG_POOLED
const int ovWindowRadius = 2;
#else
const int ovWindowRadius = 1;
#endif

void main ()
{
	float maximum = max(ovGIFrame.bounceParams.w, 1.0);
	float depth = texture(depthTex, vUV).r;

	if ( depth >= 1.0 )
	{
		outAntiLag = vec4(0.0, maximum, 0.0, 0.0);

		return;
	}

	vec2 texel = 1.0 / vec2(textureSize(giTex, 0));
	float sum = 0.0;
	float squares = 0.0;
	float taps = 0.0;

	for ( int y = -ovWindowRadius; y <= ovWindowRadius; ++y )
	{
		for ( int x = -ovWindowRadius; x <= ovWindowRadius; ++x )
		{
			float tap = ovLuma(texture(giTex, vUV + vec2(x, y) * texel).rgb);
			sum += tap;
			squares += tap * tap;
			taps += 1.0;
		}
	}

	float rawMean = sum / taps;
	float spatialDeviation = sqrt(max(squares / taps - rawMean * rawMean, 0.0));
	float luma = ovLuma(texture(giTex, vUV).rgb);
	OvSurface surface = ovSurface(vUV, depth);
	OvReprojection reprojection = ovReproject(surface);
	vec2 uv = reprojection.surfaceUV;
	vec4 moments = texture(momentsHistoryTex, uv);
	vec4 fast = texture(antiLagHistoryTex, uv);

	if ( !(ovGIFrame.temporalParams.x < 1.0) || !ovFinite(moments) || !ovFinite(fast) || !ovHistoryValid(uv, moments.a, reprojection.expectedSurface, surface.normal) )
	{
		outAntiLag = vec4(luma, maximum, luma, 0.0);

		return;
	}

	float rescale = ovGIFrame.prevCamPos.w;
	float fastFrames = max(ovGIFrame.antiLagParams.x, 1.0);
	float sigma = ovGIFrame.antiLagParams.y;
	float temporalWeight = ovGIFrame.antiLagParams.z;
	float age = moments.b;
	float fastAlpha = max(1.0 / (age + 1.0), 1.0 / fastFrames);
	float fastMean = mix(fast.r * rescale, luma, fastAlpha);
	float fastSecond = mix(fast.b * fast.b * rescale * rescale, luma * luma, fastAlpha);
	float excess;

#ifdef OVL_GI_ANTILAG_POOLED
	vec2 historyTexel = 1.0 / vec2(textureSize(momentsHistoryTex, 0));
	float slowSum = 0.0;
	float fastSum = 0.0;
	float varianceSum = 0.0;
	float count = 0.0;

	for ( int y = -2; y <= 2; ++y )
	{
		for ( int x = -2; x <= 2; ++x )
		{
			vec2 tapUV = uv + vec2(x, y) * historyTexel;
			vec4 slowTap = texture(momentsHistoryTex, tapUV);
			vec4 fastTap = texture(antiLagHistoryTex, tapUV);

			if ( !ovFinite(slowTap) || !ovFinite(fastTap) )
			{
				continue;
			}

			float tapMean = fastTap.r * rescale;
			slowSum += slowTap.r * rescale;
			fastSum += tapMean;
			varianceSum += max(fastTap.b * fastTap.b * rescale * rescale - tapMean * tapMean, 0.0);
			count += 1.0;
		}
	}

	count = max(count, 1.0);

	float slowPooled = slowSum / count;
	float fastPooled = mix(fastSum / count, rawMean, fastAlpha);
	float noise = max(spatialDeviation, temporalWeight * sqrt(varianceSum / count));
	float larger = max(rawMean, slowPooled);
	float smaller = min(rawMean, slowPooled);

	/* A change far past the noise: the slow history restarts. */
	if ( larger > ovGIFrame.antiLagParams.w * max(smaller, 1e-6) && abs(rawMean - slowPooled) > sigma * noise + 0.02 * larger )
	{
		outAntiLag = vec4(luma, 0.0, luma, 0.0);

		return;
	}

	float fastDeviation = noise / sqrt(count * min(age + 1.0, fastFrames));
	float tolerance = sigma * fastDeviation + 0.02 * max(slowPooled, fastPooled) + 1e-6;
	excess = abs(fastPooled - slowPooled) / tolerance;
#else
	float slowMean = moments.r * rescale;
	float slowDeviation = sqrt(max(moments.g * moments.g * rescale * rescale - slowMean * slowMean, 0.0));
	float noise = max(spatialDeviation, temporalWeight * slowDeviation);
	float fastDeviation = noise / sqrt(min(age + 1.0, fastFrames));
	float tolerance = sigma * fastDeviation + 0.02 * max(slowMean, fastMean) + 1e-6;
	excess = abs(fastMean - slowMean) / tolerance;
#endif

	float cap = mix(maximum, fastFrames, clamp(excess - 1.0, 0.0, 1.0));
	outAntiLag = vec4(fastMean, cap, sqrt(max(fastSecond, 0.0)), 0.0);
}
)"};

		// Separate from the main text because the frame block and its functions have to be
		// inserted between the two: the main calls ovInverseViewRotation(), which GLSL requires to
		// be declared first. The sampler takes binding 0 and leaves 1 to the frame block.
		constexpr std::string_view NormalCopyBody{R"(layout(set = 0, binding = 0) uniform sampler2D normalTex;

)"};

		// Rotates the normal out of view space into world space, where ovHistoryValid compares
		// normals, so a camera turn alone does not make a still surface look reoriented. The test
		// is on the squared length: 0.0001 means a length of 0.01, so (0.005, 0, 0) counts as no
		// normal. Such pixels write zeros, which avoids normalising a near-zero vector; their dot
		// product with any normal is 0. Alpha is 1 only where a normal was written.
		constexpr std::string_view NormalCopyMain{R"(void main ()
{
	vec3 normal = texture(normalTex, vUV).rgb;

	if ( dot(normal, normal) < 0.0001 )
	{
		outWorldNormal = vec4(0.0);

		return;
	}

	outWorldNormal = vec4(normalize(ovInverseViewRotation() * normalize(normal)), 1.0);
}
)"};

		// Blurs with 5 × 5 taps spread by stepSize, so a step of 4 reaches 8 texels to each side.
		// Alpha carries the standard deviation between iterations: the first ignores its input's
		// alpha and takes the variance from the moments, or from the 3 × 3 neighbourhood while the
		// age is below 4; later ones square alpha. Variances are summed with squared weights, so
		// two equally weighted taps of deviation 2 leave about 1.41. That deviation widens the
		// luminance tolerance, so noisy areas blur more than settled ones. Sky and off-screen taps
		// are skipped.
		constexpr std::string_view AtrousShader{R"(#version 450

layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outFiltered;

layout(set = 0, binding = 0) uniform sampler2D inputTex;
layout(set = 0, binding = 1) uniform sampler2D momentsTex;
layout(set = 0, binding = 2) uniform sampler2D depthTex;
layout(set = 0, binding = 3) uniform sampler2D normalTex;

layout(push_constant) uniform OvGIAtrousPush
{
	float stepSize;
	float depthSigma;
	float normalSigma;
	float luminanceSigma;
	float firstIteration;
	float preExposure;
	float padding0;
	float padding1;
} pc;

float ovLuma (vec3 color)
{
	return dot(color, vec3(0.2126, 0.7152, 0.0722));
}

vec3 ovNormal (vec2 uv)
{
	vec3 normal = texture(normalTex, uv).rgb;

	return dot(normal, normal) > 0.0 ? normalize(normal) : vec3(0.0);
}

float ovMomentsVariance (vec2 uv)
{
	vec4 moments = texture(momentsTex, uv);

	return max(moments.g * moments.g - moments.r * moments.r, 0.0);
}

void main ()
{
	vec4 centre = texture(inputTex, vUV);
	float depth = texture(depthTex, vUV).r;
	bool first = pc.firstIteration > 0.5;

	if ( depth >= 1.0 )
	{
		outFiltered = vec4(centre.rgb, first ? 0.0 : centre.a);

		return;
	}

	vec2 texel = 1.0 / vec2(textureSize(inputTex, 0));
	float centreLuma = ovLuma(centre.rgb);
	float variance;

	if ( first )
	{
		if ( texture(momentsTex, vUV).b < 4.0 )
		{
			/* Too young for its moments: the spatial variance of its neighbourhood. */
			float sum = 0.0;
			float squares = 0.0;

			for ( int y = -1; y <= 1; ++y )
			{
				for ( int x = -1; x <= 1; ++x )
				{
					float tap = ovLuma(texture(inputTex, vUV + vec2(x, y) * texel).rgb);
					sum += tap;
					squares += tap * tap;
				}
			}

			variance = max(squares / 9.0 - (sum / 9.0) * (sum / 9.0), 0.0);
		}
		else
		{
			variance = ovMomentsVariance(vUV);
		}
	}
	else
	{
		variance = centre.a * centre.a;
	}

	const float kernel[3] = float[3](0.375, 0.25, 0.0625);
	vec3 normal = ovNormal(vUV);
	float lumaScale = pc.luminanceSigma * sqrt(variance) + 0.0001 * pc.preExposure;
	float depthScale = 2.0 * pc.depthSigma * pc.depthSigma;
	float normalPower = 1.0 / max(pc.normalSigma, 0.001);
	vec3 colorSum = vec3(0.0);
	float varianceSum = 0.0;
	float weightSum = 0.0;

	for ( int y = -2; y <= 2; ++y )
	{
		for ( int x = -2; x <= 2; ++x )
		{
			vec2 uv = vUV + vec2(x, y) * pc.stepSize * texel;

			if ( any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))) )
			{
				continue;
			}

			float tapDepth = texture(depthTex, uv).r;

			if ( tapDepth >= 1.0 )
			{
				continue;
			}

			vec4 tap = texture(inputTex, uv);
			float depthDelta = tapDepth - depth;
			float weight = kernel[abs(x)] * kernel[abs(y)];
			weight *= depthScale > 0.0 ? exp(-depthDelta * depthDelta / depthScale) : (depthDelta == 0.0 ? 1.0 : 0.0);
			weight *= pow(max(dot(normal, ovNormal(uv)), 0.0), normalPower);
			weight *= exp(-abs(ovLuma(tap.rgb) - centreLuma) / lumaScale);

			float tapVariance = first ? ovMomentsVariance(uv) : tap.a * tap.a;
			colorSum += tap.rgb * weight;
			varianceSum += tapVariance * weight * weight;
			weightSum += weight;
		}
	}

	if ( !(weightSum > 0.0) )
	{
		outFiltered = vec4(centre.rgb, first ? sqrt(variance) : centre.a);

		return;
	}

	outFiltered = vec4(colorSum / weightSum, sqrt(max(varianceSum, 0.0)) / weightSum);
}
)"};

		/** @brief The header of the temporal, moments and anti-lag passes: nine samplers (binding 3 under its name) and the frame block at 9. */
		[[nodiscard]]
		std::string
		historyPassHeader (std::string_view output, std::string_view binding3, std::string_view defines)
		{
			// GLSL requires the version directive before anything else, and the defines have to
			// precede the text that tests them, such as the #ifdef in the anti-lag main.
			std::string source{"#version 450\n"};
			source += defines;
			source += "\nlayout(location = 0) in vec2 vUV;\nlayout(location = 0) out vec4 ";
			source += output;
			source += ";\n\n";

			// The position in this array is the binding number, so inserting or reordering a name
			// moves the descriptors that the pipeline layout and its sets must match. The empty
			// entry at 3 is a placeholder for the caller's name.
			constexpr std::array< std::string_view, 9 > Samplers{"giTex", "depthTex", "normalTex", "", "historyNormalTex", "velocityTex", "momentsHistoryTex", "hitDataTex", "antiLagTex"};

			for ( size_t binding = 0; binding < Samplers.size(); ++binding )
			{
				source += "layout(set = 0, binding = " + std::to_string(binding) + ") uniform sampler2D ";
				// Only the name changes at binding 3, not the slot: "historyTex" gives "layout(set
				// = 0, binding = 3) uniform sampler2D historyTex;".
				source += binding == 3 ? binding3 : Samplers[binding];
				source += ";\n";
			}

			source += "\n";
			// The samplers fill bindings 0 to 8, so the block takes the next one; a tenth sampler
			// would collide with it unless this number moved. The block also comes before
			// FrameFunctions, which read ovGIFrame.
			source += GIDenoiser::frameBlockGLSL(9);
			source += FrameFunctions;

			return source;
		}
	}

	// Every member is a mat4 or a four-component vector, so std140 adds no padding. The two
	// matrices fill bytes 0 to 127, invViewCol0 starts at 128, prevCamPos at 176, temporalParams
	// at 208, bounceParams at 224, antiLagParams at 272 and iblParams at 288, for 304 bytes in
	// total. The buffer bound here has to use the same order; a member inserted in the middle
	// shifts all that follow.
	std::string
	GIDenoiser::frameBlockGLSL (uint32_t binding, uint32_t set)
	{
		std::string block{"layout(set = " + std::to_string(set) + ", binding = " + std::to_string(binding) + ", std140) uniform FrameData\n"};
		block += FrameBlockMembers;

		return block;
	}

	// For reflections the shared reprojection offers two history samples, the surface itself and
	// the virtual point behind it at the hit distance. Roughness sets the split: 0.3 lies halfway
	// between 0.15 and 0.45, so each gets 0.5. If only one passes validation it takes the full
	// weight. With a tolerance of 0.1, an expected distance of 10 accepts stored distances from 9
	// to 11.
	std::string
	GIDenoiser::temporalShaderSource ()
	{
		return historyPassHeader("outResolved", "historyTex", {}).append(HistoryFunctions).append(TemporalMain);
	}

	std::string
	GIDenoiser::momentsShaderSource ()
	{
		/* Binding 3 is the moments history too: the shared validation reads it under the history's name. */
		return historyPassHeader("outMoments", "historyTex", {}).append(HistoryFunctions).append(MomentsMain);
	}

	// Both variants have the same bindings, so the choice affects only the text: pooled widens the
	// spatial window from 9 to 25 taps and adds the restart test. The alias has to come before
	// HistoryFunctions, whose ovSampleValid names historyTex, a sampler this header does not
	// declare.
	std::string
	GIDenoiser::antiLagShaderSource (bool pooled)
	{
		/* The shared validation reads binding 3 as the history: here the fast history. */
		return historyPassHeader("outAntiLag", "antiLagHistoryTex", pooled ? "#define OVL_GI_ANTILAG_POOLED 1\n" : "")
			.append("#define historyTex antiLagHistoryTex\n\n")
			.append(HistoryFunctions)
			.append(AntiLagMain);
	}

	std::string
	GIDenoiser::normalCopyShaderSource ()
	{
		// Writes its own header instead of using historyPassHeader, since this pass reads one
		// texture and needs none of the history samplers.
		std::string source{"#version 450\n\nlayout(location = 0) in vec2 vUV;\nlayout(location = 0) out vec4 outWorldNormal;\n\n"};
		source += NormalCopyBody;
		source += frameBlockGLSL(1);
		source += FrameFunctions;
		source += NormalCopyMain;

		return source;
	}

	// Self-contained: it takes its parameters from push constants, not from the frame block, so
	// stepSize and firstIteration can change between draws without a buffer update. The eight
	// floats take 32 bytes and must be pushed in the declared order. It repeats the luminance
	// weights of ovLumaWeights, which have to stay equal for the moments' variance to fit the
	// luminance compared here.
	std::string
	GIDenoiser::atrousShaderSource ()
	{
		return std::string{AtrousShader};
	}
}
