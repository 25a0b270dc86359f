/*
 * Puts groups of touching bodies that have stayed still to sleep, and wakes them when their
 * support leaves or a member wakes. The methods share the workspace behind m_collisionPass, where
 * bodies, entities and boxes use the same index and slot 0 holds no entity. Between passes, the
 * memory is each trait's still count and island key, plus the boxes kept by rememberBodyBoxes().
 * wakeAroundDepartedBodies() must read those boxes before they are replaced, and must run before
 * propagateWaking(), which extends a waking to the whole island.
 */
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
		// The still count stops here; one more step would wrap it to 0 and make a long-still body
		// start over.
		constexpr uint16_t SaturatedStillPasses{0xFFFF};
		// The largest value, so that the first std::min() with a creation number replaces it.
		constexpr uint64_t NoIslandKey{std::numeric_limits< uint64_t >::max()};

		/** @brief The root of a body's island, halving the path on the way. */
		[[nodiscard]]
		uint32_t
		islandRoot (std::vector< uint32_t > & parents, uint32_t index) noexcept
		{
			// With parents[5] = 4, parents[4] = 2 and parents[2] = 2, a search from 5 relinks 5 to
			// 2 and ends there. It terminates because a parent index is never above its child's.
			while ( parents[index] != index )
			{
				parents[index] = parents[parents[index]];
				index = parents[index];
			}

			return index;
		}
	}

	// Leaves the island key in place on purpose: propagateWaking() finds the rest of the island by
	// it.
	void
	Scene::wakeBody (uint32_t bodyIndex) const noexcept
	{
		auto & workspace = *m_collisionPass;

		auto & body = workspace.bodies[bodyIndex];

		if ( bodyIndex == 0 || body.movable == nullptr || body.awake != 0 )
		{
			return;
		}

		auto & entity = *workspace.entities[bodyIndex];
		body.awake = 1;
		entity.getMovableTrait()->setStillCycles(0);
		entity.disableFlag(AbstractEntity::SimulationPaused);
	}

	// Works in two walks: the first gathers the keys of islands with an awake member, the second
	// wakes everyone who carries one of them.
	void
	Scene::propagateWaking () const noexcept
	{
		auto & workspace = *m_collisionPass;

		workspace.wakingIslandKeys.clear();

		for ( size_t index = 1; index < workspace.bodies.size(); ++index )
		{
			const auto & body = workspace.bodies[index];

			// An awake body with a key went to sleep with its island and has been woken since. Key
			// 0 means no island.
			if ( body.movable != nullptr && body.awake != 0 && body.movable->islandKey() != 0 )
			{
				workspace.wakingIslandKeys.push_back(body.movable->islandKey());
			}
		}

		if ( workspace.wakingIslandKeys.empty() )
		{
			return;
		}

		// The binary search below needs sorted keys; several awake members of one island leave
		// duplicates.
		std::sort(workspace.wakingIslandKeys.begin(), workspace.wakingIslandKeys.end());
		workspace.wakingIslandKeys.erase(std::unique(workspace.wakingIslandKeys.begin(), workspace.wakingIslandKeys.end()), workspace.wakingIslandKeys.end());

		for ( size_t index = 1; index < workspace.bodies.size(); ++index )
		{
			auto & body = workspace.bodies[index];

			if ( body.movable == nullptr )
			{
				continue;
			}

			auto & entity = *workspace.entities[index];
			auto & trait = *entity.getMovableTrait();

			if ( trait.islandKey() == 0 || !std::binary_search(workspace.wakingIslandKeys.begin(), workspace.wakingIslandKeys.end(), trait.islandKey()) )
			{
				continue;
			}

			// Cleared for members already awake too, or their old key would count as a new waking
			// in the next pass.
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
		auto & workspace = *m_collisionPass;

		/* A new ground may have left any sleeper without support. */
		if ( m_groundLevel.get() != workspace.lastPassGround )
		{
			workspace.lastPassGround = m_groundLevel.get();

			for ( uint32_t index = 1; index < workspace.bodies.size(); ++index )
			{
				this->wakeBody(index);
			}

			// Every sleeper is awake now, so looking for departed bodies would add nothing.
			return;
		}

		workspace.departedBoxes.clear();

		if ( !workspace.lastBodyBoxes.empty() )
		{
			workspace.currentBodyBoxes.clear();

			for ( size_t slot = 1; slot < workspace.entities.size(); ++slot )
			{
				// Only the creation numbers matter here; the empty box is filler. Slots cannot
				// serve for the comparison, as an entity may have another slot in the next pass.
				workspace.currentBodyBoxes.emplace(workspace.entities[slot]->creationNumber(), CollisionBox{});
			}

			for ( const auto & [creationNumber, box] : workspace.lastBodyBoxes )
			{
				if ( !workspace.currentBodyBoxes.contains(creationNumber) )
				{
					workspace.departedBoxes.push_back(box);
				}
			}
		}

		if ( workspace.departedBoxes.empty() )
		{
			return;
		}

		/* What rested on a departed entity would float: its sleepers wake, and their islands with them below. */
		for ( uint32_t index = 1; index < workspace.bodies.size(); ++index )
		{
			const auto & body = workspace.bodies[index];

			if ( body.movable == nullptr || body.awake != 0 )
			{
				continue;
			}

			const auto & box = workspace.worldBoxes[index];

			if ( std::any_of(workspace.departedBoxes.begin(), workspace.departedBoxes.end(), [&box] (const CollisionBox & departed) { return boxesOverlap(box, departed, CollisionMargin); }) )
			{
				this->wakeBody(index);
			}
		}
	}

	// Keeps where each body ended this pass, so that the next one still knows the place of an
	// entity that has gone.
	void
	Scene::rememberBodyBoxes () const noexcept
	{
		auto & workspace = *m_collisionPass;

		workspace.lastBodyBoxes.clear();

		for ( size_t slot = 1; slot < workspace.entities.size(); ++slot )
		{
			const auto & entity = *workspace.entities[slot];
			const auto & body = workspace.bodies[slot];

			/* Only the awake solved bodies moved since the boxes of the pass were taken. */
			if ( body.movable != nullptr && body.awake != 0 )
			{
				workspace.lastBodyBoxes.emplace(entity.creationNumber(), entity.collisionModel()->getAABB(entity.getWorldCoordinates()));
			}
			else
			{
				workspace.lastBodyBoxes.emplace(entity.creationNumber(), workspace.worldBoxes[slot]);
			}
		}
	}

	// Joins awake movable bodies in contact into islands, lets each member vote on sleep, then
	// puts to sleep the islands without a veto.
	void
	Scene::putStillIslandsToSleep () const noexcept
	{
		auto & workspace = *m_collisionPass;

		const auto count = static_cast< uint32_t >(workspace.bodies.size());

		workspace.islandParents.resize(count);

		for ( uint32_t index = 0; index < count; ++index )
		{
			workspace.islandParents[index] = index;
		}

		for ( const auto & manifold : workspace.manifolds )
		{
			const auto & bodyA = workspace.bodies[manifold.indexA];
			const auto & bodyB = workspace.bodies[manifold.indexB];

			// Immovable bodies must not join islands: two crates apart on the same floor would
			// otherwise keep each other awake.
			if ( manifold.indexA == 0 || manifold.indexB == 0 || bodyA.movable == nullptr || bodyB.movable == nullptr || bodyA.awake == 0 || bodyB.awake == 0 )
			{
				continue;
			}

			const auto rootA = islandRoot(workspace.islandParents, manifold.indexA);
			const auto rootB = islandRoot(workspace.islandParents, manifold.indexB);

			if ( rootA != rootB )
			{
				// The smaller index becomes the root. Contacts 3-5 and 5-7 give parents[5] = 3,
				// then parents[7] = 3: one island with root 3.
				workspace.islandParents[std::max(rootA, rootB)] = std::min(rootA, rootB);
			}
		}

		workspace.islandMaySleep.assign(count, 1);
		workspace.islandKeys.assign(count, NoIslandKey);

		for ( uint32_t index = 1; index < count; ++index )
		{
			const auto & body = workspace.bodies[index];

			if ( body.movable == nullptr || body.awake == 0 )
			{
				continue;
			}

			auto & entity = *workspace.entities[index];
			auto & trait = *entity.getMovableTrait();
			const auto root = islandRoot(workspace.islandParents, index);
			const auto linear = trait.linearVelocity().squaredLength();
			const auto angular = trait.angularVelocity().squaredLength();

			// Speeds are compared squared: 0.06 m/s gives 0.0036, above the limit, and restarts
			// the count.
			if ( linear >= StillSpeedSquared || angular >= StillSpeedSquared )
			{
				trait.setStillCycles(0);
				workspace.islandMaySleep[root] = 0;
			}
			else if ( const auto still = trait.stillCycles(); still != SaturatedStillPasses )
			{
				trait.setStillCycles(static_cast< uint16_t >(still + 1));

				// Here still is the count before this pass: 28 becomes 29 and vetoes, 29 becomes
				// 30 and lets the island sleep.
				if ( still < StillPassesToSleep - 1 )
				{
					workspace.islandMaySleep[root] = 0;
				}
			}

			// The lowest creation number names the island, since a root index means nothing in a
			// later pass.
			workspace.islandKeys[root] = std::min(workspace.islandKeys[root], entity.creationNumber());
		}

		// A separate loop, because a veto may come from the island's last member.
		for ( uint32_t index = 1; index < count; ++index )
		{
			const auto & body = workspace.bodies[index];

			if ( body.movable == nullptr || body.awake == 0 )
			{
				continue;
			}

			const auto root = islandRoot(workspace.islandParents, index);

			if ( workspace.islandMaySleep[root] == 0 )
			{
				continue;
			}

			auto & entity = *workspace.entities[index];
			auto & trait = *entity.getMovableTrait();
			trait.stopMovement();
			trait.setIslandKey(workspace.islandKeys[root]);

			// propagateWaking() takes key 0 for no island and does not reset the count there, so
			// it is reset now.
			if ( workspace.islandKeys[root] == 0 )
			{
				trait.setStillCycles(0);
			}

			entity.enableFlag(AbstractEntity::SimulationPaused);
		}
	}
}
