#include "CelestialClock.hpp"

#include "Base/Contract.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Component
{
	CelestialClock::CelestialClock (std::string name, AbstractEntity & parentEntity) noexcept
		: Abstract{std::move(name), parentEntity}
	{
		TraceWarning{ClassId} << "The celestial clock '" << this->name() << "' computes no sky yet (its astronomy is not built): it publishes the sky it is given.";
	}

	void
	CelestialClock::setSkyState (const SkyState & state) noexcept
	{
		const Base::MutexLock lock{m_skyMutex};

		m_skyState = state;
	}

	SkyState
	CelestialClock::skyState () const noexcept
	{
		const Base::MutexLock lock{m_skyMutex};

		return m_skyState;
	}

	void
	CelestialClock::processLogics (Scene & /*scene*/) noexcept
	{
		if ( m_running.load() )
		{
			m_cycleCount.fetch_add(1);
		}
	}

	void
	CelestialClock::publishStateForRendering (uint32_t slot) noexcept
	{
		if ( slot >= RenderStateSlotCount )
		{
			Base::abortOnContractViolation(ClassId, "A celestial clock publishes its sky into one of the three render-state slots (0 to 2) !");
		}

		const Base::MutexLock lock{m_skyMutex};

		m_publishedSkyStates[slot] = m_skyState;
	}

	const SkyState &
	CelestialClock::publishedSkyState (uint32_t slot) const noexcept
	{
		if ( slot >= RenderStateSlotCount )
		{
			Base::abortOnContractViolation(ClassId, "A celestial clock's sky is read from one of the three render-state slots (0 to 2) !");
		}

		return m_publishedSkyStates[slot];
	}
}
