#pragma once

/* The GLSL 450 text of the aerial perspective's pass. Defined in AerialPerspective.Shaders.cpp; read by
 * AerialPerspective.cpp. */

namespace Ovl::Graphics::Effects::Atmosphere::AerialPerspectiveShaders
{
	extern const char * const Body;
}
