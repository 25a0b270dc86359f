/*
 * Writes a MemoryRegion as one line of text; to_string() goes through operator<<, so the wording
 * is set in one place.
 */
#include "MemoryRegion.hpp"

#include <sstream>

namespace Ovl::Vulkan
{
	std::ostream &
	operator<< (std::ostream & out, const MemoryRegion & region)
	{
		return out << "Region of " << region.size << " bytes from @" << region.source << " to destination offset : " << region.offset;
	}

	std::string
	to_string (const MemoryRegion & region)
	{
		std::ostringstream output;
		output << region;

		return output.str();
	}
}
