/*
 * Turns a modifier's settings into a force vector. Both getForceAppliedTo() overloads drop out
 * early when disabled, read a strength from the influence area, then hand over to force(), which
 * multiplies it with the magnitude and the derived class's pushDirection(). The magnitude is an
 * atomic that setMagnitude() passes through keptMagnitude(), while the area pointer is read and
 * replaced under m_areaMutex.
 */
#include "AbstractModifier.hpp"

#include <cmath>

#include "Scenes/AbstractEntity.hpp"
#include "Scenes/SphericalInfluenceArea.hpp"

namespace Ovl::Scenes::Component
{
	AbstractModifier::AbstractModifier (std::string name, AbstractEntity & parentEntity) noexcept
		: Abstract{std::move(name), parentEntity}
	{
	}

	AbstractModifier::~AbstractModifier () = default;

	void
	AbstractModifier::setMagnitude (float magnitude) noexcept
	{
		if ( !std::isfinite(magnitude) )
		{
			this->traceNonFiniteValue("setMagnitude");

			return;
		}

		m_magnitude.store(this->keptMagnitude(magnitude), std::memory_order_release);
	}

	std::shared_ptr< InfluenceAreaInterface >
	AbstractModifier::influenceArea () const noexcept
	{
		// The lock covers the pointer copy alone; the returned shared pointer keeps the area alive
		// for the caller even if another area replaces it meanwhile.
		const Base::MutexLock lock{m_areaMutex};

		return m_influenceArea;
	}

	std::shared_ptr< SphericalInfluenceArea >
	AbstractModifier::createSphericalInfluenceArea (float radiusA, float radiusB) noexcept
	{
		auto area = std::make_shared< SphericalInfluenceArea >(this->parentEntity(), radiusA, radiusB);

		{
			const Base::MutexLock lock{m_areaMutex};

			m_influenceArea = area;
		}

		return area;
	}

	AbstractModifier::Vector3
	AbstractModifier::force (const Vector3 & worldPosition, float strength) const noexcept
	{
		const auto magnitude = this->magnitude();

		// Zero or negative strength stops here, but a negative magnitude goes through and reverses
		// the push: magnitude -2 at strength 0.5 gives -1 times the direction.
		if ( strength <= 0.0F || magnitude == 0.0F )
		{
			return {};
		}

		return this->pushDirection(worldPosition) * (magnitude * strength);
	}

	AbstractModifier::Vector3
	AbstractModifier::getForceAppliedTo (const LocatableInterface & object) const noexcept
	{
		/* The modifier's own entity carries it: it is never its own target. */
		if ( !this->isEnabled() || &object == static_cast< const LocatableInterface * >(&this->parentEntity()) )
		{
			return {};
		}

		const auto position = object.getWorldCoordinates().position();
		const auto area = this->influenceArea();

		return this->force(position, area != nullptr ? area->influenceStrength(position) : 1.0F);
	}

	AbstractModifier::Vector3
	AbstractModifier::getForceAppliedTo (const Frame & worldFrame, float radius) const noexcept
	{
		if ( !this->isEnabled() )
		{
			return {};
		}

		const auto area = this->influenceArea();

		return this->force(worldFrame.position(), area != nullptr ? area->influenceStrength(worldFrame, {worldFrame.position(), radius}) : 1.0F);
	}
}
