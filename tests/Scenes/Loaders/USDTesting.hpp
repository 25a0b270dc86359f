#pragma once

#include <cstddef>
#include <cstring>
#include <string>

/* What the USD reader tests share. */

namespace Ovl::Tests::USDTesting
{
	/** @brief A copy of bytes with a little-endian value written over them at an offset (the offset must fit). */
	template< typename value_t >
	[[nodiscard]]
	std::string
	patchedCopy (const std::string & bytes, size_t offset, value_t value)
	{
		auto copy = bytes;
		std::memcpy(copy.data() + offset, &value, sizeof(value));

		return copy;
	}
}
