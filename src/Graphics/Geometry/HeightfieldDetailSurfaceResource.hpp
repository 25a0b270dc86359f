#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Base/ClassIdentity.hpp"
#include "CDLODTerrainResource.hpp"
#include "VertexGridResource.hpp"

namespace Ovl::Graphics::Geometry
{
	/**
	 * @brief The geometry drawn by mesh shading in the detail window the CDLOD terrain leaves near the camera: one task
	 * group per cell, reading the terrain's own clipmaps. It owns no heights and no GPU surface: the surface set, the
	 * bounds and the frame marks are the terrain's, and it is not registered with the renderer (the terrain's
	 * registration streams the clipmaps it reads). It holds the terrain alive.
	 * @note Threads: loaded on the resource threads; the surface queries on the rendering thread. Messages go under
	 * "HeightfieldDetailSurfaceResource".
	 */
	class HeightfieldDetailSurfaceResource final : public VertexGridResource
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("HeightfieldDetailSurfaceResource", VertexGridResource);

			/** @brief A surface over the terrain's window; the flags are EnableHeightfieldSurface and EnableMeshShadingSurface. */
			HeightfieldDetailSurfaceResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, std::shared_ptr< CDLODTerrainResource > terrain) noexcept;

			/**
			 * @brief Loads a one-cell grid spanning the terrain (texture repeat 1). False, with an error, without a terrain
			 * or when the terrain's detail window is off.
			 */
			bool loadFromTerrain ();

			/** @brief The window's cells for a camera at that position; nothing while the terrain's window is off. */
			[[nodiscard]]
			std::optional< MeshShadingSurface > meshShadingSurfaceFor (const Base::Math::Vector< 3, float > & cameraPosition) const override;

			/** @brief The terrain's heightfield surface set of the frame slot; null before its first clipmap upload (do not draw then). */
			[[nodiscard]]
			const Vulkan::DescriptorSet * surfaceDescriptorSet () const noexcept override;

			/** @brief Marks the terrain drawn, so that its clipmaps keep streaming while only the window is drawn. */
			void markSurfaceDrawn (uint64_t frame) const noexcept override;

			/** @brief The terrain's surface-updated frame. */
			[[nodiscard]]
			uint64_t surfaceUpdatedFrame () const noexcept override;

			[[nodiscard]]
			const Box & boundingBox () const noexcept override;

			[[nodiscard]]
			const Sphere & boundingSphere () const noexcept override;

			/** @brief The terrain the surface draws the window of. */
			[[nodiscard]]
			const std::shared_ptr< CDLODTerrainResource > & terrain () const noexcept { return m_terrain; }

		private:

			std::shared_ptr< CDLODTerrainResource > m_terrain;
	};
}
