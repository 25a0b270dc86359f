#pragma once

#include "CollisionModelInterface.hpp"

namespace Ovl::Physics
{
	/** @brief An axis-aligned box in the body's local space. */
	class BoxCollisionModel final : public CollisionModelInterface
	{
		public:

			/** @brief A box given by hand (overridden) or a starting fit that merges grow. */
			BoxCollisionModel (const Base::Math::Space3D::AACuboid< float > & box, bool shapeParametersOverridden) noexcept
				: CollisionModelInterface{shapeParametersOverridden}, m_box{box}
			{
			}

			[[nodiscard]]
			CollisionModelType modelType () const noexcept override { return CollisionModelType::Box; }

			/** @brief The stored box, as it is (the empty box after a reset). */
			[[nodiscard]]
			const Base::Math::Space3D::AACuboid< float > & box () const noexcept { return m_box; }

			[[nodiscard]]
			Base::Math::Space3D::AACuboid< float > getAABB () const noexcept override;

			[[nodiscard]]
			Base::Math::Space3D::AACuboid< float > getAABB (const Base::Math::CartesianFrame< float > & worldFrame) const noexcept override;

			/** @brief Half of the widest side of a valid box, else 0. */
			[[nodiscard]]
			float getRadius () const noexcept override;

			/** @brief The box centre scaled component-wise; zero for an invalid box. */
			[[nodiscard]]
			Vector3 centerOfMassOffset (const Vector3 & scale) const noexcept override;

			/** @brief The diagonal tensor m/12 (e.y² + e.z², e.x² + e.z², e.x² + e.y²) of the scaled extents e. */
			[[nodiscard]]
			std::optional< Matrix3 > solidInertia (float mass, const Vector3 & scale) const noexcept override;

			/** @brief The box centre ± size/2 on each axis (a negative size is accepted). */
			void overrideShapeParameters (const Vector3 & size, const Vector3 & centre) noexcept override;

			void mergeShapeParameters (const Vector3 & size, const Vector3 & centre) noexcept override;

			void mergeShapeParameters (const Base::Math::Space3D::AACuboid< float > & boundingBox) noexcept override;

			void mergeShapeParameters (const Base::Math::Space3D::Sphere< float > & boundingSphere) noexcept override;

			void resetShapeParameters () noexcept override;

		private:

			Base::Math::Space3D::AACuboid< float > m_box;
	};
}
