#pragma once

/* The GLSL 450 text of the light glints' sprite stages. Defined in LightGlints.Shaders.cpp; read by LightGlints.cpp. */

namespace Ovl::Graphics::Effects::Lighting::LightGlintsShaders
{
	extern const char * const PushBlock;
	extern const char * const VertexBody;
	extern const char * const FragmentBody;
}
