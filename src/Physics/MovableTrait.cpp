/*
 * Advances a body's velocity, position and rotation by one logic cycle. Forces and minimal
 * velocities change the stored velocity at once, and updateSimulation() later adds gravity,
 * applies drag and damping, then moves the body with the result. The speeds are cached lengths of
 * the velocity vectors, so both must change together, which the two velocity setters ensure.
 */
#include "MovableTrait.hpp"

#include <algorithm>
#include <limits>

#include "BodyPhysicalProperties.hpp"

namespace Ovl::Physics
{
	void
	MovableTrait::setLinearVelocity (const Vector3 & velocity) noexcept
	{
		m_linearVelocity = velocity;
		m_linearSpeed = m_linearVelocity.length();
	}

	void
	MovableTrait::setAngularVelocity (const Vector3 & velocity) noexcept
	{
		m_angularVelocity = velocity;
		m_angularSpeed = m_angularVelocity.length();
	}

	void
	MovableTrait::addForce (const Vector3 & force) noexcept
	{
		const auto & properties = this->getBodyPhysicalProperties();

		// Written as a negation so that a NaN mass is refused along with zero and negative ones.
		if ( !(properties.mass() > 0.0F) )
		{
			return;
		}

		this->setLinearVelocity(m_linearVelocity + force * properties.inverseMass() * CycleDuration);
		this->onImpulse();
	}

	void
	MovableTrait::setMinimalVelocity (const Vector3 & velocity) noexcept
	{
		Vector3 result;

		// Each axis is settled alone. With the same sign the larger magnitude wins: 3 and 5 give
		// 5, -3 and -2 give -3. With opposite signs they add up: -3 and 5 give 2. Zero counts as
		// positive.
		for ( int axis = 0; axis < 3; ++axis )
		{
			const float current = m_linearVelocity[axis];
			const float requested = velocity[axis];

			if ( current >= 0.0F && requested >= 0.0F )
			{
				result[axis] = std::max(current, requested);
			}
			else if ( current < 0.0F && requested < 0.0F )
			{
				result[axis] = std::min(current, requested);
			}
			else
			{
				result[axis] = current + requested;
			}
		}

		this->setLinearVelocity(result);
		this->onImpulse();
	}

	void
	MovableTrait::stopMovement () noexcept
	{
		m_linearVelocity = {};
		m_angularVelocity = {};
		m_linearSpeed = 0.0F;
		m_angularSpeed = 0.0F;
	}

	void
	MovableTrait::setGrounded (GroundedSource source, const MovableTrait * on) noexcept
	{
		m_groundedSource = source;
		m_groundedOn = on;
		// Each contact renews the full lease; without a new one, the grounded state and its
		// pointer are dropped on the GroundedLease-th update.
		m_groundedCycles = GroundedLease;
	}

	void
	MovableTrait::clearGrounded () noexcept
	{
		m_groundedSource = GroundedSource::None;
		m_groundedCycles = 0;
		m_groundedOn = nullptr;
	}

	void
	MovableTrait::updateGroundedState () noexcept
	{
		if ( m_groundedCycles == 0 )
		{
			return;
		}

		--m_groundedCycles;

		if ( m_groundedCycles == 0 )
		{
			m_groundedSource = GroundedSource::None;
			m_groundedOn = nullptr;
		}
	}

	void
	MovableTrait::applyAirDrag (const EnvironmentPhysicalProperties & environment, const BodyPhysicalProperties & properties) noexcept
	{
		if ( !(m_linearSpeed > 0.0F) || !(properties.mass() > 0.0F) )
		{
			return;
		}

		/* The quadratic drag ½ρv²·Cd·A taken implicitly: the velocity shrinks, never changes sign. */
		const float k = properties.dragCoefficient() * 0.5F * environment.atmosphericDensity * properties.surface() * properties.inverseMass();
		// The share of speed to shed: d = 1 halves the velocity and d = 3 leaves a quarter, where
		// an explicit step of 1 - d would reverse it.
		const float d = m_linearSpeed * k * CycleDuration;

		if ( d > 0.0F )
		{
			this->setLinearVelocity(m_linearVelocity * (1.0F / (1.0F + d)));
		}
	}

	void
	MovableTrait::applyAngularDamping (const BodyPhysicalProperties & properties) noexcept
	{
		if ( !m_rotationEnabled || !(m_angularSpeed > 0.0F) )
		{
			return;
		}

		const float drag = properties.angularDragCoefficient();
		float factor = 1.0F;

		// The coefficient is a fraction lost per update, not per second: 0.25 keeps 0.75 of the
		// spin, and 1 or more stops it.
		if ( drag >= 1.0F )
		{
			factor = 0.0F;
		}
		else if ( drag > 0.0F )
		{
			factor = 1.0F - drag;
		}

		this->setAngularVelocity(m_angularVelocity * factor);
	}

	bool
	MovableTrait::updateSimulation (const EnvironmentPhysicalProperties & environment, bool solvedExternally) noexcept
	{
		const auto & properties = this->getBodyPhysicalProperties();

		this->updateGroundedState();

		if ( !solvedExternally && !m_freeFlyMode && properties.mass() > 0.0F )
		{
			// This gravity is already a velocity per update, so it isn't multiplied by
			// CycleDuration.
			this->setLinearVelocity(m_linearVelocity + environment.gravityPerUpdate);
		}

		this->applyAirDrag(environment, properties);
		this->applyAngularDamping(properties);

		// An externally solved body still gets its grounded countdown, drag and damping here, but
		// no gravity or displacement.
		if ( solvedExternally )
		{
			return false;
		}

		const bool moved = m_linearSpeed > 0.0F;

		if ( moved )
		{
			this->moveFromPhysics(m_linearVelocity * CycleDuration);
		}

		// The threshold keeps the division that yields the unit rotation axis away from zero and
		// subnormal speeds.
		if ( m_rotationEnabled && m_angularSpeed > std::numeric_limits< float >::min() )
		{
			this->rotateFromPhysics(m_angularSpeed * CycleDuration, m_angularVelocity / m_angularSpeed);

			return true;
		}

		return moved;
	}
}
