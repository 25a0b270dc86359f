#include "Environment.hpp"

#include <cstdlib>

namespace Ovl::PlatformSpecific
{
	std::string
	readEnvironmentVariable (const char * name)
	{
		const char * value = name != nullptr ? std::getenv(name) : nullptr;

		return value != nullptr ? std::string{value} : std::string{};
	}
}
