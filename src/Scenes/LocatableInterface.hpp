#pragma once

#include <memory>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Vector.hpp"

namespace Ovl::Graphics
{
	class Frustum;
}

namespace Ovl::Physics
{
	class CollisionModelInterface;
}

namespace Ovl::Scenes
{
	/**
	 * @brief The placement contract of anything a scene places by a frame of floats: moves, rotations and scales in a
	 * transform space, the local and world frames, the collision model and the culling test.
	 * @note Each concrete class gives each operation its meaning and its thread contract.
	 */
	class LocatableInterface
	{
		public:

			using Vector3 = Base::Math::Vector< 3, float >;
			using Frame = Base::Math::CartesianFrame< float >;
			using TransformSpace = Base::Math::TransformSpace;

			LocatableInterface (const LocatableInterface & copy) = delete;
			LocatableInterface (LocatableInterface && other) = delete;
			LocatableInterface & operator= (const LocatableInterface & copy) = delete;
			LocatableInterface & operator= (LocatableInterface && other) = delete;

			virtual ~LocatableInterface () = default;

			/** @brief Places the origin. */
			virtual void setPosition (const Vector3 & position, TransformSpace transformSpace) noexcept = 0;
			virtual void setXPosition (float value, TransformSpace transformSpace) noexcept = 0;
			virtual void setYPosition (float value, TransformSpace transformSpace) noexcept = 0;
			virtual void setZPosition (float value, TransformSpace transformSpace) noexcept = 0;

			/** @brief Translates. */
			virtual void move (const Vector3 & distance, TransformSpace transformSpace) noexcept = 0;
			virtual void moveX (float distance, TransformSpace transformSpace) noexcept = 0;
			virtual void moveY (float distance, TransformSpace transformSpace) noexcept = 0;
			virtual void moveZ (float distance, TransformSpace transformSpace) noexcept = 0;

			/** @brief Rotates by an angle in radians about an axis. */
			virtual void rotate (float radian, const Vector3 & axis, TransformSpace transformSpace) noexcept = 0;
			/** @brief Rotates about the X, Y or Z axis. */
			virtual void pitch (float radian, TransformSpace transformSpace) noexcept = 0;
			virtual void yaw (float radian, TransformSpace transformSpace) noexcept = 0;
			virtual void roll (float radian, TransformSpace transformSpace) noexcept = 0;

			/** @brief Sets the scale. */
			virtual void setScalingFactor (const Vector3 & factor) noexcept = 0;
			/** @brief Scales per axis, or uniformly, or one axis. */
			virtual void scale (const Vector3 & factor, TransformSpace transformSpace) noexcept = 0;
			virtual void scale (float factor, TransformSpace transformSpace) noexcept = 0;
			virtual void scaleX (float factor, TransformSpace transformSpace) noexcept = 0;
			virtual void scaleY (float factor, TransformSpace transformSpace) noexcept = 0;
			virtual void scaleZ (float factor, TransformSpace transformSpace) noexcept = 0;

			/** @brief Turns the backward axis away from a target (towards it when flipped). */
			virtual void lookAt (const Vector3 & target, bool flipped) noexcept = 0;

			/** @brief Replaces the local frame. */
			virtual void setLocalCoordinates (const Frame & coordinates) noexcept = 0;

			[[nodiscard]]
			virtual Frame & localCoordinates () noexcept = 0;

			[[nodiscard]]
			virtual const Frame & localCoordinates () const noexcept = 0;

			/** @brief The world frame, by value. */
			[[nodiscard]]
			virtual Frame getWorldCoordinates () const noexcept = 0;

			/** @brief Replaces the collision model (null: none). */
			virtual void setCollisionModel (std::unique_ptr< Physics::CollisionModelInterface > collisionModel) noexcept = 0;

			[[nodiscard]]
			virtual bool hasCollisionModel () const noexcept = 0;

			/** @brief The collision model, or null. */
			[[nodiscard]]
			virtual Physics::CollisionModelInterface * collisionModel () noexcept = 0;

			[[nodiscard]]
			virtual const Physics::CollisionModelInterface * collisionModel () const noexcept = 0;

			/** @brief The culling test against a view's frustum. */
			[[nodiscard]]
			virtual bool isVisibleTo (const Graphics::Frustum & frustum) const noexcept = 0;

		protected:

			LocatableInterface () noexcept = default;
	};
}
