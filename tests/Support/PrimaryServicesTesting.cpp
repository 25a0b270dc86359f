/*
 * Constructs the services between saving and restoring the shared log sink.
 */
#include "PrimaryServicesTesting.hpp"

#include <utility>

#include "Base/Logging.hpp"
#include "Tracer.hpp"

namespace Ovl::Tests
{
	PrimaryServicesHarness::PrimaryServicesHarness (Identification identification, std::vector< std::string > items)
		: m_argv{std::move(items)}, m_identification{std::move(identification)}
	{
		// Swapping in an empty sink hands back the current one for restoring later.
		auto previousSink = Base::Logging::setSink({});

		// m_argv and m_identification are declared before m_services, so they outlive it.
		m_services = std::make_unique< PrimaryServices >(m_argv.count(), m_argv.values(), m_identification);

		Base::Logging::setSink(std::move(previousSink));
		Tracer::getInstance().setProcessIdentifiers(-1, -1);
	}
}
