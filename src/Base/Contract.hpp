#pragma once

#include <string_view>

namespace Ovl::Base
{
	/**
	 * @brief Ends the process after a contract violation (or a state it cannot leave) that would deadlock or corrupt.
	 * @note The one way the engine aborts: logs the message with the severity Fatal through
	 * Ovl::Base::Logging (so through the tracer once it is set up), then aborts. Any thread.
	 */
	[[noreturn]]
	void abortOnContractViolation (const char * tag, std::string_view message) noexcept;
}
