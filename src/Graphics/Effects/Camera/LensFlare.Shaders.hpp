#pragma once

/* The GLSL 450 text of the lens flare's source and ghost passes and of its combine snippet. Defined in
 * LensFlare.Shaders.cpp; read by LensFlare.cpp. */

namespace Ovl::Graphics::Effects::Camera::LensFlareShaders
{
	extern const char * const SourceShader;
	extern const char * const GhostShader;
}
