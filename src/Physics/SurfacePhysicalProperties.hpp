#pragma once

#include <ostream>
#include <string>

namespace Ovl::Physics
{
	/** @brief The physical description of a material's surface, read by the simulation from the surface's material. */
	struct SurfacePhysicalProperties
	{
		/** @brief kg/m³ (1000, water, by default). */
		float density{1000.0F};
	};

	/** @brief The human-readable text of the record. */
	std::ostream & operator<< (std::ostream & out, const SurfacePhysicalProperties & properties);

	[[nodiscard]]
	std::string to_string (const SurfacePhysicalProperties & properties);
}
