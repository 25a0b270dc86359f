#include "MovableTrait.hpp"

#include <atomic>

#include "Tracer.hpp"

namespace Ovl::Physics
{
	void
	MovableTrait::stopMovement () noexcept
	{
		m_linearVelocity = {};
		m_angularVelocity = {};
		m_accumulatedForce = {};
		m_linearSpeed = 0.0F;
		m_angularSpeed = 0.0F;
	}

	bool
	MovableTrait::updateSimulation (const EnvironmentPhysicalProperties & /*environment*/, bool /*hasCollisionModel*/) noexcept
	{
		static std::atomic_bool reported{false};

		if ( !reported.exchange(true) )
		{
			TraceWarning{"MovableTrait"} << "The body simulation is not built yet: movable bodies stay where they are.";
		}

		return false;
	}
}
