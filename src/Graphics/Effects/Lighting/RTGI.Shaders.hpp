#pragma once

#include <string>

/* The GLSL 450 text of the ray-traced indirect diffuse light's trace. Defined in RTGI.Shaders.cpp; read by RTGI.cpp. */

namespace Ovl::Graphics::Effects::Lighting::RTGIShaders
{
	extern const std::string Inputs;
	extern const std::string TraceBody;
}
