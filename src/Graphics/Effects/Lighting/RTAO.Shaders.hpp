#pragma once

#include <string>

/* The GLSL 450 text of the ray-traced ambient occlusion's trace and derived passes. Defined in RTAO.Shaders.cpp;
 * read by RTAO.cpp. */

namespace Ovl::Graphics::Effects::Lighting::RTAOShaders
{
	extern const std::string Declarations;
	extern const std::string TraceBody;
	extern const std::string DerivedBody;
}
