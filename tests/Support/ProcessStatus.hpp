#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace Ovl::Tests
{
	/**
	 * @brief A size field of this process's /proc/self/status in bytes ("VmRSS", "VmHWM", "VmSize"); 0 when absent.
	 * Writing "5" to /proc/self/clear_refs resets VmHWM to the resident size of the moment (Linux 4.0 on).
	 */
	[[nodiscard]]
	inline
	uint64_t
	processStatusBytes (const std::string & field)
	{
		std::ifstream status{"/proc/self/status"};
		std::string line;

		while ( std::getline(status, line) )
		{
			if ( line.starts_with(field + ":") )
			{
				std::istringstream value{line.substr(field.size() + 1)};
				uint64_t kibibytes = 0;
				value >> kibibytes;

				return kibibytes * 1024;
			}
		}

		return 0;
	}
}
