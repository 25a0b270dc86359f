/*
 * Logs before aborting, because std::abort() runs no destructors or exit handlers.
 */
#include "Contract.hpp"

#include <cstdlib>

#include "Logging.hpp"

namespace Ovl::Base
{
	void
	abortOnContractViolation (const char * tag, std::string_view message) noexcept
	{
		Logging::fatal(tag, message);

		std::abort();
	}
}
