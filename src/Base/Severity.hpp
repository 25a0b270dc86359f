#pragma once

#include <cstdint>

namespace Ovl::Base
{
	/** @brief The severity of a diagnostic message. */
	enum class Severity : uint8_t
	{
		Debug = 0,
		Success = 1,
		Info = 2,
		Warning = 3,
		Error = 4,
		Fatal = 5
	};

	/** @brief Returns the name of a severity, "Unknown" for any value outside the enumeration. */
	[[nodiscard]]
	constexpr const char *
	to_cstring (Severity severity) noexcept
	{
		switch ( severity )
		{
			case Severity::Debug :
				return "Debug";
			case Severity::Success :
				return "Success";
			case Severity::Info :
				return "Info";
			case Severity::Warning :
				return "Warning";
			case Severity::Error :
				return "Error";
			case Severity::Fatal :
				return "Fatal";
		}

		return "Unknown";
	}

	/** @brief True for the severities that belong to the standard error stream. */
	[[nodiscard]]
	constexpr bool
	isErrorStream (Severity severity) noexcept
	{
		return severity == Severity::Warning || severity == Severity::Error || severity == Severity::Fatal;
	}
}
