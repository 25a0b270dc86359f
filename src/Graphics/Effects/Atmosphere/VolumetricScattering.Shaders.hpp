#pragma once

/* The GLSL 450 text of the volumetric scattering's march. Defined in VolumetricScattering.Shaders.cpp; read by
 * VolumetricScattering.cpp. */

namespace Ovl::Graphics::Effects::Atmosphere::VolumetricScatteringShaders
{
	extern const char * const PushBlock;
	extern const char * const Body;
}
