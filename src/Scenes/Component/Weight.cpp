/*
 * Keeps an entity's collision box and sphere behind one lock: the setters reject non-finite input
 * before touching anything, write under the lock, then notify, while the getters return copies
 * taken under that same lock.
 */
#include "Weight.hpp"

#include <cmath>

namespace Ovl::Scenes::Component
{
	Weight::Weight (std::string name, AbstractEntity & parentEntity, const Physics::BodyPhysicalProperties & properties) noexcept
		: Abstract{std::move(name), parentEntity}
	{
		this->bodyPhysicalProperties().setProperties(properties.mass(), properties.surface(), properties.dragCoefficient(),
			properties.angularDragCoefficient(), properties.bounciness(), properties.stickiness(), properties.inertiaTensor());
	}

	Base::Math::Space3D::AACuboid< float >
	Weight::localBoundingBox () const noexcept
	{
		const Base::MutexLock lock{m_boundsMutex};

		return m_localBoundingBox;
	}

	Base::Math::Space3D::Sphere< float >
	Weight::localBoundingSphere () const noexcept
	{
		const Base::MutexLock lock{m_boundsMutex};

		return m_localBoundingSphere;
	}

	void
	Weight::setRadius (float radius) noexcept
	{
		if ( !std::isfinite(radius) )
		{
			this->traceNonFiniteValue("setRadius");

			return;
		}

		{
			const Base::MutexLock lock{m_boundsMutex};

			m_localBoundingSphere.radius = std::abs(radius);
		}

		// Sent after the lock's scope ends, so an observer can call localBoundingSphere(), which
		// takes the same lock.
		this->notify(ComponentContentModified);
	}

	void
	Weight::setBoxSize (float size) noexcept
	{
		this->setBoxSize(size, size, size);
	}

	void
	Weight::setBoxSize (float xSize, float ySize, float zSize) noexcept
	{
		if ( !std::isfinite(xSize) || !std::isfinite(ySize) || !std::isfinite(zSize) )
		{
			this->traceNonFiniteValue("setBoxSize");

			return;
		}

		const Base::Math::Vector< 3, float > half{xSize * 0.5F, ySize * 0.5F, zSize * 0.5F};

		{
			const Base::MutexLock lock{m_boundsMutex};

			// Ordering each pair keeps minimum <= maximum for negative sizes too: an xSize of -4
			// gives a half of -2, hence a maximum of 2 and a minimum of -2. All three axes change
			// under one lock, so no reader gets a half-written box.
			for ( size_t axis = 0; axis < 3; ++axis )
			{
				m_localBoundingBox.maximum[axis] = std::max(half[axis], -half[axis]);
				m_localBoundingBox.minimum[axis] = std::min(half[axis], -half[axis]);
			}
		}

		this->notify(ComponentContentModified);
	}
}
