#include "XRayAnalyzer.hpp"

/* The GLSL of the slice pass. The ray–triangle test is the watertight one of Woop, Benthin and Wald (2013): the
 * vertices are moved into the ray's sheared frame, where the ray is the kz axis through the origin, and the three edge
 * functions are evaluated there. Each vertex is sheared by the same operations whichever triangle it belongs to, and the
 * edge functions of a shared edge are the same two products subtracted in the opposite order: they are exact opposites,
 * so a ray is never let through the crack between two triangles. A ray exactly on an edge (an edge function of 0)
 * belongs to the triangle on one side only, by one edge rule; every expression is `precise`, so that no contraction
 * into fused multiply-adds breaks the symmetry. */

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

/* A vertex in the ray's sheared frame: (x, y) across the ray, z the distance along it. */
vec3 ovShear (vec3 vertex, vec3 origin, ivec3 axes, vec3 shear)
{
	precise vec3 relative = vertex - origin;
	precise float x = relative[axes.x] - shear.x * relative[axes.z];
	precise float y = relative[axes.y] - shear.y * relative[axes.z];
	precise float z = shear.z * relative[axes.z];

	return vec3(x, y, z);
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
	const uint x = gl_GlobalInvocationID.x;
	const uint y = gl_GlobalInvocationID.y;

	if ( x >= pc.resolution || y >= pc.resolution )
	{
		return;
	}

	const vec3 origin = pc.rayOriginBase.xyz + pc.rayDirRight.xyz * (float(x) + 0.5) + pc.rayDirUp.xyz * (float(y) + 0.5) + pc.rayDirForward.xyz * pc.sliceDepthZ;
	const vec3 direction = normalize(pc.rayDirForward.xyz);

	/* The sheared frame: kz the largest axis of the direction, kx and ky swapped for a negative one (winding kept). */
	const vec3 extent = abs(direction);
	const int kz = extent.x > extent.y ? (extent.x > extent.z ? 0 : 2) : (extent.y > extent.z ? 1 : 2);
	int kx = (kz + 1) % 3;
	int ky = (kx + 1) % 3;

	if ( direction[kz] < 0.0 )
	{
		const int swapped = kx;
		kx = ky;
		ky = swapped;
	}

	const ivec3 axes = ivec3(kx, ky, kz);
	const vec3 shear = vec3(direction[kx] / direction[kz], direction[ky] / direction[kz], 1.0 / direction[kz]);

	/* The pixel centre's cell, in exact integers: floor((x + 0.5) / resolution × cells). */
	const uint cellX = min(((2u * x + 1u) * pc.gridResolution) / (2u * pc.resolution), pc.gridResolution - 1u);
	const uint cellY = min(((2u * y + 1u) * pc.gridResolution) / (2u * pc.resolution), pc.gridResolution - 1u);
	const uvec2 cell = gridCells[cellY * pc.gridResolution + cellX];

	uint crossings = 0u;

	for ( uint entry = 0u; entry < cell.y; ++entry )
	{
		const Triangle triangle = triangles[gridTriIndices[cell.x + entry]];
		const vec3 a = ovShear(triangle.v0.xyz, origin, axes, shear);
		const vec3 b = ovShear(triangle.v1.xyz, origin, axes, shear);
		const vec3 c = ovShear(triangle.v2.xyz, origin, axes, shear);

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
