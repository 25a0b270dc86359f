#include "VideoMemoryUpdateQueues.hpp"

#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Material/Interface.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/* How many materials ahead of the one being flushed start loading (a few copies' time). */
		constexpr size_t ObjectPrefetchDistance{8};
		constexpr size_t UploadPrefetchDistance{4};

		template< typename object_t >
		void
		enqueue (std::mutex & lock, std::vector< std::weak_ptr< object_t > > & queue, const std::weak_ptr< object_t > & object)
		{
			if ( object.expired() )
			{
				return;
			}

			const std::lock_guard< std::mutex > guard{lock};

			queue.push_back(object);
		}

		/** @brief Takes the whole queue, leaving an empty one; the work then runs outside the lock. */
		template< typename object_t >
		std::vector< std::weak_ptr< object_t > >
		takeQueue (std::mutex & lock, std::vector< std::weak_ptr< object_t > > & queue)
		{
			std::vector< std::weak_ptr< object_t > > taken;

			const std::lock_guard< std::mutex > guard{lock};

			taken.swap(queue);

			return taken;
		}
	}

	VideoMemoryUpdateQueues::~VideoMemoryUpdateQueues () = default;

	void
	VideoMemoryUpdateQueues::requestMaterialUpdate (const std::weak_ptr< Material::Interface > & material)
	{
		/* The reference is taken once here, on the requesting thread: the flush then holds the material as it is. */
		auto held = material.lock();

		if ( held == nullptr )
		{
			return;
		}

		const std::lock_guard< std::mutex > guard{m_materialUpdatesLock};

		m_materialUpdates.push_back(std::move(held));
	}

	void
	VideoMemoryUpdateQueues::dropMaterials ()
	{
		std::vector< std::shared_ptr< Material::Interface > > dropped;

		{
			const std::lock_guard< std::mutex > guard{m_materialUpdatesLock};

			dropped.swap(m_materialUpdates);
		}

		/* Destroyed here, outside the lock: a material's destruction may reach the renderer. */
		dropped.clear();
	}

	void
	VideoMemoryUpdateQueues::requestGeometryUpdate (const std::weak_ptr< Geometry::Interface > & geometry)
	{
		enqueue(m_geometryUpdatesLock, m_geometryUpdates, geometry);
	}

	void
	VideoMemoryUpdateQueues::registerSurfaceGeometry (const std::weak_ptr< Geometry::Interface > & geometry)
	{
		enqueue(m_surfaceGeometriesLock, m_surfaceGeometries, geometry);
	}

	void
	VideoMemoryUpdateQueues::flushMaterials (uint32_t frameIndex)
	{
		{
			const std::lock_guard< std::mutex > guard{m_materialUpdatesLock};

			m_flushedMaterials.swap(m_materialUpdates);
		}

		if ( m_flushedMaterials.empty() )
		{
			return;
		}

		m_materialWrites.begin(frameIndex);

		/* The kept materials gather at the front, in request order; the others stay held behind them until the batch is submitted. */
		size_t keptCount = 0;
		const auto count = m_flushedMaterials.size();

		for ( size_t index = 0; index < count; ++index )
		{
			/* The materials ahead start loading, so that their cache misses overlap this one's copy: the object
			 * (its table) further ahead, what its upload reads nearer. */
			if ( index + ObjectPrefetchDistance < count )
			{
				__builtin_prefetch(m_flushedMaterials[index + ObjectPrefetchDistance].get());
			}

			if ( index + UploadPrefetchDistance < count )
			{
				m_flushedMaterials[index + UploadPrefetchDistance]->prefetchBatchedUpload();
			}

			auto & material = m_flushedMaterials[index];
			const auto upload = material->updateVideoMemoryInBatch(m_materialWrites);

			if ( !upload.written )
			{
				TraceError{TracerTag} << "Unable to upload the changed properties of material '" << material->name() << "' !";
			}

			if ( upload.inBatch )
			{
				m_batchedMaterials.push_back(material.get());
			}

			if ( upload.staysQueued )
			{
				if ( keptCount != index )
				{
					m_flushedMaterials[keptCount].swap(material);
				}

				++keptCount;
			}
		}

		/* The blocks reach the device together; when they cannot, each of their materials writes that region again. */
		if ( !m_materialWrites.submit() )
		{
			for ( auto * material : m_batchedMaterials )
			{
				TraceError{TracerTag} << "Unable to upload the changed properties of material '" << material->name() << "' !";

				material->onBatchedUploadLost(frameIndex);
			}
		}

		m_batchedMaterials.clear();

		/* The served materials are let go, outside the lock: one that only the queue held is destroyed after its last write. */
		m_flushedMaterials.resize(keptCount);

		if ( m_flushedMaterials.empty() )
		{
			return;
		}

		const std::lock_guard< std::mutex > guard{m_materialUpdatesLock};

		/* Kept ones were asked for before anything queued during this flush. */
		if ( m_materialUpdates.empty() )
		{
			m_materialUpdates.swap(m_flushedMaterials);
		}
		else
		{
			m_materialUpdates.insert(m_materialUpdates.begin(), std::make_move_iterator(m_flushedMaterials.begin()), std::make_move_iterator(m_flushedMaterials.end()));
			m_flushedMaterials.clear();
		}
	}

	void
	VideoMemoryUpdateQueues::flushGeometries ()
	{
		for ( const auto & entry : takeQueue(m_geometryUpdatesLock, m_geometryUpdates) )
		{
			const auto geometry = entry.lock();

			/* A geometry not on the GPU yet publishes its data when it is created. */
			if ( geometry == nullptr || !geometry->isCreated() )
			{
				continue;
			}

			if ( !geometry->updateVideoMemory() )
			{
				TraceError{TracerTag} << "Unable to publish the staged vertex data of geometry '" << geometry->name() << "' !";
			}
		}
	}

	std::vector< std::shared_ptr< Geometry::Interface > >
	VideoMemoryUpdateQueues::pruneSurfaceGeometries ()
	{
		std::vector< std::shared_ptr< Geometry::Interface > > geometries;

		const std::lock_guard< std::mutex > guard{m_surfaceGeometriesLock};

		std::erase_if(m_surfaceGeometries, [] (const auto & entry) { return entry.expired(); });

		geometries.reserve(m_surfaceGeometries.size());

		for ( const auto & entry : m_surfaceGeometries )
		{
			if ( auto geometry = entry.lock(); geometry != nullptr )
			{
				geometries.push_back(std::move(geometry));
			}
		}

		return geometries;
	}

	void
	VideoMemoryUpdateQueues::refreshSurfaceGeometries (const Base::Math::Vector< 3, float > & cameraPosition, uint64_t frame, uint32_t frameIndex)
	{
		const auto geometries = this->pruneSurfaceGeometries();

		for ( const auto & geometry : geometries )
		{
			/* Only surfaces drawn in the previous frame are refreshed; frame 0 is none (a surface never drawn). */
			const uint64_t drawn = geometry->surfaceDrawnFrame();

			if ( drawn == 0 || drawn + 1 < frame || !geometry->isCreated() )
			{
				continue;
			}

			if ( geometry->updateSurfaceVideoMemory(cameraPosition, frameIndex) )
			{
				geometry->setSurfaceUpdatedFrame(frame);
			}
			else
			{
				TraceError{TracerTag} << "Unable to update the synthesized surface of geometry '" << geometry->name() << "' !";
			}
		}
	}

	std::array< size_t, 3 >
	VideoMemoryUpdateQueues::pending () const
	{
		std::array< size_t, 3 > counts{};

		{
			const std::lock_guard< std::mutex > guard{m_materialUpdatesLock};

			counts[0] = m_materialUpdates.size();
		}

		{
			const std::lock_guard< std::mutex > guard{m_geometryUpdatesLock};

			counts[1] = m_geometryUpdates.size();
		}

		const std::lock_guard< std::mutex > guard{m_surfaceGeometriesLock};

		counts[2] = m_surfaceGeometries.size();

		return counts;
	}
}
