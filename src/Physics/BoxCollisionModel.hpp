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

			Base::Math::Space3D::AACuboid< float > m_box;
	};
}
