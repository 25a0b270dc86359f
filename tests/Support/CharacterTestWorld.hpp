/*
 * Answers a character controller's collision queries from a plain list of boxes, with no scene or
 * solver behind it. A test adds boxes, sets their velocity or pushable flag through the returned
 * reference, then lets the controller call the sweep and the penetration query, which both walk
 * the whole list. An obstacle's position in that list is its body index. Pushes are kept for the
 * test to inspect and move nothing.
 */
#pragma once

/* A character world over the narrow phase: static or moving boxes, swept and separated with the engine's own
 * capsule casts and manifolds; pushes are recorded. */

#include <limits>
#include <memory>
#include <vector>

#include "Physics/BoxCollisionModel.hpp"
#include "Physics/CharacterController.hpp"
#include "Physics/NarrowPhase.hpp"

namespace Ovl::Tests
{
	class CharacterTestWorld final : public Physics::CharacterWorldInterface
	{
		public:

			struct Obstacle
			{
				std::unique_ptr< Physics::BoxCollisionModel > model;
				Base::Math::CartesianFrame< float > frame;
				Vector3 velocity{};
				bool pushable{false};
			};

			struct Push
			{
				uint32_t bodyIndex;
				Vector3 point;
				Vector3 impulse;
			};

			/** A box of half extents centred at a position, turned about Y by an angle (radians). */
			Obstacle &
			addBox (const Vector3 & centre, const Vector3 & half, float yaw = 0.0F)
			{
				// The reference returned points into the vector, so it holds only until the next
				// box is added: set the velocity and the pushable flag before that.
				auto & obstacle = m_obstacles.emplace_back();
				obstacle.model = std::make_unique< Physics::BoxCollisionModel >(Base::Math::Space3D::AACuboid< float >{half, -half}, true);
				// The last vector is the local Z axis turned about Y: yaw 0 gives (0, 0, 1), a yaw
				// of pi/2 gives (1, 0, 0).
				obstacle.frame = Base::Math::CartesianFrame< float >{centre, {0, 1, 0}, {std::sin(yaw), 0, std::cos(yaw)}};

				return obstacle;
			}

			/** A floor whose top is at height y. */
			Obstacle & addFloor (float y = 0.0F) { return this->addBox({0, y - 1.0F, 0}, {50, 1, 50}); }

			[[nodiscard]] std::vector< Obstacle > & obstacles () noexcept { return m_obstacles; }
			[[nodiscard]] const std::vector< Push > & pushes () const noexcept { return m_pushes; }

			bool
			sweep (const Base::Math::Space3D::Capsule< float > & capsule, const Vector3 & displacement, Hit & hit) const noexcept override
			{
				bool found = false;
				float nearest = std::numeric_limits< float >::max();

				for ( uint32_t index = 0; index < m_obstacles.size(); ++index )
				{
					const auto & obstacle = m_obstacles[index];
					Physics::NarrowPhase::CastHit cast;

					// Keeps the earliest hit along the displacement: after fractions 0.5 then 0.3
					// the second replaces the first, while a later 0.3 is dropped, so the lowest
					// index wins a tie. Without any hit, the caller's hit stays untouched.
					if ( !Physics::NarrowPhase::sweepCapsule(capsule, displacement, *obstacle.model, obstacle.frame, cast) || cast.fraction >= nearest )
					{
						continue;
					}

					nearest = cast.fraction;
					found = true;
					hit.point = cast.point;
					hit.normal = cast.normal;
					hit.velocity = obstacle.velocity;
					// One above the index, so that the key of a hit is never 0, even for the first
					// obstacle.
					hit.key = index + 1;
					hit.fraction = cast.fraction;
					hit.bodyIndex = index;
					hit.pushable = obstacle.pushable;
				}

				return found;
			}

			[[nodiscard]]
			Vector3
			penetrationCorrection (const Base::Math::Space3D::Capsule< float > & capsule) const noexcept override
			{
				Vector3 correction{};

				for ( const auto & obstacle : m_obstacles )
				{
					Physics::NarrowPhase::Manifold manifold;

					if ( Physics::NarrowPhase::capsuleContacts(capsule, *obstacle.model, obstacle.frame, manifold) )
					{
						// Only the deepest point of an obstacle counts: depths of 0.01 and 0.03
						// move the capsule by 0.03 along the normal, not by 0.04. Contributions of
						// different obstacles do add up.
						float depth = 0.0F;

						for ( const auto & point : manifold.points )
						{
							depth = std::max(depth, point.depth);
						}

						/* The normal points from the capsule into the obstacle. */
						correction -= manifold.normal * depth;
					}
				}

				return correction;
			}

			void
			push (uint32_t bodyIndex, const Vector3 & point, const Vector3 & impulse) noexcept override
			{
				m_pushes.push_back({bodyIndex, point, impulse});
			}

		private:

			std::vector< Obstacle > m_obstacles;
			std::vector< Push > m_pushes;
	};
}
