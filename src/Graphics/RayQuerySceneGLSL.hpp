#pragma once

#include <cstdint>
#include <string>

namespace Ovl::Graphics
{
	/**
	 * @brief The scene as a ray query reaches it, declared for the renderer's ray-tracing set on set 0 (the structure
	 * `sceneTLAS`, the mesh metadata, the material data, the light buffer `rtLights`, the sub-geometry table) and the
	 * bindless arrays on set @p bindlessSet; then the record readers (`rtSubGeometryRow`, `rtTriangleIndices`,
	 * `rtHitTexCoord`, `rtHitWorldNormal`), the alpha rule `rtCandidateIsSolid` (alpha-tested and blended materials are
	 * transparent where their texel alpha is below the cutoff) and `rtShadowVisibility`. Needs GLSL 460 with the ray
	 * query, buffer reference (uvec2), scalar layout and non-uniform extensions. Pure text: any thread.
	 */
	[[nodiscard]]
	std::string rayQuerySceneGLSL (uint32_t bindlessSet);
}
