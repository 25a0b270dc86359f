#include "SphericalInfluenceArea.hpp"

#include <algorithm>
#include <cmath>

#include "AbstractEntity.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		/** @brief A radius the zone can hold: positive and finite (NaN and infinities would poison every strength). */
		[[nodiscard]]
		bool
		acceptRadius (float radius) noexcept
		{
			if ( radius > 0.0F && std::isfinite(radius) )
			{
				return true;
			}

			TraceWarning{SphericalInfluenceArea::TracerTag} << "Radius must be positive !";

			return false;
		}

		/** @brief The distance from a point to a box: 0 inside it, else to its closest point (each coordinate clamped). */
		[[nodiscard]]
		float
		distanceToBox (const Base::Math::Vector< 3, float > & point, const Base::Math::Space3D::AACuboid< float > & box) noexcept
		{
			Base::Math::Vector< 3, float > closest;

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				/* Not std::clamp: an empty box has its minimum above its maximum, and lands far away here. */
				closest[axis] = std::max(box.minimum[axis], std::min(point[axis], box.maximum[axis]));
			}

			return Base::Math::Vector< 3, float >::distance(point, closest);
		}
	}

	SphericalInfluenceArea::SphericalInfluenceArea (const AbstractEntity & entity, float radiusA, float radiusB) noexcept
		: m_entity{entity}
	{
		/* A NaN orders with nothing: it is taken for the smaller one, so that the other radius stays the outer one. */
		const bool aIsLarger = std::isnan(radiusB) || radiusA > radiusB;

		this->setOuterRadius(aIsLarger ? radiusA : radiusB);
		this->setInnerRadius(aIsLarger ? radiusB : radiusA);
	}

	void
	SphericalInfluenceArea::setOuterRadius (float radius) noexcept
	{
		if ( !acceptRadius(radius) )
		{
			return;
		}

		m_outerRadius = radius;
		m_innerRadius = std::min(m_innerRadius, radius);
	}

	void
	SphericalInfluenceArea::setInnerRadius (float radius) noexcept
	{
		if ( !acceptRadius(radius) )
		{
			return;
		}

		m_innerRadius = radius;
		m_outerRadius = std::max(m_outerRadius, radius);
	}

	SphericalInfluenceArea::Vector3
	SphericalInfluenceArea::centre () const noexcept
	{
		return m_entity.getWorldCoordinates().position();
	}

	float
	SphericalInfluenceArea::strengthAt (float distance) const noexcept
	{
		if ( distance > m_outerRadius )
		{
			return 0.0F;
		}

		/* Also the whole zone of equal radii, where the band below would divide zero by zero. */
		if ( distance < m_innerRadius || m_outerRadius <= m_innerRadius )
		{
			return 1.0F;
		}

		return 1.0F - (distance - m_innerRadius) / (m_outerRadius - m_innerRadius);
	}

	bool
	SphericalInfluenceArea::isUnderInfluence (const Frame & worldCoordinates, const Sphere & sphere) const noexcept
	{
		return Vector3::distance(worldCoordinates.position(), this->centre()) <= m_outerRadius + sphere.radius;
	}

	float
	SphericalInfluenceArea::influenceStrength (const Frame & worldCoordinates, const Sphere & sphere) const noexcept
	{
		/* The sphere is centred on the frame (its own centre is not read): the zone reaches it as soon as it reaches its surface. */
		const auto distance = Vector3::distance(worldCoordinates.position(), this->centre());

		if ( distance > m_outerRadius + sphere.radius )
		{
			return 0.0F;
		}

		return this->strengthAt(distance - sphere.radius);
	}

	bool
	SphericalInfluenceArea::isUnderInfluence (const Frame & /*worldCoordinates*/, const Box & box) const noexcept
	{
		return distanceToBox(this->centre(), box) <= m_outerRadius;
	}

	float
	SphericalInfluenceArea::influenceStrength (const Frame & /*worldCoordinates*/, const Box & box) const noexcept
	{
		return this->strengthAt(distanceToBox(this->centre(), box));
	}

	bool
	SphericalInfluenceArea::isUnderInfluence (const Vector3 & position) const noexcept
	{
		return Vector3::distance(position, this->centre()) <= m_outerRadius;
	}

	float
	SphericalInfluenceArea::influenceStrength (const Vector3 & position) const noexcept
	{
		return this->strengthAt(Vector3::distance(position, this->centre()));
	}
}
