/*
 * Gathers what the physics controller reports over one or more steps and passes it to the
 * observers in one delivery, through flags that step() raises and notifyEvents() clears.
 */
#include "CharacterController.hpp"

#include <utility>

namespace Ovl::Scenes::Component
{
	Base::Math::Vector< 3, float >
	CharacterController::step (Physics::CharacterWorldInterface & world, const Base::Math::Vector< 3, float > & position, const Base::Math::Vector< 3, float > & up, float gravity, float dt) noexcept
	{
		const auto reached = m_controller.step(world, position, up, gravity, dt);

		/* A pass may step more than once before it delivers: every event of the steps is told once. */
		m_leftGround = m_leftGround || m_controller.leftGround();
		m_blocked = m_blocked || m_controller.blocked();

		if ( m_controller.landed() )
		{
			m_landed = true;
			// Of several landings before a delivery, the last one's speed is kept.
			m_landingSpeed = m_controller.landingSpeed();
		}

		return reached;
	}

	void
	CharacterController::notifyEvents () noexcept
	{
		// All flags are cleared before the first notification, so events raised during it wait for
		// the next delivery.
		const bool leftGround = std::exchange(m_leftGround, false);
		const bool blocked = std::exchange(m_blocked, false);
		const bool landed = std::exchange(m_landed, false);

		if ( leftGround )
		{
			this->notify(LeftGround);
		}

		if ( blocked )
		{
			this->notify(Blocked);
		}

		if ( landed )
		{
			this->notify(Landed, Base::Any{m_landingSpeed});
		}
	}
}
