/*
 * Ages, moves and places one particle through its frame, size, velocity and remaining cycles.
 * initialize() sets all four. In a cycle, updateSimulation() only gathers force fields, gravity
 * and drag into the velocity, while update() counts the life down and moves the frame by the
 * velocity its caller passes in. The placement methods edit the frame directly and do nothing for
 * an unknown transform space.
 */
#include "Particle.hpp"

#include <cmath>

#include "Base/PortableRandom.hpp"
#include "BodyPhysicalProperties.hpp"
#include "CollisionModelInterface.hpp"
#include "EnvironmentPhysicalProperties.hpp"
#include "ForceFieldInterface.hpp"

namespace Ovl::Physics
{
	namespace
	{
		/** @brief Below this a size change or a chaos is no change (the float epsilon, 2^-23). */
		constexpr float Negligible{0x1.0p-23F};

		/** @brief Local, parent or world; any other value makes a placement do nothing. */
		[[nodiscard]]
		constexpr bool
		isKnown (Base::Math::TransformSpace space) noexcept
		{
			return static_cast< uint8_t >(space) <= static_cast< uint8_t >(Base::Math::TransformSpace::World);
		}

		// Parent and world both give false, so the frame operations below treat these two spaces
		// alike.
		[[nodiscard]]
		constexpr bool
		isLocal (Base::Math::TransformSpace space) noexcept
		{
			return space == Base::Math::TransformSpace::Local;
		}

		/** @brief One offset component in [−|chaos|/2, |chaos|/2): 31 random bits scaled by 2^-31. */
		[[nodiscard]]
		float
		jitter (float magnitude, Particle::Generator & generator) noexcept
		{
			// The shift drops one of the 32 bits. With a magnitude of 2, r = 0 gives -1 and r =
			// 2^30 gives 0.5 × 2 - 1 = 0, so the offsets are centred on zero.
			const auto r = static_cast< float >(Base::PortableRandom::draw32(generator) >> 1);

			return r * 0x1.0p-31F * magnitude - magnitude * 0.5F;
		}
	}

	void
	Particle::initialize (uint32_t lifetimeMilliseconds, float size, float chaos, const Frame & frame, Generator & generator) noexcept
	{
		// A particle that is initialized again starts at rest, without its former velocity.
		m_velocity = {};
		m_lifetime = cyclesOf(lifetimeMilliseconds);
		m_size = std::abs(size);
		m_frame = frame;

		this->shiftLocation(chaos, generator);

		// Overrides whatever scale the given frame carried: from here the scale follows the size.
		m_frame.setScalingFactor(m_size);
	}

	void
	Particle::shiftLocation (float chaos, Generator & generator) noexcept
	{
		const float magnitude = std::abs(chaos);

		// The negated form also stops a NaN. Nothing is drawn on this path, so a particle without
		// chaos leaves the generator's sequence untouched.
		if ( !(magnitude > Negligible) )
		{
			return;
		}

		/* Drawn in the order x, y, z, so that one seed places every particle the same way. */
		const float x = jitter(magnitude, generator);
		const float y = jitter(magnitude, generator);
		const float z = jitter(magnitude, generator);

		// The offset is along the particle's own axes, unlike the motion in update().
		m_frame.translate(Vector3{x, y, z}, true);
	}

	bool
	Particle::updateSimulation (const EnvironmentPhysicalProperties & environment, const BodyPhysicalProperties & properties, const Frame & worldFrame, std::span< const ForceFieldInterface * const > forceFields) noexcept
	{
		// Protects the uses of the inverse mass below; the velocity stays as it was.
		if ( !(properties.mass() > 0.0F) )
		{
			return false;
		}

		for ( const auto * forceField : forceFields )
		{
			if ( forceField != nullptr )
			{
				// Force × inverse mass × cycle time: a force of 6 on a mass of 2 adds 3 ×
				// CycleDuration. Half the size is passed as the particle's extent around its
				// frame.
				m_velocity += forceField->getForceAppliedTo(worldFrame, m_size * 0.5F) * (properties.inverseMass() * CycleDuration);
			}
		}

		// Already a velocity change per cycle, so it is scaled neither by the time step nor by the
		// mass.
		m_velocity += environment.gravityPerUpdate;

		const float speed = m_velocity.length();

		// Without speed there is nothing to slow down, and the caller is told that the particle
		// does not move.
		if ( !(speed > 0.0F) )
		{
			return false;
		}

		/* The implicit quadratic drag of the movable bodies: the velocity shrinks, never changes sign. */
		const float k = properties.dragCoefficient() * 0.5F * environment.atmosphericDensity * properties.surface() * properties.inverseMass();
		const float d = speed * k * CycleDuration;

		if ( d > 0.0F )
		{
			// Dividing by 1 + d keeps the factor between 0 and 1 however large d is: a speed of 10
			// with d = 0.25 becomes 8. Subtracting the drag instead could overshoot zero.
			m_velocity *= 1.0F / (1.0F + d);
		}

		return true;
	}

	void
	Particle::update (const Vector3 & velocity, float sizeChange, float chaos, Generator & generator) noexcept
	{
		// Stays true for a particle whose life is already 0, which therefore never moves again.
		bool dies = true;

		if ( m_lifetime > 0 )
		{
			// The cycle that takes the last unit of life no longer moves the particle: a lifetime
			// of 3 gives two moves, and the third call ends it.
			dies = m_lifetime == 1;

			--m_lifetime;
		}

		if ( std::abs(sizeChange) > Negligible )
		{
			m_size += sizeChange;

			// Shrinking below zero ends the life early, and the frame keeps its last scale. A size
			// of 0.1 changed by -0.04 per cycle goes 0.06, 0.02, then -0.02 and dies on the third
			// call.
			if ( m_size < 0.0F )
			{
				m_lifetime = 0;

				return;
			}

			m_frame.setScalingFactor(m_size);
		}

		// Tested after the size change, so a dying particle still gets its last scale.
		if ( dies )
		{
			return;
		}

		// The caller's velocity replaces the stored one, and the next updateSimulation() builds on
		// it.
		m_velocity = velocity;
		m_frame.translate(velocity * CycleDuration, false);

		// Comes after the move and shifts the position only, so chaos never builds up in the
		// velocity.
		this->shiftLocation(chaos, generator);
	}

	void
	Particle::setComponent (bool scaleComponent, size_t axis, float value, TransformSpace transformSpace) noexcept
	{
		if ( !isKnown(transformSpace) )
		{
			return;
		}

		// Works on a copy of the whole vector, so the two other components are written back
		// unchanged. The space is only checked for validity; it does not alter the value.
		auto vector = scaleComponent ? m_frame.scalingFactor() : m_frame.position();
		vector[axis] = value;

		if ( scaleComponent )
		{
			m_frame.setScalingFactor(vector);
		}
		else
		{
			m_frame.setPosition(vector);
		}
	}

	void
	Particle::setPosition (const Vector3 & position, TransformSpace transformSpace) noexcept
	{
		if ( isKnown(transformSpace) )
		{
			m_frame.setPosition(position);
		}
	}

	void
	Particle::setXPosition (float value, TransformSpace transformSpace) noexcept
	{
		this->setComponent(PositionComponent, 0, value, transformSpace);
	}

	void
	Particle::setYPosition (float value, TransformSpace transformSpace) noexcept
	{
		this->setComponent(PositionComponent, 1, value, transformSpace);
	}

	void
	Particle::setZPosition (float value, TransformSpace transformSpace) noexcept
	{
		this->setComponent(PositionComponent, 2, value, transformSpace);
	}

	void
	Particle::move (const Vector3 & distance, TransformSpace transformSpace) noexcept
	{
		if ( isKnown(transformSpace) )
		{
			// The flag selects the particle's own axes; otherwise the distance is applied
			// unrotated.
			m_frame.translate(distance, isLocal(transformSpace));
		}
	}

	void
	Particle::moveX (float distance, TransformSpace transformSpace) noexcept
	{
		if ( isKnown(transformSpace) )
		{
			m_frame.translateX(distance, isLocal(transformSpace));
		}
	}

	void
	Particle::moveY (float distance, TransformSpace transformSpace) noexcept
	{
		if ( isKnown(transformSpace) )
		{
			m_frame.translateY(distance, isLocal(transformSpace));
		}
	}

	void
	Particle::moveZ (float distance, TransformSpace transformSpace) noexcept
	{
		if ( isKnown(transformSpace) )
		{
			m_frame.translateZ(distance, isLocal(transformSpace));
		}
	}

	void
	Particle::rotate (float radian, const Vector3 & axis, TransformSpace transformSpace) noexcept
	{
		if ( isKnown(transformSpace) )
		{
			m_frame.rotate(radian, axis, isLocal(transformSpace));
		}
	}

	void
	Particle::pitch (float radian, TransformSpace transformSpace) noexcept
	{
		if ( isKnown(transformSpace) )
		{
			m_frame.pitch(radian, isLocal(transformSpace));
		}
	}

	void
	Particle::yaw (float radian, TransformSpace transformSpace) noexcept
	{
		if ( isKnown(transformSpace) )
		{
			m_frame.yaw(radian, isLocal(transformSpace));
		}
	}

	void
	Particle::roll (float radian, TransformSpace transformSpace) noexcept
	{
		if ( isKnown(transformSpace) )
		{
			m_frame.roll(radian, isLocal(transformSpace));
		}
	}

	void
	Particle::setScalingFactor (const Vector3 & factor) noexcept
	{
		// The stored size is not updated, so the next size change in update() replaces this factor
		// with a uniform one.
		m_frame.setScalingFactor(factor);
	}

	void
	Particle::scale (const Vector3 & factor, TransformSpace transformSpace) noexcept
	{
		if ( isKnown(transformSpace) )
		{
			m_frame.setScalingFactor(factor);
		}
	}

	void
	Particle::scale (float factor, TransformSpace transformSpace) noexcept
	{
		if ( isKnown(transformSpace) )
		{
			// Sets the factor instead of multiplying the current one: calling it twice with 2
			// leaves 2, not 4.
			m_frame.setScalingFactor(factor);
		}
	}

	void
	Particle::scaleX (float factor, TransformSpace transformSpace) noexcept
	{
		this->setComponent(ScaleComponent, 0, factor, transformSpace);
	}

	void
	Particle::scaleY (float factor, TransformSpace transformSpace) noexcept
	{
		this->setComponent(ScaleComponent, 1, factor, transformSpace);
	}

	void
	Particle::scaleZ (float factor, TransformSpace transformSpace) noexcept
	{
		this->setComponent(ScaleComponent, 2, factor, transformSpace);
	}

	void
	Particle::lookAt (const Vector3 & target, bool flipped) noexcept
	{
		const auto & position = m_frame.position();

		// The backward vector points away from the target, so the front faces it: from (0,0,5)
		// towards the origin it is (0,0,5). Flipped, the back faces the target. A target at the
		// particle's own position gives a zero vector.
		m_frame.setBackwardVector(flipped ? target - position : position - target);
	}
}
