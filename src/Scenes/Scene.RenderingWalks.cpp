#include "Scene.hpp"

#include <ranges>
#include <vector>

#include "AbstractEntity.hpp"
#include "Base/Math/Space3D/OverlapTests.hpp"
#include "Graphics/Frustum.hpp"
#include "Node.hpp"
#include "NodeCrawler.hpp"
#include "StaticEntity.hpp"

namespace Ovl::Scenes
{
	using Vector3 = Base::Math::Vector< 3, float >;
	using Box = Base::Math::Space3D::AACuboid< float >;

	namespace
	{
		/** @brief How far ahead in a sector the walk asks for an entity's stamp (the line the visit reads first). */
		constexpr size_t WalkPrefetchDistance{8};

		/**
		 * @brief Whether a box lies wholly in a frustum: its corner nearest along each plane's normal is on the inner
		 * side (the near plane left out of a shadow-caster volume), as Frustum::isSeeing() tests the farthest one.
		 */
		[[nodiscard]]
		bool
		wholeInFrustum (const Graphics::Frustum & frustum, const Box & box) noexcept
		{
			using Plane = Graphics::Frustum::PlaneIndex;

			for ( const auto index : {Plane::Right, Plane::Left, Plane::Bottom, Plane::Top, Plane::Far, Plane::Near} )
			{
				if ( index == Plane::Near && frustum.isShadowCasterVolume() )
				{
					continue;
				}

				const auto & plane = frustum.plane(index);
				const Vector3 corner{
					plane.normal[0] >= 0.0F ? box.minimum[0] : box.maximum[0],
					plane.normal[1] >= 0.0F ? box.minimum[1] : box.maximum[1],
					plane.normal[2] >= 0.0F ? box.minimum[2] : box.maximum[2]
				};

				if ( ((0.0F + plane.normal[0] * corner[0]) + plane.normal[1] * corner[1]) + plane.normal[2] * corner[2] + plane.distance < 0.0F )
				{
					return false;
				}
			}

			return true;
		}
	}

	bool
	SceneSectorTest::operator() (const Box & box) const noexcept
	{
		return frustum != nullptr ? frustum->isSeeing(box) : Base::Math::Space3D::isColliding(sphere, box);
	}

	bool
	SceneSectorTest::containsWhole (const Box & box) const noexcept
	{
		return frustum != nullptr && wholeInFrustum(*frustum, box);
	}

	void
	Scene::walkRenderingSector (const RenderingOctree & sector, const SectorTest & isSeen, uint64_t stamp, EntityList & output, std::vector< Box > & wholeSectors, uint32_t wholeSector) noexcept
	{
		/* The last sub-sector continues the loop instead of recursing: one frame less per level. */
		const RenderingOctree * current = &sector;

		while ( current != nullptr )
		{
			/* Below a wholly seen sector every sector is seen: no test. */
			if ( wholeSector == CollectedEntity::NoWholeSector )
			{
				if ( !isSeen(current->box()) )
				{
					return;
				}

				if ( isSeen.containsWhole(current->box()) )
				{
					wholeSector = static_cast< uint32_t >(wholeSectors.size());
					wholeSectors.push_back(current->box());
				}
			}

			const auto elements = current->elements();

			for ( size_t index = 0; index < elements.size(); ++index )
			{
				if ( index + WalkPrefetchDistance < elements.size() )
				{
					elements[index + WalkPrefetchDistance]->prefetchForRendering();
				}

				auto * entity = elements[index].get();

				if ( entity->walkStamp() != stamp )
				{
					entity->setWalkStamp(stamp);
					output.push_back({entity, wholeSector});
				}
			}

			if ( !current->isExpanded() )
			{
				return;
			}

			const auto & subSectors = current->subSectors();

			for ( size_t slot = 0; slot + 1 < subSectors.size(); ++slot )
			{
				if ( subSectors[slot] != nullptr )
				{
					walkRenderingSector(*subSectors[slot], isSeen, stamp, output, wholeSectors, wholeSector);
				}
			}

			current = subSectors.back().get();
		}
	}

	void
	Scene::collectRenderingEntities (const SectorTest & isSeen, EntityList & output, std::vector< Box > & wholeSectors) noexcept
	{
		output.clear();
		wholeSectors.clear();

		const Base::MutexLock lock{m_renderingOctreeMutex};

		if ( m_renderingOctree == nullptr )
		{
			return;
		}

		const uint64_t stamp = ++m_octreeWalkStamp;

		walkRenderingSector(*m_renderingOctree, isSeen, stamp, output, wholeSectors, CollectedEntity::NoWholeSector);

		for ( const auto & entity : m_entitiesOutsideRenderingOctree )
		{
			if ( entity->walkStamp() != stamp )
			{
				entity->setWalkStamp(stamp);
				output.push_back({entity.get()});
			}
		}

		/* From here on the octree hands what it drops to keepWhileVisited(), and the lists may point at what it walked. */
		m_walkedEntitiesInVisit = true;
		m_entitiesMayBeListed = true;
	}

	void
	Scene::keepWhileVisited (const std::shared_ptr< AbstractEntity > & entity) const noexcept
	{
		if ( m_walkedEntitiesInVisit && entity != nullptr )
		{
			m_entitiesLeftDuringVisit.emplace_back(entity);
		}
	}

	void
	Scene::endWalkedEntitiesVisit () noexcept
	{
		std::vector< std::shared_ptr< AbstractEntity > > left;

		{
			const Base::MutexLock lock{m_renderingOctreeMutex};

			m_walkedEntitiesInVisit = false;
			left.swap(m_entitiesLeftDuringVisit);
		}

		/* The last references may go here: an entity's destruction takes locks of its own, never the octree's. */
		left.clear();
	}

	void
	Scene::visitEveryEntity (const std::function< void (AbstractEntity &) > & visitor) noexcept
	{
		this->noteEntitiesListed();

		{
			const Base::MutexLock lock{m_staticEntitiesMutex};

			for ( const auto & entity : m_staticEntities | std::views::values )
			{
				visitor(*entity);
			}
		}

		const Base::MutexLock lock{m_nodeTreeMutex};

		if ( m_rootNode == nullptr )
		{
			return;
		}

		NodeCrawler< Node > crawler{m_rootNode};

		while ( crawler.fetchNextNode() )
		{
			visitor(*crawler.currentNode());
		}
	}

	bool
	Scene::hasRenderingOctree () const noexcept
	{
		const Base::MutexLock lock{m_renderingOctreeMutex};

		return m_renderingOctree != nullptr;
	}
}
