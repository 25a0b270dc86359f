/*
 * Builds the GLSL that volumetric effects use to read a sun's cascaded shadow map, and fills the
 * uniform block that GLSL reads. The text declares the map sampler and the block first, then the
 * lookup functions, which refer to both by name. On the CPU side, the matrices and split distances
 * of one published render state are copied into a plain value ready for upload. Both sides must
 * keep the same layout: four matrices, then four split distances.
 */
#include "CascadedShadowGLSL.hpp"

#include <algorithm>

#include "Graphics/ViewMatricesCascadedUBO.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/* The bias is in world units: scaled by the cascade's inverse radius (the length of its first row). */
		constexpr auto Functions{R"(const int OvCSMMaxCascades = 4;

int ovCSMSelectCascade (float viewDepth, float cascadeCount)
{
	int count = clamp(int(cascadeCount), 1, OvCSMMaxCascades);

	for ( int index = 0; index < count; ++index )
	{
		if ( ovCSM.splitDistances[index] > viewDepth )
		{
			return index;
		}
	}

	return count - 1;
}

float ovCSMDepthBias (int index, float shadowBias)
{
	mat4 m = ovCSM.matrices[index];

	return shadowBias * length(vec3(m[0][0], m[1][0], m[2][0])) / 3.0;
}

float ovCSMVisibilityOfMapPoint (vec4 p, int index, float depthBias)
{
	vec3 proj = p.xyz / p.w;
	proj.xy = proj.xy * 0.5 + 0.5;
	proj.z -= depthBias;

	/* Outside the cascade's depth range, or off the map (whose border is white), the point is lit. */
	if ( proj.z < 0.0 || proj.z > 1.0 || any(lessThan(proj.xy, vec2(0.0))) || any(greaterThan(proj.xy, vec2(1.0))) )
	{
		return 1.0;
	}

	return textureGrad(ovCSMShadowMap, vec4(proj.xy, float(index), proj.z), vec2(0.0), vec2(0.0));
}

float ovCSMVisibilityInCascade (vec3 worldPosition, int index, float shadowBias)
{
	return ovCSMVisibilityOfMapPoint(ovCSM.matrices[index] * vec4(worldPosition, 1.0), index, ovCSMDepthBias(index, shadowBias));
}

/* A march's ray in every cascade, taken once: a map's coordinates are affine in the world, so a point at a distance
 * along the ray is origin + perMetre × distance in each cascade's homogeneous map coordinates. */
struct OvCSMRay
{
	vec4 origin[OvCSMMaxCascades];
	vec4 perMetre[OvCSMMaxCascades];
	vec4 depthBias;
};

OvCSMRay ovCSMRay (vec3 origin, vec3 direction, float shadowBias)
{
	OvCSMRay ray;

	for ( int index = 0; index < OvCSMMaxCascades; ++index )
	{
		mat4 m = ovCSM.matrices[index];
		ray.origin[index] = m * vec4(origin, 1.0);
		ray.perMetre[index] = m * vec4(direction, 0.0);
		ray.depthBias[index] = ovCSMDepthBias(index, shadowBias);
	}

	return ray;
}

float ovCSMVisibilityAlong (OvCSMRay ray, float distance, float viewDepth, float cascadeCount)
{
	int index = ovCSMSelectCascade(viewDepth, cascadeCount);
	/* Picked by comparisons: a variable index into the arrays costs more on a CPU driver. */
	bool low = index < 2;
	vec4 origin = low ? (index == 0 ? ray.origin[0] : ray.origin[1]) : (index == 2 ? ray.origin[2] : ray.origin[3]);
	vec4 perMetre = low ? (index == 0 ? ray.perMetre[0] : ray.perMetre[1]) : (index == 2 ? ray.perMetre[2] : ray.perMetre[3]);
	float depthBias = low ? (index == 0 ? ray.depthBias.x : ray.depthBias.y) : (index == 2 ? ray.depthBias.z : ray.depthBias.w);

	return ovCSMVisibilityOfMapPoint(origin + perMetre * distance, index, depthBias);
}

float ovCSMVisibility (vec3 worldPosition, float viewDepth, float cascadeCount, float shadowBias)
{
	return ovCSMVisibilityInCascade(worldPosition, ovCSMSelectCascade(viewDepth, cascadeCount), shadowBias);
}

)"};
	}

	// Reads the state through the slot index the caller passes, so both the matrices and the split
	// distances come from the same published state. The floats are copied in storage order without
	// transposing.
	CascadedShadowGLSL::CascadeBlock
	CascadedShadowGLSL::cascadeBlock (const ViewMatricesCascadedUBO & viewMatrices, uint32_t readStateIndex, uint32_t cascadeCount) noexcept
	{
		// The member initialisers zero the whole block, so the early return and the cascades past
		// the count both leave zeros.
		CascadeBlock block;

		// Tested before renderState() so that an out-of-range slot is never used as an index.
		if ( readStateIndex >= ViewMatricesCascadedUBO::StateCount )
		{
			return block;
		}

		const auto & state = viewMatrices.renderState(readStateIndex);
		// A count of 6 copies four cascades and stays inside the arrays; a count of 2 leaves
		// entries 2 and 3 at zero.
		const auto count = std::min(cascadeCount, MaxCascades);

		for ( uint32_t cascade = 0; cascade < count; ++cascade )
		{
			std::copy_n(state.cascadeViewProjectionMatrices[cascade].data(), 16, block.matrices[cascade].begin());
			block.splitDistances[cascade] = viewMatrices.splitDistance(readStateIndex, cascade);
		}

		return block;
	}

	// The result has no #version line, so it must be inserted after the one of the shader that
	// uses it. The array size is written out as 4 here and again in the GLSL constant, so both
	// must change together with MaxCascades.
	std::string
	CascadedShadowGLSL::sourceGLSL (uint32_t set, uint32_t shadowMapBinding, uint32_t blockBinding)
	{
		const auto setText = std::to_string(set);

		// GLSL needs names declared before use, hence the functions last. Cascade selection takes
		// the first split strictly greater than the view depth: with splits 10, 30, 90 and 270,
		// depth 30 picks cascade 2 and depth 500 falls back to cascade 3. The map is read with
		// explicit zero gradients, so the lookup needs no implicit derivatives and also works
		// inside loops and branches.
		return "layout(set = " + setText + ", binding = " + std::to_string(shadowMapBinding) + ") uniform sampler2DArrayShadow ovCSMShadowMap;\n\n"
			"layout(set = " + setText + ", binding = " + std::to_string(blockBinding) + ", std140) uniform OvCSMCascadeBlock\n"
			"{\n"
			"\tmat4 matrices[4];\n"
			"\tvec4 splitDistances;\n"
			"} ovCSM;\n\n" + Functions;
	}
}
