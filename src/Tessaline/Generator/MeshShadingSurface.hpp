#pragma once

#include <string>

/* The task and mesh stages of a mesh-shading surface: a flat grid geometry, or a heightfield surface, that the GPU
 * tessellates itself. Per tile, the task stage chooses a subdivision from the distance to the camera and the share of
 * the relief the material wants as real geometry rather than parallax, culls tiles outside the view and launches the
 * mesh workgroups, which emit the tile's vertices and triangles with skirts toward coarser neighbours. The scene and
 * shadow generators create the two stages (triangles, 117 vertices, 256 primitives, 32 × 1 × 1 invocations; the task
 * stage 32 × 1 × 1), declare their matrix push constants (with "meshSurfaceGrid" and "meshSurfaceView") and, for a
 * heightfield, the heightfield surface on both; these operations write the rest. One generation on one thread. */

namespace Ovl::Graphics::Material
{
	class Interface;
}

namespace Ovl::Tessaline
{
	class MeshShader;
	class TaskShader;
}

namespace Ovl::Tessaline::Generator
{
	class Abstract;

	/** @brief The quads per side of one mesh workgroup, at most. */
	inline constexpr unsigned MeshSurfaceMaxQuadsPerMeshlet{8};

	/** @brief The vertices one mesh workgroup emits at most: (8 + 1)² grid vertices and 4 × 9 skirt vertices. */
	inline constexpr unsigned MeshSurfaceMaxVertices{117};

	/** @brief The triangles one mesh workgroup emits at most: 2 × 8² grid triangles and 4 × 4 × 8 skirt triangles. */
	inline constexpr unsigned MeshSurfaceMaxPrimitives{256};

	/**
	 * @brief The instance index of a mesh-shading surface, "floatBitsToUint(pcMatrices.meshSurfaceView.w)": the mesh stage
	 * reads the instance transforms with it. Built once per process (any thread).
	 */
	[[nodiscard]]
	const std::string & meshSurfaceInstanceIndexExpression ();

	/**
	 * @brief The matrix of the task stage's tile test, declaring what it reads into the task stage (the instance
	 * transforms, the view block with advanced matrices). An empty expression means no culling: a cubemap or cascaded
	 * shadow map target draws every tile. @return false when a declaration is refused.
	 */
	bool declareMeshSurfaceCullingMatrix (const Abstract & generator, TaskShader & taskStage, std::string & expression);

	/**
	 * @brief Writes the payload, the material block and the tile functions into the task stage, its tile decision into
	 * its main body, and the lattice, skirt and displacement code into the mesh stage's vertex and primitive sources.
	 * @param cullingMatrix From declareMeshSurfaceCullingMatrix(); empty for no culling.
	 * @return false when a declaration is refused (the stage traces why).
	 */
	bool generateMeshShadingSurface (Abstract & generator, const Graphics::Material::Interface & material, TaskShader & taskStage, MeshShader & meshStage, const std::string & cullingMatrix);
}
