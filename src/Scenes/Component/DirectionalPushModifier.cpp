/*
 * Supplies a push whose direction is the same at every world position. The direction has two
 * sources, the entity's backward vector or a custom vector, and m_followsEntity decides whether
 * move() may overwrite it; both fields change together under one mutex.
 */
#include "DirectionalPushModifier.hpp"

#include "Scenes/AbstractEntity.hpp"

namespace Ovl::Scenes::Component
{
	DirectionalPushModifier::DirectionalPushModifier (std::string name, AbstractEntity & parentEntity) noexcept
		: AbstractModifier{std::move(name), parentEntity}, m_direction{parentEntity.getWorldCoordinates().backwardVector()}
	{
	}

	DirectionalPushModifier::Vector3
	DirectionalPushModifier::direction () const noexcept
	{
		const Base::MutexLock lock{m_directionMutex};

		return m_direction;
	}

	bool
	DirectionalPushModifier::followsEntity () const noexcept
	{
		const Base::MutexLock lock{m_directionMutex};

		return m_followsEntity;
	}

	void
	DirectionalPushModifier::setCustomDirection (const Vector3 & direction) noexcept
	{
		if ( !direction.isFinite() )
		{
			this->traceNonFiniteValue("setCustomDirection");

			return;
		}

		const Base::MutexLock lock{m_directionMutex};

		// Writing both under one lock keeps a concurrent move() from replacing the custom vector
		// before following is switched off.
		m_direction = direction;
		m_followsEntity = false;
	}

	void
	DirectionalPushModifier::disableCustomDirection () noexcept
	{
		/* Read before the lock: the entity's frame is not read under the modifier's lock. */
		const auto backward = this->parentEntity().getWorldCoordinates().backwardVector();

		const Base::MutexLock lock{m_directionMutex};

		m_direction = backward;
		m_followsEntity = true;
	}

	void
	DirectionalPushModifier::move (const Frame & worldCoordinates) noexcept
	{
		const Base::MutexLock lock{m_directionMutex};

		// With a custom direction set, the entity's moves leave it untouched.
		if ( m_followsEntity )
		{
			m_direction = worldCoordinates.backwardVector();
		}
	}

	DirectionalPushModifier::Vector3
	DirectionalPushModifier::pushDirection (const Vector3 & /*worldPosition*/) const noexcept
	{
		// direction() locks and returns a copy, so the normalisation runs outside the lock and the
		// stored vector keeps its length.
		return this->direction().normalized();
	}
}
