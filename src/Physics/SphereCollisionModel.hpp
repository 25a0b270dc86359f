#pragma once

#include "CollisionModelInterface.hpp"

namespace Ovl::Physics
{
	/**
	 * @brief A sphere centred on the body's local origin.
	 * @note Its radius is its first field: the narrow phase and the debug display read it through getRadius().
	 */
	class SphereCollisionModel final : public CollisionModelInterface
	{
		public:

			SphereCollisionModel (float radius, bool shapeParametersOverridden) noexcept
				: CollisionModelInterface{shapeParametersOverridden}, m_radius{radius}
			{
			}

			[[nodiscard]]
			CollisionModelType modelType () const noexcept override { return CollisionModelType::Sphere; }

			[[nodiscard]]
			float getRadius () const noexcept override { return m_radius; }

			[[nodiscard]]
			Base::Math::Space3D::AACuboid< float > getAABB () const noexcept override;

			[[nodiscard]]
			Base::Math::Space3D::AACuboid< float > getAABB (const Base::Math::CartesianFrame< float > & worldFrame) const noexcept override;

			/** @brief The origin: the sphere is centred on it. */
			[[nodiscard]]
			Vector3 centerOfMassOffset (const Vector3 & /*scale*/) const noexcept override { return {}; }

			/** @brief 2/5 m r² on the diagonal, r scaled by the largest scale component; none without positive mass and radius. */
			[[nodiscard]]
			std::optional< Matrix3 > solidInertia (float mass, const Vector3 & scale) const noexcept override;

			/** @brief The sphere about the origin that holds the box of that size about the centre. */
			void overrideShapeParameters (const Vector3 & size, const Vector3 & centre) noexcept override;

			void mergeShapeParameters (const Vector3 & size, const Vector3 & centre) noexcept override;

			void resetShapeParameters () noexcept override { m_radius = 0.0F; }

			void mergeShapeParameters (const Base::Math::Space3D::AACuboid< float > & boundingBox) noexcept override;

			void mergeShapeParameters (const Base::Math::Space3D::Sphere< float > & boundingSphere) noexcept override;

		private:

			float m_radius;
	};
}
