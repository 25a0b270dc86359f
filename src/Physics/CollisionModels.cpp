#include "BoxCollisionModel.hpp"
#include "CapsuleCollisionModel.hpp"
#include "SphereCollisionModel.hpp"

#include <algorithm>
#include <cmath>

#include "Base/Math/OrientedCuboid.hpp"

namespace Ovl::Physics
{
	using Base::Math::CartesianFrame;
	using Base::Math::Space3D::AACuboid;
	using Base::Math::Space3D::Sphere;
	using Vector3 = Base::Math::Vector< 3, float >;

	namespace
	{
		/** @brief The world bounds of a local box placed by a frame; the empty box for an invalid one. */
		[[nodiscard]]
		AACuboid< float >
		worldBoundsOf (const AACuboid< float > & localBox, const CartesianFrame< float > & worldFrame) noexcept
		{
			Base::Math::OrientedCuboid< float > placed;

			if ( !placed.set(localBox, worldFrame) )
			{
				return AACuboid< float >::empty();
			}

			return placed.getAxisAlignedBox();
		}

		/** @brief The local box of a sphere; the empty box for a radius of 0 or less (or not finite). */
		[[nodiscard]]
		AACuboid< float >
		boundsOf (const Sphere< float > & sphere) noexcept
		{
			if ( !(sphere.radius > 0.0F) )
			{
				return AACuboid< float >::empty();
			}

			const Vector3 extent{sphere.radius, sphere.radius, sphere.radius};

			return {sphere.centre + extent, sphere.centre - extent};
		}

		/** @brief The distance from the local origin to the farthest corner of a valid box. */
		[[nodiscard]]
		float
		farthestCornerDistance (const AACuboid< float > & box) noexcept
		{
			float squared = 0.0F;

			for ( int axis = 0; axis < 3; ++axis )
			{
				const float reach = std::max(std::abs(box.maximum[axis]), std::abs(box.minimum[axis]));
				squared += reach * reach;
			}

			return std::sqrt(squared);
		}
	}

	/* Box. */

	float
	BoxCollisionModel::getRadius () const noexcept
	{
		return m_box.isValid() ? farthestCornerDistance(m_box) : 0.0F;
	}

	AACuboid< float >
	BoxCollisionModel::getAABB () const noexcept
	{
		return m_box.isValid() ? m_box : AACuboid< float >::empty();
	}

	AACuboid< float >
	BoxCollisionModel::getAABB (const CartesianFrame< float > & worldFrame) const noexcept
	{
		return worldBoundsOf(m_box, worldFrame);
	}

	void
	BoxCollisionModel::resetShapeParameters () noexcept
	{
		m_box = AACuboid< float >::empty();
	}

	void
	BoxCollisionModel::mergeShapeParameters (const AACuboid< float > & boundingBox) noexcept
	{
		m_box.merge(boundingBox);
	}

	void
	BoxCollisionModel::mergeShapeParameters (const Sphere< float > & boundingSphere) noexcept
	{
		m_box.merge(boundsOf(boundingSphere));
	}

	/* Sphere. */

	AACuboid< float >
	SphereCollisionModel::getAABB () const noexcept
	{
		return boundsOf({{}, m_radius});
	}

	AACuboid< float >
	SphereCollisionModel::getAABB (const CartesianFrame< float > & worldFrame) const noexcept
	{
		return worldBoundsOf(this->getAABB(), worldFrame);
	}

	void
	SphereCollisionModel::mergeShapeParameters (const AACuboid< float > & boundingBox) noexcept
	{
		if ( boundingBox.isValid() )
		{
			m_radius = std::max(m_radius, farthestCornerDistance(boundingBox));
		}
	}

	void
	SphereCollisionModel::mergeShapeParameters (const Sphere< float > & boundingSphere) noexcept
	{
		if ( boundingSphere.radius > 0.0F && std::isfinite(boundingSphere.radius) )
		{
			m_radius = std::max(m_radius, boundingSphere.centre.length() + boundingSphere.radius);
		}
	}

	/* Capsule. */

	float
	CapsuleCollisionModel::getRadius () const noexcept
	{
		if ( !(m_capsule.radius > 0.0F) )
		{
			return 0.0F;
		}

		return std::max(m_capsule.start.length(), m_capsule.end.length()) + m_capsule.radius;
	}

	AACuboid< float >
	CapsuleCollisionModel::getAABB () const noexcept
	{
		if ( !(m_capsule.radius > 0.0F) )
		{
			return AACuboid< float >::empty();
		}

		auto box = boundsOf({m_capsule.start, m_capsule.radius});
		box.merge(boundsOf({m_capsule.end, m_capsule.radius}));

		return box;
	}

	AACuboid< float >
	CapsuleCollisionModel::getAABB (const CartesianFrame< float > & worldFrame) const noexcept
	{
		return worldBoundsOf(this->getAABB(), worldFrame);
	}

	void
	CapsuleCollisionModel::mergeShapeParameters (const AACuboid< float > & boundingBox) noexcept
	{
		if ( !boundingBox.isValid() )
		{
			return;
		}

		m_mergedBounds.merge(boundingBox);
		const auto & bounds = m_mergedBounds;

		/* Upright around the bounds: a radius reaching the box's vertical edges, the segment spanning its height, so
		 * that every corner lies within the radius of the segment. */
		const Vector3 middle = (bounds.maximum + bounds.minimum) * 0.5F;
		const Vector3 half = (bounds.maximum - bounds.minimum) * 0.5F;

		m_capsule.radius = std::sqrt(half[0] * half[0] + half[2] * half[2]);
		m_capsule.start = {middle[0], bounds.minimum[1], middle[2]};
		m_capsule.end = {middle[0], bounds.maximum[1], middle[2]};
	}

	void
	CapsuleCollisionModel::resetShapeParameters () noexcept
	{
		m_capsule = {};
		m_mergedBounds = AACuboid< float >::empty();
	}

	void
	CapsuleCollisionModel::mergeShapeParameters (const Sphere< float > & boundingSphere) noexcept
	{
		this->mergeShapeParameters(boundsOf(boundingSphere));
	}
}
