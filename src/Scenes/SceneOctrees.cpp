/* The scene's two octrees: building, rebuilding, placing the entities again and the statistics text. */

#include <cmath>
#include <sstream>

#include "AbstractEntity.hpp"
#include "Base/ListingLimit.hpp"
#include "Scene.hpp"
#include "SceneRenderer.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		/** @brief The cube of a scene's boundary. */
		[[nodiscard]]
		Base::Math::Space3D::AACuboid< float >
		sceneCube (float boundary) noexcept
		{
			const float high = std::max(boundary, -boundary);
			const float low = std::min(boundary, -boundary);

			return {{high, high, high}, {low, low, low}};
		}

		/** @brief A new root over the cube with an old root's settings (element limit, automatic removal), not expanded. */
		template< typename octree_t >
		[[nodiscard]]
		std::shared_ptr< octree_t >
		rootLike (const octree_t & previous, float boundary) noexcept
		{
			return std::make_shared< octree_t >(sceneCube(boundary), previous.elementLimit(), previous.isAutomaticRemovalEnabled());
		}

		/** @brief A change of the rendering octree's layout or of its outside set, told to the render side (none while the scene is made). */
		void
		noteRenderingOctreeChanged (SceneRenderer * sceneRenderer) noexcept
		{
			if ( sceneRenderer != nullptr )
			{
				sceneRenderer->noteRenderingContentChanged();
			}
		}

		/** @brief Builds one tree unless it exists (warning). */
		template< typename octree_t >
		void
		buildOctree (std::shared_ptr< octree_t > & octree, float boundary, size_t elementLimit, size_t reserveDepth, const char * existsWarning) noexcept
		{
			if ( octree != nullptr )
			{
				TraceWarning{Scene::TracerTag} << existsWarning;

				return;
			}

			octree = std::make_shared< octree_t >(sceneCube(boundary), elementLimit, false);

			if ( reserveDepth > 0 )
			{
				octree->reserve(reserveDepth);
			}
		}

		/** @brief One tree's part of the statistics text. */
		template< typename octree_t >
		void
		writeOctreeStatistics (std::ostream & out, const std::shared_ptr< octree_t > & octree, const char * title, const char * missing, bool showElements)
		{
			if ( octree == nullptr )
			{
				out << missing;

				return;
			}

			out << title << ":\nSector depth: " << octree->getDepth() << "\nSector count: " << octree->getSectorCount() << "\nRoot element count: " << octree->elements().size() << '\n';

			if ( showElements )
			{
				Base::ListingLimit listing;

				octree->forEachElement([&out, &listing] (const std::shared_ptr< AbstractEntity > & entity) {
					if ( listing.admit() )
					{
						out << "\t- " << entity->name() << '\n';
					}
				});

				out << listing.summary("\t", "elements");
			}
		}

		constexpr auto NullBoundaryRebuild{"The scene boundary is null ! Unable to rebuild an octree !"};
	}

	bool
	Scene::buildOctrees (const SceneOctreeOptions & options) noexcept
	{
		if ( m_boundary <= 0.0F )
		{
			TraceError{TracerTag} << "The scene boundary is null ! Unable to create an octree root sector !";

			return false;
		}

		{
			const Base::MutexLock lock{m_renderingOctreeMutex};

			buildOctree(m_renderingOctree, m_boundary, options.renderingElementLimit, options.renderingReserveDepth, "The rendering octree already exists !");
			noteRenderingOctreeChanged(m_sceneRenderer.get());
		}

		{
			const Base::MutexLock lock{m_physicsOctreeMutex};

			buildOctree(m_physicsOctree, m_boundary, options.physicsElementLimit, options.physicsReserveDepth, "The physics octree already exists !");
		}

		return true;
	}

	bool
	Scene::rebuildRenderingOctree (bool keepElements) noexcept
	{
		const Base::MutexLock lock{m_renderingOctreeMutex};

		if ( m_boundary <= 0.0F )
		{
			TraceError{TracerTag} << NullBoundaryRebuild;

			return false;
		}

		/* The new root takes the old one's settings: without a tree there is nothing to take them from. */
		if ( m_renderingOctree == nullptr )
		{
			TraceError{TracerTag} << "There is no rendering octree to rebuild !";

			return false;
		}

		auto octree = rootLike(*m_renderingOctree, m_boundary);

		std::vector< std::shared_ptr< AbstractEntity > > entities;

		if ( keepElements || m_walkedEntitiesInVisit )
		{
			m_renderingOctree->forEachElement([&entities] (const std::shared_ptr< AbstractEntity > & entity) {
				entities.push_back(entity);
			});
			entities.insert(entities.end(), m_entitiesOutsideRenderingOctree.begin(), m_entitiesOutsideRenderingOctree.end());
		}

		/* A visit in progress may be reading any of them. */
		for ( const auto & entity : entities )
		{
			this->keepWhileVisited(entity);
		}

		if ( !keepElements )
		{
			entities.clear();
		}

		m_entitiesOutsideRenderingOctree.clear();

		/* The old tree goes first: its sectors release the entities' links before the new tree takes them. */
		m_renderingOctree = std::move(octree);
		noteRenderingOctreeChanged(m_sceneRenderer.get());

		for ( const auto & entity : entities )
		{
			if ( entity->isFlagEnabled(AbstractEntity::HasRenderable) && !m_renderingOctree->insert(entity) )
			{
				m_entitiesOutsideRenderingOctree.insert(entity);
			}
		}

		return true;
	}

	bool
	Scene::rebuildPhysicsOctree (bool keepElements) noexcept
	{
		const Base::MutexLock lock{m_physicsOctreeMutex};

		if ( m_boundary <= 0.0F )
		{
			TraceError{TracerTag} << NullBoundaryRebuild;

			return false;
		}

		if ( m_physicsOctree == nullptr )
		{
			TraceError{TracerTag} << "There is no physics octree to rebuild !";

			return false;
		}

		auto octree = rootLike(*m_physicsOctree, m_boundary);

		std::vector< std::shared_ptr< AbstractEntity > > entities;

		if ( keepElements )
		{
			m_physicsOctree->forEachElement([&entities] (const std::shared_ptr< AbstractEntity > & entity) {
				entities.push_back(entity);
			});
		}

		m_physicsOctree = std::move(octree);

		/* The physics octree has no outside set: a refused entity is simply absent. */
		for ( const auto & entity : entities )
		{
			if ( !entity->isFlagEnabled(AbstractEntity::PhysicsExcluded) )
			{
				static_cast< void >(m_physicsOctree->insert(entity));
			}
		}

		return true;
	}

	void
	Scene::destroyOctrees () noexcept
	{
		{
			const Base::MutexLock lock{m_renderingOctreeMutex};

			if ( m_renderingOctree != nullptr )
			{
				if ( m_walkedEntitiesInVisit )
				{
					m_renderingOctree->forEachElement([this] (const std::shared_ptr< AbstractEntity > & entity) { this->keepWhileVisited(entity); });

					for ( const auto & entity : m_entitiesOutsideRenderingOctree )
					{
						this->keepWhileVisited(entity);
					}
				}

				m_renderingOctree.reset();
				m_entitiesOutsideRenderingOctree.clear();
				noteRenderingOctreeChanged(m_sceneRenderer.get());
			}
		}

		const Base::MutexLock lock{m_physicsOctreeMutex};

		m_physicsOctree.reset();
	}

	void
	Scene::checkEntityLocationInOctrees (const std::shared_ptr< AbstractEntity > & entity) const noexcept
	{
		if ( entity->isFlagEnabled(AbstractEntity::HasRenderable) )
		{
			const Base::MutexLock lock{m_renderingOctreeMutex};

			if ( m_renderingOctree != nullptr )
			{
				/* From the sector the entity is in: no search of the whole tree. An entity that stays in its sector
				 * changes nothing of the tree's layout (a split or a collapse takes it elsewhere), unless the tree
				 * collapses sectors, which re-homes it at the end of its sector's list. */
				const auto * sector = entity->octreeLinks().sector< false >();
				bool changed = false;

				if ( m_renderingOctree->reinsert(entity) )
				{
					changed = m_entitiesOutsideRenderingOctree.erase(entity) > 0 || entity->octreeLinks().sector< false >() != sector || m_renderingOctree->isAutomaticRemovalEnabled();
				}
				else
				{
					changed = m_entitiesOutsideRenderingOctree.insert(entity).second || sector != nullptr;
				}

				if ( changed )
				{
					noteRenderingOctreeChanged(m_sceneRenderer.get());
				}
			}
		}

		if ( entity->isFlagEnabled(AbstractEntity::PhysicsExcluded) )
		{
			return;
		}

		const auto * model = entity->collisionModel();

		/* Without a valid box the entity keeps its current place. */
		if ( model == nullptr || !model->getAABB(entity->getWorldCoordinates()).isValid() )
		{
			return;
		}

		const Base::MutexLock lock{m_physicsOctreeMutex};

		if ( m_physicsOctree != nullptr )
		{
			static_cast< void >(m_physicsOctree->reinsert(entity));
		}
	}

	bool
	Scene::isDisplacedSinceOctreePlacement (const AbstractEntity & entity) noexcept
	{
		/* 2^-23: the spacing of floats at 1. */
		constexpr float Threshold{1.0F / 8388608.0F};

		if ( !entity.hasLastOctreeLocation() )
		{
			return true;
		}

		const auto world = entity.getWorldCoordinates();
		const auto & last = entity.lastOctreeLocation();

		const auto differs = [] (const AbstractEntity::Vector3 & now, const AbstractEntity::Vector3 & then) {
			return std::abs(now[0] - then[0]) > Threshold || std::abs(now[1] - then[1]) > Threshold || std::abs(now[2] - then[2]) > Threshold;
		};

		return differs(world.position(), last.position) || differs(world.upwardVector(), last.upward) || differs(world.backwardVector(), last.backward);
	}

	void
	Scene::rehomeEntity (const std::shared_ptr< AbstractEntity > & entity) const noexcept
	{
		this->checkEntityLocationInOctrees(entity);

		const auto world = entity->getWorldCoordinates();

		entity->setLastOctreeLocation({world.position(), world.upwardVector(), world.backwardVector()});
	}

	void
	Scene::noteEntitiesListed () const noexcept
	{
		const Base::MutexLock lock{m_renderingOctreeMutex};

		m_entitiesMayBeListed = true;
	}

	void
	Scene::releaseLeftEntities () noexcept
	{
		std::vector< std::shared_ptr< AbstractEntity > > left;

		{
			const Base::MutexLock lock{m_renderingOctreeMutex};

			left.swap(m_entitiesLeftSinceFrame);
		}

		/* The last references may go here: an entity's destruction takes locks of its own, never the octree's. */
		left.clear();
	}

	void
	Scene::eraseFromOctrees (const std::shared_ptr< AbstractEntity > & entity) const noexcept
	{
		{
			const Base::MutexLock lock{m_renderingOctreeMutex};

			if ( m_entitiesMayBeListed && entity != nullptr )
			{
				m_entitiesLeftSinceFrame.push_back(entity);
			}

			if ( m_renderingOctree != nullptr )
			{
				this->keepWhileVisited(entity);
				static_cast< void >(m_renderingOctree->erase(entity, false));
				m_entitiesOutsideRenderingOctree.erase(entity);
				noteRenderingOctreeChanged(m_sceneRenderer.get());
			}
		}

		const Base::MutexLock lock{m_physicsOctreeMutex};

		if ( m_physicsOctree != nullptr )
		{
			static_cast< void >(m_physicsOctree->erase(entity, false));
		}
	}

	bool
	Scene::contains (const Base::Math::Vector< 3, float > & position) const noexcept
	{
		for ( size_t axis = 0; axis < 3; ++axis )
		{
			if ( position[axis] < -m_boundary || position[axis] > m_boundary )
			{
				return false;
			}
		}

		return true;
	}

	bool
	Scene::isOutsideRenderingOctree (const std::shared_ptr< AbstractEntity > & entity) const noexcept
	{
		const Base::MutexLock lock{m_renderingOctreeMutex};

		return m_entitiesOutsideRenderingOctree.contains(entity);
	}

	std::string
	Scene::getSectorSystemStatistics (bool showElements) const noexcept
	{
		const Base::MutexLock renderingLock{m_renderingOctreeMutex};
		const Base::MutexLock physicsLock{m_physicsOctreeMutex};

		std::ostringstream out;

		writeOctreeStatistics(out, m_renderingOctree, "Rendering octree ", "No rendering octree enabled !\n", showElements);
		writeOctreeStatistics(out, m_physicsOctree, "Physics octree ", "No physics octree enabled !\n", showElements);

		return out.str();
	}
}
