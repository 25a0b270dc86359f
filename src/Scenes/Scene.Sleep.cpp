#include "Scene.hpp"

#include <algorithm>
#include <limits>

#include "AbstractEntity.hpp"
#include "CollisionPass.hpp"
#include "Physics/MovableTrait.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		/** @brief Below this squared speed (0.05 m/s, 0.05 rad/s) a body is still. */
		constexpr float StillSpeedSquared{0.0025000002F};
		/** @brief The still passes in a row after which an island may sleep. */
		constexpr uint16_t StillPassesToSleep{30};
		constexpr uint16_t SaturatedStillPasses{0xFFFF};
		constexpr uint64_t NoIslandKey{std::numeric_limits< uint64_t >::max()};

		/** @brief The root of a body's island, halving the path on the way. */
		[[nodiscard]]
		uint32_t
		islandRoot (std::vector< uint32_t > & parents, uint32_t index) noexcept
		{
			while ( parents[index] != index )
			{
				parents[index] = parents[parents[index]];
				index = parents[index];
			}

			return index;
		}
	}

	void
	Scene::wakeBody (uint32_t bodyIndex) const noexcept
	{
		auto & body = m_physicsBodies[bodyIndex];

		if ( bodyIndex == 0 || body.movable == nullptr || body.awake != 0 )
		{
			return;
		}

		auto & entity = *m_physicsEntities[bodyIndex];
		body.awake = 1;
		entity.getMovableTrait()->setStillCycles(0);
		entity.disableFlag(AbstractEntity::SimulationPaused);
	}

	void
	Scene::propagateWaking () const noexcept
	{
		m_wakingIslandKeys.clear();

		for ( size_t index = 1; index < m_physicsBodies.size(); ++index )
		{
			const auto & body = m_physicsBodies[index];

			if ( body.movable != nullptr && body.awake != 0 && body.movable->islandKey() != 0 )
			{
				m_wakingIslandKeys.push_back(body.movable->islandKey());
			}
		}

		if ( m_wakingIslandKeys.empty() )
		{
			return;
		}

		std::sort(m_wakingIslandKeys.begin(), m_wakingIslandKeys.end());
		m_wakingIslandKeys.erase(std::unique(m_wakingIslandKeys.begin(), m_wakingIslandKeys.end()), m_wakingIslandKeys.end());

		for ( size_t index = 1; index < m_physicsBodies.size(); ++index )
		{
			auto & body = m_physicsBodies[index];

			if ( body.movable == nullptr )
			{
				continue;
			}

			auto & entity = *m_physicsEntities[index];
			auto & trait = *entity.getMovableTrait();

			if ( trait.islandKey() == 0 || !std::binary_search(m_wakingIslandKeys.begin(), m_wakingIslandKeys.end(), trait.islandKey()) )
			{
				continue;
			}

			trait.setIslandKey(0);
			trait.setStillCycles(0);

			if ( body.awake == 0 )
			{
				body.awake = 1;
				entity.disableFlag(AbstractEntity::SimulationPaused);
			}
		}
	}

	void
	Scene::wakeAroundDepartedBodies () const noexcept
	{
		/* A new ground may have left any sleeper without support. */
		if ( m_groundLevel.get() != m_lastPassGround )
		{
			m_lastPassGround = m_groundLevel.get();

			for ( uint32_t index = 1; index < m_physicsBodies.size(); ++index )
			{
				this->wakeBody(index);
			}

			return;
		}

		m_departedBoxes.clear();

		if ( !m_lastBodyBoxes.empty() )
		{
			m_currentBodyBoxes.clear();

			for ( size_t slot = 1; slot < m_physicsEntities.size(); ++slot )
			{
				m_currentBodyBoxes.emplace(m_physicsEntities[slot]->creationNumber(), CollisionBox{});
			}

			for ( const auto & [creationNumber, box] : m_lastBodyBoxes )
			{
				if ( !m_currentBodyBoxes.contains(creationNumber) )
				{
					m_departedBoxes.push_back(box);
				}
			}
		}

		if ( m_departedBoxes.empty() )
		{
			return;
		}

		/* What rested on a departed entity would float: its sleepers wake, and their islands with them below. */
		for ( uint32_t index = 1; index < m_physicsBodies.size(); ++index )
		{
			const auto & body = m_physicsBodies[index];

			if ( body.movable == nullptr || body.awake != 0 )
			{
				continue;
			}

			const auto & box = m_physicsWorldBoxes[index];

			if ( std::any_of(m_departedBoxes.begin(), m_departedBoxes.end(), [&box] (const CollisionBox & departed) { return boxesOverlap(box, departed, CollisionMargin); }) )
			{
				this->wakeBody(index);
			}
		}
	}

	void
	Scene::rememberBodyBoxes () const noexcept
	{
		m_lastBodyBoxes.clear();

		for ( size_t slot = 1; slot < m_physicsEntities.size(); ++slot )
		{
			const auto & entity = *m_physicsEntities[slot];
			const auto & body = m_physicsBodies[slot];

			/* Only the awake solved bodies moved since the boxes of the pass were taken. */
			if ( body.movable != nullptr && body.awake != 0 )
			{
				m_lastBodyBoxes.emplace(entity.creationNumber(), entity.collisionModel()->getAABB(entity.getWorldCoordinates()));
			}
			else
			{
				m_lastBodyBoxes.emplace(entity.creationNumber(), m_physicsWorldBoxes[slot]);
			}
		}
	}

	void
	Scene::putStillIslandsToSleep () const noexcept
	{
		const auto count = static_cast< uint32_t >(m_physicsBodies.size());

		m_islandParents.resize(count);

		for ( uint32_t index = 0; index < count; ++index )
		{
			m_islandParents[index] = index;
		}

		for ( const auto & manifold : m_physicsManifolds )
		{
			const auto & bodyA = m_physicsBodies[manifold.indexA];
			const auto & bodyB = m_physicsBodies[manifold.indexB];

			if ( manifold.indexA == 0 || manifold.indexB == 0 || bodyA.movable == nullptr || bodyB.movable == nullptr || bodyA.awake == 0 || bodyB.awake == 0 )
			{
				continue;
			}

			const auto rootA = islandRoot(m_islandParents, manifold.indexA);
			const auto rootB = islandRoot(m_islandParents, manifold.indexB);

			if ( rootA != rootB )
			{
				m_islandParents[std::max(rootA, rootB)] = std::min(rootA, rootB);
			}
		}

		m_islandMaySleep.assign(count, 1);
		m_islandKeys.assign(count, NoIslandKey);

		for ( uint32_t index = 1; index < count; ++index )
		{
			const auto & body = m_physicsBodies[index];

			if ( body.movable == nullptr || body.awake == 0 )
			{
				continue;
			}

			auto & entity = *m_physicsEntities[index];
			auto & trait = *entity.getMovableTrait();
			const auto root = islandRoot(m_islandParents, index);
			const auto linear = trait.linearVelocity().squaredLength();
			const auto angular = trait.angularVelocity().squaredLength();

			if ( linear >= StillSpeedSquared || angular >= StillSpeedSquared )
			{
				trait.setStillCycles(0);
				m_islandMaySleep[root] = 0;
			}
			else if ( const auto still = trait.stillCycles(); still != SaturatedStillPasses )
			{
				trait.setStillCycles(static_cast< uint16_t >(still + 1));

				if ( still < StillPassesToSleep - 1 )
				{
					m_islandMaySleep[root] = 0;
				}
			}

			m_islandKeys[root] = std::min(m_islandKeys[root], entity.creationNumber());
		}

		for ( uint32_t index = 1; index < count; ++index )
		{
			const auto & body = m_physicsBodies[index];

			if ( body.movable == nullptr || body.awake == 0 )
			{
				continue;
			}

			const auto root = islandRoot(m_islandParents, index);

			if ( m_islandMaySleep[root] == 0 )
			{
				continue;
			}

			auto & entity = *m_physicsEntities[index];
			auto & trait = *entity.getMovableTrait();
			trait.stopMovement();
			trait.setIslandKey(m_islandKeys[root]);

			if ( m_islandKeys[root] == 0 )
			{
				trait.setStillCycles(0);
			}

			entity.enableFlag(AbstractEntity::SimulationPaused);
		}
	}
}
