#include "XRayAnalyzer.hpp"

/* The GLSL of the slice pass. The triangle buffer holds the vertices in view space, so that every ray runs along +z
 * from (pixel x, pixel y, slice depth): its crossing test is the watertight one of Woop, Benthin and Wald (2013) with
 * the shear already done, once per vertex on the host. A vertex is moved to the ray by the same subtraction whichever
 * triangle it belongs to, and the edge functions of a shared edge are the same two products subtracted in the opposite
 * order: they are exact opposites, so a ray is never let through the crack between two triangles. A ray exactly on an
 * edge (an edge function of 0) belongs to the triangle on one side only, by one edge rule; every expression is
 * `precise`, so that no contraction into fused multiply-adds breaks the symmetry. Each cell lists its triangles from
 * the farthest (largest view depth) to the nearest, so that a ray stops at the first one wholly behind its plane. */

namespace Ovl::Graphics::Compute
{
	const std::string XRayAnalyzer::ComputeShaderSource{R"(#version 450

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

struct Triangle
{
	vec4 v0;
	vec4 v1;
	vec4 v2;
};

layout(std430, set = 0, binding = 0) readonly buffer TriangleBuffer { Triangle triangles[]; };
layout(std430, set = 0, binding = 1) buffer OutputBuffer { uint pixels[]; };
layout(std430, set = 0, binding = 2) readonly buffer GridCellBuffer { uvec2 gridCells[]; };
layout(std430, set = 0, binding = 3) readonly buffer GridIndexBuffer { uint gridTriIndices[]; };

layout(push_constant) uniform PushConstants
{
	vec4 rayOriginBase;
	vec4 rayDirRight;
	vec4 rayDirUp;
	vec4 rayDirForward;
	uint resolution;
	uint gridResolution;
	float sliceDepthZ;
	float squareSize;
	float squareMinX;
	float squareMinY;
	float pad0;
	float pad1;
} pc;

/* A vertex relative to the ray: (x, y) across it, z the distance along it. */
vec3 ovRelative (vec4 vertex, vec2 origin)
{
	precise vec3 relative = vec3(vertex.xy - origin, vertex.z - pc.sliceDepthZ);

	return relative;
}

/* Twice the signed area of (ray, p, q) across the ray. */
float ovEdge (vec2 p, vec2 q)
{
	precise float value = p.x * q.y - p.y * q.x;

	return value;
}

/* The edge rule. The direction runs along the edge with the triangle's inside on its left; of the two triangles sharing
 * an edge, one runs it one way and the other the opposite way, and exactly one of two opposite directions is kept. */
bool ovKeepsEdge (vec2 direction)
{
	return direction.y > 0.0 || (direction.y == 0.0 && direction.x > 0.0);
}

void main ()
{
	/* The workgroup's 16 × 16 pixels in blocks of 4 × 2 for each run of 8 invocations, pairs of blocks forming 4 × 4
	 * squares: invocations that run side by side take neighbouring pixels, which share a cell's triangle list. */
	const uint linear = gl_LocalInvocationID.y * 16u + gl_LocalInvocationID.x;
	const uint run = linear >> 3u;
	const uint square = run >> 1u;
	const uint x = gl_WorkGroupID.x * 16u + (square & 3u) * 4u + (linear & 3u);
	const uint y = gl_WorkGroupID.y * 16u + (square >> 2u) * 4u + (run & 1u) * 2u + ((linear >> 2u) & 1u);

	if ( x >= pc.resolution || y >= pc.resolution )
	{
		return;
	}

	/* The pixel centre in view space (the ray's direction is the view's forward axis). */
	const vec2 origin = vec2(pc.squareMinX, pc.squareMinY) + (vec2(x, y) + 0.5) / float(pc.resolution) * pc.squareSize;

	/* The pixel centre's cell, in exact integers: floor((x + 0.5) / resolution × cells). */
	const uint cellX = min(((2u * x + 1u) * pc.gridResolution) / (2u * pc.resolution), pc.gridResolution - 1u);
	const uint cellY = min(((2u * y + 1u) * pc.gridResolution) / (2u * pc.resolution), pc.gridResolution - 1u);
	const uvec2 cell = gridCells[cellY * pc.gridResolution + cellX];

	uint crossings = 0u;

	for ( uint entry = 0u; entry < cell.y; ++entry )
	{
		const Triangle triangle = triangles[gridTriIndices[cell.x + entry]];
		const vec3 a = ovRelative(triangle.v0, origin);
		const vec3 b = ovRelative(triangle.v1, origin);
		const vec3 c = ovRelative(triangle.v2, origin);

		/* Wholly behind the plane, and so are the rest of the cell's. */
		if ( max(max(a.z, b.z), c.z) <= 0.0 )
		{
			break;
		}

		precise float u = ovEdge(b.xy, c.xy);
		precise float v = ovEdge(c.xy, a.xy);
		precise float w = ovEdge(a.xy, b.xy);
		precise float determinant = u + v + w;

		/* Seen edge-on: no crossing. */
		if ( determinant == 0.0 )
		{
			continue;
		}

		/* The inside made positive whichever way the triangle faces. */
		const float facing = determinant > 0.0 ? 1.0 : -1.0;
		u *= facing;
		v *= facing;
		w *= facing;

		if ( u < 0.0 || v < 0.0 || w < 0.0 )
		{
			continue;
		}

		if ( (u == 0.0 && !ovKeepsEdge(facing * (c.xy - b.xy))) || (v == 0.0 && !ovKeepsEdge(facing * (a.xy - c.xy))) || (w == 0.0 && !ovKeepsEdge(facing * (b.xy - a.xy))) )
		{
			continue;
		}

		/* The distance along the ray times |determinant|: only crossings ahead of the plane count. */
		precise float distance = (u * a.z + v * b.z + w * c.z);

		if ( distance > 0.0 )
		{
			++crossings;
		}
	}

	if ( (crossings & 1u) != 0u )
	{
		/* Pixel y × resolution + x may pass 2^32: its word is taken from the 64-bit product. */
		uint high;
		uint low;
		umulExtended(y, pc.resolution, high, low);

		uint carry;
		low = uaddCarry(low, x, carry);
		high += carry;

		atomicOr(pixels[(high << 27u) | (low >> 5u)], 1u << (low & 31u));
	}
}
)"};
}
