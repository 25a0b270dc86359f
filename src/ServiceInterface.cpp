/*
 * Runs the fixed start and stop sequence around a service's own onInitialize() and onTerminate(),
 * and publishes the outcome through the usable flag.
 */
#include "ServiceInterface.hpp"

#include "Tracer.hpp"

namespace Ovl
{
	bool
	ServiceInterface::initialize ()
	{
		if ( this->usable() )
		{
			TraceError{"ServiceInterface"} <<
				"The service '" << this->name() << "' looks like already initialized !\n"
				"The method ServiceInterface::usable() must dynamically report if the service has been initialized and usable !";

			return false;
		}

		// Drops the reason left by an earlier start, so only this one can set it.
		m_disabledBySetting.clear();

		if ( !this->onInitialize() )
		{
			return false;
		}

		// Release order: a thread that reads true also sees what onInitialize() wrote.
		m_usable.store(true, std::memory_order_release);

		return true;
	}

	bool
	ServiceInterface::initialize (std::vector< ServiceInterface * > & startedServices)
	{
		if ( !this->initialize() )
		{
			return false;
		}

		startedServices.emplace_back(this);

		return true;
	}

	bool
	ServiceInterface::terminate ()
	{
		// Cleared first, so usable() answers false before the stop work begins.
		m_usable.store(false, std::memory_order_release);

		return this->onTerminate();
	}


	void
	traceOptionalServiceDown (const char * tag, const ServiceInterface & service)
	{
		if ( !service.disabledBySetting().empty() )
		{
			TraceInfo{tag} << service.name() << " service disabled (" << service.disabledBySetting() << " = false).";
		}
		else
		{
			TraceWarning{tag} << service.name() << " service failed or disabled at startup!";
		}
	}
}
