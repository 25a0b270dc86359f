#include "EnvironmentPhysicalProperties.hpp"

#include <sstream>

namespace Ovl::Physics
{
	std::ostream &
	operator<< (std::ostream & out, const EnvironmentPhysicalProperties & properties)
	{
		/* The vector text switches the stream to fixed notation: the numbers after it keep the stream's own format. */
		const auto flags = out.flags();
		const auto precision = out.precision();
		const auto restore = [&] () -> std::ostream & {
			out.flags(flags);
			out.precision(precision);

			return out;
		};

		out << "Environment physical properties :\nSurface gravity : " << properties.surfaceGravity;
		restore() << " m/s² (" << properties.gravityPerUpdate;

		/* The speed of sound carries "m/s²" in this text, as stored reports have it. */
		return restore() << " m/s² per update)\n"
			"Atmospheric density : " << properties.atmosphericDensity << " kg/m³\n"
			"Planet radius : " << properties.planetRadius << " m\n"
			"Speed of sound : " << properties.speedOfSound << " m/s²\n"
			"Audio doppler factor : " << properties.audioDopplerFactor << "\n"
			"Audio distance model : " << Audio::to_cstring(properties.audioDistanceModel) << "\n";
	}

	std::string
	to_string (const EnvironmentPhysicalProperties & properties)
	{
		std::ostringstream output;
		output << properties;

		return output.str();
	}

	std::ostream &
	operator<< (std::ostream & out, const SurfacePhysicalProperties & properties)
	{
		return out << "Surface physical properties :\nDensity : " << properties.density << " ???\n";
	}

	std::string
	to_string (const SurfacePhysicalProperties & properties)
	{
		std::ostringstream output;
		output << properties;

		return output.str();
	}
}
