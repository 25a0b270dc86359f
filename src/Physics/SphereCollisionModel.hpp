#pragma once

#include "CollisionModelInterface.hpp"

namespace Ovl::Physics
{
	/** @brief A sphere centred on the body's local origin. */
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

			void resetShapeParameters () noexcept override { m_radius = 0.0F; }

			void mergeShapeParameters (const Base::Math::Space3D::AACuboid< float > & boundingBox) noexcept override;

			void mergeShapeParameters (const Base::Math::Space3D::Sphere< float > & boundingSphere) noexcept override;

		private:

			float m_radius;
	};
}
