#pragma once

#include "CollisionModelInterface.hpp"

namespace Ovl::Physics
{
	/**
	 * @brief The points within a radius of a segment, in the body's local space (a character's shape).
	 * @note Shapes made from parameters (overrides and merges) stand upright: both ends share X and Z. The scale
	 * is ignored throughout: a character keeps its capsule whatever its entity's scale.
	 */
	class CapsuleCollisionModel final : public CollisionModelInterface
	{
		public:

			CapsuleCollisionModel (const Vector3 & start, const Vector3 & end, float radius, bool shapeParametersOverridden) noexcept
				: CapsuleCollisionModel{Base::Math::Space3D::Capsule< float >{start, end, radius}, shapeParametersOverridden}
			{
			}

			CapsuleCollisionModel (const Base::Math::Space3D::Capsule< float > & capsule, bool shapeParametersOverridden) noexcept
				: CollisionModelInterface{shapeParametersOverridden}, m_capsule{capsule}
			{
			}

			[[nodiscard]]
			CollisionModelType modelType () const noexcept override { return CollisionModelType::Capsule; }

			/** @brief The segment ends and the radius. */
			[[nodiscard]]
			const Base::Math::Space3D::Capsule< float > & capsule () const noexcept { return m_capsule; }

			/**
			 * @brief The capsule placed by a frame's position and axes (never its scale), with the radius made positive.
			 * @note A local point (x, y, z) lands at position + x·right + y·upward + z·backward.
			 */
			[[nodiscard]]
			Base::Math::Space3D::Capsule< float > toWorldCapsule (const Base::Math::CartesianFrame< float > & worldFrame) const noexcept;

			[[nodiscard]]
			Base::Math::Space3D::AACuboid< float > getAABB () const noexcept override;

			[[nodiscard]]
			Base::Math::Space3D::AACuboid< float > getAABB (const Base::Math::CartesianFrame< float > & worldFrame) const noexcept override;

			/** @brief The radius plus half the segment length, for a positive radius; else 0. */
			[[nodiscard]]
			float getRadius () const noexcept override;

			/** @brief The segment middle, whatever the scale. */
			[[nodiscard]]
			Vector3 centerOfMassOffset (const Vector3 & scale) const noexcept override;

			/** @brief A cylinder between two hemispheres, mass shared by volume; none without positive mass and radius. */
			[[nodiscard]]
			std::optional< Matrix3 > solidInertia (float mass, const Vector3 & scale) const noexcept override;

			/** @brief An upright capsule in the box of that size about the centre (radius from the wider of X and Z). */
			void overrideShapeParameters (const Vector3 & size, const Vector3 & centre) noexcept override;

			void mergeShapeParameters (const Vector3 & size, const Vector3 & centre) noexcept override;

			void mergeShapeParameters (const Base::Math::Space3D::AACuboid< float > & boundingBox) noexcept override;

			void mergeShapeParameters (const Base::Math::Space3D::Sphere< float > & boundingSphere) noexcept override;

			/** @brief Both ends and the radius become 0. */
			void resetShapeParameters () noexcept override;

		private:

			/** @brief Refits upright at a centre's X and Z, about the mean of the current and a new middle height. */
			void refit (const Vector3 & centre, float newRadius, float newHalfLength) noexcept;

			Base::Math::Space3D::Capsule< float > m_capsule;
	};
}
