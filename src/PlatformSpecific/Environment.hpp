#pragma once

#include <string>

namespace Ovl::PlatformSpecific
{
	/**
	 * @brief Returns the value of an environment variable, empty when it is not set.
	 * @note The environment is process-wide: read it during start-up, before other threads change it.
	 */
	[[nodiscard]]
	std::string readEnvironmentVariable (const char * name);
}
