#include "SceneRenderer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <mutex>
#include <ranges>
#include <utility>

#include "AbstractEntity.hpp"
#include "Component/Abstract.hpp"
#include "Component/ParticlesEmitter.hpp"
#include "Component/Visual.hpp"
#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/Frustum.hpp"
#include "Graphics/Material/Interface.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "RenderListRules.hpp"
#include "RenderStateSlots.hpp"
#include "StaticEntity.hpp"
#include "Tracer.hpp"
#include "ViewCulling.hpp"

namespace Ovl::Scenes
{
	using Vector3 = Base::Math::Vector< 3, float >;
	using Box = Base::Math::Space3D::AACuboid< float >;

	/** @brief What one population reads of its target. */
	struct SceneRenderer::ViewPopulation
	{
		ViewPopulation () = default;
		/* The checked facts point at the target member: a population stays where it was made. */
		ViewPopulation (const ViewPopulation &) = delete;
		ViewPopulation & operator= (const ViewPopulation &) = delete;

		std::shared_ptr< const Graphics::RenderTarget::Abstract > target;
		/** @brief What the readiness check reads of the target, taken once for every instance checked. */
		CheckedTarget checked;
		uint32_t readSlot{0};
		Vector3 viewPosition{};
		const Graphics::Frustum * frustum{nullptr};
		float viewDistance{0.0F};
		bool isCubemap{false};
		bool isViewTarget{false};
		/** @brief Whether the light set was enabled when the population began: lit instances go to the lit lists. */
		bool lightSetEnabled{false};

		/** @brief Whether an instance's items go to the lit lists (SceneRenderer::isLit() without its lock per item). */
		[[nodiscard]]
		bool
		isLit (const Graphics::RenderableInstance::Abstract & instance) const noexcept
		{
			return lightSetEnabled && instance.isFlagEnabled(Graphics::RenderableInstance::Abstract::EnableLighting);
		}
	};

	namespace
	{
		/** @brief The centre of a box. */
		[[nodiscard]]
		Vector3
		centreOf (const Box & box) noexcept
		{
			return (box.maximum + box.minimum) * 0.5F;
		}

		/** @brief How far ahead of the visited entity its flags and instances are asked for, then its render state and
		 * its first instance (whose locations the first brings in). */
		constexpr size_t EntityPrefetchDistance{16};
		constexpr size_t RenderStatePrefetchDistance{8};
		constexpr size_t InstancePrefetchDistance{4};
		/** @brief How far ahead an instance its record keeps is asked for: its entity is not waited on first. */
		constexpr size_t KeptInstancePrefetchDistance{16};
		/** @brief How many collected entities a view population tests before it inserts the instances of those it keeps. */
		constexpr size_t ViewVisitBlock{128};

		/** @brief Whether a distance lies in an instance's draw range (a far bound of 0 or less is none). */
		[[nodiscard]]
		bool
		isInDrawRange (const Graphics::RenderableInstance::Abstract & instance, float distance) noexcept
		{
			if ( instance.drawNearDistance() > distance )
			{
				return false;
			}

			return !(instance.drawFarDistance() > 0.0F && distance > instance.drawFarDistance());
		}
	}

	void
	SceneRenderer::collectRenderingEntities (const SectorTest & isSeen) noexcept
	{
		m_sceneView.collectRenderingEntities(isSeen, m_collectedEntities, m_wholeSeenSectors);
	}

	void
	SceneRenderer::endWalkedEntitiesVisit () noexcept
	{
		m_collectedEntities.clear();
		m_sceneView.endWalkedEntitiesVisit();
	}

	void
	SceneRenderer::visitSeenEntities (const SectorTest & isSeen, const std::function< void (AbstractEntity &) > & visitor) noexcept
	{
		if ( !m_sceneView.hasRenderingOctree() )
		{
			m_sceneView.visitEveryEntity(visitor);

			return;
		}

		this->collectRenderingEntities(isSeen);

		/* The visitors run outside the octree lock. Each visit waits on the memory of its entity, its render state and
		 * its instance: the lines of those a few places ahead are asked for meanwhile, so that the waits overlap. */
		const size_t count = m_collectedEntities.size();
		const uint32_t slot = m_sceneView.renderReadSlot();

		for ( size_t index = 0; index < count; ++index )
		{
			if ( index + EntityPrefetchDistance < count )
			{
				m_collectedEntities[index + EntityPrefetchDistance].entity->prefetchForRendering();
			}

			if ( index + RenderStatePrefetchDistance < count )
			{
				if ( const auto * slots = m_collectedEntities[index + RenderStatePrefetchDistance].entity->renderStateSlots(); slots != nullptr )
				{
					slots->prefetch(slot);
				}
			}

			if ( index + InstancePrefetchDistance < count )
			{
				m_collectedEntities[index + InstancePrefetchDistance].entity->prefetchInstanceForRendering();
			}

			const auto & collected = m_collectedEntities[index];
			m_visitedWholeSector = collected.wholeSector != CollectedEntity::NoWholeSector ? &m_wholeSeenSectors[collected.wholeSector] : nullptr;

			visitor(*collected.entity);
		}

		m_visitedWholeSector = nullptr;
		this->endWalkedEntitiesVisit();
	}

	void
	SceneRenderer::gatherEntityInstances (const AbstractEntity & entity, bool withParticlesEmitters) noexcept
	{
		m_entityInstances.clear();
		entity.collectRenderableInstances(m_entityInstances, withParticlesEmitters);
	}

	void
	SceneRenderer::retireRenderableInstances (std::span< std::shared_ptr< Graphics::RenderableInstance::Abstract > > instances) noexcept
	{
		if ( instances.empty() )
		{
			return;
		}

		const Base::MutexLock lock{m_retiredInstancesMutex};

		/* Before the first population no list nor scratch points at any: the instances go with the caller's set. */
		if ( !m_viewListsMayPoint )
		{
			return;
		}

		for ( auto & instance : instances )
		{
			if ( instance != nullptr )
			{
				m_retiredInstances.push_back(std::move(instance));
			}
		}
	}

	void
	SceneRenderer::beginViewListsFill () noexcept
	{
		std::vector< std::shared_ptr< Graphics::RenderableInstance::Abstract > > retired;

		{
			const Base::MutexLock lock{m_retiredInstancesMutex};

			m_viewListsMayPoint = true;
			retired.swap(m_retiredInstances);
		}

		/* The ray-tracing lists too, empty without ray tracing: each list pointing at an instance is cleared here. */
		for ( auto * list : {&m_renderListOpaque, &m_renderListTranslucent, &m_renderListOpaqueLighted, &m_renderListTranslucentLighted, &m_renderListTranslucentGB, &m_renderListTranslucentGBLighted, &m_renderListTLAS, &m_renderListTLASLighted} )
		{
			list->clear();
		}

		m_viewListsHeld.clear();

		/* No list points at these any more, and this population reads the sets that replaced them. The last
		 * references may go here: an instance's destruction hands its video memory to the deferred destructor. */
		retired.clear();
	}

	void
	SceneRenderer::cullCollectedForView (const ViewPopulation & population, const ViewCulling & culling, size_t first, size_t last) noexcept
	{
		m_seenForView.clear();

		const uint32_t slot = population.readSlot;
		const size_t count = m_collectedEntities.size();

		for ( size_t index = first; index < last; ++index )
		{
			if ( index + EntityPrefetchDistance < count )
			{
				m_collectedEntities[index + EntityPrefetchDistance].entity->prefetchForRendering();
			}

			if ( index + RenderStatePrefetchDistance < count )
			{
				if ( const auto * slots = m_collectedEntities[index + RenderStatePrefetchDistance].entity->renderStateSlots(); slots != nullptr )
				{
					slots->prefetch(slot);
				}
			}

			const auto & collected = m_collectedEntities[index];
			auto & entity = *collected.entity;

			if ( !entity.isFlagEnabled(AbstractEntity::HasRenderable) )
			{
				continue;
			}

			/* The render-state slots of a node or a static entity are read directly; another entity answers through its
			 * own operations. */
			const auto * slots = entity.renderStateSlots();
			const auto & coordinates = slots != nullptr ? slots->frame(slot) : entity.getWorldCoordinatesStateForRendering(slot);
			const float squaredDistance = Vector3::distanceSquared(coordinates.position(), population.viewPosition);

			if ( !culling.isInRange(squaredDistance) )
			{
				continue;
			}

			/* A cube map sees all around: the distance alone decides. An entity whose slot box lies in a wholly seen
			 * sector is seen. */
			if ( culling.testsFrustum() )
			{
				const bool inWholeSector = slots != nullptr && collected.wholeSector != CollectedEntity::NoWholeSector && slots->liesIn(m_wholeSeenSectors[collected.wholeSector], slot);
				const bool seen = slots != nullptr ? inWholeSector || slots->isVisibleTo(culling, slot) : entity.isVisibleToStateForRendering(*population.frustum, slot);

				if ( !seen )
				{
					continue;
				}
			}

			m_seenForView.push_back({&entity, &coordinates, nullptr, std::sqrt(squaredDistance)});
		}
	}

	void
	SceneRenderer::visitSeenEntitiesForView (const ViewPopulation & population, const SectorTest & isSeen) noexcept
	{
		/* A scene that did not change since the last population is culled from its records. */
		if ( const auto * records = this->takeViewRecords(population.readSlot); records != nullptr )
		{
			this->cullRecordsForView(population, *records, isSeen);
			m_seenForView.clear();
			this->endWalkedEntitiesVisit();

			return;
		}

		this->collectRenderingEntities(isSeen);

		const ViewCulling culling{population.viewDistance, population.isCubemap ? nullptr : population.frustum};
		const size_t collectedCount = m_collectedEntities.size();

		/* A block at a time, so that the second pass finds the entities the first read still in the cache. */
		for ( size_t first = 0; first < collectedCount; first += ViewVisitBlock )
		{
			this->cullCollectedForView(population, culling, first, std::min(first + ViewVisitBlock, collectedCount));
			this->insertSeenForView(population);
		}

		m_seenForView.clear();
		this->endWalkedEntitiesVisit();
	}

	/* Inline: taken into the insertion pass rather than called through the library's symbol table. */
	inline
	void
	SceneRenderer::insertInstanceForView (const ViewPopulation & population, Graphics::RenderableInstance::Abstract & instance, const Base::Math::CartesianFrame< float > & coordinates, float distance) noexcept
	{
		if ( this->checkRenderableInstanceForRendering(population.checked, instance) || !isInDrawRange(instance, distance) )
		{
			return;
		}

		this->insertIntoRenderLists(instance, &coordinates, distance, population.viewPosition, population.isViewTarget, population.isLit(instance));
	}

	void
	SceneRenderer::insertSeenForView (const ViewPopulation & population) noexcept
	{
		/* The entities' lines were asked for by the culling; their instances' are asked for a few places ahead. An
		 * entity whose record keeps its one instance is not read at all. */
		const size_t count = m_seenForView.size();

		for ( size_t index = 0; index < count; ++index )
		{
			if ( index + KeptInstancePrefetchDistance < count && m_seenForView[index + KeptInstancePrefetchDistance].instance != nullptr )
			{
				AbstractEntity::prefetchInstanceForRendering(m_seenForView[index + KeptInstancePrefetchDistance].instance);
			}

			if ( index + InstancePrefetchDistance < count && m_seenForView[index + InstancePrefetchDistance].instance == nullptr )
			{
				m_seenForView[index + InstancePrefetchDistance].entity->prefetchInstanceForRendering();
			}

			const auto & seen = m_seenForView[index];

			if ( seen.instance != nullptr )
			{
				this->insertInstanceForView(population, *seen.instance, *seen.coordinates, seen.distance);
			}
			else if ( seen.entity->isFlagEnabled(AbstractEntity::HasRenderable) )
			{
				this->insertEntityForView(population, *seen.entity, *seen.coordinates, seen.distance);
			}
		}
	}

	const SceneRenderer::ViewRecords *
	SceneRenderer::takeViewRecords (uint32_t readSlot) noexcept
	{
		auto & records = m_viewRecords[readSlot % RenderStateSlotCount];

		const Base::MutexLock lock{m_scene.renderingOctreeMutex()};

		if ( m_scene.renderingOctree() == nullptr )
		{
			return nullptr;
		}

		/* Records are laid out only for a revision that stood since the last population: a scene that changes at
		 * every frame is walked as it is, rather than laid out again each time. */
		const uint64_t revision = m_renderingContentRevision.load(std::memory_order_acquire);
		const bool standing = revision == m_lastPopulationRevision;

		m_lastPopulationRevision = revision;

		if ( records.revision != revision )
		{
			if ( !standing )
			{
				return nullptr;
			}

			this->buildViewRecords(records, readSlot, revision);
		}

		if ( !records.usable )
		{
			return nullptr;
		}

		/* As the walk does: the octree hands what it drops to keepWhileVisited(), and the lists may point at what the
		 * records name. */
		m_sceneView.beginRecordedEntitiesVisit();

		return &records;
	}

	namespace
	{
		/**
		 * @brief The records' layout of a subtree in walk order: its sectors and, through add, each one's entities; then
		 * the subtree's bound, tight when every record under it is kept with a valid box (an empty subtree has none).
		 */
		template< typename octree_t, typename sectors_t, typename records_t, typename add_t >
		void
		layOutSector (const octree_t & sector, sectors_t & sectors, const records_t & records, const add_t & add) noexcept
		{
			const auto index = sectors.size();

			sectors.push_back({sector.box(), Box::empty(), static_cast< uint32_t >(records.size()), 0, 0, false});

			for ( const auto & element : sector.elements() )
			{
				add(*element);
			}

			const auto recordEnd = static_cast< uint32_t >(records.size());
			bool tight = true;
			Box bound = Box::empty();

			for ( auto record = sectors[index].firstRecord; record < recordEnd; ++record )
			{
				tight = tight && records[record].kept && records[record].boxValid;
				bound.merge(records[record].box);
			}

			if ( sector.isExpanded() )
			{
				for ( const auto & subSector : sector.subSectors() )
				{
					if ( subSector == nullptr )
					{
						continue;
					}

					const auto child = sectors.size();

					layOutSector(*subSector, sectors, records, add);

					/* An empty subtree adds nothing; any other must be tight itself. */
					if ( sectors[child].firstRecord != records.size() )
					{
						tight = tight && sectors[child].tight;
						bound.merge(sectors[child].bound);
					}
				}
			}

			auto & laidOut = sectors[index];
			laidOut.recordEnd = recordEnd;
			laidOut.subtreeEnd = static_cast< uint32_t >(sectors.size());
			laidOut.bound = bound;
			laidOut.tight = tight && bound.isValid();
		}
	}

	void
	SceneRenderer::buildViewRecords (ViewRecords & records, uint32_t readSlot, uint64_t revision) noexcept
	{
		records.sectors.clear();
		records.records.clear();
		records.revision = revision;
		records.usable = false;

		/* Each entity once, as a walk's stamp keeps it: one met twice (in a sector and outside) leaves the walk in charge. */
		const uint64_t stamp = m_sceneView.nextWalkStamp();
		bool metTwice = false;

		const auto add = [&records, &metTwice, readSlot, stamp] (AbstractEntity & entity) {
			if ( entity.walkStamp() == stamp )
			{
				metTwice = true;

				return;
			}

			entity.setWalkStamp(stamp);

			ViewRecord record;
			record.entity = &entity;
			record.slots = entity.renderStateSlots();

			/* What a population would read of the entity once it is seen, as of this revision. */
			AbstractEntity::InstancePointers instances;

			if ( entity.isFlagEnabled(AbstractEntity::HasRenderable) )
			{
				entity.collectRenderableInstancePointers(instances, false);
			}

			record.drawsNothing = instances.empty();
			record.instance = instances.size() == 1 ? instances[0] : nullptr;

			/* A static entity's slot changes only by a publication, which changes the revision; a node's at every cycle. */
			if ( record.slots != nullptr && dynamic_cast< const StaticEntity * >(&entity) != nullptr )
			{
				record.box = record.slots->cullingBox(readSlot);
				record.boxValid = record.box.isValid();
				record.position = record.slots->frame(readSlot).position();
				record.kept = true;
			}

			records.records.push_back(record);
		};

		layOutSector(*m_scene.renderingOctree(), records.sectors, records.records, add);

		records.outsideFirst = static_cast< uint32_t >(records.records.size());

		for ( const auto & entity : m_sceneView.entitiesOutsideRenderingOctree() )
		{
			add(*entity);
		}

		records.usable = !metTwice;
	}

	bool
	SceneRenderer::cullLiveRecordForView (const ViewPopulation & population, const ViewCulling & culling, const ViewRecord & record, uint32_t wholeSector, SeenForView & seen) const noexcept
	{
		const uint32_t slot = population.readSlot;
		auto & entity = *record.entity;
		const auto * slots = record.slots;
		const auto & coordinates = slots != nullptr ? slots->frame(slot) : entity.getWorldCoordinatesStateForRendering(slot);
		const float squaredDistance = Vector3::distanceSquared(coordinates.position(), population.viewPosition);

		if ( !culling.isInRange(squaredDistance) )
		{
			return false;
		}

		if ( culling.testsFrustum() )
		{
			const bool inWholeSector = slots != nullptr && wholeSector != CollectedEntity::NoWholeSector && slots->liesIn(m_wholeSeenSectors[wholeSector], slot);

			if ( !(slots != nullptr ? inWholeSector || slots->isVisibleTo(culling, slot) : entity.isVisibleToStateForRendering(*population.frustum, slot)) )
			{
				return false;
			}
		}

		seen = {&entity, &coordinates, record.instance, std::sqrt(squaredDistance)};

		return true;
	}

	void
	SceneRenderer::cullRecordsForView (const ViewPopulation & population, const ViewCulling & culling, std::span< const ViewRecord > records, uint32_t wholeSector, bool boundSeenWhole) noexcept
	{
		const uint32_t slot = population.readSlot;
		const bool testsFrustum = culling.testsFrustum() && !boundSeenWhole;
		const Box * wholeBox = wholeSector != CollectedEntity::NoWholeSector ? &m_wholeSeenSectors[wholeSector] : nullptr;

		/* Room for every record, written through a plain pointer, then cut to those kept. */
		size_t kept = m_seenForView.size();
		m_seenForView.resize(kept + records.size());
		auto * const seen = m_seenForView.data();

		for ( size_t index = 0; index < records.size(); ++index )
		{
			const auto & record = records[index];

			/* An entity with nothing to draw is never inserted: no test decides anything for it. */
			if ( record.drawsNothing )
			{
				continue;
			}

			if ( !record.kept )
			{
				if ( index + RenderStatePrefetchDistance < records.size() && records[index + RenderStatePrefetchDistance].slots != nullptr )
				{
					records[index + RenderStatePrefetchDistance].slots->prefetch(slot);
				}

				kept += this->cullLiveRecordForView(population, culling, record, wholeSector, seen[kept]) ? 1 : 0;

				continue;
			}

			const float squaredDistance = Vector3::distanceSquared(record.position, population.viewPosition);

			if ( !culling.isInRange(squaredDistance) )
			{
				continue;
			}

			/* An entity whose box lies in a wholly seen sector is seen. */
			if ( testsFrustum && (wholeBox == nullptr || !RenderStateSlots::liesIn(*wholeBox, record.box, record.boxValid, record.position)) && !(record.boxValid ? culling.isSeeing(record.box) : culling.isSeeing(record.position)) )
			{
				continue;
			}

			/* Its frame, and its entity unless the record keeps its instance, are read once the block is inserted: their
			 * lines are asked for now. */
			const auto * frame = &record.slots->frame(slot);

			if ( record.instance == nullptr )
			{
				record.entity->prefetchForRendering();
			}

			__builtin_prefetch(frame);
			__builtin_prefetch(reinterpret_cast< const char * >(frame + 1) - 1);

			seen[kept++] = {record.entity, frame, record.instance, std::sqrt(squaredDistance)};
		}

		m_seenForView.resize(kept);
	}

	void
	SceneRenderer::cullRecordsForView (const ViewPopulation & population, const ViewRecords & records, const SectorTest & isSeen) noexcept
	{
		const ViewCulling culling{population.viewDistance, population.isCubemap ? nullptr : population.frustum};
		const auto & sectors = records.sectors;
		const std::span< const ViewRecord > entries{records.records};

		m_wholeSeenSectors.clear();
		m_seenForView.clear();

		/* The records of a range culled, then inserted once a block of them is kept. */
		const auto cull = [&] (size_t first, size_t last, uint32_t wholeSector, bool boundSeenWhole) {
			this->cullRecordsForView(population, culling, entries.subspan(first, last - first), wholeSector, boundSeenWhole);

			if ( m_seenForView.size() >= ViewVisitBlock )
			{
				this->insertSeenForView(population);
				m_seenForView.clear();
			}
		};

		/* The walk's order: a sector not seen is skipped with its subtree; below a wholly seen one nothing is tested.
		 * A tight bound the frustum does not see skips its subtree too; one it holds whole spares the frustum tests of
		 * the subtree's records. */
		uint32_t wholeSector = CollectedEntity::NoWholeSector;
		size_t wholeSubtreeEnd = 0;
		size_t boundSubtreeEnd = 0;

		for ( size_t index = 0; index < sectors.size(); )
		{
			const auto & sector = sectors[index];

			if ( index >= wholeSubtreeEnd )
			{
				wholeSector = CollectedEntity::NoWholeSector;
			}

			if ( wholeSector == CollectedEntity::NoWholeSector )
			{
				if ( !isSeen(sector.box) )
				{
					index = sector.subtreeEnd;

					continue;
				}

				if ( isSeen.containsWhole(sector.box) )
				{
					wholeSector = static_cast< uint32_t >(m_wholeSeenSectors.size());
					wholeSubtreeEnd = sector.subtreeEnd;
					m_wholeSeenSectors.push_back(sector.box);
				}
			}

			if ( index >= boundSubtreeEnd && sector.tight && culling.testsFrustum() )
			{
				if ( !culling.isSeeing(sector.bound) )
				{
					index = sector.subtreeEnd;

					continue;
				}

				if ( isSeen.containsWhole(sector.bound) )
				{
					boundSubtreeEnd = sector.subtreeEnd;
				}
			}

			cull(sector.firstRecord, sector.recordEnd, wholeSector, index < boundSubtreeEnd);
			++index;
		}

		cull(records.outsideFirst, entries.size(), CollectedEntity::NoWholeSector, false);

		this->insertSeenForView(population);
	}

	void
	SceneRenderer::visitEntityForView (const ViewPopulation & population, AbstractEntity & entity) noexcept
	{
		if ( !entity.isFlagEnabled(AbstractEntity::HasRenderable) )
		{
			return;
		}

		/* The render-state slots of a node or a static entity are read directly; another entity answers through its
		 * own operations. */
		const auto * slots = entity.renderStateSlots();
		const auto & coordinates = slots != nullptr ? slots->frame(population.readSlot) : entity.getWorldCoordinatesStateForRendering(population.readSlot);
		const float distance = Vector3::distance(coordinates.position(), population.viewPosition);

		if ( distance > population.viewDistance )
		{
			return;
		}

		/* A cube map sees all around: the distance alone decides. An entity whose slot box lies in a wholly seen sector
		 * is seen. */
		if ( !population.isCubemap )
		{
			const bool seen = slots != nullptr ? (m_visitedWholeSector != nullptr && slots->liesIn(*m_visitedWholeSector, population.readSlot)) || slots->isVisibleTo(*population.frustum, population.readSlot) : entity.isVisibleToStateForRendering(*population.frustum, population.readSlot);

			if ( !seen )
			{
				return;
			}
		}

		this->insertEntityForView(population, entity, coordinates, distance);
	}

	void
	SceneRenderer::insertEntityForView (const ViewPopulation & population, const AbstractEntity & entity, const Base::Math::CartesianFrame< float > & coordinates, float distance) noexcept
	{
		/* Plain pointers, kept alive as the view lists' (see m_retiredInstances). */
		AbstractEntity::InstancePointers instances;
		entity.collectRenderableInstancePointers(instances, false);

		for ( auto * instance : instances )
		{
			this->insertInstanceForView(population, *instance, coordinates, distance);
		}
	}

	void
	SceneRenderer::offerToRayTracing (const ViewPopulation & population, Graphics::RenderableInstance::Abstract & renderableInstance, const Base::Math::CartesianFrame< float > * worldCoordinates, uint64_t key) noexcept
	{
		const auto * renderable = renderableInstance.renderable();

		if ( renderable == nullptr )
		{
			return;
		}

		/* Rays go through what the grab pass draws: an instance whose every layer needs it is left to the raster. */
		const uint32_t layerCount = renderable->layerCount();

		for ( uint32_t layerIndex = 0; layerIndex < layerCount; ++layerIndex )
		{
			if ( const auto * material = renderable->material(layerIndex); material != nullptr && !material->requiresGrabPass() )
			{
				(population.isLit(renderableInstance) ? m_renderListTLASLighted : m_renderListTLAS).emplace(key, RenderBatch{&renderableInstance, worldCoordinates, 0, 0});

				return;
			}
		}
	}

	void
	SceneRenderer::visitEntityForRayTracing (const ViewPopulation & population, AbstractEntity & entity) noexcept
	{
		using Instance = Graphics::RenderableInstance::Abstract;

		if ( !entity.isFlagEnabled(AbstractEntity::HasRenderable) )
		{
			return;
		}

		const auto & coordinates = entity.getWorldCoordinatesStateForRendering(population.readSlot);
		const float distance = Vector3::distance(coordinates.position(), population.viewPosition);

		/* The lists' own reach, whatever the view's. */
		if ( distance > m_TLASDistance )
		{
			return;
		}

		AbstractEntity::InstancePointers instances;
		entity.collectRenderableInstancePointers(instances, true);

		for ( auto * instance : instances )
		{
			if ( this->checkRenderableInstanceForRendering(population.checked, *instance) )
			{
				continue;
			}

			if ( instance->isFlagEnabled(Instance::BakeOnly) || instance->isFlagEnabled(Instance::DisableRayTracing) )
			{
				continue;
			}

			/* Only the far bound: a near one hides an instance from the camera, not from the rays. */
			if ( instance->drawFarDistance() > 0.0F && distance > instance->drawFarDistance() )
			{
				continue;
			}

			this->offerToRayTracing(population, *instance, &coordinates, RenderListRules::frontToBackKey(distance));
		}
	}

	bool
	SceneRenderer::populateRenderLists (const std::shared_ptr< Graphics::RenderTarget::Abstract > & renderTarget, uint32_t readSlot) noexcept
	{
		this->beginViewListsFill();

		/* Without ray tracing the ray-tracing lists stay empty. */
		const bool rayTracing = m_sceneMetaData.isEnabled();

		const auto & viewMatrices = renderTarget->viewMatrices();

		ViewPopulation population;
		population.target = renderTarget;
		population.checked = CheckedTarget::take(population.target);
		population.readSlot = readSlot;
		population.viewPosition = viewMatrices.position(readSlot);
		population.frustum = &viewMatrices.frustum(readSlot, 0);
		population.viewDistance = renderTarget->viewDistance();
		population.isCubemap = renderTarget->isCubemap();
		population.isViewTarget = renderTarget->renderTargetType() == Graphics::RenderTargetType::View;

		{
			const std::lock_guard< std::mutex > lock{m_sceneView.lightSet().mutex()};

			population.lightSetEnabled = m_sceneView.lightSet().isEnabled();

			if ( population.lightSetEnabled )
			{
				population.checked.litPasses = Graphics::RenderableInstance::Abstract::passMask(this->litPassTypesUnlocked());
				m_listsLitPasses = population.checked.litPasses;
			}
		}

		m_currentViewDistance = population.viewDistance;
		m_viewRenderStatisticsCounting = {};
		m_stateKeyMemo = {};
		m_renderableFacts = {};

		/* The scene-level visuals, with identity placement at distance 0; the background is no surface for rays. */
		for ( size_t slot = 0; slot < m_scene.sceneVisuals().size(); ++slot )
		{
			if ( m_scene.sceneVisuals()[slot] == nullptr )
			{
				continue;
			}

			const auto instance = m_scene.sceneVisuals()[slot]->getRenderableInstance();

			if ( instance == nullptr || this->checkRenderableInstanceForRendering(population.checked, *instance) )
			{
				continue;
			}

			/* The lists point at it: held until their next clear. */
			m_viewListsHeld.push_back(instance);

			if ( rayTracing && slot != SceneRenderView::BackgroundVisualSlot && !instance->isFlagEnabled(Graphics::RenderableInstance::Abstract::DisableRayTracing) )
			{
				this->offerToRayTracing(population, *instance, nullptr, 0);
			}

			this->insertIntoRenderLists(*instance, nullptr, 0.0F, population.viewPosition, population.isViewTarget, population.isLit(*instance));
		}

		/* A cube map collects by distance only. */
		const SectorTest isSeen = population.isCubemap ? SectorTest{nullptr, {population.viewPosition, population.viewDistance}} : SectorTest{population.frustum, {}};
		const auto forView = [this, &population] (AbstractEntity & entity) { this->visitEntityForView(population, entity); };

		if ( !rayTracing )
		{
			if ( m_sceneView.hasRenderingOctree() )
			{
				this->visitSeenEntitiesForView(population, isSeen);
			}
			else
			{
				m_sceneView.visitEveryEntity(forView);
			}
		}
		else if ( !m_sceneView.hasRenderingOctree() )
		{
			/* One pass over every entity serves both lists. */
			m_sceneView.visitEveryEntity([this, &population] (AbstractEntity & entity) {
				this->visitEntityForRayTracing(population, entity);
				this->visitEntityForView(population, entity);
			});
		}
		else
		{
			this->visitSeenEntitiesForView(population, isSeen);
			/* A second walk with its own stamp: the sphere of the lists' reach around the camera. */
			this->visitSeenEntities(SectorTest{nullptr, {population.viewPosition, m_TLASDistance}}, [this, &population] (AbstractEntity & entity) { this->visitEntityForRayTracing(population, entity); });
		}

		this->snapshotParticlesEmitters();

		for ( const auto & emitter : m_particlesEmittersSnapshot )
		{
			auto & entity = emitter->parentEntity();

			if ( !entity.isFlagEnabled(AbstractEntity::HasRenderable) )
			{
				continue;
			}

			const auto instance = emitter->getRenderableInstance();

			if ( instance == nullptr || this->checkRenderableInstanceForRendering(population.checked, *instance) )
			{
				continue;
			}

			/* Before the first update of the emitter its box is the empty one. */
			const auto box = emitter->worldBoundingBoxForRendering(readSlot % RenderStateSlotCount);

			if ( !box.isValid() || instance->instanceCount() == 0 )
			{
				continue;
			}

			if ( !isSeen(box) )
			{
				continue;
			}

			const float distance = Vector3::distance(centreOf(box), population.viewPosition);

			if ( !isInDrawRange(*instance, distance) )
			{
				continue;
			}

			m_viewListsHeld.push_back(instance);
			this->insertIntoRenderLists(*instance, &entity.getWorldCoordinatesStateForRendering(readSlot), distance, population.viewPosition, population.isViewTarget, population.isLit(*instance));
		}

		m_particlesEmittersSnapshot.clear();

		return std::ranges::any_of(std::array{&m_renderListOpaque, &m_renderListTranslucent, &m_renderListOpaqueLighted, &m_renderListTranslucentLighted, &m_renderListTranslucentGB, &m_renderListTranslucentGBLighted}, [] (const RenderBatch::List * list) { return !list->empty(); });
	}

	bool
	SceneRenderer::prepareRender (const std::shared_ptr< Graphics::RenderTarget::Abstract > & renderTarget) noexcept
	{
		m_renderFrameSlot = m_sceneView.renderReadSlot();

		auto & bindless = m_renderer.bindlessTextureManager();
		m_frameBindlessTextureManager = bindless.usable() ? &bindless : nullptr;

		const bool result = this->populateRenderLists(renderTarget, m_sceneView.renderReadSlot());

		if ( renderTarget->renderTargetType() == Graphics::RenderTargetType::View )
		{
			{
				const Base::MutexLock lock{m_renderStatisticsMutex};

				m_viewRenderStatistics = m_viewRenderStatisticsCounting;
				m_shadowRenderStatistics = m_shadowRenderStatisticsAccumulating;
			}

			m_shadowRenderStatisticsAccumulating = {};

			const auto & viewMatrices = renderTarget->viewMatrices();
			const auto & previousProjection = viewMatrices.previousProjectionMatrix();

			m_instanceTransforms.setPreviousViewProjections(previousProjection * viewMatrices.previousViewMatrix(), previousProjection * viewMatrices.previousInfinityViewMatrix());
		}

		/* A view that sees nothing still uploads what was staged. */
		if ( !m_instanceTransforms.updateVideoMemory() )
		{
			TraceError{TracerTag} << "Unable to update the instance transforms SSBO to the video memory !";
		}

		m_frameDescriptorSet = m_instanceTransforms.descriptorSet(m_renderer.currentFrameIndex());

		/* The ray-tracing metadata rebuilds from the two ray-tracing lists, but not when the view saw nothing nor for a
		 * bake of one subject, whose lists hold that instance alone; without ray tracing it does nothing. */
		if ( result && renderTarget->isolatedInstance() == nullptr )
		{
			m_sceneMetaData.rebuild(m_renderListTLAS, m_renderListTLASLighted, m_frameBindlessTextureManager != nullptr ? &m_bindlessTextureSet : nullptr, m_renderer.currentFrameIndex(), m_sceneView.renderReadSlot(), renderTarget->viewMatrices().position(m_sceneView.renderReadSlot()));
		}

		return result;
	}

	void
	SceneRenderer::snapshotParticlesEmitters () noexcept
	{
		m_particlesEmittersSnapshot.clear();

		const Base::MutexLock lock{m_particlesEmittersMutex};

		std::erase_if(m_particlesEmitters, [] (const auto & emitter) { return emitter.expired(); });

		for ( const auto & emitter : m_particlesEmitters )
		{
			if ( auto locked = emitter.lock(); locked != nullptr )
			{
				m_particlesEmittersSnapshot.emplace_back(std::move(locked));
			}
		}
	}

	size_t
	SceneRenderer::particlesEmitterCount () const noexcept
	{
		const Base::MutexLock lock{m_particlesEmittersMutex};

		return static_cast< size_t >(std::ranges::count_if(m_particlesEmitters, [] (const auto & emitter) { return !emitter.expired(); }));
	}

	void
	SceneRenderer::updateParticlesEmitters (const Base::Any & data, bool added) noexcept
	{
		const auto * emitter = Base::anyValue< std::shared_ptr< Component::ParticlesEmitter > >(data, TracerTag);

		if ( emitter == nullptr || *emitter == nullptr )
		{
			return;
		}

		const Base::MutexLock lock{m_particlesEmittersMutex};

		const auto isThisOne = [&emitter] (const std::weak_ptr< Component::ParticlesEmitter > & entry) {
			return !entry.owner_before(*emitter) && !std::weak_ptr< Component::ParticlesEmitter >{*emitter}.owner_before(entry);
		};

		if ( added )
		{
			if ( std::ranges::none_of(m_particlesEmitters, isThisOne) )
			{
				m_particlesEmitters.emplace_back(*emitter);
			}

			return;
		}

		std::erase_if(m_particlesEmitters, [&isThisOne] (const auto & entry) { return entry.expired() || isThisOne(entry); });
	}
}
