#pragma once

#include <string>

/* The GLSL 450 text of the ray-traced contact shadows' trace. Defined in RTContactShadows.Shaders.cpp; read by
 * RTContactShadows.cpp. */

namespace Ovl::Graphics::Effects::Lighting::RTContactShadowsShaders
{
	extern const std::string TraceBody;
}
