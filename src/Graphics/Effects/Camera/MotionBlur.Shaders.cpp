#include "MotionBlur.Shaders.hpp"

/* The GLSL 450 text of the motion blur's tile passes and gather. */

namespace Ovl::Graphics::Effects::Camera::MotionBlurShaders
{
	const char * const Header{R"(#version 450

layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;

layout(set = 0, binding = 0) uniform sampler2D uSource;
)"};

	const char * const TilePushBlock{R"(
layout(push_constant) uniform OvTilePush
{
	float velocityTexelSizeX;
	float velocityTexelSizeY;
	float tileSize;
	float shutterAngle;
	float maxBlurRadiusPixels;
	float deadZonePixels;
} pc;

/* Keeps the longer of the kept vector and v: the first one seen on ties. */
void ovKeepLonger (inout vec2 kept, inout float keptLength, vec2 v)
{
	float len = length(v);

	if ( len > keptLength )
	{
		kept = v;
		keptLength = len;
	}
}
)"};

	/* One row of a tile: the velocity (NDC per frame) in pixels over the open shutter, the noise under the dead zone
	 * left out, each vector no longer than the longest smear; the longest one stays, the first on ties. */
	const char * const TileMaxHBody{R"(
void main ()
{
	ivec2 size = textureSize(uSource, 0);
	int tile = int(gl_FragCoord.x);
	int row = min(int(gl_FragCoord.y), size.y - 1);
	int K = int(pc.tileSize);
	vec2 toPixels = 0.5 / vec2(pc.velocityTexelSizeX, pc.velocityTexelSizeY);
	vec2 kept = vec2(0.0);
	float keptLength = 0.0;

	for ( int k = 0; k < K; ++k )
	{
		int x = min(tile * K + k, size.x - 1);
		vec2 raw = texelFetch(uSource, ivec2(x, row), 0).rg * toPixels;

		if ( length(raw) < pc.deadZonePixels )
		{
			continue;
		}

		vec2 v = raw * pc.shutterAngle;
		float len = length(v);

		ovKeepLonger(kept, keptLength, len > pc.maxBlurRadiusPixels ? v * (pc.maxBlurRadiusPixels / len) : v);
	}

	outColor = vec4(kept, 0.0, 1.0);
}
)"};

	/* The rows of a tile: the longest of the horizontal maxima. */
	const char * const TileMaxVBody{R"(
void main ()
{
	ivec2 size = textureSize(uSource, 0);
	int column = min(int(gl_FragCoord.x), size.x - 1);
	int tile = int(gl_FragCoord.y);
	int K = int(pc.tileSize);
	vec2 kept = vec2(0.0);
	float keptLength = 0.0;

	for ( int k = 0; k < K; ++k )
	{
		ovKeepLonger(kept, keptLength, texelFetch(uSource, ivec2(column, min(tile * K + k, size.y - 1)), 0).rg);
	}

	outColor = vec4(kept, 0.0, 1.0);
}
)"};

	/* A fast object reaches into the tiles around its own: the longest vector of the 3 × 3 neighbourhood. */
	const char * const NeighborMaxBody{R"(
void main ()
{
	ivec2 size = textureSize(uSource, 0);
	ivec2 tile = ivec2(gl_FragCoord.xy);
	vec2 kept = vec2(0.0);
	float keptLength = 0.0;

	for ( int dy = -1; dy <= 1; ++dy )
	{
		for ( int dx = -1; dx <= 1; ++dx )
		{
			ovKeepLonger(kept, keptLength, texelFetch(uSource, clamp(tile + ivec2(dx, dy), ivec2(0), size - 1), 0).rg);
		}
	}

	outColor = vec4(kept, 0.0, 1.0);
}
)"};

	const char * const GatherSamplers{R"(
layout(set = 0, binding = 1) uniform sampler2D uDepth;
layout(set = 0, binding = 2) uniform sampler2D uVelocity;
layout(set = 0, binding = 3) uniform sampler2D uNeighborMax;
)"};

	/* Samples along the neighbourhood's dominant velocity, each weighted by whether it lies in front of the pixel and
	 * reaches it with its own smear (cone), or lies behind it and is covered by the pixel's smear, and by both moving
	 * alike (cylinder); the pixel itself weighs as one sample of its own smear. */
	const char * const GatherBody{R"(
layout(push_constant) uniform OvGatherPush
{
	float texelSizeX;
	float texelSizeY;
	float frameWidth;
	float frameHeight;
	float shutterAngle;
	float maxBlurRadiusPixels;
	float softDepthExtent;
	float minVelocityPixels;
	float time;
	uint sampleCount;
} pc;

float ovSoftDepth (float a, float b)
{
	return clamp(1.0 - (a - b) / max(pc.softDepthExtent, 1e-5), 0.0, 1.0);
}

float ovCone (float d, float v)
{
	return clamp(1.0 - d / max(v, 1e-5), 0.0, 1.0);
}

float ovCylinder (float d, float v)
{
	return 1.0 - smoothstep(0.95 * v, 1.05 * v, d);
}

void main ()
{
	vec4 centre = textureLod(uSource, vUV, 0.0);
	vec2 dominant = textureLod(uNeighborMax, vUV, 0.0).rg;

	if ( length(dominant) < pc.minVelocityPixels )
	{
		outColor = vec4(centre.rgb, 1.0);

		return;
	}

	vec2 toPixels = 0.5 * vec2(pc.frameWidth, pc.frameHeight);
	vec2 texel = vec2(pc.texelSizeX, pc.texelSizeY);
	float Vc = max(length(textureLod(uVelocity, vUV, 0.0).rg * toPixels * pc.shutterAngle), 0.5);
	float Zc = ovViewDepth(vUV, textureLod(uDepth, vUV, 0.0).r);
	float jitter = ovInterleavedGradientNoise(gl_FragCoord.xy + pc.time * 1000.0) - 0.5;
	uint samples = max(pc.sampleCount, 1u);
	float count = float(samples);
	/* The samples span the whole smear, half of it on each side: the first and the last lie at its ends, the others
	 * one step apart, each jittered within its step. A single sample is the pixel's own. */
	float step = samples > 1u ? 2.0 / (count - 1.0) : 0.0;

	float weightSum = 1.0 / (count * Vc);
	vec3 colorSum = centre.rgb * weightSum;

	for ( uint i = 0u; i < samples; ++i )
	{
		bool end = i == 0u || i + 1u == samples;
		float t = samples > 1u ? -1.0 + step * (float(i) + (end ? 0.0 : jitter)) : 0.0;
		vec2 offset = dominant * t * 0.5;
		vec2 uv = vUV + offset * texel;
		float Zs = ovViewDepth(uv, textureLod(uDepth, uv, 0.0).r);
		float Vs = max(length(textureLod(uVelocity, uv, 0.0).rg * toPixels * pc.shutterAngle), 0.5);
		float d = length(offset);
		float weight = ovSoftDepth(Zs, Zc) * ovCone(d, Vs) + ovSoftDepth(Zc, Zs) * ovCone(d, Vc) + 2.0 * ovCylinder(d, Vs) * ovCylinder(d, Vc);

		colorSum += textureLod(uSource, uv, 0.0).rgb * weight;
		weightSum += weight;
	}

	outColor = vec4(colorSum / max(weightSum, 1e-5), 1.0);
}
)"};
}
