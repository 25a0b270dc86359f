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

float ovCSMVisibilityInCascade (vec3 worldPosition, int index, float shadowBias)
{
	mat4 m = ovCSM.matrices[index];
	vec4 p = m * vec4(worldPosition, 1.0);
	vec3 proj = p.xyz / p.w;
	proj.xy = proj.xy * 0.5 + 0.5;
	proj.z -= shadowBias * length(vec3(m[0][0], m[1][0], m[2][0])) / 3.0;

	/* Outside the cascade's depth range, or off the map (whose border is white), the point is lit. */
	if ( proj.z < 0.0 || proj.z > 1.0 || any(lessThan(proj.xy, vec2(0.0))) || any(greaterThan(proj.xy, vec2(1.0))) )
	{
		return 1.0;
	}

	return textureGrad(ovCSMShadowMap, vec4(proj.xy, float(index), proj.z), vec2(0.0), vec2(0.0));
}

float ovCSMVisibility (vec3 worldPosition, float viewDepth, float cascadeCount, float shadowBias)
{
	return ovCSMVisibilityInCascade(worldPosition, ovCSMSelectCascade(viewDepth, cascadeCount), shadowBias);
}

)"};
	}

	CascadedShadowGLSL::CascadeBlock
	CascadedShadowGLSL::cascadeBlock (const ViewMatricesCascadedUBO & viewMatrices, uint32_t readStateIndex, uint32_t cascadeCount) noexcept
	{
		CascadeBlock block;

		if ( readStateIndex >= ViewMatricesCascadedUBO::StateCount )
		{
			return block;
		}

		const auto & state = viewMatrices.renderState(readStateIndex);
		const auto count = std::min(cascadeCount, MaxCascades);

		for ( uint32_t cascade = 0; cascade < count; ++cascade )
		{
			std::copy_n(state.cascadeViewProjectionMatrices[cascade].data(), 16, block.matrices[cascade].begin());
			block.splitDistances[cascade] = viewMatrices.splitDistance(readStateIndex, cascade);
		}

		return block;
	}

	std::string
	CascadedShadowGLSL::sourceGLSL (uint32_t set, uint32_t shadowMapBinding, uint32_t blockBinding)
	{
		const auto setText = std::to_string(set);

		return "layout(set = " + setText + ", binding = " + std::to_string(shadowMapBinding) + ") uniform sampler2DArrayShadow ovCSMShadowMap;\n\n"
			"layout(set = " + setText + ", binding = " + std::to_string(blockBinding) + ", std140) uniform OvCSMCascadeBlock\n"
			"{\n"
			"\tmat4 matrices[4];\n"
			"\tvec4 splitDistances;\n"
			"} ovCSM;\n\n" + Functions;
	}
}
