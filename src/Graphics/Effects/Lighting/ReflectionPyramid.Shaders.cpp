/*
 * Holds the compute shader that averages each 2 x 2 block of a source level into one destination
 * texel, and hands it out as a string.
 */
#include "ReflectionPyramid.hpp"

#include <string>

/* The GLSL 450 text of the reflection pyramid's downsample. */

namespace Ovl::Graphics::Effects::Lighting::ReflectionPyramidShaders
{
	// Destination texel p reads source texels 2p and 2p + 1 on each axis: p = 3 samples at 6.5 and
	// 7.5 texels, the centres of texels 6 and 7. The bound test at the top drops the invocations
	// of a partly used last group.
	const char * const DownsampleSource{R"(#version 450

layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0) uniform sampler2D uSource;
layout(set = 0, binding = 1, rgba16f) uniform writeonly image2D uDestination;

layout(push_constant) uniform OvReflectionPyramidPush
{
	int destWidth;
	int destHeight;
	int sourceMaxX;
	int sourceMaxY;
} pc;

void main ()
{
	const ivec2 p = ivec2(gl_GlobalInvocationID.xy);

	if ( p.x >= pc.destWidth || p.y >= pc.destHeight )
	{
		return;
	}

	/* Four bilinear taps on the centres of the 2 x 2 source block: its box average, confidence included. */
	const vec2 inv = 1.0 / vec2(pc.sourceMaxX + 1, pc.sourceMaxY + 1);
	const vec2 uv = (2.0 * vec2(p) + 1.0) * inv;
	const vec4 sum = textureLod(uSource, uv + vec2(-0.5, -0.5) * inv, 0.0) + textureLod(uSource, uv + vec2(0.5, -0.5) * inv, 0.0)
		+ textureLod(uSource, uv + vec2(-0.5, 0.5) * inv, 0.0) + textureLod(uSource, uv + vec2(0.5, 0.5) * inv, 0.0);

	imageStore(uDestination, p, 0.25 * sum);
}
)"};
}

namespace Ovl::Graphics::Effects::Lighting
{
	using namespace ReflectionPyramidShaders;

	std::string
	ReflectionPyramid::downsampleShaderSource ()
	{
		return DownsampleSource;
	}
}
