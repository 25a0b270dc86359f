/* The scene boundaries: keeping entities inside the scene's cube, for the application and for the collision pass. */

#include "Scene.hpp"

#include <algorithm>
#include <optional>

#include "AbstractEntity.hpp"
#include "Physics/MovableTrait.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Box = Base::Math::Space3D::AACuboid< float >;

		/** @brief Sets one world coordinate of an entity (0 X, 1 Y, 2 Z). */
		void
		setWorldCoordinate (AbstractEntity & entity, size_t axis, float value) noexcept
		{
			switch ( axis )
			{
				case 0 :
					entity.setXPosition(value, Base::Math::TransformSpace::World);
					break;

				case 1 :
					entity.setYPosition(value, Base::Math::TransformSpace::World);
					break;

				default :
					entity.setZPosition(value, Base::Math::TransformSpace::World);
					break;
			}
		}

		/** @brief Moves an entity along one world axis (0 X, 1 Y, 2 Z). */
		void
		moveAlongWorldAxis (AbstractEntity & entity, size_t axis, float distance) noexcept
		{
			switch ( axis )
			{
				case 0 :
					entity.moveX(distance, Base::Math::TransformSpace::World);
					break;

				case 1 :
					entity.moveY(distance, Base::Math::TransformSpace::World);
					break;

				default :
					entity.moveZ(distance, Base::Math::TransformSpace::World);
					break;
			}
		}

		/** @brief The highest and lowest coordinates of a shape, per axis. */
		struct Extents
		{
			Vector3 maximum;
			Vector3 minimum;
		};

		/** @brief A shape without volume at a position. */
		[[nodiscard]]
		Extents
		pointExtents (const Vector3 & position) noexcept
		{
			return {position, position};
		}

		/** @brief The entity's collision box at its current frame, or none for an empty shape. */
		[[nodiscard]]
		std::optional< Box >
		worldCollisionBox (const AbstractEntity & entity, const AbstractEntity::Frame & worldFrame) noexcept
		{
			// The entity must have a collision model: the pointer is used unchecked, so the
			// callers test hasCollisionModel first.
			const auto box = entity.collisionModel()->getAABB(worldFrame);

			if ( !box.isValid() )
			{
				// Callers then fall back on the bare position, so an entity with an empty shape is
				// still kept inside, as a point.
				return std::nullopt;
			}

			return box;
		}

		/** @brief The radius of a sphere model: half the X extent of its world box. */
		[[nodiscard]]
		float
		sphereRadius (const Box & box) noexcept
		{
			// One axis is enough because a sphere's world box is as wide on each axis. A box from
			// X 3 to X 5 gives a radius of 1.
			return (box.maximum[0] - box.minimum[0]) * 0.5F;
		}

		/** @brief The outward unit vector of one face of the cube. */
		[[nodiscard]]
		Vector3
		faceNormal (size_t axis, float sign) noexcept
		{
			Vector3 normal{};
			normal[axis] = sign;

			return normal;
		}
	}

	// Works on a position the entity has not taken yet and changes nothing on the entity:
	// stepCharacters asks here before it places a character. An entity without a usable box is
	// treated as a point.
	Vector3
	Scene::insideBoundaries (const AbstractEntity & entity, const Vector3 & position) const noexcept
	{
		auto extents = pointExtents(position);

		if ( entity.hasCollisionModel() )
		{
			const auto worldFrame = entity.getWorldCoordinates();

			if ( const auto box = worldCollisionBox(entity, worldFrame); box.has_value() )
			{
				// The box is measured where the entity stands now, so it is carried over to the
				// asked position by the difference of the two.
				const auto shift = position - worldFrame.position();

				extents = {box->maximum + shift, box->minimum + shift};
			}
		}

		auto result = position;

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			// With a boundary of 100, a position of X 99 and a box reaching 2 further, the maximum
			// is 101 and X becomes 98. A shape that sticks out on both sides of an axis is only
			// pushed back from the positive one.
			if ( extents.maximum[axis] > m_boundary )
			{
				result[axis] -= extents.maximum[axis] - m_boundary;
			}
			else if ( extents.minimum[axis] < -m_boundary )
			{
				result[axis] += -m_boundary - extents.minimum[axis];
			}
		}

		return result;
	}

	// Corrects the entity's place directly and leaves its velocity alone, unlike
	// keepBodyInsideBoundaries. Points and spheres get their centre clamped; the other shapes are
	// shifted by the amount their world box sticks out.
	void
	Scene::clipInsideBoundaries (const std::shared_ptr< AbstractEntity > & entity) const noexcept
	{
		using enum Base::Math::TransformSpace;
		using Physics::CollisionModelType;

		// A copy taken before any move: the axes are all judged from the starting place, even
		// after an earlier axis has been corrected.
		const auto worldFrame = entity->getWorldCoordinates();
		const auto & position = worldFrame.position();

		/* Clamps the position to [−limit, limit] on every axis. */
		const auto clampPosition = [&entity, &position] (float limit) {
			for ( size_t axis = 0; axis < 3; ++axis )
			{
				if ( position[axis] > limit )
				{
					setWorldCoordinate(*entity, axis, limit);
				}
				else if ( position[axis] < -limit )
				{
					setWorldCoordinate(*entity, axis, -limit);
				}
			}
		};

		if ( !entity->hasCollisionModel() )
		{
			clampPosition(m_boundary);

			return;
		}

		const auto type = entity->collisionModel()->modelType();
		const auto box = worldCollisionBox(*entity, worldFrame);

		switch ( type )
		{
			case CollisionModelType::Point :
				clampPosition(m_boundary);
				break;

			case CollisionModelType::Sphere :
				// The centre may come no closer to a face than the radius: with a boundary of 100
				// and a radius of 2, it is clamped to 98.
				clampPosition(box.has_value() ? m_boundary - sphereRadius(*box) : m_boundary);
				break;

			case CollisionModelType::Box :
			case CollisionModelType::Capsule :
			case CollisionModelType::TriangleMesh :
			{
				if ( !box.has_value() )
				{
					clampPosition(m_boundary);

					break;
				}

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					if ( box->maximum[axis] > m_boundary )
					{
						// A relative move, since the box need not be centred on the entity's
						// origin. A maximum of 103 against a boundary of 100 moves the entity by
						// -3.
						moveAlongWorldAxis(*entity, axis, m_boundary - box->maximum[axis]);
					}
					else if ( box->minimum[axis] < -m_boundary )
					{
						moveAlongWorldAxis(*entity, axis, -m_boundary - box->minimum[axis]);
					}
				}
			}
				break;

			default :
				break;
		}
	}

	// Adds to the caller's values instead of resetting them, so correction, normal and depth must
	// start at zero. The correction sums up the axes, while normal and depth describe the deepest
	// crossing only. Being 3 past +X and 1 below -Y gives a correction of (-3, 1, 0), the normal
	// (1, 0, 0) and a depth of 3.
	void
	Scene::accumulateBoundaryCorrection (const std::shared_ptr< AbstractEntity > & entity, Vector3 & correction, Vector3 & normal, float & depth) const noexcept
	{
		using Physics::CollisionModelType;

		if ( !entity->hasCollisionModel() )
		{
			return;
		}

		const auto worldFrame = entity->getWorldCoordinates();
		const auto & position = worldFrame.position();
		const auto box = worldCollisionBox(*entity, worldFrame);
		Extents extents;

		switch ( entity->collisionModel()->modelType() )
		{
			case CollisionModelType::Point :
				extents = pointExtents(position);
				break;

			case CollisionModelType::Sphere :
			{
				// An empty sphere counts as a point through the zero radius.
				const auto radius = box.has_value() ? sphereRadius(*box) : 0.0F;

				extents = {position + Vector3::fill(radius), position - Vector3::fill(radius)};
			}
				break;

			case CollisionModelType::Box :
			case CollisionModelType::Capsule :
			case CollisionModelType::TriangleMesh :
				extents = box.has_value() ? Extents{box->maximum, box->minimum} : pointExtents(position);
				break;

			default :
				return;
		}

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			if ( extents.maximum[axis] > m_boundary )
			{
				const auto penetration = extents.maximum[axis] - m_boundary;

				correction[axis] -= penetration;

				// The strict comparison keeps the first axis when two crossings are equally deep.
				if ( penetration > depth )
				{
					depth = penetration;
					normal = faceNormal(axis, 1.0F);
				}
			}
			else if ( extents.minimum[axis] < -m_boundary )
			{
				const auto penetration = -m_boundary - extents.minimum[axis];

				correction[axis] += penetration;

				if ( penetration > depth )
				{
					depth = penetration;
					normal = faceNormal(axis, -1.0F);
				}
			}
		}
	}

	// Returns whether the body was out. Position is corrected on all crossed axes at once, but
	// velocity is only reflected on the deepest face, so a body in a corner may keep outward speed
	// along another axis.
	bool
	Scene::keepBodyInsideBoundaries (const std::shared_ptr< AbstractEntity > & entity, Physics::MovableTrait & movable, std::vector< std::shared_ptr< AbstractEntity > > & moved) const noexcept
	{
		/* A body that crossed the floor and rises slower than this rests on it. */
		constexpr float FloorRestingSpeed{0.1F};
		/* Below this Y component the normal is that of the floor face (−Y). */
		constexpr float FloorNormalLimit{-0.7F};

		Vector3 correction{};
		Vector3 normal{};
		float depth = 0.0F;

		this->accumulateBoundaryCorrection(entity, correction, normal, depth);

		// The depth stays at zero when no face is crossed, and the body is then left untouched.
		if ( !(depth > 0.0F) )
		{
			return false;
		}

		movable.moveFromPhysics(correction);

		auto velocity = movable.linearVelocity();

		if ( const auto outward = Vector3::dotProduct(velocity, normal); outward > 0.0F )
		{
			// Taking away the outward speed once stops the body at the face; the bounciness share
			// sends it back. Falling at 4 onto the floor with a bounciness of 0.5 gives -4 + 6 = 2
			// upwards.
			velocity -= normal * (outward * (1.0F + movable.getBodyPhysicalProperties().bounciness()));

			movable.setLinearVelocity(velocity);
			movable.onImpulse();
		}

		// Tested on the reflected velocity: a body that bounces up at 2 is not grounded, one
		// without bounce ends at 0 and is. Zeroing the Y speed drops a small leftover rise.
		if ( normal[1] < FloorNormalLimit && velocity[1] <= FloorRestingSpeed )
		{
			velocity[1] = 0.0F;

			movable.setLinearVelocity(velocity);
			movable.onImpulse();
			movable.setGrounded(Physics::GroundedSource::Boundary);
		}

		// Earlier stages of the pass may have listed the entity already.
		if ( std::ranges::find(moved, entity) == moved.end() )
		{
			moved.push_back(entity);
		}

		return true;
	}
}
