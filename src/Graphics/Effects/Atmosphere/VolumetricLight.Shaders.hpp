#pragma once

/* The GLSL 450 text of the volumetric light's occlusion and radial blur, and of its combine snippet. Defined in
 * VolumetricLight.Shaders.cpp; read by VolumetricLight.cpp. */

namespace Ovl::Graphics::Effects::Atmosphere::VolumetricLightShaders
{
	extern const char * const PushBlock;
	extern const char * const OcclusionBody;
	extern const char * const RadialBody;
}
