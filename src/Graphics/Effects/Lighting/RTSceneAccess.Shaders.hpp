#pragma once

#include <string>

/* The GLSL 460 text the ray-traced effects share: the scene's tables, the hit helpers and the lights of a hit.
 * Defined in RTSceneAccess.Shaders.cpp; read by RTSceneAccess.cpp. */

namespace Ovl::Graphics::Effects::Lighting::RTSceneAccessShaders
{
	extern const std::string Helpers;
	extern const std::string Lights;
}
