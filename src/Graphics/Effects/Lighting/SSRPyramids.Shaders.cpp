#include "SSRPyramids.Shaders.hpp"

/* The GLSL 450 text of the reflection pyramids' compute stages. */

namespace Ovl::Graphics::Effects::Lighting::SSRPyramidsShaders
{
	/* The destination's format follows as OV_DESTINATION_FORMAT; each pass gives ovTexel(p), the value of a destination texel. */
	const char * const Header{R"(
layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0) uniform sampler2D uSource;
layout(set = 0, binding = 1, OV_DESTINATION_FORMAT) uniform writeonly image2D uDestination;

layout(push_constant) uniform OvPyramidPush
{
	int destWidth;
	int destHeight;
	int sourceMaxX;
	int sourceMaxY;
} pc;
)"};

	const char * const Entry{R"(
void main ()
{
	ivec2 p = ivec2(gl_GlobalInvocationID.xy);

	if ( p.x < pc.destWidth && p.y < pc.destHeight )
	{
		imageStore(uDestination, p, ovTexel(p));
	}
}
)"};

	/* Level 0 from the depth, which may be larger (pixel doubling): the minimum over the block of depth texels the
	 * destination texel covers, at most 4 × 4, so that thin foreground geometry is never averaged away. */
	const char * const HiZCopyBody{R"(
vec4 ovTexel (ivec2 p)
{
	ivec2 sourceMax = ivec2(pc.sourceMaxX, pc.sourceMaxY);
	ivec2 s = sourceMax + 1;
	ivec2 d = ivec2(pc.destWidth, pc.destHeight);
	ivec2 base = p * s / d;
	ivec2 last = clamp(min((p + 1) * s / d - 1, sourceMax), base, base + 3);
	float nearest = 1.0;

	for ( int y = base.y; y <= last.y; ++y )
	{
		for ( int x = base.x; x <= last.x; ++x )
		{
			nearest = min(nearest, texelFetch(uSource, ivec2(x, y), 0).r);
		}
	}

	return vec4(nearest);
}
)"};

	/* One level from the one below: the minimum of its 2 × 2 block, clamped to the source. The block is the
	 * footprint of a gather at its centre, the clamp to the edge repeating the last row and column. */
	const char * const HiZReduceBody{R"(
vec4 ovTexel (ivec2 p)
{
	vec4 block = textureGather(uSource, (2.0 * vec2(p) + 1.0) / vec2(pc.sourceMaxX + 1, pc.sourceMaxY + 1), 0);

	return vec4(min(min(block.x, block.y), min(block.z, block.w)));
}
)"};

	/* Half the source: four bilinear taps half a source texel around the centre of the 2 × 2 footprint. */
	const char * const ColorDownsampleBody{R"(
vec4 ovTexel (ivec2 p)
{
	vec2 inv = 1.0 / vec2(pc.sourceMaxX + 1, pc.sourceMaxY + 1);
	vec2 uv = (2.0 * vec2(p) + 1.0) * inv;
	vec3 sum = textureLod(uSource, uv + vec2(-0.5, -0.5) * inv, 0.0).rgb
		+ textureLod(uSource, uv + vec2(0.5, -0.5) * inv, 0.0).rgb
		+ textureLod(uSource, uv + vec2(-0.5, 0.5) * inv, 0.0).rgb
		+ textureLod(uSource, uv + vec2(0.5, 0.5) * inv, 0.0).rgb;

	return vec4(0.25 * sum, 1.0);
}
)"};
}
