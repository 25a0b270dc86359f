#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief A shell script that stands in for a program of the machine: found first on PATH under the program's name
	 * while it lives, so that a test runs against what it wrote rather than whatever the machine has installed.
	 * @note The test's own thread only (it changes PATH).
	 */
	class StandInProgram final
	{
		public:

			/** @brief Writes the script (its body runs under /bin/sh) as the program name and puts its folder first on PATH. */
			StandInProgram (const std::string & name, const std::string & body)
			{
				const auto script = m_directory.write(name, "#!/bin/sh\n" + body);
				::chmod(script.c_str(), 0755);

				const char * path = std::getenv("PATH");
				m_environment.set("PATH", m_directory.path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
			}

			/** @brief The folder of the program, where the script may leave what it records. */
			[[nodiscard]]
			const ScratchDirectory & directory () const noexcept { return m_directory; }

		private:

			ScratchDirectory m_directory;
			ScopedEnvironment m_environment;
	};
}
