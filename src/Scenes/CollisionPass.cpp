/*
 * Answers the collision questions asked about ground, bodies and characters, from solver contacts
 * to a character's moves. Ground triangles arrive one at a time in visitors that filter them
 * through the narrow phase and keep a first, nearest or deepest result, or append a manifold. For
 * a character, SceneCharacterWorld grows a box around the capsule, visits the ground and the
 * entities whose bounds meet that box, then reduces the narrow-phase results to one hit or one
 * correction. A hit carries the entity's index, which push() takes back to change that body's
 * velocity, so the entity list must not be reordered in between.
 */
#include "CollisionPass.hpp"

#include <algorithm>
#include <limits>

#include "AbstractEntity.hpp"
#include "Physics/MovableTrait.hpp"

namespace Ovl::Scenes
{
	using Physics::CollisionModelType;
	using Physics::NarrowPhase::CastHit;
	using Physics::NarrowPhase::Manifold;

	// A movable entity without a collision model still counts as solved. Characters and triangle
	// meshes do not, even when movable, so obstacleVelocity() derives their velocity from their
	// displacement.
	bool
	isSolvedBody (const AbstractEntity & entity, const Physics::MovableTrait * trait) noexcept
	{
		if ( trait == nullptr || !trait->isMovable() )
		{
			return false;
		}

		if ( entity.characterController() != nullptr )
		{
			return false;
		}

		const auto * model = entity.collisionModel();

		return model == nullptr || model->modelType() != CollisionModelType::TriangleMesh;
	}

	void
	appendManifold (const Manifold & contact, uint32_t bodyA, uint32_t bodyB, uint64_t keyA, uint64_t keyB, uint64_t featureKey, float friction, float restitution, std::vector< Physics::SoftStepSolver::Manifold > & manifolds)
	{
		// Leaves before emplace_back, so the list never receives a manifold without points from
		// here.
		if ( contact.points.empty() )
		{
			return;
		}

		auto & manifold = manifolds.emplace_back();
		manifold.normal = contact.normal;

		for ( const auto & point : contact.points )
		{
			Physics::SoftStepSolver::ManifoldPoint solverPoint;
			solverPoint.position = point.position;
			// Turns a depth counted from the margin into a signed gap. Were the margin 0.02, a
			// depth of 0.02 would give 0 (touching), 0.005 a gap of 0.015, and 0.05 a penetration
			// of -0.03.
			solverPoint.separation = CollisionMargin - point.depth;
			solverPoint.id = point.featureId;
			manifold.points.push_back(solverPoint);
		}

		// The two body keys name the pair and the feature key separates several manifolds of that
		// pair, such as one body resting on two ground triangles.
		manifold.key.values = {keyA, keyB, featureKey};
		manifold.indexA = bodyA;
		manifold.indexB = bodyB;
		manifold.friction = friction;
		manifold.restitution = restitution;
	}

	CollisionBox
	sweptCapsuleBounds (const Base::Math::Space3D::Capsule< float > & capsule, const CollisionVector3 & displacement) noexcept
	{
		CollisionBox box;

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			const auto low = std::min(capsule.start[axis], capsule.end[axis]) - capsule.radius;
			const auto high = std::max(capsule.start[axis], capsule.end[axis]) + capsule.radius;

			// Joins the bounds at the start and at the end of the move. A span of [-1, 1] moved by
			// 3 becomes [-1, 4], and moved by -3 becomes [-4, 1]. A zero displacement leaves the
			// capsule's own bounds.
			box.minimum[axis] = std::min(low, low + displacement[axis]);
			box.maximum[axis] = std::max(high, high + displacement[axis]);
		}

		return box;
	}

	// The result is scaled but stays in the entity's local axes: the caller still has to rotate it
	// and add the position. An explicit centre wins over the model's, and with neither the
	// entity's origin is used.
	CollisionVector3
	scaledCenterOfMass (const AbstractEntity & entity, const CollisionFrame & frame) noexcept
	{
		if ( const auto & explicitCentre = entity.bodyPhysicalProperties().centerOfMass(); explicitCentre.has_value() )
		{
			return *explicitCentre * frame.scalingFactor();
		}

		if ( const auto * model = entity.collisionModel(); model != nullptr )
		{
			return model->centerOfMassOffset(frame.scalingFactor());
		}

		return {};
	}

	Base::Math::Matrix< 3, float >
	frameRotation (const CollisionFrame & frame) noexcept
	{
		// The axes are given in X, Y, Z order, so that multiplying a local vector by this matrix
		// expresses it in world directions.
		return {frame.rightVector(), frame.upwardVector(), frame.backwardVector()};
	}

	bool
	boxesOverlap (const CollisionBox & first, const CollisionBox & second, float slack) noexcept
	{
		for ( size_t axis = 0; axis < 3; ++axis )
		{
			// One separated axis is enough to rule out an overlap. The slack widens both boxes, so
			// gaps up to twice its value pass: with 0.1, a maximum of 1.0 and a minimum of 1.15
			// still overlap. Boxes that just touch overlap too.
			if ( first.minimum[axis] - slack > second.maximum[axis] + slack || second.minimum[axis] - slack > first.maximum[axis] + slack )
			{
				return false;
			}
		}

		return true;
	}

	CollisionBox
	grownBox (const CollisionBox & box, float distance) noexcept
	{
		// The box takes its maximum first, then its minimum.
		return {box.maximum + CollisionVector3::fill(distance), box.minimum - CollisionVector3::fill(distance)};
	}

	void
	WheelGroundCast::onTriangle (const Triangle & triangle, uint32_t /*triangleIndex*/)
	{
		// A capsule whose two ends coincide is a sphere, which lets the wheel use the capsule
		// sweep.
		const Base::Math::Space3D::Capsule< float > sphere{m_sphere.centre, m_sphere.centre, m_sphere.radius};
		CastHit hit;

		if ( !Physics::NarrowPhase::sweepCapsule(sphere, m_sweep, triangle, hit) )
		{
			return;
		}

		// The surface must face upward in the world and also lie within the allowed angle of m_up:
		// a minimum cosine of 0.5 refuses normals more than 60 degrees away. Refusing here, before
		// the distance test, keeps a nearer wall from hiding the ground behind it.
		if ( hit.normal[1] <= 0.0F || CollisionVector3::dotProduct(hit.normal, m_up) < m_minimumCosine )
		{
			return;
		}

		// At equal fractions the triangle visited first stays.
		if ( m_found && hit.fraction >= m_hit.fraction )
		{
			return;
		}

		m_hit = hit;
		m_found = true;
	}

	void
	GroundHeightProbe::onTriangle (const Triangle & triangle, uint32_t /*triangleIndex*/)
	{
		// The first triangle that yields a height settles the answer, so the result follows the
		// visiting order and not the highest or nearest surface.
		if ( m_found )
		{
			return;
		}

		// Locals receive the result, so a failed test leaves the stored height and normal
		// untouched.
		float height = 0.0F;
		CollisionVector3 normal;

		if ( Physics::NarrowPhase::heightOverGround(m_model, m_frame, triangle, height, normal) )
		{
			m_height = height;
			m_normal = normal;
			m_found = true;
		}
	}

	void
	GroundContactCollector::onTriangle (const Triangle & triangle, uint32_t triangleIndex)
	{
		if ( Physics::NarrowPhase::generateGround(m_model, m_frame, triangle, CollisionMargin, m_contact) )
		{
			// The ground has no body of its own: index 0 goes with GroundManifoldKey. Triangle 0
			// gets feature key 1, and widening to 64 bits before the addition keeps the largest
			// 32-bit index from wrapping to 0.
			appendManifold(m_contact, m_bodyIndex, 0, m_key, GroundManifoldKey, uint64_t{triangleIndex} + 1, m_friction, m_restitution, m_manifolds);
		}
	}

	void
	ContinuousGroundSweep::onTriangle (const Triangle & triangle, uint32_t /*triangleIndex*/)
	{
		CastHit hit;

		if ( !Physics::NarrowPhase::sweepCore(m_model, m_frame, m_displacement, triangle, hit) )
		{
			return;
		}

		// m_fraction is both the limit and the result: its starting value bounds the search and
		// each accepted hit lowers it. A core that already overlaps at the start is passed over
		// here, as are surfaces that do not face upward.
		if ( hit.initiallyOverlapping || hit.normal[1] <= 0.0F || hit.fraction >= m_fraction )
		{
			return;
		}

		m_fraction = hit.fraction;
		m_normal = hit.normal;
		m_point = hit.point;
		m_found = true;
	}

	namespace
	{
		/** @brief Casts a capsule against each ground triangle in a box and keeps the nearest upward-facing hit. */
		class CapsuleGroundCast final : public GroundTriangleVisitor
		{
			public:

				// The capsule is held by reference and must outlive the cast, while the
				// displacement is copied.
				CapsuleGroundCast (const Base::Math::Space3D::Capsule< float > & capsule, const CollisionVector3 & displacement) noexcept
					: m_capsule{capsule}, m_displacement{displacement}
				{
				}

				void
				onTriangle (const Triangle & triangle, uint32_t /*triangleIndex*/) override
				{
					CastHit hit;

					// The normal is tested before the distance, so a nearer wall or ceiling cannot
					// displace a walkable hit.
					if ( Physics::NarrowPhase::sweepCapsule(m_capsule, m_displacement, triangle, hit) && hit.normal[1] > 0.0F && (!found || hit.fraction < best.fraction) )
					{
						best = hit;
						found = true;
					}
				}

				CastHit best{};
				bool found{false};

			private:

				const Base::Math::Space3D::Capsule< float > & m_capsule;
				CollisionVector3 m_displacement;
		};

		/**
		 * @brief The deepest push-out of a capsule from a set of contacts: the triangles of one surface (the ground, a
		 * mesh) share their overlap, so adding them would push the capsule out once per triangle.
		 */
		class DeepestCorrection final
		{
			public:

				/** @brief A manifold's normal points from the capsule into the obstacle: the capsule goes the other way. */
				void
				add (const Manifold & manifold) noexcept
				{
					for ( const auto & point : manifold.points )
					{
						// Starting from 0 with a strict comparison, a contact of zero depth gives
						// no push-out. Depths 0.02, 0.05 and 0.03 leave the correction of 0.05.
						if ( point.depth > m_depth )
						{
							m_depth = point.depth;
							m_correction = -manifold.normal * point.depth;
						}
					}
				}

				[[nodiscard]] const CollisionVector3 & correction () const noexcept { return m_correction; }

			private:

				CollisionVector3 m_correction{};
				float m_depth{0.0F};
		};

		/** @brief The deepest push-out of a capsule from the ground triangles in a box. */
		class CapsuleGroundCorrection final : public GroundTriangleVisitor
		{
			public:

				explicit CapsuleGroundCorrection (const Base::Math::Space3D::Capsule< float > & capsule) noexcept
					: m_capsule{capsule}
				{
				}

				void
				onTriangle (const Triangle & triangle, uint32_t /*triangleIndex*/) override
				{
					// A fresh manifold for each triangle keeps one triangle's points from being
					// weighed with another's normal.
					Manifold manifold;

					if ( Physics::NarrowPhase::capsuleGroundContacts(m_capsule, triangle, manifold) )
					{
						deepest.add(manifold);
					}
				}

				DeepestCorrection deepest;

			private:

				const Base::Math::Space3D::Capsule< float > & m_capsule;
		};
	}

	namespace
	{
		/** @brief Whether a character pushes an entity instead of stopping at it: a solved body of finite mass. */
		[[nodiscard]]
		bool
		isPushable (const AbstractEntity & entity) noexcept
		{
			const auto * trait = entity.hasMovableAbility() ? entity.getMovableTrait() : nullptr;

			// An inverse mass of 0 stands for a body no impulse can move, so the character stops
			// at it.
			return isSolvedBody(entity, trait) && entity.bodyPhysicalProperties().inverseMass() > 0.0F;
		}
	}

	template< typename visitor_t >
	void
	SceneCharacterWorld::forEachObstacle (const CollisionBox & query, visitor_t && visitor) const
	{
		// The index handed to the visitor is the position in m_entities, the same number that
		// push() expects.
		for ( uint32_t index = 0; index < m_entities.size(); ++index )
		{
			const auto & entity = m_entities[index];

			// The character's own entity is skipped, otherwise its capsule would collide with
			// itself. The model test also makes the dereference below valid.
			if ( index == m_selfIndex || entity == nullptr || !entity->hasCollisionModel() || entity->isFlagEnabled(AbstractEntity::PhysicsExcluded) )
			{
				continue;
			}

			const auto & model = *entity->collisionModel();
			const auto frame = entity->getWorldCoordinates();

			// A cheap bounds test that spares the narrow phase for entities away from the query
			// box.
			if ( boxesOverlap(model.getAABB(frame), query) )
			{
				visitor(index, *entity, model, frame);
			}
		}
	}

	SceneCharacterWorld::Vector3
	SceneCharacterWorld::obstacleVelocity (const AbstractEntity & entity) const noexcept
	{
		const auto * trait = entity.hasMovableAbility() ? entity.getMovableTrait() : nullptr;

		if ( trait == nullptr )
		{
			return {};
		}

		if ( isSolvedBody(entity, trait) )
		{
			return trait->linearVelocity();
		}

		const auto found = m_kinematicCentres.find(entity.creationNumber());

		// A recorded centre serves only when it dates from the pass just before: with m_pass at
		// 42, one from pass 41 is used and one from pass 40 refused, since its displacement would
		// span more than one time step. The negated comparison also refuses a NaN time step.
		if ( found == m_kinematicCentres.end() || found->second.pass + 1 != m_pass || !(m_timeStep > 0.0F) )
		{
			return {};
		}

		const auto frame = entity.getWorldCoordinates();
		const auto centre = frame.position() + frameRotation(frame) * scaledCenterOfMass(entity, frame);

		// A centre that went from 2.0 to 2.1 in 0.02 s gives 5 units per second. Turning about the
		// centre of mass adds nothing to this velocity.
		return (centre - found->second.centre) / m_timeStep;
	}

	bool
	SceneCharacterWorld::sweep (const Base::Math::Space3D::Capsule< float > & capsule, const Vector3 & displacement, Hit & hit) const noexcept
	{
		const auto query = grownBox(sweptCapsuleBounds(capsule, displacement), CollisionMargin);
		bool found = false;
		float nearest = std::numeric_limits< float >::max();

		const auto keep = [&] (const CastHit & cast, const Vector3 & velocity, uint64_t key, uint32_t bodyIndex, bool pushable) {
			// Ties keep the earlier candidate, and since the ground is cast first, it wins over an
			// entity at the same fraction. When nothing is kept, the caller's hit is left
			// unwritten.
			if ( cast.fraction >= nearest )
			{
				return;
			}

			nearest = cast.fraction;
			found = true;
			hit.point = cast.point;
			hit.normal = cast.normal;
			hit.velocity = velocity;
			hit.key = key;
			hit.fraction = cast.fraction;
			hit.bodyIndex = bodyIndex;
			hit.pushable = pushable;
		};

		if ( m_ground != nullptr )
		{
			CapsuleGroundCast cast{capsule, displacement};
			m_ground->visitTriangles(query, cast);

			if ( cast.found )
			{
				// Index 0 is also a valid entity index, so a ground hit is recognised by its key
				// of 0 and by not being pushable.
				keep(cast.best, {}, 0, 0, false);
			}
		}

		this->forEachObstacle(query, [&] (uint32_t index, const AbstractEntity & entity, const Physics::CollisionModelInterface & model, const CollisionFrame & frame) {
			const bool pushable = isPushable(entity);
			const auto velocity = this->obstacleVelocity(entity);
			// The added one keeps creation number 0 apart from the ground's key.
			const auto key = entity.creationNumber() + 1;

			if ( model.modelType() == CollisionModelType::TriangleMesh )
			{
				// The cast relies on the model type just tested.
				const auto & mesh = static_cast< const Physics::TriangleMeshCollisionModel & >(model);

				forEachMeshTriangle(mesh, frame, query, [&] (const WorldMeshTriangle & triangle) {
					CastHit cast;

					// acceptMeshHit() judges the hit from the triangle's normal, active edges and
					// sidedness. It comes before keep(), so a refused hit cannot hide a farther
					// one that is accepted.
					if ( Physics::NarrowPhase::sweepCapsule(capsule, displacement, triangle.triangle, cast) && Physics::NarrowPhase::acceptMeshHit(triangle.triangle, triangle.normal, triangle.activeEdges, mesh.isTwoSided(), cast) )
					{
						keep(cast, velocity, key, index, false);
					}
				});

				return;
			}

			CastHit cast;

			if ( Physics::NarrowPhase::sweepCapsule(capsule, displacement, model, frame, cast) )
			{
				keep(cast, velocity, key, index, pushable);
			}
		});

		return found;
	}

	SceneCharacterWorld::Vector3
	SceneCharacterWorld::penetrationCorrection (const Base::Math::Space3D::Capsule< float > & capsule) const noexcept
	{
		// With no displacement the swept bounds are those of the capsule at rest.
		const auto query = grownBox(sweptCapsuleBounds(capsule, {}), CollisionMargin);
		Vector3 correction{};

		if ( m_ground != nullptr )
		{
			CapsuleGroundCorrection ground{capsule};
			m_ground->visitTriangles(query, ground);
			// Within one surface the deepest contact counts, but separate obstacles add up: 0.05
			// upward from the ground and 0.03 sideways from a wall give a correction of (0.03,
			// 0.05, 0).
			correction += ground.deepest.correction();
		}

		/* A body the character pushes never pushes it back: the solver separates the two, the character's body being
		 * kinematic. */
		this->forEachObstacle(query, [&] (uint32_t /*index*/, const AbstractEntity & entity, const Physics::CollisionModelInterface & model, const CollisionFrame & frame) {
			if ( isPushable(entity) )
			{
				return;
			}

			if ( model.modelType() == CollisionModelType::TriangleMesh )
			{
				const auto & mesh = static_cast< const Physics::TriangleMeshCollisionModel & >(model);

				DeepestCorrection deepest;

				forEachMeshTriangle(mesh, frame, query, [&] (const WorldMeshTriangle & triangle) {
					Manifold manifold;

					if ( Physics::NarrowPhase::capsuleMeshTriangleContacts(capsule, triangle.triangle, triangle.normal, triangle.activeEdges, mesh.isTwoSided(), manifold) )
					{
						deepest.add(manifold);
					}
				});

				correction += deepest.correction();

				return;
			}

			Manifold manifold;

			if ( Physics::NarrowPhase::capsuleContacts(capsule, model, frame, manifold) )
			{
				// A new instance for this obstacle, so its push-out is not compared with those of
				// the others.
				DeepestCorrection deepest;
				deepest.add(manifold);
				correction += deepest.correction();
			}
		});

		return correction;
	}

	void
	SceneCharacterWorld::push (uint32_t bodyIndex, const Vector3 & /*point*/, const Vector3 & impulse) noexcept
	{
		// A ground hit also carries index 0, which this test cannot tell from the first entity, so
		// callers must check that the hit is pushable before calling.
		if ( bodyIndex >= m_entities.size() || bodyIndex == m_selfIndex || m_entities[bodyIndex] == nullptr )
		{
			return;
		}

		auto & entity = *m_entities[bodyIndex];
		auto * trait = entity.hasMovableAbility() ? entity.getMovableTrait() : nullptr;

		// Refuses a null trait as well, which makes the dereferences below valid.
		if ( !isSolvedBody(entity, trait) )
		{
			return;
		}

		const auto inverseMass = entity.bodyPhysicalProperties().inverseMass();

		if ( !(inverseMass > 0.0F) )
		{
			return;
		}

		// The impulse changes the linear velocity alone, wherever it is applied: 10 on a body of
		// mass 5 (inverse 0.2) adds 2. The trait is notified once the new velocity is in place.
		trait->setLinearVelocity(trait->linearVelocity() + impulse * inverseMass);
		trait->onImpulse();
	}
}
