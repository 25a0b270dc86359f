/*
 * Sweeps the awake bodies along the path of their step, so that a fast one does not pass through
 * thin geometry between two steps. The pass first lists the obstacles, with moving ones placed
 * where their step ends, then treats the bodies one by one in index order. A body that hits
 * something is pulled back to just before the hit, its obstacle entry is refreshed for the bodies
 * still to come, and its velocity is answered with a bounce. All of it works on the shared
 * collision workspace, whose frames hold the poses at the start of the step while the body
 * positions already stand at its end.
 */
#include "Scene.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "AbstractEntity.hpp"
#include "CollisionPass.hpp"
#include "GroundLevelInterface.hpp"
#include "Physics/MovableTrait.hpp"
#include "Physics/NarrowPhase.hpp"
#include "Physics/TriangleMeshCollisionModel.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using Vector3 = CollisionVector3;
		using Physics::CollisionModelType;

		/** @brief No obstacle: the entry of a body that is not a moving obstacle. */
		constexpr uint32_t NoObstacle{std::numeric_limits< uint32_t >::max()};
		/** @brief How far before its first hit a swept body stops, along its path. */
		constexpr float SweepStandOff{0.005F};
		/** @brief The smallest step that is swept. */
		constexpr float SweepThreshold{0.02F};
		/** @brief The approach speed below which a hit reports no impact. */
		constexpr float ImpactSpeed{0.05F};

		/** @brief The earliest hit of one sweep: fraction, normal, point, restitution and the moving body hit (0: none). */
		struct SweepHit
		{
			Vector3 normal{};
			Vector3 point{};
			// Starts at the whole step: a hit is kept only when strictly nearer, and a value still
			// at 1 means nothing was hit.
			float fraction{1.0F};
			float restitution{0.0F};
			uint32_t body{0};
		};

		// Decides both which bodies are swept and which obstacles count as moving.
		[[nodiscard]] bool isAwakeSolved (const Physics::SoftStepSolver::Body & body) noexcept { return body.movable != nullptr && body.awake != 0; }
	}

	// Rebuilds the obstacle list, the index from body to obstacle and the moving obstacles sorted
	// by minimum X. It must run before any body is swept, since the sweeps read all three.
	void
	Scene::collectContinuousObstacles () const noexcept
	{
		auto & workspace = *m_collisionPass;

		workspace.continuousObstacles.clear();
		workspace.movingObstacleOrder.clear();
		workspace.obstacleIndexByBody.assign(workspace.bodies.size(), NoObstacle);

		// Slot 0 is left out, which lets body index 0 mean "no moving body" in a hit.
		for ( size_t slot = 1; slot < workspace.entities.size(); ++slot )
		{
			const auto & entity = *workspace.entities[slot];

			if ( !entity.hasCollisionModel() || entity.isFlagEnabled(AbstractEntity::PhysicsExcluded) )
			{
				continue;
			}

			auto frame = workspace.frames[slot];
			const auto & body = workspace.bodies[slot];
			const bool moving = isAwakeSolved(body);

			if ( moving )
			{
				// The frame is a copy, so the workspace keeps the starting pose that the body's
				// own sweep needs.
				frame.setPosition(frame.position() + body.deltaPosition);
				workspace.obstacleIndexByBody[slot] = static_cast< uint32_t >(workspace.continuousObstacles.size());
			}

			const auto * model = entity.collisionModel();
			// A moving obstacle needs a new box at its end pose; the others reuse the one already
			// computed.
			workspace.continuousObstacles.push_back({frame, moving ? model->getAABB(frame) : workspace.worldBoxes[slot], model, static_cast< uint32_t >(slot), moving});
		}

		workspace.widestMovingObstacle = 0.0F;

		for ( uint32_t index = 0; index < workspace.continuousObstacles.size(); ++index )
		{
			if ( const auto & obstacle = workspace.continuousObstacles[index]; obstacle.moving )
			{
				workspace.movingObstacleOrder.emplace_back(obstacle.worldBox.minimum[0], index);
				workspace.widestMovingObstacle = std::max(workspace.widestMovingObstacle, obstacle.worldBox.maximum[0] - obstacle.worldBox.minimum[0]);
			}
		}

		// Equal minima are ordered by body index, because std::sort does not keep the order of
		// equal elements and the result must not depend on it.
		std::sort(workspace.movingObstacleOrder.begin(), workspace.movingObstacleOrder.end(), [&workspace] (const auto & lhs, const auto & rhs) {
			if ( lhs.first != rhs.first )
			{
				return lhs.first < rhs.first;
			}

			return workspace.continuousObstacles[lhs.second].bodyIndex < workspace.continuousObstacles[rhs.second].bodyIndex;
		});
	}

	void
	Scene::sweepFastBodies (std::vector< PhysicsImpact > & physicsImpacts) const noexcept
	{
		auto & workspace = *m_collisionPass;

		this->collectContinuousObstacles();

		// The longest pull-back so far, carried from one body to the next.
		float margin = 0.0F;

		for ( uint32_t index = 1; index < workspace.bodies.size(); ++index )
		{
			if ( isAwakeSolved(workspace.bodies[index]) && workspace.entities[index]->hasCollisionModel() )
			{
				this->sweepBody(index, margin, physicsImpacts);
			}
		}
	}

	void
	Scene::sweepBody (uint32_t bodyIndex, float & margin, std::vector< PhysicsImpact > & physicsImpacts) const noexcept
	{
		auto & workspace = *m_collisionPass;

		auto & body = workspace.bodies[bodyIndex];
		const auto & entity = workspace.entities[bodyIndex];
		const auto & model = *entity->collisionModel();
		const auto & frame = workspace.frames[bodyIndex];
		const auto displacement = body.deltaPosition;
		const auto length = displacement.length();

		// Short steps are left alone: a core radius of 0.1 gives a limit of 0.05, one of 0.01 the
		// floor of 0.02. Written as a negation, the test also turns away a NaN length, and past it
		// the length is safely above zero for the division below.
		if ( !(length > std::max(SweepThreshold, 0.5F * Physics::NarrowPhase::coreRadius(model, frame))) )
		{
			return;
		}

		// The box covers the start pose, the end pose and the space between, and serves as the
		// broad filter for every candidate.
		auto swept = workspace.worldBoxes[bodyIndex];
		const CollisionBox moved{swept.maximum + displacement, swept.minimum + displacement};
		swept.merge(moved);

		const auto bounciness = entity->bodyPhysicalProperties().bounciness();
		SweepHit best;

		if ( m_groundLevel != nullptr )
		{
			ContinuousGroundSweep ground{model, frame, displacement};
			m_groundLevel->visitTriangles(swept, ground);

			if ( ground.found() && ground.fraction() < best.fraction )
			{
				best = {ground.normal(), ground.point(), ground.fraction(), std::max(0.0F, bounciness), 0};
			}
		}

		const auto test = [&] (const ContinuousObstacle & obstacle) {
			if ( obstacle.bodyIndex == bodyIndex || !boxesOverlap(obstacle.worldBox, swept) )
			{
				return;
			}

			// A hit on an obstacle that does not move is stored with body 0, so it is answered
			// like the ground, with no second velocity to change.
			const auto keep = [&] (const Physics::NarrowPhase::CastHit & hit) {
				const auto & other = *workspace.entities[obstacle.bodyIndex];
				best = {hit.normal, hit.point, hit.fraction, std::max(other.bodyPhysicalProperties().bounciness(), bounciness), obstacle.moving ? obstacle.bodyIndex : 0};
			};

			if ( obstacle.model->modelType() == CollisionModelType::TriangleMesh )
			{
				const auto & mesh = static_cast< const Physics::TriangleMeshCollisionModel & >(*obstacle.model);

				forEachMeshTriangle(mesh, obstacle.frame, swept, [&] (const WorldMeshTriangle & triangle) {
					Physics::NarrowPhase::CastHit hit;

					// Hits that overlap from the start are ignored, as they give no moment of
					// entry. The mesh filter comes last, so it only judges triangles nearer than
					// the best hit.
					if ( Physics::NarrowPhase::sweepCore(model, frame, displacement, triangle.triangle, hit) && !hit.initiallyOverlapping && hit.fraction < best.fraction && Physics::NarrowPhase::acceptMeshHit(triangle.triangle, triangle.normal, triangle.activeEdges, mesh.isTwoSided(), hit) )
					{
						keep(hit);
					}
				});

				return;
			}

			Physics::NarrowPhase::CastHit hit;

			if ( Physics::NarrowPhase::sweepCore(model, frame, displacement, *obstacle.model, obstacle.frame, hit) && !hit.initiallyOverlapping && hit.fraction < best.fraction )
			{
				keep(hit);
			}
		};

		for ( const auto & obstacle : workspace.continuousObstacles )
		{
			if ( !obstacle.moving )
			{
				test(obstacle);
			}
		}

		/* The moving obstacles by their minimum X, the window widened by the widest of them and by the pull-backs so far. */
		const auto lower = swept.minimum[0] - workspace.widestMovingObstacle - margin;
		const auto upper = swept.maximum[0] + margin;
		// The list is sorted by minimum X, not by maximum, so the search starts one widest box
		// early: with a sweep from X 10 and a widest box of 3, an obstacle starting at 7 may still
		// reach it.
		auto entry = std::lower_bound(workspace.movingObstacleOrder.begin(), workspace.movingObstacleOrder.end(), lower, [] (const auto & item, float key) { return item.first < key; });

		for ( ; entry != workspace.movingObstacleOrder.end() && entry->first <= upper; ++entry )
		{
			test(workspace.continuousObstacles[entry->second]);
		}

		// A hit counts only if the body's end position lies behind the plane of the hit; a body
		// that merely grazes the surface keeps its whole step.
		if ( !(best.fraction < 1.0F) || !(Vector3::dotProduct(body.position - best.point, best.normal) < 0.0F) )
		{
			return;
		}

		/* Pulled back to just before the hit. */
		const auto travel = std::max(0.0F, best.fraction * length - SweepStandOff);
		// For example, a step of 0.5 with a hit at fraction 0.4 travels 0.195, which is 0.39 of
		// the displacement.
		const auto shortened = displacement * (travel / length);
		body.position += shortened - displacement;
		body.deltaPosition = shortened;

		// Bodies swept later then meet this one where it really stops.
		if ( const auto obstacleIndex = workspace.obstacleIndexByBody[bodyIndex]; obstacleIndex != NoObstacle )
		{
			auto & obstacle = workspace.continuousObstacles[obstacleIndex];
			obstacle.frame.setPosition(frame.position() + shortened);
			obstacle.worldBox = obstacle.model->getAABB(obstacle.frame);
		}

		// The sorted minima are not updated after a pull-back, so the search window grows by the
		// largest shift instead.
		margin = std::max(margin, (displacement - shortened).length());

		/* The answer of the hit. */
		auto & velocity = body.linearVelocity;

		if ( best.body == 0 )
		{
			const auto normalSpeed = Vector3::dotProduct(velocity, best.normal);

			if ( normalSpeed < 0.0F )
			{
				// With a normal speed of -4 and a restitution of 0.5, 6 is added along the normal
				// and the body leaves at 2.
				velocity -= best.normal * (normalSpeed * (1.0F + best.restitution));

				if ( normalSpeed < -ImpactSpeed )
				{
					reportImpact(entity, -normalSpeed, physicsImpacts);
				}
			}

			return;
		}

		auto & other = workspace.bodies[best.body];
		const auto normalSpeed = Vector3::dotProduct(velocity - other.linearVelocity, best.normal);
		const auto inverseMasses = other.inverseMass + body.inverseMass;

		// Bodies already separating need no answer, and two zero inverse masses would divide by
		// zero.
		if ( !(normalSpeed < 0.0F) || !(inverseMasses > 0.0F) )
		{
			return;
		}

		// The impulse is shared by inverse mass: with both at 1, a closing speed of 4 and a
		// restitution of 0.5, it is 3, and the pair separates at 2.
		const auto impulse = -(1.0F + best.restitution) * normalSpeed / inverseMasses;
		velocity += best.normal * (impulse * body.inverseMass);
		other.linearVelocity -= best.normal * (impulse * other.inverseMass);

		if ( normalSpeed < -ImpactSpeed )
		{
			reportImpact(entity, -normalSpeed, physicsImpacts);

			if ( isAwakeSolved(other) )
			{
				reportImpact(workspace.entities[best.body], -normalSpeed, physicsImpacts);
			}
		}
	}
}
