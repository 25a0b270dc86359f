#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Matrix.hpp"
#include "Base/Math/Space3D/Shapes.hpp"

namespace Ovl::Physics
{
	/** @brief The shape kinds of the collision models, in the order of their values. */
	enum class CollisionModelType : uint8_t
	{
		/** A model without volume. */
		Point = 0,
		Sphere = 1,
		Box = 2,
		Capsule = 3,
		TriangleMesh = 4
	};

	/**
	 * @brief The collision shape of a body, in the body's local space.
	 * @note A shape is either given by hand (its parameters overridden: the owner never reshapes it) or fitted to its
	 * owner's bounds (reset, then grown by each merge). Nothing throws or traces: invalid input gives the empty box,
	 * the zero vector, 0 or no inertia. Models are immutable while the physics pass runs; the owner changes shapes on
	 * the logics thread. Every operation is constant-time and allocation-free.
	 */
	class CollisionModelInterface
	{
		public:

			using Vector3 = Base::Math::Vector< 3, float >;
			using Matrix3 = Base::Math::Matrix< 3, float >;

			CollisionModelInterface (const CollisionModelInterface & copy) = delete;
			CollisionModelInterface (CollisionModelInterface && other) = delete;
			CollisionModelInterface & operator= (const CollisionModelInterface & copy) = delete;
			CollisionModelInterface & operator= (CollisionModelInterface && other) = delete;

			virtual ~CollisionModelInterface () = default;

			[[nodiscard]]
			virtual CollisionModelType modelType () const noexcept = 0;

			/** @brief The local bounds; an invalid box for an empty shape. */
			[[nodiscard]]
			virtual Base::Math::Space3D::AACuboid< float > getAABB () const noexcept = 0;

			/** @brief The world bounds of the shape placed by a frame; an invalid box for an empty shape. */
			[[nodiscard]]
			virtual Base::Math::Space3D::AACuboid< float > getAABB (const Base::Math::CartesianFrame< float > & worldFrame) const noexcept = 0;

			/** @brief A size of the model, for the debug display (0 for an empty shape). */
			[[nodiscard]]
			virtual float getRadius () const noexcept = 0;

			/** @brief The local centre of mass of the shape under a scale; the zero vector when it has none. */
			[[nodiscard]]
			virtual Vector3 centerOfMassOffset (const Vector3 & scale) const noexcept = 0;

			/** @brief The inertia tensor of a solid of this shape, mass and scale; none for a shape or mass without one. */
			[[nodiscard]]
			virtual std::optional< Matrix3 > solidInertia (float mass, const Vector3 & scale) const noexcept = 0;

			/** @brief Replaces the shape by one of a size about a centre, and marks it overridden. */
			virtual void overrideShapeParameters (const Vector3 & size, const Vector3 & centre) noexcept = 0;

			/** @brief True when the shape was given by hand: the owner must not reset nor grow it. */
			[[nodiscard]]
			virtual bool areShapeParametersOverridden () const noexcept { return m_shapeParametersOverridden; }

			/** @brief Grows the shape by one of a size about a centre (the overridden mark stays). */
			virtual void mergeShapeParameters (const Vector3 & size, const Vector3 & centre) noexcept = 0;

			/** @brief Grows the shape by a local box; an invalid box changes nothing. */
			virtual void mergeShapeParameters (const Base::Math::Space3D::AACuboid< float > & boundingBox) noexcept = 0;

			/** @brief Grows the shape by a local sphere; a sphere of radius 0 or less changes nothing. */
			virtual void mergeShapeParameters (const Base::Math::Space3D::Sphere< float > & boundingSphere) noexcept = 0;

			/** @brief Empties the shape, before merges fit it again to the owner's bounds; the overridden mark stays. */
			virtual void resetShapeParameters () noexcept = 0;

			/** @brief Names the entity that owns the model, for the messages about its shape. Logics thread. */
			void setOwnerName (std::string_view ownerName) { m_ownerName = ownerName; }

			[[nodiscard]] const std::string & ownerName () const noexcept { return m_ownerName; }

			/**
			 * @brief Tells once per model (a warning naming the owner) that its shape can never collide, so that a body
			 * falling through it is explained. Any thread.
			 */
			void reportNeverColliding (std::string_view reason) const noexcept;

		protected:

			explicit CollisionModelInterface (bool shapeParametersOverridden) noexcept
				: m_shapeParametersOverridden{shapeParametersOverridden}
			{
			}

			void markShapeParametersOverridden () noexcept { m_shapeParametersOverridden = true; }

		private:

			std::string m_ownerName;
			mutable std::atomic_bool m_neverCollidingReported{false};
			bool m_shapeParametersOverridden;
	};
}
