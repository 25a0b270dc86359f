/*
 * Runs `vulkaninfo --summary` into a scratch file and collects the "key = value" lines that follow
 * the "Devices:" heading.
 */
#pragma once

#include <fstream>
#include <map>
#include <string>

#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"

namespace Ovl::Tests
{
	/** @brief The "key = value" lines of the first device of `vulkaninfo --summary`; empty when the tool did not run. */
	inline
	std::map< std::string, std::string >
	vulkaninfoSummary ()
	{
		std::map< std::string, std::string > values;
		const ScratchDirectory scratch;
		const auto output = scratch.path() / "summary.txt";

		if ( runTool({"vulkaninfo", "--summary"}, output) != 0 )
		{
			return values;
		}

		std::ifstream stream{output};
		bool inDevices = false;

		for ( std::string line; std::getline(stream, line); )
		{
			if ( line.starts_with("Devices:") )
			{
				inDevices = true;
				continue;
			}

			const auto equal = line.find(" = ");

			if ( !inDevices || equal == std::string::npos )
			{
				continue;
			}

			const auto keyStart = line.find_first_not_of(" \t");
			auto key = line.substr(keyStart, equal - keyStart);
			// Keys are padded to align the equal signs: "\tapiVersion  = 1.2.3" is cut to
			// "apiVersion " and trimmed here.
			key.erase(key.find_last_not_of(' ') + 1);
			// emplace() keeps the value already stored, so a later device cannot replace a key of
			// the first.
			values.emplace(key, line.substr(equal + 3));
		}

		return values;
	}
}
