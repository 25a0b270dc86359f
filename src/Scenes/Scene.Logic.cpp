#include "Scene.hpp"

#include <algorithm>
#include <ranges>

#include "Audio/Ambience.hpp"
#include "Graphics/Renderable/AbstractBackground.hpp"
#include "Graphics/Renderer.hpp"

#include "Component/AbstractModifier.hpp"
#include "Node.hpp"
#include "NodeController.hpp"
#include "NodeCrawler.hpp"
#include "Component/CharacterController.hpp"
#include "StaticEntity.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		/* One cycle is one sixtieth of a second whatever the real time taken. */
		constexpr uint64_t CyclesPerSecond{60};
	}

	void
	Scene::processLogics (uint64_t engineCycle, bool physicalSimulation) noexcept
	{
		/* The clock, from the cycle count alone and in integers. */
		++m_cycle;
		m_lifetimeUS = m_cycle * 1'000'000 / CyclesPerSecond;
		m_lifetimeMS = static_cast< uint32_t >(m_cycle * 1'000'000 / (CyclesPerSecond * 1'000));

		/* The ambient light of the views: a background's photometry is read once its resource has loaded, and its
		 * lighting request waits for it too; without a background the light set's own ambient light is pushed at once. */
		if ( m_background == nullptr )
		{
			if ( m_ambientRefreshRequested.exchange(false) )
			{
				this->refreshAmbientLightProperties();
			}
		}
		else if ( m_background->isLoaded() )
		{
			if ( m_ambientRefreshRequested.exchange(false) )
			{
				this->refreshAmbientLightProperties();
			}

			if ( m_backgroundLightingPending.load() )
			{
				this->applyBackgroundLightingNow();
			}
		}

		/* The voices whose sound ended since the previous cycle give their sources back. */
		this->releaseWorldSounds(true);

		this->updateEnvironmentIBL();
		this->updateIBLDiffuseOwnership();

		m_nodeController->update();

		/* The nodes and the particle emitters are pushed by the modifiers alive now. */
		this->gatherCycleModifiers();

		this->processStaticEntitiesLogics(engineCycle);

		this->processNodesLogics(engineCycle);

		/* The scene visuals are ticked here once the scene has them. */

		if ( physicalSimulation )
		{
			this->resolveCollisions(m_movedEntities, m_physicsImpacts);
			this->processCollisionPassResults();
		}

		/* After the collisions and before the cycle counts as completed: the recorder sees the cycles done before this one. */
		m_physicsRecorder.sample(*this);

		/* The ground's visibility is updated here once the ground has one. */

		this->updateCSMCascades(m_renderer.mainRenderTarget());
		this->updateCloudShadows();

		if ( m_ambience != nullptr && m_ambience->state() == Audio::Ambience::State::Playing )
		{
			m_ambience->update();
		}

		++m_processedCycles;
	}

	void
	Scene::wakeStaticEntity (StaticEntity & entity) noexcept
	{
		if ( entity.m_wakeRequested.exchange(true) )
		{
			return;
		}

		auto self = entity.weak_from_this();

		const Base::MutexLock lock{m_wokenStaticEntitiesMutex};

		m_wokenStaticEntities.push_back(std::move(self));
	}

	size_t
	Scene::awakeStaticEntityCount () const noexcept
	{
		const Base::MutexLock lock{m_staticEntitiesMutex};

		return static_cast< size_t >(std::ranges::count_if(m_staticEntities | std::views::values, [] (const auto & entity) {
			return entity->m_awake || entity->m_wakeRequested.load();
		}));
	}

	std::vector< std::shared_ptr< StaticEntity > >
	Scene::takeWokenStaticEntities () noexcept
	{
		std::vector< std::shared_ptr< StaticEntity > > woken;

		const Base::MutexLock lock{m_wokenStaticEntitiesMutex};

		woken.reserve(m_wokenStaticEntities.size());

		/* Cleared under the lock: a wake after it lists the entity again, for the next cycle. */
		for ( const auto & weak : m_wokenStaticEntities )
		{
			if ( auto entity = weak.lock(); entity != nullptr )
			{
				entity->m_wakeRequested.store(false);
				woken.push_back(std::move(entity));
			}
		}

		m_wokenStaticEntities.clear();

		return woken;
	}

	void
	Scene::admitWokenStaticEntities (const std::vector< std::shared_ptr< StaticEntity > > & woken) noexcept
	{
		for ( const auto & entity : woken )
		{
			/* A removed entity (or one of another scene's name) is not the scene's any more. */
			if ( const auto found = m_staticEntities.find(entity->name()); found == m_staticEntities.end() || found->second != entity )
			{
				continue;
			}

			this->markUnpublished(entity);

			if ( !entity->m_awake )
			{
				entity->m_awake = true;
				m_awakeStaticEntities.push_back(entity);
			}
		}
	}

	void
	Scene::putInNameOrder (std::vector< std::shared_ptr< StaticEntity > > & entities) noexcept
	{
		/* Both lists keep their order between additions, which are few once the entities sleep. */
		constexpr auto byName = [] (const auto & left, const auto & right) { return left->name() < right->name(); };

		if ( !std::ranges::is_sorted(entities, byName) )
		{
			std::ranges::sort(entities, byName);
		}
	}

	void
	Scene::markUnpublished (const std::shared_ptr< StaticEntity > & entity) noexcept
	{
		constexpr uint8_t EverySlot{(1U << RenderStateSlotCount) - 1U};

		if ( entity->m_unpublishedSlots == 0 )
		{
			m_unpublishedStaticEntities.push_back(entity);
		}

		entity->m_unpublishedSlots = EverySlot;
	}

	void
	Scene::processStaticEntitiesLogics (uint64_t engineCycle) noexcept
	{
		/* Declared first, dropped last: a removed entity's last reference goes without the lock. */
		const auto woken = this->takeWokenStaticEntities();

		const Base::MutexLock lock{m_staticEntitiesMutex};

		this->admitWokenStaticEntities(woken);
		putInNameOrder(m_awakeStaticEntities);

		/* Only the awake ones: a sleeping entity did not change since it last ran and has nothing to do. */
		for ( const auto & entity : m_awakeStaticEntities )
		{
			/* A static entity never reports a move: a frame set from outside re-homes it as well. */
			const auto moved = entity->processLogics(*this, engineCycle);

			if ( moved || isDisplacedSinceOctreePlacement(*entity) )
			{
				this->rehomeEntity(entity);
			}

			/* What it did this cycle goes into every slot; without cycle work it sleeps until it changes. */
			this->markUnpublished(entity);
			entity->m_awake = entity->hasCycleWork();
		}

		std::erase_if(m_awakeStaticEntities, [] (const auto & entity) { return !entity->m_awake; });
	}

	void
	Scene::processNodesLogics (uint64_t engineCycle) noexcept
	{
		const Base::MutexLock lock{m_nodeTreeMutex};

		/* The root is not ticked. */
		NodeCrawler< Node > crawler{m_rootNode};

		while ( crawler.fetchNextNode() )
		{
			const auto & node = crawler.currentNode();

			if ( node->processLogics(*this, engineCycle) )
			{
				this->rehomeEntity(node);

				continue;
			}

			/* A node carried by an ancestor reports nothing; only a drawn one pays the world frame check. */
			if ( node->isFlagEnabled(AbstractEntity::HasRenderable) && isDisplacedSinceOctreePlacement(*node) )
			{
				this->rehomeEntity(node);
			}
		}

		/* A modifier of a discarded node must not outlive the node: the cycle lets them go before the trim. */
		this->releaseCycleModifiers();

		if ( m_rootNode != nullptr )
		{
			m_rootNode->trimTree();
		}
	}

	std::vector< std::shared_ptr< Component::AbstractModifier > >
	Scene::modifiers () const noexcept
	{
		std::vector< std::shared_ptr< Component::AbstractModifier > > live;

		const Base::MutexLock lock{m_modifiersMutex};

		live.reserve(m_modifiers.size());

		for ( const auto & entry : m_modifiers )
		{
			if ( auto modifier = entry.lock(); modifier != nullptr )
			{
				live.push_back(std::move(modifier));
			}
		}

		return live;
	}

	void
	Scene::gatherCycleModifiers () noexcept
	{
		m_cycleModifiers.clear();
		m_cycleForceFields.clear();

		{
			const Base::MutexLock lock{m_modifiersMutex};

			for ( auto entry = m_modifiers.begin(); entry != m_modifiers.end(); )
			{
				auto modifier = entry->lock();

				if ( modifier == nullptr )
				{
					entry = m_modifiers.erase(entry);

					continue;
				}

				m_cycleModifiers.push_back(std::move(modifier));
				++entry;
			}
		}

		for ( const auto & modifier : m_cycleModifiers )
		{
			m_cycleForceFields.push_back(modifier.get());
		}
	}

	void
	Scene::releaseCycleModifiers () noexcept
	{
		m_cycleForceFields.clear();
		m_cycleModifiers.clear();
	}

	void
	Scene::processCollisionPassResults () noexcept
	{
		/* An entity may be listed twice; the second placement finds it in place. */
		for ( const auto & entity : m_movedEntities )
		{
			this->rehomeEntity(entity);
		}

		std::vector< std::shared_ptr< AbstractEntity > > deferred;

		{
			const Base::MutexLock lock{m_deferredContentChangesMutex};
			deferred.swap(m_deferredContentChanges);
		}

		for ( const auto & entity : deferred )
		{
			this->onEntityContentModified(entity);
		}

		for ( const auto & character : this->steppedCharacterControllers() )
		{
			character->notifyEvents();
		}

		for ( const auto & [entity, impulse] : m_physicsImpacts )
		{
			/* Only nodes have a movable trait. */
			if ( const auto node = std::dynamic_pointer_cast< Node >(entity); node != nullptr )
			{
				node->onCollision(impulse);
			}
		}

		m_movedEntities.clear();
		m_physicsImpacts.clear();
	}

	void
	Scene::applyToAllEntities (void (AbstractEntity::*operation) () noexcept) noexcept
	{
		{
			const Base::MutexLock lock{m_staticEntitiesMutex};

			for ( const auto & [name, entity] : m_staticEntities )
			{
				((*entity).*operation)();
			}
		}

		const Base::MutexLock lock{m_nodeTreeMutex};

		NodeCrawler< Node > crawler{m_rootNode};

		while ( crawler.fetchNextNode() )
		{
			((*crawler.currentNode()).*operation)();
		}
	}

	void
	Scene::suspendAllEntities () noexcept
	{
		if ( m_ambience != nullptr )
		{
			m_ambience->suspend();
		}

		this->releaseWorldSounds(false);

		this->applyToAllEntities(&AbstractEntity::suspend);
	}

	void
	Scene::wakeupAllEntities () noexcept
	{
		if ( m_ambience != nullptr )
		{
			m_ambience->wakeup();
		}

		this->applyToAllEntities(&AbstractEntity::wakeup);
	}
}
