/*
 * Builds two ready-made media and turns a medium into readable text, with to_string going through
 * operator<< so that both give the same wording.
 */
#include "ParticipatingMedium.hpp"

#include <sstream>

namespace Ovl::Scenes
{
	ParticipatingMedium
	ParticipatingMedium::ClearAir () noexcept
	{
		// The values are positional, in the order the struct declares its fields, so reordering
		// those fields would silently change this preset and Fog().
		return {{0.55F, 0.65F, 0.8F, 1.0F}, 0.0015F, 0.2F, 0.0F, 10000.0F, 0.3F, -1.0F, true};
	}

	ParticipatingMedium
	ParticipatingMedium::Fog () noexcept
	{
		return {{0.65F, 0.68F, 0.72F, 1.0F}, 0.05F, 0.35F, 0.0F, 10000.0F, 0.6F, -1.0F, true};
	}

	std::ostream &
	operator<< (std::ostream & out, const ParticipatingMedium & medium)
	{
		// This line prints isActive(), not the raw flag: a medium enabled with a density of 0
		// reads "no".
		out << "Participating medium :\n"
			"Enabled : " << (medium.isActive() ? "yes" : "no") << "\n"
			"Density (extinction at base height) : " << medium.density << " 1/m\n"
			"Height falloff : " << medium.heightFalloff << " 1/m (POSITIVE, the shader negates it)\n"
			"Base height : " << medium.baseHeight << " m\n"
			"Max distance : " << medium.maxDistance << " m\n"
			"Scattering albedo (chromaticity) : " << medium.scatteringAlbedo << "\n"
			"Phase anisotropy (Henyey-Greenstein g) : " << medium.phaseAnisotropy << "\n"
			"Luminance : ";

		// Only a negative value means derived; a luminance of 0 prints as "0 nits".
		if ( medium.luminance < 0.0F )
		{
			out << "derived from the main directional light";
		}
		else
		{
			out << medium.luminance << " nits";
		}

		return out << '\n';
	}

	std::string
	to_string (const ParticipatingMedium & medium)
	{
		std::ostringstream out;
		out << medium;

		return out.str();
	}
}
