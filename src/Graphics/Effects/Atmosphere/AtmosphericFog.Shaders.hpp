#pragma once

/* The GLSL 450 text of the atmospheric fog's pass. Defined in AtmosphericFog.Shaders.cpp; read by
 * AtmosphericFog.cpp. */

namespace Ovl::Graphics::Effects::Atmosphere::AtmosphericFogShaders
{
	extern const char * const Body;
}
