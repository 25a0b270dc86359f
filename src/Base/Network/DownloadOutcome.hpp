#pragma once

#include <cstdint>

namespace Ovl::Base::Network
{
	/** @brief How an exchange ended; the names are also the words printed in messages and console answers. */
	enum class DownloadOutcome : uint8_t
	{
		Success = 0,
		BadScheme = 1,
		Unreachable = 2,
		TLSFailure = 3,
		Timeout = 4,
		Protocol = 5,
		HTTPStatus = 6,
		LocalIO = 7,
		BadRequest = 8,
		Cancelled = 9
	};

	/** @brief The name of an outcome ("Success", "BadScheme", ...); "Unknown" for a value outside the list. */
	[[nodiscard]]
	const char * to_cstring (DownloadOutcome outcome) noexcept;
}
