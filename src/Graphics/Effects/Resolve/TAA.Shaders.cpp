/*
 * Holds the fragment program that resolves one pixel, as two strings joined at run time around the
 * view-reconstruction code. The program filters the jittered samples around the pixel, follows the
 * motion to a point in the history, decides from the depth tags whether that point shows the same
 * surface, clips the history if not, and blends both. Its alpha output is the only state besides
 * colour that passes to the next frame: the size is the surface's view depth, a minus sign marks
 * foreign motion and zero marks a reactive pixel. Writer and reader of that tag are both in main,
 * so they change together.
 */
#include "TAA.Shaders.hpp"

/* The GLSL 450 text of the temporal anti-aliasing's resolve. */

namespace Ovl::Graphics::Effects::Resolve::TAAShaders
{
	const char * const Declarations{R"(
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outResolved;

layout(set = 0, binding = 0) uniform sampler2D sceneTex;
layout(set = 0, binding = 1) uniform sampler2D depthTex;
layout(set = 0, binding = 2) uniform sampler2D velocityTex;
layout(set = 0, binding = 3) uniform sampler2D historyTex;
layout(set = 0, binding = 4) uniform sampler2D reactiveTex;

)"};

	// This text calls ovViewDepth without defining it, so the view-reconstruction source has to
	// precede it. The push block repeats TAA::PushConstants member for member, thirteen floats in
	// the same order; a field moved on one side alone would silently shift the values behind it.
	// The Mitchell weight is 8/9 at distance 0, 1/18 at 1 and slightly negative between there and
	// 2, which is why the filtered colour is floored at 0. With alpha at 1 main returns before it
	// reads velocity or history, so a first frame never touches an unwritten history.
	const char * const ResolveCode{R"(
layout(push_constant) uniform OvTAAPush
{
	float texelSizeX;
	float texelSizeY;
	float alpha;
	float varianceGamma;
	float lumaWeighting;
	float jitterUVX;
	float jitterUVY;
	float debugNonFinite;
	float displayExposure;
	float debugView;
	float reactiveEnabled;
	float historyRescale;
	float largeChangeThreshold;
} pc;

float ovLuminance (vec3 color)
{
	return dot(color, vec3(0.2126, 0.7152, 0.0722));
}

vec3 ovToYCoCg (vec3 c)
{
	return vec3(0.25 * c.r + 0.5 * c.g + 0.25 * c.b, 0.5 * c.r - 0.5 * c.b, -0.25 * c.r + 0.5 * c.g - 0.25 * c.b);
}

vec3 ovFromYCoCg (vec3 c)
{
	return vec3(c.x + c.y - c.z, c.x + c.z, c.x - c.y - c.z);
}

/* Mitchell-Netravali with B = C = 1/3. */
float ovMitchell (float d)
{
	const float B = 1.0 / 3.0;
	const float C = 1.0 / 3.0;

	if ( d < 1.0 )
	{
		return ((12.0 - 9.0 * B - 6.0 * C) * d * d * d + (-18.0 + 12.0 * B + 6.0 * C) * d * d + (6.0 - 2.0 * B)) / 6.0;
	}

	if ( d < 2.0 )
	{
		return ((-B - 6.0 * C) * d * d * d + (6.0 * B + 30.0 * C) * d * d + (-12.0 * B - 48.0 * C) * d + (8.0 * B + 24.0 * C)) / 6.0;
	}

	return 0.0;
}

bool ovBroken (vec3 color)
{
	return any(isnan(color)) || any(isinf(color));
}

/* The 2 × 2 history texels around a point (clamped to the image, as its sampler clamps) and the point's fraction
 * between them: the Catmull-Rom's clamp range and the history's depth tags. */
struct OvFootprint
{
	vec4 texels[4];
	vec2 fraction;
};

OvFootprint ovHistoryFootprint (vec2 uv, vec2 T)
{
	vec2 p = uv / T - 0.5;
	ivec2 corner = ivec2(floor(p));
	ivec2 last = textureSize(historyTex, 0) - 1;
	OvFootprint footprint;
	footprint.fraction = p - floor(p);
	footprint.texels[0] = texelFetch(historyTex, clamp(corner, ivec2(0), last), 0);
	footprint.texels[1] = texelFetch(historyTex, clamp(corner + ivec2(1, 0), ivec2(0), last), 0);
	footprint.texels[2] = texelFetch(historyTex, clamp(corner + ivec2(0, 1), ivec2(0), last), 0);
	footprint.texels[3] = texelFetch(historyTex, clamp(corner + ivec2(1, 1), ivec2(0), last), 0);

	return footprint;
}

/* Catmull-Rom from nine bilinear taps, kept inside the range of the footprint's texels so that its overshoot never
 * rings. A tap whose weight is below a millionth (a still history sits on texel centres: one tap carries it all) adds
 * less than the history's half floats resolve, and is skipped. */
vec3 ovHistoryCatmullRom (vec2 uv, vec2 T, OvFootprint footprint)
{
	vec2 p = uv / T;
	vec2 t1 = floor(p - 0.5) + 0.5;
	vec2 f = p - t1;
	vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
	vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
	vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
	vec2 w3 = f * f * (-0.5 + 0.5 * f);
	vec2 w12 = w1 + w2;
	vec2 o12 = w2 / w12;
	vec2 positions[3] = vec2[3]((t1 - 1.0) * T, (t1 + o12) * T, (t1 + 2.0) * T);
	vec2 weights[3] = vec2[3](w0, w12, w3);
	vec3 sum = vec3(0.0);

	for ( int y = 0; y < 3; ++y )
	{
		for ( int x = 0; x < 3; ++x )
		{
			float weight = weights[x].x * weights[y].y;

			if ( abs(weight) > 1e-6 )
			{
				sum += textureLod(historyTex, vec2(positions[x].x, positions[y].y), 0.0).rgb * weight;
			}
		}
	}

	vec3 a = footprint.texels[0].rgb;
	vec3 b = footprint.texels[1].rgb;
	vec3 c = footprint.texels[2].rgb;
	vec3 d = footprint.texels[3].rgb;

	return clamp(sum, min(min(a, b), min(c, d)), max(max(a, b), max(c, d)));
}

float ovDisplayExposure ()
{
	return pc.displayExposure > 0.0 ? pc.displayExposure : 1.0;
}

/* A debug colour over a dim copy of the frame, so that the picture stays readable. */
vec4 ovDebugOutput (vec3 color, vec3 current)
{
	float exposure = ovDisplayExposure();
	float context = 0.25 * clamp(ovLuminance(current) * exposure, 0.0, 1.0);

	return vec4((vec3(context) + color) / exposure, 1.0);
}

void main ()
{
	vec2 texel = vec2(pc.texelSizeX, pc.texelSizeY);
	vec2 jitter = vec2(pc.jitterUVX, pc.jitterUVY) / texel;

	/* One 3 × 3 loop of texel fetches (the taps sit on texel centres of images of the frame's size, clamped to their
	 * edges as their samplers clamp): the pixel centre's colour from the jittered samples around it, the
	 * neighbourhood's moments and reactive mask, and its nearest and farthest depths. */
	ivec2 pixel = ivec2(gl_FragCoord.xy);
	ivec2 sceneLast = textureSize(sceneTex, 0) - 1;
	ivec2 depthLast = textureSize(depthTex, 0) - 1;
	ivec2 reactiveLast = textureSize(reactiveTex, 0) - 1;
	float centreRaw = texelFetch(depthTex, clamp(pixel, ivec2(0), depthLast), 0).r;
	float nearestRaw = centreRaw;
	float farthestRaw = centreRaw;
	ivec2 nearestOffset = ivec2(0);
	float reactive = 0.0;
	vec3 m1 = vec3(0.0);
	vec3 m2 = vec3(0.0);
	vec3 weightedSum = vec3(0.0);
	float weightSum = 0.0;

	for ( int y = -1; y <= 1; ++y )
	{
		for ( int x = -1; x <= 1; ++x )
		{
			ivec2 offset = ivec2(x, y);

			if ( pc.reactiveEnabled > 0.5 )
			{
				reactive = max(reactive, texelFetch(reactiveTex, clamp(pixel + offset, ivec2(0), reactiveLast), 0).r);
			}

			vec3 color = texelFetch(sceneTex, clamp(pixel + offset, ivec2(0), sceneLast), 0).rgb;
			vec3 ycocg = ovToYCoCg(color);
			m1 += ycocg;
			m2 += ycocg * ycocg;

			float weight = ovMitchell(length(vec2(offset) - jitter));
			weightedSum += color * weight;
			weightSum += weight;

			/* Ties keep the earlier tap; the centre starts. */
			float depth = texelFetch(depthTex, clamp(pixel + offset, ivec2(0), depthLast), 0).r;

			if ( depth < nearestRaw )
			{
				nearestRaw = depth;
				nearestOffset = offset;
			}

			farthestRaw = max(farthestRaw, depth);
		}
	}

	if ( pc.debugNonFinite > 0.5 && ovBroken(weightedSum) )
	{
		outResolved = vec4(2000.0, 0.0, 0.0, 1.0);

		return;
	}

	vec3 current = max(weightedSum / max(weightSum, 1e-6), vec3(0.0));
	float centreDepth = ovViewDepth(vUV, centreRaw);

	if ( pc.alpha >= 1.0 )
	{
		outResolved = vec4(current, centreDepth);

		return;
	}

	/* The motion of the nearest surface around the pixel, so that a moving edge carries its history with it. */
	ivec2 velocityLast = textureSize(velocityTex, 0) - 1;
	vec2 centreVelocity = texelFetch(velocityTex, clamp(pixel, ivec2(0), velocityLast), 0).rg;
	vec2 velocity = nearestOffset == ivec2(0) ? centreVelocity : texelFetch(velocityTex, clamp(pixel + nearestOffset, ivec2(0), velocityLast), 0).rg;
	vec2 prevUV = vUV - velocity * 0.5;
	float motionPixels = length(velocity * 0.5 / texel);

	if ( any(lessThan(prevUV, vec2(0.0))) || any(greaterThan(prevUV, vec2(1.0))) )
	{
		outResolved = pc.debugView > 0.5 ? ovDebugOutput(vec3(1.0, 0.0, 1.0), current) : vec4(current, centreDepth);

		return;
	}

	OvFootprint footprint = ovHistoryFootprint(prevUV, texel);
	vec3 history = ovHistoryCatmullRom(prevUV, texel, footprint) * pc.historyRescale;

	if ( ovBroken(history) )
	{
		history = current;
	}

	vec3 mu = m1 / 9.0;
	vec3 sigma = sqrt(max(m2 / 9.0 - mu * mu, vec3(0.0)));

	/* The surface the history holds there: the depth tags of its 2 × 2 texels, with their motion and reactive marks. */
	vec4 tags = vec4(footprint.texels[0].a, footprint.texels[1].a, footprint.texels[2].a, footprint.texels[3].a);
	vec4 depths = abs(tags);
	float historyDepth = mix(mix(depths.x, depths.y, footprint.fraction.x), mix(depths.z, depths.w, footprint.fraction.x), footprint.fraction.y);
	bool historyMarked = any(lessThan(tags, vec4(0.0)));
	bool historyReactive = any(equal(tags, vec4(0.0)));

	float nearestLinear = ovViewDepth(vUV, nearestRaw);
	float farthestLinear = ovViewDepth(vUV, farthestRaw);
	bool sameSurface = historyDepth >= nearestLinear * 0.99 && historyDepth <= farthestLinear * 1.01;

	float dilationPixels = length((velocity - centreVelocity) * 0.5 / texel);
	bool foreignMotion = dilationPixels > 0.5;
	bool edge = farthestLinear > nearestLinear * 1.05;
	bool objectLeft = historyMarked && !edge;

	bool rejected = !sameSurface || objectLeft || historyReactive;
	bool markOut = foreignMotion || (historyMarked && edge);
	bool reactiveOut = reactive > 0.5;
	float largeChange = 0.0;

#ifdef OVL_TAA_LARGE_CHANGE
	if ( pc.largeChangeThreshold < 1.0 )
	{
		/* 5 × 5 luminance means from nine bilinear taps each. */
		const float offsets[3] = float[3](-1.5, 0.0, 1.5);
		const float weights[3] = float[3](2.0, 1.0, 2.0);
		float currentSum = 0.0;
		float historySum = 0.0;

		for ( int y = 0; y < 3; ++y )
		{
			for ( int x = 0; x < 3; ++x )
			{
				vec2 offset = vec2(offsets[x], offsets[y]) * texel;
				float weight = weights[x] * weights[y];
				currentSum += ovLuminance(textureLod(sceneTex, vUV + offset, 0.0).rgb) * weight;
				historySum += ovLuminance(textureLod(historyTex, prevUV + offset, 0.0).rgb) * weight;
			}
		}

		float exposure = ovDisplayExposure();
		float currentMean = currentSum / 25.0 * exposure;
		float historyMean = historySum / 25.0 * pc.historyRescale * exposure;
		float tolerance = pc.largeChangeThreshold * max(currentMean, historyMean) + 0.001;
		float excess = abs(historyMean - currentMean) / tolerance;
		largeChange = isnan(excess) || isinf(excess) ? 0.0 : clamp(excess - 1.0, 0.0, 1.0);
	}
#endif

	float rejection = rejected ? 1.0 : largeChange;

	if ( rejection > 0.0 )
	{
		/* Clip towards the centre of the neighbourhood's colour box. */
		vec3 p = ovToYCoCg(history);
		vec3 extents = pc.varianceGamma * sigma + 1e-6;
		vec3 units = abs((p - mu) / extents);
		float m = max(units.x, max(units.y, units.z));
		vec3 clipped = m > 1.0 ? mu + (p - mu) / m : p;
		history = mix(history, max(ovFromYCoCg(clipped), vec3(0.0)), rejection);
	}

	float blendAlpha = pc.alpha * mix(0.5, 1.0, clamp(motionPixels, 0.0, 1.0));
	blendAlpha = mix(blendAlpha, 1.0, historyReactive ? 1.0 : clamp(reactive, 0.0, 1.0));

	vec3 result;

	if ( pc.lumaWeighting > 0.5 && pc.displayExposure > 0.0 )
	{
		float wc = blendAlpha / (1.0 + ovLuminance(current) * pc.displayExposure);
		float wh = (1.0 - blendAlpha) / (1.0 + ovLuminance(history) * pc.displayExposure);
		result = (current * wc + history * wh) / max(wc + wh, 1e-6);
	}
	else
	{
		result = mix(history, current, blendAlpha);
	}

	if ( pc.debugView > 0.5 )
	{
		vec3 color;

		if ( pc.debugView < 1.5 )
		{
			color = vec3(rejection, clamp(dilationPixels, 0.0, 1.0), clamp(motionPixels / 8.0, 0.0, 1.0));
		}
		else if ( pc.debugView < 2.5 )
		{
			color = historyDepth < nearestLinear * 0.99 ? vec3(1.0, 0.0, 0.0) : (historyDepth > farthestLinear * 1.01 ? vec3(0.0, 0.0, 1.0) : vec3(0.0));

			if ( historyMarked )
			{
				color.g = 1.0;
			}

			if ( objectLeft )
			{
				color.r = 1.0;
			}
		}
		else
		{
			color = vec3(clamp(abs(ovLuminance(history) - ovLuminance(current)) * ovDisplayExposure() * 8.0, 0.0, 1.0), 0.0, 0.0);
		}

		outResolved = ovDebugOutput(color, current);

		return;
	}

	float tag = reactiveOut ? 0.0 : (markOut ? -centreDepth : centreDepth);

	outResolved = vec4(result, tag);
}
)"};
}
