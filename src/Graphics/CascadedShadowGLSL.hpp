#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Ovl::Graphics
{
	class ViewMatricesCascadedUBO;

	/**
	 * @brief How the volumetric effects read a sun's cascaded shadow map: the cascade block (std140 `OvCSMCascadeBlock`,
	 * instance `ovCSM`, 272 bytes: mat4 matrices[4], each cascade's light view-projection, then vec4 splitDistances, the
	 * view depth at which each cascade ends), the map as `ovCSMShadowMap` (a sampler2DArrayShadow) and the functions
	 * ovCSMSelectCascade(viewDepth, cascadeCount), ovCSMVisibilityInCascade(worldPosition, index, shadowBias) and
	 * ovCSMVisibility(worldPosition, viewDepth, cascadeCount, shadowBias), with their parts ovCSMDepthBias(index,
	 * shadowBias) and ovCSMVisibilityOfMapPoint(homogeneous map point, index, depthBias). A march takes its ray into
	 * every cascade once, ovCSMRay(origin, direction, shadowBias), then reads each step with
	 * ovCSMVisibilityAlong(ray, distance, viewDepth, cascadeCount), the same visibility as ovCSMVisibility at
	 * origin + direction × distance. Pure text and value functions: any thread.
	 */
	class CascadedShadowGLSL final
	{
		public:

			/** @brief The most cascades the block holds. */
			static constexpr uint32_t MaxCascades{4};

			/** @brief The image of the cascade block; entries past the cascade count are zero. */
			struct CascadeBlock
			{
				std::array< std::array< float, 16 >, MaxCascades > matrices{};
				std::array< float, MaxCascades > splitDistances{};
			};

			static_assert(sizeof(CascadeBlock) == 272, "The cascade block is 272 bytes.");

			CascadedShadowGLSL () = delete;

			/**
			 * @brief The block of a cascaded shadow map's view matrices as published for a render-state slot: its first
			 * min(cascadeCount, 4) cascades' view-projections and split distances; all zeros for a slot past 2.
			 */
			[[nodiscard]]
			static CascadeBlock cascadeBlock (const ViewMatricesCascadedUBO & viewMatrices, uint32_t readStateIndex, uint32_t cascadeCount) noexcept;

			/**
			 * @brief The map's sampler at that binding, the block at its binding (both of that set), then the
			 * functions, each followed by an empty line. A point outside a cascade's depth range is lit (1.0); outside the
			 * map in x and y the map's white border lights it too; past the last split the last cascade is read.
			 */
			[[nodiscard]]
			static std::string sourceGLSL (uint32_t set, uint32_t shadowMapBinding, uint32_t blockBinding);
	};
}
