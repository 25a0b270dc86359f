/*
 * Checks, stores and announces the values behind a body's simulation. A single setter applies its
 * range rule and passes the result to assign(), which filters out refused and unchanged values,
 * stores the rest and keeps the inverse mass in step; announce() then closes the call with the
 * general code. Both bulk forms run the same setters silently through setAndAnnounceValue(), so
 * that many changes end in one closing notification. Merging and the silent reset write the fields
 * directly, so they have to restore the inverse mass themselves.
 */
#include "BodyPhysicalProperties.hpp"

#include <cmath>
#include <limits>
#include <sstream>

#include "Tracer.hpp"

namespace Ovl::Physics
{
	namespace
	{
		constexpr auto TracerTag{BodyPhysicalProperties::ClassId};
		constexpr float Epsilon{std::numeric_limits< float >::epsilon()};
		/* The configuration keys of the six values, in the order of their codes (0 to 5). */
		constexpr const char * ValueKeys[]{"Mass", "Surface", "DragCoefficient", "AngularDragCoefficient", "Bounciness", "Stickiness"};

		/** @brief Finite and not negative (−0 passes). */
		[[nodiscard]]
		bool
		isFiniteNonNegative (float value) noexcept
		{
			// The finite test is what stops positive infinity, which would pass the comparison
			// alone.
			return std::isfinite(value) && value >= 0.0F;
		}

		/** @brief Within [0, 1]; NaN fails. */
		[[nodiscard]]
		bool
		isScalar (float value) noexcept
		{
			return value >= 0.0F && value <= 1.0F;
		}

		/** @brief Every element of both within the float epsilon of each other. */
		template< typename value_t, size_t count_v >
		[[nodiscard]]
		bool
		nearlyEqual (const value_t & lhs, const value_t & rhs) noexcept
		{
			// The tolerance is absolute, not relative: from 2.0 upwards neighbouring floats lie
			// further apart than the epsilon, so only identical values match there.
			for ( size_t index = 0; index < count_v; ++index )
			{
				// The negated form makes a NaN difference count as unequal; a plain "greater than"
				// test would let it pass as equal.
				if ( !(std::abs(lhs[index] - rhs[index]) <= Epsilon) )
				{
					return false;
				}
			}

			return true;
		}

		// A mass of 2 gives 0.5. Zero gives 0 instead of a division by zero, so a massless body
		// has a finite inverse.
		[[nodiscard]]
		float
		inverseOf (float mass) noexcept
		{
			return mass > 0.0F ? 1.0F / mass : 0.0F;
		}
	}

	// The caller has already judged the value and passes the verdict in valid. False covers both a
	// refusal and an unchanged value; only the trace tells them apart.
	bool
	BodyPhysicalProperties::assign (float & field, float value, bool valid, const char * refusal, NotificationCode code, bool notify) noexcept
	{
		if ( !valid )
		{
			TraceWarning{TracerTag} << refusal;

			return false;
		}

		/* A stored NaN never compares equal, so it is always replaced. */
		if ( field == value )
		{
			return false;
		}

		field = value;

		// The field is recognised by its address, since the six setters share this body. The
		// inverse is refreshed before the notification, so an observer reading it from its
		// callback gets the one matching the new mass.
		if ( &field == &m_mass )
		{
			m_inverseMass = inverseOf(m_mass);
		}

		if ( notify )
		{
			// The parameter hides the inherited method of the same name, hence the explicit this.
			this->notify(code, value);
		}

		return true;
	}

	bool
	BodyPhysicalProperties::announce (bool changed, bool notify) noexcept
	{
		if ( changed && notify )
		{
			this->notify(PropertiesChanged);
		}

		return changed;
	}

	bool
	BodyPhysicalProperties::setMass (float mass, bool notify) noexcept
	{
		// assign() runs first, as an argument of announce(), which fixes the order of the codes.
		// From the defaults, setMass(2) stores 2 and an inverse of 0.5, sends code 0 with 2.0,
		// then code 8.
		return this->announce(this->assign(m_mass, mass, isFiniteNonNegative(mass), "Mass must be finite and non-negative !", MassChanged, notify), notify);
	}

	bool
	BodyPhysicalProperties::setSurface (float surface, bool notify) noexcept
	{
		return this->announce(this->assign(m_surface, surface, isFiniteNonNegative(surface), "Surface must be finite and non-negative !", SurfaceChanged, notify), notify);
	}

	bool
	BodyPhysicalProperties::setDragCoefficient (float dragCoefficient, bool notify) noexcept
	{
		return this->announce(this->assign(m_dragCoefficient, dragCoefficient, isFiniteNonNegative(dragCoefficient), "Drag coefficient must be finite and non-negative.", DragCoefficientChanged, notify), notify);
	}

	bool
	BodyPhysicalProperties::setAngularDragCoefficient (float angularDragCoefficient, bool notify) noexcept
	{
		return this->announce(this->assign(m_angularDragCoefficient, angularDragCoefficient, isScalar(angularDragCoefficient), "Angular drag must be a scalar value [0.0 -> 1.0].", AngularDragCoefficientChanged, notify), notify);
	}

	bool
	BodyPhysicalProperties::setBounciness (float bounciness, bool notify) noexcept
	{
		return this->announce(this->assign(m_bounciness, bounciness, isScalar(bounciness), "Bounciness must be a scalar value [0.0 -> 1.0].", BouncinessChanged, notify), notify);
	}

	bool
	BodyPhysicalProperties::setStickiness (float stickiness, bool notify) noexcept
	{
		return this->announce(this->assign(m_stickiness, stickiness, isScalar(stickiness), "Stickiness must be a scalar value [0.0 -> 1.0].", StickinessChanged, notify), notify);
	}

	// The index is not checked: it must be 0 to 5, which both callers ensure by looping over
	// six-element arrays. The table order, ValueKeys and the first six codes have to change
	// together.
	bool
	BodyPhysicalProperties::setAndAnnounceValue (size_t index, float value) noexcept
	{
		using Setter = bool (BodyPhysicalProperties::*) (float, bool) noexcept;

		/* In the order of ValueKeys and of the codes 0 to 5. */
		static constexpr Setter Setters[]{
			&BodyPhysicalProperties::setMass,
			&BodyPhysicalProperties::setSurface,
			&BodyPhysicalProperties::setDragCoefficient,
			&BodyPhysicalProperties::setAngularDragCoefficient,
			&BodyPhysicalProperties::setBounciness,
			&BodyPhysicalProperties::setStickiness
		};

		// Passing false silences both the value's code and the closing one, leaving the code below
		// as the only one sent for this value.
		if ( !(this->*Setters[index])(value, false) )
		{
			return false;
		}

		this->notify(static_cast< int32_t >(index), value);

		return true;
	}

	bool
	BodyPhysicalProperties::setInertiaTensor (const InertiaTensor & tensor, bool notify) noexcept
	{
		for ( size_t index = 0; index < InertiaTensor::ElementCount; ++index )
		{
			if ( !std::isfinite(tensor[index]) )
			{
				TraceWarning{TracerTag} << "Inertia tensor values must be finite !";

				return false;
			}
		}

		// Only the diagonal is held to zero or more; the other elements may be negative.
		for ( size_t index = 0; index < 3; ++index )
		{
			if ( tensor(index, index) < 0.0F )
			{
				TraceWarning{TracerTag} << "Inertia tensor diagonal values can't be negative !";

				return false;
			}
		}

		// The presence test has to come first, because value() throws on an empty optional and
		// this function is noexcept. The address test settles at once the case of a caller passing
		// back the stored tensor.
		if ( m_inertiaTensor.has_value() && (&tensor == &m_inertiaTensor.value() || nearlyEqual< InertiaTensor, InertiaTensor::ElementCount >(tensor, m_inertiaTensor.value())) )
		{
			return false;
		}

		m_inertiaTensor = tensor;

		if ( notify )
		{
			this->notify(InertiaTensorChanged);
			this->notify(PropertiesChanged);
		}

		return true;
	}

	bool
	BodyPhysicalProperties::resetInertiaTensor (bool notify) noexcept
	{
		if ( !m_inertiaTensor.has_value() )
		{
			return false;
		}

		m_inertiaTensor.reset();

		if ( notify )
		{
			this->notify(InertiaTensorChanged);
			this->notify(PropertiesChanged);
		}

		return true;
	}

	bool
	BodyPhysicalProperties::setCenterOfMass (const Vector3 & centerOfMass, bool notify) noexcept
	{
		if ( !std::isfinite(centerOfMass[0]) || !std::isfinite(centerOfMass[1]) || !std::isfinite(centerOfMass[2]) )
		{
			TraceWarning{TracerTag} << "The centre of mass must be finite !";

			return false;
		}

		// Same order as for the tensor: presence, then identity, then the comparison of the three
		// components.
		if ( m_centerOfMass.has_value() && (&centerOfMass == &m_centerOfMass.value() || nearlyEqual< Vector3, 3 >(centerOfMass, m_centerOfMass.value())) )
		{
			return false;
		}

		m_centerOfMass = centerOfMass;

		if ( notify )
		{
			this->notify(CenterOfMassChanged);
			this->notify(PropertiesChanged);
		}

		return true;
	}

	bool
	BodyPhysicalProperties::resetCenterOfMass (bool notify) noexcept
	{
		if ( !m_centerOfMass.has_value() )
		{
			return false;
		}

		m_centerOfMass.reset();

		if ( notify )
		{
			this->notify(CenterOfMassChanged);
			this->notify(PropertiesChanged);
		}

		return true;
	}

	bool
	BodyPhysicalProperties::setProperties (float mass, float surface, float dragCoefficient, float angularDragCoefficient, float bounciness, float stickiness, const std::optional< InertiaTensor > & inertiaTensor) noexcept
	{
		/* Each value goes through its single setter; a refusal does not stop the sequence. */
		const float values[]{mass, surface, dragCoefficient, angularDragCoefficient, bounciness, stickiness};
		bool changed = false;

		for ( size_t index = 0; index < std::size(values); ++index )
		{
			// The compound assignment calls the setter even when changed is already true; a
			// short-circuiting "or" would skip the values after the first change.
			changed |= this->setAndAnnounceValue(index, values[index]);
		}

		// Silent here, because the tensor's setters would send the general code too early. A
		// refused tensor leaves the stored one in place and counts as no change.
		const bool tensorChanged = inertiaTensor.has_value() ? this->setInertiaTensor(inertiaTensor.value(), false) : this->resetInertiaTensor(false);

		if ( tensorChanged )
		{
			this->notify(InertiaTensorChanged);
		}

		// With a new mass and a new bounciness only, observers receive 0, 4, then 8.
		return this->announce(changed || tensorChanged, true);
	}

	bool
	BodyPhysicalProperties::setProperties (const Json::Value & data) noexcept
	{
		// Checked before the loop because isMember() expects an object.
		if ( !data.isObject() )
		{
			TraceError{TracerTag} << "The physical properties must be a JSON object !";

			return false;
		}

		bool changed = false;

		for ( size_t index = 0; index < std::size(ValueKeys); ++index )
		{
			const char * key = ValueKeys[index];

			if ( !data.isMember(key) )
			{
				continue;
			}

			const auto & value = data[key];
			// asDouble() can throw on a type it cannot convert, such as an array, so it is called
			// on numeric values only.
			const double number = value.isNumeric() ? value.asDouble() : 0.0;

			// The range is tested in double, before narrowing: 1e39 is a finite double but exceeds
			// the largest float.
			if ( !value.isNumeric() || !std::isfinite(number) || std::abs(number) > static_cast< double >(std::numeric_limits< float >::max()) )
			{
				TraceError{TracerTag} << "'" << key << "' key must be a finite floating number !";

				continue;
			}

			// Only the number's form has been checked so far; the setter still applies the value's
			// own rule, so a "Bounciness" of 1.5 gets this far and is refused there.
			changed |= this->setAndAnnounceValue(index, static_cast< float >(number));
		}

		return this->announce(changed, true);
	}

	void
	BodyPhysicalProperties::merge (const BodyPhysicalProperties & other) noexcept
	{
		// This must precede the addition of the masses below, as the weights are the two masses
		// before merging. When the other set has no explicit centre, this one's stays as it is.
		if ( other.m_centerOfMass.has_value() )
		{
			const float massSum = m_mass + other.m_mass;

			if ( !m_centerOfMass.has_value() )
			{
				m_centerOfMass = other.m_centerOfMass;
			}
			else if ( massSum > 0.0F )
			{
				// With 2 kg at x = 0 here and 6 kg at x = 4 in the other, the result is (4 × 6 + 0
				// × 2) / 8 = 3. If both masses are zero, the division is skipped and this set's
				// centre is kept.
				m_centerOfMass = (other.m_centerOfMass.value() * other.m_mass + m_centerOfMass.value() * m_mass) / massSum;
			}
		}

		m_mass += other.m_mass;
		// Recomputed by hand because the mass was not written through assign().
		m_inverseMass = inverseOf(m_mass);
		m_surface = std::max(m_surface, other.m_surface);
		// The mean ignores the masses and covers two sets at a time, so the order of successive
		// merges counts: 0.2, 0.4, then 0.8 gives 0.3, then 0.55.
		m_dragCoefficient = (m_dragCoefficient + other.m_dragCoefficient) * 0.5F;
		m_angularDragCoefficient = (m_angularDragCoefficient + other.m_angularDragCoefficient) * 0.5F;
		m_bounciness = (m_bounciness + other.m_bounciness) * 0.5F;
		m_stickiness = (m_stickiness + other.m_stickiness) * 0.5F;

		if ( other.m_inertiaTensor.has_value() )
		{
			if ( m_inertiaTensor.has_value() )
			{
				m_inertiaTensor.value() += other.m_inertiaTensor.value();
			}
			else
			{
				// A tensor present on one side only is taken as it stands.
				m_inertiaTensor = other.m_inertiaTensor;
			}
		}
	}

	// These values repeat the member initialisers of the class; a new field or a changed default
	// has to be carried over here as well.
	void
	BodyPhysicalProperties::resetSilently () noexcept
	{
		m_mass = 0.0F;
		m_inverseMass = 0.0F;
		m_surface = 0.0F;
		m_dragCoefficient = DefaultDragCoefficient;
		m_angularDragCoefficient = DefaultAngularDragCoefficient;
		m_bounciness = DefaultBounciness;
		m_stickiness = DefaultStickiness;
		m_inertiaTensor.reset();
		m_centerOfMass.reset();
	}

	std::ostream &
	operator<< (std::ostream & out, const BodyPhysicalProperties & properties)
	{
		out << "Body physical properties :\n"
			"Mass : " << properties.mass() << " Kg (Inverse: " << properties.inverseMass() << ")"
			"\nSurface : " << properties.surface() << " m²"
			"\nDrag coefficient : " << properties.dragCoefficient() <<
			"\nAngular drag coefficient : " << properties.angularDragCoefficient() <<
			"\nBounciness : " << properties.bounciness() <<
			"\nStickiness : " << properties.stickiness() <<
			"\nInertia tensor : ";

		if ( properties.inertiaTensor().has_value() )
		{
			out << properties.inertiaTensor().value() << '\n';
		}
		else
		{
			out << "derived from the collision shape\n";
		}

		out << "Centre of mass : ";

		if ( properties.centerOfMass().has_value() )
		{
			out << properties.centerOfMass().value() << '\n';
		}
		else
		{
			out << "the collision shape's centroid\n";
		}

		return out;
	}

	std::string
	to_string (const BodyPhysicalProperties & properties)
	{
		std::ostringstream output;
		output << properties;

		return output.str();
	}
}
