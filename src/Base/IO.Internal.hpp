#pragma once

/* What the parts of IO share: their error trace and the words of a system error. Not part of the interface. */

#include <filesystem>
#include <source_location>
#include <string>
#include <string_view>
#include <system_error>

#include "IO.hpp"
#include "Logging.hpp"

namespace Ovl::Base::IO::Internal
{
	namespace fs = std::filesystem;

	/* Each call is a site of its own, and its message (which names one file) is its subject: within a reading, a
	 * fault repeated on one file is bounded, another file's fault is still told. */
	inline void
	logError (std::string_view message, const std::source_location & location = std::source_location::current())
	{
		const Logging::Subject about{message};

		Logging::log(Severity::Error, TracerTag, message, location);
	}

	/* " (value: text)", the end of every message about a system error. */
	inline std::string
	errorSuffix (const std::error_code & errorCode)
	{
		return " (" + std::to_string(errorCode.value()) + ": " + systemErrorText(errorCode) + ")";
	}

	/* A missing entry, or a missing directory along its path. */
	[[nodiscard]]
	inline bool
	isAbsence (const std::error_code & errorCode) noexcept
	{
		return errorCode == std::errc::no_such_file_or_directory || errorCode == std::errc::not_a_directory;
	}

	/* prefix, the path, suffix: the message of a whole-file read or write. */
	inline std::string
	compose (std::string_view prefix, const fs::path & path, std::string_view suffix)
	{
		std::string message;
		message.reserve(prefix.size() + path.native().size() + suffix.size());
		message += prefix;
		message += path.native();
		message += suffix;

		return message;
	}
}

namespace Ovl::Base::IO
{
	/* The parts of IO call them as their own. */
	namespace fs = std::filesystem;
	using Internal::compose;
	using Internal::errorSuffix;
	using Internal::isAbsence;
	using Internal::logError;
}
