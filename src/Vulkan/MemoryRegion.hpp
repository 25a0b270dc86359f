#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace Ovl::Vulkan
{
	/** @brief Host bytes to place in a buffer or an image: the source, the destination offset and the size, in bytes. */
	struct MemoryRegion
	{
		const void * source{nullptr};
		uint64_t offset{0};
		uint64_t size{0};
	};

	/** @brief "Region of <size> bytes from @<source> to destination offset : <offset>". */
	std::ostream & operator<< (std::ostream & out, const MemoryRegion & region);

	/** @brief The text of operator<<. */
	[[nodiscard]]
	std::string to_string (const MemoryRegion & region);
}
