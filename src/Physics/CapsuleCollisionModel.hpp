#pragma once

#include "CollisionModelInterface.hpp"

namespace Ovl::Physics
{
	/**
	 * @brief The points within a radius of a segment, in the body's local space (a character's shape).
	 * @note A merge refits the capsule upright (along Y) around the union of the bounds merged since the last reset
	 * (and of the capsule it was made with).
	 */
	class CapsuleCollisionModel final : public CollisionModelInterface
	{
		public:

			CapsuleCollisionModel (const Base::Math::Vector< 3, float > & start, const Base::Math::Vector< 3, float > & end, float radius, bool shapeParametersOverridden) noexcept
				: CapsuleCollisionModel{Base::Math::Space3D::Capsule< float >{start, end, radius}, shapeParametersOverridden}
			{
			}

			CapsuleCollisionModel (const Base::Math::Space3D::Capsule< float > & capsule, bool shapeParametersOverridden) noexcept
				: CollisionModelInterface{shapeParametersOverridden}, m_capsule{capsule}, m_mergedBounds{this->getAABB()}
			{
			}

			[[nodiscard]]
			CollisionModelType modelType () const noexcept override { return CollisionModelType::Capsule; }

			/** @brief The segment ends and the radius. */
			[[nodiscard]]
			const Base::Math::Space3D::Capsule< float > & capsule () const noexcept { return m_capsule; }

			[[nodiscard]]
			float getRadius () const noexcept override;

			[[nodiscard]]
			Base::Math::Space3D::AACuboid< float > getAABB () const noexcept override;

			[[nodiscard]]
			Base::Math::Space3D::AACuboid< float > getAABB (const Base::Math::CartesianFrame< float > & worldFrame) const noexcept override;

			void resetShapeParameters () noexcept override;

			void mergeShapeParameters (const Base::Math::Space3D::AACuboid< float > & boundingBox) noexcept override;

			void mergeShapeParameters (const Base::Math::Space3D::Sphere< float > & boundingSphere) noexcept override;

		private:

			Base::Math::Space3D::Capsule< float > m_capsule;
			/* What the capsule is fitted around. */
			Base::Math::Space3D::AACuboid< float > m_mergedBounds;
	};
}
