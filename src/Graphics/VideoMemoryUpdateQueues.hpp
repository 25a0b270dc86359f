#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Base/Math/Vector.hpp"
#include "Graphics/SharedUniformBuffer.hpp"

namespace Ovl::Graphics
{
	namespace Geometry
	{
		class Interface;
	}

	namespace Material
	{
		class Interface;
	}

	/**
	 * @brief The renderer's queues of video-memory updates: materials and geometries changed on threads that must not
	 * record GPU work are updated by the rendering thread at the start of the next frame, and the geometries whose
	 * synthesized surface follows the camera are refreshed every frame they were drawn in the previous one. A queued
	 * material is held: it lives, with its uniform element, until the flush that serves it last lets it go (its owner
	 * may have dropped it meanwhile), and the flush takes no reference per material. The geometry queues hold weak
	 * pointers: a geometry that dies before the frame is skipped.
	 * @note The requests come from any thread (one lock per queue); the flushes run on the rendering thread, outside the locks.
	 */
	class VideoMemoryUpdateQueues final
	{
		public:

			/** @brief The trace tag (the renderer's). */
			static constexpr auto TracerTag{"RendererService"};

			VideoMemoryUpdateQueues () noexcept = default;

			VideoMemoryUpdateQueues (const VideoMemoryUpdateQueues & copy) = delete;
			VideoMemoryUpdateQueues (VideoMemoryUpdateQueues && other) = delete;
			VideoMemoryUpdateQueues & operator= (const VideoMemoryUpdateQueues & copy) = delete;
			VideoMemoryUpdateQueues & operator= (VideoMemoryUpdateQueues && other) = delete;

			~VideoMemoryUpdateQueues ();

			/** @brief Queues a material, held until its flush, for an upload of its changed properties; an empty or expired pointer is ignored. */
			void requestMaterialUpdate (const std::weak_ptr< Material::Interface > & material);

			/** @brief Lets the queued materials go without their uploads (the renderer's shutdown, before its device goes). Any thread. */
			void dropMaterials ();

			/** @brief Queues a geometry for the publication of its staged vertex data; an empty or expired pointer is ignored. */
			void requestGeometryUpdate (const std::weak_ptr< Geometry::Interface > & geometry);

			/** @brief Adds a geometry whose synthesized surface is refreshed until it dies; an empty or expired pointer is ignored. */
			void registerSurfaceGeometry (const std::weak_ptr< Geometry::Interface > & geometry);

			/**
			 * @brief Updates the queued materials for the frame slot, in request order, through one batch of uniform writes,
			 * and empties the queue; the materials with regions still stale stay queued, ahead of the requests made
			 * meanwhile (a failure is traced). The others are let go once the batch is submitted, so that a material
			 * whose last owner was the queue is destroyed after its last write. Rendering thread only.
			 */
			void flushMaterials (uint32_t frameIndex);

			/** @brief Publishes the queued geometries that are created, in request order, and empties the queue (a failure is traced). */
			void flushGeometries ();

			/** @brief Removes the dead surface geometries; returns the live ones. */
			std::vector< std::shared_ptr< Geometry::Interface > > pruneSurfaceGeometries ();

			/**
			 * @brief Prunes the dead surface geometries and refreshes, from the camera position, those created and drawn in
			 * the frame before frame; a refreshed one is marked updated in frame (a failure is traced).
			 */
			void refreshSurfaceGeometries (const Base::Math::Vector< 3, float > & cameraPosition, uint64_t frame, uint32_t frameIndex);

			/** @brief The queued requests: materials, geometries, registered surface geometries. */
			[[nodiscard]]
			std::array< size_t, 3 > pending () const;

		private:

			mutable std::mutex m_materialUpdatesLock;
			std::vector< std::shared_ptr< Material::Interface > > m_materialUpdates;
			/* The material flush's own state, kept between frames for its capacity (rendering thread only). */
			SharedUniformWriteBatch m_materialWrites;
			std::vector< std::shared_ptr< Material::Interface > > m_flushedMaterials;
			std::vector< Material::Interface * > m_batchedMaterials;
			mutable std::mutex m_geometryUpdatesLock;
			std::vector< std::weak_ptr< Geometry::Interface > > m_geometryUpdates;
			mutable std::mutex m_surfaceGeometriesLock;
			std::vector< std::weak_ptr< Geometry::Interface > > m_surfaceGeometries;
	};
}
