#pragma once

#include <cstdint>
#include <memory>

namespace Ovl::Vulkan
{
	class DescriptorSetLayout;
	class LayoutManager;
}

namespace Ovl::Tessaline
{
	class AbstractShader;
}

/* The per-model data of the surfaces whose vertices are placed on the GPU from textures: the heightfield (a terrain
 * read from a height clipmap of at most eight levels) and the ocean (a heightfield displaced by at most three FFT wave
 * cascades). Both are read from the PerModel descriptor set; the geometries fill the textures and the blocks. */

namespace Ovl::Tessaline::Generator
{
	/** @brief The name of the heightfield surface layout in the layout manager. */
	inline constexpr auto HeightfieldSurfaceLayoutName{"HeightfieldSurface"};

	/** @brief The name of the ocean surface layout in the layout manager. */
	inline constexpr auto OceanSurfaceLayoutName{"OceanSurface"};

	/** @brief The name of the skinning matrices layout in the layout manager. */
	inline constexpr auto SkinningLayoutName{"SkinningMatrices"};

	/** @brief The texel count along one side of an ocean cascade map (the size of the wave simulation). */
	inline constexpr uint32_t OceanCascadeTexels{256};

	/**
	 * @brief The layout "HeightfieldSurface", made once per layout manager and shared: heights (binding 0) and normals
	 * (1) as combined image samplers, the surface block (2) as a uniform buffer; vertex and fragment stages, plus task
	 * and mesh when the manager's device has mesh shaders. Any thread.
	 * @return An empty pointer when the layout cannot be made (the layout manager traces why; the next call tries again).
	 */
	[[nodiscard]]
	std::shared_ptr< Vulkan::DescriptorSetLayout > getHeightfieldSurfaceDescriptorSetLayout (Vulkan::LayoutManager & layoutManager);

	/**
	 * @brief The layout "OceanSurface", made once per layout manager and shared: displacement (0), slopes (1), the
	 * surface block (2, uniform buffer), foam (3) and the previous displacement (4); vertex and fragment stages on every
	 * device. Any thread. @return An empty pointer on failure, as above.
	 */
	[[nodiscard]]
	std::shared_ptr< Vulkan::DescriptorSetLayout > getOceanSurfaceDescriptorSetLayout (Vulkan::LayoutManager & layoutManager);

	/**
	 * @brief The layout of the skinning matrices, made once per layout manager and shared: a read-only storage buffer of
	 * bone matrices at binding 0, for the vertex and compute stages (and the mesh stage on a device with mesh shaders). Any thread.
	 * @return An empty pointer on failure, as above.
	 */
	[[nodiscard]]
	std::shared_ptr< Vulkan::DescriptorSetLayout > getSkinningDescriptorSetLayout (Vulkan::LayoutManager & layoutManager);

	/**
	 * @brief Declares in a stage, in the given set, what it reads a heightfield surface through: the samplers "hfHeights"
	 * and "hfNormals", the block "HeightfieldSurface" ("hfSurface"), the functions "hfHeight" and "hfNormalAt", and for a
	 * fragment stage "hfPixelNormalAt". A second declaration into one stage keeps one copy of each.
	 * @return false at the first declaration the stage refuses (the stage traces why; earlier declarations stay).
	 */
	bool declareHeightfieldSurface (AbstractShader & stage, uint32_t set, bool fragmentStage);

	/**
	 * @brief Declares in a stage, in the given set, what it reads an ocean surface through: the samplers "ocDisplacement",
	 * "ocSlopes" and "ocFoam" (fragment) or "ocPreviousDisplacement" (other stages), the block "OceanSurface"
	 * ("ocSurface"), the functions "ocCascadeWeight", "ocPreviousDisplacementAt" (not fragment), "ocDisplacementAt",
	 * "ocNormalAt", and for a fragment stage "hfPixelNormalAt", "ocFoamBSpline" and "ocWhitecapAt".
	 * @return false at the first declaration the stage refuses, as above.
	 */
	bool declareOceanSurface (AbstractShader & stage, uint32_t set, bool fragmentStage);
}
