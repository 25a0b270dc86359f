#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief A dialog program that nobody answers: a "zenity" first on PATH while it lives, which writes its arguments
	 * (one a line) and its process number in files, then either hangs (sleeps for ten minutes, its own time limit
	 * ignored: a program that hangs) or, when told to keep its time limit, closes unanswered at "--timeout=N" as the real
	 * program does (exit code 5): a dialog on a screen that no one watches. The test's own thread only (it changes PATH).
	 */
	class SilentDialogProgram final
	{
		public:

			enum class TimeLimit : uint8_t
			{
				Ignored,
				Kept
			};

			explicit SilentDialogProgram (TimeLimit timeLimit = TimeLimit::Ignored)
			{
				const auto started = m_directory / "started";
				const auto arguments = m_directory / "arguments";
				const std::string keepTimeLimit = timeLimit == TimeLimit::Kept ?
					"for argument in \"$@\"; do case \"$argument\" in --timeout=*) sleep \"${argument#--timeout=}\"; exit 5;; esac; done\n" : "";
				const auto script = m_directory.write("zenity",
					"#!/bin/sh\n"
					"printf '%s\\n' \"$@\" > '" + arguments.string() + "'\n"
					"echo $$ > '" + started.string() + ".part' && mv '" + started.string() + ".part' '" + started.string() + "'\n" +
					keepTimeLimit +
					"exec sleep 600\n");
				::chmod(script.c_str(), 0755);

				const char * path = std::getenv("PATH");
				m_environment.set("PATH", m_directory.path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
			}

			/** @brief The folder of the program, for a child's PATH. */
			[[nodiscard]]
			const std::filesystem::path & directory () const noexcept { return m_directory.path(); }

			/** @brief Whether the program was started (once is all it takes). */
			[[nodiscard]]
			bool wasStarted () const { return std::filesystem::exists(m_directory / "started"); }

			/** @brief The process number of the started program, waited for at most the given time; empty when it did not start. */
			[[nodiscard]]
			std::optional< pid_t >
			waitForStart (std::chrono::milliseconds limit) const
			{
				const auto end = std::chrono::steady_clock::now() + limit;

				while ( !this->wasStarted() )
				{
					if ( std::chrono::steady_clock::now() >= end )
					{
						return std::nullopt;
					}

					std::this_thread::sleep_for(std::chrono::milliseconds{10});
				}

				return static_cast< pid_t >(std::stol(ScratchDirectory::read(m_directory / "started")));
			}

			/** @brief The arguments of the last start, one a line. */
			[[nodiscard]]
			std::string arguments () const { return ScratchDirectory::read(m_directory / "arguments"); }

			/** @brief Forgets an earlier start, for the next run. */
			void
			forgetStart () const
			{
				std::error_code error;
				std::filesystem::remove(m_directory / "started", error);
			}

		private:

			ScratchDirectory m_directory;
			ScopedEnvironment m_environment;
	};
}
